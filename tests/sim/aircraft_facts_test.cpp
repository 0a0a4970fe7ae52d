// The sizes the simulator keeps of an aircraft (sim/aircraft/) are the deliverable's own: this
// program is linked with one deliverable's code and variant tables (KRTA_FACTS_DELIVERABLE),
// so a change to the variant that the simulator's facts do not follow fails here, and
// check-scene never holds a model to a size the plug-in does not use.
#include <gtest/gtest.h>

#include <string>

#include "gear/gear.h"
#include "movement/movement.h"
#include "sim/aircraft/aircraft.h"
#include "sim/scene/scene_plan.h"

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
    if (kGearPlan.sets_bogie_hang) EXPECT_EQ(kBodyPitchPlan.bogie_hang_deg, kGearPlan.bogie_hang_deg) << "one hang angle";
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

}  // namespace
