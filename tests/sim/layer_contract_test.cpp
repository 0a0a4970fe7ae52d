// The layer contract learned from each deliverable through the host, and model coverage.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "sim/layer_contract.h"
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

TEST(Coverage, NearMissesDifferOnlyInCaseSpacingOrDigits) {
    struct Case {
        const char *a, *b;
        bool near;
    };
    const Case cases[] = {
        {"X_flap0101", "x_flap0101", true},    // case
        {"X_flap0101", "X flap0101", true},    // spacing for the underscore
        {"tire003", "tire 003", true},         // a space
        {"tire003", "tire008", true},          // a digit
        {"Z_1slat", "Z_1Slat ", true},         // case and a trailing space
        {"tire003", "tire003", false},         // the same name
        {"tire003", "tyre003", false},         // a letter
        {"Z_0102t1Rshaf", "Z_0102t1Rshaft", false},  // a letter more
        {"nosegear", "Y_nosegear", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(IsNearMiss(c.a, c.b), c.near);
        EXPECT_EQ(IsNearMiss(c.b, c.a), c.near);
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
