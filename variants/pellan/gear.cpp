// pellan: landing gear and body slots.
#include "core/two_way.h"
#include "gear/gear.h"
#include "variants/rows.h"

// Slot 20's first layer word is the aircraft object itself (null name).
static const wchar_t *const kBodyPitchLayers[] = {nullptr, L"X_02t1Lshaft", L"X_02t1Rshaft"};
static const wchar_t *const kSteeringLayers[] = {L"Y_nosegear"};
// Index 15 is looked up by this 13-character name.
static const wchar_t *const kGearLayers[] = {
    L"nosegear",       L"Z_1nose01",     L"Z_2nose01",     L"Z_3nose01",    L"Z_4nose01",
    L"tire",           L"body03",        L"Z_1main01",     L"Z_2main01",    L"Z_1wing01",
    L"Z_2wing01",      L"Z_3wing01",     L"Z_4wing01",     L"Z_0102t1Lshaft", L"Z_01t1Lshaft",
    L"Z_0102t1Rshaf",  L"Z_01t1Rshaft",  L"X_02t1Lshaft",  L"X_02t1Rshaft",
};
static const wchar_t *const kDoorLayers[] = {L"04_body03", L"Z_1door"};

//                                 slot start               tick                 setup    ms     loop full layers
const SlotRow kBodyPitchSlot =    {SLOT_BODY_PITCH, SetBodyPitch,       nullptr,             nullptr, 0,     0, 1, 3,  kBodyPitchLayers, nullptr, 0};
const SlotRow kSteeringSlot =     {SLOT_STEERING,   SteerNoseWheel,     nullptr,             nullptr, 0,     0, 1, 1,  kSteeringLayers,  nullptr, 0};
const SlotRow kWheelsSlot =       {SLOT_WHEELS,     RollWheels,         TickWheels,          nullptr, 1000,  1, 1, 10, nullptr,          L"tire%03d", 0};
const SlotRow kGearSlot =         {SLOT_GEAR,       StartGear,          TickGear,            nullptr, 12000, 0, 1, 19, kGearLayers,      nullptr, 0};
const SlotRow kDoorSlot =         {SLOT_DOOR,       StartTwoWay,        TickDoorLinear,      nullptr, 6000,  0, 1, 2,  kDoorLayers,      nullptr, 0};
const SlotRow kGeometrySlot =     {SLOT_GEOMETRY,   FillGeometryRecord, nullptr,             nullptr, 0,     0, 0, 0,  nullptr,          nullptr, 0};

// Tyre circumferences, model units.
const WheelPlan kWheelPlan = {
    4.1469026f,  // nose: pi x 1.32
    5.6234508f,  // main: pi x 1.79
};

const GearPlan kGearPlan = {
    {
        120.0f,                          // nose strut angle when retracted, deg
        60.0f,                           // second nose door pair open, deg
        0.3f,                            // second pair's threshold T
        0.3f,                            // strut swings after 30 % of the middle phase ...
        0.7f,                            // ... over the remaining 70 %
        {+1.0f, -1.0f, +1.0f, -1.0f},    // door signs of layers 1 to 4: +F, -F, +A, -A
    },
    MoveBogieMainGear,                   // main gear with bogie beams (layers 17, 18)
    1,                                   // every start sets the bogie hang angle (real_a)
    15.0f,                               // bogie hang angle, deg
};

const BodyPitchPlan kBodyPitchPlan = {
    15.0f,  // bogie hang angle, deg
    false,  // bogie rotation sent as computed
};

// Points (6.44, 0, 0.85) and (-6.44, 0, 0.85), scale 1.
const GeometryRecord kGeometryRecord = {
    2,                 // point_count
    1.0f,              // scalar
    {6.44f, -6.44f},   // x
    {0.0f, 0.0f},      // y
    {0.85f, 0.85f},    // z
    {0, 0},            // reserved
};
