// The path step (command 40) on a PathState that the test owns, as the host or another plug-in
// would send it.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <string>
#include <vector>

#include "tests/movement/movement_support.h"

namespace {

// Drives command 40 directly with a PathState held by the test and checks the answer, the record
// as the step leaves it and the host calls it made. A step of 0 ms only refreshes the front point;
// a longer one answers 1 after moving the vehicle and 0 when the segment ends, with nothing moved.
// The towed fixture builds on the self-steered one and adds a tug, which gets its own record
// through the same command before the aircraft follows the bar. MarkLog has to come before the
// step whose calls are read back with CallsSinceMark.
class PathStepTest : public AircraftTest {
  protected:
    void SetUp() override {
        AircraftTest::SetUp();
        ASSERT_EQ(Init(), 1u);
        wheelbase_ = Wheelbase(IsPellan());
        // Steps recorded by an earlier test would upset the checks on the size and first entry of
        // this list.
        TugSteps().clear();
    }

    // A self-steered vehicle (the aircraft) at (x, 0, z) with heading and speed (m/s).
    PathState Vehicle(float x, float z, float heading, float speed) const {
        PathState s;
        // Clears the whole record, any padding included, because records are compared with memcmp.
        // The zero towing_tug is also what makes the vehicle self-steered.
        memset(&s, 0, sizeof s);
        s.vehicle_layer = aircraft_;
        s.speed = speed;
        s.position[0] = x;
        s.position[2] = z;
        s.rotation[1] = heading;
        return s;
    }
    // The vehicle placed so that its front point is at the origin, heading 0 (+z), and the
    // target gap metres straight ahead.
    PathState FrontAtOrigin(float speed, float gap) const {
        // At heading 0 the front point lies the wheelbase further along +z, so with a wheelbase of
        // 23 m the rear point goes to z = -23.
        PathState s = Vehicle(0.0f, -wheelbase_, 0.0f, speed);
        s.target[2] = gap;
        return s;
    }
    // The record's address travels as the first integer argument and the step as the second. A
    // radius of 0 selects the default arrival radius, twice the speed.
    int32_t Step(PathState *s, intptr_t step_ms, float radius = 0.0f) {
        return int32_t(Send(40, reinterpret_cast<intptr_t>(s), step_ms, radius));
    }
    // The record with its front point refreshed, as a step of 0 leaves it.
    PathState Refreshed(const PathState &s) {
        PathState copy = s;
        // Works on the copy, so the caller's record keeps its old front point.
        Step(&copy, 0);
        return copy;
    }
    float NoseWheelYaw() const { return State(L"Y_nosegear").rotation[1]; }

    float wheelbase_ = 0.0f;
};

// Bytes of two records outside the front point are equal.
void ExpectSameBesideFrontPoint(const PathState &a, const PathState &b) {
    // Blanks the front point in copies, all its elements included, so a caller that cares about
    // the fourth element must check it separately.
    PathState x = a, y = b;
    memset(x.front_point, 0, sizeof x.front_point);
    memset(y.front_point, 0, sizeof y.front_point);
    EXPECT_EQ(memcmp(&x, &y, sizeof x), 0);
}

TEST_P(PathStepTest, NullRecordAnswersZeroAndCallsNothing) {
    // Both lengths are tried because a zero step and a moving step behave differently on a valid
    // record.
    for (intptr_t step : {intptr_t(0), intptr_t(1000)}) {
        SCOPED_TRACE(step);
        MarkLog();
        EXPECT_EQ(Step(nullptr, step), 0);
        EXPECT_TRUE(CallsSinceMark().empty());
    }
}

TEST_P(PathStepTest, ZeroStepOnlyRefreshesTheFrontPoint) {
    struct Case {
        const char *intent;
        float heading;
        float front_x;   // expected, position (10, 2, -5) + L (sin H, cos H)
        float front_z_minus_l;  // expected front z without the L share
        float sin_share;
        float cos_share;
        uint32_t towing_tug;
    };
    const Case cases[] = {
        {"heading 0", 0.0f, 10.0f, -5.0f, 0.0f, 1.0f, 0},
        {"heading 90", 90.0f, 10.0f, -5.0f, 1.0f, 0.0f, 0},
        {"heading 270", 270.0f, 10.0f, -5.0f, -1.0f, 0.0f, 0},
        {"heading 180, towed record: the tug is not asked", 180.0f, 10.0f, -5.0f, 0.0f, -1.0f, 77},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.intent);
        PathState s = Vehicle(10.0f, -5.0f, c.heading, 3.0f);
        s.position[1] = 2.0f;
        s.steer_angle = 12.0f;
        s.target[0] = 50.0f;
        // 77 is not a layer this test created; the empty call log below shows that a zero step
        // does not reach for the tug.
        s.towing_tug = c.towing_tug;
        s.tug_object = c.towing_tug;
        // A marker in the fourth element, which must survive while the first three are rewritten.
        s.front_point[3] = 42.0f;
        const PathState before = s;
        MarkLog();
        EXPECT_EQ(Step(&s, 0), 1);
        EXPECT_TRUE(CallsSinceMark().empty());
        ExpectSameBesideFrontPoint(s, before);
        // With a wheelbase of 23 m, heading 90 gives x = 10 + 23 = 33 and leaves z at -5.
        EXPECT_FLOAT_EQ(s.front_point[0], c.front_x + wheelbase_ * c.sin_share);
        EXPECT_FLOAT_EQ(s.front_point[1], 2.0f);
        EXPECT_FLOAT_EQ(s.front_point[2], c.front_z_minus_l + wheelbase_ * c.cos_share);
        EXPECT_EQ(s.front_point[3], 42.0f);
    }
}

TEST_P(PathStepTest, ZeroSpeedTurnsTheSteeringButNeverArrives) {
    for (float side : {1.0f, -1.0f}) {
        SCOPED_TRACE(side);
        PathState s = Vehicle(0.0f, 0.0f, 0.0f, 0.0f);
        s.target[0] = side * 100.0f;
        // The steering turns 15 degrees per 1000 ms step and stops at 60, so the fifth step
        // changes nothing.
        const float expected_steer[] = {15.0f, 30.0f, 45.0f, 60.0f, 60.0f};
        for (float steer : expected_steer) {
            MarkLog();
            ASSERT_EQ(Step(&s, 1000), 1);
            EXPECT_FLOAT_EQ(s.steer_angle, side * steer);
            EXPECT_FLOAT_EQ(NoseWheelYaw(), side * steer);
            // The vehicle stays where it is, heading 0.
            EXPECT_NEAR(s.position[0], 0.0f, 1e-5);
            EXPECT_NEAR(s.position[2], 0.0f, 1e-5);
            EXPECT_NEAR(AngleBetween(s.rotation[1], 0.0), 0.0, 1e-4);
            const std::vector<KrtaCall> moves =
                CallsOf(CallsSinceMark(), KRTA_FN_MOVE_LAYER, aircraft_);
            // Even a step that covers no distance sends the aircraft's placement once, with the
            // yaw 0 - 180.
            ASSERT_EQ(moves.size(), 1u);
            EXPECT_FLOAT_EQ(moves[0].vector_b[1], -180.0f);
        }
    }
}

TEST_P(PathStepTest, StraightAtTheTargetKeepsTheSteeringAndMovesTheFullStep) {
    // The default radius is 2 * 10 = 20 m, so a gap of 50 m is still open and the whole 10 m step
    // is made.
    PathState s = FrontAtOrigin(10.0f, 50.0f);
    const float nose_before = Slot(26)->real_a;
    MarkLog();
    ASSERT_EQ(Step(&s, 1000), 1);
    EXPECT_EQ(s.steer_angle, 0.0f);
    EXPECT_EQ(s.front_point[0], 0.0f);
    EXPECT_FLOAT_EQ(s.front_point[2], 10.0f);
    EXPECT_NEAR(s.position[2], 10.0f - wheelbase_, 1e-4);
    EXPECT_EQ(s.rotation[1], 0.0f);
    // The layer takes the rear point and the yaw H - 180.
    const std::vector<KrtaCall> moves = CallsOf(CallsSinceMark(), KRTA_FN_MOVE_LAYER, aircraft_);
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(memcmp(moves[0].vector_a, s.position, sizeof s.position), 0);
    EXPECT_EQ(moves[0].vector_b[1], -180.0f);
    EXPECT_EQ(NoseWheelYaw(), 0.0f);
    // The tyres rolled the 10 m the front point moved: rolling 10 m back restores them.
    EXPECT_NE(Slot(26)->real_a, nose_before);
    Send(26, 0, 0, -10.0f);
    EXPECT_NEAR(AngleBetween(Slot(26)->real_a, nose_before), 0.0, 1e-3);
}

TEST_P(PathStepTest, SteeringSaturatesAtTheLimitWhereTheSpeedHalves) {
    const float speed = 4.0f;
    for (float side : {1.0f, -1.0f}) {
        SCOPED_TRACE(side);
        PathState s = Vehicle(0.0f, 0.0f, 0.0f, speed);
        // So far to the side that the steering needed stays above the 60 degree limit through all
        // six steps, although the vehicle is turning meanwhile.
        s.target[0] = side * 1000.0f;
        s.target[2] = 10.0f;
        // Steering before each step, and after it.
        const float steer_before[] = {0.0f, 15.0f, 30.0f, 45.0f, 60.0f, 60.0f};
        const float steer_after[] = {15.0f, 30.0f, 45.0f, 60.0f, 60.0f, 60.0f};
        for (int i = 0; i < 6; ++i) {
            SCOPED_TRACE(i);
            // A new record has a zeroed front point, not one a wheelbase ahead, so the distance of
            // the first step can only be measured after a refresh.
            const PathState refreshed = Refreshed(s);
            ASSERT_EQ(Step(&s, 1000), 1);
            EXPECT_FLOAT_EQ(s.steer_angle, side * steer_after[i]);
            const double moved = Distance({refreshed.front_point[0], refreshed.front_point[2]},
                                          {s.front_point[0], s.front_point[2]});
            // The distance depends on the steering before the step, not after it: at 15 degrees it
            // is 4 * 105 / 120 = 3.5 m, at 60 degrees 4 * 60 / 120 = 2 m.
            EXPECT_NEAR(moved, speed * (120.0 - steer_before[i]) / 120.0, 1e-4);
            // The rear point stays a wheelbase behind the front point.
            EXPECT_NEAR(Distance({s.position[0], s.position[2]},
                                 {s.front_point[0], s.front_point[2]}),
                        wheelbase_, 1e-4);
        }
        EXPECT_FLOAT_EQ(NoseWheelYaw(), side * 60.0f);
        // Turning right raises the heading, turning left lowers it (through 360).
        EXPECT_GT(AngleBetween(s.rotation[1], 0.0) * side, 0.0);
    }
}

TEST_P(PathStepTest, ArrivalRadiusDecidesWhenTheSegmentEnds) {
    struct Case {
        const char *intent;
        float speed;       // m/s
        float gap;         // front point to target, m, straight ahead
        intptr_t step_ms;
        float radius;      // param3
        int32_t result;
    };
    // Two separate conditions end a segment: the gap is within the radius, or the step reaches the
    // target. At 5 m/s the default radius is 10 m, so a gap of 9 m ends it although the step
    // covers only 5 m. With radius 0.5 a gap of 3 m is outside, but 3000 ms at 1 m/s covers
    // exactly 3 m and ends it too. The longest step must count as about 4.29 million seconds, not
    // as -1 ms.
    const Case cases[] = {
        {"default radius: within 2 v", 1.0f, 2.0f, 1000, 0.0f, 0},
        {"default radius: within 2 v although the step falls short", 5.0f, 9.0f, 1000, 0.0f, 0},
        {"default radius: beyond 2 v", 1.0f, 2.5f, 1000, 0.0f, 1},
        {"radius 5 at v 1: within 5 m", 1.0f, 5.0f, 1000, 5.0f, 0},
        {"radius 5 at v 1: beyond 5 m", 1.0f, 5.5f, 1000, 5.0f, 1},
        {"radius smaller than the default", 1.0f, 1.5f, 1000, 0.5f, 1},
        {"step as long as the gap", 1.0f, 3.0f, 3000, 0.5f, 0},
        {"step longer than the gap", 1.0f, 3.0f, 4000, 0.5f, 0},
        {"the longest step", 1.0f, 3.0f, intptr_t(uint32_t(0xFFFFFFFFu)), 0.5f, 0},
        {"zero speed never arrives", 0.0f, 0.25f, 1000, 0.0f, 1},
        {"a speed that is not a number moves nothing", NAN, 10.0f, 1000, 0.0f, 0},
        {"backing with the front point on the target", -1.0f, 0.0f, 1000, 0.0f, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.intent);
        PathState s = FrontAtOrigin(c.speed, c.gap);
        // Comparing with the refreshed record keeps an updated front point from counting as a
        // change.
        const PathState before = Refreshed(s);
        MarkLog();
        EXPECT_EQ(Step(&s, c.step_ms, c.radius), c.result);
        const std::vector<KrtaCall> moves = CallsOf(CallsSinceMark(), KRTA_FN_MOVE_LAYER);
        if (c.result == 0) {
            EXPECT_TRUE(moves.empty());
            EXPECT_EQ(memcmp(&s, &before, sizeof s), 0);
        } else {
            EXPECT_FALSE(moves.empty());
            EXPECT_FLOAT_EQ(s.front_point[2], c.speed * float(c.step_ms) / 1000.0f);
        }
    }
}

TEST_P(PathStepTest, WithoutSteeringAndTyreRecordsTheVehicleStillMoves) {
    // Has to follow the Init in SetUp; with both fields cleared the step has no nose wheel or
    // tyres to move.
    Slot(40)->value = 0;
    Slot(40)->prior_value = 0;
    PathState s = FrontAtOrigin(10.0f, 50.0f);
    // A target off to the side calls for steering, so a nose wheel move would show up in the count
    // below.
    s.target[0] = 20.0f;
    MarkLog();
    ASSERT_EQ(Step(&s, 1000), 1);
    const std::vector<KrtaCall> moves = CallsOf(CallsSinceMark(), KRTA_FN_MOVE_LAYER);
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].handle, aircraft_);
}

// A towed record: the aircraft nose gear at the bar's end, the tug ahead of it along +z.
class TowedStepTest : public PathStepTest {
  protected:
    void SetUp() override {
        PathStepTest::SetUp();
        tug_ = krta_add_tug(host_, 0, &body_, &bar_);
        ASSERT_NE(tug_, 0u);
    }
    PathState Towed() const {
        // The tug stands at z = 7 facing +z, its hook 3.5 m behind at z = 3.5, and the 3.5 m bar
        // ends at z = 0, on the nose gear.
        PathState s = FrontAtOrigin(2.0f, 100.0f);
        s.towing_tug = tug_;
        s.tug_object = tug_;
        s.tug_body = body_;
        s.bar_layer = bar_;
        s.hook_offset = 3.5f;
        s.bar_length = 3.5f;
        s.tug_position[2] = 7.0f;
        s.tug_steer_angle = 4.0f;
        s.target[0] = 30.0f;
        return s;
    }
    uint32_t tug_ = 0, body_ = 0, bar_ = 0;
};

TEST_P(TowedStepTest, TheTugGetsItsOwnSelfSteeredCopyAndTheStep) {
    krta_attach_entry(host_, tug_, RecordingTug);
    PathState s = Towed();
    s.tug_rotation[1] = 5.0f;
    ASSERT_EQ(Step(&s, 250), 1);
    ASSERT_EQ(TugSteps().size(), 1u);
    const TugStep &step = TugSteps()[0];
    EXPECT_EQ(step.step_ms, 250);
    PathState expected;
    // Fields not set below must reach the tug as zero, above all towing_tug, or the tug would take
    // itself for towed.
    memset(&expected, 0, sizeof expected);
    expected.vehicle_layer = body_;
    expected.speed = 2.0f;
    expected.position[2] = 7.0f;
    expected.rotation[1] = 5.0f;
    expected.target[0] = 30.0f;
    expected.target[2] = 100.0f;
    expected.steer_angle = 4.0f;
    EXPECT_EQ(memcmp(&step.received, &expected, sizeof expected), 0);
    // What the tug wrote back is the towing record's tug placement now.
    const KrtaLayerState tug_body = LayerState(host_, body_);
    EXPECT_EQ(memcmp(s.tug_position, tug_body.translation, sizeof s.tug_position), 0);
    // The layer holds the heading minus 180, so adding 180 gives the record's heading back.
    EXPECT_NEAR(s.tug_rotation[1], tug_body.rotation[1] + 180.0f, 1e-4);
}

TEST_P(TowedStepTest, TheNoseGearFollowsTheBar) {
    krta_attach_entry(host_, tug_, RecordingTug);
    PathState s = Towed();
    s.bar_end[2] = 0.0f;
    // Twenty steps of at most 1 m each stay well short of the target 100 m ahead.
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(Step(&s, 500), 1);
        const Flat hook = {s.hook_point[0], s.hook_point[2]};
        const Flat bar_end = {s.bar_end[0], s.bar_end[2]};
        const Flat front = {s.front_point[0], s.front_point[2]};
        const Flat rear = {s.position[0], s.position[2]};
        EXPECT_EQ(memcmp(s.front_point, s.bar_end, sizeof s.bar_end), 0);
        EXPECT_NEAR(Distance(bar_end, hook), 3.5, 1e-4);
        EXPECT_NEAR(Distance(rear, front), wheelbase_, 1e-4);
        EXPECT_NEAR(AngleBetween(s.rotation[1], HeadingFrom(rear, front)), 0.0, kHeadingTolerance);
        // The bar's yaw points from its free end towards the hook, opposite to the direction
        // measured here.
        EXPECT_NEAR(AngleBetween(s.bar_rotation[1] + 180.0, HeadingFrom(hook, bar_end)), 0.0,
                    kHeadingTolerance);
        // A towed nose wheel takes the bar's angle at once, without the 15 degrees per second of
        // self-steering.
        EXPECT_FLOAT_EQ(s.steer_angle, s.bar_rotation[1] - s.rotation[1]);
        EXPECT_FLOAT_EQ(NoseWheelYaw(), s.steer_angle);
    }
}

TEST_P(TowedStepTest, ATugThatAnswersZeroLeavesEverythingInPlace) {
    krta_attach_entry(host_, tug_, StuckTug);
    PathState s = Towed();
    const PathState before = Refreshed(s);
    MarkLog();
    EXPECT_EQ(Step(&s, 1000), 0);
    EXPECT_EQ(memcmp(&s, &before, sizeof s), 0);
    const std::vector<KrtaCall> calls = CallsSinceMark();
    EXPECT_TRUE(CallsOf(calls, KRTA_FN_MOVE_LAYER).empty());
    const std::vector<KrtaCall> commands = CommandsSent(calls);
    // The tug is asked before anything moves, and its 0 becomes the answer of the whole step.
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].handle, tug_);
    EXPECT_EQ(commands[0].code, 40);
    EXPECT_EQ(commands[0].int_args[1], 1000);
}

}  // namespace

INSTANTIATE_FOR_BOTH_AIRCRAFT(PathStepTest);
// The derived fixture is a test suite of its own and does not inherit the instantiation above.
INSTANTIATE_FOR_BOTH_AIRCRAFT(TowedStepTest);
