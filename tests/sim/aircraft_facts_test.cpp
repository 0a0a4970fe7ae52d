// The facts the simulator keeps of an aircraft (sim/aircraft/: its sizes, the layers its checks
// watch, the flash lifts and the beacon cycle) are the deliverable's own: this
// program is linked with one deliverable's code and variant tables (KRTA_FACTS_DELIVERABLE),
// so a change to the variant that the simulator's facts do not follow fails here, and
// check-scene never holds a model to a size the plug-in does not use.
#include <gtest/gtest.h>

#include <string>

#include "gear/gear.h"
#include "lights/illumination.h"
#include "movement/movement.h"
#include "sim/aircraft/aircraft.h"
#include "sim/scene/scene_plan.h"
#include "variants/rows.h"

namespace {

const float kPi = 3.14159265358979323846f;

const AircraftFacts &Facts() {
    const AircraftFacts *facts = FindAircraftFacts(KRTA_FACTS_DELIVERABLE);
    if (!facts) ADD_FAILURE() << "no facts for " << KRTA_FACTS_DELIVERABLE;
    static const AircraftFacts none = {};
    return facts ? *facts : none;
}

TEST(AircraftFacts, TheGeometryBasisIsTheVariantsPathVehicleAndWheelPlan) {
    const GeometryBasis &g = Facts().geometry;
    EXPECT_EQ(g.wheelbase_m, kPathVehicle.wheelbase_m);
    EXPECT_EQ(g.nose_tyre_circumference, kWheelPlan.nose_circumference);
    EXPECT_EQ(g.main_tyre_circumference, kWheelPlan.main_circumference);
    EXPECT_EQ(g.bogie_hang_deg, kGearPlan.bogie_hang_deg);
    if (kGearPlan.sets_bogie_hang) {
        EXPECT_EQ(kBodyPitchPlan.bogie_hang_deg, kGearPlan.bogie_hang_deg) << "one hang angle";
    }
}

// The bogie's fact stands in the table exactly when the aircraft has bogie beams.
TEST(AircraftFacts, TheBogieBeamsPivotIsAFactOnlyOfAnAircraftWithBogies) {
    size_t bogie_rows = 0;
    for (const GeometryFact &f : GeometryFactsOf(Facts())) bogie_rows += f.layer == "X_02t1Lshaft";
    EXPECT_EQ(bogie_rows, kGearPlan.sets_bogie_hang ? 1u : 0u);
}

// Each row of the table check-scene and docs/models.md show holds the variant's value.
TEST(AircraftFacts, EveryGeometricFactHoldsTheValueThePlugInUses) {
    struct Row {
        const char *layer;
        int32_t measure;
        float value_m;
        float tolerance_m;
    };
    const std::string nose = Facts().tow ? Facts().tow->nose_strut : "";
    const Row rows[] = {
        {"nosegear", MEASURE_AHEAD, kPathVehicle.wheelbase_m, 1e-3f},     // the path step's wheelbase
        {"nosegear", MEASURE_RIGHT, 0.0f, 1e-3f},                         // steered on the centre line
        {"tire001", MEASURE_HEIGHT, kWheelPlan.nose_circumference / (2 * kPi), 0.02f},
        {"tire003", MEASURE_HEIGHT, kWheelPlan.main_circumference / (2 * kPi), 0.02f},
        {"tbr_L", MEASURE_MESH_REACH_BACK, Facts().tow ? Facts().tow->bar_length : 0.0f, 0.05f},
    };
    const std::vector<GeometryFact> facts = GeometryFactsOf(Facts());
    EXPECT_EQ(nose, "nosegear");
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.layer) + " measure " + std::to_string(row.measure));
        const GeometryFact *found = nullptr;
        for (const GeometryFact &f : facts)
            if (f.layer == row.layer && f.measure == row.measure) found = &f;
        ASSERT_NE(found, nullptr);
        EXPECT_FLOAT_EQ(found->value_m, row.value_m);
        EXPECT_LE(found->tolerance_m, row.tolerance_m) << "no looser than the checks hold it";
        EXPECT_FALSE(found->consequence.empty()) << "says what goes wrong";
    }
}

// The name of a slot row's layer k, narrowed (the names are ASCII); empty past its layers or for
// a layer word that is the object itself.
std::string LayerOf(const SlotRow &row, uint32_t k) {
    if (k >= row.layer_count || !row.layer_names || !row.layer_names[k]) return "";
    std::string name;
    for (const wchar_t *c = row.layer_names[k]; *c; ++c) name += char(*c);
    return name;
}

// Whether the row looks the layer up.
bool RowHasLayer(const SlotRow &row, const std::string &layer) {
    for (uint32_t k = 0; k < row.layer_count; ++k)
        if (LayerOf(row, k) == layer) return true;
    return false;
}

// Each layer a check watches is the layer the plug-in moves for it: the struts and doors among
// the gear slot's layers, the fan pairs the fan slot's first four in order, the flash layers the
// beacon and strobe slots' own, the lamps the cycle follows the beacons' and wing lights' first.
TEST(AircraftFacts, EveryLayerTheChecksWatchIsALayerThePlugInMovesForIt) {
    const AircraftFacts &f = Facts();
    for (uint32_t i = 0; i < f.strut_count; ++i) {
        const GearStrutFact &strut = f.struts[i];
        EXPECT_TRUE(RowHasLayer(kGearSlot, strut.strut)) << "strut " << strut.strut;
        for (const char *door : strut.doors)
            if (door) {
                EXPECT_TRUE(RowHasLayer(kGearSlot, door)) << "door " << door << " of " << strut.strut;
            }
    }
    ASSERT_EQ(f.fan_count * 2, 4u) << "two engines, a bladed and a blurred layer each";
    for (uint32_t i = 0; i < f.fan_count; ++i) {
        EXPECT_EQ(f.fans[i].bladed, LayerOf(kFanSlot, 2 * i)) << "engine " << i + 1;
        EXPECT_EQ(f.fans[i].blurred, LayerOf(kFanSlot, 2 * i + 1)) << "engine " << i + 1;
    }
    ASSERT_NE(f.flash_cycle, nullptr);
    EXPECT_EQ(f.flash_cycle->beacon_lamp, LayerOf(kBeaconSlot, 0));
    EXPECT_EQ(f.flash_cycle->wing_lamp, LayerOf(kWingLightSlot, 0));
}

// The numbers the checks hold the run to are the plug-in's: the nose strut's retracted angle,
// each flash layer's lift, the beacon cycle's length.
TEST(AircraftFacts, TheNumbersTheChecksHoldAreThePlugInsOwn) {
    const AircraftFacts &f = Facts();
    const GearStrutFact *nose = nullptr;
    for (uint32_t i = 0; i < f.strut_count; ++i)
        if (std::string(f.struts[i].strut) == LayerOf(kGearSlot, 0)) nose = &f.struts[i];
    ASSERT_NE(nose, nullptr) << "the gear slot's first layer, the nose strut, is a strut fact";
    EXPECT_TRUE(nose->end_a == kGearPlan.nose.strut_retracted_deg || nose->end_b == kGearPlan.nose.strut_retracted_deg)
        << "the nose strut stops where the plug-in retracts it: " << kGearPlan.nose.strut_retracted_deg;
    EXPECT_TRUE(nose->end_a == 0.0f || nose->end_b == 0.0f) << "and at 0, extended";
    // [role, the slot whose layer it is, the layer's index there, its row in the flash table]
    struct Flash {
        int32_t role;
        const SlotRow *slot;
        uint32_t layer;
        int32_t kind;
    };
    const Flash flashes[] = {
        {FLASH_ROLE_UPPER_BEACON, &kBeaconSlot, 0, FLASH_UPPER_BEACON},
        {FLASH_ROLE_LOWER_BEACON, &kBeaconSlot, 1, FLASH_LOWER_BEACON},
        {FLASH_ROLE_STROBE, &kStrobeSlot, 0, FLASH_LEFT_STROBE},
        {FLASH_ROLE_STROBE, &kStrobeSlot, 1, FLASH_RIGHT_STROBE},
    };
    ASSERT_EQ(f.flash_source_count, sizeof flashes / sizeof flashes[0]);
    for (const Flash &want : flashes) {
        const std::string layer = LayerOf(*want.slot, want.layer);
        SCOPED_TRACE(layer);
        const FlashSourceFact *found = nullptr;
        for (uint32_t i = 0; i < f.flash_source_count; ++i)
            if (f.flash_sources[i].layer == layer) found = &f.flash_sources[i];
        ASSERT_NE(found, nullptr) << "a flash source of the facts";
        EXPECT_EQ(found->role, want.role);
        EXPECT_EQ(found->y_offset, kFlashRows[want.kind].lift_y);
    }
    EXPECT_EQ(f.flash_cycle->cycle_ms, kBeaconSlot.duration_ms) << "one beacon run is one cycle";
    EXPECT_EQ(f.flash_cycle->cycle_ms, kStrobeSlot.duration_ms) << "the strobes flash in the same cycle";
}

}  // namespace
