// Per-deliverable facts about the schematic aircraft that the checks rely on.
#include "sim/check_tables.h"

#include "sim/default_scene.h"

// Holds constant lookup tables for two aircraft and hands each out as a pointer to its first row
// plus a row count. Rows of both aircraft share a table, so a caller has to filter by the aircraft
// column, where P, D and B mark the owner. The flash windows carry no such column and apply
// whichever aircraft is loaded.
#define P SCENE_PELLAN
#define D SCENE_DURRO
#define B SCENE_BOTH

// clang-format off
static const GearStrutRow kGearStruts[] = {
    // strut             axis  ends          doors                                              who
    {"nosegear",         0,    120, 0,       {"Z_1nose01", "Z_2nose01", nullptr, nullptr},      P},
    {"Z_2wing01",        2,    0, 80,        {"Z_1main01", "Z_2main01", "Z_1wing01", "Z_4wing01"}, P},
    {"Z_3wing01",        2,    0, -80,       {"Z_1main01", "Z_2main01", "Z_1wing01", "Z_4wing01"}, P},
    {"Z_01t1Lshaft",     2,    -80, 0,       {"Z_1main01", "Z_2main01", nullptr, nullptr},      P},
    {"Z_01t1Rshaft",     2,    80, 0,        {"Z_1main01", "Z_2main01", nullptr, nullptr},      P},
    {"nosegear",         0,    130, 0,       {"Z_1nose", "Z_2nose", nullptr, nullptr},          D},
    {"Z_2wing",          2,    0, -80,       {"Z_1main01", "Z_2main01", "Z_1wing", "Z_3wing"},  D},
    {"Z_4wing",          2,    0, 80,        {"Z_1main01", "Z_2main01", "Z_1wing", "Z_3wing"},  D},
    {"Z_01t1Rshaft",     2,    80, 0,        {"Z_1main01", "Z_2main01", nullptr, nullptr},      D},
    {"Z_01t1Lshaft",     2,    -80, 0,       {"Z_1main01", "Z_2main01", nullptr, nullptr},      D},
};

static const TowGeometryRow kTowGeometry[] = {
    // wheelbase  hook   bar    who
    {24.12f,      3.5f,  3.5f,  P},
    {23.0f,       3.5f,  3.5f,  D},
};

static const FanPairRow kFanPairs[] = {
    {"Z_e1low", "Z_e1high", B},
    {"Z_e2low", "Z_e2high", B},
};

// Each beacon layer has two rows because its offset differs by aircraft, so a search by layer name
// alone would stop at the P row.
static const FlashSourceRow kFlashSources[] = {
    // layer       y offset  role                 who
    {"atlightu",   1.5f,     FLASH_UPPER_BEACON,  P},
    {"atlightd",   -0.5f,    FLASH_LOWER_BEACON,  P},
    {"atlightu",   0.0f,     FLASH_UPPER_BEACON,  D},
    {"atlightd",   0.0f,     FLASH_LOWER_BEACON,  D},
    {"wglightl",   0.0f,     FLASH_STROBE,        B},
    {"wglightr",   0.0f,     FLASH_STROBE,        B},
};

// At exactly 600 ms only the right strobe shows: the left window excludes its end, and
// from_included admits the right one's start.
static const FlashWindowRow kFlashWindows[] = {
    // name              from  to   from incl.  strobe
    {"upper beacon",     0,    100, 0,          0},
    {"lower beacon",     100,  200, 0,          0},
    {"left strobe",      500,  600, 0,          1},
    {"right strobe",     600,  700, 1,          1},
};
// clang-format on

#undef P
#undef D
#undef B

// Needs the array itself, since sizeof on a pointer would give a wrong count, and a parameter
// named count in the enclosing function.
#define ROWS(table)                                     \
    *count = uint32_t(sizeof table / sizeof table[0]); \
    return table

// count is written unconditionally, so it must not be null; the returned rows are static and never
// freed.
const GearStrutRow *GearStrutRows(uint32_t *count) { ROWS(kGearStruts); }
const TowGeometryRow *TowGeometryRows(uint32_t *count) { ROWS(kTowGeometry); }
const FanPairRow *FanPairRows(uint32_t *count) { ROWS(kFanPairs); }
const FlashSourceRow *FlashSourceRows(uint32_t *count) { ROWS(kFlashSources); }
const FlashWindowRow *FlashWindowRows(uint32_t *count) { ROWS(kFlashWindows); }
