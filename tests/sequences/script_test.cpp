// The commands each flight-phase sequence issues, in order and with their parameters, from its
// start and from its ticks, observed at the part slots with the command spy. The parts
// themselves do not run, so these tests depend on the core alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/sequences/sequence_test_support.h"

namespace {

using Commands = std::vector<IssuedCommand>;

// One clock advance and the commands the sequence's tick issues on it.
struct Advance {
    int32_t step_ms;
    Commands issued;
};

struct ScriptCase {
    const char *intent;
    uint32_t slot;
    int32_t option;            // the sequence's param1
    float height;              // the sequence's param4
    float aircraft_pitch_deg;  // placed before the command
    uint32_t result;
    Commands on_command;       // from the start operation and the first tick, in order
    std::vector<Advance> advances;
};

// Pitch constants as the two aircraft are meant to fly (approach pitch at the end of the
// landing configuration; flare pitch at height 5).
struct ExpectedPitch {
    float approach_half;
    float approach_full;
    float flare_at_5;
};

std::vector<ScriptCase> ScriptCases(const ExpectedPitch &k) {
    const Advance quiet = {1000, {}};
    return {
        {"2 without the option: wing lights only", 2, 0, 0.0f, 0.0f, 0,
         {Cmd(31, 1)}, {quiet}},
        {"2 with the option: dimmable light, switched light, then wing lights", 2, 1, 0.0f, 0.0f, 0,
         {Cmd(32, 100), Cmd(35, 1), Cmd(31, 1)}, {quiet}},
        {"2: any nonzero option counts as yes", 2, -3, 0.0f, 0.0f, 0,
         {Cmd(32, 100), Cmd(35, 1), Cmd(31, 1)}, {}},
        {"3: beacons on", 3, 0, 0.0f, 0.0f, 0,
         {Cmd(30, 1)}, {quiet}},
        {"4: the option is passed on as the frlight setting", 4, 7, 0.0f, 0.0f, 0,
         {Cmd(34, 1, 7), Cmd(23, 30), Cmd(30, 1)}, {quiet}},
        {"4 without the option: frlight off", 4, 0, 0.0f, 0.0f, 0,
         {Cmd(34, 1, 0), Cmd(23, 30), Cmd(30, 1)}, {}},
        {"5 without the option: landing lights only", 5, 0, 0.0f, 0.0f, 0,
         {Cmd(33, 100)}, {quiet}},
        {"5 with the option: dimmable light at half first", 5, 1, 0.0f, 0.0f, 0,
         {Cmd(32, 50), Cmd(33, 100)}, {}},
        {"6: front lights, then the pitch rises from 0 to 6 at height 0", 6, 1, 9.0f, 0.0f, 3000,
         {Cmd(34, 1), Cmd(20, 0, 0, 0.0f, 0.0f)},
         {{1500, {Cmd(20, 0, 0, 3.0f, 0.0f)}}, {750, {Cmd(20, 0, 0, 4.5f, 0.0f)}},
          {750, {Cmd(20, 0, 0, 6.0f, 0.0f)}}, quiet}},
        {"7: pitch 6 at the height passed", 7, 0, 1.5f, 0.0f, 0,
         {Cmd(20, 0, 0, 6.0f, 1.5f)}, {quiet}},
        {"8 without the option: the pitch relaxes from the one read at the start", 8, 0, 33.0f,
         4.5f, 10000,
         {Cmd(30, 1), Cmd(27, 0), Cmd(31, 1), Cmd(23, 0), Cmd(33, 0), Cmd(34, 0, 0),
          Cmd(20, 0, 0, 4.5f, 33.0f)},
         {{5000, {Cmd(20, 0, 0, 2.25f, 33.0f)}}, {2500, {Cmd(20, 0, 0, 1.125f, 33.0f)}},
          {2500, {Cmd(20, 0, 0, 0.0f, 33.0f)}}, quiet}},
        {"8 with the option: dimmable, switched light and strobes on first", 8, 1, 0.0f, 0.0f,
         10000,
         {Cmd(32, 100), Cmd(35, 1), Cmd(36, 1), Cmd(30, 1), Cmd(27, 0), Cmd(31, 1), Cmd(23, 0),
          Cmd(33, 0), Cmd(34, 0, 0), Cmd(20, 0, 0, 0.0f, 0.0f)},
         {}},
        {"9: flaps and slats to half", 9, 1, 0.0f, 0.0f, 0,
         {Cmd(23, 50), Cmd(24, 50)}, {quiet}},
        {"10 without the option: approach attitude over the gear's run, front lights at the end",
         10, 0, 20.0f, 0.0f, 12000,
         {Cmd(23, 100), Cmd(24, 100), Cmd(27, 1), Cmd(33, 100), Cmd(20, 0, 0, 0.0f, 20.0f)},
         {{6000, {Cmd(20, 0, 0, k.approach_half, 20.0f)}},
          {6000, {Cmd(20, 0, 0, k.approach_full, 20.0f), Cmd(34, 1, 0)}}, quiet}},
        {"10 with the option: dimmable light and strobes off first", 10, 1, 0.0f, 0.0f, 12000,
         {Cmd(32, 0), Cmd(36, 0), Cmd(23, 100), Cmd(24, 100), Cmd(27, 1), Cmd(33, 100),
          Cmd(20, 0, 0, 0.0f, 0.0f)},
         {}},
        {"11: the flare pitch of the height, at that height", 11, 1, 5.0f, 0.0f, 0,
         {Cmd(20, 0, 0, k.flare_at_5, 5.0f)}, {quiet}},
        {"12 without the option: nose lowered from 6 to 0, no front lights", 12, 0, 4.0f, 0.0f,
         3000,
         {Cmd(20, 0, 0, 6.0f, 0.0f)},
         {{1500, {Cmd(20, 0, 0, 3.0f, 0.0f)}}, {1500, {Cmd(20, 0, 0, 0.0f, 0.0f)}}, quiet}},
        {"12 with the option: front lights with that frlight setting after the last pitch", 12, 9,
         0.0f, 0.0f, 3000,
         {Cmd(20, 0, 0, 6.0f, 0.0f)},
         {{3000, {Cmd(20, 0, 0, 0.0f, 0.0f), Cmd(34, 1, 9)}}, quiet}},
        {"13: spoilers and reversers out, stowed at the end of the run", 13, 0, 0.0f, 0.0f, 5000,
         {Cmd(21, 1), Cmd(22, 1)},
         {{2500, {}}, {2499, {}}, {1, {Cmd(21, 0), Cmd(22, 0)}}, quiet}},
        {"14 without the option: flaps, slats and landing lights off", 14, 0, 0.0f, 0.0f, 0,
         {Cmd(23, 0), Cmd(24, 0), Cmd(33, 0)}, {quiet}},
        {"14 with the option: dimmable light full first", 14, 1, 0.0f, 0.0f, 0,
         {Cmd(32, 100), Cmd(23, 0), Cmd(24, 0), Cmd(33, 0)}, {}},
        {"15: both front-light channels off, beacons off", 15, 1, 0.0f, 0.0f, 0,
         {Cmd(34, 0, 0), Cmd(30, 0)}, {quiet}},
        {"16: dimmable, switched and wing lights off, whatever the option", 16, 1, 0.0f, 0.0f, 0,
         {Cmd(32, 0), Cmd(35, 0), Cmd(31, 0)}, {quiet}},
    };
}

class SequenceScriptTest : public SequenceTest {
  protected:
    ExpectedPitch Pitch() const {
        return IsPellan() ? ExpectedPitch{1.0f, 2.0f, 4.0f} : ExpectedPitch{0.0f, 0.0f, 3.0f};
    }
};

// Every sequence from idle: its commands, result and ticks. param2 and param3 carry values
// that no sequence may read.
TEST_P(SequenceScriptTest, EachSequenceIssuesItsCommandsInOrder) {
    for (const ScriptCase &c : ScriptCases(Pitch())) {
        SCOPED_TRACE(c.intent);
        ASSERT_EQ(Send(CMD_TERMINATE), 1u);
        ASSERT_EQ(Init(), 1u);
        InstallCommandSpy(host_, aircraft_, {});
        PitchAircraft(c.aircraft_pitch_deg);
        MarkLog();
        EXPECT_EQ(Send(c.slot, c.option, 77, 55.5f, c.height), c.result);
        EXPECT_EQ(TakeIssuedCommands(), c.on_command);
        ExpectOnlyRecordFetches(c.slot == 8 ? 1 : 0);
        EXPECT_EQ(Remaining(int32_t(c.slot)), int32_t(c.result));
        if (Slot(c.slot)->span) {
            EXPECT_EQ(Slot(c.slot)->direction, 0) << "runs forward only";
        }
        for (size_t i = 0; i < c.advances.size(); ++i) {
            SCOPED_TRACE("advance " + std::to_string(i) + " by " +
                         std::to_string(c.advances[i].step_ms) + " ms");
            MarkLog();
            Advance(c.advances[i].step_ms);
            EXPECT_EQ(TakeIssuedCommands(), c.advances[i].issued);
            ExpectOnlyRecordFetches(0);
        }
        EXPECT_EQ(RecordMismatches(), 0u) << "every command travels through the object's record";
        UninstallCommandSpy();
    }
}

// Flare pitch against height: the base pitch above 10 units, rising to 6 at the ground, and
// on rising below it.
TEST_P(SequenceScriptTest, FlarePitchFollowsTheHeight) {
    struct FlareCase {
        float height;
        float pellan_pitch;
        float durro_pitch;
    };
    const FlareCase cases[] = {
        {0.0f, 6.0f, 6.0f},   {2.5f, 5.0f, 4.5f},  {5.0f, 4.0f, 3.0f},  {10.0f, 2.0f, 0.0f},
        {10.5f, 2.0f, 0.0f},  {40.0f, 2.0f, 0.0f}, {-5.0f, 8.0f, 9.0f},
    };
    InstallCommandSpy(host_, aircraft_, {});
    for (const FlareCase &c : cases) {
        SCOPED_TRACE("height " + std::to_string(c.height));
        const float pitch = IsPellan() ? c.pellan_pitch : c.durro_pitch;
        EXPECT_EQ(Send(11, 0, 0, 0.0f, c.height), 0u);
        EXPECT_EQ(TakeIssuedCommands(), Commands({Cmd(20, 0, 0, pitch, c.height)}));
    }
}

// A command during a run starts it over: elapsed back to 0, the start's commands issued again,
// and the end-of-run commands only once, at the end of the new run.
TEST_P(SequenceScriptTest, RestartDuringTheRunStartsOver) {
    InstallCommandSpy(host_, aircraft_, {});
    EXPECT_EQ(Send(13), 5000u);
    Advance(3000);
    TakeIssuedCommands();
    EXPECT_EQ(Send(13), 5000u);
    EXPECT_EQ(TakeIssuedCommands(), Commands({Cmd(21, 1), Cmd(22, 1)}));
    EXPECT_EQ(Remaining(13), 5000);
    Advance(3000);
    EXPECT_EQ(TakeIssuedCommands(), Commands()) << "the first run's end must not come";
    Advance(2000);
    EXPECT_EQ(TakeIssuedCommands(), Commands({Cmd(21, 0), Cmd(22, 0)}));
    EXPECT_EQ(Remaining(13), 0);

    EXPECT_EQ(Send(6), 3000u);
    Advance(2000);
    TakeIssuedCommands();
    EXPECT_EQ(Send(6), 3000u);
    EXPECT_EQ(TakeIssuedCommands(), Commands({Cmd(34, 1), Cmd(20, 0, 0, 0.0f, 0.0f)}))
        << "the pitch starts from 0 again";
    Advance(1500);
    EXPECT_EQ(TakeIssuedCommands(), Commands({Cmd(20, 0, 0, 3.0f, 0.0f)}));
}

// The climb-out reads the aircraft's pitch afresh at every start: restarted half-way, it
// relaxes from the partly relaxed pitch. The body-pitch slot runs for real here.
TEST_P(SequenceScriptTest, CleanConfigurationRestartReadsThePitchAfresh) {
    InstallCommandSpy(host_, aircraft_, {20});
    PitchAircraft(4.5f);
    EXPECT_EQ(Send(8, 0, 0, 0.0f, 33.0f), 10000u);
    Advance(5000);
    EXPECT_EQ(AircraftPitch(), 2.25f);
    TakeIssuedCommands();
    EXPECT_EQ(Send(8, 0, 0, 0.0f, 12.0f), 10000u);
    const Commands issued = TakeIssuedCommands();
    ASSERT_FALSE(issued.empty());
    EXPECT_EQ(issued.back(), Cmd(20, 0, 0, 2.25f, 12.0f));
    Advance(5000);
    EXPECT_EQ(TakeIssuedCommands(), Commands({Cmd(20, 0, 0, 1.125f, 12.0f)}));
    EXPECT_EQ(AircraftPitch(), 1.125f);
}

// The landing configuration takes the gear's run length at every start, through the table.
TEST_P(SequenceScriptTest, LandingConfigurationTakesTheGearRunLengthAtEveryStart) {
    InstallCommandSpy(host_, aircraft_, {});
    ASSERT_NE(Slot(27), nullptr);
    EXPECT_EQ(Slot(27)->duration_ms, 12000);
    EXPECT_EQ(Send(10), 12000u);
    Slot(27)->duration_ms = 6000;
    EXPECT_EQ(Send(10), 6000u);
    EXPECT_EQ(Remaining(10), 6000);
    TakeIssuedCommands();
    Advance(6000);
    const Commands at_end = TakeIssuedCommands();
    ASSERT_FALSE(at_end.empty());
    EXPECT_EQ(at_end.back(), Cmd(34, 1, 0)) << "the run ends after 6000 ms";
    Slot(27)->duration_ms = 12000;
    EXPECT_EQ(Send(10), 12000u);
}

// Without a gear slot in the table the landing configuration keeps the run length it was
// registered with instead of reading through a missing record.
TEST_P(SequenceScriptTest, LandingConfigurationWithoutAGearSlotKeepsItsOwnRunLength) {
    InstallCommandSpy(host_, aircraft_, {});
    ActionSlot *gear = Table()->slots[27];
    Table()->slots[27] = nullptr;
    EXPECT_EQ(Send(10), 10000u);
    EXPECT_EQ(Remaining(10), 10000);
    Advance(-1);
    Table()->slots[27] = gear;
}

// Finished at once, the spoilers-and-reversers run stows both in that same advance: the stow
// commands start the two parts, which the same pass then finishes.
TEST_P(SequenceScriptTest, SpoilersAndReversersFinishedAtOnceStowInTheSameAdvance) {
    InstallCommandSpy(host_, aircraft_, {21, 22});
    EXPECT_EQ(Send(13), 5000u);
    TakeIssuedCommands();
    Advance(-1);
    EXPECT_EQ(TakeIssuedCommands(), Commands({Cmd(21, 0), Cmd(22, 0)}));
    EXPECT_EQ(Remaining(13), 0);
    for (uint32_t part : {21u, 22u}) {
        SCOPED_TRACE("slot " + std::to_string(part));
        EXPECT_EQ(Slot(part)->running, 0);
        EXPECT_EQ(Slot(part)->progress, 0.0f) << "stowed";
    }
}

// Slots 17 and 18 sit between the sequences and the parts and are not registered.
TEST_P(SequenceScriptTest, SlotsSeventeenAndEighteenAnswerZeroAndDoNothing) {
    InstallCommandSpy(host_, aircraft_, {});
    for (int32_t code : {17, 18}) {
        SCOPED_TRACE("slot " + std::to_string(code));
        EXPECT_EQ(Slot(uint32_t(code)), nullptr);
        MarkLog();
        EXPECT_EQ(Send(code, 1, 1, 6.0f, 5.0f), 0u);
        EXPECT_TRUE(CallsSinceMark().empty());
        EXPECT_EQ(TakeIssuedCommands(), Commands());
    }
}

INSTANTIATE_FOR_BOTH_AIRCRAFT(SequenceScriptTest);

}  // namespace
