// pellan: exterior light slots and their constants.
#include "lights/illumination.h"
#include "lights/lights.h"
#include "variants/rows.h"

static const wchar_t *const kBeaconLayers[] = {L"atlightu", L"atlightd"};
static const wchar_t *const kWingLightLayers[] = {L"wglightl", L"wglightr", L"ldlightb"};
static const wchar_t *const kDimmableLayers[] = {L"rolight"};
static const wchar_t *const kLandingLightLayers[] = {
    L"ldlightl1", L"ldlightl2", L"ldlightl3", L"ldlightr1", L"ldlightr2", L"ldlightr3",
};
static const wchar_t *const kFrontLightLayers[] = {L"frlight", L"ldlightml", L"ldlightmr"};
static const wchar_t *const kSwitchedLayers[] = {L"lglight"};
static const wchar_t *const kStrobeLayers[] = {L"wglightl", L"wglightr"};

//                                  slot start                    tick                    setup                     ms    loop full layers
const SlotRow kIlluminationSlot =  {SLOT_ILLUMINATION,   SwitchIllumination,      nullptr,                nullptr,                  0,    0, 1, 0, nullptr,             nullptr, 0};
const SlotRow kBeaconSlot =        {SLOT_BEACONS,        StartBeacons,            TickBeacons,            SetUpBeaconLevels,        1000, 1, 1, 2, kBeaconLayers,       nullptr, 0};
const SlotRow kWingLightSlot =     {SLOT_WING_LIGHTS,    SwitchWingLights,        nullptr,                nullptr,                  0,    0, 1, 3, kWingLightLayers,    nullptr, 0};
const SlotRow kDimmableLightSlot = {SLOT_DIMMABLE_LIGHT, SetDimmableLight,        nullptr,                nullptr,                  0,    0, 1, 1, kDimmableLayers,     nullptr, 0};
const SlotRow kLandingLightSlot =  {SLOT_LANDING_LIGHTS, StartLandingLightsBlend, TickLandingLightsBlend, SetUpLandingLightLevels,  1000, 0, 1, 6, kLandingLightLayers, nullptr, 0};
const SlotRow kFrontLightSlot =    {SLOT_FRONT_LIGHTS,   StartFrontLights,        TickFrontLights,        SetUpFrontLightsAuthored, 1000, 0, 1, 3, kFrontLightLayers,   nullptr, 0};
const SlotRow kSwitchedLightSlot = {SLOT_SWITCHED_LIGHT, SwitchLight,             nullptr,                nullptr,                  0,    0, 1, 1, kSwitchedLayers,     nullptr, 0};
const SlotRow kStrobeSlot =        {SLOT_STROBES,        SwitchStrobes,           TickStrobes,            nullptr,                  1000, 1, 1, 2, kStrobeLayers,       nullptr, 0};

// Beacon peaks: the levels read back at registration (real_a upper, real_b lower).
const BeaconPlan kBeaconPlan = {
    {LEVEL_REAL_A, 0.0f},  // "atlightu"
    {LEVEL_REAL_B, 0.0f},  // "atlightd"
};

// Landing lamps: one per layer of slot 33.
static const uint32_t kLandingLamps = sizeof kLandingLightLayers / sizeof kLandingLightLayers[0];
static_assert(kLandingLamps <= uint32_t(LANDING_LAMPS_MAX), "the plan holds a row per landing lamp");

// Landing lamps at 100 %: the authored levels of "ldlightl1" (real_a) and "ldlightl3" (real_b).
const LandingLightPlan kLandingLightPlan = {
    kLandingLamps,
    {
        {LEVEL_REAL_A, 0.0f},  // "ldlightl1"
        {LEVEL_REAL_A, 0.0f},  // "ldlightl2"
        {LEVEL_REAL_B, 0.0f},  // "ldlightl3"
        {LEVEL_REAL_A, 0.0f},  // "ldlightr1"
        {LEVEL_REAL_A, 0.0f},  // "ldlightr2"
        {LEVEL_REAL_B, 0.0f},  // "ldlightr3"
    },
};

// Front pair at full: the authored level of "ldlightml" (real_a).
const FrontLightPlan kFrontLightPlan = {
    {LEVEL_REAL_A, 0.0f},
};

// Flashes lighting the scene, by FlashKind.
//                                        range  colour    lift_y (model units)
const FlashRow kFlashRows[FLASH_KINDS] = {
    {2.0f,  100,      +1.5f},   // upper beacon "atlightu"
    {4.0f,  3,        -0.5f},   // lower beacon "atlightd"
    {20.0f, 0xFFFFFF, 0.0f},    // left strobe "wglightl"
    {20.0f, 0xFFFFFF, 0.0f},    // right strobe "wglightr"
};
