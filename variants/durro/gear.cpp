// durro: landing gear and body slots.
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
// Tyre circumferences: pi x 1.14 (nose) and pi x 1.58 (main), model units.
const WheelPlan kWheelPlan = {3.5814157f, 4.9637165f};

static const wchar_t *const kDoorLayers[] = {L"04body03", L"Z_door01"};

//                                 slot start    tick     setup    ms     loop full layers
const SlotRow kLevelLayerSlot =   {1,  nullptr, nullptr, nullptr, 0,     0, 1, 1,  kLevelLayers,     nullptr, 0};
const SlotRow kBodyPitchSlot =    {20, nullptr, nullptr, nullptr, 0,     0, 1, 3,  kBodyPitchLayers, nullptr, 0};
const SlotRow kSteeringSlot =     {25, SteerNoseWheel, nullptr, nullptr, 0,     0, 1, 1,  kSteeringLayers,  nullptr, 0};
const SlotRow kWheelsSlot =       {26, RollWheels, TickWheels, nullptr, 1000,  1, 1, 10, nullptr,          L"tire%03d", 0};
const SlotRow kGearSlot =         {27, nullptr, nullptr, nullptr, 12000, 0, 1, 17, kGearLayers,      nullptr, 0};
const SlotRow kDoorSlot =         {37, nullptr, nullptr, nullptr, 5000,  0, 1, 2,  kDoorLayers,      nullptr, 0};
const SlotRow kGeometrySlot =     {38, nullptr, nullptr, nullptr, 0,     0, 0, 0,  nullptr,          nullptr, 0};
