// Spoilers (slot 21) and thrust reversers (slot 22): one-second two-way runs.
#include <math.h>

#include <string>
#include <vector>

#include "tests/wing/wing_fixture.h"

namespace {

// Checks that spoilers and thrust reversers share one kind of run: 1000 ms between stowed
// (progress 0) and deployed (progress 1), with the direction chosen by the command's parameter.
// TickOf builds the layer calls expected at a given progress, and PlayRun steps a run from the
// shared table and compares each tick. Further tests interrupt runs, finish them at once and read
// the pose back from the host. A command starts at the end opposite to its target, wherever the
// panels are.
enum { SPOILERS = 21, REVERSERS = 22 };

// One clock step of a run and the progress the tick must see after it.
struct RunStep {
    // The steps of a run add up to at least its 1000 ms.
    int32_t step_ms;
    // 0 is stowed and 1 deployed in both directions, so it falls during a stow.
    float progress;
};

// A command on idle panels and the steps that follow it to the run's end.
struct TwoWayRun {
    const char *intent;
    intptr_t param1;
    // The end opposite to the target: 1 for a stow, 0 for a deploy.
    float first_progress;            // the immediate tick's progress
    std::vector<RunStep> steps;      // the last one ends the run
};

// One table serves both slots. In the second run the steps total 1100 ms, so its last one
// overshoots the end and progress must stop at 1.
const std::vector<TwoWayRun> &TwoWayRuns() {
    static const std::vector<TwoWayRun> runs = {
        {"stow from stowed runs a full second down from deployed", 0, 1.0f,
         {{250, 0.75f}, {500, 0.25f}, {250, 0.0f}}},
        {"deploy from stowed runs up from stowed", 1, 0.0f,
         {{1, 0.001f}, {499, 0.5f}, {600, 1.0f}}},
        {"any nonzero parameter deploys", -1, 0.0f, {{750, 0.75f}, {250, 1.0f}}},
        {"a large parameter deploys", 7, 0.0f, {{1000, 1.0f}}},
    };
    return runs;
}

class SpoilerTest : public WingTest {
  protected:
    // Every layer the spoiler tick switches, in call order; pellan has four more than durro.
    std::vector<const wchar_t *> SwitchedLayers() const {
        if (IsPellan())
            return {L"spoiler", L"01_spoiler01", L"02_spoiler01", L"03_spoiler01", L"04_spoiler01"};
        return {L"spoiler"};
    }
    std::vector<const wchar_t *> Panels() const {
        return {L"X_spoiler01", L"X_spoiler02", L"X_spoiler03", L"X_spoiler04"};
    }
    // What the spoiler tick does at progress p: switches first, then the panels.
    std::vector<LayerCall> SpoilerTick(float p) const {
        std::vector<LayerCall> calls;
        for (const wchar_t *name : SwitchedLayers()) calls.push_back(Switch(name, p != 0.0f));
        // -80 x 0 would give -0, so the stowed angle is chosen separately. Otherwise the angle is
        // proportional: p = 0.25 gives -20 degrees.
        const float angle = p == 0.0f ? 0.0f : -80.0f * p;
        for (const wchar_t *name : Panels()) calls.push_back(Rotate(name, {angle, 0.0f, 0.0f}));
        return calls;
    }
    // The two engine layers are exact opposites and turn over at p = 0 only, so the smallest
    // progress already shows "engine_on". The slide is linear: p = 0.5 gives 0.25.
    std::vector<LayerCall> ReverserTick(float p) const {
        const Vec3 slide = {0.0f, 0.0f, 0.5f * p};
        return {Switch(L"engine_on", p != 0.0f), Switch(L"engine_off", p == 0.0f),
                Translate(L"Z_revon01", slide), Translate(L"Z_revon02", slide)};
    }
    // Any slot other than SPOILERS is taken as the reversers.
    std::vector<LayerCall> TickOf(int32_t slot, float p) const {
        return slot == SPOILERS ? SpoilerTick(p) : ReverserTick(p);
    }
    // Plays one run on slot and checks every tick.
    void PlayRun(int32_t slot, const TwoWayRun &run) {
        // A full second even when the panels already stand at the commanded end.
        EXPECT_EQ(Command(slot, run.param1), 1000);
        {
            SCOPED_TRACE("immediate tick");
            ExpectLayerCalls(host_, LastLayerCalls(), TickOf(slot, run.first_progress));
            ExpectVectorsFromSet3D(last_calls_);
        }
        int32_t elapsed = 0;
        for (const RunStep &step : run.steps) {
            SCOPED_TRACE("after " + std::to_string(elapsed + step.step_ms) + " ms");
            // Checked before the step, so it covers the time left after the previous one: steps of
            // 1, 499 and 600 ms see 1000, 999 and 500.
            EXPECT_EQ(Remaining(slot), 1000 - elapsed);
            Step(step.step_ms);
            elapsed += step.step_ms;
            ExpectLayerCalls(host_, LastLayerCalls(), TickOf(slot, step.progress));
            ExpectVectorsFromSet3D(last_calls_);
        }
        EXPECT_EQ(Slot(slot)->running, 0);
        EXPECT_EQ(Remaining(slot), 0);
        // Moves the clock once more after the end; a run left active would show up as layer calls.
        Step(100);
        EXPECT_TRUE(LastLayerCalls().empty()) << "an ended run is not ticked";
    }
};

TEST_P(SpoilerTest, InitLeavesSpoilersAndReversersStowed) {
    for (const wchar_t *name : SwitchedLayers()) EXPECT_EQ(State(name).visible, 0);
    for (const wchar_t *name : Panels()) EXPECT_EQ(State(name).rotation[0], 0.0f);
    EXPECT_EQ(State(L"engine_on").visible, 0);
    EXPECT_EQ(State(L"engine_off").visible, 1);
    EXPECT_EQ(State(L"Z_revon01").translation[2], 0.0f);
    EXPECT_EQ(State(L"Z_revon02").translation[2], 0.0f);
    EXPECT_EQ(Slot(SPOILERS)->running, 0);
    EXPECT_EQ(Slot(REVERSERS)->running, 0);
}

// The runs follow each other on one aircraft. The third and fourth therefore deploy panels that
// are already deployed, and must still start from progress 0.
TEST_P(SpoilerTest, SpoilerRunsFromRest) {
    for (const TwoWayRun &run : TwoWayRuns()) {
        SCOPED_TRACE(run.intent);
        PlayRun(SPOILERS, run);
    }
}

TEST_P(SpoilerTest, ReverserRunsFromRest) {
    for (const TwoWayRun &run : TwoWayRuns()) {
        SCOPED_TRACE(run.intent);
        PlayRun(REVERSERS, run);
    }
}

// The stowed pose is exactly (0, 0, 0): a negated zero would reach the host as -0.
TEST_P(SpoilerTest, StowedPanelsAreAtPositiveZero) {
    Command(SPOILERS, 0);
    Step(1000);
    for (const KrtaCall &c : LastLayerCalls())
        if (c.function == KRTA_FN_MOVE_LAYER) {
            // EXPECT_EQ takes -0 and 0 as equal, so the exact comparisons elsewhere cannot see the
            // sign.
            EXPECT_FALSE(signbit(c.vector_b[0]));
        }
}

// Two commands to one slot, the second arriving while the first still runs.
struct Interruption {
    const char *intent;
    int32_t slot;
    intptr_t first;        // first command's parameter
    int32_t after_ms;      // when the second command comes
    intptr_t second;       // second command's parameter
    // Progress of the second command's immediate tick. It depends on that command's direction, not
    // on the progress reached: a deploy interrupted at 0.6 by a stow restarts at 1.
    float restart_progress;
};

TEST_P(SpoilerTest, ANewCommandRestartsFromTheChosenDirectionsEnd) {
    const Interruption cases[] = {
        {"spoilers: stow while deploying jumps to deployed", SPOILERS, 1, 600, 0, 1.0f},
        {"spoilers: deploy while deploying jumps back to stowed", SPOILERS, 1, 600, 1, 0.0f},
        {"spoilers: deploy while stowing jumps to stowed", SPOILERS, 0, 250, 1, 0.0f},
        {"reversers: stow while deploying jumps to deployed", REVERSERS, 1, 600, 0, 1.0f},
        {"reversers: deploy while stowing jumps to stowed", REVERSERS, 0, 250, 1, 0.0f},
    };
    for (const Interruption &c : cases) {
        SCOPED_TRACE(c.intent);
        Command(c.slot, c.first);
        Step(c.after_ms);
        // The full length again, not just the part left to travel back.
        EXPECT_EQ(Command(c.slot, c.second), 1000);
        ExpectLayerCalls(host_, LastLayerCalls(), TickOf(c.slot, c.restart_progress));
        EXPECT_EQ(Remaining(c.slot), 1000);
        Step(500);
        // Halfway is 0.5 in either direction, so one expectation serves both stows and deploys.
        ExpectLayerCalls(host_, LastLayerCalls(), TickOf(c.slot, 0.5f));
        // Ends the run so that the next case does not start by interrupting it.
        FinishRuns();
    }
}

TEST_P(SpoilerTest, FinishAtOnceEndsAtTheChosenEnd) {
    const struct {
        const char *intent;
        int32_t slot;
        intptr_t param1;
        float end_progress;
    } cases[] = {
        {"spoilers deploy", SPOILERS, 1, 1.0f},
        {"spoilers stow", SPOILERS, 0, 0.0f},
        {"reversers deploy", REVERSERS, 1, 1.0f},
        {"reversers stow", REVERSERS, 0, 0.0f},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.intent);
        Command(c.slot, c.param1);
        // Leaves the run at 0.3 when deploying or 0.7 when stowing, so the finish has distance to
        // cover.
        Step(300);
        FinishRuns();
        ExpectLayerCalls(host_, LastLayerCalls(), TickOf(c.slot, c.end_progress));
        EXPECT_EQ(Slot(c.slot)->running, 0);
    }
}

// While the reversers are between stowed and deployed, only "engine_on" is shown.
TEST_P(SpoilerTest, ReverserShowsExactlyOneEngineLayerInMotion) {
    // Deploys first, so the stow that follows starts with the reversers really deployed.
    for (intptr_t param1 : {1, 0}) {
        SCOPED_TRACE(param1 ? "deploying" : "stowing");
        Command(REVERSERS, param1);
        // Samples at 250, 500 and 750 ms, strictly between the ends; the step after the loop
        // completes the 1000 ms.
        for (int k = 0; k < 3; ++k) {
            Step(250);
            EXPECT_EQ(State(L"engine_on").visible, 1);
            EXPECT_EQ(State(L"engine_off").visible, 0);
        }
        Step(250);
        EXPECT_EQ(State(L"engine_on").visible, param1 ? 1 : 0);
        EXPECT_EQ(State(L"engine_off").visible, param1 ? 0 : 1);
    }
}

// The host's own placement follows the calls: deployed panels and reversers where they belong.
TEST_P(SpoilerTest, DeployedPoseInTheScene) {
    Command(SPOILERS, 1);
    Command(REVERSERS, 1);
    // A single finish ends both runs, which also shows that the two slots can run side by side.
    FinishRuns();
    for (const wchar_t *name : SwitchedLayers()) EXPECT_EQ(State(name).visible, 1);
    for (const wchar_t *name : Panels()) EXPECT_FLOAT_EQ(State(name).rotation[0], -80.0f);
    EXPECT_FLOAT_EQ(State(L"Z_revon01").translation[2], 0.5f);
    EXPECT_FLOAT_EQ(State(L"Z_revon02").translation[2], 0.5f);
}

// The TEST_P bodies run once for each aircraft, and IsPellan inside them picks the expected
// layers.
INSTANTIATE_FOR_BOTH_AIRCRAFT(SpoilerTest);

}  // namespace
