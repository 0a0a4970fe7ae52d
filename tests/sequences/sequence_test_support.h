// Test support for the flight-phase sequences: an initialised aircraft whose part slots can be
// watched with the command spy, and the aircraft's own pitch.
#ifndef KRTA_TEST_SEQUENCE_SUPPORT_H
#define KRTA_TEST_SEQUENCE_SUPPORT_H

#include <string>
#include <vector>

#include "tests/sequences/command_spy.h"
#include "tests/support/aircraft_fixture.h"

// An aircraft after CMD_INIT; the spy (if installed) is removed before teardown.
class SequenceTest : public AircraftTest {
  protected:
    void SetUp() override {
        AircraftTest::SetUp();
        ASSERT_EQ(Init(), 1u);
    }
    void TearDown() override {
        UninstallCommandSpy();
        AircraftTest::TearDown();
    }
    // Places the aircraft object at a pitch (rotation about x, degrees), as the host could.
    void PitchAircraft(float pitch_deg) {
        const float rotation[4] = {pitch_deg, 0.0f, 0.0f, 0.0f};
        krta_place_layer(host_, aircraft_, nullptr, rotation);
    }
    // The aircraft object's current rotation about x, degrees.
    float AircraftPitch() const {
        KrtaLayerState state = {};
        krta_layer_state(host_, aircraft_, &state);
        return state.rotation[0];
    }
    // Fails for every host call since the mark other than fetching the aircraft's record, and
    // reading the aircraft's rotation when allowed: a sequence only commands its own slots.
    void ExpectOnlyRecordFetches(uint32_t rotation_reads) const {
        uint32_t reads = 0;
        for (const KrtaCall &call : CallsSinceMark()) {
            if (call.function == KRTA_FN_GET_MOVE_LAYER && call.handle == aircraft_ &&
                !call.has_a && call.has_b) {
                ++reads;
                continue;
            }
            EXPECT_TRUE(call.function == KRTA_FN_MOVE_ACTION && call.code == CMD_GET_RECORD &&
                        call.handle == aircraft_)
                << "unexpected host call, function " << call.function << " code " << call.code;
        }
        EXPECT_EQ(reads, rotation_reads) << "reads of the aircraft's rotation";
    }
};

#endif  // KRTA_TEST_SEQUENCE_SUPPORT_H
