// The peer objects: the tug "atl" answering command 40, and "Slip" recording command 2.
#include <math.h>

#include <gmock/gmock.h>

#include "host/peers/peers.h"
#include "tests/host/host_fixture.h"

namespace {

// Drives two peer objects with commands sent through the host and compares the records they fill
// with the host's own state. The tug tests share state_, whose address travels with the step
// command: the tug writes position, front point, rotation and steer angle back into it and places
// its body layer to match, so one Step carries on from the last. The slip tests send touchdown
// notices and read them back from a list kept per host, which their fixture clears before the host
// is destroyed.
class TugTest : public HostTest {
  protected:
    void SetUp() override {
        HostTest::SetUp();
        peers_ = krta_add_peers(host_);
        ASSERT_NE(peers_.tug, 0u);
        state_ = PathState();
        state_.vehicle_layer = peers_.tug_body;
        state_.speed = 2.0f;
        state_.target[2] = 50.0f;  // straight ahead along +z, heading 0
    }

    // The record goes by address and the time in milliseconds as the second parameter. The answer
    // is 1 while the target is still ahead and 0 once it counts as reached.
    uint32_t Step(uint32_t step_ms) {
        return krta_send(host_, peers_.tug, PEER_CMD_TUG_STEP,
                         reinterpret_cast<intptr_t>(&state_), intptr_t(step_ms), 0, 0);
    }

    // Measured in the ground plane, x and z only. The steps must keep this equal to the wheelbase,
    // however the tug turns.
    float FrontToRear() const {
        return hypotf(state_.front_point[0] - state_.position[0],
                      state_.front_point[2] - state_.position[2]);
    }
    float FrontToTarget() const {
        return hypotf(state_.front_point[0] - state_.target[0],
                      state_.front_point[2] - state_.target[2]);
    }

    PeerObjects peers_ = {};
    PathState state_ = {};
};

TEST_F(TugTest, PeersAreFoundByNameUnderTheSceneRoot) {
    // Handle 0 with a null name yields the scene root, from which the peers are then found by
    // name.
    const uint32_t root = KRTAL_SearchLayer(host_, 0, nullptr);
    EXPECT_EQ(KRTAL_SearchLayer(host_, root, L"atl"), peers_.tug);
    EXPECT_EQ(KRTAL_SearchLayer(host_, peers_.tug, L"atl_all"), peers_.tug_body);
    EXPECT_EQ(KRTAL_SearchLayer(host_, peers_.tug, L"tbr_L"), peers_.tow_bar);
    EXPECT_EQ(KRTAL_SearchLayer(host_, root, L"Slip"), peers_.slip);
    EXPECT_EQ(krta_is_object(host_, peers_.tug), 1);
    EXPECT_EQ(krta_is_object(host_, peers_.slip), 1);
}

TEST_F(TugTest, StraightStepMovesTheBodyAlongItsHeading) {
    EXPECT_EQ(Step(1000), 1u);
    EXPECT_FLOAT_EQ(state_.position[2], 2.0f) << "2 m/s for 1 s";
    EXPECT_FLOAT_EQ(state_.position[0], 0.0f);
    EXPECT_FLOAT_EQ(state_.front_point[2], 2.0f + kTugConstants.wheelbase);
    EXPECT_FLOAT_EQ(state_.rotation[1], 0.0f);
    EXPECT_FLOAT_EQ(state_.steer_angle, 0.0f);

    const KrtaLayerState body = State(peers_.tug_body);
    EXPECT_THAT(body.translation, ::testing::ElementsAreArray(state_.position));
    EXPECT_FLOAT_EQ(body.rotation[1], -180.0f) << "the body is turned to the yaw H - 180";
}

TEST_F(TugTest, SteeringTurnsAtItsRateUpToItsLimitAndKeepsTheWheelbase) {
    // With the tug at the origin facing +z, a target at (60, 3) lies about 87 degrees to the
    // right, enough to keep the steering turning until it meets its limit.
    state_.target[0] = 60.0f;  // far to the right: bearing about 90 degrees
    state_.target[2] = 3.0f;
    EXPECT_EQ(Step(500), 1u);
    // Half a second of turning gives half the rate. The next full second would add more than the
    // limit allows, so the angle must stop at steer_limit.
    EXPECT_FLOAT_EQ(state_.steer_angle, kTugConstants.steer_rate * 0.5f);
    EXPECT_EQ(Step(1000), 1u);
    EXPECT_FLOAT_EQ(state_.steer_angle, kTugConstants.steer_limit);
    EXPECT_GT(state_.rotation[1], 0.0f) << "the heading turned toward +x";
    EXPECT_NEAR(FrontToRear(), kTugConstants.wheelbase, 1e-4f);
    EXPECT_FLOAT_EQ(State(peers_.tug_body).rotation[1], state_.rotation[1] - 180.0f);
}

TEST_F(TugTest, DrivesUntilItsFrontPointIsWithinReachThenAnswersZeroWithoutMoving) {
    // The target (-30, 40) is 50 away from the origin and to the left. At 2 m/s a 100 ms step
    // covers 0.2, so some 250 steps are enough; the bound of 10000 only stops a tug that circles
    // without arriving.
    state_.target[0] = -30.0f;
    state_.target[2] = 40.0f;
    int steps = 0;
    while (Step(100) == 1u) {
        ASSERT_LT(++steps, 10000) << "the tug never arrived";
        ASSERT_NEAR(FrontToRear(), kTugConstants.wheelbase, 1e-3f);
    }
    // Reach grows with speed: twice 2 m/s makes 4 here.
    EXPECT_LE(FrontToTarget(), 2.0f * state_.speed);
    const KrtaLayerState before = State(peers_.tug_body);
    const PathState record = state_;
    EXPECT_EQ(Step(100), 0u) << "it stays arrived";
    EXPECT_THAT(State(peers_.tug_body).translation,
                ::testing::ElementsAreArray(before.translation));
    EXPECT_THAT(state_.position, ::testing::ElementsAreArray(record.position));
}

TEST_F(TugTest, StepsThatDoNotMove) {
    struct Row {
        const char *intent;
        float speed;
        uint32_t step_ms;
        float target_z;
        uint32_t result;
        bool layer_placed;  // the body is placed again (where it stands)
    };
    // In the second row 60 s at 2 m/s would cover 120, far past a target at 50, and the step is
    // answered as arrived without moving. At speed 0 the tug is placed again on the spot, so that
    // row alone expects a placement.
    const Row rows[] = {
        {"a zero step only refreshes the front point", 2.0f, 0, 50.0f, 1, false},
        {"a step longer than the way to the target", 2.0f, 60000, 50.0f, 0, false},
        {"already within reach", 2.0f, 1000, 6.0f, 0, false},
        {"the smallest reach holds at low speed", 0.1f, 1000, 3.9f, 0, false},
        {"speed 0 never arrives", 0.0f, 1000, 50.0f, 1, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.intent);
        state_.speed = row.speed;
        state_.target[2] = row.target_z;
        // A wrong value on purpose: finding 0 afterwards proves that the front point is worked out
        // again from position and rotation, even by a step that does not move.
        state_.front_point[0] = 99.0f;
        krta_clear_log(host_);
        EXPECT_EQ(Step(row.step_ms), row.result);
        // No row moves the tug, so the rows need no reset of position between them.
        EXPECT_THAT(state_.position, ::testing::ElementsAre(0, 0, 0, 0));
        EXPECT_FLOAT_EQ(state_.front_point[0], 0.0f);
        EXPECT_FLOAT_EQ(state_.front_point[2], kTugConstants.wheelbase);
        size_t placements = 0;
        for (const KrtaCall &c : Calls()) placements += c.function == KRTA_FN_MOVE_LAYER;
        EXPECT_EQ(placements, row.layer_placed ? 1u : 0u);
    }
}

TEST_F(TugTest, NullRecordAndOtherCommandsAnswerZeroAndTouchNothing) {
    EXPECT_EQ(krta_send(host_, peers_.tug, PEER_CMD_TUG_STEP, 0, 1000, 0, 0), 0u);
    // Same object and a valid record, so only the command number can be the reason for the 0.
    EXPECT_EQ(krta_send(host_, peers_.tug, 41, reinterpret_cast<intptr_t>(&state_), 1000, 0, 0),
              0u);
    EXPECT_EQ(krta_send(host_, peers_.tug, CMD_INIT, 0, 0, 0, 0), 0u);
    EXPECT_EQ(krta_call_count(host_), 0u);
    EXPECT_THAT(state_.position, ::testing::ElementsAre(0, 0, 0, 0));
}

TEST_F(TugTest, ReachedThroughMoveActionFromAnotherPlugIn) {
    // As a towing aircraft does it: command 40 to the tug object with the address of a record.
    const uint32_t aircraft = AddObject(L"aircraft");
    krta_attach_entry(host_, aircraft, ScriptEntry);
    // The script captures this fixture; teardown empties it before the fixture goes away. It
    // ignores the command it was called with, so the 41 sent below is merely a trigger.
    SetEntryScript([this](uint32_t host, uint32_t, tagKRTAFILE *) {
        return uint32_t(KRTAL_MoveAction(host, peers_.tug, PEER_CMD_TUG_STEP,
                                         reinterpret_cast<intptr_t>(&state_), 1000, 0, 0));
    });
    EXPECT_EQ(krta_send(host_, aircraft, 41, 0, 0, 0, 0), 1u);
    const std::vector<KrtaCall> calls = Calls();
    // The outer call is logged ahead of the one made inside it, though its result is known later.
    // Depth 2 is the aircraft's entry with the tug's entry within it.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].function, KRTA_FN_MOVE_ACTION);
    EXPECT_EQ(calls[0].result, 1);
    EXPECT_EQ(calls[1].function, KRTA_FN_MOVE_LAYER);
    EXPECT_EQ(calls[1].handle, peers_.tug_body);
    EXPECT_EQ(calls[1].depth, 2);
}

class SlipTest : public HostTest {
  protected:
    void SetUp() override {
        HostTest::SetUp();
        slip_ = krta_add_slip(host_, 0);
        ASSERT_NE(slip_, 0u);
    }
    void TearDown() override {
        // Must come before the base teardown, which destroys the host that host_ names.
        slip_clear_notices(host_);
        HostTest::TearDown();
    }
    uint32_t slip_ = 0;
};

TEST_F(SlipTest, RecordsEachTouchdownNoticeWithACopyOfThePosition) {
    // The list taken before any notice is the one the notices then go to.
    const std::vector<SlipNotice> *list = slip_notices(host_);
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->empty());
    float position[4] = {0, 0, -12.5f, 0};
    // The first parameter arrives as the sender, the second as the address of the position, and
    // the two reals as heading and speed.
    EXPECT_EQ(krta_send(host_, slip_, PEER_CMD_TOUCHDOWN_NOTICE, 0x1234,
                        reinterpret_cast<intptr_t>(position), 180.0f, 200.0f),
              1u);
    position[2] = 999.0f;  // the vector lives only during the call
    EXPECT_EQ(krta_send(host_, slip_, 3, 0, 0, 0, 0), 0u) << "other commands are not notices";
    EXPECT_EQ(krta_send(host_, slip_, PEER_CMD_TOUCHDOWN_NOTICE, 0x99, 0, 1.0f, 2.0f), 1u);

    ASSERT_EQ(slip_notice_count(host_), 2u);
    const SlipNotice *first = slip_notice_at(host_, 0);
    EXPECT_EQ(first->host, host_);
    EXPECT_EQ(first->slip_object, slip_);
    EXPECT_EQ(first->sender, 0x1234u);
    EXPECT_EQ(first->has_position, 1);
    EXPECT_THAT(first->position, ::testing::ElementsAre(0, 0, -12.5f, 0));
    EXPECT_EQ(first->heading, 180.0f);
    EXPECT_EQ(first->speed, 200.0f);
    EXPECT_EQ(slip_notice_at(host_, 1)->has_position, 0) << "a null address is noted, not read";
    EXPECT_EQ(slip_notice_at(host_, 2), nullptr);
    // The list keeps its address as notices are added, so a pointer taken early stays usable.
    // Pointers to single notices are fetched after the last one was added.
    EXPECT_EQ(slip_notices(host_), list);
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ(&(*list)[0], first);
    EXPECT_EQ(slip_notices(0x7777777u), nullptr);
}

TEST_F(SlipTest, NoticesAreKeptPerHost) {
    const uint32_t other = krta_host_create();
    const uint32_t other_slip = krta_add_slip(other, 0);
    krta_send(other, other_slip, PEER_CMD_TOUCHDOWN_NOTICE, 1, 0, 0, 0);
    EXPECT_EQ(slip_notice_count(host_), 0u);
    EXPECT_EQ(slip_notice_count(other), 1u);
    slip_clear_notices(other);
    EXPECT_EQ(slip_notice_count(other), 0u);
    krta_host_destroy(other);
}

}  // namespace
