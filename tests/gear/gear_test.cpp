// Landing gear (slot 27) through the export: the choreography's poses, its call order, the
// timeline's switch points, restarts and the bogie hang angle.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "tests/gear/layer_calls.h"
#include "tests/support/aircraft_fixture.h"

namespace {

// Sends gear commands through the export and compares the layer calls the host logs with
// hand-tabulated poses, visibilities and switch points for two aircraft. The path is the same in
// most tests: a command starts a 12000 ms run, the clock is advanced, and the move and switch
// calls logged since a mark are looked up by layer handle. Progress P is 0 with the gear retracted
// and 1 with it extended, so a retraction passes through the extension's poses backwards. The log
// mark has to be set just before the tick under test, otherwise calls from an earlier tick would
// be mixed in.
enum { GEAR_SLOT = 27, GEAR_RUN_MS = 12000 };

// Gear layers in index order.
const wchar_t *const kPellanGear[] = {
    L"nosegear",  L"Z_1nose01",      L"Z_2nose01",    L"Z_3nose01",     L"Z_4nose01",
    L"tire",      L"body03",         L"Z_1main01",    L"Z_2main01",     L"Z_1wing01",
    L"Z_2wing01", L"Z_3wing01",      L"Z_4wing01",    L"Z_0102t1Lshaft", L"Z_01t1Lshaft",
    L"Z_0102t1Rshaf", L"Z_01t1Rshaft", L"X_02t1Lshaft", L"X_02t1Rshaft"};
// The tests address layers by index, so a position has to mean the same thing in both arrays: 0 is
// the nose strut, 5 and 6 are the switched layers, 7 is the first main door. Tire and body03 swap
// places at 5 and 6, which is harmless because both are expected to share one visibility. The tail
// differs: this array has 17 names against 19, puts right shafts before left ones and has no X_02
// layers, and the order test depends on that sequence.
const wchar_t *const kDurroGear[] = {
    L"nosegear", L"Z_1nose",      L"Z_2nose",  L"Z_3nose",      L"Z_4nose",       L"body03",
    L"tire",     L"Z_1main01",    L"Z_2main01", L"Z_1wing",     L"Z_2wing",       L"Z_3wing",
    L"Z_4wing",  L"Z_01t1Rshaft", L"Z_01t1Lshaft", L"Z_0102t1Rshaft", L"Z_0102t1Lshaft"};

// Expected move of one layer in a gear tick. Translation and rotation in model units / deg.
struct LayerMove {
    // Turned into a handle with Layer(), so the spelling has to match the aircraft's own layer
    // name, including the pellan's Z_0102t1Rshaf.
    const wchar_t *layer;
    bool has_translation;  // false: the move passes a null translation
    // Compared only when has_translation is true; the zeros in the other rows are filler.
    float translation[3];
    // Compared in every row, because each gear move is expected to carry a rotation even when it
    // is zero.
    float rotation[3];
};

// Expected values are evaluated from the choreography's formulas in double precision, so a
// tick's single-precision chain may differ from them in the last digits.
const float kPoseTolerance = 2e-5f;

// pellan at P = 0.
const LayerMove kPellanAt0[] = {
    {L"nosegear", false, {0, 0, 0}, {120.0f, 0, 0}},
    {L"Z_1nose01", false, {0, 0, 0}, {0, 0, 0}},
    {L"Z_2nose01", false, {0, 0, 0}, {0, 0, 0}},
    {L"Z_3nose01", false, {0, 0, 0}, {0, 0, 0}},
    {L"Z_4nose01", false, {0, 0, 0}, {0, 0, 0}},
    {L"Z_1main01", false, {0, 0, 0}, {0, 0, 0}},
    {L"Z_2main01", false, {0, 0, 0}, {0, 0, 0}},
    {L"Z_1wing01", false, {0, 0, 0}, {0, 0, 0}},
    {L"Z_2wing01", true, {0, 0, 0}, {0, 0, 0}},
    {L"Z_3wing01", true, {0, 0, 0}, {0, 0, 0}},
    {L"Z_4wing01", false, {0, 0, 0}, {0, 0, 0}},
    {L"Z_0102t1Lshaft", false, {0, 0, 0}, {0, 0, -35.0f}},
    {L"Z_01t1Lshaft", true, {-0.5f, 0.1f, 0}, {0, 0, -80.0f}},
    {L"Z_0102t1Rshaf", false, {0, 0, 0}, {0, 0, 35.0f}},
    {L"Z_01t1Rshaft", true, {0.5f, 0.1f, 0}, {0, 0, 80.0f}},
    {L"X_02t1Lshaft", false, {0, 0, 0}, {0, 0, 0}},
    {L"X_02t1Rshaft", false, {0, 0, 0}, {0, 0, 0}},
};
// pellan at P = 0.05.
const LayerMove kPellanAt0_05[] = {
    {L"nosegear", false, {0, 0, 0}, {120.0f, 0, 0}},
    {L"Z_1nose01", false, {0, 0, 0}, {0, 0, 0}},
    {L"Z_2nose01", false, {0, 0, 0}, {0, 0, 0}},
    {L"Z_3nose01", false, {0, 0, 0}, {0, 0, 0}},
    {L"Z_4nose01", false, {0, 0, 0}, {0, 0, 0}},
    {L"Z_1main01", false, {0, 0, 0}, {0, 0, -15.0f}},
    {L"Z_2main01", false, {0, 0, 0}, {0, 0, 15.0f}},
    {L"Z_1wing01", false, {0, 0, 0}, {0, 0, 0}},
    {L"Z_2wing01", true, {0, 0, 0}, {0, 0, 0}},
    {L"Z_3wing01", true, {0, 0, 0}, {0, 0, 0}},
    {L"Z_4wing01", false, {0, 0, 0}, {0, 0, 0}},
    {L"Z_0102t1Lshaft", false, {0, 0, 0}, {0, 0, -35.0f}},
    {L"Z_01t1Lshaft", true, {-0.5f, 0.1f, 0}, {0, 0, -80.0f}},
    {L"Z_0102t1Rshaf", false, {0, 0, 0}, {0, 0, 35.0f}},
    {L"Z_01t1Rshaft", true, {0.5f, 0.1f, 0}, {0, 0, 80.0f}},
    {L"X_02t1Lshaft", false, {0, 0, 0}, {0, 0, 0}},
    {L"X_02t1Rshaft", false, {0, 0, 0}, {0, 0, 0}},
};
// pellan at P = 0.5.
const LayerMove kPellanAt0_5[] = {
    {L"nosegear", false, {0, 0, 0}, {85.714286f, 0, 0}},
    {L"Z_1nose01", false, {0, 0, 0}, {0, 0, 80.0f}},
    {L"Z_2nose01", false, {0, 0, 0}, {0, 0, -80.0f}},
    {L"Z_3nose01", false, {0, 0, 0}, {0, 0, 42.857143f}},
    {L"Z_4nose01", false, {0, 0, 0}, {0, 0, -42.857143f}},
    {L"Z_1main01", false, {0, 0, 0}, {0, 0, -90.0f}},
    {L"Z_2main01", false, {0, 0, 0}, {0, 0, 90.0f}},
    {L"Z_1wing01", false, {0, 0, 0}, {0, 0, 40.0f}},
    {L"Z_2wing01", true, {0.25f, 0, 0}, {-0.039927656f, 0, 40.0f}},
    {L"Z_3wing01", true, {-0.25f, 0, 0}, {-0.039927656f, 0, -40.0f}},
    {L"Z_4wing01", false, {0, 0, 0}, {0, 0, -40.0f}},
    {L"Z_0102t1Lshaft", false, {0, 0, 0}, {0, 0, -34.534177f}},
    {L"Z_01t1Lshaft", true, {-0.25f, 0.05f, 0}, {0, 0, -40.0f}},
    {L"Z_0102t1Rshaf", false, {0, 0, 0}, {0, 0, 34.534177f}},
    {L"Z_01t1Rshaft", true, {0.25f, 0.05f, 0}, {0, 0, 40.0f}},
    {L"X_02t1Lshaft", false, {0, 0, 0}, {7.5f, 0, 0}},
    {L"X_02t1Rshaft", false, {0, 0, 0}, {7.5f, 0, 0}},
};
// pellan at P = 1.
const LayerMove kPellanAt1[] = {
    {L"nosegear", false, {0, 0, 0}, {0, 0, 0}},
    {L"Z_1nose01", false, {0, 0, 0}, {0, 0, 0}},
    {L"Z_2nose01", false, {0, 0, 0}, {0, 0, 0}},
    {L"Z_3nose01", false, {0, 0, 0}, {0, 0, 60.0f}},
    {L"Z_4nose01", false, {0, 0, 0}, {0, 0, -60.0f}},
    {L"Z_1main01", false, {0, 0, 0}, {0, 0, 0}},
    {L"Z_2main01", false, {0, 0, 0}, {0, 0, 0}},
    {L"Z_1wing01", false, {0, 0, 0}, {0, 0, 80.0f}},
    {L"Z_2wing01", true, {0.5f, 0, 0}, {-3.0f, 0, 80.0f}},
    {L"Z_3wing01", true, {-0.5f, 0, 0}, {-3.0f, 0, -80.0f}},
    {L"Z_4wing01", false, {0, 0, 0}, {0, 0, -80.0f}},
    {L"Z_0102t1Lshaft", false, {0, 0, 0}, {0, 0, 0}},
    {L"Z_01t1Lshaft", true, {0, 0, 0}, {0, 0, 0}},
    {L"Z_0102t1Rshaf", false, {0, 0, 0}, {0, 0, 0}},
    {L"Z_01t1Rshaft", true, {0, 0, 0}, {0, 0, 0}},
    {L"X_02t1Lshaft", false, {0, 0, 0}, {15.0f, 0, 0}},
    {L"X_02t1Rshaft", false, {0, 0, 0}, {15.0f, 0, 0}},
};
// durro at P = 0.
const LayerMove kDurroAt0[] = {
    {L"nosegear", false, {0, 0, 0}, {130.0f, 0, 0}},
    {L"Z_1nose", false, {0, 0, 0}, {0, 0, 0}},
    {L"Z_2nose", false, {0, 0, 0}, {0, 0, 0}},
    {L"Z_3nose", false, {0, 0, 0}, {0, 0, 0}},
    {L"Z_4nose", false, {0, 0, 0}, {0, 0, 0}},
    {L"Z_1main01", false, {0, 0, 0}, {0, 0, 0}},
    {L"Z_2main01", false, {0, 0, 0}, {0, 0, 0}},
    {L"Z_1wing", false, {0, 0, 0}, {0, 0, 0}},
    {L"Z_2wing", true, {0, 0, 0}, {0, 0, 0}},
    {L"Z_3wing", false, {0, 0, 0}, {0, 0, 0}},
    {L"Z_4wing", true, {0, 0, 0}, {0, 0, 0}},
    {L"Z_01t1Rshaft", true, {0.5f, 0, 0}, {0, 0, 80.0f}},
    {L"Z_01t1Lshaft", true, {-0.5f, 0, 0}, {0, 0, -80.0f}},
    {L"Z_0102t1Rshaft", false, {0, 0, 0}, {0, 0, 25.0f}},
    {L"Z_0102t1Lshaft", false, {0, 0, 0}, {0, 0, -25.0f}},
};
// durro at P = 0.05.
const LayerMove kDurroAt0_05[] = {
    {L"nosegear", false, {0, 0, 0}, {130.0f, 0, 0}},
    {L"Z_1nose", false, {0, 0, 0}, {0, 0, 0}},
    {L"Z_2nose", false, {0, 0, 0}, {0, 0, 0}},
    {L"Z_3nose", false, {0, 0, 0}, {0, 0, 0}},
    {L"Z_4nose", false, {0, 0, 0}, {0, 0, 0}},
    {L"Z_1main01", false, {0, 0, 0}, {0, 0, 20.0f}},
    {L"Z_2main01", false, {0, 0, 0}, {0, 0, -20.0f}},
    {L"Z_1wing", false, {0, 0, 0}, {0, 0, -20.0f}},
    {L"Z_2wing", true, {-0.1425f, 0, 0}, {0, 0, 0}},
    {L"Z_3wing", false, {0, 0, 0}, {0, 0, 20.0f}},
    {L"Z_4wing", true, {0.1425f, 0, 0}, {0, 0, 0}},
    {L"Z_01t1Rshaft", true, {0.5f, 0, 0}, {0, 0, 80.0f}},
    {L"Z_01t1Lshaft", true, {-0.5f, 0, 0}, {0, 0, -80.0f}},
    {L"Z_0102t1Rshaft", false, {0, 0, 0}, {0, 0, 25.0f}},
    {L"Z_0102t1Lshaft", false, {0, 0, 0}, {0, 0, -25.0f}},
};
// durro at P = 0.5.
const LayerMove kDurroAt0_5[] = {
    {L"nosegear", false, {0, 0, 0}, {65.0f, 0, 0}},
    {L"Z_1nose", false, {0, 0, 0}, {0, 0, -80.0f}},
    {L"Z_2nose", false, {0, 0, 0}, {0, 0, 80.0f}},
    {L"Z_3nose", false, {0, 0, 0}, {0, 0, -80.0f}},
    {L"Z_4nose", false, {0, 0, 0}, {0, 0, 80.0f}},
    {L"Z_1main01", false, {0, 0, 0}, {0, 0, 80.0f}},
    {L"Z_2main01", false, {0, 0, 0}, {0, 0, -80.0f}},
    {L"Z_1wing", false, {0, 0, 0}, {0, 0, -80.0f}},
    {L"Z_2wing", true, {-0.57f, 0.15f, 0}, {0, 0, -40.0f}},
    {L"Z_3wing", false, {0, 0, 0}, {0, 0, 80.0f}},
    {L"Z_4wing", true, {0.57f, 0.15f, 0}, {0, 0, 40.0f}},
    {L"Z_01t1Rshaft", true, {0.25f, 0, 0}, {0, 0, 40.0f}},
    {L"Z_01t1Lshaft", true, {-0.25f, 0, 0}, {0, 0, -40.0f}},
    {L"Z_0102t1Rshaft", false, {0, 0, 0}, {0, 0, 17.67767f}},
    {L"Z_0102t1Lshaft", false, {0, 0, 0}, {0, 0, -17.67767f}},
};
// durro at P = 1.
const LayerMove kDurroAt1[] = {
    {L"nosegear", false, {0, 0, 0}, {0, 0, 0}},
    {L"Z_1nose", false, {0, 0, 0}, {0, 0, 0}},
    {L"Z_2nose", false, {0, 0, 0}, {0, 0, 0}},
    {L"Z_3nose", false, {0, 0, 0}, {0, 0, -80.0f}},
    {L"Z_4nose", false, {0, 0, 0}, {0, 0, 80.0f}},
    {L"Z_1main01", false, {0, 0, 0}, {0, 0, 0}},
    {L"Z_2main01", false, {0, 0, 0}, {0, 0, 0}},
    {L"Z_1wing", false, {0, 0, 0}, {0, 0, -80.0f}},
    {L"Z_2wing", true, {-0.57f, 0.3f, 0}, {0, 0, -80.0f}},
    {L"Z_3wing", false, {0, 0, 0}, {0, 0, 80.0f}},
    {L"Z_4wing", true, {0.57f, 0.3f, 0}, {0, 0, 80.0f}},
    {L"Z_01t1Rshaft", true, {0, 0, 0}, {0, 0, 0}},
    {L"Z_01t1Lshaft", true, {0, 0, 0}, {0, 0, 0}},
    {L"Z_0102t1Rshaft", false, {0, 0, 0}, {0, 0, 0}},
    {L"Z_0102t1Lshaft", false, {0, 0, 0}, {0, 0, 0}},
};

// One full pose of one aircraft at one progress value. The same rows serve both directions, since
// the pose is expected to depend on P and not on how the gear got there.
struct PoseCase {
    const char *deliverable;
    // P from 0 (retracted) to 1 (extended). MsAt() converts it to a time that depends on the
    // direction.
    float progress;
    const LayerMove *moves;
    // 17 rows for pellan and 15 for durro: two fewer than the gear layers, because layers 5 and 6
    // are switched and never moved.
    size_t count;
};

// rows must be the name of an array. With a pointer the sizeof division would still compile but
// give a wrong count.
#define POSE_CASE(d, p, rows) {d, p, rows, sizeof rows / sizeof rows[0]}
// P = 0.05 lies inside the opening of the main doors but before the nose doors start at 0.1. For
// example, the pellan doors reach 90 degrees at 0.3, so they stand at 90 x 0.05 / 0.3 = 15, and
// the durro doors reach 80 at 0.2, so they stand at 20.
const PoseCase kPoseCases[] = {
    POSE_CASE("pellan", 0.0f, kPellanAt0),   POSE_CASE("pellan", 0.05f, kPellanAt0_05),
    POSE_CASE("pellan", 0.5f, kPellanAt0_5), POSE_CASE("pellan", 1.0f, kPellanAt1),
    POSE_CASE("durro", 0.0f, kDurroAt0),     POSE_CASE("durro", 0.05f, kDurroAt0_05),
    POSE_CASE("durro", 0.5f, kDurroAt0_5),   POSE_CASE("durro", 1.0f, kDurroAt1),
};
#undef POSE_CASE

class GearTest : public AircraftTest {
  protected:
    // The base SetUp has to run first because Init() works on the aircraft it prepares. A failed
    // ASSERT here makes gtest skip the test body, so no test runs on an aircraft that did not
    // initialise. Init also leaves the gear extended at P = 1, not retracted.
    void SetUp() override {
        AircraftTest::SetUp();
        ASSERT_EQ(Init(), 1u);
    }
    // No bounds check: i must be below GearLayerCount(), which differs between the aircraft.
    const wchar_t *GearLayer(int i) const { return IsPellan() ? kPellanGear[i] : kDurroGear[i]; }
    int GearLayerCount() const {
        return IsPellan() ? int(sizeof kPellanGear / sizeof kPellanGear[0])
                          : int(sizeof kDurroGear / sizeof kDurroGear[0]);
    }
    // Starts a gear run (extend or retract) and advances it by ms; the log is marked just before
    // the tick that places the gear at that time, so CallsSinceMark() is that tick's calls. Every
    // gear command restarts the full run, so cases can follow one another on one aircraft.
    void RunGearFor(bool extend, int32_t ms) {
        // With ms 0 the tick of interest is the one that Send itself triggers, so the mark has to
        // come before the command.
        if (ms == 0) MarkLog();
        EXPECT_EQ(Send(GEAR_SLOT, extend ? 1 : 0), 0u);
        if (ms == 0) return;
        // Marking after the command leaves out its immediate tick at the start of the run.
        // Otherwise the list would hold two ticks, and the call count in the order test would be
        // doubled.
        MarkLog();
        Advance(ms);
    }
    // Time into a run at which the gear stands at progress p, ms.
    static int32_t MsAt(bool extend, float p) {
        // A retraction counts down, so P = 0.05 is reached after 0.05 x 12000 = 600 ms when
        // extending but after 0.95 x 12000 = 11400 ms when retracting. Adding 0.5 rounds to the
        // nearest millisecond; plain truncation could lose one when the float product falls just
        // short.
        return int32_t((extend ? p : 1.0f - p) * float(GEAR_RUN_MS) + 0.5f);
    }
};

TEST_P(GearTest, TickSwitchesAndMovesInItsFixedOrder) {
    // Half-way through the run every moving part has left its retracted pose, but the order itself
    // is expected to be independent of the time.
    RunGearFor(true, 6000);
    const std::vector<KrtaCall> calls = LayerCalls(CallsSinceMark());
    // switch 0; move 0..4; switch 5, 6; move 7..last.
    std::vector<std::pair<int32_t, int>> expected;
    expected.push_back({KRTA_FN_SWITCH_LAYER, 0});
    for (int i = 0; i <= 4; ++i) expected.push_back({KRTA_FN_MOVE_LAYER, i});
    expected.push_back({KRTA_FN_SWITCH_LAYER, 5});
    expected.push_back({KRTA_FN_SWITCH_LAYER, 6});
    // Runs to the end of the aircraft's own array, which gives 20 expected calls for pellan (3
    // switches, 17 moves) and 18 for durro (3 switches, 15 moves).
    for (int i = 7; i < GearLayerCount(); ++i) expected.push_back({KRTA_FN_MOVE_LAYER, i});
    // Must be fatal: the loop below indexes expected with positions taken from calls, so a longer
    // call list would read past the end.
    ASSERT_EQ(calls.size(), expected.size());
    for (size_t k = 0; k < calls.size(); ++k) {
        SCOPED_TRACE(::testing::PrintToString(std::wstring(GearLayer(expected[k].second))));
        EXPECT_EQ(calls[k].function, expected[k].first) << "call " << k;
        // The handle check is what pins the order among the moves, since the function code alone
        // is the same for neighbouring calls.
        EXPECT_EQ(calls[k].handle, Layer(GearLayer(expected[k].second))) << "call " << k;
        if (calls[k].function == KRTA_FN_MOVE_LAYER) {
            // A gear move has to pass a rotation even for a layer that is at rest; the translation
            // is the optional part.
            EXPECT_EQ(calls[k].has_b, 1);
        }
    }
}

TEST_P(GearTest, LayersStandAtTheChoreographysPoseInBothDirections) {
    for (const PoseCase &pose : kPoseCases) {
        // The table mixes both aircraft, while a test instance holds one of them, so rows of the
        // other are skipped.
        if (strcmp(pose.deliverable, Deliverable()) != 0) continue;
        // The extension comes first, which also gives real_a its 15 degrees before the retraction
        // is checked against the same X_02 rows (7.5 at P = 0.5, 15 at P = 1).
        for (const bool extend : {true, false}) {
            SCOPED_TRACE(std::string(extend ? "extending" : "retracting") + " at P = " +
                         std::to_string(pose.progress));
            // Both special cases of RunGearFor() are reached here: P = 0 when extending and P = 1
            // when retracting are 0 ms into the run, so the command's own tick is the one checked.
            RunGearFor(extend, MsAt(extend, pose.progress));
            const std::vector<KrtaCall> calls = CallsSinceMark();
            for (size_t i = 0; i < pose.count; ++i) {
                const LayerMove &m = pose.moves[i];
                SCOPED_TRACE(::testing::PrintToString(std::wstring(m.layer)));
                const KrtaCall *call = LastMove(calls, Layer(m.layer));
                // Stops the test before the null pointer would be dereferenced below; it also
                // means that a layer may not be left out of a tick.
                ASSERT_NE(call, nullptr);
                // Tells a null translation from a zero one: Z_2wing01 at P = 0 has to pass {0, 0,
                // 0}, whereas Z_1wing01 has to pass null.
                EXPECT_EQ(call->has_a, m.has_translation ? 1 : 0);
                for (int k = 0; k < 3; ++k) {
                    if (m.has_translation) {
                        EXPECT_NEAR(call->vector_a[k], m.translation[k], kPoseTolerance) << k;
                    }
                    // Near 120 degrees neighbouring floats are about 7.6e-6 apart, so the
                    // tolerance of 2e-5 allows fewer than three such steps.
                    EXPECT_NEAR(call->vector_b[k], m.rotation[k], kPoseTolerance) << k;
                }
            }
        }
    }
}

// Visibility of the nose strut (layer 0) and of layers 5 and 6 at points of an extension.
struct ShownCase {
    // Retractions use the same row at 12000 - ms, which is the same P.
    int32_t ms;          // time into the extension
    int32_t strut_shown;
    int32_t gear_shown;  // layers 5 and 6
    const char *intent;
};
// The rows bracket two thresholds. Layers 5 and 6 are shown for P above 0, so 1 ms is enough,
// while the strut waits until P is at least 0.1, which is 1200 of 12000 ms; 1199 ms has to leave
// it hidden. The bound is inclusive for the strut and exclusive for the other two.
const ShownCase kShownCases[] = {
    {0, 0, 0, "retracted: strut and layers 5, 6 hidden"},
    {1, 0, 1, "just above 0: layers 5, 6 shown, strut still hidden"},
    {600, 0, 1, "P 0.05"},
    {1199, 0, 1, "just below P 0.1: strut hidden"},
    {1200, 1, 1, "P 0.1: strut shown"},
    {6000, 1, 1, "P 0.5"},
    {12000, 1, 1, "extended"},
};

TEST_P(GearTest, StrutAndGearLayersShowAtTheirSwitchPoints) {
    for (const ShownCase &c : kShownCases) {
        for (const bool extend : {true, false}) {
            SCOPED_TRACE(std::string(c.intent) + (extend ? ", extending" : ", retracting"));
            // For the 1199 ms row a retraction is advanced by 10801 ms, which leaves 1199 ms of
            // the run and so the same P as the extension.
            RunGearFor(extend, extend ? c.ms : GEAR_RUN_MS - c.ms);
            const std::vector<KrtaCall> calls = CallsSinceMark();
            const KrtaCall *strut = LastSwitch(calls, Layer(GearLayer(0)));
            // The switch has to be sent on the tick under test even if the visibility did not
            // change, so a tick that skips redundant switches would fail here.
            ASSERT_NE(strut, nullptr);
            EXPECT_EQ(strut->code, c.strut_shown);
            for (int i : {5, 6}) {
                const KrtaCall *shown = LastSwitch(calls, Layer(GearLayer(i)));
                ASSERT_NE(shown, nullptr);
                EXPECT_EQ(shown->code, c.gear_shown) << "layer " << i;
            }
            // Checks the resulting state of the strut as well as the logged call, so a later call
            // that undid the switch would be noticed.
            EXPECT_EQ(State(GearLayer(0)).visible, c.strut_shown);
        }
    }
}

// One rotation component of one layer at a point of an extension.
struct SwitchPointCase {
    const char *deliverable;
    // Whole milliseconds hit the switch points exactly: 0.42 x 12000 = 5040 and 0.58 x 12000 =
    // 6960.
    int32_t ms;            // time into the extension (P = ms / 12000)
    const wchar_t *layer;
    // Index into the call's rotation vector, vector_b.
    int axis;              // 0 x, 1 y, 2 z
    float degrees;
    const char *intent;
};
// Rows at the start of a movement hold the angle it leaves from, so they catch a movement that
// begins too early; rows at the end hold the full angle and catch one that finishes too late. The
// nose strut shows both: 120 degrees still at 5040 ms and 0 already at 8400 ms. Changing a switch
// point in the choreography means changing these times and the mid-run poses above.
const SwitchPointCase kSwitchPoints[] = {
    {"pellan", 1200, L"Z_1nose01", 2, 0.0f, "first nose pair begins to open at 0.1"},
    {"pellan", 3600, L"Z_1nose01", 2, 80.0f, "first nose pair open at 0.3"},
    {"pellan", 8400, L"Z_1nose01", 2, 80.0f, "first nose pair begins to close at 0.7"},
    {"pellan", 10800, L"Z_1nose01", 2, 0.0f, "first nose pair closed at 0.9"},
    {"pellan", 3600, L"Z_3nose01", 2, 0.0f, "second nose pair begins to open at 0.3"},
    {"pellan", 6960, L"Z_3nose01", 2, 60.0f, "second nose pair open at 0.58"},
    {"pellan", 8400, L"Z_4nose01", 2, -60.0f, "second nose pair stays open"},
    {"pellan", 5040, L"nosegear", 0, 120.0f, "nose strut begins to swing at 0.42"},
    {"pellan", 8400, L"nosegear", 0, 0.0f, "nose strut down at 0.7"},
    {"pellan", 3600, L"Z_1main01", 2, -90.0f, "main doors open at 0.3"},
    {"pellan", 8400, L"Z_1main01", 2, -90.0f, "main doors begin to close at 0.7"},
    {"pellan", 12000, L"Z_1main01", 2, 0.0f, "main doors closed at 1"},
    {"pellan", 3600, L"Z_1wing01", 2, 0.0f, "main struts begin to swing at 0.3"},
    {"pellan", 8400, L"Z_1wing01", 2, 80.0f, "main struts down at 0.7"},
    {"durro", 1200, L"Z_1nose", 2, 0.0f, "first nose pair begins to open at 0.1"},
    {"durro", 3600, L"Z_1nose", 2, -80.0f, "first nose pair open at 0.3"},
    {"durro", 10800, L"Z_2nose", 2, 0.0f, "first nose pair closed at 0.9"},
    {"durro", 3600, L"Z_3nose", 2, 0.0f, "second nose pair begins to open at 0.3"},
    {"durro", 5520, L"Z_3nose", 2, -80.0f, "second nose pair open at 0.46"},
    {"durro", 3600, L"nosegear", 0, 130.0f, "nose strut begins to swing at 0.3"},
    {"durro", 8400, L"nosegear", 0, 0.0f, "nose strut down at 0.7"},
    {"durro", 2400, L"Z_1main01", 2, 80.0f, "main doors open at 0.2"},
    {"durro", 2400, L"Z_1wing", 2, -80.0f, "wing doors open at 0.2"},
    {"durro", 2400, L"Z_2wing", 2, 0.0f, "main struts begin to swing at 0.2"},
    {"durro", 9600, L"Z_2wing", 2, -80.0f, "main struts down at 0.8"},
    {"durro", 9600, L"Z_1main01", 2, 80.0f, "main doors begin to close at 0.8"},
    {"durro", 12000, L"Z_1main01", 2, 0.0f, "main doors closed at 1"},
    {"durro", 12000, L"Z_3wing", 2, 80.0f, "wing doors stay open"},
};

TEST_P(GearTest, TimelineSwitchPoints) {
    for (const SwitchPointCase &c : kSwitchPoints) {
        if (strcmp(c.deliverable, Deliverable()) != 0) continue;
        SCOPED_TRACE(c.intent);
        // Extensions alone are enough here, because the pose test already covers both directions.
        RunGearFor(true, c.ms);
        const std::vector<KrtaCall> calls = CallsSinceMark();
        const KrtaCall *call = LastMove(calls, Layer(c.layer));
        ASSERT_NE(call, nullptr);
        // Wider than kPoseTolerance because a corner magnifies rounding in P. Z_1nose01 turns 80
        // degrees in 0.2 of P, or 400 per unit, so one float step of 6e-8 near P = 0.7 shifts it
        // by about 2.4e-5.
        EXPECT_NEAR(call->vector_b[c.axis], c.degrees, 1e-4f);
    }
}

TEST_P(GearTest, ExtendReturnsZeroAndRunsTwelveSeconds) {
    EXPECT_EQ(Send(GEAR_SLOT, 1), 0u);
    EXPECT_EQ(Slot(GEAR_SLOT)->direction, 1);
    // The command's own tick consumes no time: the full run is still ahead.
    EXPECT_EQ(Remaining(GEAR_SLOT), GEAR_RUN_MS);
    // Stopping one millisecond short proves that the run neither ends early nor rounds its length.
    Advance(11999);
    EXPECT_EQ(Remaining(GEAR_SLOT), 1);
    Advance(1);
    EXPECT_EQ(Remaining(GEAR_SLOT), 0);
    // The duration stays in the slot after the run has ended, whereas the remaining time drops to
    // 0.
    EXPECT_EQ(Slot(GEAR_SLOT)->duration_ms, GEAR_RUN_MS);
}

TEST_P(GearTest, RetractStartsExtendedAndEndsHidden) {
    // The mark precedes the command because the calls of its immediate tick are what is examined.
    MarkLog();
    EXPECT_EQ(Send(GEAR_SLOT, 0), 0u);
    EXPECT_EQ(Slot(GEAR_SLOT)->direction, -1);
    // The immediate tick stands the gear at P = 1: strut down and shown.
    const std::vector<KrtaCall> calls = CallsSinceMark();
    const KrtaCall *strut = LastMove(calls, Layer(GearLayer(0)));
    ASSERT_NE(strut, nullptr);
    // Exact comparison: at the end of the swing the angle must be 0 itself, not a rounded
    // remainder.
    EXPECT_EQ(strut->vector_b[0], 0.0f);
    EXPECT_EQ(State(GearLayer(0)).visible, 1);
    // The whole run is covered in a single step, so the end pose must not depend on intermediate
    // ticks.
    Advance(GEAR_RUN_MS);
    EXPECT_EQ(Slot(GEAR_SLOT)->progress, 0.0f);
    for (int i : {0, 5, 6}) EXPECT_EQ(State(GearLayer(i)).visible, 0) << "layer " << i;
    // Hiding the strut does not replace moving it: the hidden layer still has to stand at its
    // fully retracted angle.
    EXPECT_EQ(State(GearLayer(0)).rotation[0], IsPellan() ? 120.0f : 130.0f);
    EXPECT_EQ(Remaining(GEAR_SLOT), 0);
}

// A repeated extend neither continues the current run nor is ignored; it starts again from P = 0
// with the full time.
TEST_P(GearTest, SecondExtendSixSecondsLaterRestartsFromRetracted) {
    Send(GEAR_SLOT, 1);
    Advance(6000);
    // Confirms that the first run has passed P = 0.1, so the hidden strut seen after the second
    // command is a real change.
    EXPECT_EQ(State(GearLayer(0)).visible, 1);
    MarkLog();
    Send(GEAR_SLOT, 1);
    // Back at P = 0: strut hidden and up, main doors closed.
    EXPECT_EQ(Slot(GEAR_SLOT)->progress, 0.0f);
    EXPECT_EQ(State(GearLayer(0)).visible, 0);
    EXPECT_EQ(State(GearLayer(0)).rotation[0], IsPellan() ? 120.0f : 130.0f);
    // Index 7 is Z_1main01 on both aircraft. Its door was fully open at 6000 ms, so 0 shows that
    // the pose was restarted along with the clock.
    EXPECT_EQ(State(GearLayer(7)).rotation[2], 0.0f);
    EXPECT_EQ(Remaining(GEAR_SLOT), GEAR_RUN_MS);
    Advance(6000);
    EXPECT_EQ(Remaining(GEAR_SLOT), 6000);
    // 6000 / 12000 is exactly representable, so equality is safe to demand. Had the first run's
    // 6000 ms been counted, progress would already be 1.
    EXPECT_EQ(Slot(GEAR_SLOT)->progress, 0.5f);
    Advance(6000);
    EXPECT_EQ(Remaining(GEAR_SLOT), 0);
    EXPECT_EQ(State(GearLayer(0)).rotation[0], 0.0f);
}

TEST_P(GearTest, BogiesLevelAfterResetAndHangAfterInFlightExtension) {
    // The two aircraft need different checks, so durro takes its own branch and returns before the
    // X_02 expectations.
    if (!IsPellan()) {
        // No bogie beams in this gear: an extension leaves them and real_a alone.
        MarkLog();
        Send(GEAR_SLOT, 1);
        Advance(GEAR_RUN_MS);
        EXPECT_EQ(Slot(GEAR_SLOT)->real_a, 0.0f);
        // Kept in a named variable because LastMove() returns a pointer into the list and its
        // overload for temporaries is deleted.
        const std::vector<KrtaCall> calls = CallsSinceMark();
        EXPECT_EQ(LastMove(calls, Layer(L"X_02t1Lshaft")), nullptr);
        EXPECT_EQ(LastMove(calls, Layer(L"X_02t1Rshaft")), nullptr);
        return;
    }
    // CMD_INIT's rest-state reset extends the gear with real_a 0: level bogies.
    EXPECT_EQ(Slot(GEAR_SLOT)->real_a, 0.0f);
    // Shows that the reset's extension has already finished when Init() returns; without this,
    // level bogies could simply mean P = 0.
    EXPECT_EQ(Slot(GEAR_SLOT)->progress, 1.0f);
    for (const wchar_t *bogie : {L"X_02t1Lshaft", L"X_02t1Rshaft"})
        EXPECT_EQ(State(bogie).rotation[0], 0.0f);
    // An extension commanded later hangs them at 15 degrees; half-way they are at 7.5.
    Send(GEAR_SLOT, 1);
    // The start of the run sets real_a, before any time has passed; the ticks then scale it by
    // progress, so P = 0.5 gives 15 x 0.5 = 7.5.
    EXPECT_EQ(Slot(GEAR_SLOT)->real_a, 15.0f);
    Advance(6000);
    for (const wchar_t *bogie : {L"X_02t1Lshaft", L"X_02t1Rshaft"})
        EXPECT_FLOAT_EQ(State(bogie).rotation[0], 7.5f);
    Advance(6000);
    for (const wchar_t *bogie : {L"X_02t1Lshaft", L"X_02t1Rshaft"})
        EXPECT_EQ(State(bogie).rotation[0], 15.0f);
    // A later reset sets real_a back to 0 after the first tick of its extension.
    Send(0);
    EXPECT_EQ(Slot(GEAR_SLOT)->real_a, 0.0f);
    // At P = 0 a bogie is level even with real_a at 15, so the check has to wait for the end of
    // the run, where 15 would show in full.
    Advance(GEAR_RUN_MS);
    for (const wchar_t *bogie : {L"X_02t1Lshaft", L"X_02t1Rshaft"})
        EXPECT_EQ(State(bogie).rotation[0], 0.0f);
}

// TEST_P bodies are only patterns; this instantiation is what makes them run, once for each
// aircraft.
INSTANTIATE_FOR_BOTH_AIRCRAFT(GearTest);

}  // namespace
