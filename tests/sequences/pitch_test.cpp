// The body pitch that the sequences give the aircraft, read from the aircraft object's own
// rotation as the clock runs: every part runs for real here.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/sequences/sequence_test_support.h"

namespace {

// The aircraft's pitch after a clock step (0: right after the command, before any advance).
struct PitchPoint {
    int32_t step_ms;
    float pellan_deg;
    float durro_deg;
};

struct PitchCase {
    const char *intent;
    uint32_t slot;
    int32_t option;
    float height;
    float start_pitch_deg;
    std::vector<PitchPoint> points;
};

const PitchCase kPitchCases[] = {
    {"6: take-off rotation from 0 to 6 over 3 s", 6, 0, 0.0f, 0.0f,
     {{0, 0.0f, 0.0f}, {1500, 3.0f, 3.0f}, {750, 4.5f, 4.5f}, {750, 6.0f, 6.0f},
      {1000, 6.0f, 6.0f}}},
    {"7: lift-off holds 6", 7, 0, 2.0f, 3.0f, {{0, 6.0f, 6.0f}, {1000, 6.0f, 6.0f}}},
    {"8: climb-out relaxes the pitch found at the start to 0 over 10 s", 8, 0, 33.0f, 4.5f,
     {{0, 4.5f, 4.5f}, {5000, 2.25f, 2.25f}, {2500, 1.125f, 1.125f}, {2500, 0.0f, 0.0f}}},
    {"10: approach attitude over the gear's 12 s", 10, 0, 20.0f, 0.0f,
     {{0, 0.0f, 0.0f}, {3000, 0.5f, 0.0f}, {3000, 1.0f, 0.0f}, {6000, 2.0f, 0.0f},
      {1000, 2.0f, 0.0f}}},
    {"11: flare at height 5", 11, 0, 5.0f, 2.0f, {{0, 4.0f, 3.0f}}},
    {"11: flare at the ground", 11, 0, 0.0f, 2.0f, {{0, 6.0f, 6.0f}}},
    {"11: flare above 10 units", 11, 0, 12.0f, 0.0f, {{0, 2.0f, 0.0f}}},
    {"12: nose lowered from 6 to 0 over 3 s", 12, 1, 0.0f, 6.0f,
     {{0, 6.0f, 6.0f}, {1500, 3.0f, 3.0f}, {1500, 0.0f, 0.0f}}},
};

class SequencePitchTest : public SequenceTest {};

TEST_P(SequencePitchTest, SequencesPitchTheAircraft) {
    for (const PitchCase &c : kPitchCases) {
        SCOPED_TRACE(c.intent);
        PitchAircraft(c.start_pitch_deg);
        Send(c.slot, c.option, 0, 0.0f, c.height);
        int32_t elapsed_ms = 0;
        for (const PitchPoint &point : c.points) {
            SCOPED_TRACE("at " + std::to_string(elapsed_ms += point.step_ms) + " ms");
            if (point.step_ms) Advance(point.step_ms);
            EXPECT_EQ(AircraftPitch(), IsPellan() ? point.pellan_deg : point.durro_deg);
        }
        Advance(-1);
    }
}

// The landing configuration's run ends together with the gear extension it starts.
TEST_P(SequencePitchTest, LandingConfigurationEndsWithTheGearExtension) {
    Send(27, 0);
    Advance(-1);
    EXPECT_EQ(Send(10, 0, 0, 0.0f, 20.0f), 12000u);
    EXPECT_EQ(Remaining(10), 12000);
    EXPECT_EQ(Remaining(27), 12000);
    Advance(11999);
    EXPECT_EQ(Remaining(10), 1);
    EXPECT_EQ(Remaining(27), 1);
    Advance(1);
    EXPECT_EQ(Remaining(10), 0);
    EXPECT_EQ(Remaining(27), 0);
    EXPECT_EQ(Slot(27)->progress, 1.0f) << "gear down";
}

INSTANTIATE_FOR_BOTH_AIRCRAFT(SequencePitchTest);

}  // namespace
