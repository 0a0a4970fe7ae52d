// Flaps (slot 23): runs between commanded settings, placements of both aircraft's panels and
// arms, and the wing layer exchange.
#include <math.h>

#include <climits>
#include <cwchar>
#include <string>
#include <vector>

#include "tests/wing/wing_fixture.h"

namespace {

// Drives the flap slot with a setting in percent and compares run lengths, logged layer calls and
// scene state with tables of full-travel factors for each aircraft. FlapTick turns a flap fraction
// into the expected calls of one tick, placements first and the two wing layers last, and Fraction
// supplies that fraction from the old setting, the new one and the progress of the run. A run
// starts from the previously commanded setting, so cases first settle there.
enum { FLAPS = 23 };

// Single precision on purpose: FlapTick multiplies in float before taking the sine, and the eased
// angles depend on that rounding.
const float kPi = 3.1415927f;

// One placement of the flap tick, as the aircraft's table gives it: factors at fraction 1.
struct FlapRow {
    const wchar_t *layer;
    bool translates;         // false: null translation
    Vec3 translation;        // model units
    Vec3 rotation;           // deg
    bool eased;              // factors multiply s = sin(f pi/2) instead of f
};

const std::vector<FlapRow> kPellanRows = {
    {L"X_flap0101", true, {0.0f, 0.1f, 0.35f}, {40.0f, 0, 0}, false},
    {L"X_flap0401", true, {0.0f, 0.1f, 0.35f}, {40.0f, 0, 0}, false},
    {L"X_flap0201", true, {-0.1f, 0.1f, 0.35f}, {38.0f, 0, 0}, false},
    {L"X_flap0301", true, {0.1f, 0.1f, 0.35f}, {38.0f, 0, 0}, false},
    {L"X_flaparm_01", false, {}, {27.5f, 0, 0}, true},
    {L"X_flaparm_02", false, {}, {28.5f, 0, 0}, true},
    {L"X_flaparm_03", false, {}, {29.5f, 0, 0}, true},
    {L"X_flaparm_04", false, {}, {27.5f, 0, 0}, true},
    {L"X_flaparm_05", false, {}, {27.5f, 0, 0}, true},
    {L"X_flaparm_06", false, {}, {29.5f, 0, 0}, true},
    {L"X_flaparm_07", false, {}, {28.5f, 0, 0}, true},
    {L"X_flaparm_08", false, {}, {27.5f, 0, 0}, true},
};

const std::vector<FlapRow> kDurroRows = {
    {L"X_flap0101", true, {0, 0, 0.4f}, {28.0f, 0, 0}, false},
    {L"X_flap0401", true, {0, 0, 0.4f}, {28.0f, 0, 0}, false},
    {L"X_flap0201", true, {0, 0, 0.4f}, {22.0f, 0, 0}, false},
    {L"X_flap0301", true, {0, 0, 0.4f}, {22.0f, 0, 0}, false},
    {L"X_flap0202", true, {0, 0, 0}, {24.0f, 0, 0}, false},
    {L"X_flap0302", true, {0, 0, 0}, {24.0f, 0, 0}, false},
    {L"X_flaparm_01", false, {}, {30.0f, 0, 0}, false},
    {L"X_flaparm_02", false, {}, {30.0f, 0, 0}, false},
    {L"X_flaparm_05", false, {}, {30.0f, 0, 0}, false},
    {L"X_flaparm_06", false, {}, {30.0f, 0, 0}, false},
    {L"X_flaparm_03", false, {}, {15.0f, 0, 0}, false},
    {L"X_flaparm_04", false, {}, {15.0f, 0, 0}, false},
    {L"X_flaparm_0301", false, {}, {25.0f, 0, 0}, false},
    {L"X_flaparm_0401", false, {}, {25.0f, 0, 0}, false},
};

Vec3 Scaled(const Vec3 &v, float k) { return {v.x * k, v.y * k, v.z * k}; }

// Flap fraction between two settings at progress p.
float Fraction(uint32_t prior, uint32_t value, float p) {
    // Both settings become floats before the subtraction, because a retraction would wrap around
    // in unsigned arithmetic. From 100 to 30 at progress 0.5 this gives (100 - 35) / 100 = 0.65.
    return (float(prior) + (float(value) - float(prior)) * p) / 100.0f;
}

class FlapTest : public WingTest {
  protected:
    const std::vector<FlapRow> &Rows() const { return IsPellan() ? kPellanRows : kDurroRows; }
    // The flap tick at fraction f, with the wing shown as retracted or not.
    std::vector<LayerCall> FlapTick(float f, bool retracted) const {
        // The quarter sine maps 0 to 0 and 1 to 1, so eased and linear rows agree at both ends of
        // full travel and differ in between.
        const float s = float(sin(double(f * kPi / 2.0f)));
        std::vector<LayerCall> calls;
        for (const FlapRow &row : Rows()) {
            const float k = row.eased ? s : f;
            calls.push_back(row.translates
                                ? Move(row.layer, Scaled(row.translation, k), Scaled(row.rotation, k))
                                : Rotate(row.layer, Scaled(row.rotation, k)));
        }
        // The wing layers are exchanged as a pair, so one is shown exactly when the other is
        // hidden. The caller passes the choice, since it does not follow from the fraction: a
        // retraction still at 30 percent shows mainwing01 in its first tick.
        calls.push_back(Switch(L"mainwing01", retracted));
        calls.push_back(Switch(L"mainwing02", !retracted));
        return calls;
    }
    // Brings the flaps to a setting and lets the run end.
    void Settle(intptr_t setting) {
        Command(FLAPS, setting);
        FinishRuns();
    }
};

TEST_P(FlapTest, InitLeavesTheFlapsRetracted) {
    EXPECT_EQ(State(L"mainwing01").visible, 1);
    EXPECT_EQ(State(L"mainwing02").visible, 0);
    for (const FlapRow &row : Rows()) {
        SCOPED_TRACE(std::string(row.layer, row.layer + wcslen(row.layer)));
        EXPECT_EQ(State(row.layer).rotation[0], 0.0f);
        EXPECT_EQ(State(row.layer).translation[2], 0.0f);
    }
    EXPECT_EQ(Slot(FLAPS)->running, 0);
}

struct RunLength {
    const char *intent;
    intptr_t from;       // setting reached first
    intptr_t to;         // the command
    int32_t expected_ms;
};

// The length is the distance between the settings, over 100, times 8000 ms, in single precision
// and truncated, so 30 to 100 takes 0.7 x 8000 = 5600 ms. Settings are read as unsigned 32-bit
// numbers, which makes -1 a huge extension, and lengths beyond INT32_MAX saturate.
TEST_P(FlapTest, RunLengthIsTheShareOfAFullTravel) {
    const RunLength cases[] = {
        {"full extension from rest", 0, 100, 8000},
        {"0 to 30", 0, 30, 2400},
        {"30 to 100", 30, 100, 5600},
        {"full retraction", 100, 0, 8000},
        {"100 to 30", 100, 30, 5600},
        {"the same setting", 50, 50, 0},
        {"one percent", 0, 1, 80},
        {"a setting above 100 scales the run", 0, 1000, 80000},
        {"single precision: 2.01 x 8000 rounds up to 16080", 0, 201, 16080},
        {"single precision: 8.03 x 8000 truncates to 64239", 0, 803, 64239},
        {"-1 read as unsigned saturates the run length", 0, -1, INT32_MAX},
        {"2^31 read as unsigned saturates", 0, INT32_MIN, INT32_MAX},
        {"back from a huge setting saturates", -1, 0, INT32_MAX},
    };
    for (const RunLength &c : cases) {
        SCOPED_TRACE(c.intent);
        Settle(c.from);
        EXPECT_EQ(Command(FLAPS, c.to), c.expected_ms);
        EXPECT_EQ(Slot(FLAPS)->duration_ms, c.expected_ms);
        EXPECT_EQ(Remaining(FLAPS), c.expected_ms);
        // Direction is 1 for retractions too: a run plays forwards from the old setting to the new
        // one, and the order of the two settings makes the flaps go in.
        EXPECT_EQ(Slot(FLAPS)->direction, 1);
        FinishRuns();
    }
}

TEST_P(FlapTest, PlacementsFollowTheRunInCallOrder) {
    EXPECT_EQ(Command(FLAPS, 100), 8000);
    {
        SCOPED_TRACE("immediate tick at the old setting");
        // The command already places the flaps once, at progress 0. The panels have not moved yet,
        // but mainwing02 is shown from this tick on because the flaps are leaving 0.
        ExpectLayerCalls(host_, LastLayerCalls(), FlapTick(0.0f, false));
        ExpectVectorsFromSet3D(last_calls_);
    }
    const float progress[] = {0.25f, 0.5f, 0.75f, 1.0f};
    for (float p : progress) {
        SCOPED_TRACE("progress " + std::to_string(p));
        // Four steps of 2000 ms make up the 8000 ms run, so the last one lands exactly on progress
        // 1 and ends it.
        Step(2000);
        ExpectLayerCalls(host_, LastLayerCalls(), FlapTick(Fraction(0, 100, p), false));
        ExpectVectorsFromSet3D(last_calls_);
    }
    EXPECT_EQ(Slot(FLAPS)->running, 0);
}

// The durro inner panels get an explicit all-zero translation; arms get none.
TEST_P(FlapTest, TranslationsArePassedOnlyWhereTheTableHasThem) {
    Command(FLAPS, 50);
    FinishRuns();
    for (const KrtaCall &c : LastLayerCalls()) {
        if (c.function != KRTA_FN_MOVE_LAYER) continue;
        for (const FlapRow &row : Rows())
            if (FindLayer(host_, row.layer) == c.handle) {
                // has_a tells a translation that was passed from a null one. Comparing positions
                // could not do this, since an all-zero translation and none at all may leave a
                // layer in the same place.
                EXPECT_EQ(c.has_a != 0, row.translates);
            }
    }
}

TEST_P(FlapTest, FullAndHalfExtensionInTheScene) {
    Settle(100);
    for (const FlapRow &row : Rows()) {
        SCOPED_TRACE(std::string(row.layer, row.layer + wcslen(row.layer)));
        EXPECT_FLOAT_EQ(State(row.layer).rotation[0], row.rotation.x);
        if (row.translates) {
            EXPECT_FLOAT_EQ(State(row.layer).translation[2], row.translation.z);
        }
    }
    // Reached by retracting from 100, so half travel is checked on the way in; the result must
    // depend on the setting and not on the direction of approach.
    Settle(50);
    for (const FlapRow &row : Rows()) {
        SCOPED_TRACE(std::string(row.layer, row.layer + wcslen(row.layer)));
        // Panels at half travel; pellan's arms at sin(pi/4) of their full angle.
        const float share = row.eased ? 0.70710678f : 0.5f;
        // The rounded sine constant need not match the computed one to the last bit, hence the
        // tolerant float comparison.
        EXPECT_FLOAT_EQ(State(row.layer).rotation[0], row.rotation.x * share);
        if (row.translates) {
            EXPECT_FLOAT_EQ(State(row.layer).translation[2], row.translation.z * 0.5f);
        }
    }
}

// Expected wing layer after a step: true when "mainwing01" is shown.
struct WingStep {
    int32_t step_ms;
    bool retracted_wing;
};

// The steps have to add up to at least the run length, since the slot is expected to be stopped
// afterwards: 30 to 0 takes 2400 ms, listed as 1 + 1199 + 1200. A run of zero length still needs
// one step to end.
struct WingExchange {
    const char *intent;
    intptr_t from;
    intptr_t to;
    bool first_tick_retracted;
    std::vector<WingStep> steps;
};

TEST_P(FlapTest, WingLayerExchangeAtRestAndInMotion) {
    const WingExchange cases[] = {
        {"extending shows mainwing02 from the first tick to the end", 0, 30, false,
         {{1200, false}, {1200, false}}},
        {"retracting shows mainwing01 at the first and the last tick only", 30, 0, true,
         {{1, false}, {1199, false}, {1200, true}}},
        {"retracting from full", 100, 0, true, {{4000, false}, {4000, true}}},
        {"retracted flaps commanded to 0 stay on mainwing01", 0, 0, true, {{16, true}}},
        {"extended flaps commanded to their setting stay on mainwing02", 50, 50, false,
         {{16, false}}},
    };
    for (const WingExchange &c : cases) {
        SCOPED_TRACE(c.intent);
        Settle(c.from);
        Command(FLAPS, c.to);
        // At progress 0 the fraction is still that of the old setting, so this checks the wing
        // choice apart from the panel positions.
        ExpectLayerCalls(host_, LastLayerCalls(),
                         FlapTick(Fraction(uint32_t(c.from), uint32_t(c.to), 0.0f),
                                  c.first_tick_retracted));
        for (const WingStep &step : c.steps) {
            Step(step.step_ms);
            EXPECT_EQ(State(L"mainwing01").visible, step.retracted_wing ? 1 : 0);
            EXPECT_EQ(State(L"mainwing02").visible, step.retracted_wing ? 0 : 1);
        }
        EXPECT_EQ(Slot(FLAPS)->running, 0);
    }
}

// A run of 0 ms is still started: the command places the flaps, the next tick places them again
// and ends the run, and the tick after that makes no layer calls.
TEST_P(FlapTest, CommandingTheCurrentSettingPlacesItTwiceAndEnds) {
    Settle(30);
    EXPECT_EQ(Command(FLAPS, 30), 0);
    ExpectLayerCalls(host_, LastLayerCalls(), FlapTick(0.3f, false));
    Step(16);
    ExpectLayerCalls(host_, LastLayerCalls(), FlapTick(0.3f, false));
    EXPECT_EQ(Slot(FLAPS)->running, 0);
    Step(16);
    EXPECT_TRUE(LastLayerCalls().empty());
}

// A new command starts from the previous command's setting, not from where the panels are.
TEST_P(FlapTest, ExtendingTo100HalfWayTo30JumpsTo30First) {
    EXPECT_EQ(Command(FLAPS, 30), 2400);
    Step(1200);
    // Half of the way to 30 is a fraction of 0.15. The next command discards this position and
    // starts at 0.3, so its length is 70 percent of 8000 ms, not 85.
    ExpectLayerCalls(host_, LastLayerCalls(), FlapTick(Fraction(0, 30, 0.5f), false));
    EXPECT_EQ(Command(FLAPS, 100), 5600);
    {
        SCOPED_TRACE("the immediate tick jumps from 15 to 30");
        ExpectLayerCalls(host_, LastLayerCalls(), FlapTick(Fraction(30, 100, 0.0f), false));
    }
    Step(2800);
    ExpectLayerCalls(host_, LastLayerCalls(), FlapTick(Fraction(30, 100, 0.5f), false));
    EXPECT_EQ(Remaining(FLAPS), 2800);
    Step(2800);
    ExpectLayerCalls(host_, LastLayerCalls(), FlapTick(1.0f, false));
    EXPECT_EQ(Slot(FLAPS)->running, 0);
}

TEST_P(FlapTest, FinishAtOnceEndsAtTheCommandedSetting) {
    const struct {
        const char *intent;
        intptr_t from, to;
        bool retracted;
    } cases[] = {
        {"extension", 0, 100, false},
        {"retraction", 100, 0, true},
        {"partial retraction", 100, 30, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.intent);
        Settle(c.from);
        Command(FLAPS, c.to);
        // Leaves the run part-way, so finishing has real travel to skip, and the last tick must
        // show the commanded setting rather than the position at 500 ms.
        Step(500);
        FinishRuns();
        ExpectLayerCalls(host_, LastLayerCalls(), FlapTick(float(c.to) / 100.0f, c.retracted));
        EXPECT_EQ(Slot(FLAPS)->running, 0);
    }
}

// Settings above 100 are not clamped: the placements scale with them.
TEST_P(FlapTest, SettingsAbove100ScaleThePlacements) {
    EXPECT_EQ(Command(FLAPS, 1000), 80000);
    FinishRuns();
    // A fraction of 10 gives panels ten times their full travel, while the eased arms follow sin(5
    // pi) and come out close to 0. Scaling the arms by 10 as well would be wrong for them.
    ExpectLayerCalls(host_, LastLayerCalls(), FlapTick(10.0f, false));
}

INSTANTIATE_FOR_BOTH_AIRCRAFT(FlapTest);

}  // namespace
