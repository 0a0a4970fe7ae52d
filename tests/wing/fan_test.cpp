// Engine fans (slot 28): speed ramps, sequential and joint, the bladed fan's turn, the
// bladed/blurred cross-fade and the slot's self-stop.
#include <climits>
#include <string>
#include <vector>

#include "tests/wing/wing_fixture.h"

namespace {

// Drives the fan slot with a target percentage and a sequential or joint mode, steps the clock,
// and compares speeds, angles, returned ramp times and logged layer calls with values worked out
// here. Speeds and angles are read straight from the slot's state block, and FansDraw builds the
// expected draw from that same block, so it has to be called after the step it describes. A ramp
// starts from the previous target, so cases that share one aircraft first bring the fans to a
// known target. A second suite repeats the commands with the state block refused by the host.
enum { FANS = 28 };
// Sent as the second command parameter. The tests also use the mode as a truth value to pick
// labels and expected times, so SEQUENTIAL has to stay 0.
enum { SEQUENTIAL = 0, JOINT = 1 };

// The angle brought into [0, 360) one turn at a time.
float Wrapped(float angle) {
    while (angle < 0.0f) angle = angle + 360.0f;
    while (angle >= 360.0f) angle = angle - 360.0f;
    return angle;
}

class FanTest : public WingTest {
  protected:
    // The fan state block: engine 1 speed, angle, engine 2 speed, angle.
    const float *FanState() const { return reinterpret_cast<const float *>(Slot(FANS)->work_a); }
    float Engine1() const { return FanState()[0]; }
    float Engine2() const { return FanState()[2]; }
    float Angle1() const { return FanState()[1]; }
    float Angle2() const { return FanState()[3]; }
    bool Running() const { return Slot(FANS)->running != 0; }

    // The draw of one engine at speed s with its new angle.
    static std::vector<LayerCall> FanDraw(const wchar_t *bladed, const wchar_t *blurred, float s,
                                          float angle) {
        // Exactly 0 and exactly 100 are drawn without a rotation call; other speeds turn the
        // bladed fan first and then fade. The exact float comparison works because a ramp clamps
        // to its target instead of approaching it.
        if (s == 0.0f)
            return {Fade(bladed, 0), Fade(blurred, 255), Switch(bladed, 1), Switch(blurred, 0)};
        if (s == 100.0f)
            return {Fade(bladed, 255), Fade(blurred, 0), Switch(bladed, 0), Switch(blurred, 1)};
        std::vector<LayerCall> calls = {Rotate(bladed, {0.0f, 0.0f, angle})};
        if (s > 60.0f) {
            // The fade runs over the 40 percent above 60 and is truncated: speed 80 gives 0.5 x
            // 255 = 127.5, so 127. Valid up to 100 only, since 150 would give 573; the test of
            // higher targets therefore reads the scene instead of calling this helper.
            const int32_t u = int32_t((s - 60.0f) / 40.0f * 255.0f);
            // The blurred fan gets the complement of the truncated value, not a truncation of its
            // own, so the two transparencies add up to 255: 127 and 128 at speed 80.
            calls.insert(calls.end(), {Fade(bladed, u), Fade(blurred, 255 - u), Switch(bladed, 1),
                                       Switch(blurred, 1)});
        } else {
            calls.insert(calls.end(),
                         {Fade(bladed, 0), Fade(blurred, 255), Switch(bladed, 1), Switch(blurred, 0)});
        }
        return calls;
    }
    // A whole tick's draw: engine 1, then engine 2, at the speeds and angles now in the block.
    std::vector<LayerCall> FansDraw() const {
        // Since speeds and angles come from the block after the tick, a match shows that the draw
        // agrees with the state, not that the state is right. Tests check the speeds separately.
        std::vector<LayerCall> calls = FanDraw(L"Z_e1low", L"Z_e1high", Engine1(), Angle1());
        const std::vector<LayerCall> second = FanDraw(L"Z_e2low", L"Z_e2high", Engine2(), Angle2());
        calls.insert(calls.end(), second.begin(), second.end());
        return calls;
    }
    // Angle after a step of step_ms at speed s from angle a.
    static float Turned(float a, float s, int32_t step_ms) {
        // 100 percent is 1440 degrees per second, so 50 percent for 250 ms turns 0.5 x 1440 x 0.25
        // = 180 degrees. Results are compared with EXPECT_EQ, so reordering these float operations
        // could change the last bit and fail the tests.
        return Wrapped(a + s / 100.0f * 1440.0f * (float(step_ms) / 1000.0f));
    }
    // Brings both fans to a target and lets the ramp end.
    void Settle(intptr_t target) {
        Command(FANS, target, JOINT);
        // One step far longer than the ramps settled here, which take 20000 ms at most, relies on
        // the clamp at the target. Afterwards the slot has stopped for a target of 0 or 100 but is
        // still running for one in between.
        Step(INT32_MAX / 2);
    }
};

TEST_P(FanTest, InitLeavesBothFansStopped) {
    // The speed and angle accessors read through this pointer without a check, so a missing block
    // has to end the test here.
    ASSERT_NE(FanState(), nullptr);
    EXPECT_EQ(Engine1(), 0.0f);
    EXPECT_EQ(Engine2(), 0.0f);
    EXPECT_FALSE(Running());
    for (const wchar_t *bladed : {L"Z_e1low", L"Z_e2low"}) {
        EXPECT_EQ(State(bladed).visible, 1);
        EXPECT_EQ(State(bladed).transparency, 0);
    }
    for (const wchar_t *blurred : {L"Z_e1high", L"Z_e2high"}) {
        EXPECT_EQ(State(blurred).visible, 0);
        EXPECT_EQ(State(blurred).transparency, 255);
    }
}

// Speeds after each 1000 ms step, 5 percent per second.
struct RampSample {
    int32_t after_steps;
    float engine1;
    float engine2;
    bool running;
};

// The quoted time for the sequential mode is two full ramps, yet the slot stops after 39 steps
// instead of 40. Engine 1 already takes a whole 5 percent step in the tick in which engine 2
// reaches 100, so the two ramps share that tick.
TEST_P(FanTest, FromRestTo100) {
    const struct {
        const char *intent;
        intptr_t mode;
        int32_t expected_ms;
        std::vector<RampSample> samples;
        int32_t steps_to_stop;
    } cases[] = {
        {"sequential: engine 2 first, engine 1 starts in the tick engine 2 arrives", SEQUENTIAL,
         40000,
         {{1, 0, 5, true}, {19, 0, 95, true}, {20, 5, 100, true}, {21, 10, 100, true},
          {38, 95, 100, true}, {39, 100, 100, false}},
         39},
        {"joint: both together", JOINT, 20000,
         {{1, 5, 5, true}, {10, 50, 50, true}, {19, 95, 95, true}, {20, 100, 100, false}}, 20},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.intent);
        EXPECT_EQ(Command(FANS, 100, c.mode), c.expected_ms);
        EXPECT_TRUE(LastLayerCalls().empty()) << "the immediate tick does nothing";
        // A running fan slot reports -1 rather than a countdown, even while it is heading for 100,
        // where it will stop. Zero is reported once it has stopped.
        EXPECT_EQ(Remaining(FANS), -1);
        size_t next = 0;
        for (int32_t k = 1; k <= c.steps_to_stop; ++k) {
            Step(1000);
            // Samples are consumed in order, so they must be listed by rising after_steps; one out
            // of order would block those behind it.
            if (next < c.samples.size() && c.samples[next].after_steps == k) {
                const RampSample &s = c.samples[next++];
                SCOPED_TRACE("after " + std::to_string(k) + " s");
                EXPECT_EQ(Engine1(), s.engine1);
                EXPECT_EQ(Engine2(), s.engine2);
                EXPECT_EQ(Running(), s.running);
            }
        }
        // Catches samples that were passed over or lie beyond steps_to_stop, which would otherwise
        // go unchecked without a failure.
        EXPECT_EQ(next, c.samples.size());
        EXPECT_EQ(Remaining(FANS), 0);
        // Back to rest for the next case, which starts from a previous target of 0 again.
        Command(FANS, 0, JOINT);
        FinishRuns();
    }
}

// The time of one ramp is the change in percent, over 100, times 20000 ms, in single precision and
// truncated. The sequential time doubles the truncated value: 39 percent gives 7799 and then
// 15598, whereas truncating after doubling could give 15599.
TEST_P(FanTest, RampTimeIsTheShareOfAWholeChange) {
    const struct {
        const char *intent;
        intptr_t from, to, mode;
        int32_t expected_ms;
    } cases[] = {
        {"rest to 100, sequential: twice the ramp", 0, 100, SEQUENTIAL, 40000},
        {"rest to 100, joint", 0, 100, JOINT, 20000},
        {"rest to 50", 0, 50, JOINT, 10000},
        {"100 down to 50", 100, 50, JOINT, 10000},
        {"single precision: 0.39 x 20000 truncates to 7799", 0, 39, JOINT, 7799},
        {"single precision, sequential", 0, 39, SEQUENTIAL, 15598},
        {"single precision: 0.57 x 20000 stays 11400", 0, 57, JOINT, 11400},
        {"the current target again", 39, 39, SEQUENTIAL, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.intent);
        Settle(c.from);
        EXPECT_EQ(Command(FANS, c.to, c.mode), c.expected_ms);
        // The slot keeps the length of one engine's ramp in work_b in both modes, so the
        // sequential total has to be halved before comparing.
        const int32_t single_ramp_ms = c.mode == JOINT ? c.expected_ms : c.expected_ms / 2;
        EXPECT_EQ(Slot(FANS)->work_b, uintptr_t(single_ramp_ms));
    }
}

TEST_P(FanTest, RampTickDrawsEngine1ThenEngine2) {
    // Sequential mode gives the engines different speeds after one second, so swapped engines
    // would show up in the call list. The expected angle of 72 degrees is 0.05 x 1440 x 1 s, which
    // means the turn uses the speed reached in this tick, not the one before it.
    Command(FANS, 100, SEQUENTIAL);
    Step(1000);
    // Engine 1 still at 0; engine 2 at 5 percent has turned 72 degrees.
    std::vector<LayerCall> expected = FanDraw(L"Z_e1low", L"Z_e1high", 0.0f, 0.0f);
    const std::vector<LayerCall> engine2 = FanDraw(L"Z_e2low", L"Z_e2high", 5.0f, 72.0f);
    expected.insert(expected.end(), engine2.begin(), engine2.end());
    ExpectLayerCalls(host_, LastLayerCalls(), expected);
    ExpectVectorsFromSet3D(last_calls_);
    EXPECT_EQ(Angle1(), 0.0f);
    EXPECT_EQ(Angle2(), 72.0f);
}

// Time left over after engine 2 arrives is not divided between the engines. In the part-way case
// engine 2 stands at 75 after 15000 ms and needs 5000 ms more, but engine 1 still moves by the
// whole 10000 ms step and reaches 50.
TEST_P(FanTest, OvershootInOneAdvanceClampsToTheTarget) {
    const struct {
        const char *intent;
        intptr_t from;            // settled target first
        intptr_t target;
        intptr_t mode;
        int32_t lead_ms;          // a first ordinary step
        int32_t big_ms;           // the overshooting step
        float engine1, engine2;
        bool running;
    } cases[] = {
        {"sequential from rest: engine 1 moves in the tick engine 2 arrives", 0, 100, SEQUENTIAL,
         0, 25000, 100, 100, false},
        {"sequential part-way: engine 1 moves a full step", 0, 100, SEQUENTIAL, 15000, 10000, 50,
         100, true},
        {"joint from rest", 0, 100, JOINT, 0, 25000, 100, 100, false},
        {"sequential run-down from full", 100, 0, SEQUENTIAL, 0, 30000, 0, 0, false},
        {"joint to 50 stays running", 0, 50, JOINT, 2000, 20000, 50, 50, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.intent);
        Settle(c.from);
        Command(FANS, c.target, c.mode);
        // A lead of 0 makes the overshooting step the first one after the command.
        if (c.lead_ms) Step(c.lead_ms);
        Step(c.big_ms);
        EXPECT_EQ(Engine1(), c.engine1);
        EXPECT_EQ(Engine2(), c.engine2);
        EXPECT_EQ(Running(), c.running);
        ExpectLayerCalls(host_, LastLayerCalls(), FansDraw());
    }
}

TEST_P(FanTest, Target50TurnsAt720DegreesPerSecondAndNeverStops) {
    EXPECT_EQ(Command(FANS, 50, JOINT), 10000);
    Step(10000);
    // The angle checks below assume a steady 50 percent, so a ramp that ended anywhere else must
    // stop the test here.
    ASSERT_EQ(Engine1(), 50.0f);
    ASSERT_EQ(Engine2(), 50.0f);
    for (int32_t step : {250, 125, 1000, 16}) {
        SCOPED_TRACE("step " + std::to_string(step));
        const float a1 = Angle1(), a2 = Angle2();
        Step(step);
        EXPECT_EQ(Angle1(), Turned(a1, 50.0f, step));
        EXPECT_EQ(Angle2(), Turned(a2, 50.0f, step));
        EXPECT_EQ(State(L"Z_e1low").rotation[2], Angle1());
        ExpectLayerCalls(host_, LastLayerCalls(), FansDraw());
    }
    // 250 ms at 720 deg/s is half a turn.
    const float before = Angle1();
    Step(250);
    EXPECT_EQ(Angle1(), Wrapped(before + 180.0f));
    // 100 s at 720 degrees per second is 200 whole turns. The slot must still be running after
    // that, because an intermediate speed has no end of its own.
    Step(100000);
    EXPECT_TRUE(Running());
    EXPECT_EQ(Remaining(FANS), -1);
    for (const wchar_t *bladed : {L"Z_e1low", L"Z_e2low"}) {
        EXPECT_EQ(State(bladed).transparency, 0);
        EXPECT_EQ(State(bladed).visible, 1);
    }
    for (const wchar_t *blurred : {L"Z_e1high", L"Z_e2high"}) {
        EXPECT_EQ(State(blurred).transparency, 255);
        EXPECT_EQ(State(blurred).visible, 0);
        EXPECT_EQ(State(blurred).rotation[2], 0.0f) << "the blurred fan never turns";
    }
}

TEST_P(FanTest, CrossFadeBetween60And100) {
    const struct {
        intptr_t target;
        int32_t bladed, blurred;
        int32_t bladed_shown, blurred_shown;
    } cases[] = {
        {60, 0, 255, 1, 0},      // still only the bladed fan
        {61, 6, 249, 1, 1},      // (1 / 40) x 255 = 6.375
        {80, 127, 128, 1, 1},    // 127.5 truncated
        {99, 248, 7, 1, 1},      // 248.625
        {100, 255, 0, 0, 1},     // only the blurred fan, nothing turns
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("target " + std::to_string(c.target));
        Settle(c.target);
        // For the targets below 100 the slot is still running, so this is an ordinary tick at the
        // settled speed. At 100 it has already stopped, and the scene must keep what the last ramp
        // tick drew.
        Step(16);
        for (const wchar_t *bladed : {L"Z_e1low", L"Z_e2low"}) {
            EXPECT_EQ(State(bladed).transparency, c.bladed);
            EXPECT_EQ(State(bladed).visible, c.bladed_shown);
        }
        for (const wchar_t *blurred : {L"Z_e1high", L"Z_e2high"}) {
            EXPECT_EQ(State(blurred).transparency, c.blurred);
            EXPECT_EQ(State(blurred).visible, c.blurred_shown);
        }
    }
}

// Repeating the target gives a ramp of 0 ms, and the command itself sets both speeds to the target
// before another step. With target 100, 5000 ms brings the fans to 25 percent, and the repeat
// jumps them to 100. The next tick still draws, then stops the slot if the speed is 0 or 100.
TEST_P(FanTest, CommandEqualToTheCurrentTarget) {
    const struct {
        const char *intent;
        intptr_t first;           // target of a first command
        int32_t ramp_ms;          // clock time before the repeat
        intptr_t mode;
        float speed;              // both speeds right after the repeat
        bool running_after_tick;
    } cases[] = {
        {"at rest, 0 again", 0, 0, SEQUENTIAL, 0, false},
        {"half-way to 100 cuts the ramp short", 100, 5000, JOINT, 100, false},
        {"half-way to 100, sequential", 100, 5000, SEQUENTIAL, 100, false},
        {"at 50 keeps turning", 50, 20000, JOINT, 50, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.intent);
        Command(FANS, c.first, JOINT);
        if (c.ramp_ms) Step(c.ramp_ms);
        EXPECT_EQ(Command(FANS, c.first, c.mode), 0);
        EXPECT_EQ(Engine1(), c.speed);
        EXPECT_EQ(Engine2(), c.speed);
        Step(1000);
        EXPECT_EQ(Engine1(), c.speed) << "no speed changes";
        EXPECT_EQ(Engine2(), c.speed);
        EXPECT_EQ(Running(), c.running_after_tick);
        ExpectLayerCalls(host_, LastLayerCalls(), FansDraw());
        Command(FANS, 0, JOINT);
        FinishRuns();
    }
}

TEST_P(FanTest, ANewCommandWhileRampingStartsFromThePreviousTarget) {
    Command(FANS, 100, JOINT);
    Step(5000);
    ASSERT_EQ(Engine1(), 25.0f);
    // The change is measured from the old target of 100, not from the 25 percent reached: 50 / 100
    // x 20000 = 10000 ms. The speeds jump to 100 as well, so the ramp to 50 runs downwards.
    EXPECT_EQ(Command(FANS, 50, JOINT), 10000);
    EXPECT_EQ(Engine1(), 100.0f);
    EXPECT_EQ(Engine2(), 100.0f);
    Step(1000);
    EXPECT_EQ(Engine1(), 95.0f);
    EXPECT_EQ(Engine2(), 95.0f);
}

TEST_P(FanTest, FinishAtOnceRampsOneLoopLength) {
    const struct {
        const char *intent;
        intptr_t from, target, mode;
        float speed;
        bool running;
    } cases[] = {
        {"sequential rest to 100", 0, 100, SEQUENTIAL, 100, false},
        {"joint rest to 100", 0, 100, JOINT, 100, false},
        {"sequential 100 to 0", 100, 0, SEQUENTIAL, 0, false},
        {"target 50 keeps turning", 0, 50, JOINT, 50, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.intent);
        Settle(c.from);
        Command(FANS, c.target, c.mode);
        FinishRuns();
        // Finishing at once is a tick of 20000 ms, worth 100 percent of speed, which covers any
        // change between 0 and 100. It is enough for the sequential mode too, since engine 1 moves
        // in the same tick in which engine 2 arrives.
        EXPECT_EQ(Slot(FANS)->step_ms, 20000);
        EXPECT_EQ(Engine1(), c.speed);
        EXPECT_EQ(Engine2(), c.speed);
        EXPECT_EQ(Running(), c.running);
        ExpectLayerCalls(host_, LastLayerCalls(), FansDraw());
    }
}

// The step comes in the middle of a ramp, at 15 percent, where a tick of any length would have
// something to move and draw.
TEST_P(FanTest, ZeroLengthStepsChangeNothing) {
    Command(FANS, 100, JOINT);
    Step(3000);
    const float e1 = Engine1(), a2 = Angle2();
    Step(0);
    EXPECT_TRUE(LastLayerCalls().empty());
    EXPECT_EQ(Engine1(), e1);
    EXPECT_EQ(Angle2(), a2);
}

// Targets above 100 are accepted: the fan is an intermediate speed that turns and keeps the
// slot running, and the cross-fade holds at fully blurred instead of leaving 0..255.
TEST_P(FanTest, TargetsAbove100TurnFullyBlurred) {
    const struct {
        const char *intent;
        intptr_t target;
        int32_t sequential_ms, joint_ms;
    } cases[] = {
        {"150 percent", 150, 60000, 30000},
        {"1000 percent", 1000, 400000, 200000},
        {"a speed whose cross-fade would overflow 32 bits", 400000000, INT32_MAX, INT32_MAX},
    };
    for (const auto &c : cases) {
        for (intptr_t mode : {SEQUENTIAL, JOINT}) {
            SCOPED_TRACE(std::string(c.intent) + (mode ? ", joint" : ", sequential"));
            EXPECT_EQ(Command(FANS, c.target, mode), mode ? c.joint_ms : c.sequential_ms);
            // The ramp to 400000000 percent is saturated at INT32_MAX ms, and one step of that
            // length must still reach the target exactly. The bladed layer stays switched on
            // though fully transparent, unlike at exactly 100, where it is switched off.
            Step(INT32_MAX);
            EXPECT_EQ(Engine1(), float(c.target));
            EXPECT_EQ(Engine2(), float(c.target));
            EXPECT_TRUE(Running());
            for (const wchar_t *bladed : {L"Z_e1low", L"Z_e2low"}) {
                EXPECT_EQ(State(bladed).transparency, 255);
                EXPECT_EQ(State(bladed).visible, 1);
            }
            for (const wchar_t *blurred : {L"Z_e1high", L"Z_e2high"}) {
                EXPECT_EQ(State(blurred).transparency, 0);
                EXPECT_EQ(State(blurred).visible, 1);
            }
            // Just the range is checked: after so long a step at such speeds, what matters is that
            // the angle has been brought back into one turn.
            EXPECT_GE(Angle1(), 0.0f);
            EXPECT_LT(Angle1(), 360.0f);
            // Back to rest: the next command ramps from 0 again.
            Command(FANS, 0, JOINT);
            // Coming down from the huge target saturates as well, so the return to rest needs the
            // longest step too.
            Step(INT32_MAX);
            EXPECT_FALSE(Running());
        }
    }
}

// Ramp times beyond 32 bits saturate: -1 is read as the target 4294967295 percent.
TEST_P(FanTest, HugeTargetsSaturateTheRampTime) {
    // Both the single ramp in work_b and the sequential total stop at INT32_MAX, so doubling must
    // not wrap. The way back to 0 is measured as a distance and saturates in the same way.
    EXPECT_EQ(Command(FANS, -1, SEQUENTIAL), INT32_MAX);
    EXPECT_EQ(Slot(FANS)->work_b, uintptr_t(INT32_MAX));
    EXPECT_EQ(Command(FANS, -1, JOINT), 0) << "the same target again";
    EXPECT_EQ(Command(FANS, 0, JOINT), INT32_MAX);
}

INSTANTIATE_FOR_BOTH_AIRCRAFT(FanTest);

// The host runs out of memory exactly at the fan state block: the fan slot is registered
// without it, and its commands and ticks must not write through the null block.
class FanWithoutStateTest : public AircraftTest {
  protected:
    // Successful allocations and resizes of CMD_INIT before the fan state block's request.
    int64_t AllocationsBeforeFanState() {
        // A first, unrestricted CMD_INIT serves as a rehearsal. The count is used as a limit for a
        // second one, so it holds as long as both make the same requests in the same order.
        MarkLog();
        EXPECT_EQ(Init(), 1u);
        int64_t count = 0;
        bool after_fan_layers = false;
        for (const KrtaCall &c : CallsSinceMark()) {
            if (c.function == KRTA_FN_SEARCH_LAYER && std::wstring(c.name) == L"Z_e2high")
                after_fan_layers = true;
            const bool allocates = c.function == KRTA_FN_ALLOC_MEMORY ||
                                   c.function == KRTA_FN_RESIZE_MEMORY;
            if (!allocates) continue;
            // The lookup of Z_e2high is the landmark: the first new allocation after it is taken
            // to be the state block. A resize in between is counted and passed over. Moving the
            // block's allocation ahead of the lookups would break this.
            if (after_fan_layers && c.function == KRTA_FN_ALLOC_MEMORY) return count;
            if (c.result) ++count;
        }
        ADD_FAILURE() << "no allocation after the fan layers' lookup";
        return count;
    }
};

TEST_P(FanWithoutStateTest, FanCommandsDoNothing) {
    const int64_t n = AllocationsBeforeFanState();
    ASSERT_EQ(Send(CMD_TERMINATE), 1u);
    krta_fail_memory_after(host_, n);
    ASSERT_EQ(Init(), 1u);
    krta_fail_memory_after(host_, -1);
    // Without a refusal the block would exist and the checks below would prove nothing.
    EXPECT_GE(Memory().refusals, 1u);
    ActionSlot *fans = Slot(FANS);
    ASSERT_NE(fans, nullptr) << "the fan slot itself is registered";
    ASSERT_EQ(fans->work_a, 0u) << "its state block was refused";

    for (intptr_t mode : {SEQUENTIAL, JOINT}) {
        SCOPED_TRACE(mode ? "joint" : "sequential");
        MarkLog();
        EXPECT_EQ(Send(FANS, 100, mode), 0u);
        EXPECT_EQ(fans->running, 0);
        Advance(1000);
        Advance(-1);
        // A layer call is traced to the fans by its handle, so calls made for other layers during
        // these steps do no harm.
        for (const KrtaCall &c : CallsSinceMark())
            for (const wchar_t *name : {L"Z_e1low", L"Z_e1high", L"Z_e2low", L"Z_e2high"})
                EXPECT_NE(c.handle, FindLayer(host_, name)) << "a fan layer was touched";
    }
    // A run that is somehow under way is stopped by its tick instead of ticking forever.
    fans->running = 1;
    Advance(16);
    EXPECT_EQ(fans->running, 0);
}

INSTANTIATE_FOR_BOTH_AIRCRAFT(FanWithoutStateTest);

}  // namespace
