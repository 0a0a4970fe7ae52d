// durro: movement slots and the vehicle the path step drives.
#include "movement/movement.h"
#include "variants/rows.h"

const PathVehicle kPathVehicle = {
    23.0f,    // wheelbase, m
    60.0f,    // steering limit, deg
    4000.0f,  // ms to sweep the steering limit (15 deg/s)
};

//                               slot start            tick            setup          ms    loop full layers
const SlotRow kPathStepSlot =   {40, PathStep,        nullptr,        SetUpPathStep, 0,    0, 1, 0, nullptr, nullptr, 0};
const SlotRow kPathRunSlot =    {41, PathRunStart,    PathRunTick,    SetUpPathRun,  1000, 1, 1, 0, nullptr, nullptr, 0};
const SlotRow kLandingRunSlot = {42, LandingRunStart, LandingRunTick, nullptr,       1000, 1, 1, 0, nullptr, nullptr, 0};
