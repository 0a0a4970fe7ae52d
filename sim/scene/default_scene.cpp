// The built-in schematic aircraft. The reference point (origin) is the main gear; the nose
// points toward -z, as a layer travelling with heading H is turned to yaw H - 180.
#include "sim/scene/default_scene.h"

#include <string.h>
#include <wchar.h>

#include "host/stand_in.h"

// One-letter marks for the last column of the table, which keep its rows short enough to read as
// columns. They are undefined right after the table so that they cannot replace names further
// down.
#define P SCENE_PELLAN
#define D SCENE_DURRO
// For rows both aircraft share. Where the two differ in place or name, the table has a separate
// row for each, as with the two nosegear rows at z -24.12 and -23.
#define B SCENE_BOTH

// clang-format off
static const SceneLayerRow kRows[] = {
    // name               parent            pivot (m)              box (m)             level who
    // Fuselage and wings.
    {L"mainwing01",       nullptr,          {0, 0, 0},            {60, 0.4f, 6},      0, B},
    {L"mainwing02",       nullptr,          {0, 0, 0},            {60, 0.4f, 7},      0, B},
    {L"body03",           nullptr,          {0, -1.5f, 0},        {5, 1, 3},          0, B},
    {L"tire",             nullptr,          {0, -2.0f, 0},        {4, 0.5f, 2},       0, B},
    {L"Level1",           nullptr,          {0, 0.5f, -10},       {3, 0.2f, 3},       0, D},
    {L"04_body03",        nullptr,          {-2.0f, 1, -28},      {0.2f, 2, 1},       0, P},
    {L"Z_1door",          nullptr,          {-2.0f, 1, -28.5f},   {0.1f, 2, 1},       0, P},
    {L"04body03",         nullptr,          {-2.0f, 1, -27},      {0.2f, 2, 1},       0, D},
    {L"Z_door01",         nullptr,          {-2.0f, 1, -27.5f},   {0.1f, 2, 1},       0, D},
    // Spoilers.
    {L"spoiler",          nullptr,          {0, 0.3f, 2},         {20, 0.1f, 1},      0, B},
    {L"01_spoiler01",     nullptr,          {-12, 0.3f, 2},       {3, 0.1f, 1},       0, P},
    {L"02_spoiler01",     nullptr,          {-7, 0.3f, 2},        {3, 0.1f, 1},       0, P},
    {L"03_spoiler01",     nullptr,          {7, 0.3f, 2},         {3, 0.1f, 1},       0, P},
    {L"04_spoiler01",     nullptr,          {12, 0.3f, 2},        {3, 0.1f, 1},       0, P},
    {L"X_spoiler01",      nullptr,          {-12, 0.3f, 1.5f},    {3, 0.1f, 1},       0, B},
    {L"X_spoiler02",      nullptr,          {-7, 0.3f, 1.5f},     {3, 0.1f, 1},       0, B},
    {L"X_spoiler03",      nullptr,          {7, 0.3f, 1.5f},      {3, 0.1f, 1},       0, B},
    {L"X_spoiler04",      nullptr,          {12, 0.3f, 1.5f},     {3, 0.1f, 1},       0, B},
    // Engines and reversers.
    {L"engine_on",        nullptr,          {0, -1.5f, -5},       {22, 2, 4},         0, B},
    {L"engine_off",       nullptr,          {0, -1.5f, -5},       {22, 2, 4},         0, B},
    {L"Z_revon01",        nullptr,          {-10, -1.5f, -3},     {2.5f, 2.5f, 1},    0, B},
    {L"Z_revon02",        nullptr,          {10, -1.5f, -3},      {2.5f, 2.5f, 1},    0, B},
    {L"Z_e1low",          nullptr,          {-10, -1.5f, -7},     {2.4f, 2.4f, 0.2f}, 0, B},
    {L"Z_e1high",         nullptr,          {-10, -1.5f, -7},     {2.4f, 2.4f, 0.2f}, 0, B},
    {L"Z_e2low",          nullptr,          {10, -1.5f, -7},      {2.4f, 2.4f, 0.2f}, 0, B},
    {L"Z_e2high",         nullptr,          {10, -1.5f, -7},      {2.4f, 2.4f, 0.2f}, 0, B},
    // Flaps and flap arms.
    {L"X_flap0101",       nullptr,          {-6, 0, 3},           {5, 0.2f, 1.5f},    0, B},
    {L"X_flap0201",       nullptr,          {-13, 0, 3.5f},       {5, 0.2f, 1.5f},    0, B},
    {L"X_flap0202",       nullptr,          {-18, 0, 3.2f},       {4, 0.2f, 1.2f},    0, D},
    {L"X_flap0301",       nullptr,          {13, 0, 3.5f},        {5, 0.2f, 1.5f},    0, B},
    {L"X_flap0302",       nullptr,          {18, 0, 3.2f},        {4, 0.2f, 1.2f},    0, D},
    {L"X_flap0401",       nullptr,          {6, 0, 3},            {5, 0.2f, 1.5f},    0, B},
    {L"X_flaparm_01",     nullptr,          {-16, -0.3f, 3},      {0.3f, 0.4f, 1.5f}, 0, B},
    {L"X_flaparm_02",     nullptr,          {-12, -0.3f, 3},      {0.3f, 0.4f, 1.5f}, 0, B},
    {L"X_flaparm_03",     nullptr,          {-8, -0.3f, 3},       {0.3f, 0.4f, 1.5f}, 0, B},
    {L"X_flaparm_0301",   nullptr,          {-6, -0.3f, 3},       {0.3f, 0.4f, 1.5f}, 0, D},
    {L"X_flaparm_04",     nullptr,          {-4, -0.3f, 3},       {0.3f, 0.4f, 1.5f}, 0, B},
    {L"X_flaparm_0401",   nullptr,          {6, -0.3f, 3},        {0.3f, 0.4f, 1.5f}, 0, D},
    {L"X_flaparm_05",     nullptr,          {4, -0.3f, 3},        {0.3f, 0.4f, 1.5f}, 0, B},
    {L"X_flaparm_06",     nullptr,          {8, -0.3f, 3},        {0.3f, 0.4f, 1.5f}, 0, B},
    {L"X_flaparm_07",     nullptr,          {12, -0.3f, 3},       {0.3f, 0.4f, 1.5f}, 0, P},
    {L"X_flaparm_08",     nullptr,          {16, -0.3f, 3},       {0.3f, 0.4f, 1.5f}, 0, P},
    // Slats.
    {L"slat",             nullptr,          {0, 0, -4},           {40, 0.2f, 0.6f},   0, B},
    {L"Z_1slat",          nullptr,          {-18, 0, -3},         {8, 0.2f, 0.6f},    0, B},
    {L"Z_2slat",          nullptr,          {-8, 0, -4},          {8, 0.2f, 0.6f},    0, B},
    {L"Z_3slat",          nullptr,          {8, 0, -4},           {8, 0.2f, 0.6f},    0, B},
    {L"Z_4slat",          nullptr,          {18, 0, -3},          {8, 0.2f, 0.6f},    0, B},
    // Nose gear: strut, steering, tyres, doors.
    // The nose strut stands one wheelbase ahead of the main gear.
    {L"nosegear",         nullptr,          {0, -1.0f, -24.12f},  {0.4f, 2.5f, 0.4f}, 0, P},
    {L"nosegear",         nullptr,          {0, -1.0f, -23.0f},   {0.4f, 2.5f, 0.4f}, 0, D},
    {L"Y_nosegear",       L"nosegear",      {0, -2.0f, 0},        {0.6f, 0.6f, 0.6f}, 0, B},
    {L"tire001",          L"Y_nosegear",    {-0.4f, -0.4f, 0},    {0.3f, 1.3f, 1.3f}, 0, B},
    {L"tire002",          L"Y_nosegear",    {0.4f, -0.4f, 0},     {0.3f, 1.3f, 1.3f}, 0, B},
    {L"Z_1nose01",        nullptr,          {-0.5f, -1.0f, -23},  {0.1f, 0.8f, 2},    0, P},
    {L"Z_2nose01",        nullptr,          {0.5f, -1.0f, -23},   {0.1f, 0.8f, 2},    0, P},
    {L"Z_3nose01",        nullptr,          {-0.5f, -1.0f, -25},  {0.1f, 0.8f, 1},    0, P},
    {L"Z_4nose01",        nullptr,          {0.5f, -1.0f, -25},   {0.1f, 0.8f, 1},    0, P},
    {L"Z_1nose",          nullptr,          {-0.5f, -1.0f, -22},  {0.1f, 0.8f, 2},    0, D},
    {L"Z_2nose",          nullptr,          {0.5f, -1.0f, -22},   {0.1f, 0.8f, 2},    0, D},
    {L"Z_3nose",          nullptr,          {-0.5f, -1.0f, -24},  {0.1f, 0.8f, 1},    0, D},
    {L"Z_4nose",          nullptr,          {0.5f, -1.0f, -24},   {0.1f, 0.8f, 1},    0, D},
    // Main gear: doors, wing struts, shafts, bogie beams and their tyres.
    {L"Z_1main01",        nullptr,          {-1.5f, -1.5f, 0},    {0.1f, 1, 3},       0, B},
    {L"Z_2main01",        nullptr,          {1.5f, -1.5f, 0},     {0.1f, 1, 3},       0, B},
    {L"Z_1wing01",        nullptr,          {-4.5f, -1.0f, 0},    {0.1f, 1, 2},       0, P},
    {L"Z_2wing01",        nullptr,          {-3.5f, -1.0f, 0},    {0.5f, 3, 0.5f},    0, P},
    {L"Z_3wing01",        nullptr,          {3.5f, -1.0f, 0},     {0.5f, 3, 0.5f},    0, P},
    {L"Z_4wing01",        nullptr,          {4.5f, -1.0f, 0},     {0.1f, 1, 2},       0, P},
    {L"Z_1wing",          nullptr,          {-4.5f, -1.0f, 0},    {0.1f, 1, 2},       0, D},
    {L"Z_2wing",          nullptr,          {-3.5f, -1.0f, 0},    {0.5f, 3, 0.5f},    0, D},
    {L"Z_3wing",          nullptr,          {4.5f, -1.0f, 0},     {0.1f, 1, 2},       0, D},
    {L"Z_4wing",          nullptr,          {3.5f, -1.0f, 0},     {0.5f, 3, 0.5f},    0, D},
    {L"Z_0102t1Lshaft",   nullptr,          {-3.5f, -2.0f, 0.5f}, {0.2f, 1, 0.2f},    0, B},
    {L"Z_01t1Lshaft",     nullptr,          {-3.5f, -2.0f, 0},    {0.3f, 2, 0.3f},    0, B},
    {L"Z_0102t1Rshaf",    nullptr,          {3.5f, -2.0f, 0.5f},  {0.2f, 1, 0.2f},    0, P},
    {L"Z_0102t1Rshaft",   nullptr,          {3.5f, -2.0f, 0.5f},  {0.2f, 1, 0.2f},    0, D},
    {L"Z_01t1Rshaft",     nullptr,          {3.5f, -2.0f, 0},     {0.3f, 2, 0.3f},    0, B},
    {L"X_02t1Lshaft",     nullptr,          {-3.5f, -3.5f, 0},    {0.3f, 0.3f, 3},    0, B},
    {L"X_02t1Rshaft",     nullptr,          {3.5f, -3.5f, 0},     {0.3f, 0.3f, 3},    0, B},
    {L"tire003",          L"X_02t1Lshaft",  {-0.6f, -0.3f, -1},   {0.4f, 1.7f, 1.7f}, 0, B},
    {L"tire004",          L"X_02t1Lshaft",  {0.6f, -0.3f, -1},    {0.4f, 1.7f, 1.7f}, 0, B},
    {L"tire005",          L"X_02t1Lshaft",  {-0.6f, -0.3f, 1},    {0.4f, 1.7f, 1.7f}, 0, B},
    {L"tire006",          L"X_02t1Lshaft",  {0.6f, -0.3f, 1},     {0.4f, 1.7f, 1.7f}, 0, B},
    {L"tire007",          L"X_02t1Rshaft",  {-0.6f, -0.3f, -1},   {0.4f, 1.7f, 1.7f}, 0, B},
    {L"tire008",          L"X_02t1Rshaft",  {0.6f, -0.3f, -1},    {0.4f, 1.7f, 1.7f}, 0, B},
    {L"tire009",          L"X_02t1Rshaft",  {-0.6f, -0.3f, 1},    {0.4f, 1.7f, 1.7f}, 0, B},
    {L"tire010",          L"X_02t1Rshaft",  {0.6f, -0.3f, 1},     {0.4f, 1.7f, 1.7f}, 0, B},
    // Lamps, with the levels the model is authored with.
    {L"atlightu",         nullptr,          {0, 4.0f, -5},        {0.3f, 0.2f, 0.3f}, 3.0f, B},
    {L"atlightd",         nullptr,          {0, -2.5f, -5},       {0.3f, 0.2f, 0.3f}, 3.0f, B},
    {L"wglightl",         nullptr,          {-30, 0, 2},          {0.3f, 0.2f, 0.3f}, 1.0f, B},
    {L"wglightr",         nullptr,          {30, 0, 2},           {0.3f, 0.2f, 0.3f}, 1.0f, B},
    {L"ldlightb",         nullptr,          {0, 0.5f, 8},         {0.3f, 0.2f, 0.3f}, 1.0f, B},
    {L"rolight",          nullptr,          {0, 3.0f, 12},        {0.3f, 0.2f, 0.3f}, 1.0f, B},
    {L"lglight",          nullptr,          {0, 5.0f, 30},        {0.3f, 0.2f, 0.3f}, 1.0f, B},
    {L"ldlightl1",        nullptr,          {-3, -1.0f, -20},     {0.3f, 0.2f, 0.3f}, 2.5f, B},
    {L"ldlightl2",        nullptr,          {-3.5f, -1.0f, -19},  {0.3f, 0.2f, 0.3f}, 2.5f, P},
    {L"ldlightl3",        nullptr,          {-4, -1.0f, -18},     {0.3f, 0.2f, 0.3f}, 1.5f, P},
    {L"ldlightr1",        nullptr,          {3, -1.0f, -20},      {0.3f, 0.2f, 0.3f}, 2.5f, B},
    {L"ldlightr2",        nullptr,          {3.5f, -1.0f, -19},   {0.3f, 0.2f, 0.3f}, 2.5f, P},
    {L"ldlightr3",        nullptr,          {4, -1.0f, -18},      {0.3f, 0.2f, 0.3f}, 1.5f, P},
    {L"ldlightml",        nullptr,          {-0.8f, -1.5f, -23},  {0.3f, 0.2f, 0.3f}, 2.0f, B},
    {L"ldlightmr",        nullptr,          {0.8f, -1.5f, -23},   {0.3f, 0.2f, 0.3f}, 2.0f, B},
    {L"frlight",          nullptr,          {0, -1.0f, -26},      {0.3f, 0.2f, 0.3f}, 1.0f, B},
};
// clang-format on

#undef P
#undef D
#undef B

// Hands out the whole table, with the rows of both aircraft mixed; callers filter by testing a
// row's aircraft mask against SceneAircraftOf, as DefaultAircraftLayers does. count is written
// unconditionally and must not be null. Row order matters to callers: a parent stands above its
// children, as nosegear, Y_nosegear, tire001 do, and the builders look for parents only among rows
// already added.
const SceneLayerRow *SceneLayerRows(uint32_t *count) {
    *count = uint32_t(sizeof kRows / sizeof kRows[0]);
    // The table has static storage, so the pointer stays valid for the whole run and the caller
    // must not free it.
    return kRows;
}

// The deliverables the schematic rows are made for, one row each.
static const struct {
    // Compared exactly, case included. The same word is also the aircraft object's name in the
    // host.
    const char *deliverable;
    // Tested with a bitwise and against the mask of each table row, so it must share a bit with
    // the rows meant for this aircraft and with no row meant only for the other.
    int32_t aircraft;            // SceneAircraft
} kSceneAircraft[] = {{"pellan", SCENE_PELLAN}, {"durro", SCENE_DURRO}};

// Turns a deliverable's name into the mask that selects its rows. The result 0 serves as "none":
// it selects no row in a filter, and AddDefaultAircraft takes it as the sign to build nothing.
int32_t SceneAircraftOf(const char *deliverable) {
    // Keeps a null name away from strcmp, which requires a real string, and treats it like an
    // unknown one.
    if (!deliverable) return 0;
    for (const auto &row : kSceneAircraft)
        if (strcmp(deliverable, row.deliverable) == 0) return row.aircraft;
    return 0;
}

// The row count as a compile-time constant, needed as the bound of the handles array in
// AddDefaultAircraft. It is derived from the table, so a new row enlarges the array and the loop
// together.
enum { kRowCount = sizeof kRows / sizeof kRows[0] };

// Handle of the parent among the rows already added (handles[i] for row i); the object when null.
static uint32_t ParentOf(const uint32_t *handles, uint32_t added, uint32_t object,
                         const wchar_t *parent) {
    // A row without a parent hangs straight from the aircraft object, so its pivot is given from
    // the object's origin.
    if (!parent) return object;
    // The handle test skips rows left out for this aircraft. It matters where a name occurs twice:
    // for "durro" the first nosegear row belongs to the other aircraft and has handle 0, so the
    // search goes on to the second nosegear row and Y_nosegear hangs from that one.
    for (uint32_t i = 0; i < added; ++i)
        if (handles[i] && wcscmp(kRows[i].name, parent) == 0) return handles[i];
    // A parent not found among the earlier rows also falls back to the object. No error is raised,
    // so a misspelt or misplaced parent in the table shows up only as a layer hanging in the wrong
    // place.
    return object;
}

// Builds the schematic aircraft directly in a host, without a ScenePlan and without the carrier,
// tug or slip. The object stands at the scene root at 0, 0, 0. Returns its handle, or 0 for a
// deliverable that has no rows. The boxes in the table are not used here; only name, parent, pivot
// and level reach the host.
uint32_t AddDefaultAircraft(uint32_t host, const char *deliverable) {
    const int32_t who = SceneAircraftOf(deliverable);
    // Leaves before the host is touched, so an unknown or null name adds no empty object. It also
    // guarantees that deliverable is not null in the copy loop below.
    if (!who) return 0;
    wchar_t object_name[32];
    uint32_t n = 0;
    // Widens one character at a time, which suits the plain ASCII names in kSceneAircraft. The
    // limit of 31 keeps the last of the 32 places for the terminator: "pellan" stops at n = 6 and
    // the zero goes to object_name[6].
    for (; deliverable[n] && n < 31; ++n) object_name[n] = wchar_t(deliverable[n]);
    object_name[n] = L'\0';
    const uint32_t object = krta_add_object(host, 0, object_name, 0, 0, 0);
    // One place per table row, not per added layer, so that an index means the same row here and
    // in kRows. Zero marks a row not added, which is what ParentOf tests for.
    uint32_t handles[kRowCount] = {};
    for (uint32_t i = 0; i < kRowCount; ++i) {
        const SceneLayerRow &row = kRows[i];
        // Skipped rows keep handle 0 and their place in the array, so the indices of later rows do
        // not shift.
        if (!(row.aircraft & who)) continue;
        // Passing i as the count limits the parent search to rows above this one. For "pellan",
        // nosegear is added first, Y_nosegear then finds its handle, and tire001 finds that of
        // Y_nosegear, so turning a strut carries its tyres along.
        handles[i] = krta_add_layer(host, ParentOf(handles, i, object, row.parent), row.name,
                                    row.pivot[0], row.pivot[1], row.pivot[2], row.authored_level);
    }
    return object;
}
