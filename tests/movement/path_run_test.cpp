// The ground path run (slot 41), self-steered and towed by the stand-in tug, observed through
// what the plug-in sends: the moves of the aircraft, the tug's body and the tow bar, and the
// records the tug receives.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <string>
#include <utility>
#include <vector>

#include "sim/scene/default_scene.h"
#include "tests/movement/movement_support.h"

namespace {

// Targets 1 to 4 of the path, m.
const Flat kTargets[] = {{0, 100}, {0, 0}, {-100, -100}, {-200, -100}};
// The run is commanded at 36 km/h: 10 m/s, 1 m per 100 ms step.
const uint32_t kSpeedKmh = 36;
const int32_t kStepMs = 100;
// Advances after which a run that has not ended is taken as stuck.
const int kMaxAdvances = 3000;

class PathRunTest : public AircraftTest {
  protected:
    void SetUp() override {
        AircraftTest::SetUp();
        ASSERT_EQ(Init(), 1u);
        wheelbase_ = Wheelbase(IsPellan());
        TugSteps().clear();
    }
    uint32_t StartRun(float towed) { return Send(41, 1, kSpeedKmh, 0.0f, towed); }
    bool Running() const { return Slot(41)->running != 0; }
    Placement Aircraft() const { return PlacementOf(LayerState(host_, aircraft_)); }
    // The nose gear: the wheelbase ahead of the aircraft's reference point along its heading.
    Flat NoseGear(const Placement &p) const { return Ahead(p.point, p.heading_deg, wheelbase_); }
    // One clock step; returns the aircraft's moves that it made.
    std::vector<KrtaCall> AdvanceOnce(int32_t step_ms = kStepMs) {
        MarkLog();
        Advance(step_ms);
        return PlacementsOf(CallsSinceMark(), aircraft_);
    }
    // The first moving step from the start: the rear point 1 m on from (100, 100) toward -x,
    // turned to the yaw 90 (heading 270).
    void ExpectFirstStepFromTheStart() {
        const std::vector<KrtaCall> moves = AdvanceOnce();
        ASSERT_EQ(moves.size(), 1u);
        EXPECT_NEAR(moves[0].vector_a[0], 99.0, 1e-3);
        EXPECT_EQ(moves[0].vector_a[1], 0.0f);
        EXPECT_NEAR(moves[0].vector_a[2], 100.0, 1e-3);
        EXPECT_EQ(moves[0].vector_b[0], 0.0f);
        EXPECT_NEAR(moves[0].vector_b[1], 90.0, 1e-3);
        EXPECT_EQ(moves[0].vector_b[2], 0.0f);
    }
    // The nose gear's start x: the wheelbase ahead of x = 100 along -x.
    float NoseGearStartX() const { return IsPellan() ? 75.88f : 77.0f; }

    float wheelbase_ = 0.0f;
};

// The nose gear's track over a run: where it was after each moving step.
struct Track {
    std::vector<Flat> nose;
    std::vector<float> steering;   // nose-wheel yaw sent, deg
};

// Index of the track point closest to p, and the distance.
std::pair<size_t, double> Closest(const std::vector<Flat> &track, Flat p) {
    std::pair<size_t, double> best = {0, 1e30};
    for (size_t i = 0; i < track.size(); ++i)
        if (Distance(track[i], p) < best.second) best = {i, Distance(track[i], p)};
    return best;
}

// The nose gear passes near each target in turn: within the arrival radius (2 v = 20 m) and one
// step.
void ExpectTargetsPassedInOrder(const std::vector<Flat> &track) {
    size_t previous = 0;
    for (size_t k = 0; k < 4; ++k) {
        SCOPED_TRACE(k + 1);
        const std::pair<size_t, double> closest = Closest(track, kTargets[k]);
        EXPECT_LE(closest.second, 21.0);
        EXPECT_GE(closest.first, previous);
        previous = closest.first;
    }
}

TEST_P(PathRunTest, SelfSteeredRunFromTheStartToTheEndOfWaypointFour) {
    MarkLog();
    EXPECT_EQ(StartRun(0.0f), 0xFFFFFFFFu);
    const std::vector<KrtaCall> start = CallsSinceMark();
    EXPECT_TRUE(CallsOf(start, KRTA_FN_MOVE_LAYER).empty());
    EXPECT_TRUE(CallsOf(start, KRTA_FN_SEARCH_LAYER).empty());
    EXPECT_TRUE(CommandsSent(start).empty());
    // The rear point at waypoint 0, the start heading, waypoint 1 as the target.
    const std::vector<KrtaCall> filled = CallsOf(start, KRTA_FN_SET_3D);
    ASSERT_EQ(filled.size(), 3u);
    const float expected[3][4] = {{100, 0, 100, 0}, {0, 270, 0, 0}, {0, 0, 100, 0}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(memcmp(filled[i].vector_a, expected[i], sizeof expected[i]), 0);
    }
    EXPECT_EQ(Remaining(41), -1);
    EXPECT_EQ(Slot(41)->prior_value, 1u);

    ExpectFirstStepFromTheStart();
    Track track;
    Flat last_point = Aircraft().point;
    const uint32_t nose_wheel = Layer(L"Y_nosegear");
    int advances = 0;
    for (; advances < kMaxAdvances && Running(); ++advances) {
        const std::vector<KrtaCall> moves = AdvanceOnce();
        ASSERT_LE(moves.size(), 1u);
        if (moves.empty()) continue;
        const Placement p = Aircraft();
        // At most one step of travel per advance.
        EXPECT_LE(Distance(p.point, last_point), 1.0 + 1e-3);
        last_point = p.point;
        track.nose.push_back(NoseGear(p));
        for (const KrtaCall &c : CallsOf(CallsSinceMark(), KRTA_FN_MOVE_LAYER, nose_wheel))
            track.steering.push_back(c.vector_b[1]);
    }
    ASSERT_FALSE(Running()) << "the run did not end";
    EXPECT_EQ(Slot(41)->prior_value, 5u);
    EXPECT_EQ(Remaining(41), 0);
    ExpectTargetsPassedInOrder(track.nose);
    // It ends once the nose gear is within the arrival radius of waypoint 4.
    EXPECT_LE(Distance(NoseGear(Aircraft()), kTargets[3]), 20.0 + 1e-3);
    EXPECT_NEAR(AngleBetween(Aircraft().heading_deg, 270.0), 0.0, 10.0);
    for (float steer : track.steering) EXPECT_LE(fabsf(steer), 60.0f);
    // Nothing moves after the end.
    EXPECT_TRUE(AdvanceOnce().empty());
}

// After every step: the nose gear point is the bar's end, the bar's end lies the bar length
// from the tug's hook, and the aircraft's reference point lies the wheelbase from the nose gear.
void ExpectHitched(uint32_t host, uint32_t aircraft, const PeerObjects &peers, float wheelbase,
                   uint32_t nose_wheel) {
    const Placement plane = PlacementOf(LayerState(host, aircraft));
    const Placement tug = PlacementOf(LayerState(host, peers.tug_body));
    const KrtaLayerState bar = LayerState(host, peers.tow_bar);
    const Flat bar_end = {bar.translation[0], bar.translation[2]};
    const Flat hook = Ahead(tug.point, tug.heading_deg, -3.5);
    // Along the heading sent, which is resolved to kHeadingTolerance.
    EXPECT_NEAR(Distance(Ahead(plane.point, plane.heading_deg, wheelbase), bar_end), 0.0,
                wheelbase * kHeadingTolerance * kPiDouble / 180.0);
    EXPECT_NEAR(Distance(plane.point, bar_end), wheelbase, 1e-3);
    EXPECT_NEAR(Distance(hook, bar_end), 3.5, 1e-3);
    EXPECT_NEAR(AngleBetween(bar.rotation[1] + 180.0, HeadingFrom(hook, bar_end)), 0.0,
                kHeadingTolerance);
    // The nose wheel lies along the bar.
    const double steer = LayerState(host, nose_wheel).rotation[1];
    EXPECT_NEAR(AngleBetween(steer, bar.rotation[1] - plane.heading_deg), 0.0, 1e-3);
}

TEST_P(PathRunTest, TowedRunKeepsTheAircraftOnTheBar) {
    const PeerObjects peers = krta_add_peers(host_);
    krta_attach_entry(host_, peers.tug, RecordingTug);
    MarkLog();
    EXPECT_EQ(StartRun(1.0f), 0xFFFFFFFFu);
    const std::vector<KrtaCall> start = CallsSinceMark();
    EXPECT_TRUE(CallsOf(start, KRTA_FN_MOVE_LAYER).empty());
    // The host calls of the start, in order.
    std::vector<int32_t> order;
    for (const KrtaCall &c : start)
        if (c.function != KRTA_FN_MOVE_ACTION || c.code != CMD_GET_RECORD)
            order.push_back(c.function);
    const std::vector<int32_t> expected_order = {
        KRTA_FN_SET_3D,        KRTA_FN_SET_3D,        KRTA_FN_SET_3D,
        KRTA_FN_MOVE_ACTION,   KRTA_FN_SEARCH_LAYER,  KRTA_FN_SEARCH_LAYER,
        KRTA_FN_SEARCH_LAYER,  KRTA_FN_SEARCH_LAYER,  KRTA_FN_SET_3D,
        KRTA_FN_SET_3D,        KRTA_FN_COPY_3D};
    ASSERT_EQ(order, expected_order);
    // The zero step to the own slot 40 that computes the nose gear point.
    const KrtaCall own_step = CommandsSent(start)[0];
    EXPECT_EQ(own_step.handle, aircraft_);
    EXPECT_EQ(own_step.code, 40);
    EXPECT_NE(own_step.int_args[0], 0);
    EXPECT_EQ(own_step.int_args[1], 0);
    EXPECT_EQ(own_step.result, 1);
    const std::vector<KrtaCall> searches = CallsOf(start, KRTA_FN_SEARCH_LAYER);
    EXPECT_EQ(searches[0].handle, 0u);
    EXPECT_EQ(std::wstring(searches[0].name), L"");
    EXPECT_EQ(searches[1].handle, uint32_t(searches[0].result));
    EXPECT_EQ(std::wstring(searches[1].name), L"atl");
    EXPECT_EQ(uint32_t(searches[1].result), peers.tug);
    EXPECT_EQ(searches[2].handle, peers.tug);
    EXPECT_EQ(std::wstring(searches[2].name), L"atl_all");
    EXPECT_EQ(searches[3].handle, peers.tug);
    EXPECT_EQ(std::wstring(searches[3].name), L"tbr_L");
    // The tug 7 m ahead of the nose gear, facing -x; the bar's far end on the nose gear.
    const std::vector<KrtaCall> filled = CallsOf(start, KRTA_FN_SET_3D);
    EXPECT_FLOAT_EQ(filled[3].vector_a[0], NoseGearStartX() - 7.0f);
    EXPECT_EQ(filled[3].vector_a[1], 0.0f);
    EXPECT_FLOAT_EQ(filled[3].vector_a[2], 100.0f);
    EXPECT_EQ(filled[4].vector_a[1], 270.0f);
    const KrtaCall bar_end = CallsOf(start, KRTA_FN_COPY_3D)[0];
    EXPECT_FLOAT_EQ(bar_end.vector_b[0], NoseGearStartX());
    EXPECT_FLOAT_EQ(bar_end.vector_b[2], 100.0f);

    const uint32_t nose_wheel = Layer(L"Y_nosegear");
    std::vector<Flat> track;
    int advances = 0;
    for (; advances < kMaxAdvances && Running(); ++advances) {
        SCOPED_TRACE(advances);
        const size_t seen = TugSteps().size();
        AdvanceOnce();
        ASSERT_GT(TugSteps().size(), seen);
        ExpectHitched(host_, aircraft_, peers, wheelbase_, nose_wheel);
        track.push_back(NoseGear(Aircraft()));
        if (HasFailure()) break;
    }
    ASSERT_FALSE(Running()) << "the run did not end";
    EXPECT_EQ(Slot(41)->prior_value, 5u);

    // The tug's first record: its start placement, the run's speed and the first target.
    const std::vector<TugStep> &steps = TugSteps();
    const PathState &first = steps[0].received;
    EXPECT_EQ(first.vehicle_layer, peers.tug_body);
    EXPECT_EQ(first.speed, 10.0f);
    EXPECT_FLOAT_EQ(first.position[0], NoseGearStartX() - 7.0f);
    EXPECT_FLOAT_EQ(first.position[2], 100.0f);
    EXPECT_EQ(first.rotation[1], 270.0f);
    EXPECT_EQ(first.towing_tug, 0u);
    EXPECT_EQ(steps[0].step_ms, kStepMs);
    // Each record starts where the tug's previous step left it, and the targets come in order.
    size_t target = 0;
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        const PathState &s = steps[i].received;
        if (s.target[0] != float(kTargets[target].x) || s.target[2] != float(kTargets[target].z))
            ++target;
        ASSERT_LT(target, 4u);
        EXPECT_EQ(s.target[0], float(kTargets[target].x));
        EXPECT_EQ(s.target[2], float(kTargets[target].z));
    }
    EXPECT_EQ(target, 3u);
    EXPECT_EQ(memcmp(steps.back().received.position, LayerState(host_, peers.tug_body).translation,
                     sizeof first.position),
              0);
}

TEST_P(PathRunTest, ATugThatNeverProgressesEndsTheRunInTheFirstStep) {
    uint32_t body = 0, bar = 0;
    const uint32_t tug = krta_add_tug(host_, 0, &body, &bar);
    krta_attach_entry(host_, tug, StuckTug);
    StartRun(1.0f);
    MarkLog();
    Advance(kStepMs);
    const std::vector<KrtaCall> calls = CallsSinceMark();
    // Every target is offered to the tug once, and nothing moves.
    ASSERT_EQ(TugSteps().size(), 4u);
    for (size_t k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(TugSteps()[k].received.target[0], float(kTargets[k].x));
        EXPECT_EQ(TugSteps()[k].received.target[2], float(kTargets[k].z));
        EXPECT_EQ(TugSteps()[k].step_ms, kStepMs);
    }
    for (uint32_t layer : {aircraft_, body, bar, Layer(L"Y_nosegear")})
        EXPECT_TRUE(CallsOf(calls, KRTA_FN_MOVE_LAYER, layer).empty());
    EXPECT_FALSE(Running());
    EXPECT_EQ(Slot(41)->prior_value, 5u);
}

TEST_P(PathRunTest, AStepLongerThanThePathEndsTheRunWithoutMoving) {
    const PeerObjects peers = krta_add_peers(host_);
    for (float towed : {0.0f, 1.0f}) {
        SCOPED_TRACE(towed);
        StartRun(towed);
        MarkLog();
        Advance(600000);
        const std::vector<KrtaCall> calls = CallsSinceMark();
        for (uint32_t layer : {aircraft_, peers.tug_body, peers.tow_bar})
            EXPECT_TRUE(CallsOf(calls, KRTA_FN_MOVE_LAYER, layer).empty());
        EXPECT_FALSE(Running());
        EXPECT_EQ(Slot(41)->prior_value, 5u);
    }
}

TEST_P(PathRunTest, StopHoldsEverythingAndARestartBeginsAgain) {
    const PeerObjects peers = krta_add_peers(host_);
    krta_attach_entry(host_, peers.tug, RecordingTug);
    for (float towed : {0.0f, 1.0f}) {
        SCOPED_TRACE(towed);
        StartRun(towed);
        for (int i = 0; i < 30; ++i) Advance(kStepMs);
        const KrtaLayerState held = LayerState(host_, aircraft_);
        const KrtaLayerState tug_held = LayerState(host_, peers.tug_body);
        MarkLog();
        EXPECT_EQ(Send(41, 0), 0xFFFFFFFFu);
        EXPECT_TRUE(CallsSinceMark().empty());
        EXPECT_FALSE(Running());
        EXPECT_EQ(Remaining(41), 0);
        EXPECT_EQ(Slot(41)->prior_value, 1u);
        for (int i = 0; i < 5; ++i) EXPECT_TRUE(AdvanceOnce().empty());
        const KrtaLayerState still = LayerState(host_, aircraft_);
        EXPECT_EQ(memcmp(still.translation, held.translation, sizeof held.translation), 0);
        EXPECT_EQ(memcmp(still.rotation, held.rotation, sizeof held.rotation), 0);
        const KrtaLayerState tug_still = LayerState(host_, peers.tug_body);
        EXPECT_EQ(memcmp(tug_still.translation, tug_held.translation, sizeof tug_held.translation),
                  0);

        TugSteps().clear();
        StartRun(towed);
        EXPECT_TRUE(Running());
        EXPECT_EQ(Slot(41)->prior_value, 1u);
        ExpectFirstStepFromTheStart();
        EXPECT_EQ(TugSteps().empty(), towed == 0.0f);
        if (!TugSteps().empty()) {
            EXPECT_FLOAT_EQ(TugSteps()[0].received.position[0], NoseGearStartX() - 7.0f);
            EXPECT_FLOAT_EQ(TugSteps()[0].received.position[2], 100.0f);
        }
        Send(41, 0);
    }
}

// Two aircraft of one loaded module share the one path record: a run started on the second
// takes it over. The first aircraft's run ends at its next tick without moving anything (and
// its remaining time then answers 0); the second moves at its own speed, 10 m a second, in
// whichever order the host advances the two objects.
TEST_P(PathRunTest, ARunTakenOverByAnotherAircraftEndsAndTheNewOwnerKeepsItsSpeed) {
    const uint32_t other = AddDefaultAircraft(host_, Deliverable());
    ASSERT_NE(other, 0u);
    ASSERT_EQ(krta_load_plugin(host_, other, PluginPath(Deliverable()).c_str()), 1);
    ASSERT_EQ(krta_send(host_, other, CMD_INIT, 0, 0, 0.0f, 0.0f), 1u);
    const auto advance_other = [&](int32_t step_ms) {
        krta_send(host_, other, CMD_ADVANCE, step_ms, 0, 0.0f, 0.0f);
    };
    const auto other_remaining = [&] {
        return int32_t(krta_send(host_, other, CMD_REMAINING, 41, 0, 0.0f, 0.0f));
    };
    for (const bool taken_over_first : {true, false}) {
        SCOPED_TRACE(taken_over_first ? "the first aircraft advances first"
                                      : "the new owner advances first");
        StartRun(0.0f);
        for (int i = 0; i < 10; ++i) Advance(kStepMs);
        const KrtaLayerState first_held = LayerState(host_, aircraft_);
        ASSERT_NEAR(first_held.translation[0], 90.0, 1e-3) << "the first run drove 10 m";

        ASSERT_EQ(krta_send(host_, other, 41, 1, kSpeedKmh, 0.0f, 0.0f), 0xFFFFFFFFu);
        EXPECT_EQ(Remaining(41), -1) << "the first run ends at its own next tick";
        for (int i = 0; i < 10; ++i) {
            SCOPED_TRACE(i);
            if (!taken_over_first) advance_other(kStepMs);
            MarkLog();
            Advance(kStepMs);
            EXPECT_TRUE(PlacementsOf(CallsSinceMark(), aircraft_).empty());
            EXPECT_FALSE(Running());
            EXPECT_EQ(Remaining(41), 0);
            if (taken_over_first) advance_other(kStepMs);
        }
        const KrtaLayerState first_now = LayerState(host_, aircraft_);
        EXPECT_EQ(memcmp(first_now.translation, first_held.translation,
                         sizeof first_held.translation), 0);
        const KrtaLayerState second = LayerState(host_, other);
        EXPECT_NEAR(second.translation[0], 90.0, 1e-3) << "10 m in a second at 36 km/h";
        EXPECT_NEAR(second.translation[2], 100.0, 1e-3);
        EXPECT_EQ(other_remaining(), -1);
        krta_send(host_, other, 41, 0, 0, 0.0f, 0.0f);
    }
    EXPECT_EQ(krta_send(host_, other, CMD_TERMINATE, 0, 0, 0.0f, 0.0f), 1u);
}

TEST_P(PathRunTest, AStopWhileIdleOnlyClearsRunning) {
    MarkLog();
    EXPECT_EQ(Send(41, 0, 36, 0.0f, 1.0f), 0xFFFFFFFFu);
    EXPECT_TRUE(CallsSinceMark().empty());
    EXPECT_EQ(Remaining(41), 0);
    EXPECT_EQ(Slot(41)->prior_value, 0u);
}

TEST_P(PathRunTest, ParamFourAsksForTheTug) {
    const PeerObjects peers = krta_add_peers(host_);
    krta_attach_entry(host_, peers.tug, RecordingTug);
    struct Case {
        const char *intent;
        float param4;
        bool towed;
    };
    const Case cases[] = {
        {"0: self-steered, the tug is not looked up", 0.0f, false},
        {"-0: self-steered", -0.0f, false},
        {"1: towed", 1.0f, true},
        {"NaN: towed", NAN, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.intent);
        TugSteps().clear();
        MarkLog();
        StartRun(c.param4);
        EXPECT_EQ(CallsOf(CallsSinceMark(), KRTA_FN_SEARCH_LAYER).size(), c.towed ? 4u : 0u);
        ExpectFirstStepFromTheStart();
        EXPECT_EQ(!TugSteps().empty(), c.towed);
    }
}

TEST_P(PathRunTest, WithoutATugInTheSceneTheRunSteersItself) {
    MarkLog();
    StartRun(1.0f);
    const std::vector<KrtaCall> start = CallsSinceMark();
    const std::vector<KrtaCall> searches = CallsOf(start, KRTA_FN_SEARCH_LAYER);
    ASSERT_EQ(searches.size(), 2u);
    EXPECT_EQ(std::wstring(searches[1].name), L"atl");
    EXPECT_EQ(searches[1].result, 0);
    ASSERT_EQ(CommandsSent(start).size(), 1u);
    EXPECT_EQ(CommandsSent(start)[0].handle, aircraft_);
    MarkLog();
    ExpectFirstStepFromTheStart();
    EXPECT_TRUE(CommandsSent(CallsSinceMark()).empty());
}

}  // namespace

INSTANTIATE_FOR_BOTH_AIRCRAFT(PathRunTest);
