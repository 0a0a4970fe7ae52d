// What the checks know about durro.
#include "sim/aircraft/aircraft.h"

// From durro's gear slot (variants/durro/gear.cpp and gear/landing_gear.cpp): the nose strut
// turns about x from 130 (retracted) to 0, the wing struts and shafts about z; each strut's
// doors stand open while it moves.
static const GearStrutFact kStruts[] = {
    // strut             axis  ends      doors
    {"nosegear",         0,    130, 0,   {"Z_1nose", "Z_2nose", nullptr, nullptr}},
    {"Z_2wing",          2,    0, -80,   {"Z_1main01", "Z_2main01", "Z_1wing", "Z_3wing"}},
    {"Z_4wing",          2,    0, 80,    {"Z_1main01", "Z_2main01", "Z_1wing", "Z_3wing"}},
    {"Z_01t1Rshaft",     2,    80, 0,    {"Z_1main01", "Z_2main01", nullptr, nullptr}},
    {"Z_01t1Lshaft",     2,    -80, 0,   {"Z_1main01", "Z_2main01", nullptr, nullptr}},
};

// From durro's illumination constants (variants/durro/lights.cpp): the light stands at the
// beacons and the wing lights as the host places them, without any raise.
static const FlashSourceFact kFlashSources[] = {
    {"atlightu", 0.0f, FLASH_ROLE_UPPER_BEACON},
    {"atlightd", 0.0f, FLASH_ROLE_LOWER_BEACON},
    {"wglightl", 0.0f, FLASH_ROLE_STROBE},
    {"wglightr", 0.0f, FLASH_ROLE_STROBE},
};

const AircraftFacts kDurroFacts = {
    "durro",
    kStruts, sizeof kStruts / sizeof kStruts[0],
    kCommonFanPairs, kCommonFanPairCount,
    kFlashSources, sizeof kFlashSources / sizeof kFlashSources[0],
    &kCommonFlashCycle,
    &kCommonTow,
    // From durro's path vehicle (variants/durro/movement.cpp) wheel and gear plans (gear.cpp).
    {23.0f, 3.5814157f, 4.9637165f, 0.0f},
};
