// The action table that CMD_INIT builds: its shape, the slot records and their layer lookups.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/aircraft_fixture.h"

namespace {

// Each test builds a fresh object with CMD_INIT and then reads the resulting table in place
// through Table() and Slot(), comparing it with values kept per aircraft. Rows of expected data
// hold a column for pellan and one for durro, and IsPellan() picks between them at run time. The
// last test looks at the host call log instead of the table, because the order of writes and reads
// at registration leaves no trace in the finished records.
class TableTest : public AircraftTest {};

TEST_P(TableTest, InitBuildsFortyThreeEntriesWithTheRightGaps) {
    ASSERT_EQ(Init(), 1u);
    ASSERT_NE(Table(), nullptr);
    EXPECT_EQ(Table()->count, 43u);
    // Gaps are checked in both directions: a missing record fails, and so does a record in a slot
    // that should be empty. Five slots are empty on both aircraft and slot 1 also on pellan, so
    // durro has 38 records and pellan 37.
    for (uint32_t i = 0; i < 43; ++i) {
        SCOPED_TRACE("slot " + std::to_string(i));
        const bool gap = i == 0 || i == 17 || i == 18 || i == 29 || i == 39 || (i == 1 && IsPellan());
        EXPECT_EQ(Slot(i) == nullptr, gap);
    }
    // Both lookups fall outside the table: 43 is one past the last index, and -1 becomes the
    // largest uint32_t. They must answer null, not read beyond the slot array.
    EXPECT_EQ(Slot(43), nullptr);
    EXPECT_EQ(FindSlot(Table(), uint32_t(-1)), nullptr);
}

// One row serves both aircraft, so a slot that only one of them has cannot be listed: the test
// requires a record for every row.
struct ShapeRow {
    uint32_t slot;
    uint32_t span_pellan, span_durro;      // 0: short record
    int32_t duration_pellan, duration_durro;
    int32_t looping;
};

// Record shape of every registered slot after registration.
const ShapeRow kShapes[] = {
    {2, 0, 0, 0, 0, 0},          {3, 0, 0, 0, 0, 0},         {4, 0, 0, 0, 0, 0},
    {5, 0, 0, 0, 0, 0},          {6, 1, 1, 3000, 3000, 0},   {7, 0, 0, 0, 0, 0},
    {8, 1, 1, 10000, 10000, 0},  {9, 0, 0, 0, 0, 0},         {10, 1, 1, 10000, 10000, 0},
    {11, 0, 0, 0, 0, 0},
    {12, 1, 1, 3000, 3000, 0},   {13, 1, 1, 5000, 5000, 0},  {14, 0, 0, 0, 0, 0},
    {15, 0, 0, 0, 0, 0},         {16, 0, 0, 0, 0, 0},        {19, 1, 1, 0, 0, 0},
    {20, 2, 2, 0, 0, 0},         {21, 8, 4, 1000, 1000, 0},  {22, 3, 3, 1000, 1000, 0},
    {25, 1, 1, 0, 0, 0},         {26, 9, 9, 1000, 1000, 1},  {27, 18, 16, 12000, 12000, 0},
    {28, 3, 3, 20000, 20000, 1}, {30, 1, 1, 1000, 1000, 1},  {31, 2, 2, 0, 0, 0},
    {32, 1, 1, 0, 0, 0},         {33, 5, 1, 1000, 1000, 0},  {34, 2, 2, 1000, 1000, 0},
    {35, 1, 1, 0, 0, 0},         {36, 1, 1, 1000, 1000, 1},  {37, 1, 1, 6000, 5000, 0},
    {38, 0, 0, 0, 0, 0},         {40, 1, 1, 0, 0, 0},        {41, 1, 1, 1000, 1000, 1},
    {42, 1, 1, 1000, 1000, 1},
};

TEST_P(TableTest, EverySlotHasItsRecordShape) {
    ASSERT_EQ(Init(), 1u);
    for (const ShapeRow &row : kShapes) {
        SCOPED_TRACE("slot " + std::to_string(row.slot));
        const ActionSlot *slot = Slot(row.slot);
        ASSERT_NE(slot, nullptr);
        const uint32_t span = IsPellan() ? row.span_pellan : row.span_durro;
        EXPECT_EQ(slot->span, span);
        // A short record is checked for its span alone; the zeros in the remaining columns of such
        // a row are filler and are not compared.
        if (!span) continue;
        EXPECT_EQ(slot->duration_ms, IsPellan() ? row.duration_pellan : row.duration_durro);
        EXPECT_EQ(slot->looping, row.looping);
    }
    // Slot 1 exists on durro only, so its span is checked here and not through kShapes.
    if (!IsPellan()) {
        EXPECT_EQ(Slot(1)->span, 1u);
    }
}

// The word is an index into the slot's layers, counted from 0, and the span is itself a valid
// index. Slot 26 has span 9, and its words 0 and 9 hold tire001 and tire010.
struct LayerRow {
    uint32_t slot;
    uint32_t word;
    const wchar_t *pellan;   // null: the aircraft object itself
    const wchar_t *durro;
};

// A sample of the lookups, leaning towards words where the two aircraft use different layer names
// and towards the last words of a slot, where a skipped or doubled lookup would show as a shift.
const LayerRow kLayers[] = {
    {20, 0, nullptr, nullptr},           {20, 1, L"X_02t1Lshaft", L"X_02t1Lshaft"},
    {20, 2, L"X_02t1Rshaft", L"X_02t1Rshaft"},
    {21, 0, L"spoiler", L"spoiler"},     {21, 4, L"04_spoiler01", L"X_spoiler04"},
    {23, 13, L"X_flaparm_08", L"X_flaparm_0401"},
    {26, 0, L"tire001", L"tire001"},     {26, 9, L"tire010", L"tire010"},
    {27, 5, L"tire", L"body03"},         {27, 15, L"Z_0102t1Rshaf", L"Z_0102t1Rshaft"},
    {28, 3, L"Z_e2high", L"Z_e2high"},   {33, 1, L"ldlightl2", L"ldlightr1"},
    {36, 1, L"wglightr", L"wglightr"},   {37, 1, L"Z_1door", L"Z_door01"},
};

TEST_P(TableTest, LayersAreLookedUpInOrder) {
    ASSERT_EQ(Init(), 1u);
    for (const LayerRow &row : kLayers) {
        SCOPED_TRACE("slot " + std::to_string(row.slot) + " word " + std::to_string(row.word));
        const wchar_t *name = IsPellan() ? row.pellan : row.durro;
        // Slot 20 word 0 has no name, so the expected handle is the aircraft's own and not the
        // result of a layer lookup.
        const uint32_t expected = name ? Layer(name) : aircraft_;
        EXPECT_EQ(Slot(row.slot)->layers[row.word], expected);
    }
}

TEST_P(TableTest, RegistrationSetsTheOtherFields) {
    ASSERT_EQ(Init(), 1u);
    EXPECT_NE(Slot(28)->work_a, 0u) << "fan state block";
    // Both front-light channels start on; the reset at CMD_INIT then switches them off.
    const ActionSlot *front = Slot(34);
    EXPECT_EQ(front->value, 0u);
    EXPECT_EQ(front->prior_value, 0u);
    const ActionSlot *step = Slot(40);
    // Slots refer to each other by record address: 41 points to 40, which points to 25 and 26.
    // Comparing addresses proves that these are the table's own records and not copies.
    EXPECT_EQ(step->value, reinterpret_cast<uintptr_t>(Slot(25)));
    EXPECT_EQ(step->prior_value, reinterpret_cast<uintptr_t>(Slot(26)));
    EXPECT_EQ(step->real_a, 0.0f);
    EXPECT_EQ(step->real_b, IsPellan() ? 24.12f : 23.0f);
    EXPECT_EQ(step->real_c, 60.0f);
    EXPECT_EQ(step->real_d, 4000.0f);
    EXPECT_EQ(Slot(41)->value, reinterpret_cast<uintptr_t>(Slot(40)));
    if (IsPellan()) {
        // Levels read back from the model: beacons after the 3.0 written at registration,
        // landing lights and the front pair as authored.
        EXPECT_EQ(Slot(30)->real_a, 3.0f);
        EXPECT_EQ(Slot(30)->real_b, 3.0f);
        EXPECT_EQ(Slot(33)->real_a, 2.5f);
        EXPECT_EQ(Slot(33)->real_b, 1.5f);
        EXPECT_EQ(front->real_a, 2.0f);
    }
}

// pellan writes the beacons' level before reading it back, so the write is what the read sees;
// durro neither writes nor reads them at registration.
TEST_P(TableTest, BeaconLevelsAreWrittenBeforeTheyAreRead) {
    // The mark goes before Init so that the log holds the calls made during registration.
    MarkLog();
    ASSERT_EQ(Init(), 1u);
    const uint32_t upper = Layer(L"atlightu"), lower = Layer(L"atlightd");
    std::vector<std::pair<int32_t, uint32_t>> registration;
    for (const KrtaCall &call : CallsSinceMark()) {
        // Registration ends where the reset begins: its first command fetches slot 1 or 21.
        if (call.function == KRTA_FN_SWITCH_LAYER || call.function == KRTA_FN_MOVE_LAYER) break;
        const bool level = call.code == KRTA_PROP_LIGHT_LEVEL;
        // Only light level calls on the two beacon layers are kept, as pairs of function and
        // handle, so other registration calls may change without breaking this test.
        if (level && (call.function == KRTA_FN_EXT_RECALL_FUNCTION || call.function == KRTA_FN_EXT_FUNCTION) &&
            (call.handle == upper || call.handle == lower))
            registration.emplace_back(call.function, call.handle);
    }
    // For durro the list stays empty, so one beacon level access during registration is enough to
    // fail the test.
    std::vector<std::pair<int32_t, uint32_t>> expected;
    if (IsPellan())
        expected = {{KRTA_FN_EXT_RECALL_FUNCTION, upper}, {KRTA_FN_EXT_RECALL_FUNCTION, lower},
                    {KRTA_FN_EXT_FUNCTION, upper},        {KRTA_FN_EXT_FUNCTION, lower}};
    EXPECT_EQ(registration, expected);
}

INSTANTIATE_FOR_BOTH_AIRCRAFT(TableTest);

}  // namespace
