// The anti-collision beacons (slot 30): switching, the flash cycle's levels, the cycle's clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/lights/lights_test_support.h"

namespace {

class BeaconTest : public LightsTest {};

// A point of the cycle reached by switching on and advancing, and the levels written there.
struct CycleRow {
    const char *intent;
    int32_t advance_ms;   // after the on-command; -1 finishes at once; 0: the immediate tick only
    float upper, lower;   // expected levels (both aircraft peak at 3.0)
};

const CycleRow kCycle[] = {
    {"the on-command's own tick starts the upper flash at 0", 0, 0.0f, 0.0f},
    {"a quarter into the upper flash: 3 sin(pi/4)", 25, 2.1213203f, 0.0f},
    {"p = 0.05: the upper beacon at its full level", 50, 3.0f, 0.0f},
    {"p = 0.1 belongs to the lower flash, at sin(0)", 100, 0.0f, 0.0f},
    {"a quarter into the lower flash", 125, 0.0f, 2.1213203f},
    {"p = 0.15: the lower beacon at its full level", 150, 0.0f, 3.0f},
    {"p = 0.2: both dark", 200, 0.0f, 0.0f},
    {"p = 0.5: both dark", 500, 0.0f, 0.0f},
    {"p = 0.999: both dark", 999, 0.0f, 0.0f},
    {"a whole cycle wraps to p = 0", 1000, 0.0f, 0.0f},
    {"two and a half cycles in one step land at p = 0.05", 2050, 3.0f, 0.0f},
    {"finish-at-once puts p at 1: both dark", -1, 0.0f, 0.0f},
};

TEST_P(BeaconTest, CycleLevelsAtEachPointOfTheCycle) {
    for (const CycleRow &row : kCycle) {
        SCOPED_TRACE(row.intent);
        EXPECT_EQ(int32_t(Send(30, 1)), -1);
        MarkLog();
        if (row.advance_ms != 0) Advance(row.advance_ms);
        // Every tick writes both levels, upper first; the on-command's tick came before the mark.
        if (row.advance_ms != 0) {
            EXPECT_EQ(LampCalls(), (std::vector<std::string>{"level atlightu", "level atlightd"}));
        }
        EXPECT_FLOAT_EQ(Level(L"atlightu"), row.upper);
        EXPECT_FLOAT_EQ(Level(L"atlightd"), row.lower);
        EXPECT_EQ(Visible(L"atlightu"), 1);
        EXPECT_EQ(Visible(L"atlightd"), 1);
        EXPECT_EQ(Slot(30)->running, 1) << "the beacons stay on";
        EXPECT_EQ(Remaining(30), -1);
    }
}

TEST_P(BeaconTest, SwitchingShowsAndHidesBothAndOffKeepsTheLastLevels) {
    MarkLog();
    EXPECT_EQ(int32_t(Send(30, 7)), -1) << "any nonzero parameter switches on";
    EXPECT_EQ(LampCalls(), (std::vector<std::string>{"show atlightu", "show atlightd",
                                                     "level atlightu", "level atlightd"}));
    Advance(50);
    ASSERT_FLOAT_EQ(Level(L"atlightu"), 3.0f);

    MarkLog();
    EXPECT_EQ(int32_t(Send(30, 0)), -1);
    EXPECT_EQ(LampCalls(), (std::vector<std::string>{"hide atlightu", "hide atlightd"}))
        << "switching off writes no level and runs no tick";
    EXPECT_EQ(Slot(30)->running, 0);
    EXPECT_EQ(Remaining(30), 0);
    MarkLog();
    Advance(300);
    EXPECT_EQ(LampCalls(), std::vector<std::string>()) << "no ticks while off";
    EXPECT_EQ(Visible(L"atlightu"), 0);
    EXPECT_FLOAT_EQ(Level(L"atlightu"), 3.0f) << "the hidden layer keeps its last level";

    // On again: the cycle restarts at 0 whatever time passed.
    Send(30, 1);
    EXPECT_EQ(Slot(30)->elapsed_ms, 0);
    EXPECT_FLOAT_EQ(Level(L"atlightu"), 0.0f);
    Advance(150);
    EXPECT_FLOAT_EQ(Level(L"atlightd"), 3.0f);
}

// pellan flashes at the levels it read back at registration (real_a, real_b); durro at its
// fixed 3.0 whatever those fields hold.
TEST_P(BeaconTest, PeakLevelsComeFromTheAircraftsSource) {
    Slot(30)->real_a = 5.0f;
    Slot(30)->real_b = 4.0f;
    Send(30, 1);
    Advance(50);
    EXPECT_FLOAT_EQ(Level(L"atlightu"), IsPellan() ? 5.0f : 3.0f);
    Advance(100);
    EXPECT_FLOAT_EQ(Level(L"atlightd"), IsPellan() ? 4.0f : 3.0f);
}

INSTANTIATE_FOR_BOTH_AIRCRAFT(BeaconTest);

}  // namespace
