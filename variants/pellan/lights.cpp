// pellan: exterior light slots.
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

//                                  slot start    tick     setup                     ms    loop full layers
const SlotRow kIlluminationSlot =  {19, nullptr, nullptr, nullptr,                  0,    0, 1, 0, nullptr,             nullptr, 0};
const SlotRow kBeaconSlot =        {30, nullptr, nullptr, SetUpBeaconLevels,        1000, 1, 1, 2, kBeaconLayers,       nullptr, 0};
const SlotRow kWingLightSlot =     {31, nullptr, nullptr, nullptr,                  0,    0, 1, 3, kWingLightLayers,    nullptr, 0};
const SlotRow kDimmableLightSlot = {32, nullptr, nullptr, nullptr,                  0,    0, 1, 1, kDimmableLayers,     nullptr, 0};
const SlotRow kLandingLightSlot =  {33, nullptr, nullptr, SetUpLandingLightLevels,  1000, 0, 1, 6, kLandingLightLayers, nullptr, 0};
const SlotRow kFrontLightSlot =    {34, nullptr, nullptr, SetUpFrontLightsAuthored, 1000, 0, 1, 3, kFrontLightLayers,   nullptr, 0};
const SlotRow kSwitchedLightSlot = {35, nullptr, nullptr, nullptr,                  0,    0, 1, 1, kSwitchedLayers,     nullptr, 0};
const SlotRow kStrobeSlot =        {36, nullptr, nullptr, nullptr,                  1000, 1, 1, 2, kStrobeLayers,       nullptr, 0};
