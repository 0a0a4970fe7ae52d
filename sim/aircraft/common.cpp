// Facts true of both aircraft, and the lookup of an aircraft's facts by its name.
#include "sim/aircraft/aircraft.h"

#include <stdio.h>

#include "sim/scene/scene.h"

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

namespace {

const float kPi = 3.14159265358979323846f;
// Positions closer than this count as the same, m (as the tow checks hold them).
const float kSamePlace = 1e-3f;
// A tyre's axle may stand this much off its radius above the ground, m.
const float kTyreHeightTolerance = 0.02f;
// A tow bar's mesh may reach this much short of the tug's hook or past it, m.
const float kBarReachTolerance = 0.05f;
// The main gear may stand this far off the reference point, m.
const float kMainGearTolerance = 0.05f;

// An angle for a sentence: "15 degrees".
std::string Degrees(float deg) {
    char text[32];
    snprintf(text, sizeof text, "%g degrees", double(deg));
    return text;
}

// A length for a sentence, three decimals.
std::string Metres(float m) {
    char text[32];
    snprintf(text, sizeof text, "%.3f", double(m));
    return text;
}

}  // namespace

std::vector<GeometryFact> GeometryFactsOf(const AircraftFacts &facts) {
    const GeometryBasis &g = facts.geometry;
    const std::string nose = facts.tow ? facts.tow->nose_strut : "nosegear";
    std::vector<GeometryFact> out = {
        {"the nose gear's pivot ahead of the reference point (the wheelbase the path run steers by)",
         nose, ROLE_AIRCRAFT, MEASURE_AHEAD, COMPARE_EQUAL, g.wheelbase_m, kSamePlace,
         "the towed path run fails tow-nose-at-bar-end and tow-wheelbase (the bar's end is one "
         "wheelbase ahead, the nose gear is not), and the self-steered run turns about a point that "
         "is not the nose gear"},
        {"the nose gear's pivot on the centre line (x = 0)", nose, ROLE_AIRCRAFT, MEASURE_RIGHT,
         COMPARE_EQUAL, 0.0f, kSamePlace,
         "the nose gear stands beside the line the path run steers along: the towed run's checks fail"},
        {"the main gear at the reference point (the body pitch and the landing run turn the aircraft "
         "about it)", "Z_01t1Lshaft", ROLE_AIRCRAFT, MEASURE_AHEAD, COMPARE_EQUAL, 0.0f,
         kMainGearTolerance,
         "a pitch lifts or sinks the main tyres instead of turning about them; the wheelbase is "
         "measured from the wrong point"},
        {"the left main gear on the left (x < 0: x to the aircraft's right, the nose toward -z)",
         "Z_01t1Lshaft", ROLE_AIRCRAFT, MEASURE_RIGHT, COMPARE_AT_MOST, 0.0f, 0.0f,
         "the axes are turned: the left gear folds the right one's way, the aircraft runs tail first"},
        {"the nose tyres' axle at their radius above the ground (the wheels roll " +
             Metres(g.nose_tyre_circumference) + " m a turn)",
         "tire001", ROLE_AIRCRAFT, MEASURE_HEIGHT, COMPARE_EQUAL,
         g.nose_tyre_circumference / (2.0f * kPi), kTyreHeightTolerance,
         "the nose tyres sink into the ground or float above it, or they turn at a rate that does "
         "not match their size (they skid)"},
        {"the main tyres' axle at their radius above the ground (the wheels roll " +
             Metres(g.main_tyre_circumference) + " m a turn)",
         "tire003", ROLE_AIRCRAFT, MEASURE_HEIGHT, COMPARE_EQUAL,
         g.main_tyre_circumference / (2.0f * kPi), kTyreHeightTolerance,
         "the aircraft stands in the ground or above it, or its tyres skid"},
    };
    if (g.bogie_hang_deg != 0.0f)
        out.push_back({"the bogie beam's pivot at the main gear's station, midway between its front and rear "
                       "tyres (the gear hangs the beam " + Degrees(g.bogie_hang_deg) +
                           " and the body pitch turns it about the pivot)",
                       "X_02t1Lshaft", ROLE_AIRCRAFT, MEASURE_AHEAD, COMPARE_EQUAL, 0.0f, kMainGearTolerance,
                       "a hanging or pitched bogie lifts one tyre pair off the ground and sinks the other "
                       "into it"});
    if (facts.tow)
        out.push_back({"the tow bar's length: its mesh reaches from its pivot (its far end, which the plug-in "
                       "puts on the nose gear) back to the tug's hook",
                       "tbr_L", ROLE_TUG, MEASURE_MESH_REACH_BACK, COMPARE_EQUAL,
                       facts.tow->bar_length, kBarReachTolerance,
                       "the bar drawn stops short of the tug's hook or reaches past it: the plug-in "
                       "keeps the hook this length behind the nose gear whatever the mesh's length, "
                       "and the towed run's checks hold its length"});
    return out;
}

const AircraftFacts *FindAircraftFacts(const std::string &deliverable) {
    static const AircraftFacts *const kAll[] = {&kPellanFacts, &kDurroFacts};
    for (const AircraftFacts *facts : kAll)
        if (deliverable == facts->deliverable) return facts;
    return nullptr;
}
