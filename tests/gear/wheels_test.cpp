// Nose-wheel steering (slot 25) and tyre rotation (slot 26) through the export, and the direct
// calls that the path step makes with the slot records.
#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <limits>
#include <string>
#include <vector>

#include "tests/gear/layer_calls.h"
#include "tests/support/aircraft_fixture.h"

namespace {

// Drives nose-wheel steering and tyre rotation through the export and checks both the angles kept
// in the slot record and the layer moves the host receives. A tyre command either rolls by a given
// distance or starts free rolling, which then turns the tyres as the clock advances until a roll
// command stops it. The wheel slot's real_a holds the nose tyre angle and real_b the main tyre
// angle, both in degrees from 0 up to but not including 360. Tests write these fields directly to
// set a starting point, then compare the tyre layers with their negated values.
enum { STEERING_SLOT = 25, WHEELS_SLOT = 26 };

// Order matters: the first two are nose tyres, which follow real_a, and the other eight are main
// tyres, which follow real_b.
const wchar_t *const kTyres[] = {L"tire001", L"tire002", L"tire003", L"tire004", L"tire005",
                                 L"tire006", L"tire007", L"tire008", L"tire009", L"tire010"};

// value printed with as many significant digits as the decimal text expected carries.
std::string AsDigitsOf(float value, const char *expected) {
    int digits = 0;
    bool leading = true;
    for (const char *c = expected; *c; ++c) {
        if (*c < '0' || *c > '9') continue;
        // Zeros before the first significant digit do not count: "76.81177" gives 7 digits, while
        // "0" gives none and falls back to a precision of 1 below.
        if (*c == '0' && leading) continue;
        leading = false;
        ++digits;
    }
    char text[64];
    // %g drops trailing zeros after the decimal point, so an expected text must not end in one or
    // it could never match.
    snprintf(text, sizeof text, "%.*g", digits > 0 ? digits : 1, double(value));
    return text;
}

class WheelsTest : public AircraftTest {
  protected:
    void SetUp() override {
        AircraftTest::SetUp();
        ASSERT_EQ(Init(), 1u);
    }
    // Distance for one full turn of a nose tyre. A roll of 1 unit therefore turns it by 360 /
    // 4.1469026 = 86.81 degrees on pellan and 360 / 3.5814157 = 100.52 on durro.
    float NoseCircumference() const { return IsPellan() ? 4.1469026f : 3.5814157f; }
    // Points at the live record, so writes through it change the angle that the next roll starts
    // from.
    ActionSlot *Wheels() const { return Slot(WHEELS_SLOT); }
    // Checks that calls hold one move per tyre in order, nose tyres at -nose about x and main
    // tyres at -main, each with a null translation.
    void ExpectTyreMoves(const std::vector<KrtaCall> &calls, float nose, float main) {
        const std::vector<KrtaCall> moves = LayerCalls(calls);
        // The assertion guards the indexing below. It leaves only this helper, so the calling test
        // goes on after a failure.
        ASSERT_EQ(moves.size(), 10u);
        for (int i = 0; i < 10; ++i) {
            SCOPED_TRACE(::testing::PrintToString(std::wstring(kTyres[i])));
            EXPECT_EQ(moves[i].function, KRTA_FN_MOVE_LAYER);
            EXPECT_EQ(moves[i].handle, Layer(kTyres[i]));
            EXPECT_EQ(moves[i].has_a, 0);
            // Compared exactly, since the tyre gets the stored float with its sign flipped and no
            // further arithmetic.
            EXPECT_EQ(moves[i].vector_b[0], i < 2 ? -nose : -main);
            EXPECT_EQ(moves[i].vector_b[1], 0.0f);
            EXPECT_EQ(moves[i].vector_b[2], 0.0f);
        }
    }
};

// A roll by a distance from given angles.
struct RollCase {
    const char *deliverable;
    float nose_from, main_from;   // angles before, deg
    float distance;               // model units
    // Kept as text because the number of digits written sets the precision of the comparison.
    const char *nose_to;          // angles after, deg, to the digit
    const char *main_to;
    const char *intent;
};
// First row: 350 + 86.81177 = 436.81177, less one turn is 76.81177. In the far rows the raw angle
// is several hundred million degrees, where floats are 64 apart, so taking off 360 really takes
// off 384 there. The expected values carry that rounding, and another way of wrapping may give
// other angles.
const RollCase kRollCases[] = {
    {"pellan", 350.0f, 10.0f, 1.0f, "76.81177", "74.01763", "forward through 360 wraps"},
    {"pellan", 10.0f, 10.0f, -1.0f, "283.18823", "305.98236", "backward through 0 wraps"},
    {"durro", 10.0f, 10.0f, -1.0f, "269.48108", "297.47369", "backward through 0 wraps"},
    {"pellan", 0.0f, 0.0f, 1.0e7f, "168", "232", "far out each turn taken off is rounded"},
    {"pellan", 0.0f, 0.0f, -1.0e7f, "192", "128", "far back each turn added is rounded"},
    {"durro", 0.0f, 0.0f, 1.0e7f, "296", "232", "far out each turn taken off is rounded"},
    {"durro", 0.0f, 0.0f, -1.0e7f, "64", "128", "far back each turn added is rounded"},
    {"pellan", 0.0f, 0.0f, 0.0f, "0", "0", "no distance, no turn"},
    {"durro", 0.0f, 0.0f, 0.0f, "0", "0", "no distance, no turn"},
};

TEST_P(WheelsTest, RollingByADistanceTurnsAndWrapsBothAngles) {
    for (const RollCase &c : kRollCases) {
        if (strcmp(c.deliverable, Deliverable()) != 0) continue;
        SCOPED_TRACE(c.intent);
        Wheels()->real_a = c.nose_from;
        Wheels()->real_b = c.main_from;
        MarkLog();
        EXPECT_EQ(Send(WHEELS_SLOT, 0, 0, c.distance), 0u);
        EXPECT_EQ(AsDigitsOf(Wheels()->real_a, c.nose_to), c.nose_to);
        EXPECT_EQ(AsDigitsOf(Wheels()->real_b, c.main_to), c.main_to);
        // Checks that the moves use the angles after wrapping, not the raw sum.
        ExpectTyreMoves(CallsSinceMark(), Wheels()->real_a, Wheels()->real_b);
        EXPECT_EQ(State(L"tire001").rotation[0], -Wheels()->real_a);
        EXPECT_EQ(State(L"tire010").rotation[0], -Wheels()->real_b);
    }
}

TEST_P(WheelsTest, FullTurnEitherWayWrapsToZeroNever360) {
    for (const float sign : {1.0f, -1.0f}) {
        SCOPED_TRACE(sign > 0 ? "forward" : "backward");
        Wheels()->real_a = 0.0f;
        // From 0 this lands on exactly 360 or -360, the boundary where a wrap that tests with the
        // wrong comparison would leave 360 behind.
        Send(WHEELS_SLOT, 0, 0, sign * NoseCircumference());
        EXPECT_EQ(Wheels()->real_a, 0.0f);
    }
}

TEST_P(WheelsTest, AnglesStayInOneTurnOverManyRolls) {
    for (int i = 0; i < 500; ++i) {
        // Both distances exceed one circumference of either wheel type, and the mix of signs makes
        // the angles wrap in both directions.
        Send(WHEELS_SLOT, 0, 0, i % 3 == 0 ? -7.3f : 11.9f);
        ASSERT_GE(Wheels()->real_a, 0.0f) << i;
        ASSERT_LT(Wheels()->real_a, 360.0f) << i;
        ASSERT_GE(Wheels()->real_b, 0.0f) << i;
        ASSERT_LT(Wheels()->real_b, 360.0f) << i;
    }
}

// Distances whose arithmetic would leave the angles unusable.
struct OddDistanceCase {
    float distance;
    // Infinity cannot be brought into range by taking off turns, so it needs a defined result of
    // its own.
    bool angles_kept;  // true: angles as before; false: both wrap to 0
    const char *intent;
};
const OddDistanceCase kOddDistances[] = {
    {std::numeric_limits<float>::quiet_NaN(), true, "NaN distance: angles kept, not poisoned"},
    {std::numeric_limits<float>::infinity(), false, "infinite distance wraps to 0"},
    {-std::numeric_limits<float>::infinity(), false, "negative infinite distance wraps to 0"},
};

TEST_P(WheelsTest, NonFiniteDistancesLeaveUsableAngles) {
    for (const OddDistanceCase &c : kOddDistances) {
        SCOPED_TRACE(c.intent);
        // Non-zero starting angles make "kept" and "wrapped to 0" distinguishable.
        Wheels()->real_a = 12.5f;
        Wheels()->real_b = 99.0f;
        Send(WHEELS_SLOT, 0, 0, c.distance);
        EXPECT_EQ(Wheels()->real_a, c.angles_kept ? 12.5f : 0.0f);
        EXPECT_EQ(Wheels()->real_b, c.angles_kept ? 99.0f : 0.0f);
        EXPECT_EQ(State(L"tire001").rotation[0], -Wheels()->real_a);
        // The next ordinary roll works from there.
        Send(WHEELS_SLOT, 0, 0, NoseCircumference());
        // One full nose turn has to bring the angle back to where it was. A NaN left in the record
        // would fail here, as it equals nothing.
        EXPECT_EQ(Wheels()->real_a, c.angles_kept ? 12.5f : 0.0f);
    }
}

TEST_P(WheelsTest, FreeRollingTurnsWithTheClockUntilStopped) {
    Wheels()->real_a = 10.0f;
    Wheels()->real_b = 20.0f;
    MarkLog();
    EXPECT_EQ(Send(WHEELS_SLOT, 1), 0u);
    // The start moves nothing itself; its zero-step tick re-sends the unchanged angles.
    ExpectTyreMoves(CallsSinceMark(), 10.0f, 20.0f);
    EXPECT_EQ(Wheels()->running, 1);
    // -1 stands for a run with no end time.
    EXPECT_EQ(Remaining(WHEELS_SLOT), -1);
    // 250 ms of clock time rolls 0.25 units: 0.25 / C x 360 in single precision is 21.7029457
    // (pellan nose), 16.0044079 (pellan main), 25.1297283 and 18.1315765 (durro).
    Wheels()->real_a = 0.0f;
    Wheels()->real_b = 0.0f;
    Advance(250);
    const char *nose_after = IsPellan() ? "21.702946" : "25.129728";
    const char *main_after = IsPellan() ? "16.004408" : "18.131577";
    EXPECT_EQ(AsDigitsOf(Wheels()->real_a, nose_after), nose_after);
    EXPECT_EQ(AsDigitsOf(Wheels()->real_b, main_after), main_after);
    EXPECT_EQ(Wheels()->running, 1);
    // A stop with no distance re-sends the unchanged angles and ends free rolling.
    const float nose = Wheels()->real_a, main = Wheels()->real_b;
    MarkLog();
    EXPECT_EQ(Send(WHEELS_SLOT, 0, 0, 0.0f), 0u);
    ExpectTyreMoves(CallsSinceMark(), nose, main);
    EXPECT_EQ(Wheels()->running, 0);
    EXPECT_EQ(Remaining(WHEELS_SLOT), 0);
    Advance(250);
    // With free rolling ended, further clock time must not turn the tyres.
    EXPECT_EQ(Wheels()->real_a, nose);
}

TEST_P(WheelsTest, FinishAtOnceRollsOneUnitAndKeepsRolling) {
    Send(WHEELS_SLOT, 1);
    Wheels()->real_a = 0.0f;
    // Free rolling has no end to jump to, so finishing at once counts as a single unit of distance
    // and leaves the run active.
    Advance(-1);
    // 1 / C x 360 in single precision: 86.8117828 (pellan), 100.518913 (durro).
    const char *nose_after = IsPellan() ? "86.811783" : "100.51891";
    EXPECT_EQ(AsDigitsOf(Wheels()->real_a, nose_after), nose_after);
    EXPECT_EQ(Wheels()->running, 1);
    EXPECT_EQ(Remaining(WHEELS_SLOT), -1);
}

TEST_P(WheelsTest, DirectRollFromThePathStepStopsFreeRolling) {
    Send(WHEELS_SLOT, 1);
    ActionSlot *wheels = Wheels();
    wheels->real_a = 0.0f;
    // Calls the slot's start function directly, bypassing Send(). A quarter of the circumference
    // gives 90 degrees, and the call must also end the free rolling begun above.
    EXPECT_EQ(wheels->start_op(host_, aircraft_, wheels, 0, 0, NoseCircumference() / 4.0f, 0.0f),
              0);
    EXPECT_FLOAT_EQ(wheels->real_a, 90.0f);
    EXPECT_EQ(wheels->running, 0);
    EXPECT_EQ(Remaining(WHEELS_SLOT), 0);
}

TEST_P(WheelsTest, ResetLeavesTheRollingAnglesAlone) {
    Send(WHEELS_SLOT, 0, 0, 1.0f);
    const float nose = Wheels()->real_a, main = Wheels()->real_b;
    Send(0);
    // Finishes whatever the reset started, so the angles are compared after its runs as well.
    Advance(-1);
    EXPECT_EQ(Wheels()->real_a, nose);
    EXPECT_EQ(Wheels()->real_b, main);
}

// Steering commands and the nose wheel's rotation after each.
struct SteerCase {
    // Absolute angle in degrees, not a change: the 0 after -20 has to bring the wheel back to
    // straight.
    float angle;
    const char *intent;
};
const SteerCase kSteerCases[] = {
    {-20.0f, "steer left"},
    {0.0f, "straighten"},
    {35.5f, "steer right"},
};

TEST_P(WheelsTest, SteeringTurnsTheNoseWheelAboutY) {
    for (const SteerCase &c : kSteerCases) {
        SCOPED_TRACE(c.intent);
        MarkLog();
        // The 7, 3 and 99 are arbitrary; the checks below show that just the angle affects the
        // move.
        EXPECT_EQ(Send(STEERING_SLOT, 7, 3, c.angle, 99.0f), 0u);
        const std::vector<KrtaCall> moves = LayerCalls(CallsSinceMark());
        ASSERT_EQ(moves.size(), 1u);
        EXPECT_EQ(moves[0].handle, Layer(L"Y_nosegear"));
        EXPECT_EQ(moves[0].has_a, 0);
        EXPECT_EQ(moves[0].vector_b[0], 0.0f);
        EXPECT_EQ(moves[0].vector_b[1], c.angle);
        EXPECT_EQ(moves[0].vector_b[2], 0.0f);
    }
}

TEST_P(WheelsTest, ResetStraightensTheNoseWheel) {
    Send(STEERING_SLOT, 0, 0, -20.0f);
    // Establishes a turned wheel first, so the 0 after the reset proves a change. No clock time
    // passes in between, so the reset has to straighten it immediately.
    EXPECT_EQ(State(L"Y_nosegear").rotation[1], -20.0f);
    Send(0);
    EXPECT_EQ(State(L"Y_nosegear").rotation[1], 0.0f);
}

INSTANTIATE_FOR_BOTH_AIRCRAFT(WheelsTest);

}  // namespace
