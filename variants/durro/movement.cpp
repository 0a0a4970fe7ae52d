// durro: movement slots and the vehicle the path step drives.
#include "movement/movement.h"
#include "variants/rows.h"

const PathVehicle kPathVehicle = {
    23.0f,    // wheelbase, m
    60.0f,    // steering limit, deg
    4000.0f,  // ms to sweep the steering limit (15 deg/s)
};

//                               slot start            tick            setup          ms    loop full layers
const SlotRow kPathStepSlot =   {SLOT_PATH_STEP,   PathStep,        nullptr,        SetUpPathStep, 0,    0, 1, 0, nullptr, nullptr, 0};
const SlotRow kPathRunSlot =    {SLOT_PATH_RUN,    PathRunStart,    PathRunTick,    SetUpPathRun,  1000, 1, 1, 0, nullptr, nullptr, 0};
const SlotRow kLandingRunSlot = {SLOT_LANDING_RUN, LandingRunStart, LandingRunTick, nullptr,       1000, 1, 1, 0, nullptr, nullptr, 0};
