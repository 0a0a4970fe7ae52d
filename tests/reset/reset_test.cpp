// The rest-state reset: the commands it issues, the parked pose it leaves after CMD_INIT, and a
// code 0 sent to a busy aircraft, which starts each part's run to rest without snapping it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/scene/default_scene.h"
#include "tests/sequences/sequence_test_support.h"

namespace {

using Commands = std::vector<IssuedCommand>;

// What a rest-pose row checks on its layer.
enum PoseCheck { SHOWN, HIDDEN, ROTATION, TRANSLATION, LEVEL, TRANSPARENCY };

struct RestPose {
    const wchar_t *layer;
    int32_t aircraft;   // SceneAircraft mask
    PoseCheck check;
    float x, y, z;      // ROTATION / TRANSLATION; LEVEL and TRANSPARENCY use x
};

// The parked aircraft: surfaces retracted, reversers stowed, nose wheel straight, gear down,
// fans stopped, every light off, body level, door closed.
const RestPose kRestPoses[] = {
    // Spoilers stowed.
    {L"spoiler", SCENE_BOTH, HIDDEN, 0, 0, 0},
    {L"01_spoiler01", SCENE_PELLAN, HIDDEN, 0, 0, 0},
    {L"04_spoiler01", SCENE_PELLAN, HIDDEN, 0, 0, 0},
    {L"X_spoiler01", SCENE_BOTH, ROTATION, 0, 0, 0},
    {L"X_spoiler04", SCENE_BOTH, ROTATION, 0, 0, 0},
    // Reversers stowed.
    {L"engine_on", SCENE_BOTH, HIDDEN, 0, 0, 0},
    {L"engine_off", SCENE_BOTH, SHOWN, 0, 0, 0},
    {L"Z_revon01", SCENE_BOTH, TRANSLATION, 0, 0, 0},
    {L"Z_revon02", SCENE_BOTH, TRANSLATION, 0, 0, 0},
    // Flaps retracted.
    {L"mainwing01", SCENE_BOTH, SHOWN, 0, 0, 0},
    {L"mainwing02", SCENE_BOTH, HIDDEN, 0, 0, 0},
    {L"X_flap0101", SCENE_BOTH, ROTATION, 0, 0, 0},
    {L"X_flap0101", SCENE_BOTH, TRANSLATION, 0, 0, 0},
    {L"X_flap0201", SCENE_BOTH, TRANSLATION, 0, 0, 0},
    {L"X_flap0302", SCENE_DURRO, ROTATION, 0, 0, 0},
    {L"X_flaparm_01", SCENE_BOTH, ROTATION, 0, 0, 0},
    {L"X_flaparm_08", SCENE_PELLAN, ROTATION, 0, 0, 0},
    // Slats retracted.
    {L"slat", SCENE_BOTH, HIDDEN, 0, 0, 0},
    {L"Z_1slat", SCENE_BOTH, TRANSLATION, 0, 0, 0},
    {L"Z_1slat", SCENE_BOTH, ROTATION, 0, 0, 0},
    {L"Z_4slat", SCENE_BOTH, TRANSLATION, 0, 0, 0},
    // Nose wheel straight.
    {L"Y_nosegear", SCENE_BOTH, ROTATION, 0, 0, 0},
    // Gear extended: struts down, first nose door pair and main doors closed again.
    {L"nosegear", SCENE_BOTH, SHOWN, 0, 0, 0},
    {L"nosegear", SCENE_BOTH, ROTATION, 0, 0, 0},
    {L"tire", SCENE_BOTH, SHOWN, 0, 0, 0},
    {L"body03", SCENE_BOTH, SHOWN, 0, 0, 0},
    {L"Z_1nose01", SCENE_PELLAN, ROTATION, 0, 0, 0},
    {L"Z_3nose01", SCENE_PELLAN, ROTATION, 0, 0, 60},
    {L"Z_4nose01", SCENE_PELLAN, ROTATION, 0, 0, -60},
    {L"Z_1nose", SCENE_DURRO, ROTATION, 0, 0, 0},
    {L"Z_3nose", SCENE_DURRO, ROTATION, 0, 0, -80},
    {L"Z_4nose", SCENE_DURRO, ROTATION, 0, 0, 80},
    {L"Z_1main01", SCENE_BOTH, ROTATION, 0, 0, 0},
    {L"Z_2main01", SCENE_BOTH, ROTATION, 0, 0, 0},
    {L"Z_1wing01", SCENE_PELLAN, ROTATION, 0, 0, 80},
    {L"Z_2wing", SCENE_DURRO, TRANSLATION, -0.57f, 0.3f, 0},
    {L"Z_2wing", SCENE_DURRO, ROTATION, 0, 0, -80},
    // Bogies level.
    {L"X_02t1Lshaft", SCENE_BOTH, ROTATION, 0, 0, 0},
    {L"X_02t1Rshaft", SCENE_BOTH, ROTATION, 0, 0, 0},
    // Fans stopped: the bladed layers drawn, the blurred ones not.
    {L"Z_e1low", SCENE_BOTH, SHOWN, 0, 0, 0},
    {L"Z_e1low", SCENE_BOTH, TRANSPARENCY, 0, 0, 0},
    {L"Z_e1high", SCENE_BOTH, HIDDEN, 0, 0, 0},
    {L"Z_e1high", SCENE_BOTH, TRANSPARENCY, 255, 0, 0},
    {L"Z_e2low", SCENE_BOTH, SHOWN, 0, 0, 0},
    {L"Z_e2high", SCENE_BOTH, HIDDEN, 0, 0, 0},
    // Lights off.
    {L"atlightu", SCENE_BOTH, HIDDEN, 0, 0, 0},
    {L"atlightd", SCENE_BOTH, HIDDEN, 0, 0, 0},
    {L"wglightl", SCENE_BOTH, HIDDEN, 0, 0, 0},
    {L"wglightr", SCENE_BOTH, HIDDEN, 0, 0, 0},
    {L"ldlightb", SCENE_BOTH, HIDDEN, 0, 0, 0},
    {L"rolight", SCENE_BOTH, HIDDEN, 0, 0, 0},
    {L"lglight", SCENE_BOTH, HIDDEN, 0, 0, 0},
    {L"ldlightl1", SCENE_BOTH, LEVEL, 0, 0, 0},
    {L"ldlightl3", SCENE_PELLAN, LEVEL, 0, 0, 0},
    {L"ldlightr1", SCENE_BOTH, LEVEL, 0, 0, 0},
    {L"ldlightr3", SCENE_PELLAN, LEVEL, 0, 0, 0},
    {L"ldlightl1", SCENE_DURRO, HIDDEN, 0, 0, 0},
    {L"ldlightml", SCENE_BOTH, LEVEL, 0, 0, 0},
    {L"ldlightmr", SCENE_BOTH, LEVEL, 0, 0, 0},
    {L"frlight", SCENE_BOTH, TRANSPARENCY, 255, 0, 0},
    // Door closed.
    {L"Z_1door", SCENE_PELLAN, ROTATION, 0, 0, 0},
    {L"04_body03", SCENE_PELLAN, HIDDEN, 0, 0, 0},
    {L"Z_door01", SCENE_DURRO, ROTATION, 0, 0, 0},
    {L"04body03", SCENE_DURRO, HIDDEN, 0, 0, 0},
    // The level layer hidden.
    {L"Level1", SCENE_DURRO, HIDDEN, 0, 0, 0},
};

// Slots the reset commands, each of which ends its run by itself (the beacons and strobes are
// switched off, the fans are already at 0).
const uint32_t kRunsToRest[] = {21, 22, 23, 24, 27, 28, 30, 33, 34, 36, 37};

class ResetTest : public SequenceTest {
  protected:
    void ExpectPose(const RestPose &pose) {
        SCOPED_TRACE(::testing::PrintToString(std::wstring(pose.layer)) + " check " +
                     std::to_string(pose.check));
        const KrtaLayerState s = State(pose.layer);
        switch (pose.check) {
            case SHOWN: EXPECT_EQ(s.visible, 1); break;
            case HIDDEN: EXPECT_EQ(s.visible, 0); break;
            case ROTATION:
                EXPECT_EQ(s.rotation[0], pose.x);
                EXPECT_EQ(s.rotation[1], pose.y);
                EXPECT_EQ(s.rotation[2], pose.z);
                break;
            case TRANSLATION:
                EXPECT_EQ(s.translation[0], pose.x);
                EXPECT_EQ(s.translation[1], pose.y);
                EXPECT_EQ(s.translation[2], pose.z);
                break;
            case LEVEL: EXPECT_EQ(s.level, pose.x); break;
            case TRANSPARENCY: EXPECT_EQ(s.transparency, int32_t(pose.x)); break;
        }
    }
    void ExpectParked() {
        const int32_t who = SceneAircraftOf(Deliverable());
        for (const RestPose &pose : kRestPoses)
            if (pose.aircraft & who) ExpectPose(pose);
        EXPECT_EQ(AircraftPitch(), 0.0f) << "body level";
        for (uint32_t slot : kRunsToRest) EXPECT_EQ(Remaining(int32_t(slot)), 0) << slot;
        EXPECT_EQ(Slot(27)->progress, 1.0f) << "gear extended";
    }
    void ExpectLastCommandInRecord() {
        const tagKRTAFILE *record = Record();
        EXPECT_EQ(record->command, 19);
        EXPECT_EQ(record->param1, 0);
        EXPECT_EQ(record->param2, 0);
        EXPECT_EQ(record->param3, 0.0f);
        EXPECT_EQ(record->param4, 0.0f);
    }
    bool FlashLightPresent() const {
        KrtaLightState light = {};
        krta_light_state(host_, KRTA_FLASH_LIGHT, &light);
        return light.present != 0;
    }
};

// The commands of the reset in order, and the one direct write into the gear slot.
TEST_P(ResetTest, IssuesTheRestCommandsInOrder) {
    InstallCommandSpy(host_, aircraft_, {});
    Slot(27)->real_a = 99.0f;
    EXPECT_EQ(Send(0, 5, 6, 7.0f, 8.0f), 0u);
    Commands expected;
    if (!IsPellan()) expected.push_back(Cmd(1, 5));
    for (IssuedCommand c : {Cmd(21), Cmd(22), Cmd(23), Cmd(24), Cmd(25), Cmd(27, 1), Cmd(28),
                            Cmd(30), Cmd(31), Cmd(32), Cmd(33), Cmd(34), Cmd(35), Cmd(36),
                            Cmd(20), Cmd(37), Cmd(19)})
        expected.push_back(c);
    EXPECT_EQ(TakeIssuedCommands(), expected);
    EXPECT_EQ(expected.size(), IsPellan() ? 17u : 18u);
    EXPECT_EQ(Slot(27)->real_a, 0.0f);
    EXPECT_EQ(RecordMismatches(), 0u);
    ExpectLastCommandInRecord();
}

// What the gear's tick sees of the bogie field: the value its start set for the first tick,
// 0 for every later one.
std::vector<float> g_gear_ticks;

int32_t StartTestGear(uint32_t, uint32_t, ActionSlot *slot, intptr_t, intptr_t, float, float) {
    slot->real_a = 42.0f;
    slot->running = 1;
    slot->elapsed_ms = 0;
    return 0;
}

void TickTestGear(uint32_t, uint32_t, ActionSlot *slot) { g_gear_ticks.push_back(slot->real_a); }

TEST_P(ResetTest, GearFieldIsClearedAfterTheGearsFirstTick) {
    ActionSlot *gear = Slot(27);
    gear->start_op = StartTestGear;
    gear->tick_op = TickTestGear;
    g_gear_ticks.clear();
    EXPECT_EQ(Send(0), 0u);
    EXPECT_EQ(g_gear_ticks, std::vector<float>({42.0f}));
    EXPECT_EQ(gear->real_a, 0.0f);
    Advance(100);
    EXPECT_EQ(g_gear_ticks, std::vector<float>({42.0f, 0.0f}));
    gear->running = 0;
}

TEST_P(ResetTest, InitLeavesTheAircraftParked) {
    ExpectLastCommandInRecord();
    ExpectParked();
    EXPECT_FALSE(FlashLightPresent());
}

TEST_P(ResetTest, InitRemovesTheFlashLight) {
    ASSERT_EQ(Send(CMD_TERMINATE), 1u);
    MarkLog();
    ASSERT_EQ(Init(), 1u);
    uint32_t removals = 0;
    for (const KrtaCall &call : CallsSinceMark())
        if (call.function == KRTA_FN_SET_LIGHT && call.code == KRTA_FLASH_LIGHT && !call.has_a)
            ++removals;
    EXPECT_EQ(removals, 1u);
}

// A busy aircraft (flaps out, gear up, beacons flashing, door open, flash light placed) given a
// code 0: everything is started toward rest at once and the command returns 0, but the parts
// reach rest only as the clock advances.
TEST_P(ResetTest, ResetOfABusyAircraftRunsEachPartToRest) {
    const float full_flap_deg = IsPellan() ? 40.0f : 28.0f;
    const wchar_t *leaf = IsPellan() ? L"Z_1door" : L"Z_door01";
    const int32_t door_ms = IsPellan() ? 6000 : 5000;
    Send(23, 100);
    Send(27, 0);
    Send(37, 1);
    Advance(-1);
    Send(30, 1);
    Send(19, 1, 1);
    Advance(50);
    Send(CMD_LIGHTING);
    ASSERT_TRUE(FlashLightPresent()) << "the upper beacon flashes at 50 ms";
    ASSERT_EQ(State(L"X_flap0101").rotation[0], full_flap_deg);
    ASSERT_EQ(Slot(27)->progress, 0.0f) << "gear up";
    ASSERT_EQ(State(leaf).rotation[2], -130.0f) << "door open";

    EXPECT_EQ(Send(0), 0u);
    ExpectLastCommandInRecord();
    EXPECT_FALSE(FlashLightPresent()) << "removed by the illumination switch at once";
    EXPECT_EQ(Remaining(30), 0) << "beacons off at once";
    EXPECT_EQ(Remaining(23), 8000);
    EXPECT_EQ(Remaining(27), 12000);
    EXPECT_EQ(Remaining(37), door_ms);
    EXPECT_EQ(State(L"X_flap0101").rotation[0], full_flap_deg) << "no snap";
    EXPECT_EQ(State(leaf).rotation[2], -130.0f) << "no snap";
    EXPECT_EQ(State(L"nosegear").visible, 0) << "gear run starts from retracted";

    Advance(4000);
    EXPECT_EQ(State(L"X_flap0101").rotation[0], full_flap_deg * 0.5f) << "flaps half way";
    EXPECT_LT(State(leaf).rotation[2], 0.0f) << "door still closing";
    EXPECT_LT(Slot(27)->progress, 1.0f) << "gear still extending";

    Advance(8000);
    ExpectParked();
}

// The slots the reset leaves alone keep their state: free-rolling tyres and a running sequence.
TEST_P(ResetTest, ResetLeavesUncommandedSlotsAlone) {
    Send(26, 1);
    EXPECT_EQ(Send(13), 5000u);
    Advance(1000);
    EXPECT_EQ(Send(0), 0u);
    EXPECT_EQ(Remaining(26), -1) << "tyres still rolling";
    EXPECT_EQ(Remaining(13), 4000) << "sequence still under way";
    Advance(-1);
}

INSTANTIATE_FOR_BOTH_AIRCRAFT(ResetTest);

}  // namespace
