// Fixture and call-log helpers of the wing and engine tests: a deliverable initialised in the
// stand-in host, and expected layer calls compared in order with the calls a tick made.
#ifndef KRTA_TESTS_WING_FIXTURE_H
#define KRTA_TESTS_WING_FIXTURE_H

#include <string>
#include <vector>

#include "tests/support/aircraft_fixture.h"

struct Vec3 {
    float x, y, z;
};

// One layer call that a tick is expected to make.
struct LayerCall {
    int32_t function;        // KRTA_FN_MOVE_LAYER, KRTA_FN_SWITCH_LAYER, KRTA_FN_EXT_RECALL_FUNCTION
    std::wstring layer;      // layer name
    int32_t value;           // switch: visible 1/0; recall: transparency (property 23)
    bool has_translation;    // move: a translation vector was passed
    Vec3 translation;        // model units
    bool has_rotation;       // move: a rotation vector was passed
    Vec3 rotation;           // deg
};

inline LayerCall Move(const wchar_t *layer, Vec3 translation, Vec3 rotation) {
    return {KRTA_FN_MOVE_LAYER, layer, 0, true, translation, true, rotation};
}
inline LayerCall Rotate(const wchar_t *layer, Vec3 rotation) {
    return {KRTA_FN_MOVE_LAYER, layer, 0, false, {}, true, rotation};
}
inline LayerCall Translate(const wchar_t *layer, Vec3 translation) {
    return {KRTA_FN_MOVE_LAYER, layer, 0, true, translation, false, {}};
}
inline LayerCall Switch(const wchar_t *layer, int32_t visible) {
    return {KRTA_FN_SWITCH_LAYER, layer, visible, false, {}, false, {}};
}
inline LayerCall Fade(const wchar_t *layer, int32_t transparency) {
    return {KRTA_FN_EXT_RECALL_FUNCTION, layer, transparency, false, {}, false, {}};
}

// The moves, switches and property writes among calls, in order.
std::vector<KrtaCall> LayerCallsOf(const std::vector<KrtaCall> &calls);

// Expects actual (layer calls, as LayerCallsOf gives them) to be exactly expected, in order;
// reals compared exactly.
void ExpectLayerCalls(uint32_t host, const std::vector<KrtaCall> &actual,
                      const std::vector<LayerCall> &expected);

// Expects every vector passed to KRTAL_MoveLayer among calls to have been filled by an earlier
// KRTA_Set3D among them, with w = 0.
void ExpectVectorsFromSet3D(const std::vector<KrtaCall> &calls);

// An initialised aircraft with helpers that capture the calls of one command or advance.
class WingTest : public AircraftTest {
  protected:
    void SetUp() override;

    // Sends the command; returns its result and leaves its calls in last_calls_.
    int32_t Command(int32_t code, intptr_t p1, intptr_t p2 = 0);
    // Advances the clock; leaves the calls in last_calls_.
    void Step(int32_t step_ms);
    // The layer calls of the latest Command or Step.
    std::vector<KrtaCall> LastLayerCalls() const { return LayerCallsOf(last_calls_); }
    // Runs every current run to its end at once (the host's finish-at-once advance).
    void FinishRuns() { Step(-1); }
    // Names that depend on the deliverable.
    const wchar_t *Pick(const wchar_t *pellan, const wchar_t *durro) const {
        return IsPellan() ? pellan : durro;
    }

    std::vector<KrtaCall> last_calls_;
};

#endif  // KRTA_TESTS_WING_FIXTURE_H
