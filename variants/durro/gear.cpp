// durro: landing gear and body slots.
#include "core/two_way.h"
#include "gear/gear.h"
#include "variants/rows.h"

static const wchar_t *const kLevelLayers[] = {L"Level1"};
// Slot 20's first layer word is the aircraft object itself (null name).
static const wchar_t *const kBodyPitchLayers[] = {nullptr, L"X_02t1Lshaft", L"X_02t1Rshaft"};
static const wchar_t *const kSteeringLayers[] = {L"Y_nosegear"};
static const wchar_t *const kGearLayers[] = {
    L"nosegear",      L"Z_1nose",       L"Z_2nose",        L"Z_3nose",       L"Z_4nose",
    L"body03",        L"tire",          L"Z_1main01",      L"Z_2main01",     L"Z_1wing",
    L"Z_2wing",       L"Z_3wing",       L"Z_4wing",        L"Z_01t1Rshaft",  L"Z_01t1Lshaft",
    L"Z_0102t1Rshaft", L"Z_0102t1Lshaft",
};
static const wchar_t *const kDoorLayers[] = {L"04body03", L"Z_door01"};

//                                 slot start               tick                 setup    ms     loop full layers
const SlotRow kLevelLayerSlot =   {SLOT_LEVEL_LAYER, HideLevelLayer,     nullptr,             nullptr, 0,     0, 1, 1,  kLevelLayers,     nullptr, 0};
const SlotRow kBodyPitchSlot =    {SLOT_BODY_PITCH,  SetBodyPitch,       nullptr,             nullptr, 0,     0, 1, 3,  kBodyPitchLayers, nullptr, 0};
const SlotRow kSteeringSlot =     {SLOT_STEERING,    SteerNoseWheel,     nullptr,             nullptr, 0,     0, 1, 1,  kSteeringLayers,  nullptr, 0};
const SlotRow kWheelsSlot =       {SLOT_WHEELS,      RollWheels,         TickWheels,          nullptr, 1000,  1, 1, 10, nullptr,          L"tire%03d", 0};
const SlotRow kGearSlot =         {SLOT_GEAR,        StartGear,          TickGear,            nullptr, 12000, 0, 1, 17, kGearLayers,      nullptr, 0};
const SlotRow kDoorSlot =         {SLOT_DOOR,        StartTwoWay,        TickDoorQuarterSine, nullptr, 5000,  0, 1, 2,  kDoorLayers,      nullptr, 0};
const SlotRow kGeometrySlot =     {SLOT_GEOMETRY,    FillGeometryRecord, nullptr,             nullptr, 0,     0, 0, 0,  nullptr,          nullptr, 0};

// Tyre circumferences, model units.
const WheelPlan kWheelPlan = {
    3.5814157f,  // nose: pi x 1.14
    4.9637165f,  // main: pi x 1.58
};

const GearPlan kGearPlan = {
    {
        130.0f,                          // nose strut angle when retracted, deg
        80.0f,                           // second nose door pair open, deg
        0.6f,                            // second pair's threshold T
        0.0f,                            // strut swings from the start of the middle phase ...
        1.0f,                            // ... over all of it
        {-1.0f, +1.0f, -1.0f, +1.0f},    // door signs of layers 1 to 4: -F, +F, -A, +A
    },
    MoveThreePhaseMainGear,              // main gear in three phases, no bogie beams
    0,                                   // real_a is left alone
    0.0f,                                // (no bogie hang angle)
};

const BodyPitchPlan kBodyPitchPlan = {
    10.0f,  // bogie hang angle, deg
    true,   // bogie rotation sent negated
};

// Points (5.243, 0, -1.45) and (-5.243, 0, -1.45), scale 0.7.
const GeometryRecord kGeometryRecord = {
    2,                   // point_count
    0.7f,                // scalar
    {5.243f, -5.243f},   // x
    {0.0f, 0.0f},        // y
    {-1.45f, -1.45f},    // z
    {0, 0},              // reserved
};
