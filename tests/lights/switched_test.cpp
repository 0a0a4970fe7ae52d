// Switched lights: wing lights (31), dimmable light (32), switched light (35), strobes (36).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/lights/lights_test_support.h"

namespace {

class SwitchedLightTest : public LightsTest {};

// One command to a switched light and the lamp calls it makes, in order.
struct SwitchRow {
    const char *intent;
    uint32_t slot;
    int32_t param1;
    std::vector<std::string> calls;
};

// Run in order on one aircraft: later rows see the layers' state that earlier rows left.
const std::vector<SwitchRow> kSwitchRows = {
    {"wing lights on", 31, 1, {"show wglightl", "show wglightr", "show ldlightb"}},
    {"any nonzero value is on", 31, 7, {"show wglightl", "show wglightr", "show ldlightb"}},
    {"wing lights off", 31, 0, {"hide wglightl", "hide wglightr", "hide ldlightb"}},
    {"a negative value is on", 31, -2, {"show wglightl", "show wglightr", "show ldlightb"}},
    {"dimmable at 100 %: opaque", 32, 100, {"transparency rolight 0", "show rolight"}},
    {"dimmable at 50 %", 32, 50, {"transparency rolight 127", "show rolight"}},
    {"dimmable at 1 %", 32, 1, {"transparency rolight 252", "show rolight"}},
    {"dimmable off only hides it", 32, 0, {"hide rolight"}},
    {"above 100 % is taken as 100 %", 32, 150, {"transparency rolight 0", "show rolight"}},
    {"a negative brightness is taken as 0 %, still on", 32, -20,
     {"transparency rolight 255", "show rolight"}},
    {"switched light on", 35, 1, {"show lglight"}},
    {"switched light off", 35, 0, {"hide lglight"}},
    {"switched light on with a negative value", 35, -1, {"show lglight"}},
};

TEST_P(SwitchedLightTest, EachCommandActsAtOnceOnItsLayers) {
    for (const SwitchRow &row : kSwitchRows) {
        SCOPED_TRACE(std::string(row.intent) + " (slot " + std::to_string(row.slot) + ")");
        MarkLog();
        EXPECT_EQ(Send(int32_t(row.slot), row.param1), 0u);
        EXPECT_EQ(LampCalls(), row.calls);
        EXPECT_EQ(Slot(row.slot)->running, 0) << "no timed run";
        if (row.slot == 31) {
            EXPECT_EQ(Slot(31)->value, uintptr_t(uint32_t(row.param1)));
        }
    }
}

// The host's layers end as the commands left them: visibility from the last command, the
// dimmable light's transparency from its last on-command.
TEST_P(SwitchedLightTest, LayersKeepWhatTheLatestCommandGaveThem) {
    Send(31, 1);
    Send(32, 50);
    Send(32, 0);
    Send(35, 1);
    Advance(1000);
    for (const wchar_t *lamp : {L"wglightl", L"wglightr", L"ldlightb", L"lglight"}) {
        SCOPED_TRACE(Narrow(lamp));
        EXPECT_EQ(Visible(lamp), 1);
    }
    EXPECT_EQ(Visible(L"rolight"), 0);
    EXPECT_EQ(Transparency(L"rolight"), 127);
    Send(32, 100);
    EXPECT_EQ(Visible(L"rolight"), 1);
    EXPECT_EQ(Transparency(L"rolight"), 0);
}

// Slot 36 runs an endless cycle on the clock and never touches its wing-light layers.
TEST_P(SwitchedLightTest, StrobeSwitchKeepsAnEndlessCycleAndDrawsNothing) {
    ASSERT_NE(Slot(36)->tick_op, nullptr) << "the clock serves only slots with a tick";
    MarkLog();
    EXPECT_EQ(int32_t(Send(36, 1)), -1);
    EXPECT_EQ(Slot(36)->running, 1);
    EXPECT_EQ(Remaining(36), -1);
    Advance(300);
    EXPECT_EQ(Slot(36)->elapsed_ms, 300);
    EXPECT_EQ(int32_t(Send(36, 1)), -1) << "on again while on";
    EXPECT_EQ(Slot(36)->elapsed_ms, 0) << "restarts the cycle at 0 ms";
    Advance(2500);
    EXPECT_EQ(Slot(36)->running, 1);
    EXPECT_EQ(Slot(36)->elapsed_ms, 500);
    EXPECT_FLOAT_EQ(Slot(36)->progress, 0.5f);
    EXPECT_EQ(Advance(-1), 0u);
    EXPECT_EQ(Slot(36)->running, 1) << "finish-at-once keeps a looping slot on";
    EXPECT_EQ(int32_t(Send(36, 0)), -1);
    EXPECT_EQ(Slot(36)->running, 0);
    EXPECT_EQ(Remaining(36), 0);
    EXPECT_EQ(LampCalls(), std::vector<std::string>()) << "the strobe switch draws nothing";
}

INSTANTIATE_FOR_BOTH_AIRCRAFT(SwitchedLightTest);

}  // namespace
