// The object's lifecycle through the export: building and tearing down the table, codes that
// have no slot, commands outside the table's life, and running out of host memory.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "host/peers/peers.h"
#include "sim/scene/default_scene.h"
#include "tests/support/aircraft_fixture.h"

namespace {

class LifecycleTest : public AircraftTest {
  protected:
    // Commands every slot number once; the codes whose param1 carries an address get null.
    void SendEveryCode() {
        for (int32_t code = 0; code <= 43; ++code) {
            const bool address = code == 38 || code == 40;
            Send(code, address ? 0 : 1, 0, 1.0f, 1.0f);
        }
    }
};

TEST_P(LifecycleTest, CodesWithoutASlotAnswerZeroAndDoNothing) {
    ASSERT_EQ(Init(), 1u);
    std::vector<int32_t> codes = {17, 18, 29, 39, 43, 44, 1000, INT_MAX, CMD_GET_RECORD, -7, -100, INT_MIN};
    if (IsPellan()) codes.push_back(1);
    const KrtaMemoryStats before = Memory();
    for (int32_t code : codes) {
        SCOPED_TRACE("code " + std::to_string(code));
        MarkLog();
        EXPECT_EQ(Send(code, 5, 6, 7.0f, 8.0f), 0u);
        EXPECT_TRUE(CallsSinceMark().empty());
    }
    EXPECT_EQ(Memory().allocations, before.allocations);
    EXPECT_EQ(Table()->count, 43u);
}

TEST_P(LifecycleTest, TerminateReleasesEveryBlock) {
    ASSERT_EQ(Init(), 1u);
    // The table, its slot array, every slot record and the fan state block.
    EXPECT_EQ(Memory().blocks_in_use, IsPellan() ? 40u : 41u);
    EXPECT_EQ(Send(CMD_TERMINATE), 1u);
    EXPECT_EQ(Record()->actions, nullptr);
    EXPECT_EQ(Memory().blocks_in_use, 0u);
    EXPECT_EQ(Memory().bytes_in_use, 0u);
}

// Teardown's host calls in order: the record fetched to look the fan slot up, the fan state
// block released, then every slot record in ascending order, the slot array and the table.
TEST_P(LifecycleTest, TerminateLooksTheFanSlotUpThenReleasesInOrder) {
    ASSERT_EQ(Init(), 1u);
    const ActionTable *table = Table();
    std::vector<intptr_t> expected_frees = {intptr_t(Slot(28)->work_a)};
    for (uint32_t i = 0; i < table->count; ++i)
        if (table->slots[i]) expected_frees.push_back(reinterpret_cast<intptr_t>(table->slots[i]));
    expected_frees.push_back(reinterpret_cast<intptr_t>(table->slots));
    expected_frees.push_back(reinterpret_cast<intptr_t>(table));

    MarkLog();
    ASSERT_EQ(Send(CMD_TERMINATE), 1u);
    const std::vector<KrtaCall> calls = CallsSinceMark();
    ASSERT_EQ(calls.size(), expected_frees.size() + 1);
    EXPECT_EQ(calls[0].function, KRTA_FN_MOVE_ACTION);
    EXPECT_EQ(calls[0].handle, aircraft_);
    EXPECT_EQ(calls[0].code, CMD_GET_RECORD);
    EXPECT_EQ(calls[0].int_args[0], 0);
    EXPECT_EQ(calls[0].int_args[1], 0);
    EXPECT_EQ(calls[0].real_args[0], 0.0f);
    EXPECT_EQ(calls[0].real_args[1], 0.0f);
    for (size_t k = 0; k < expected_frees.size(); ++k) {
        SCOPED_TRACE("release " + std::to_string(k));
        EXPECT_EQ(calls[k + 1].function, KRTA_FN_FREE_MEMORY);
        EXPECT_EQ(calls[k + 1].int_args[0], expected_frees[k]);
    }
}

// Teardown in the middle of everything: looping runs (fans, beacons, strobes, the illumination
// switch), timed part runs, a sequence, the towed ground path run and the landing run are all
// under way when CMD_TERMINATE arrives. Every block comes back and no run goes on.
TEST_P(LifecycleTest, TerminateWhileEveryKindOfRunIsUnderWayReleasesEveryBlock) {
    krta_add_peers(host_);
    ASSERT_EQ(Init(), 1u);
    // The landing run finishes every run at once as it starts: it goes first.
    Send(42, 0, aircraft_, 800.0f);        // landing run
    Send(41, 1, 30, 0.0f, 1.0f);           // ground path run, towed
    Send(10, 1, 0, 0.0f, 3.0f);            // landing configuration: flaps, slats, gear, lights
    Send(28, 100, 1);                      // fans, together
    Send(30, 1);                           // beacons
    Send(36, 1);                           // strobes
    Send(19, 1, 1);                        // illumination switch
    Advance(16);
    Send(CMD_LIGHTING);
    for (int32_t slot : {10, 27, 28, 41, 42}) {
        SCOPED_TRACE("slot " + std::to_string(slot));
        EXPECT_NE(Remaining(slot), 0) << "the run should still be under way";
    }
    ASSERT_GT(Memory().blocks_in_use, 0u);

    EXPECT_EQ(Send(CMD_TERMINATE), 1u);
    EXPECT_EQ(Record()->actions, nullptr);
    EXPECT_EQ(Memory().blocks_in_use, 0u);
    EXPECT_EQ(Memory().bytes_in_use, 0u);
    MarkLog();
    Advance(16);
    EXPECT_TRUE(CallsSinceMark().empty()) << "nothing runs after teardown";
}

// Two aircraft served by one loaded plug-in: tearing one down releases exactly its own blocks,
// while the other (which may have taken over the module's shared path record) runs on.
TEST_P(LifecycleTest, TerminateReleasesOnlyTheObjectsOwnBlocks) {
    krta_add_peers(host_);
    ASSERT_EQ(Init(), 1u);
    const uint64_t one_table = Memory().blocks_in_use;
    const uint32_t other = AddDefaultAircraft(host_, Deliverable());
    ASSERT_NE(other, 0u);
    ASSERT_EQ(krta_load_plugin(host_, other, PluginPath(Deliverable()).c_str()), 1);
    ASSERT_EQ(krta_send(host_, other, CMD_INIT, 0, 0, 0.0f, 0.0f), 1u);
    Send(41, 1, 30, 0.0f, 1.0f);
    krta_send(host_, other, 41, 1, 20, 0.0f, 0.0f);
    krta_send(host_, other, 28, 100, 0, 0.0f, 0.0f);
    Advance(1000);
    krta_send(host_, other, CMD_ADVANCE, 1000, 0, 0.0f, 0.0f);
    EXPECT_EQ(Memory().blocks_in_use, 2 * one_table);

    EXPECT_EQ(Send(CMD_TERMINATE), 1u);
    EXPECT_EQ(Memory().blocks_in_use, one_table);
    krta_send(host_, other, CMD_ADVANCE, 1000, 0, 0.0f, 0.0f);
    EXPECT_EQ(krta_send(host_, other, CMD_TERMINATE, 0, 0, 0.0f, 0.0f), 1u);
    EXPECT_EQ(Memory().blocks_in_use, 0u);
    EXPECT_EQ(Memory().bytes_in_use, 0u);
}

TEST_P(LifecycleTest, NothingIsAllocatedAfterInit) {
    ASSERT_EQ(Init(), 1u);
    const KrtaMemoryStats before = Memory();
    SendEveryCode();
    for (int32_t step : {16, 0, 1000, -1, 33}) Advance(step);
    Send(CMD_LIGHTING);
    Send(CMD_REMAINING, 27);
    const KrtaMemoryStats after = Memory();
    EXPECT_EQ(after.allocations, before.allocations);
    EXPECT_EQ(after.resizes, before.resizes);
    EXPECT_EQ(after.blocks_in_use, before.blocks_in_use);
}

TEST_P(LifecycleTest, CommandsBeforeInitAndAfterTerminateTouchNothing) {
    for (int phase = 0; phase < 2; ++phase) {
        SCOPED_TRACE(phase == 0 ? "before init" : "after terminate");
        if (phase == 1) {
            ASSERT_EQ(Init(), 1u);
            ASSERT_EQ(Send(CMD_TERMINATE), 1u);
        }
        for (int32_t code : std::initializer_list<int32_t>{0, 1, 2, 10, 23, 27, 38, 42, CMD_ADVANCE,
                                                          CMD_REMAINING, CMD_LIGHTING}) {
            SCOPED_TRACE("code " + std::to_string(code));
            MarkLog();
            EXPECT_EQ(Send(code, code == CMD_ADVANCE ? -1 : 1, 0, 1.0f, 1.0f), 0u);
            for (const KrtaCall &call : CallsSinceMark())
                EXPECT_TRUE(call.function == KRTA_FN_MOVE_ACTION && call.code == CMD_GET_RECORD)
                    << "only the record may be fetched, got function " << call.function;
            EXPECT_EQ(Record()->actions, nullptr);
        }
        EXPECT_EQ(Memory().blocks_in_use, 0u);
    }
}

TEST_P(LifecycleTest, SecondInitKeepsTheTableAndLeaksNothing) {
    ASSERT_EQ(Init(), 1u);
    ActionTable *table = Table();
    const KrtaMemoryStats before = Memory();
    EXPECT_EQ(Init(), 1u);
    EXPECT_EQ(Table(), table);
    EXPECT_EQ(Memory().allocations, before.allocations);
    EXPECT_EQ(Memory().blocks_in_use, before.blocks_in_use);
}

TEST_P(LifecycleTest, TerminateTwiceIsHarmless) {
    ASSERT_EQ(Init(), 1u);
    EXPECT_EQ(Send(CMD_TERMINATE), 1u);
    EXPECT_EQ(Send(CMD_TERMINATE), 1u);
    EXPECT_EQ(Memory().blocks_in_use, 0u);
    EXPECT_EQ(Init(), 1u) << "an object can be built again after it was torn down";
    EXPECT_EQ(Table()->count, 43u);
}

// Host memory running out at every possible point of CMD_INIT: no crash, no misuse of the host,
// and every block that was handed out comes back at CMD_TERMINATE.
TEST_P(LifecycleTest, InitSurvivesTheHostRunningOutOfMemoryAnywhere) {
    ASSERT_EQ(Init(), 1u);
    const KrtaMemoryStats full = Memory();
    ASSERT_EQ(Send(CMD_TERMINATE), 1u);
    const int64_t needed = int64_t(full.allocations + full.resizes);
    for (int64_t n = 0; n <= needed; ++n) {
        SCOPED_TRACE("memory fails after " + std::to_string(n) + " blocks");
        krta_fail_memory_after(host_, n);
        const uint32_t result = Init();
        EXPECT_EQ(result, n == 0 ? 0u : 1u) << "only a missing table is a failed init";
        SendEveryCode();
        Advance(40);
        Advance(-1);
        EXPECT_EQ(Send(CMD_TERMINATE), 1u);
        EXPECT_EQ(Memory().blocks_in_use, 0u);
        krta_fail_memory_after(host_, -1);
    }
}

INSTANTIATE_FOR_BOTH_AIRCRAFT(LifecycleTest);

}  // namespace
