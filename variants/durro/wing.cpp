// durro: wing and engine slots.
#include "core/two_way.h"
#include "variants/rows.h"
#include "wing/wing.h"

// Layer 0 is switched while deployed; 1-4 are the moving panels.
static const wchar_t *const kSpoilerLayers[] = {
    L"spoiler", L"X_spoiler01", L"X_spoiler02", L"X_spoiler03", L"X_spoiler04",
};
static const wchar_t *const kReverserLayers[] = {L"engine_on", L"engine_off", L"Z_revon01", L"Z_revon02"};
static const wchar_t *const kFlapLayers[] = {
    L"mainwing01",   L"mainwing02",   L"X_flap0101",     L"X_flap0201",   L"X_flap0202",
    L"X_flap0301",   L"X_flap0302",   L"X_flap0401",     L"X_flaparm_01", L"X_flaparm_02",
    L"X_flaparm_03", L"X_flaparm_0301", L"X_flaparm_04", L"X_flaparm_0401", L"X_flaparm_05",
    L"X_flaparm_06",
};
static const wchar_t *const kSlatLayers[] = {L"slat", L"Z_1slat", L"Z_2slat", L"Z_3slat", L"Z_4slat"};
static const wchar_t *const kFanLayers[] = {L"Z_e1low", L"Z_e1high", L"Z_e2low", L"Z_e2high"};

//                                 slot start        tick           setup          ms     loop full layers
const SlotRow kSpoilerSlot =      {SLOT_SPOILERS,  StartTwoWay, TickSpoilers,  nullptr,       1000,  0, 1, 5,  kSpoilerLayers,  nullptr, 0};
const SlotRow kReverserSlot =     {SLOT_REVERSERS, StartTwoWay, TickReversers, nullptr,       1000,  0, 1, 4,  kReverserLayers, nullptr, 0};
const SlotRow kFlapSlot =         {SLOT_FLAPS,     StartFlaps,  TickFlaps,     nullptr,       0,     0, 1, 16, kFlapLayers,     nullptr, 0};
const SlotRow kSlatSlot =         {SLOT_SLATS,     StartSlats,  TickSlats,     nullptr,       0,     0, 1, 5,  kSlatLayers,     nullptr, 0};
const SlotRow kFanSlot =          {SLOT_FANS,      StartFans,   TickFans,      SetUpFanState, 20000, 1, 1, 4,  kFanLayers,      nullptr, 1};

// Spoilers: only the cover layer is switched, the four panels (1 to 4) move.
static const SpoilerLayer kSpoilerRoles[] = {
    {0, SPOILER_SWITCH}, {1, SPOILER_MOVE}, {2, SPOILER_MOVE}, {3, SPOILER_MOVE}, {4, SPOILER_MOVE},
};
const SpoilerPlan kSpoilerPlan = {kSpoilerRoles, sizeof kSpoilerRoles / sizeof kSpoilerRoles[0]};

// Flaps: everything linear in f. The inner panels 0202 and 0302 only turn, but are placed
// with an explicit all-zero translation.
//                                    layer moves translation (x, y, z)  rotation (x, y, z)  fraction
static const FlapPlacement kFlapPlacements[] = {
    {2,  1, {0.0f, 0.0f, 0.4f}, {28.0f, 0.0f, 0.0f}, FLAP_FOLLOWS_SETTING},  // X_flap0101
    {7,  1, {0.0f, 0.0f, 0.4f}, {28.0f, 0.0f, 0.0f}, FLAP_FOLLOWS_SETTING},  // X_flap0401
    {3,  1, {0.0f, 0.0f, 0.4f}, {22.0f, 0.0f, 0.0f}, FLAP_FOLLOWS_SETTING},  // X_flap0201
    {5,  1, {0.0f, 0.0f, 0.4f}, {22.0f, 0.0f, 0.0f}, FLAP_FOLLOWS_SETTING},  // X_flap0301
    {4,  1, {0.0f, 0.0f, 0.0f}, {24.0f, 0.0f, 0.0f}, FLAP_FOLLOWS_SETTING},  // X_flap0202
    {6,  1, {0.0f, 0.0f, 0.0f}, {24.0f, 0.0f, 0.0f}, FLAP_FOLLOWS_SETTING},  // X_flap0302
    {8,  0, {0.0f, 0.0f, 0.0f}, {30.0f, 0.0f, 0.0f}, FLAP_FOLLOWS_SETTING},  // X_flaparm_01
    {9,  0, {0.0f, 0.0f, 0.0f}, {30.0f, 0.0f, 0.0f}, FLAP_FOLLOWS_SETTING},  // X_flaparm_02
    {14, 0, {0.0f, 0.0f, 0.0f}, {30.0f, 0.0f, 0.0f}, FLAP_FOLLOWS_SETTING},  // X_flaparm_05
    {15, 0, {0.0f, 0.0f, 0.0f}, {30.0f, 0.0f, 0.0f}, FLAP_FOLLOWS_SETTING},  // X_flaparm_06
    {10, 0, {0.0f, 0.0f, 0.0f}, {15.0f, 0.0f, 0.0f}, FLAP_FOLLOWS_SETTING},  // X_flaparm_03
    {12, 0, {0.0f, 0.0f, 0.0f}, {15.0f, 0.0f, 0.0f}, FLAP_FOLLOWS_SETTING},  // X_flaparm_04
    {11, 0, {0.0f, 0.0f, 0.0f}, {25.0f, 0.0f, 0.0f}, FLAP_FOLLOWS_SETTING},  // X_flaparm_0301
    {13, 0, {0.0f, 0.0f, 0.0f}, {25.0f, 0.0f, 0.0f}, FLAP_FOLLOWS_SETTING},  // X_flaparm_0401
};
const FlapPlan kFlapPlan = {kFlapPlacements, sizeof kFlapPlacements / sizeof kFlapPlacements[0]};

// Slats: every panel on the quarter circle T = (0, -0.3 (1 - cos(f pi/2)), -0.45 sin(f pi/2));
// only the outer panels roll, following the S-shaped ease h.
//                          layer translation factors     rolls  roll (deg x h)
static const SlatPanel kSlatPanels[] = {
    {1, {0.0f, -0.3f, -0.45f}, 1, -1.0f},  // Z_1slat
    {2, {0.0f, -0.3f, -0.45f}, 0, 0.0f},   // Z_2slat
    {3, {0.0f, -0.3f, -0.45f}, 0, 0.0f},   // Z_3slat
    {4, {0.0f, -0.3f, -0.45f}, 1, 1.0f},   // Z_4slat
};
const SlatPlan kSlatPlan = {PlaceSlatsOnQuarterCircle, kSlatPanels,
                            sizeof kSlatPanels / sizeof kSlatPanels[0]};
