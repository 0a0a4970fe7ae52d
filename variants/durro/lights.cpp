// durro: exterior light slots and their constants.
#include "lights/illumination.h"
#include "lights/lights.h"
#include "variants/rows.h"

static const wchar_t *const kBeaconLayers[] = {L"atlightu", L"atlightd"};
static const wchar_t *const kWingLightLayers[] = {L"wglightl", L"wglightr", L"ldlightb"};
static const wchar_t *const kDimmableLayers[] = {L"rolight"};
static const wchar_t *const kLandingLightLayers[] = {L"ldlightl1", L"ldlightr1"};
static const wchar_t *const kFrontLightLayers[] = {L"frlight", L"ldlightml", L"ldlightmr"};
static const wchar_t *const kSwitchedLayers[] = {L"lglight"};
static const wchar_t *const kStrobeLayers[] = {L"wglightl", L"wglightr"};

//                                  slot start                        tick                        setup             ms    loop full layers
const SlotRow kIlluminationSlot =  {SLOT_ILLUMINATION,   SwitchIllumination,          nullptr,                    nullptr,          0,    0, 1, 0, nullptr,             nullptr, 0};
const SlotRow kBeaconSlot =        {SLOT_BEACONS,        StartBeacons,                TickBeacons,                nullptr,          1000, 1, 1, 2, kBeaconLayers,       nullptr, 0};
const SlotRow kWingLightSlot =     {SLOT_WING_LIGHTS,    SwitchWingLights,            nullptr,                    nullptr,          0,    0, 1, 3, kWingLightLayers,    nullptr, 0};
const SlotRow kDimmableLightSlot = {SLOT_DIMMABLE_LIGHT, SetDimmableLight,            nullptr,                    nullptr,          0,    0, 1, 1, kDimmableLayers,     nullptr, 0};
const SlotRow kLandingLightSlot =  {SLOT_LANDING_LIGHTS, StartLandingLightsReversing, TickLandingLightsReversing, nullptr,          1000, 0, 1, 2, kLandingLightLayers, nullptr, 0};
const SlotRow kFrontLightSlot =    {SLOT_FRONT_LIGHTS,   StartFrontLights,            TickFrontLights,            SetUpFrontLights, 1000, 0, 1, 3, kFrontLightLayers,   nullptr, 0};
const SlotRow kSwitchedLightSlot = {SLOT_SWITCHED_LIGHT, SwitchLight,                 nullptr,                    nullptr,          0,    0, 1, 1, kSwitchedLayers,     nullptr, 0};
const SlotRow kStrobeSlot =        {SLOT_STROBES,        SwitchStrobes,               TickStrobes,                nullptr,          1000, 1, 1, 2, kStrobeLayers,       nullptr, 0};

// Beacon peaks: a fixed level for both.
const BeaconPlan kBeaconPlan = {
    {LEVEL_FIXED, 3.0f},  // "atlightu"
    {LEVEL_FIXED, 3.0f},  // "atlightd"
};

// Landing lamps: one per layer of slot 33.
static const uint32_t kLandingLamps = sizeof kLandingLightLayers / sizeof kLandingLightLayers[0];
static_assert(kLandingLamps <= uint32_t(LANDING_LAMPS_MAX), "the plan holds a row per landing lamp");

// Landing lamps at 100 %: a fixed level.
const LandingLightPlan kLandingLightPlan = {
    kLandingLamps,
    {
        {LEVEL_FIXED, 2.0f},  // "ldlightl1"
        {LEVEL_FIXED, 2.0f},  // "ldlightr1"
    },
};

// Front pair at full: a fixed level.
const FrontLightPlan kFrontLightPlan = {
    {LEVEL_FIXED, 2.0f},
};

// Flashes lighting the scene, by FlashKind.
//                                        range  colour    lift_y (model units)
const FlashRow kFlashRows[FLASH_KINDS] = {
    {3.0f,  20,       0.0f},    // upper beacon "atlightu"
    {3.0f,  130,      0.0f},    // lower beacon "atlightd"
    {22.0f, 0xFFFFFF, 0.0f},    // left strobe "wglightl"
    {22.0f, 0xFFFFFF, 0.0f},    // right strobe "wglightr"
};
