// Slats (slot 24): runs between commanded settings, each aircraft's own panel path, and the
// layer "slat" shown while the slats are away from retracted.
#include <math.h>

#include <climits>
#include <string>
#include <vector>

#include "tests/wing/wing_fixture.h"

namespace {

enum { SLATS = 24 };

const float kPi = 3.1415927f;

// Travel at progress p of a run from prior to value, where 1 is setting 100. Both are converted to
// float before the subtraction, since 50 - 100 in uint32_t would wrap; Fraction(100, 50, 0.5f)
// gives (100 - 25) / 100 = 0.75.
float Fraction(uint32_t prior, uint32_t value, float p) {
    return (float(prior) + (float(value) - float(prior)) * p) / 100.0f;
}

// Left to right in the order of the expected calls; FullExtensionInTheScene indexes its rolls by
// it.
const wchar_t *const kPanels[] = {L"Z_1slat", L"Z_2slat", L"Z_3slat", L"Z_4slat"};

class SlatTest : public WingTest {
  protected:
    // pellan: z linear, x and y on c = 1 - cos(f pi/2); every panel rolls linearly.
    std::vector<LayerCall> PellanPanels(float f) const {
        // The angle is formed in single precision, the cosine in double and then rounded to float.
        // ExpectLayerCalls compares reals exactly, so another grouping could differ in the last
        // bit and fail.
        const float c = 1.0f - float(cos(double(f * kPi / 2.0f)));
        return {Move(L"Z_1slat", {-0.1f * c, -0.2f * c, -0.5f * f}, {0, 0, 0.5f * f}),
                Move(L"Z_2slat", {-0.1f * c, -0.2f * c, -0.5f * f}, {0, 0, 0.5f * f}),
                Move(L"Z_3slat", {0.1f * c, -0.2f * c, -0.5f * f}, {0, 0, -0.5f * f}),
                Move(L"Z_4slat", {0.1f * c, -0.2f * c, -0.5f * f}, {0, 0, -0.5f * f})};
    }
    // durro: a quarter circle for all; only the outer panels roll, with the S-shaped h.
    std::vector<LayerCall> DurroPanels(float f) const {
        // y follows 1 - cos and z follows sin of the same angle: f = 0.5 gives y of about -0.088
        // and z of about -0.318.
        const Vec3 t = {0.0f, -0.3f * (1.0f - float(cos(double(f * kPi / 2.0f)))),
                        -0.45f * float(sin(double(f * kPi / 2.0f)))};
        // Rises from 0 to 1 with flat ends: f = 0.25 gives about 0.146, against 0.25 for a linear
        // roll.
        const float h = (1.0f - float(cos(double(f * kPi)))) * 0.5f;
        // The inner panels must pass no rotation vector at all; a zero rotation would fail the
        // comparison.
        return {Move(L"Z_1slat", t, {0, 0, -h}), Translate(L"Z_2slat", t),
                Translate(L"Z_3slat", t), Move(L"Z_4slat", t, {0, 0, h})};
    }
    // The switch comes after the four panels. Visibility is a parameter because f does not
    // determine it: at f = 0.5 the layer is hidden on the first tick of a retraction but shown in
    // mid-run.
    std::vector<LayerCall> SlatTick(float f, bool shown) const {
        std::vector<LayerCall> calls = IsPellan() ? PellanPanels(f) : DurroPanels(f);
        calls.push_back(Switch(L"slat", shown));
        return calls;
    }
    // Leaves the panels at setting and also makes it the start of the next command's run.
    void Settle(intptr_t setting) {
        Command(SLATS, setting);
        FinishRuns();
    }
};

TEST_P(SlatTest, InitLeavesTheSlatsRetracted) {
    EXPECT_EQ(State(L"slat").visible, 0);
    for (const wchar_t *panel : kPanels) EXPECT_EQ(State(panel).translation[2], 0.0f);
    EXPECT_EQ(Slot(SLATS)->running, 0);
}

// The length is the distance between the two settings in hundredths times 4000 ms: 100 to 50 gives
// 0.5 x 4000 = 2000. Read as unsigned, -1 is 4294967295, whose product of about 1.7e11 ms exceeds
// int32_t.
TEST_P(SlatTest, RunLengthIsTheShareOfAFullTravel) {
    const struct {
        const char *intent;
        intptr_t from, to;
        int32_t expected_ms;
    } cases[] = {
        {"full extension", 0, 100, 4000},
        {"100 to 50", 100, 50, 2000},
        {"the same setting", 50, 50, 0},
        {"0 to 50", 0, 50, 2000},
        {"one percent", 0, 1, 40},
        {"a setting above 100 scales the run", 0, 250, 10000},
        {"single precision: 2.03 x 4000 rounds up to 8120", 0, 203, 8120},
        {"single precision: 8.03 x 4000 truncates to 32119", 0, 803, 32119},
        {"-1 read as unsigned saturates the run length", 0, -1, INT32_MAX},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.intent);
        // Without this the run would be measured from the previous case's target.
        Settle(c.from);
        EXPECT_EQ(Command(SLATS, c.to), c.expected_ms);
        // The clock has not moved since the command, so the whole run is still to come.
        EXPECT_EQ(Remaining(SLATS), c.expected_ms);
        FinishRuns();
    }
}

TEST_P(SlatTest, PlacementsFollowTheRunInCallOrder) {
    EXPECT_EQ(Command(SLATS, 100), 4000);
    {
        SCOPED_TRACE("immediate tick");
        // The command itself makes a tick at progress 0: the panels are still retracted, yet
        // "slat" is already shown.
        ExpectLayerCalls(host_, LastLayerCalls(), SlatTick(0.0f, true));
        ExpectVectorsFromSet3D(last_calls_);
    }
    for (float p : {0.25f, 0.5f, 0.75f, 1.0f}) {
        SCOPED_TRACE("progress " + std::to_string(p));
        // A quarter of the 4000 ms run, so the four steps land on the listed progresses and the
        // last one ends it.
        Step(1000);
        ExpectLayerCalls(host_, LastLayerCalls(), SlatTick(Fraction(0, 100, p), true));
        ExpectVectorsFromSet3D(last_calls_);
    }
    EXPECT_EQ(Slot(SLATS)->running, 0);
}

// Reads the host's layer state instead of the call log, with the expected numbers written out, so
// it does not lean on the fixture's own formulas.
TEST_P(SlatTest, FullExtensionInTheScene) {
    Settle(100);
    if (IsPellan()) {
        const struct {
            const wchar_t *panel;
            float x, roll;
        } rows[] = {{L"Z_1slat", -0.1f, 0.5f}, {L"Z_2slat", -0.1f, 0.5f},
                    {L"Z_3slat", 0.1f, -0.5f}, {L"Z_4slat", 0.1f, -0.5f}};
        for (const auto &row : rows) {
            const KrtaLayerState s = State(row.panel);
            EXPECT_FLOAT_EQ(s.translation[0], row.x);
            EXPECT_FLOAT_EQ(s.translation[1], -0.2f);
            EXPECT_FLOAT_EQ(s.translation[2], -0.5f);
            EXPECT_FLOAT_EQ(s.rotation[2], row.roll);
        }
    } else {
        const float rolls[] = {-1.0f, 0.0f, 0.0f, 1.0f};
        for (int k = 0; k < 4; ++k) {
            const KrtaLayerState s = State(kPanels[k]);
            EXPECT_EQ(s.translation[0], 0.0f);
            EXPECT_FLOAT_EQ(s.translation[1], -0.3f);
            EXPECT_FLOAT_EQ(s.translation[2], -0.45f);
            EXPECT_FLOAT_EQ(s.rotation[2], rolls[k]);
        }
    }
    EXPECT_EQ(State(L"slat").visible, 1);
}

// durro's roll follows an S-shaped ease that is 0.5 at half travel.
TEST_P(SlatTest, HalfTravel) {
    Settle(50);
    if (IsPellan()) {
        EXPECT_FLOAT_EQ(State(L"Z_1slat").translation[2], -0.25f);
        EXPECT_FLOAT_EQ(State(L"Z_1slat").rotation[2], 0.25f);
        // At half travel the angle is 45 degrees, so y is -0.2 x (1 - 0.7071), about -0.059, while
        // z and the roll are exactly halfway.
        EXPECT_FLOAT_EQ(State(L"Z_1slat").translation[1], -0.2f * (1.0f - 0.70710678f));
    } else {
        EXPECT_FLOAT_EQ(State(L"Z_1slat").rotation[2], -0.5f);
        EXPECT_FLOAT_EQ(State(L"Z_4slat").rotation[2], 0.5f);
        EXPECT_FLOAT_EQ(State(L"Z_2slat").translation[2], -0.45f * 0.70710678f);
    }
}

// One clock step and whether "slat" must be visible after it.
struct CoverStep {
    int32_t step_ms;
    bool shown;
};

// From 50 to 0 the run takes 2000 ms: hidden on the command's own tick, shown at 1 and 1000 ms,
// hidden again at 2000 ms. first_shown covers that immediate tick and steps the ones after it.
TEST_P(SlatTest, SlatLayerExchangeAtRestAndInMotion) {
    const struct {
        const char *intent;
        intptr_t from, to;
        bool first_shown;
        std::vector<CoverStep> steps;
    } cases[] = {
        {"retraction hides slat at the first and the last tick only", 50, 0, false,
         {{1, true}, {999, true}, {1000, false}}},
        {"extension shows slat from the first tick", 0, 50, true, {{1000, true}, {1000, true}}},
        {"retracted slats commanded to 0 stay hidden", 0, 0, false, {{16, false}}},
        {"extended slats commanded to their setting stay shown", 100, 100, true, {{16, true}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.intent);
        Settle(c.from);
        Command(SLATS, c.to);
        // Progress 0 reduces the fraction to the start setting, for example 50 to 0.5.
        ExpectLayerCalls(host_, LastLayerCalls(),
                         SlatTick(Fraction(uint32_t(c.from), uint32_t(c.to), 0.0f), c.first_shown));
        for (const CoverStep &step : c.steps) {
            Step(step.step_ms);
            EXPECT_EQ(State(L"slat").visible, step.shown ? 1 : 0);
        }
        EXPECT_EQ(Slot(SLATS)->running, 0);
    }
}

// A new command starts from the previous command's setting: here the panels jump from half
// travel to full before they move back to 50.
TEST_P(SlatTest, ANewCommandStartsFromThePreviousSetting) {
    Command(SLATS, 100);
    Step(2000);
    ExpectLayerCalls(host_, LastLayerCalls(), SlatTick(0.5f, true));
    // 2000 ms is the share from 100 to 50; measured from the half travel actually reached it would
    // be 0.
    EXPECT_EQ(Command(SLATS, 50), 2000);
    ExpectLayerCalls(host_, LastLayerCalls(), SlatTick(1.0f, true));
    Step(1000);
    // Halfway from 100 to 50 is a travel of 0.75.
    ExpectLayerCalls(host_, LastLayerCalls(), SlatTick(Fraction(100, 50, 0.5f), true));
    Step(1000);
    ExpectLayerCalls(host_, LastLayerCalls(), SlatTick(0.5f, true));
    EXPECT_EQ(Slot(SLATS)->running, 0);
}

TEST_P(SlatTest, FinishAtOnceEndsAtTheCommandedSetting) {
    const struct {
        const char *intent;
        intptr_t from, to;
        bool shown;
    } cases[] = {{"extension", 0, 100, true}, {"retraction", 100, 0, false},
                 {"partial", 100, 50, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.intent);
        Settle(c.from);
        Command(SLATS, c.to);
        // Shorter than any of these runs (the partial one lasts 2000 ms), so the finish meets a
        // run still in progress.
        Step(300);
        FinishRuns();
        // FinishRuns goes through Step, so the captured calls are those of the closing tick.
        ExpectLayerCalls(host_, LastLayerCalls(), SlatTick(float(c.to) / 100.0f, c.shown));
        EXPECT_EQ(Slot(SLATS)->running, 0);
    }
}

INSTANTIATE_FOR_BOTH_AIRCRAFT(SlatTest);

}  // namespace
