// Body slots through the export: body pitch and bogie beams (slot 20), the door (slot 37), the
// level layer (slot 1) and the geometry query (slot 38).
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <limits>
#include <string>
#include <vector>

#include "tests/gear/layer_calls.h"
#include "tests/support/aircraft_fixture.h"

namespace {

// These tests send slot commands to an initialised aircraft and check the result at two levels:
// the host calls logged since MarkLog(), with their order and arguments, and the layer state the
// host holds afterwards. Case tables carry rows for both aircraft, and each test skips the rows
// whose deliverable is not the one under test. Where a command starts a timed run, Advance() moves
// it to the moment to be checked. The place of MarkLog() matters, since it decides which calls
// count.
enum { LEVEL_SLOT = 1, PITCH_SLOT = 20, DOOR_SLOT = 37, GEOMETRY_SLOT = 38 };

class BodyTest : public AircraftTest {
  protected:
    // The base fixture must be set up first, because Init() sends its command through it. A fatal
    // failure here keeps the test body from running, so the tests can rely on a built table in its
    // rest state.
    void SetUp() override {
        AircraftTest::SetUp();
        ASSERT_EQ(Init(), 1u);
    }
    const wchar_t *DoorShown() const { return IsPellan() ? L"04_body03" : L"04body03"; }
    const wchar_t *DoorLeaf() const { return IsPellan() ? L"Z_1door" : L"Z_door01"; }
    // This equals the duration of slot 37 and is also what the door command returns.
    int32_t DoorRunMs() const { return IsPellan() ? 6000 : 5000; }
};

// --- Body pitch -------------------------------------------------------------------------------

struct PitchCase {
    const char *deliverable;
    float pitch;   // param3, deg
    float height;  // param4, model units
    // The value as the host receives it, so durro's rows already include its change of sign.
    float bogie;   // x rotation sent to both bogie beams, deg
    const char *intent;
};
// Below height 0.5 the angle is -pitch + 30 * height for pellan: pitch 6 at height 0.25 gives -6 +
// 7.5 = 1.5. durro uses a factor of 20 and negates the sum: -(-6 + 5) = 1. From 0.5 up the angle
// is fixed at 15 or -10 whatever the pitch, so it jumps at the limit: 8.997 at 0.4999, then 15.
const PitchCase kPitchCases[] = {
    {"pellan", 6.0f, 0.0f, -6.0f, "on the ground the bogies counter the pitch"},
    {"pellan", 6.0f, 0.25f, 1.5f, "tilting with height"},
    {"pellan", 6.0f, 0.5f, 15.0f, "from 0.5 up they hang"},
    {"pellan", 6.0f, 2.0f, 15.0f, "well above the ground"},
    {"pellan", 0.0f, 0.0f, 0.0f, "rest: level"},
    {"pellan", 4.0f, 2.0f, 15.0f, "climbing"},
    {"pellan", 0.0f, -0.1f, -3.0f, "negative height is not clamped"},
    {"pellan", 6.0f, 0.4999f, 8.997f, "just below the hang height"},
    {"durro", 6.0f, 0.0f, 6.0f, "on the ground, sent negated"},
    {"durro", 6.0f, 0.25f, 1.0f, "tilting with height, sent negated"},
    {"durro", 6.0f, 0.5f, -10.0f, "from 0.5 up they hang, sent negated"},
    {"durro", 0.0f, 0.0f, 0.0f, "rest: level"},
    {"durro", 4.0f, 2.0f, -10.0f, "climbing"},
};

TEST_P(BodyTest, PitchRotatesTheAircraftAndTiltsTheBogies) {
    for (const PitchCase &c : kPitchCases) {
        if (strcmp(c.deliverable, Deliverable()) != 0) continue;
        SCOPED_TRACE(std::string(c.intent) + ", pitch " + std::to_string(c.pitch) + ", height " +
                     std::to_string(c.height));
        MarkLog();
        // The integer arguments 3 and 4 are arbitrary, and no expected value depends on them.
        EXPECT_EQ(Send(PITCH_SLOT, 3, 4, c.pitch, c.height), 0u);
        const std::vector<KrtaCall> calls = CallsSinceMark();
        // One rotation for the aircraft, then one built once for both bogie beams.
        const int32_t expected_order[] = {KRTA_FN_SET_3D, KRTA_FN_MOVE_LAYER, KRTA_FN_SET_3D,
                                          KRTA_FN_MOVE_LAYER, KRTA_FN_MOVE_LAYER};
        // The size is asserted before the loop, since the checks below index the calls directly.
        ASSERT_EQ(calls.size(), sizeof expected_order / sizeof expected_order[0]);
        for (size_t k = 0; k < calls.size(); ++k) {
            SCOPED_TRACE("call " + std::to_string(k));
            EXPECT_EQ(calls[k].function, expected_order[k]);
        }
        // Call 2 is the second rotation built, the one both bogie moves use.
        EXPECT_FLOAT_EQ(calls[2].vector_a[0], c.bogie) << "the bogie rotation built";
        const std::vector<KrtaCall> moves = LayerCalls(calls);
        ASSERT_EQ(moves.size(), 3u);
        const uint32_t layers[3] = {aircraft_, Layer(L"X_02t1Lshaft"), Layer(L"X_02t1Rshaft")};
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE("layer " + std::to_string(i));
            EXPECT_EQ(moves[i].function, KRTA_FN_MOVE_LAYER);
            EXPECT_EQ(moves[i].handle, layers[i]);
            // The moves pass only the second vector, the rotation; the first is absent.
            EXPECT_EQ(moves[i].has_a, 0);
            EXPECT_FLOAT_EQ(moves[i].vector_b[0], i == 0 ? c.pitch : c.bogie);
            EXPECT_EQ(moves[i].vector_b[1], 0.0f);
            EXPECT_EQ(moves[i].vector_b[2], 0.0f);
        }
    }
}

TEST_P(BodyTest, NaNHeightHangsTheBogies) {
    // Ordered comparisons with NaN are false, so a NaN height does not count as below 0.5 and the
    // beams take the fixed hang angle, not a NaN one.
    Send(PITCH_SLOT, 0, 0, 6.0f, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(State(L"X_02t1Lshaft").rotation[0], IsPellan() ? 15.0f : -10.0f);
    EXPECT_EQ(State(L"X_02t1Rshaft").rotation[0], IsPellan() ? 15.0f : -10.0f);
}

// NaN compares unequal even to itself, so the NaN tests compare bit patterns. memcpy reads the
// bits without breaking the aliasing rules.
uint32_t BitsOf(float f) {
    uint32_t bits;
    memcpy(&bits, &f, sizeof bits);
    return bits;
}
float FloatOfBits(uint32_t bits) {
    float f;
    memcpy(&f, &bits, sizeof f);
    return f;
}

// A NaN pitch on the ground makes the bogie angle that NaN; durro sends its negation, which
// flips the sign bit, pellan sends it as it is.
struct NaNPitchCase {
    uint32_t pitch_bits;  // param3
    const char *intent;
};
// All three have the quiet bit set, so arithmetic has no signalling NaN to alter. The payload case
// shows that the low bits survive as well as the sign.
const NaNPitchCase kNaNPitchCases[] = {
    {0x7fc00000u, "a quiet NaN with the sign bit clear"},
    {0xffc00000u, "a quiet NaN with the sign bit set"},
    {0x7fc12345u, "a quiet NaN with a payload"},
};

TEST_P(BodyTest, NaNPitchOnTheGroundSendsTheBogieAngleNegatedBitForBit) {
    for (const NaNPitchCase &c : kNaNPitchCases) {
        SCOPED_TRACE(c.intent);
        MarkLog();
        Send(PITCH_SLOT, 0, 0, FloatOfBits(c.pitch_bits), 0.0f);
        const std::vector<KrtaCall> moves = LayerCalls(CallsSinceMark());
        ASSERT_EQ(moves.size(), 3u);
        // The XOR flips the sign bit and nothing else: 0x7fc12345 becomes 0xffc12345.
        const uint32_t expected = IsPellan() ? c.pitch_bits : c.pitch_bits ^ 0x80000000u;
        EXPECT_EQ(BitsOf(moves[1].vector_b[0]), expected) << std::hex << "sent "
                                                          << BitsOf(moves[1].vector_b[0]);
        EXPECT_EQ(BitsOf(moves[2].vector_b[0]), expected);
        EXPECT_EQ(BitsOf(State(L"X_02t1Lshaft").rotation[0]), expected);
    }
}

TEST_P(BodyTest, ResetLevelsTheBody) {
    // Pitch and height are chosen so that both the aircraft and the beams are turned before the
    // reset; otherwise the zeros below would prove nothing.
    Send(PITCH_SLOT, 0, 0, 6.0f, 2.0f);
    Send(0);
    // State() looks a layer up by name, but the aircraft is known by its handle, so its state is
    // fetched from the host directly.
    const KrtaLayerState aircraft = [&] {
        KrtaLayerState s = {};
        krta_layer_state(host_, aircraft_, &s);
        return s;
    }();
    EXPECT_EQ(aircraft.rotation[0], 0.0f);
    EXPECT_EQ(State(L"X_02t1Lshaft").rotation[0], 0.0f);
}

// --- Door -------------------------------------------------------------------------------------

struct DoorCase {
    const char *deliverable;
    // 0 is closed and 1 is fully open, whichever way the door is moving.
    float progress;
    float leaf_z;  // z rotation of the door leaf, deg
    int32_t shown;
};
// pellan's leaf turns linearly, -130 * P, so 0.25 gives -32.5. durro follows a quarter sine, -130
// * sin(P * 90 deg), so 0.25 gives -130 * 0.38268 = -49.7488. The door layer is hidden only at
// exactly 0.
const DoorCase kDoorCases[] = {
    {"pellan", 0.0f, 0.0f, 0},       {"pellan", 0.25f, -32.5f, 1},
    {"pellan", 0.5f, -65.0f, 1},     {"pellan", 1.0f, -130.0f, 1},
    {"durro", 0.0f, 0.0f, 0},        {"durro", 0.25f, -49.748848f, 1},
    {"durro", 0.5f, -91.923882f, 1}, {"durro", 1.0f, -130.0f, 1},
};

TEST_P(BodyTest, DoorSwingsWithProgressInBothDirections) {
    for (const DoorCase &c : kDoorCases) {
        if (strcmp(c.deliverable, Deliverable()) != 0) continue;
        for (const bool open : {true, false}) {
            SCOPED_TRACE(std::string(open ? "opening" : "closing") + " at P = " +
                         std::to_string(c.progress));
            // The share of the run that has to pass to reach this progress. Closing counts down
            // from 1, so P = 0.25 needs 0.75 of the run: 4500 ms on pellan, 3750 ms on durro.
            // Adding 0.5 rounds to the nearest millisecond.
            const float along = open ? c.progress : 1.0f - c.progress;
            const int32_t ms = int32_t(along * float(DoorRunMs()) + 0.5f);
            // At time 0 the calls to check are those the command itself makes as the run starts,
            // so the mark must come before it. For later times the mark follows the command, which
            // leaves those first calls out.
            if (ms == 0) MarkLog();
            // The command restarts the run from the end of its direction, so it returns the full
            // duration even when the previous case left the door halfway.
            EXPECT_EQ(int32_t(Send(DOOR_SLOT, open ? 1 : 0)), DoorRunMs());
            if (ms != 0) {
                MarkLog();
                Advance(ms);
            }
            // Exact comparison works because the progress values are binary fractions that a float
            // holds exactly.
            EXPECT_EQ(Slot(DOOR_SLOT)->progress, c.progress);
            const std::vector<KrtaCall> calls = LayerCalls(CallsSinceMark());
            ASSERT_EQ(calls.size(), 2u);
            // The linear form moves the leaf first; the quarter-sine form switches first.
            const KrtaCall &move = IsPellan() ? calls[0] : calls[1];
            const KrtaCall &shown = IsPellan() ? calls[1] : calls[0];
            EXPECT_EQ(move.function, KRTA_FN_MOVE_LAYER);
            EXPECT_EQ(move.handle, Layer(DoorLeaf()));
            EXPECT_EQ(move.has_a, 0);
            EXPECT_EQ(move.vector_b[0], 0.0f);
            EXPECT_EQ(move.vector_b[1], 0.0f);
            EXPECT_FLOAT_EQ(move.vector_b[2], c.leaf_z);
            EXPECT_EQ(shown.function, KRTA_FN_SWITCH_LAYER);
            EXPECT_EQ(shown.handle, Layer(DoorShown()));
            EXPECT_EQ(shown.code, c.shown);
        }
    }
}

TEST_P(BodyTest, DoorRestsClosedAndAResetSwingsItShutFromOpen) {
    EXPECT_EQ(State(DoorShown()).visible, 0);
    EXPECT_EQ(State(DoorLeaf()).rotation[2], 0.0f);
    // The door is already closed, yet the reset starts a full closing run, so the layer is shown
    // and the leaf stands at -130 until time advances.
    Send(0);
    // The close restarts from fully open.
    EXPECT_EQ(State(DoorShown()).visible, 1);
    EXPECT_EQ(State(DoorLeaf()).rotation[2], -130.0f);
    EXPECT_EQ(Remaining(DOOR_SLOT), DoorRunMs());
    Advance(DoorRunMs());
    EXPECT_EQ(State(DoorShown()).visible, 0);
    EXPECT_EQ(State(DoorLeaf()).rotation[2], 0.0f);
}

// --- Level layer ------------------------------------------------------------------------------

TEST_P(BodyTest, LevelLayerCommandHidesLevel1WhereTheAircraftHasIt) {
    if (!IsPellan()) {
        EXPECT_EQ(State(L"Level1").visible, 0) << "the rest-state reset hides it";
        // The layer is shown by hand so that hiding it is a real change. This happens before
        // MarkLog(), so the test's own switch is not counted.
        KRTAL_SwitchLayer(host_, Layer(L"Level1"), 1);
    }
    MarkLog();
    // The arguments are deliberately not zero: the layer is hidden whatever they say.
    EXPECT_EQ(Send(LEVEL_SLOT, 5, 9, 1.5f, -2.0f), 0u);
    const std::vector<KrtaCall> calls = LayerCalls(CallsSinceMark());
    if (IsPellan()) {
        EXPECT_TRUE(calls.empty()) << "no slot 1 here: nothing happens";
        return;
    }
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].function, KRTA_FN_SWITCH_LAYER);
    EXPECT_EQ(calls[0].handle, Layer(L"Level1"));
    EXPECT_EQ(calls[0].code, 0);
    EXPECT_EQ(State(L"Level1").visible, 0);
}

// --- Geometry query ---------------------------------------------------------------------------

// The record's 40 bytes, little-endian: point count, scale, x[2], y[2], z[2], reserved[2].
const uint8_t kPellanGeometry[40] = {
    0x02, 0x00, 0x00, 0x00,  0x00, 0x00, 0x80, 0x3f,  // 2, 1.0
    0x7b, 0x14, 0xce, 0x40,  0x7b, 0x14, 0xce, 0xc0,  // 6.44, -6.44
    0x00, 0x00, 0x00, 0x00,  0x00, 0x00, 0x00, 0x00,  // 0, 0
    0x9a, 0x99, 0x59, 0x3f,  0x9a, 0x99, 0x59, 0x3f,  // 0.85, 0.85
    0x00, 0x00, 0x00, 0x00,  0x00, 0x00, 0x00, 0x00,  // reserved
};
const uint8_t kDurroGeometry[40] = {
    0x02, 0x00, 0x00, 0x00,  0x33, 0x33, 0x33, 0x3f,  // 2, 0.7
    0xa8, 0xc6, 0xa7, 0x40,  0xa8, 0xc6, 0xa7, 0xc0,  // 5.243, -5.243
    0x00, 0x00, 0x00, 0x00,  0x00, 0x00, 0x00, 0x00,  // 0, 0
    0x9a, 0x99, 0xb9, 0xbf,  0x9a, 0x99, 0xb9, 0xbf,  // -1.45, -1.45
    0x00, 0x00, 0x00, 0x00,  0x00, 0x00, 0x00, 0x00,  // reserved
};

TEST_P(BodyTest, GeometryQueryFillsTheCallersRecordByteForByte) {
    const uint8_t *expected = IsPellan() ? kPellanGeometry : kDurroGeometry;
    // The record sits between guard bytes that must stay untouched.
    for (int query = 0; query < 2; ++query) {
        SCOPED_TRACE(query == 0 ? "first query" : "second query writes the same again");
        // Four guard bytes, the 40 byte record, four guard bytes. With the buffer aligned to 4,
        // the record at offset 4 is aligned for its 32-bit fields too.
        alignas(4) uint8_t buffer[48];
        // The filler is not zero, so record fields expected to be zero pass only if the query
        // really writes them. It is renewed on each pass, so the second query cannot pass on the
        // first one's bytes.
        memset(buffer, 0xa5, sizeof buffer);
        MarkLog();
        EXPECT_EQ(Send(GEOMETRY_SLOT, reinterpret_cast<intptr_t>(buffer + 4)), 0u);
        EXPECT_EQ(std::vector<uint8_t>(buffer + 4, buffer + 44),
                  std::vector<uint8_t>(expected, expected + 40));
        for (int i : {0, 1, 2, 3, 44, 45, 46, 47}) EXPECT_EQ(buffer[i], 0xa5) << "guard " << i;
        EXPECT_TRUE(LayerCalls(CallsSinceMark()).empty()) << "no layer is touched";
    }
}

TEST_P(BodyTest, GeometryQueryWithANullAddressWritesNothing) {
    EXPECT_EQ(Send(GEOMETRY_SLOT, 0, 7, 1.0f, 2.0f), 0u);
    // Still answering afterwards.
    alignas(4) uint8_t buffer[40] = {};
    EXPECT_EQ(Send(GEOMETRY_SLOT, reinterpret_cast<intptr_t>(buffer)), 0u);
    // The buffer began as zeros, so the low byte of the point count shows that the record was
    // written.
    EXPECT_EQ(buffer[0], 2);
}

INSTANTIATE_FOR_BOTH_AIRCRAFT(BodyTest);

}  // namespace
