// What the checks know about pellan.
#include "sim/aircraft/aircraft.h"

// From pellan's gear slot (variants/pellan/gear.cpp and gear/landing_gear.cpp): the nose strut
// turns about x from 120 (retracted) to 0, the wing struts and shafts about z; each strut's
// doors stand open while it moves.
static const GearStrutFact kStruts[] = {
    // strut             axis  ends      doors
    {"nosegear",         0,    120, 0,   {"Z_1nose01", "Z_2nose01", nullptr, nullptr}},
    {"Z_2wing01",        2,    0, 80,    {"Z_1main01", "Z_2main01", "Z_1wing01", "Z_4wing01"}},
    {"Z_3wing01",        2,    0, -80,   {"Z_1main01", "Z_2main01", "Z_1wing01", "Z_4wing01"}},
    {"Z_01t1Lshaft",     2,    -80, 0,   {"Z_1main01", "Z_2main01", nullptr, nullptr}},
    {"Z_01t1Rshaft",     2,    80, 0,    {"Z_1main01", "Z_2main01", nullptr, nullptr}},
};

// From pellan's illumination constants (variants/pellan/lights.cpp): the upper beacon's light
// is raised by 1.5, the lower one's lowered by 0.5; the strobes stand at the wing lights.
static const FlashSourceFact kFlashSources[] = {
    {"atlightu", 1.5f, FLASH_ROLE_UPPER_BEACON},
    {"atlightd", -0.5f, FLASH_ROLE_LOWER_BEACON},
    {"wglightl", 0.0f, FLASH_ROLE_STROBE},
    {"wglightr", 0.0f, FLASH_ROLE_STROBE},
};

const AircraftFacts kPellanFacts = {
    "pellan",
    kStruts, sizeof kStruts / sizeof kStruts[0],
    kCommonFanPairs, kCommonFanPairCount,
    kFlashSources, sizeof kFlashSources / sizeof kFlashSources[0],
    &kCommonFlashCycle,
    &kCommonTow,
    // From pellan's path vehicle (variants/pellan/movement.cpp) wheel and gear plans (gear.cpp).
    {24.12f, 4.1469026f, 5.6234508f, 15.0f},
};
