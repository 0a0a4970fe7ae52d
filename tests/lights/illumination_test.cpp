// The illumination switch (slot 19) and CMD_LIGHTING: host light 7 at the flashing lamp.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "tests/lights/lights_test_support.h"

namespace {

// Flashes as one character: U upper beacon, L lower beacon, l left strobe, r right strobe,
// - no light.
struct ExpectedFlash {
    char flash;
    const wchar_t *layer;
    float range;
    int32_t colour;
    float lift_y;       // added to the lamp's world y
};

const ExpectedFlash kPellanFlashes[] = {
    {'U', L"atlightu", 2.0f, 100, 1.5f},
    {'L', L"atlightd", 4.0f, 3, -0.5f},
    {'l', L"wglightl", 20.0f, 0xFFFFFF, 0.0f},
    {'r', L"wglightr", 20.0f, 0xFFFFFF, 0.0f},
};
const ExpectedFlash kDurroFlashes[] = {
    {'U', L"atlightu", 3.0f, 20, 0.0f},
    {'L', L"atlightd", 3.0f, 130, 0.0f},
    {'l', L"wglightl", 22.0f, 0xFFFFFF, 0.0f},
    {'r', L"wglightr", 22.0f, 0xFFFFFF, 0.0f},
};

class IlluminationTest : public LightsTest {
  protected:
    void SetUp() override {
        LightsTest::SetUp();
        // Away from the origin and turned, so that world positions differ from the pivots.
        const float translation[4] = {10.0f, 2.0f, -30.0f, 0.0f};
        const float rotation[4] = {0.0f, 90.0f, 0.0f, 0.0f};
        ASSERT_EQ(krta_place_layer(host_, aircraft_, translation, rotation), 1);
        ASSERT_EQ(Send(19, 1, 1), 0u);
    }

    const ExpectedFlash &FlashOf(char flash) const {
        const ExpectedFlash *table = IsPellan() ? kPellanFlashes : kDurroFlashes;
        for (int i = 0; i < 4; ++i)
            if (table[i].flash == flash) return table[i];
        ADD_FAILURE() << "no flash " << flash;
        return table[0];
    }

    // The record the host should hold for the flash, byte for byte.
    LightRecord RecordFor(char flash) const {
        const ExpectedFlash &expected = FlashOf(flash);
        const KrtaLayerState lamp = State(expected.layer);
        LightRecord record;
        memset(&record, 0, sizeof record);
        record.kind = 3;
        record.position[0] = lamp.world[0];
        record.position[1] = expected.lift_y != 0.0f ? lamp.world[1] + expected.lift_y : lamp.world[1];
        record.position[2] = lamp.world[2];
        record.range = expected.range;
        record.colour[0] = record.colour[1] = record.colour[2] = expected.colour;
        return record;
    }

    // Sends CMD_LIGHTING and checks its calls and the light it leaves.
    void ExpectLighting(char flash) {
        MarkLog();
        EXPECT_EQ(Send(CMD_LIGHTING), 0u);
        if (flash == '-') {
            EXPECT_EQ(AllCalls(), (std::vector<std::string>{"record", "no light 7"}));
            EXPECT_EQ(Light().present, 0);
            return;
        }
        const std::string layer = Narrow(FlashOf(flash).layer);
        EXPECT_EQ(AllCalls(), (std::vector<std::string>{"record", "placement " + layer, "light 7"}));
        const KrtaLightState light = Light();
        EXPECT_EQ(light.present, 1);
        const LightRecord expected = RecordFor(flash);
        EXPECT_EQ(memcmp(&light.record, &expected, sizeof expected), 0)
            << "at (" << light.record.position[0] << ", " << light.record.position[1] << ", "
            << light.record.position[2] << ") range " << light.record.range << " colour "
            << light.record.colour[0] << " kind " << light.record.kind;
    }

    // Beacons restarted and advanced to ms into their cycle.
    void BeaconsAt(int32_t ms) {
        Send(30, 1);
        if (ms) Advance(ms);
    }
};

// Which light each 50 ms frame of one beacon cycle shows, for frames at 50, 100, ... 1000 ms.
struct CycleCase {
    const char *intent;
    int32_t strobes;
    const char *frames;
};

const CycleCase kCycles[] = {
    {"beacons only", 0, "ULL-----------------"},
    {"beacons and strobes", 1, "ULL-------lrr-------"},
};

TEST_P(IlluminationTest, WholeCycleLightsEachFlashInTurn) {
    for (const CycleCase &cycle : kCycles) {
        SCOPED_TRACE(cycle.intent);
        Send(31, 1);
        Send(36, cycle.strobes);
        Send(30, 1);
        for (int i = 0; cycle.frames[i]; ++i) {
            SCOPED_TRACE("at " + std::to_string(50 * (i + 1)) + " ms");
            Advance(50);
            ExpectLighting(cycle.frames[i]);
        }
    }
}

// A point of the cycle with the wing lights and strobes set, and the light it shows.
struct PointRow {
    const char *intent;
    int32_t ms;
    int32_t wing_lights, strobes;
    char flash;
};

const PointRow kPoints[] = {
    {"p = 0: no flash yet", 0, 1, 1, '-'},
    {"p = 0.05: upper beacon", 50, 1, 1, 'U'},
    {"p = 0.1 belongs to the lower beacon", 100, 1, 1, 'L'},
    {"p = 0.15: lower beacon", 150, 1, 1, 'L'},
    {"p = 0.199: still the lower beacon", 199, 1, 1, 'L'},
    {"p = 0.2: no flash", 200, 1, 1, '-'},
    {"p = 0.5 exactly: no strobe", 500, 1, 1, '-'},
    {"p = 0.501: left strobe", 501, 1, 1, 'l'},
    {"p = 0.55: left strobe", 550, 1, 1, 'l'},
    {"p = 0.6 belongs to the right strobe", 600, 1, 1, 'r'},
    {"p = 0.65: right strobe", 650, 1, 1, 'r'},
    {"p = 0.7 exactly: no strobe", 700, 1, 1, '-'},
    {"p = 0.55 with the strobe slot off", 550, 1, 0, '-'},
    {"p = 0.65 with the wing lights off", 650, 0, 1, '-'},
    {"p = 0.55 with a wing-light value of 7", 550, 7, 1, 'l'},
    {"p = 0.05 with wing lights and strobes off: beacons need neither", 50, 0, 0, 'U'},
    {"finish-at-once puts p at 1: no flash", -1, 1, 1, '-'},
};

TEST_P(IlluminationTest, BoundariesOfTheFlashWindows) {
    for (const PointRow &row : kPoints) {
        SCOPED_TRACE(row.intent);
        Send(31, row.wing_lights);
        Send(36, row.strobes);
        BeaconsAt(row.ms);
        ExpectLighting(row.flash);
    }
}

TEST_P(IlluminationTest, BeaconsOffRemoveTheLightOnEveryRefresh) {
    BeaconsAt(50);
    ExpectLighting('U');
    Send(30, 0);
    for (int32_t step : {0, 50, 500}) {
        SCOPED_TRACE("after " + std::to_string(step) + " ms");
        if (step) Advance(step);
        ExpectLighting('-');
    }
}

TEST_P(IlluminationTest, LightMovesWithTheFlashAndGoesWhenNothingFlashes) {
    BeaconsAt(50);
    ExpectLighting('U');
    Advance(100);
    ExpectLighting('L');
    Advance(150);
    ExpectLighting('-');
    ExpectLighting('-');
}

// A disabled switch makes CMD_LIGHTING fetch the record and nothing more; param2 = 0 also
// removes the light at once, param1 = 0 alone leaves the last light in place.
struct SwitchRow {
    const char *intent;
    int32_t param1, param2;
    bool removes;
};

const SwitchRow kDisabling[] = {
    {"param1 0: disabled, light kept", 0, 1, false},
    {"param2 0: disabled, light removed at once", 1, 0, true},
    {"both 0: disabled, light removed at once", 0, 0, true},
};

TEST_P(IlluminationTest, DisabledSwitchMakesNoHostCall) {
    for (const SwitchRow &row : kDisabling) {
        SCOPED_TRACE(row.intent);
        Send(19, 1, 1);
        Send(31, 1);
        Send(36, 1);
        BeaconsAt(50);
        ExpectLighting('U');
        const KrtaLightState placed = Light();

        MarkLog();
        EXPECT_EQ(Send(19, row.param1, row.param2), 0u);
        EXPECT_EQ(AllCalls(), row.removes ? std::vector<std::string>{"no light 7"}
                                          : std::vector<std::string>{});
        EXPECT_EQ(Slot(19)->value, uintptr_t(uint32_t(row.param1)));
        EXPECT_EQ(Slot(19)->prior_value, uintptr_t(uint32_t(row.param2)));
        // Through every flash window: 50, 150, 550, 650 ms and round to 50 ms again.
        for (int32_t step : {0, 100, 400, 100, 400}) {
            if (step) Advance(step);
            SCOPED_TRACE("at " + std::to_string(Slot(30)->elapsed_ms) + " ms");
            MarkLog();
            EXPECT_EQ(Send(CMD_LIGHTING), 0u);
            EXPECT_EQ(AllCalls(), std::vector<std::string>{"record"});
            const KrtaLightState light = Light();
            EXPECT_EQ(light.present, row.removes ? 0 : 1);
            if (!row.removes) {
                EXPECT_EQ(memcmp(&light.record, &placed.record, sizeof placed.record), 0);
            }
        }
    }
}

TEST_P(IlluminationTest, EnablingAgainLightsOnTheNextRefresh) {
    Send(19, 0, 1);
    BeaconsAt(50);
    MarkLog();
    EXPECT_EQ(Send(19, 1, 1), 0u);
    EXPECT_EQ(AllCalls(), std::vector<std::string>()) << "switching on places nothing itself";
    ExpectLighting('U');
}

TEST_P(IlluminationTest, RestStateResetSwitchesTheEffectOffAndRemovesTheLight) {
    BeaconsAt(50);
    ExpectLighting('U');
    Send(0);
    EXPECT_EQ(Light().present, 0);
    EXPECT_EQ(Slot(19)->value, 0u);
    EXPECT_EQ(Slot(19)->prior_value, 0u);
    MarkLog();
    Send(CMD_LIGHTING);
    EXPECT_EQ(AllCalls(), std::vector<std::string>{"record"});
}

INSTANTIATE_FOR_BOTH_AIRCRAFT(IlluminationTest);

// Before CMD_INIT there is no table: CMD_LIGHTING fetches the record and does nothing else.
class IlluminationBeforeInitTest : public LightsTest {
  protected:
    void SetUp() override { AircraftTest::SetUp(); }
};

TEST_P(IlluminationBeforeInitTest, LightingWithoutATableOnlyFetchesTheRecord) {
    MarkLog();
    EXPECT_EQ(Send(CMD_LIGHTING), 0u);
    EXPECT_EQ(AllCalls(), std::vector<std::string>{"record"});
    EXPECT_EQ(Light().present, 0);
}

INSTANTIATE_FOR_BOTH_AIRCRAFT(IlluminationBeforeInitTest);

}  // namespace
