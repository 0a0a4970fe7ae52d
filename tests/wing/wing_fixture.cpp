// Call-log helpers of the wing and engine tests.
#include "tests/wing/wing_fixture.h"

#include <string.h>

// Captures the host calls made by one command or clock step and compares them with expected layer
// calls. WingTest marks the log, acts, and keeps the calls since the mark in last_calls_. The
// filter here reduces them to moves, switches and property writes for ExpectLayerCalls, whereas
// ExpectVectorsFromSet3D needs the unfiltered list because the filter drops the KRTA_Set3D calls.
std::vector<KrtaCall> LayerCallsOf(const std::vector<KrtaCall> &calls) {
    std::vector<KrtaCall> out;
    for (const KrtaCall &c : calls)
        if (c.function == KRTA_FN_MOVE_LAYER || c.function == KRTA_FN_SWITCH_LAYER ||
            c.function == KRTA_FN_EXT_RECALL_FUNCTION)
            out.push_back(c);
    return out;
}

// Cuts each wide character to a char, which suits ASCII names; used for failure messages only.
static std::string Narrow(const std::wstring &name) { return std::string(name.begin(), name.end()); }

// Exact comparison, except that -0 equals 0; the fourth component must be 0 as well.
static void ExpectVector(const char *what, const float *actual, const Vec3 &expected) {
    SCOPED_TRACE(what);
    EXPECT_EQ(actual[0], expected.x);
    EXPECT_EQ(actual[1], expected.y);
    EXPECT_EQ(actual[2], expected.z);
    EXPECT_EQ(actual[3], 0.0f) << "w";
}

static void ExpectCall(uint32_t host, const KrtaCall &actual, const LayerCall &expected) {
    EXPECT_EQ(actual.function, expected.function);
    // The log holds handles, so the expected name is looked up in the host.
    EXPECT_EQ(actual.handle, FindLayer(host, expected.layer.c_str()))
        << "expected layer " << Narrow(expected.layer);
    // The remaining fields depend on the function: code is a visibility for a switch but a
    // property for a recall.
    if (actual.function != expected.function) return;
    switch (expected.function) {
        case KRTA_FN_MOVE_LAYER:
            EXPECT_EQ(actual.has_a != 0, expected.has_translation) << "translation passed";
            EXPECT_EQ(actual.has_b != 0, expected.has_rotation) << "rotation passed";
            // Compared only when both sides have the vector; a one-sided one has already been
            // reported above.
            if (actual.has_a && expected.has_translation)
                ExpectVector("translation", actual.vector_a, expected.translation);
            if (actual.has_b && expected.has_rotation)
                ExpectVector("rotation", actual.vector_b, expected.rotation);
            break;
        case KRTA_FN_SWITCH_LAYER:
            EXPECT_EQ(actual.code, expected.value) << "visible";
            break;
        case KRTA_FN_EXT_RECALL_FUNCTION:
            EXPECT_EQ(actual.code, KRTA_PROP_TRANSPARENCY) << "property";
            EXPECT_EQ(actual.int_args[0], expected.value) << "transparency";
            break;
    }
}

void ExpectLayerCalls(uint32_t host, const std::vector<KrtaCall> &actual,
                      const std::vector<LayerCall> &expected) {
    // A fatal assertion: it leaves this function, so the loop cannot index past the end of actual.
    ASSERT_EQ(actual.size(), expected.size()) << "number of layer calls";
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("layer call " + std::to_string(i) + " on " + Narrow(expected[i].layer));
        ExpectCall(host, actual[i], expected[i]);
    }
}

void ExpectVectorsFromSet3D(const std::vector<KrtaCall> &calls) {
    std::vector<const float *> filled;
    for (size_t i = 0; i < calls.size(); ++i) {
        const KrtaCall &c = calls[i];
        if (c.function == KRTA_FN_SET_3D) filled.push_back(c.vector_a);
        if (c.function != KRTA_FN_MOVE_LAYER) continue;
        for (int v = 0; v < 2; ++v) {
            if (!(v == 0 ? c.has_a : c.has_b)) continue;
            const float *passed = v == 0 ? c.vector_a : c.vector_b;
            bool found = false;
            // Matches the bytes of all four floats against the vectors filled so far, so a
            // KRTA_Set3D after the move does not count, and -0 does not match 0.
            for (const float *f : filled) found = found || memcmp(f, passed, 4 * sizeof(float)) == 0;
            EXPECT_TRUE(found) << "call " << i << ": the " << (v == 0 ? "translation" : "rotation")
                               << " was not filled by KRTA_Set3D";
            EXPECT_EQ(passed[3], 0.0f) << "call " << i << ": w";
        }
    }
}

void WingTest::SetUp() {
    AircraftTest::SetUp();
    // Fatal, so a test body does not run on an aircraft that failed to initialise.
    ASSERT_EQ(Init(), 1u);
}

int32_t WingTest::Command(int32_t code, intptr_t p1, intptr_t p2) {
    // Marked before sending, so the calls of the command's immediate tick are captured too.
    MarkLog();
    const int32_t result = int32_t(Send(code, p1, p2));
    last_calls_ = CallsSinceMark();
    return result;
}

// Replaces the captured calls instead of adding to them; a step of -1 is passed on as the
// finish-at-once advance.
void WingTest::Step(int32_t step_ms) {
    MarkLog();
    Advance(step_ms);
    last_calls_ = CallsSinceMark();
}
