// Landing lights (slot 33) in both forms and the two front-light channels (slot 34).
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "tests/lights/lights_test_support.h"

namespace {

const int32_t kNoCommand = INT32_MIN;

// One step of a landing-light scenario: an optional command, then clock time, then the state.
struct LandingStep {
    const char *intent;
    int32_t command;     // param1 of a slot-33 command, or kNoCommand
    int32_t advance_ms;  // clock time after the command; 0: none
    float level_a;       // pellan: lamps 1 and 2 of each side; durro: both lamps
    float level_b;       // pellan: lamp 3 of each side; durro: unused
    int32_t shown;
};

// pellan fades from the brightness the last completed run reached to the commanded one.
// Authored levels: lamps 1 and 2 at 2.5, lamp 3 at 1.5. After CMD_INIT: 0 %, shown at 0.
const LandingStep kBlendSteps[] = {
    {"on to 100: the immediate tick shows all six at level 0", 100, 0, 0.0f, 0.0f, 1},
    {"half way: half the authored levels", kNoCommand, 500, 1.25f, 0.75f, 1},
    {"run complete: the authored levels", kNoCommand, 500, 2.5f, 1.5f, 1},
    {"off: the immediate tick hides them at full level", 0, 0, 2.5f, 1.5f, 0},
    {"a quarter into the fade-out: shown again, three quarters", kNoCommand, 250, 1.875f, 1.125f, 1},
    {"fade-out complete: shown at level 0", kNoCommand, 750, 0.0f, 0.0f, 1},
    {"on to 100, interrupted half way", 100, 500, 1.25f, 0.75f, 1},
    {"50 restarts from the last completed run's 0 %", 50, 0, 0.0f, 0.0f, 1},
    {"half way from 0 to 50", kNoCommand, 500, 0.625f, 0.375f, 1},
    {"at 50 %", kNoCommand, 500, 1.25f, 0.75f, 1},
    {"half way from 50 to 100", 100, 500, 1.875f, 1.125f, 1},
    {"250 % starts again from 50", 250, 0, 1.25f, 0.75f, 1},
    {"and ends at two and a half times the authored levels", kNoCommand, 1000, 6.25f, 3.75f, 1},
    {"half way from 250 down to 150", 150, 500, 5.0f, 3.0f, 1},
    {"150 % ends at one and a half times the authored levels", kNoCommand, 500, 3.75f, 2.25f, 1},
    {"a negative brightness is taken as 0 %: hidden at once", -5, 0, 3.75f, 2.25f, 0},
    {"and fades out", kNoCommand, 1000, 0.0f, 0.0f, 1},
};

// durro fades in forward to the commanded brightness and out backward from the last one,
// at a fixed full level of 2.0. After CMD_INIT: hidden at 0.
const LandingStep kReversingSteps[] = {
    {"on to 100: the immediate tick at p = 0 keeps them hidden", 100, 0, 0.0f, 0.0f, 0},
    {"half way", kNoCommand, 500, 1.0f, 0.0f, 1},
    {"run complete: the full level", kNoCommand, 500, 2.0f, 0.0f, 1},
    {"off: the immediate tick runs at p = 1", 0, 0, 2.0f, 0.0f, 1},
    {"a quarter into the fade-out", kNoCommand, 250, 1.5f, 0.0f, 1},
    {"fade-out complete: hidden at level 0", kNoCommand, 750, 0.0f, 0.0f, 0},
    {"50 ends at half the full level", 50, 1000, 1.0f, 0.0f, 1},
    {"on to 100, interrupted half way", 100, 500, 1.0f, 0.0f, 1},
    {"off restarts at p = 1: the level jumps up", 0, 0, 2.0f, 0.0f, 1},
    {"half way out", kNoCommand, 500, 1.0f, 0.0f, 1},
    {"out", kNoCommand, 500, 0.0f, 0.0f, 0},
    {"250 % ends at two and a half times the full level", 250, 1000, 5.0f, 0.0f, 1},
    {"150 % fades in from 0 again", 150, 500, 1.5f, 0.0f, 1},
    {"150 % ends at one and a half times the full level", kNoCommand, 500, 3.0f, 0.0f, 1},
    {"a negative brightness is taken as 0 %: a fade-in to level 0", -5, 1000, 0.0f, 0.0f, 1},
};

class LandingLightTest : public LightsTest {
  protected:
    void ExpectLamps(const LandingStep &step) {
        const std::vector<const wchar_t *> lamps_a =
            IsPellan() ? std::vector<const wchar_t *>{L"ldlightl1", L"ldlightl2", L"ldlightr1", L"ldlightr2"}
                       : std::vector<const wchar_t *>{L"ldlightl1", L"ldlightr1"};
        const std::vector<const wchar_t *> lamps_b =
            IsPellan() ? std::vector<const wchar_t *>{L"ldlightl3", L"ldlightr3"}
                       : std::vector<const wchar_t *>{};
        for (const wchar_t *lamp : lamps_a) {
            SCOPED_TRACE(Narrow(lamp));
            EXPECT_FLOAT_EQ(Level(lamp), step.level_a);
            EXPECT_EQ(Visible(lamp), step.shown);
        }
        for (const wchar_t *lamp : lamps_b) {
            SCOPED_TRACE(Narrow(lamp));
            EXPECT_FLOAT_EQ(Level(lamp), step.level_b);
            EXPECT_EQ(Visible(lamp), step.shown);
        }
    }
};

TEST_P(LandingLightTest, FadesOnOffAndInterruptedInTheAircraftsForm) {
    const LandingStep *steps = IsPellan() ? kBlendSteps : kReversingSteps;
    const size_t count = IsPellan() ? sizeof kBlendSteps / sizeof kBlendSteps[0]
                                    : sizeof kReversingSteps / sizeof kReversingSteps[0];
    for (size_t i = 0; i < count; ++i) {
        const LandingStep &step = steps[i];
        SCOPED_TRACE(std::to_string(i) + ": " + step.intent);
        if (step.command != kNoCommand) {
            EXPECT_EQ(Send(33, step.command), 1000u);
            EXPECT_EQ(Slot(33)->running, 1);
        }
        if (step.advance_ms) Advance(step.advance_ms);
        ExpectLamps(step);
    }
}

TEST_P(LandingLightTest, CompletedRunsRecordTheBrightness) {
    Send(33, 100);
    Advance(999);
    EXPECT_EQ(Remaining(33), 1);
    if (IsPellan()) {
        EXPECT_EQ(Slot(33)->prior_value, 0u) << "only a completed run records it";
    }
    Advance(1);
    EXPECT_EQ(Slot(33)->running, 0);
    EXPECT_EQ(Slot(33)->value, 100u);
    if (IsPellan()) {
        EXPECT_EQ(Slot(33)->prior_value, 100u);
    }
    Send(33, 0);
    Advance(1000);
    // pellan keeps the commanded 0; durro keeps the last nonzero brightness and ran backward.
    EXPECT_EQ(Slot(33)->value, IsPellan() ? 0u : 100u);
    EXPECT_EQ(Slot(33)->direction, IsPellan() ? 1 : -1);
}

// The order of one tick's calls: pellan switches all six then writes all six; durro switches
// and writes each lamp in turn.
TEST_P(LandingLightTest, OneTickSwitchesAndWritesInTheAircraftsOrder) {
    Send(33, 100);
    MarkLog();
    Advance(100);
    const std::vector<std::string> expected =
        IsPellan() ? std::vector<std::string>{"show ldlightl1",  "show ldlightl2",  "show ldlightl3",
                                              "show ldlightr1",  "show ldlightr2",  "show ldlightr3",
                                              "level ldlightl1", "level ldlightl2", "level ldlightl3",
                                              "level ldlightr1", "level ldlightr2", "level ldlightr3"}
                   : std::vector<std::string>{"show ldlightl1", "level ldlightl1", "show ldlightr1",
                                              "level ldlightr1"};
    EXPECT_EQ(LampCalls(), expected);
}

INSTANTIATE_FOR_BOTH_AIRCRAFT(LandingLightTest);

// One step of a front-light scenario and the lamp calls it makes.
struct FrontStep {
    const char *intent;
    int32_t pair, lamp;        // command (param1, param2), or pair = kNoCommand
    int32_t advance_ms;        // clock time after the command; 0: none
    std::vector<std::string> calls;
    float pair_level;          // "ldlightml" and "ldlightmr" (full level 2.0 in both aircraft)
    int32_t transparency;      // "frlight"
    uint32_t pair_state, lamp_state;
};

// After CMD_INIT both channels are off: pair level 0, "frlight" fully transparent.
const std::vector<FrontStep> kFrontSteps = {
    {"both on: the immediate tick at p = 0", 1, 1, 0,
     {"level ldlightml", "level ldlightmr", "transparency frlight 255"}, 0.0f, 255, 0, 0},
    {"half way", kNoCommand, 0, 500,
     {"level ldlightml", "level ldlightmr", "transparency frlight 127"}, 1.0f, 127, 0, 0},
    {"complete: both channels take their targets", kNoCommand, 0, 500,
     {"level ldlightml", "level ldlightmr", "transparency frlight 0"}, 2.0f, 0, 1, 1},
    {"a command equal to the state writes nothing", 1, 1, 1000, {}, 2.0f, 0, 1, 1},
    {"pair off alone: only the pair fades", 0, 1, 0, {"level ldlightml", "level ldlightmr"},
     2.0f, 0, 1, 1},
    {"pair half way out", kNoCommand, 0, 500, {"level ldlightml", "level ldlightmr"}, 1.0f, 0, 1, 1},
    {"pair out", kNoCommand, 0, 500, {"level ldlightml", "level ldlightmr"}, 0.0f, 0, 0, 1},
    {"pair on, interrupted half way", 1, 1, 500,
     {"level ldlightml", "level ldlightmr", "level ldlightml", "level ldlightmr"}, 1.0f, 0, 0, 1},
    {"off again equals the unchanged state: the half level stays", 0, 1, 1000, {}, 1.0f, 0, 0, 1},
    {"pair on and lamp off together", 1, 0, 500,
     {"level ldlightml", "level ldlightmr", "transparency frlight 0", "level ldlightml",
      "level ldlightmr", "transparency frlight 127"},
     1.0f, 127, 0, 1},
    {"both complete", kNoCommand, 0, 500,
     {"level ldlightml", "level ldlightmr", "transparency frlight 255"}, 2.0f, 255, 1, 0},
};

class FrontLightTest : public LightsTest {};

TEST_P(FrontLightTest, ChannelsFadeAndChangeStateOnlyWhenARunCompletes) {
    for (size_t i = 0; i < kFrontSteps.size(); ++i) {
        const FrontStep &step = kFrontSteps[i];
        SCOPED_TRACE(std::to_string(i) + ": " + step.intent);
        MarkLog();
        if (step.pair != kNoCommand) {
            EXPECT_EQ(Send(34, step.pair, step.lamp), 1000u);
        }
        if (step.advance_ms) Advance(step.advance_ms);
        EXPECT_EQ(LampCalls(), step.calls) << "no visibility is ever switched";
        EXPECT_FLOAT_EQ(Level(L"ldlightml"), step.pair_level);
        EXPECT_FLOAT_EQ(Level(L"ldlightmr"), step.pair_level);
        EXPECT_EQ(Transparency(L"frlight"), step.transparency);
        EXPECT_EQ(Slot(34)->value, step.pair_state);
        EXPECT_EQ(Slot(34)->prior_value, step.lamp_state);
    }
}

// Registration leaves both channels on, so (1, 1) first writes nothing and (0, 1) fades only
// the pair, from the pair's full level.
TEST_P(FrontLightTest, FromTheRegisteredStateOnlyAChangedChannelIsWritten) {
    Slot(34)->value = 1;
    Slot(34)->prior_value = 1;
    MarkLog();
    Send(34, 1, 1);
    Advance(1000);
    EXPECT_EQ(LampCalls(), std::vector<std::string>());
    MarkLog();
    Send(34, 0, 1);
    Advance(250);
    EXPECT_EQ(LampCalls(), (std::vector<std::string>{"level ldlightml", "level ldlightmr",
                                                     "level ldlightml", "level ldlightmr"}));
    EXPECT_EQ(LevelsWritten(L"ldlightml"), (std::vector<float>{2.0f, 1.5f}));
}

// pellan's pair peaks at the level read at registration (real_a), durro's at its fixed 2.0.
TEST_P(FrontLightTest, PairPeakComesFromTheAircraftsSource) {
    Slot(34)->real_a = 4.0f;
    Send(34, 1, 0);
    Advance(500);
    EXPECT_FLOAT_EQ(Level(L"ldlightml"), IsPellan() ? 2.0f : 1.0f);
    Advance(500);
    EXPECT_FLOAT_EQ(Level(L"ldlightmr"), IsPellan() ? 4.0f : 2.0f);
}

INSTANTIATE_FOR_BOTH_AIRCRAFT(FrontLightTest);

}  // namespace
