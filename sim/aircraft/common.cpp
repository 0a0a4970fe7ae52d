// Facts true of both aircraft, and the lookup of an aircraft's facts by its name.
#include "sim/aircraft/aircraft.h"

// From the fan slot's layer table (variants/*/wing.cpp): layers 0 and 1 are engine 1's bladed
// and blurred fan, 2 and 3 engine 2's.
const FanPairFact kCommonFanPairs[] = {
    {"Z_e1low", "Z_e1high"},
    {"Z_e2low", "Z_e2high"},
};
const uint32_t kCommonFanPairCount = sizeof kCommonFanPairs / sizeof kCommonFanPairs[0];

// From the illumination source (lights/illumination.cpp): over one beacon cycle the light is at
// the upper beacon in (0, 0.1), the lower in [0.1, 0.2), the left strobe in (0.5, 0.6) and the
// right in [0.6, 0.7). The cycle is the beacon slot's run length (variants/*/lights.cpp).
static const FlashWindowFact kFlashWindows[] = {
    // name              from  to   from incl.  strobe
    {"upper beacon",     0,    100, 0,          0},
    {"lower beacon",     100,  200, 0,          0},
    {"left strobe",      500,  600, 0,          1},
    {"right strobe",     600,  700, 1,          1},
};
const FlashCycleFact kCommonFlashCycle = {
    1000, "atlightu", "wglightl", kFlashWindows, sizeof kFlashWindows / sizeof kFlashWindows[0],
};

// From the ground path run (movement/path_run.cpp): the tug's hook and the bar, m.
const TowFact kCommonTow = {"nosegear", 3.5f, 3.5f};

const AircraftFacts *FindAircraftFacts(const std::string &deliverable) {
    static const AircraftFacts *const kAll[] = {&kPellanFacts, &kDurroFacts};
    for (const AircraftFacts *facts : kAll)
        if (deliverable == facts->deliverable) return facts;
    return nullptr;
}
