// Dispatch, priming and the action clock, observed through operations that the test installs in
// slot records of a real table.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "tests/support/aircraft_fixture.h"

namespace {

// What an installed tick saw.
struct TickSeen {
    uint32_t slot;
    float progress;
    int32_t step_ms;
    int32_t elapsed_ms;
    int32_t running;
};

std::vector<TickSeen> g_ticks;
ActionTable *g_table = nullptr;

uint32_t IndexOf(const ActionSlot *slot) {
    for (uint32_t i = 0; g_table && i < g_table->count; ++i)
        if (g_table->slots[i] == slot) return i;
    return UINT32_MAX;
}

void RecordTick(uint32_t, uint32_t, ActionSlot *slot) {
    g_ticks.push_back({IndexOf(slot), slot->progress, slot->step_ms, slot->elapsed_ms, slot->running});
}

// Start operation of a test run: forward when param1 is nonzero, backward otherwise; returns
// the run length.
int32_t StartTestRun(uint32_t, uint32_t, ActionSlot *slot, intptr_t p1, intptr_t, float, float) {
    slot->running = 1;
    slot->elapsed_ms = 0;
    slot->direction = p1 ? 1 : -1;
    return slot->duration_ms;
}

int32_t StopTestRun(uint32_t, uint32_t, ActionSlot *slot, intptr_t, intptr_t, float, float) {
    slot->running = 0;
    return 0;
}

// A tick that starts slot 24 (a higher number) through the host on its first real step.
void TickStartingHigherSlot(uint32_t host, uint32_t object, ActionSlot *slot) {
    RecordTick(host, object, slot);
    if (slot->step_ms > 0 && slot->elapsed_ms == slot->step_ms)
        KRTAL_MoveAction(host, object, 24, 1, 0, 0.0f, 0.0f);
}

// A tick that starts slot 23 (a lower number) through the host on its first real step.
void TickStartingLowerSlot(uint32_t host, uint32_t object, ActionSlot *slot) {
    RecordTick(host, object, slot);
    if (slot->step_ms > 0 && slot->elapsed_ms == slot->step_ms)
        KRTAL_MoveAction(host, object, 23, 1, 0, 0.0f, 0.0f);
}

// What a tick does to its own object's table through the host on its first real step.
enum TableChange { TEAR_DOWN, TEAR_DOWN_AND_BUILD };
TableChange g_table_change = TEAR_DOWN;

// A tick that, on its first real step, has the host tear its object's table down (and, as the
// case says, build it anew): the table and this very record are gone when it returns.
void TickChangingTheTable(uint32_t host, uint32_t object, ActionSlot *slot) {
    RecordTick(host, object, slot);
    if (slot->step_ms <= 0) return;
    KRTAL_MoveAction(host, object, CMD_TERMINATE, 0, 0, 0.0f, 0.0f);
    g_table = nullptr;
    if (g_table_change == TEAR_DOWN_AND_BUILD) KRTAL_MoveAction(host, object, CMD_INIT, 0, 0, 0.0f, 0.0f);
}

class ClockTest : public AircraftTest {
  protected:
    void SetUp() override {
        AircraftTest::SetUp();
        ASSERT_EQ(Init(), 1u);
        g_ticks.clear();
        g_table = Table();
    }
    void TearDown() override {
        g_table = nullptr;
        AircraftTest::TearDown();
    }
    // Turns slot n into a test run of the given length.
    ActionSlot *InstallRun(uint32_t n, int32_t duration_ms, int32_t looping,
                           TickOp tick = RecordTick) {
        ActionSlot *slot = Slot(n);
        slot->start_op = StartTestRun;
        slot->tick_op = tick;
        slot->duration_ms = duration_ms;
        slot->looping = looping;
        return slot;
    }
};

TEST_P(ClockTest, CommandPrimesTheRunWithOneTickAtItsStart) {
    InstallRun(23, 1000, 0);
    EXPECT_EQ(Send(23, 1), 1000u);
    ASSERT_EQ(g_ticks.size(), 1u);
    EXPECT_EQ(g_ticks[0].progress, 0.0f);
    EXPECT_EQ(g_ticks[0].step_ms, 0);
    g_ticks.clear();
    EXPECT_EQ(Send(23, 0), 1000u);
    ASSERT_EQ(g_ticks.size(), 1u);
    EXPECT_EQ(g_ticks[0].progress, 1.0f) << "a backward run starts at its far end";
}

TEST_P(ClockTest, CommandThatLeavesTheRunStoppedGetsNoTick) {
    ActionSlot *slot = InstallRun(23, 1000, 0);
    slot->start_op = StopTestRun;
    EXPECT_EQ(Send(23, 1), 0u);
    EXPECT_TRUE(g_ticks.empty());
}

struct StepCase {
    const char *intent;
    int32_t duration_ms;
    int32_t looping;
    int32_t direction;      // start parameter: 1 forward, 0 backward
    int32_t before_ms;      // elapsed before the step
    int32_t step_ms;
    // Expected after the step:
    int32_t elapsed_ms;
    float progress;
    int32_t step_seen;
    int32_t running;
    size_t ticks;
};

const StepCase kSteps[] = {
    {"ordinary step inside the run", 1000, 0, 1, 300, 250, 550, 0.55f, 250, 1, 1},
    {"step reaching the end finishes the run", 1000, 0, 1, 900, 250, 1000, 1.0f, 250, 0, 1},
    {"finish at once forward", 1000, 0, 1, 300, -1, 1000, 1.0f, 1000, 0, 1},
    {"finish at once backward", 1000, 0, 0, 300, -1, 1000, 0.0f, 1000, 0, 1},
    {"finish at once on a loop goes to the cycle end and keeps running", 1000, 1, 1, 300, -1, 1000, 1.0f, 1000, 1, 1},
    {"looping wrap", 1000, 1, 1, 900, 250, 150, 0.15f, 250, 1, 1},
    {"whole cycles dropped, one tick", 1000, 1, 1, 0, 2500, 500, 0.5f, 2500, 1, 1},
    {"zero-length run ends forward at 0", 0, 0, 1, 0, 0, 0, 0.0f, 0, 0, 1},
    {"zero-length run ends backward at 1", 0, 0, 0, 0, 16, 0, 1.0f, 16, 0, 1},
    {"step beyond 32 bits of elapsed time ends the run", 20000, 0, 1, 19000, INT_MAX, 20000, 1.0f, INT_MAX, 0, 1},
    {"long step on a loop does not wrap through 32 bits", 1000, 1, 1, 999, INT_MAX, int32_t((999LL + INT_MAX) % 1000), float((999LL + INT_MAX) % 1000) / 1000.0f, INT_MAX, 1, 1},
    {"step below -1 is ignored", 1000, 0, 1, 300, -2, 300, -1.0f, -1, 1, 0},
    {"most negative step is ignored", 1000, 1, 1, 300, INT_MIN, 300, -1.0f, -1, 1, 0},
};

TEST_P(ClockTest, AdvanceMovesEachRunAsItsCaseSays) {
    for (const StepCase &c : kSteps) {
        SCOPED_TRACE(c.intent);
        ActionSlot *slot = InstallRun(23, c.duration_ms, c.looping);
        Send(23, c.direction);
        slot->elapsed_ms = c.before_ms;
        const float progress_before = slot->progress;
        g_ticks.clear();
        EXPECT_EQ(Advance(c.step_ms), 0u);
        EXPECT_EQ(slot->elapsed_ms, c.elapsed_ms);
        EXPECT_EQ(slot->running, c.running);
        ASSERT_EQ(g_ticks.size(), c.ticks);
        if (!c.ticks) {
            EXPECT_EQ(slot->progress, progress_before) << "an ignored step changes nothing";
            continue;
        }
        EXPECT_FLOAT_EQ(g_ticks[0].progress, c.progress);
        EXPECT_EQ(g_ticks[0].step_ms, c.step_seen);
        EXPECT_EQ(g_ticks[0].running, 1) << "the tick sees the run still going";
        Send(23, 0);  // leave nothing running for the next case
        Slot(23)->running = 0;
    }
}

TEST_P(ClockTest, FinishAtOnceWithNothingRunningChangesNothing) {
    MarkLog();
    EXPECT_EQ(Advance(-1), 0u);
    EXPECT_TRUE(g_ticks.empty());
}

TEST_P(ClockTest, TickThatStartsAHigherSlotAdvancesItInTheSamePass) {
    InstallRun(23, 1000, 0, TickStartingHigherSlot);
    InstallRun(24, 1000, 0);
    Send(23, 1);
    g_ticks.clear();
    Advance(100);
    // Slot 23 ticks, starts 24 (primed at 0), then the same pass advances 24 by 100 ms.
    ASSERT_EQ(g_ticks.size(), 3u);
    EXPECT_EQ(g_ticks[0].slot, 23u);
    EXPECT_EQ(g_ticks[1].slot, 24u);
    EXPECT_EQ(g_ticks[1].step_ms, 0);
    EXPECT_EQ(g_ticks[2].slot, 24u);
    EXPECT_EQ(g_ticks[2].step_ms, 100);
    EXPECT_FLOAT_EQ(g_ticks[2].progress, 0.1f);
}

TEST_P(ClockTest, TickThatStartsALowerSlotLeavesItToTheNextAdvance) {
    InstallRun(24, 1000, 0, TickStartingLowerSlot);
    InstallRun(23, 1000, 0);
    Send(24, 1);
    g_ticks.clear();
    Advance(100);
    // Slot 24 ticks and starts 23, which is primed at 0 and not stepped again in this pass.
    ASSERT_EQ(g_ticks.size(), 2u);
    EXPECT_EQ(g_ticks[0].slot, 24u);
    EXPECT_EQ(g_ticks[1].slot, 23u);
    EXPECT_EQ(g_ticks[1].step_ms, 0);
    g_ticks.clear();
    Advance(100);
    ASSERT_EQ(g_ticks.size(), 2u);
    EXPECT_EQ(g_ticks[0].slot, 23u);
    EXPECT_EQ(g_ticks[0].step_ms, 100);
    EXPECT_FLOAT_EQ(g_ticks[0].progress, 0.1f);
    EXPECT_EQ(g_ticks[1].slot, 24u);
    EXPECT_FLOAT_EQ(g_ticks[1].progress, 0.2f);
}

// A tick that takes its table away ends the pass: no later slot of the old table is stepped,
// and the record of the run that this step finished is not written after it was released
// (memcheck sees a write to a released block). A table built anew in its place is at rest.
struct TableChangeCase {
    const char *intent;
    TableChange change;
    int32_t step_ms;     // 1000 finishes the 1000 ms run in the same step
    bool table_after;
};

const TableChangeCase kTableChanges[] = {
    {"torn down while its run goes on", TEAR_DOWN, 100, false},
    {"torn down by the step that finishes its run", TEAR_DOWN, 1000, false},
    {"torn down and built anew while its run goes on", TEAR_DOWN_AND_BUILD, 100, true},
    {"torn down and built anew by the step that finishes its run", TEAR_DOWN_AND_BUILD, 1000, true},
};

TEST_P(ClockTest, TickThatTakesTheTableAwayEndsThePass) {
    for (const TableChangeCase &c : kTableChanges) {
        SCOPED_TRACE(c.intent);
        if (!Table()) {
            ASSERT_EQ(Init(), 1u);
        }
        g_table = Table();
        g_table_change = c.change;
        InstallRun(23, 1000, 0, TickChangingTheTable);
        InstallRun(24, 1000, 0);
        Send(23, 1);
        Send(24, 1);
        g_ticks.clear();
        EXPECT_EQ(Advance(c.step_ms), 0u);
        ASSERT_EQ(g_ticks.size(), 1u) << "slot 24 of the old table is not stepped";
        EXPECT_EQ(g_ticks[0].slot, 23u);
        ASSERT_EQ(Table() != nullptr, c.table_after);
        if (c.table_after) {
            EXPECT_EQ(Slot(23)->running, 0) << "the new table is at rest";
            EXPECT_NE(Slot(23)->tick_op, TickChangingTheTable);
        }
        EXPECT_EQ(Advance(16), 0u);
        EXPECT_TRUE(HostErrors().empty());
    }
}

TEST_P(ClockTest, SlotsAdvanceInAscendingOrder) {
    InstallRun(30, 1000, 1);
    InstallRun(21, 1000, 0);
    InstallRun(26, 1000, 1);
    Send(30, 1);
    Send(21, 1);
    Send(26, 1);
    g_ticks.clear();
    Advance(10);
    ASSERT_EQ(g_ticks.size(), 3u);
    EXPECT_EQ(g_ticks[0].slot, 21u);
    EXPECT_EQ(g_ticks[1].slot, 26u);
    EXPECT_EQ(g_ticks[2].slot, 30u);
}

TEST_P(ClockTest, RemainingTimeReportsWhatIsLeft) {
    InstallRun(23, 1000, 0);
    InstallRun(30, 1000, 1);
    EXPECT_EQ(Remaining(23), 0) << "idle";
    Send(23, 1);
    Advance(300);
    EXPECT_EQ(Remaining(23), 700);
    Send(30, 1);
    EXPECT_EQ(Remaining(30), -1) << "a running loop has no end";
    Advance(-1);
    EXPECT_EQ(Remaining(23), 0) << "finished";
    EXPECT_EQ(Remaining(30), -1) << "a loop survives finish-at-once";
    for (int32_t n : {0, 17, 38, 39, 43, 1000, -1, -5, INT_MIN}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(Remaining(n), 0);
    }
    EXPECT_EQ(Remaining(2), 0) << "a short record is never read past span";
}

// The clock walks only the slots that have a tick operation: one without it must act at once
// when commanded and leave its run stopped, whatever the parameters, or a run it started would
// never be stepped or ended. Every such slot of the deliverable's real table is commanded with
// each row of parameters and then advanced.
struct StartParams {
    const char *intent;
    intptr_t p1;
    intptr_t p2;
    float p3;
    float p4;
};

const StartParams kUntimedStarts[] = {
    {"all zero", 0, 0, 0.0f, 0.0f},
    {"on, one step", 1, 16, 1.0f, 1.0f},
    {"negative and large", -1, 100000, -250.0f, 1.0e6f},
    {"on again, negative step", 7, -16, 0.5f, -3.0f},
};

TEST_P(ClockTest, SlotWithoutATickNeverStartsARun) {
    PathState state = {};  // slot 40 reads its first parameter as a path state
    int32_t untimed = 0;
    for (uint32_t n = 0; n < Table()->count; ++n) {
        ActionSlot *slot = Slot(n);
        if (!slot || !slot->span || slot->tick_op) continue;
        ++untimed;
        for (const StartParams &c : kUntimedStarts) {
            SCOPED_TRACE(std::string("slot ") + std::to_string(n) + ", " + c.intent);
            const intptr_t p1 = n == 40 && c.p1 ? reinterpret_cast<intptr_t>(&state) : c.p1;
            Send(int32_t(n), p1, c.p2, c.p3, c.p4);
            EXPECT_EQ(Slot(n)->running, 0);
            Advance(16);
            EXPECT_EQ(Slot(n)->running, 0);
        }
    }
    EXPECT_GE(untimed, IsPellan() ? 7 : 8) << "slots 19, 20, 25, 31, 32, 35, 40 (and 1 in durro)";
    EXPECT_TRUE(HostErrors().empty());
}

INSTANTIATE_FOR_BOTH_AIRCRAFT(ClockTest);

}  // namespace
