// durro: wing and engine slots.
#include "wing/wing.h"
#include "variants/rows.h"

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

//                                 slot start    tick     setup          ms     loop full layers
const SlotRow kSpoilerSlot =      {21, nullptr, nullptr, nullptr,       1000,  0, 1, 5,  kSpoilerLayers,  nullptr, 0};
const SlotRow kReverserSlot =     {22, nullptr, nullptr, nullptr,       1000,  0, 1, 4,  kReverserLayers, nullptr, 0};
const SlotRow kFlapSlot =         {23, nullptr, nullptr, nullptr,       0,     0, 1, 16, kFlapLayers,     nullptr, 0};
const SlotRow kSlatSlot =         {24, nullptr, nullptr, nullptr,       0,     0, 1, 5,  kSlatLayers,     nullptr, 0};
const SlotRow kFanSlot =          {28, nullptr, nullptr, SetUpFanState, 20000, 1, 1, 4,  kFanLayers,      nullptr, 1};
