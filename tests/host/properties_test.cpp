// Layer properties 23 (transparency), 41 (light level), 203 (placement block), host lights,
// and how every host function treats handle 0, unknown handles and null addresses.
#include <string.h>

#include <gmock/gmock.h>

#include "tests/host/host_fixture.h"

namespace {

// Checks how layer properties and host lights are written and read back, then runs one table of
// layer calls against bad handles. Properties are set with KRTAL_EXT_RecallFunction and read with
// KRTAL_EXT_Function, and the result is compared with the state the host reports for the layer.
// The tests share lamp_, a layer below object_ with its pivot at (2, 1, 0) and an authored level
// of 0.75. Handle 0 must pass silently, while an unknown handle must record an error, and the same
// table serves both cases.
class PropertyTest : public HostTest {
  protected:
    void SetUp() override {
        HostTest::SetUp();
        object_ = krta_add_object(host_, 0, L"body", 0, 0, 0);
        lamp_ = krta_add_layer(host_, object_, L"lamp", 2, 1, 0, 0.75f);
    }
    uint32_t object_ = 0, lamp_ = 0;
};

TEST_F(PropertyTest, TransparencyIsSetByValueAndClampedOutsideItsRange) {
    EXPECT_EQ(State(lamp_).transparency, 0) << "a new layer is opaque";
    EXPECT_EQ(KRTAL_EXT_RecallFunction(host_, lamp_, KRTA_PROP_TRANSPARENCY, 128, 0, 1), 1);
    EXPECT_EQ(State(lamp_).transparency, 128);
    EXPECT_EQ(KRTAL_EXT_Function(host_, lamp_, KRTA_PROP_TRANSPARENCY, nullptr, 0, 0, 0, 0, 0),
              128);

    // A value outside the range is stored as the nearest bound and also recorded as an error: 300
    // becomes 255, and -1 becomes 0.
    KRTAL_EXT_RecallFunction(host_, lamp_, KRTA_PROP_TRANSPARENCY, 300, 0, 1);
    EXPECT_EQ(State(lamp_).transparency, 255);
    ExpectOneError("outside 0..255");
    KRTAL_EXT_RecallFunction(host_, lamp_, KRTA_PROP_TRANSPARENCY, -1, 0, 1);
    EXPECT_EQ(State(lamp_).transparency, 0);
    ExpectOneError("outside 0..255");
}

TEST_F(PropertyTest, LightLevelBlockStartsAtTheAuthoredLevelAndFollowsWrites) {
    // For this property the result is an address cast to a number. It points at reals the layer
    // owns, so the pointer is kept and read again after the write below.
    const float *reals = reinterpret_cast<const float *>(
        KRTAL_EXT_Function(host_, lamp_, KRTA_PROP_LIGHT_LEVEL, nullptr, 0, 0, 0, 0, 0));
    ASSERT_NE(reals, nullptr);
    EXPECT_EQ(reals[0], 0.75f);
    for (int i = 1; i < KRTA_LEVEL_REALS; ++i) EXPECT_EQ(reals[i], 0.0f) << "real " << i;

    const float level = 3.0f;
    // The level is passed by address, whereas transparency puts its value straight into the same
    // parameter.
    EXPECT_EQ(KRTAL_EXT_RecallFunction(host_, lamp_, KRTA_PROP_LIGHT_LEVEL,
                                       reinterpret_cast<intptr_t>(&level), 0, 1),
              1);
    EXPECT_EQ(reals[0], 3.0f) << "the block is the layer's own: it shows the new level";
    EXPECT_EQ(State(lamp_).level, 3.0f);
    EXPECT_EQ(KRTAL_EXT_Function(host_, lamp_, KRTA_PROP_LIGHT_LEVEL, nullptr, 0, 0, 0, 0, 0),
              reinterpret_cast<intptr_t>(reals))
        << "the block stays at its address";
    EXPECT_EQ(State(object_).level, 0.0f) << "an object's authored level is 0";
}

TEST_F(PropertyTest, LightLevelWithNullAddressIsAnErrorAndChangesNothing) {
    EXPECT_EQ(KRTAL_EXT_RecallFunction(host_, lamp_, KRTA_PROP_LIGHT_LEVEL, 0, 0, 1), 0);
    ExpectOneError("null address");
    // Still the authored level, so the refused write did not fall back to 0.
    EXPECT_EQ(State(lamp_).level, 0.75f);
}

TEST_F(PropertyTest, PlacementBlockCarriesWorldPositionAndTheHostsExtras) {
    const float t[4] = {1, 0, 0, 0};
    const float heading90[4] = {0, 90, 0, 0};
    // Seen from the object the lamp stands at (2 + 1, 1, 0) = (3, 1, 0). Heading 90 turns +z to +x
    // and +x to -z, so the x of 3 becomes a z of -3 and the world position is (0, 1, -3).
    KRTAL_MoveLayer(host_, object_, nullptr, heading90, 0, 0, 0);
    KRTAL_MoveLayer(host_, lamp_, t, nullptr, 0, 0, 0);
    KRTAL_SwitchLayer(host_, lamp_, 0);
    // One real more than the block needs. All are preset to -99, so a write past the end would
    // show in the extra one.
    float block[KRTA_PLACEMENT_REALS + 1];
    for (float &r : block) r = -99.0f;
    EXPECT_EQ(KRTAL_EXT_Function(host_, lamp_, KRTA_PROP_PLACEMENT, block, 0, 0, 0, 0, 0), 1);

    // lamp: pivot (2,1,0) + translation (1,0,0) turned by the object's heading 90: (0,1,-3).
    EXPECT_NEAR(block[8], 0.0f, 1e-5f);
    EXPECT_NEAR(block[9], 1.0f, 1e-5f);
    EXPECT_NEAR(block[10], -3.0f, 1e-5f);
    EXPECT_THAT(std::vector<float>(block + KRTA_PLACEMENT_TRANSLATION,
                                   block + KRTA_PLACEMENT_TRANSLATION + 4),
                ::testing::ElementsAre(1, 0, 0, 0));
    // The lamp was switched off above; a hidden layer still reports its placement, with this real
    // at 0.
    EXPECT_EQ(block[KRTA_PLACEMENT_VISIBLE], 0.0f);
    EXPECT_NEAR(block[KRTA_PLACEMENT_FORWARD + 0], 1.0f, 1e-6f) << "+z turned to +x";
    EXPECT_NEAR(block[KRTA_PLACEMENT_UP + 1], 1.0f, 1e-6f);
    EXPECT_EQ(block[KRTA_PLACEMENT_REALS], -99.0f) << "nothing written past 18 reals";

    const KrtaLayerState s = State(lamp_);
    // Compared exactly, without a tolerance: both ways of asking must give the same computed
    // position.
    EXPECT_EQ(s.world[0], block[8]);
    EXPECT_EQ(s.world[1], block[9]);
    EXPECT_EQ(s.world[2], block[10]);
}

TEST_F(PropertyTest, PlacementWithoutBufferAndUnknownPropertiesAreErrors) {
    EXPECT_EQ(KRTAL_EXT_Function(host_, lamp_, KRTA_PROP_PLACEMENT, nullptr, 0, 0, 0, 0, 0), 0);
    ExpectOneError("null buffer");
    EXPECT_EQ(KRTAL_EXT_Function(host_, lamp_, 42, nullptr, 0, 0, 0, 0, 0), 0);
    ExpectOneError("unsupported property 42");
    // Property 203 can be read but not written, so setting it is reported like a property the host
    // does not know.
    EXPECT_EQ(KRTAL_EXT_RecallFunction(host_, lamp_, KRTA_PROP_PLACEMENT, 0, 0, 1), 0);
    ExpectOneError("unsupported property 203");
}

TEST_F(PropertyTest, SetLightKeepsACopyAndNullRemovesIt) {
    LightRecord record = {};
    record.kind = 3;
    record.position[0] = 1.0f;
    record.position[1] = 2.0f;
    record.position[2] = 3.0f;
    record.range = 20.0f;
    record.colour[0] = record.colour[1] = record.colour[2] = 0xFFFFFF;
    EXPECT_EQ(KRTA_SetLight(host_, KRTA_FLASH_LIGHT, &record), 1);
    record.range = 99.0f;  // the caller's record lives only during the call

    KrtaLightState light = {};
    ASSERT_EQ(krta_light_state(host_, KRTA_FLASH_LIGHT, &light), 1);
    EXPECT_EQ(light.present, 1);
    EXPECT_EQ(light.record.range, 20.0f);
    EXPECT_EQ(light.record.position[1], 2.0f);
    EXPECT_EQ(light.record.colour[2], 0xFFFFFF);

    EXPECT_EQ(KRTA_SetLight(host_, KRTA_FLASH_LIGHT, nullptr), 1);
    // Removal clears present but keeps the record, so the test can tell a removed light from one
    // that was not set, and still read its last range.
    ASSERT_EQ(krta_light_state(host_, KRTA_FLASH_LIGHT, &light), 1);
    EXPECT_EQ(light.present, 0);
    EXPECT_EQ(light.record.range, 20.0f) << "the last record stays readable";

    ASSERT_EQ(krta_light_state(host_, 0, &light), 1);
    EXPECT_EQ(light.present, 0) << "other lights untouched";
}

TEST_F(PropertyTest, LightIndexOutsideTheHostsLightsIsAnError) {
    LightRecord record = {};
    // The two values just outside the valid indices, which run from 0 to KRTA_LIGHT_SLOTS - 1.
    for (int32_t index : {-1, int32_t(KRTA_LIGHT_SLOTS)}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(KRTA_SetLight(host_, index, &record), 0);
        ExpectOneError("light index");
    }
}

TEST_F(PropertyTest, LightSetsCountEveryCallThatPlacedOrRemovedTheLight) {
    LightRecord record = {};
    record.kind = 3;
    EXPECT_EQ(krta_light_sets(host_, KRTA_FLASH_LIGHT), 0u);
    KRTA_SetLight(host_, KRTA_FLASH_LIGHT, &record);
    KRTA_SetLight(host_, KRTA_FLASH_LIGHT, &record);  // the same record again: a call all the same
    KRTA_SetLight(host_, KRTA_FLASH_LIGHT, nullptr);
    KRTA_SetLight(host_, KRTA_FLASH_LIGHT, nullptr);  // removing a removed light
    // Two placements and two removals make 4. Repeating a record or removing a light that is
    // already gone counts too, so this number tells how often the light was set, not how often it
    // changed.
    EXPECT_EQ(krta_light_sets(host_, KRTA_FLASH_LIGHT), 4u);
    krta_set_logging(host_, 0);
    KRTA_SetLight(host_, KRTA_FLASH_LIGHT, nullptr);
    EXPECT_EQ(krta_light_sets(host_, KRTA_FLASH_LIGHT), 5u) << "counted with the log off too";
    EXPECT_EQ(krta_light_sets(host_, 0), 0u) << "other lights untouched";
    // A refused call is reported as an error and adds to no count.
    KRTA_SetLight(host_, int32_t(KRTA_LIGHT_SLOTS), &record);
    ExpectOneError("light index");
    for (int32_t index : {-1, int32_t(KRTA_LIGHT_SLOTS)}) {
        SCOPED_TRACE(index);
        // Asking for the count of an index outside the range gives 0 without an error; teardown
        // would fail on one.
        EXPECT_EQ(krta_light_sets(host_, index), 0u);
    }
    EXPECT_EQ(krta_light_sets(0, KRTA_FLASH_LIGHT), 0u) << "no host";
}

// Every layer function, called with a given layer handle; returns its result as a number.
struct LayerCall {
    const char *name;
    // A plain function pointer is enough because the lambdas in the table capture nothing. The
    // intptr_t result holds handles, flags and addresses alike, so one comparison with 0 covers
    // every row.
    intptr_t (*call)(uint32_t host, uint32_t layer);
};

const LayerCall kLayerCalls[] = {
    {"MoveLayer",
     [](uint32_t h, uint32_t l) -> intptr_t {
         // Real values rather than zeros, so a move that wrongly reached the lamp would show in
         // its translation.
         const float v[4] = {1, 2, 3, 0};
         return KRTAL_MoveLayer(h, l, v, v, 0, 0, 0);
     }},
    {"SwitchLayer", [](uint32_t h, uint32_t l) -> intptr_t { return KRTAL_SwitchLayer(h, l, 0); }},
    {"SearchLayer",
     [](uint32_t h, uint32_t l) -> intptr_t { return KRTAL_SearchLayer(h, l, L"lamp"); }},
    {"GetMoveLayer",
     [](uint32_t h, uint32_t l) -> intptr_t {
         float v[4];
         return KRTAL_GetMoveLayer(h, l, v, v, 0, 0, 0);
     }},
    {"EXT_Function 41",
     [](uint32_t h, uint32_t l) -> intptr_t {
         return KRTAL_EXT_Function(h, l, KRTA_PROP_LIGHT_LEVEL, nullptr, 0, 0, 0, 0, 0);
     }},
    {"EXT_Function 203",
     [](uint32_t h, uint32_t l) -> intptr_t {
         // The call gets a valid buffer, so an error can only be about the layer and not about a
         // null buffer.
         float block[KRTA_PLACEMENT_REALS];
         return KRTAL_EXT_Function(h, l, KRTA_PROP_PLACEMENT, block, 0, 0, 0, 0, 0);
     }},
    {"EXT_RecallFunction 23",
     [](uint32_t h, uint32_t l) -> intptr_t {
         return KRTAL_EXT_RecallFunction(h, l, KRTA_PROP_TRANSPARENCY, 9, 0, 1);
     }},
    {"EXT_RecallFunction 41",
     [](uint32_t h, uint32_t l) -> intptr_t {
         const float level = 1.0f;
         return KRTAL_EXT_RecallFunction(h, l, KRTA_PROP_LIGHT_LEVEL,
                                         reinterpret_cast<intptr_t>(&level), 0, 1);
     }},
    {"MoveAction", [](uint32_t h, uint32_t l) -> intptr_t {
         return KRTAL_MoveAction(h, l, CMD_GET_RECORD, 0, 0, 0.0f, 0.0f);
     }},
};

TEST_F(PropertyTest, LayerZeroDoesNothingWithoutAnError) {
    for (const LayerCall &c : kLayerCalls) {
        SCOPED_TRACE(c.name);
        // Handle 0 means no layer: the call answers 0 and the list stays empty, unlike the unknown
        // handles in the next test.
        EXPECT_EQ(c.call(host_, 0), 0);
        EXPECT_EQ(krta_error_count(host_), 0u);
    }
}

TEST_F(PropertyTest, UnknownLayerHandlesAreErrorsAndChangeNothing) {
    // The handle after that of the last layer is the nearest one not in use, which catches a
    // bounds check that is off by one.
    const uint32_t last = krta_layer_at(host_, krta_layer_count(host_) - 1);
    for (uint32_t handle : {1u, 0x0FFFu, last + 1, 0xFFFFFFFFu}) {
        for (const LayerCall &c : kLayerCalls) {
            SCOPED_TRACE(::testing::Message() << c.name << " on " << handle);
            EXPECT_EQ(c.call(host_, handle), 0);
            // Checked inside the inner loop, so each pair of handle and call must record exactly
            // one error of its own.
            ExpectOneError("unknown layer");
        }
    }
    const KrtaLayerState s = State(lamp_);
    // The table's moves would have left (1, 2, 3) here and its switch would have hidden the lamp.
    EXPECT_THAT(s.translation, ::testing::ElementsAre(0, 0, 0, 0));
    EXPECT_EQ(s.visible, 1);
}

TEST_F(PropertyTest, MoveActionOnALayerThatIsNoObjectIsAnError) {
    // The lamp is a known layer, so the error concerns its kind and differs from the one for an
    // unknown handle.
    EXPECT_EQ(KRTAL_MoveAction(host_, lamp_, CMD_GET_RECORD, 0, 0, 0.0f, 0.0f), 0);
    ExpectOneError("is not an object");
}

TEST_F(PropertyTest, HostZeroAndUnknownHostsDoNothing) {
    for (uint32_t host : {0u, 0x7FFFFFFu}) {
        SCOPED_TRACE(host);
        // lamp_ is valid in host_, so only the host handle can be the reason for the 0.
        for (const LayerCall &c : kLayerCalls) EXPECT_EQ(c.call(host, lamp_), 0) << c.name;
        EXPECT_EQ(KRTA_AllocMemory(host, 8), nullptr);
        EXPECT_EQ(KRTA_SetLight(host, 0, nullptr), 0);
    }
    // The calls with a bad host must not be charged to the one live host either.
    EXPECT_EQ(krta_error_count(host_), 0u) << "outside a call there is no host to tell";
    EXPECT_EQ(State(lamp_).visible, 1);
}

}  // namespace
