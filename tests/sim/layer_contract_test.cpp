// The layer contract learned from each deliverable through the host, and model coverage.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "sim/programs/layer_contract.h"
#include "tests/sim/sim_support.h"

namespace {

class LayerContract : public ::testing::TestWithParam<const char *> {};

// What the plug-in looks up at CMD_INIT is exactly what the schematic scene was made to carry,
// and the built-in model holds every one of those names.
TEST_P(LayerContract, TheLookupsAreTheDeliverablesLayersAndTheBuiltInModelHasThemAll) {
    const std::string deliverable = GetParam();
    std::vector<LayerLookup> lookups;
    std::string error;
    ASSERT_TRUE(LearnLookups(BuiltPlugin(deliverable), SchematicScenePlan(deliverable.c_str()),
                             &lookups, &error)) << error;
    std::set<std::string> learned;
    for (const LayerLookup &l : lookups) {
        SCOPED_TRACE(l.name);
        EXPECT_TRUE(learned.insert(l.name).second) << "listed once";
        EXPECT_GE(l.lookups, 1);
        EXPECT_EQ(l.found, 1);
    }
    EXPECT_EQ(learned, SchematicLayerNames(deliverable.c_str()));
    const Coverage c = CheckCoverage(DefaultScenePlan(deliverable.c_str()), lookups);
    EXPECT_TRUE(c.missing.empty()) << c.missing.size() << " missing, the first " << c.missing[0];
    EXPECT_TRUE(c.duplicates.empty());
    EXPECT_EQ(c.untouched, (std::vector<std::string>{"fuselage", "cockpit", "fin"}));
}

// Over a scenario, the plug-in's uses of a layer: the axes it turns and the command it came in.
TEST_P(LayerContract, UsesShowTheAxesMovedAndTheCommands) {
    const std::string deliverable = GetParam();
    std::vector<LayerUse> uses;
    std::string error;
    ASSERT_TRUE(LearnUses(deliverable, BuiltPlugin(deliverable), DefaultScenePlan(deliverable.c_str()),
                          {ParsedBuiltin("spoilers")}, FreshFolder("uses-" + deliverable) + "/scratch",
                          &uses, &error)) << error;
    const auto panel = std::find_if(uses.begin(), uses.end(), [](const LayerUse &u) { return u.name == "X_spoiler01"; });
    ASSERT_NE(panel, uses.end());
    EXPECT_EQ(panel->low[3], -80.0f);
    EXPECT_EQ(panel->high[3], 0.0f);
    for (const int k : {0, 1, 2, 4, 5}) EXPECT_EQ(panel->low[k], 0.0f) << k;
    EXPECT_TRUE(panel->commands.count(21));
    const auto cover = std::find_if(uses.begin(), uses.end(), [](const LayerUse &u) { return u.name == "spoiler"; });
    ASSERT_NE(cover, uses.end());
    EXPECT_TRUE(cover->shown && cover->hidden);
}

INSTANTIATE_TEST_SUITE_P(Deliverables, LayerContract, ::testing::Values("pellan", "durro"));

// A near miss is a slip a modeller makes: case, spacing, digits, or one letter dropped, added
// or swapped with its neighbour; and the kind says how likely it is, so that pairing can take
// the likeliest.
TEST(Coverage, NearMissesAreSlipsOfCaseSpacingDigitsOrOneLetter) {
    struct Case {
        const char *looked_up, *in_model;
        int32_t kind;
    };
    const Case cases[] = {
        {"X_flap0101", "x_flap0101", NEAR_CASE_OR_SPACING},    // case
        {"X_flap0101", "X flap0101", NEAR_CASE_OR_SPACING},    // spacing for the underscore
        {"X_flap0301", "X_flap_0301", NEAR_CASE_OR_SPACING},   // an extra underscore
        {"tire003", "tire 003", NEAR_CASE_OR_SPACING},         // a space
        {"Z_1slat", "Z_1Slat ", NEAR_CASE_OR_SPACING},         // case and a trailing space
        {"tire003", "tire008", NEAR_DIGITS},                   // a digit
        {"X_flap0202", "X_flap_0301", NEAR_DIGITS},            // spacing and digits
        {"Y_nosegear", "Y_nosgear", NEAR_ONE_LETTER},          // a dropped letter
        {"Z_0102t1Rshaf", "Z_0102t1Rshaft", NEAR_ONE_LETTER},  // an extra letter
        {"nosegear", "nosgeaer", NEAR_NONE},                   // a dropped letter and a swap
        {"wglightl", "wgligthl", NEAR_ONE_LETTER},             // two letters swapped
        {"Z_e2high", "Z_E2HIGH", NEAR_CASE_OR_SPACING},
        {"tire003", "tire003", NEAR_NONE},                     // the same name
        {"tire003", "tyre003", NEAR_NONE},                     // a letter changed
        {"nosegear", "Y_nosegear", NEAR_ONE_LETTER},           // one letter more once spacing is
                                                               // gone (pairing never offers a
                                                               // layer the plug-in looks up)
        {"nosegear", "XY_nosegear", NEAR_NONE},                // two letters more
        {"tire", "tir", NEAR_NONE},                            // too short to tell a slip
        {"slat", "slats", NEAR_ONE_LETTER},                    // four letters are enough
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.looked_up) + " / " + c.in_model);
        EXPECT_EQ(NearMissKindOf(c.looked_up, c.in_model), c.kind);
        EXPECT_EQ(IsNearMiss(c.in_model, c.looked_up), c.kind != NEAR_NONE) << "either way round";
    }
}

// Each missing name gets its likeliest model layer only, and each model layer is offered once:
// the flap spelt with an underscore goes to the flap of the same digits, not to another flap.
TEST(Coverage, NearMissesPairEachMissingLayerWithItsLikeliestOne) {
    struct Case {
        const char *intent;
        std::vector<std::string> looked_up;         // those the model lacks are missing
        std::vector<std::string> model;             // the model's own layers
        std::vector<std::pair<std::string, std::string>> pairs;
    };
    const Case cases[] = {
        {"spacing beats digits", {"X_flap0202", "X_flap0301"}, {"X_flap_0301"}, {{"X_flap0301", "X_flap_0301"}}},
        {"a dropped character beats a changed digit", {"tire004", "tire03"}, {"tire003"}, {{"tire03", "tire003"}}},
        {"one model layer, two equally near: the first lookup", {"tire004", "tire005"}, {"tire009"}, {{"tire004", "tire009"}}},
        {"two slips, two layers", {"Y_nosegear", "X_flap0301"}, {"X_flap_0301", "Y_nosgear"},
         {{"Y_nosegear", "Y_nosgear"}, {"X_flap0301", "X_flap_0301"}}},
        {"a dropped letter beats a digit", {"Z_e1hig", "Z_e2high"}, {"Z_e2hig"}, {{"Z_e2high", "Z_e2hig"}}},
        {"a layer the plug-in looks up is never offered", {"tire004", "tire003"}, {"tire003"}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.intent);
        ScenePlan plan;
        SceneObjectPlan aircraft;
        aircraft.name = "jet";
        aircraft.role = ROLE_AIRCRAFT;
        for (const std::string &name : c.model) {
            SceneLayerPlan layer;
            layer.name = name;
            aircraft.layers.push_back(layer);
        }
        plan.objects.push_back(aircraft);
        std::vector<LayerLookup> lookups;
        for (const std::string &name : c.looked_up) lookups.push_back(LayerLookup{name, 1, 0});
        EXPECT_EQ(CheckCoverage(plan, lookups).near_misses, c.pairs);
    }
}

// A model that lacks two layers, misspells a third and holds one of its own names twice.
TEST(Coverage, AModelWithGapsGetsItsMissingNearMissedDuplicatedAndUntouchedLayers) {
    std::vector<LayerLookup> lookups;
    std::string error;
    ASSERT_TRUE(LearnLookups(BuiltPlugin("pellan"), DefaultScenePlan("pellan"), &lookups, &error)) << error;
    ScenePlan plan = DefaultScenePlan("pellan");
    SceneObjectPlan *aircraft = &plan.objects[1];
    ASSERT_EQ(aircraft->role, ROLE_AIRCRAFT);
    std::vector<SceneLayerPlan> layers;
    for (SceneLayerPlan layer : aircraft->layers) {
        if (layer.name == "Z_1slat" || layer.name == "tire004") continue;
        if (layer.name == "X_spoiler03") layer.name = "X_Spoiler03";
        layers.push_back(layer);
        if (layer.name == "fin") layers.push_back(layer);
    }
    aircraft->layers = layers;
    const Coverage c = CheckCoverage(plan, lookups);
    std::vector<std::string> missing = c.missing;
    std::sort(missing.begin(), missing.end());
    EXPECT_EQ(missing, (std::vector<std::string>{"X_spoiler03", "Z_1slat", "tire004"}));
    ASSERT_EQ(c.near_misses.size(), 1u);
    EXPECT_EQ(c.near_misses[0], (std::pair<std::string, std::string>{"X_spoiler03", "X_Spoiler03"}));
    EXPECT_EQ(c.duplicates, (std::vector<std::string>{"fin"}));
    EXPECT_EQ(c.untouched, (std::vector<std::string>{"fuselage", "cockpit", "fin", "X_Spoiler03"}));
}

}  // namespace
