// A whole flight: the sequences 2 to 16 in slot order, every part running for real, the clock
// running in frames between them and the illumination refreshed on every frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/scene/default_scene.h"
#include "tests/sequences/sequence_test_support.h"

namespace {

// One step of the flight: a sequence command, then clock time.
struct FlightStep {
    uint32_t slot;
    int32_t option;
    float height;
    int32_t then_ms;   // clock time run in frames after the command
};

// The flare is commanded on several frames while the height falls, as a landing run does.
const FlightStep kFlight[] = {
    {2, 1, 0.0f, 2000},  {3, 1, 0.0f, 2000},   {4, 1, 0.0f, 3000},   {5, 1, 0.0f, 2000},
    {6, 1, 0.0f, 3500},  {7, 1, 1.0f, 1000},   {8, 1, 30.0f, 13000}, {9, 1, 0.0f, 5000},
    {10, 1, 20.0f, 13000}, {11, 1, 10.0f, 400}, {11, 1, 5.0f, 400},  {11, 1, 1.0f, 400},
    {11, 1, 0.0f, 400},  {12, 1, 0.0f, 3500},  {13, 1, 0.0f, 6000},  {14, 1, 0.0f, 9000},
    {15, 1, 0.0f, 2000}, {16, 1, 0.0f, 2000},
};

const int32_t kFrameMs = 40;

// Lamp layers and what "off" means for each.
enum LampCheck { HIDDEN, LEVEL_ZERO, TRANSPARENT };

struct Lamp {
    const wchar_t *name;
    int32_t aircraft;   // SceneAircraft mask
    LampCheck check;
};

const Lamp kLamps[] = {
    {L"atlightu", SCENE_BOTH, HIDDEN},      {L"atlightd", SCENE_BOTH, HIDDEN},
    {L"wglightl", SCENE_BOTH, HIDDEN},      {L"wglightr", SCENE_BOTH, HIDDEN},
    {L"ldlightb", SCENE_BOTH, HIDDEN},      {L"rolight", SCENE_BOTH, HIDDEN},
    {L"lglight", SCENE_BOTH, HIDDEN},       {L"ldlightl1", SCENE_BOTH, LEVEL_ZERO},
    {L"ldlightl2", SCENE_PELLAN, LEVEL_ZERO}, {L"ldlightl3", SCENE_PELLAN, LEVEL_ZERO},
    {L"ldlightr1", SCENE_BOTH, LEVEL_ZERO}, {L"ldlightr2", SCENE_PELLAN, LEVEL_ZERO},
    {L"ldlightr3", SCENE_PELLAN, LEVEL_ZERO}, {L"ldlightml", SCENE_BOTH, LEVEL_ZERO},
    {L"ldlightmr", SCENE_BOTH, LEVEL_ZERO}, {L"frlight", SCENE_BOTH, TRANSPARENT},
};

class FlightTest : public SequenceTest {
  protected:
    // Runs the clock in frames, refreshing the illumination after each.
    void Fly(int32_t ms) {
        for (int32_t t = 0; t < ms; t += kFrameMs) {
            Advance(kFrameMs);
            Send(CMD_LIGHTING);
        }
    }
    void ExpectLampOff(const Lamp &lamp) {
        SCOPED_TRACE(::testing::PrintToString(std::wstring(lamp.name)));
        const KrtaLayerState state = State(lamp.name);
        switch (lamp.check) {
            case HIDDEN: EXPECT_EQ(state.visible, 0); break;
            case LEVEL_ZERO: EXPECT_EQ(state.level, 0.0f); break;
            case TRANSPARENT: EXPECT_EQ(state.transparency, 255); break;
        }
    }
};

TEST_P(FlightTest, WholeFlightEndsWithEveryLightOff) {
    EXPECT_EQ(Send(19, 1, 1), 0u) << "illumination on";
    for (const FlightStep &step : kFlight) {
        SCOPED_TRACE("slot " + std::to_string(step.slot));
        Send(step.slot, step.option, 0, 0.0f, step.height);
        Fly(step.then_ms);
        EXPECT_EQ(HostErrors(), std::vector<std::string>());
    }
    for (uint32_t slot = 2; slot <= 16; ++slot) EXPECT_EQ(Remaining(int32_t(slot)), 0) << slot;
    EXPECT_EQ(Remaining(30), 0) << "beacons off";
    EXPECT_EQ(Remaining(36), 0) << "strobes off";
    const int32_t who = SceneAircraftOf(Deliverable());
    for (const Lamp &lamp : kLamps)
        if (lamp.aircraft & who) ExpectLampOff(lamp);
    KrtaLightState light = {};
    krta_light_state(host_, KRTA_FLASH_LIGHT, &light);
    EXPECT_EQ(light.present, 0) << "the flash light is removed once nothing flashes";
    EXPECT_EQ(AircraftPitch(), 0.0f) << "level after the nose lowering";
    EXPECT_EQ(Slot(27)->progress, 1.0f) << "gear down";
    EXPECT_EQ(Slot(23)->value, 0u) << "flaps up";
}

INSTANTIATE_FOR_BOTH_AIRCRAFT(FlightTest);

}  // namespace
