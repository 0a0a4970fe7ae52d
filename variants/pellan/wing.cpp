// pellan: wing and engine slots.
#include "core/two_way.h"
#include "variants/rows.h"
#include "wing/wing.h"

// Layers 0-4 are switched while deployed; 5-8 are the moving panels.
static const wchar_t *const kSpoilerLayers[] = {
    L"spoiler", L"01_spoiler01", L"02_spoiler01", L"03_spoiler01", L"04_spoiler01",
    L"X_spoiler01", L"X_spoiler02", L"X_spoiler03", L"X_spoiler04",
};
static const wchar_t *const kReverserLayers[] = {L"engine_on", L"engine_off", L"Z_revon01", L"Z_revon02"};
static const wchar_t *const kFlapLayers[] = {
    L"mainwing01",   L"mainwing02",   L"X_flap0101",   L"X_flap0201",   L"X_flap0301",
    L"X_flap0401",   L"X_flaparm_01", L"X_flaparm_02", L"X_flaparm_03", L"X_flaparm_04",
    L"X_flaparm_05", L"X_flaparm_06", L"X_flaparm_07", L"X_flaparm_08",
};
static const wchar_t *const kSlatLayers[] = {L"slat", L"Z_1slat", L"Z_2slat", L"Z_3slat", L"Z_4slat"};
static const wchar_t *const kFanLayers[] = {L"Z_e1low", L"Z_e1high", L"Z_e2low", L"Z_e2high"};

//                                 slot start        tick           setup          ms     loop full layers
const SlotRow kSpoilerSlot =      {SLOT_SPOILERS,  StartTwoWay, TickSpoilers,  nullptr,       1000,  0, 1, 9,  kSpoilerLayers,  nullptr, 0};
const SlotRow kReverserSlot =     {SLOT_REVERSERS, StartTwoWay, TickReversers, nullptr,       1000,  0, 1, 4,  kReverserLayers, nullptr, 0};
const SlotRow kFlapSlot =         {SLOT_FLAPS,     StartFlaps,  TickFlaps,     nullptr,       0,     0, 1, 14, kFlapLayers,     nullptr, 0};
const SlotRow kSlatSlot =         {SLOT_SLATS,     StartSlats,  TickSlats,     nullptr,       0,     0, 1, 5,  kSlatLayers,     nullptr, 0};
const SlotRow kFanSlot =          {SLOT_FANS,      StartFans,   TickFans,      SetUpFanState, 20000, 1, 1, 4,  kFanLayers,      nullptr, 1};

// Spoilers: the five cover layers are switched, the four panels (5 to 8) move.
static const SpoilerLayer kSpoilerRoles[] = {
    {0, SPOILER_SWITCH}, {1, SPOILER_SWITCH}, {2, SPOILER_SWITCH}, {3, SPOILER_SWITCH},
    {4, SPOILER_SWITCH}, {5, SPOILER_MOVE},   {6, SPOILER_MOVE},   {7, SPOILER_MOVE},
    {8, SPOILER_MOVE},
};
const SpoilerPlan kSpoilerPlan = {kSpoilerRoles, sizeof kSpoilerRoles / sizeof kSpoilerRoles[0]};

// Flaps: panels slide and turn linearly with f; the arms turn with the eased s = sin(f pi/2).
//                                    layer moves translation (x, y, z)   rotation (x, y, z)  fraction
static const FlapPlacement kFlapPlacements[] = {
    {2,  1, {0.0f,  0.1f, 0.35f}, {40.0f, 0.0f, 0.0f}, FLAP_FOLLOWS_SETTING},  // X_flap0101
    {5,  1, {0.0f,  0.1f, 0.35f}, {40.0f, 0.0f, 0.0f}, FLAP_FOLLOWS_SETTING},  // X_flap0401
    {3,  1, {-0.1f, 0.1f, 0.35f}, {38.0f, 0.0f, 0.0f}, FLAP_FOLLOWS_SETTING},  // X_flap0201
    {4,  1, {0.1f,  0.1f, 0.35f}, {38.0f, 0.0f, 0.0f}, FLAP_FOLLOWS_SETTING},  // X_flap0301
    {6,  0, {0.0f,  0.0f, 0.0f},  {27.5f, 0.0f, 0.0f}, FLAP_FOLLOWS_EASED},    // X_flaparm_01
    {7,  0, {0.0f,  0.0f, 0.0f},  {28.5f, 0.0f, 0.0f}, FLAP_FOLLOWS_EASED},    // X_flaparm_02
    {8,  0, {0.0f,  0.0f, 0.0f},  {29.5f, 0.0f, 0.0f}, FLAP_FOLLOWS_EASED},    // X_flaparm_03
    {9,  0, {0.0f,  0.0f, 0.0f},  {27.5f, 0.0f, 0.0f}, FLAP_FOLLOWS_EASED},    // X_flaparm_04
    {10, 0, {0.0f,  0.0f, 0.0f},  {27.5f, 0.0f, 0.0f}, FLAP_FOLLOWS_EASED},    // X_flaparm_05
    {11, 0, {0.0f,  0.0f, 0.0f},  {29.5f, 0.0f, 0.0f}, FLAP_FOLLOWS_EASED},    // X_flaparm_06
    {12, 0, {0.0f,  0.0f, 0.0f},  {28.5f, 0.0f, 0.0f}, FLAP_FOLLOWS_EASED},    // X_flaparm_07
    {13, 0, {0.0f,  0.0f, 0.0f},  {27.5f, 0.0f, 0.0f}, FLAP_FOLLOWS_EASED},    // X_flaparm_08
};
const FlapPlan kFlapPlan = {kFlapPlacements, sizeof kFlapPlacements / sizeof kFlapPlacements[0]};

// Slats: z linear in f, x and y on the flat-starting curve c = 1 - cos(f pi/2), every panel
// rolled linearly, outward on each wing.
//                          layer translation (x c, y c, z f)  rolls  roll (deg x f)
static const SlatPanel kSlatPanels[] = {
    {1, {-0.1f, -0.2f, -0.5f}, 1, 0.5f},   // Z_1slat
    {2, {-0.1f, -0.2f, -0.5f}, 1, 0.5f},   // Z_2slat
    {3, {0.1f,  -0.2f, -0.5f}, 1, -0.5f},  // Z_3slat
    {4, {0.1f,  -0.2f, -0.5f}, 1, -0.5f},  // Z_4slat
};
const SlatPlan kSlatPlan = {PlaceSlatsOnCurve, kSlatPanels, sizeof kSlatPanels / sizeof kSlatPanels[0]};
