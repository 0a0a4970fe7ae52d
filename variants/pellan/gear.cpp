// pellan: landing gear and body slots.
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
// Tyre circumferences: pi x 1.32 (nose) and pi x 1.79 (main), model units.
const WheelPlan kWheelPlan = {4.1469026f, 5.6234508f};

static const wchar_t *const kDoorLayers[] = {L"04_body03", L"Z_1door"};

//                                 slot start    tick     setup    ms     loop full layers
const SlotRow kBodyPitchSlot =    {20, nullptr, nullptr, nullptr, 0,     0, 1, 3,  kBodyPitchLayers, nullptr, 0};
const SlotRow kSteeringSlot =     {25, SteerNoseWheel, nullptr, nullptr, 0,     0, 1, 1,  kSteeringLayers,  nullptr, 0};
const SlotRow kWheelsSlot =       {26, RollWheels, TickWheels, nullptr, 1000,  1, 1, 10, nullptr,          L"tire%03d", 0};
const SlotRow kGearSlot =         {27, nullptr, nullptr, nullptr, 12000, 0, 1, 19, kGearLayers,      nullptr, 0};
const SlotRow kDoorSlot =         {37, nullptr, nullptr, nullptr, 6000,  0, 1, 2,  kDoorLayers,      nullptr, 0};
const SlotRow kGeometrySlot =     {38, nullptr, nullptr, nullptr, 0,     0, 0, 0,  nullptr,          nullptr, 0};
