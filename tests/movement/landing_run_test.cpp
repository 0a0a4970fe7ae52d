// The landing run (slot 42) through the export: the start-up commands, the phase commands on
// the way down, the height profile and rocking sent to the layer, the touchdown notice to
// "Slip", and braking to a stop.
#include <gtest/gtest.h>

#include <math.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/movement/movement_support.h"

namespace {

const intptr_t kOption = 7;   // param1, passed on to the sequences
const int32_t kStepMs = 100;
const int kMaxAdvances = 5000;

// One clock step of the run as the host saw it.
struct RunTick {
    float r_before;   // distance at the start of the tick (the previous move's z), m
    float height;     // the move's y, m
    float r;          // the move's z, m
    float roll;       // the move's rotation about z, deg
    std::vector<KrtaCall> commands;   // commands sent to objects during the tick
    int slip_searches;                // look-ups of "Slip"
};

int CountSlipSearches(const std::vector<KrtaCall> &calls) {
    int n = 0;
    for (const KrtaCall &c : CallsOf(calls, KRTA_FN_SEARCH_LAYER))
        if (std::wstring(c.name) == L"Slip") ++n;
    return n;
}

// The commands among calls with that code, to that object.
std::vector<KrtaCall> WithCode(const std::vector<KrtaCall> &commands, int32_t code) {
    std::vector<KrtaCall> out;
    for (const KrtaCall &c : commands)
        if (c.code == code) out.push_back(c);
    return out;
}

// The rocking roll for a phase in ms and a height, in double: 3 sin(6 pi h) + sin(10 pi h)
// with h the phase over 20 s, faded below 10 m.
double ExpectedRoll(double phase_ms, double height) {
    const double h = phase_ms / 20000.0;
    const double full = 3.0 * sin(6.0 * kPiDouble * h) + sin(10.0 * kPiDouble * h);
    return height < 10.0 ? height / 10.0 * full : full;
}

// The height profile at distance r: the glide slope, bent into the flare below 200 m.
double ExpectedHeight(double r) {
    if (r < 0.0) return 0.0;
    if (r >= 200.0) return 0.15 * r - 5.0;
    return 0.1 * r + r * r / 8000.0;
}

class LandingRunTest : public AircraftTest {
  protected:
    void SetUp() override {
        AircraftTest::SetUp();
        ASSERT_EQ(Init(), 1u);
    }
    uint32_t StartRun(float distance, intptr_t option = kOption) {
        return Send(42, option, aircraft_, distance);
    }
    bool Running() const { return Slot(42)->running != 0; }
    // Runs the clock in steps until the run ends; one entry per step that moved the layer.
    std::vector<RunTick> RunToTheEnd(float r_before) {
        std::vector<RunTick> ticks;
        for (int i = 0; i < kMaxAdvances && Running(); ++i) {
            MarkLog();
            Advance(kStepMs);
            const std::vector<KrtaCall> calls = CallsSinceMark();
            const std::vector<KrtaCall> moves = PlacementsOf(calls, aircraft_);
            EXPECT_EQ(moves.size(), 1u);
            if (moves.size() != 1) break;
            RunTick t = {r_before, moves[0].vector_a[1], moves[0].vector_a[2],
                         moves[0].vector_b[2], CommandsSent(calls), CountSlipSearches(calls)};
            ticks.push_back(t);
            r_before = t.r;
        }
        EXPECT_FALSE(Running()) << "the run did not end";
        return ticks;
    }
};

TEST_P(LandingRunTest, FromAThousandMetres) {
    const uint32_t slip = krta_add_slip(host_, 0);
    MarkLog();
    EXPECT_EQ(StartRun(1000.0f), 0xFFFFFFFFu);
    const std::vector<KrtaCall> start = CallsSinceMark();
    // 8, 9 and 10 to the own object, each finished at once; no phase command from the three
    // start-up ticks (r stays above 200).
    const std::vector<KrtaCall> commands = CommandsSent(start);
    const int32_t expected_codes[] = {8, CMD_ADVANCE, 9, CMD_ADVANCE, 10, CMD_ADVANCE};
    ASSERT_EQ(commands.size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(commands[i].handle, aircraft_);
        EXPECT_EQ(commands[i].code, expected_codes[i]);
        EXPECT_EQ(commands[i].int_args[0], commands[i].code == CMD_ADVANCE ? -1 : kOption);
        EXPECT_EQ(commands[i].int_args[1], 0);
        EXPECT_EQ(commands[i].real_args[0], 0.0f);
        EXPECT_EQ(commands[i].real_args[1], 0.0f);
    }
    // Three one-second ticks at 200 km/h, then the dispatch's tick of 0 ms.
    const std::vector<KrtaCall> moves = PlacementsOf(start, aircraft_);
    ASSERT_EQ(moves.size(), 4u);
    const double r_after[] = {1000.0 - 500.0 / 9.0, 1000.0 - 1000.0 / 9.0,
                              1000.0 - 1500.0 / 9.0, 1000.0 - 1500.0 / 9.0};
    const double r_before[] = {1000.0, r_after[0], r_after[1], r_after[2]};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(moves[i].vector_a[2], r_after[i], 1e-3);
        EXPECT_NEAR(moves[i].vector_a[1], ExpectedHeight(r_before[i]), 1e-3);
    }
    EXPECT_NEAR(Slot(42)->real_a, 833.3333, 1e-3);
    EXPECT_EQ(Remaining(42), -1);
    EXPECT_EQ(slip_notice_count(host_), 0u);

    const std::vector<RunTick> ticks = RunToTheEnd(moves[3].vector_a[2]);
    ASSERT_FALSE(ticks.empty());
    int flares = 0, slip_searches = CountSlipSearches(start);
    std::vector<size_t> lowering, braking, notices;
    for (size_t i = 0; i < ticks.size(); ++i) {
        SCOPED_TRACE(i);
        const RunTick &t = ticks[i];
        slip_searches += t.slip_searches;
        EXPECT_NEAR(t.height, ExpectedHeight(t.r_before), 1e-3);
        // The rocking phase: 3 s from the start-up ticks, then 100 ms a tick, 20 s a period.
        const double phase = fmod(3000.0 + kStepMs * double(i + 1), 20000.0);
        EXPECT_NEAR(t.roll, ExpectedRoll(phase, t.height), 1e-4);
        const std::vector<KrtaCall> flare = WithCode(t.commands, 11);
        const bool in_flare_region = t.r_before >= -100.0f && t.r_before < 200.0f;
        ASSERT_EQ(flare.size(), in_flare_region ? 1u : 0u);
        if (!flare.empty()) {
            ++flares;
            EXPECT_EQ(flare[0].handle, aircraft_);
            EXPECT_EQ(flare[0].int_args[0], kOption);
            EXPECT_EQ(flare[0].real_args[1], t.height);
        }
        for (const KrtaCall &c : WithCode(t.commands, 12)) {
            EXPECT_EQ(c.int_args[0], kOption);
            lowering.push_back(i);
        }
        for (const KrtaCall &c : WithCode(t.commands, 13)) {
            EXPECT_EQ(c.int_args[0], kOption);
            braking.push_back(i);
        }
        for (const KrtaCall &c : t.commands)
            if (c.handle == slip) notices.push_back(i);
    }
    EXPECT_GT(flares, 0);
    // 12 once, on the first tick that begins below -100; 13 once, on the first below -300.
    ASSERT_EQ(lowering.size(), 1u);
    EXPECT_LT(ticks[lowering[0]].r_before, -100.0f);
    EXPECT_GE(ticks[lowering[0] - 1].r_before, -100.0f);
    ASSERT_EQ(braking.size(), 1u);
    EXPECT_LT(ticks[braking[0]].r_before, -300.0f);
    EXPECT_GE(ticks[braking[0] - 1].r_before, -300.0f);

    // One notice, on the first tick with height 0, carrying that tick's position.
    ASSERT_EQ(notices.size(), 1u);
    const size_t touchdown = notices[0];
    EXPECT_EQ(ticks[touchdown].height, 0.0f);
    EXPECT_GT(ticks[touchdown - 1].height, 0.0f);
    ASSERT_EQ(slip_notice_count(host_), 1u);
    const SlipNotice *notice = slip_notice_at(host_, 0);
    EXPECT_EQ(notice->slip_object, slip);
    EXPECT_EQ(notice->sender, aircraft_);
    ASSERT_TRUE(notice->has_position);
    const float position[4] = {0.0f, 0.0f, ticks[touchdown].r, 0.0f};
    EXPECT_EQ(memcmp(notice->position, position, sizeof position), 0);
    EXPECT_EQ(notice->heading, 180.0f);
    EXPECT_EQ(notice->speed, 200.0f);
    EXPECT_EQ(slip_searches, 1);

    // Braking from 200 km/h at 10 km/h per second: 200 ticks of 100 ms from the first braking
    // tick, the last of which leaves r where it was.
    EXPECT_EQ(ticks.size() - braking[0], 200u);
    EXPECT_EQ(ticks.back().r, ticks.back().r_before);
    EXPECT_LT(ticks[ticks.size() - 2].r, ticks[ticks.size() - 2].r_before);
    EXPECT_EQ(Remaining(42), 0);
    MarkLog();
    Advance(kStepMs);
    EXPECT_TRUE(PlacementsOf(CallsSinceMark(), aircraft_).empty());
}

TEST_P(LandingRunTest, StartPastTheBrakingPoint) {
    const uint32_t slip = krta_add_slip(host_, 0);
    MarkLog();
    EXPECT_EQ(StartRun(-500.0f), 0xFFFFFFFFu);
    // The first start-up tick deploys spoilers and reversers, gives the notice and begins
    // braking; setting the phase to 10 makes the third tick send 13 again.
    const std::vector<KrtaCall> commands = CommandsSent(CallsSinceMark());
    const struct {
        uint32_t handle;
        int32_t code;
    } expected[] = {{aircraft_, 8},  {aircraft_, CMD_ADVANCE}, {aircraft_, 13},
                    {slip, 2},       {aircraft_, 9},           {aircraft_, CMD_ADVANCE},
                    {aircraft_, 10}, {aircraft_, CMD_ADVANCE}, {aircraft_, 13}};
    ASSERT_EQ(commands.size(), sizeof expected / sizeof expected[0]);
    for (size_t i = 0; i < commands.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(commands[i].handle, expected[i].handle);
        EXPECT_EQ(commands[i].code, expected[i].code);
    }
    ASSERT_EQ(slip_notice_count(host_), 1u);
    EXPECT_EQ(slip_notice_at(host_, 0)->speed, 190.0f);
    EXPECT_NEAR(slip_notice_at(host_, 0)->position[2], -500.0 - 190.0 / 3.6, 1e-3);
    EXPECT_EQ(Slot(42)->real_b, 170.0f);
    EXPECT_EQ(Slot(42)->work_a, 13u);

    // 170 km/h left: 17 s to the stop, with no further command or notice.
    const std::vector<RunTick> ticks = RunToTheEnd(Slot(42)->real_a);
    EXPECT_EQ(ticks.size(), 170u);
    for (const RunTick &t : ticks) EXPECT_TRUE(t.commands.empty());
    EXPECT_EQ(slip_notice_count(host_), 1u);
}

TEST_P(LandingRunTest, WithoutSlipTheRunLandsAndLooksOnlyOnce) {
    MarkLog();
    StartRun(30.0f);
    // The start-up ticks already bring it down.
    const std::vector<KrtaCall> start = CallsSinceMark();
    int searches = CountSlipSearches(start);
    EXPECT_EQ(searches, 1);
    for (const KrtaCall &c : CommandsSent(start)) EXPECT_EQ(c.handle, aircraft_);
    const std::vector<RunTick> ticks = RunToTheEnd(Slot(42)->real_a);
    for (const RunTick &t : ticks) {
        searches += t.slip_searches;
        for (const KrtaCall &c : t.commands) EXPECT_EQ(c.handle, aircraft_);
    }
    EXPECT_EQ(searches, 1);
    EXPECT_EQ(Slot(42)->work_b, 1u);
    EXPECT_EQ(ticks.back().r, ticks.back().r_before);
}

TEST_P(LandingRunTest, EveryStartBeginsANewRun) {
    krta_add_slip(host_, 0);
    StartRun(20.0f, 0);
    RunToTheEnd(Slot(42)->real_a);
    ASSERT_EQ(slip_notice_count(host_), 1u);
    // Past the braking point the slot stopped; a new start resets distance, speed and phase.
    StartRun(20.0f, 0);
    EXPECT_TRUE(Running());
    EXPECT_EQ(Slot(42)->real_b, 200.0f);
    EXPECT_NEAR(Slot(42)->real_a, 20.0 - 1500.0 / 9.0, 1e-3);
    EXPECT_EQ(Slot(42)->real_c, 3000.0f);
    EXPECT_EQ(slip_notice_count(host_), 2u);
}

// The option reaches every phase command (8 to 13) as the signed 32-bit number the host reads,
// however wide the parameter that carried it.
struct OptionCase {
    int64_t option;    // param1 of the start
    int32_t received;  // param1 of each phase command
    const char *intent;
};
const OptionCase kOptionCases[] = {
    {7, 7, "a small option as it is"},
    {-2, -2, "a negative option keeps its sign"},
    {int64_t(0x100000005), 5, "above 32 bits: only the low 32 bits"},
    {int64_t(0xFFFFFFFF), -1, "32 bits all set: read as signed"},
    {int64_t(0x180000000), INT32_MIN, "the low 32 bits' sign bit set"},
};

TEST_P(LandingRunTest, PhaseCommandsCarryTheOptionAsASigned32BitNumber) {
    for (const OptionCase &c : kOptionCases) {
        if (intptr_t(c.option) != c.option) continue;  // wider than a parameter of this build
        SCOPED_TRACE(c.intent);
        krta_add_slip(host_, 0);
        MarkLog();
        StartRun(300.0f, intptr_t(c.option));
        std::vector<KrtaCall> commands = CommandsSent(CallsSinceMark());
        for (const RunTick &t : RunToTheEnd(Slot(42)->real_a))
            commands.insert(commands.end(), t.commands.begin(), t.commands.end());
        std::vector<int32_t> codes;
        for (const KrtaCall &command : commands) {
            if (command.handle != aircraft_ || command.code < 8 || command.code > 13) continue;
            codes.push_back(command.code);
            EXPECT_EQ(command.int_args[0], intptr_t(c.received)) << "command " << command.code;
        }
        // Every phase command was seen at least once.
        for (int32_t code = 8; code <= 13; ++code)
            EXPECT_NE(std::find(codes.begin(), codes.end(), code), codes.end()) << code;
    }
}

TEST_P(LandingRunTest, RockingPhaseWrapsAfterAWholePeriod) {
    StartRun(100000.0f);
    ASSERT_EQ(Slot(42)->real_c, 3000.0f);
    struct Case {
        const char *intent;
        int32_t step_ms;
        float phase;   // expected rocking phase after the step, ms
    };
    const Case cases[] = {
        {"exactly one period stays", 17000, 20000.0f},
        {"past one period wraps", 100, 100.0f},
        {"two periods and more", 40000, 100.0f},
        {"an exact multiple keeps a whole period", 39900, 20000.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.intent);
        Advance(c.step_ms);
        EXPECT_EQ(Slot(42)->real_c, c.phase);
    }
}

// A long step is brought back one period at a time, each difference rounded to single
// precision: far out the rounding leaves other bits than an exact remainder would.
TEST_P(LandingRunTest, RockingPhaseOfALongStepIsBroughtBackOnePeriodAtATime) {
    struct Case {
        const char *intent;
        int32_t step_ms;
        float phase;   // rocking phase after one step from the start-up phase of 3000 ms, ms
    };
    const Case cases[] = {
        {"64 periods and the start-up phase: exact", 1280000, 3000.0f},
        {"3e8 ms: the sum rounds to 300003008", 300000000, 3008.0f},
        {"6e8 ms: the periods taken off round too", 600000000, 4096.0f},
        {"1.5e9 ms", 1500000000, 6400.0f},
        {"the longest step", INT32_MAX, 7808.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.intent);
        StartRun(1.0e12f);
        ASSERT_EQ(Slot(42)->real_c, 3000.0f);
        Advance(c.step_ms);
        EXPECT_EQ(Slot(42)->real_c, c.phase);
    }
}

TEST_P(LandingRunTest, AHugeClockStepStaysFiniteAndQuick) {
    StartRun(1000.0f);
    MarkLog();
    Advance(INT32_MAX);
    const std::vector<KrtaCall> moves = PlacementsOf(CallsSinceMark(), aircraft_);
    ASSERT_EQ(moves.size(), 1u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(isfinite(moves[0].vector_a[i]));
        EXPECT_TRUE(isfinite(moves[0].vector_b[i]));
    }
    EXPECT_GT(Slot(42)->real_c, 0.0f);
    EXPECT_LE(Slot(42)->real_c, 20000.0f);
    // Far past the braking point now: the next tick brakes and the run goes on to a stop.
    RunToTheEnd(moves[0].vector_a[2]);
}

}  // namespace

INSTANTIATE_FOR_BOTH_AIRCRAFT(LandingRunTest);
