// A scenario's layer names resolved once against a scene: what the table holds, the messages
// of names the scene lacks, the same layers in a host whose handles differ, and a run playing
// the table it is handed rather than looking names up again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/stand_in.h"
#include "sim/run/run.h"
#include "sim/text/json_out.h"

#include "tests/sim/sim_support.h"

namespace {

// The pellan scene with scenery beside it: a layer whose name the aircraft's first layer also
// has (the host finds the first in the tree), and a name that is not ASCII.
ScenePlan PlanWithProps() {
    ScenePlan plan = DefaultScenePlan("pellan");
    SceneObjectPlan props;
    props.name = "props";
    for (const std::string name : {"lamp", "post", "caf\xC3\xA9"}) {
        SceneLayerPlan layer;
        layer.name = name;
        props.layers.push_back(layer);
    }
    SceneLayerPlan twin;
    for (const SceneObjectPlan &object : plan.objects)
        if (object.role == ROLE_AIRCRAFT) twin.name = object.layers.at(0).name;
    props.layers.push_back(twin);
    plan.objects.push_back(props);
    return plan;
}

Scenario Parsed(const std::string &text, const std::string &file) {
    Scenario scenario;
    ScenarioError error;
    EXPECT_TRUE(ParseScenario(text, file, &scenario, &error)) << FormatScenarioError(error);
    scenario.name = "case";
    scenario.source = file;
    return scenario;
}

// The handle a fresh host finds for name under the root, after pad layers of other names.
uint32_t FoundIn(uint32_t host, const std::string &name) {
    return krta_find_layer(host, 0, WideText(name).c_str());
}

TEST(ScenarioLayers, EachNameIsResolvedOnceOrRefusedWithItsLine) {
    const ScenePlan plan = PlanWithProps();
    const std::string twin = plan.objects.back().layers.back().name;
    struct Case {
        const char *intent;
        std::string text;
        std::vector<std::string> names;  // resolved, when no message
        std::string message;             // the refusal, exactly
    };
    const Case cases[] = {
        {"a command's layer", "send 42 1 @layer:lamp 300\n", {"lamp"}, ""},
        {"a name twice is one entry", "send 42 1 @layer:lamp 300\nsend 42 1 @layer:lamp 0\n", {"lamp"}, ""},
        {"a path step's handles", "path vehicle_layer @layer:post speed 5 target 0 0 1\n", {"post"}, ""},
        {"a name two layers carry", "send 42 1 @layer:" + twin + " 300\n", {twin}, ""},
        {"a name that is not ASCII", "send 42 1 @layer:caf\xC3\xA9 300\n", {"caf\xC3\xA9"}, ""},
        {"an object by its name", "send 42 1 @layer:props 300\n", {"props"}, ""},
        {"no layer named at all", "wait 1s\n", {}, ""},
        {"a typo names its line and column", "wait 1s\nsend 42 1 @layer:nowhere 1000\n", {},
         "missing.scn:2:11: expected a layer of the scene, found @layer:nowhere"},
        {"a path step's typo", "path speed 5 tug_body @layer:no_such_tug\n", {},
         "missing.scn:1:23: expected a layer of the scene, found @layer:no_such_tug"},
        {"the first typo of several", "send 42 1 @layer:lamp\nsend 42 1 @layer:lmap\nsend 42 1 @layer:pots\n", {},
         "missing.scn:2:11: expected a layer of the scene, found @layer:lmap"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.intent);
        std::vector<ScenarioLayers> layers;
        std::vector<std::string> errors;
        const bool ok = ResolveScenarioLayers({Parsed(c.text, "missing.scn")}, plan, &layers, &errors);
        ASSERT_EQ(layers.size(), 1u);
        if (!c.message.empty()) {
            EXPECT_FALSE(ok);
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_EQ(errors[0], c.message);
            continue;
        }
        ASSERT_TRUE(ok) << errors[0];
        ASSERT_EQ(layers[0].place_of.size(), c.names.size());
        // In a host whose handles are not those of the check's build, each name still gives
        // the layer that host finds for it.
        const uint32_t host = krta_host_create();
        for (int i = 0; i < 5; ++i) krta_add_layer(host, 0, (L"pad-" + std::to_wstring(i)).c_str(), 0, 0, 0, 0);
        SceneHandles handles;
        std::string error;
        ASSERT_TRUE(BuildScene(host, plan, &handles, &error)) << error;
        for (const std::string &name : c.names) {
            ASSERT_TRUE(layers[0].place_of.count(name)) << name;
            EXPECT_NE(LayerHandleOf(layers[0], handles, name), 0u) << name;
            EXPECT_EQ(LayerHandleOf(layers[0], handles, name), FoundIn(host, name)) << name;
        }
        EXPECT_EQ(LayerHandleOf(layers[0], handles, "not-in-the-table"), 0u);
        krta_host_destroy(host);
    }
}

// One build of the scene serves every scenario: a message for each one that names a layer the
// scene lacks, and one alone when the scene cannot be built.
TEST(ScenarioLayers, EveryScenarioIsCheckedOnOneBuild) {
    const std::vector<Scenario> scenarios = {
        Parsed("send 42 1 @layer:nowhere 1\n", "a.scn"), Parsed("send 42 1 @layer:lamp 1\n", "b.scn"),
        Parsed("wait 1s\nwait 1s\nsend 42 1 @layer:gone 1\n", "c.scn")};
    std::vector<ScenarioLayers> layers;
    std::vector<std::string> errors;
    EXPECT_FALSE(ResolveScenarioLayers(scenarios, PlanWithProps(), &layers, &errors));
    EXPECT_EQ(layers.size(), 3u);
    EXPECT_EQ(errors, (std::vector<std::string>{"a.scn:1:11: expected a layer of the scene, found @layer:nowhere",
                                                "c.scn:3:11: expected a layer of the scene, found @layer:gone"}));
    ScenePlan no_aircraft = PlanWithProps();
    for (SceneObjectPlan &object : no_aircraft.objects)
        if (object.role == ROLE_AIRCRAFT) object.role = ROLE_OBJECT;
    errors.clear();
    EXPECT_FALSE(ResolveScenarioLayers(scenarios, no_aircraft, &layers, &errors));
    EXPECT_EQ(errors, (std::vector<std::string>{"the scene needs exactly one object with the role aircraft, found 0"}));
}

// The run plays the table it is handed: a table that puts "lamp" at the place of "post" has the
// landing run move "post"; a table made for a larger scene is refused before the run starts.
TEST(ScenarioLayers, ARunPlaysTheTableItIsHanded) {
    const ScenePlan plan = PlanWithProps();
    const Scenario scenario = Parsed("send 42 1 @layer:lamp 300\nwait 1s\n", "moves.scn");
    std::vector<ScenarioLayers> layers;
    std::vector<std::string> errors;
    ASSERT_TRUE(ResolveScenarioLayers({scenario, Parsed("send 42 1 @layer:post 1\n", "post.scn")}, plan,
                                      &layers, &errors));
    struct Case {
        const char *intent;
        const ScenarioLayers *table;  // null: the run resolves the names itself
        const char *moved, *still;    // the layer the run moves, and one it leaves
    };
    ScenarioLayers swapped = layers[0];
    swapped.place_of["lamp"] = layers[1].place_of.at("post");
    const Case cases[] = {
        {"resolved by the run", nullptr, "lamp", "post"},
        {"the check's table", &layers[0], "lamp", "post"},
        {"a table that says otherwise", &swapped, "post", "lamp"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.intent);
        RunOptions options;
        options.deliverable = "pellan";
        options.plugin_path = BuiltPlugin("pellan");
        options.scene = &plan;
        options.layers = c.table;
        RunReport report;
        std::string error;
        ASSERT_TRUE(RunScenario(scenario, options, {}, &report, &error)) << error;
        int moved = -1, still = -1;
        for (size_t i = 0; i < report.layer_ids.size(); ++i) {
            if (report.layer_ids[i] == c.moved) moved = int(i);
            if (report.layer_ids[i] == c.still) still = int(i);
        }
        ASSERT_GE(moved, 0);
        ASSERT_GE(still, 0);
        EXPECT_NE(report.final_layers[size_t(moved)].translation[2], 0.0f);
        EXPECT_EQ(report.final_layers[size_t(still)].translation[2], 0.0f);
    }
    ScenarioLayers elsewhere = layers[0];
    elsewhere.place_of["lamp"] = 1u << 30;
    RunOptions options;
    options.deliverable = "pellan";
    options.plugin_path = BuiltPlugin("pellan");
    options.scene = &plan;
    options.layers = &elsewhere;
    RunReport report;
    std::string error;
    EXPECT_FALSE(RunScenario(scenario, options, {}, &report, &error));
    EXPECT_EQ(error, "the layer \"lamp\" was resolved against another scene");
}

}  // namespace
