// Scene files: what a bad one is told, and a good one playing like the default scene; runs that
// cannot start, and host errors failing a run.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "tests/sim/sim_support.h"

namespace {

std::string WriteScene(const std::string &name, const std::string &text) {
    const std::string path = FreshFolder("scene-" + name) + "/scene.json";
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

TEST(SceneFile, BadFilesAreToldWhatIsWrong) {
    struct Case {
        const char *intent;
        const char *text;
        const char *message_part;
    };
    const Case cases[] = {
        {"not JSON", "{\"objects\": [", "not valid JSON"},
        {"no objects array", "{\"things\": []}", "an \"objects\" array"},
        {"object without a name", "{\"objects\": [{\"role\": \"aircraft\"}]}", "object 1: each object needs a \"name\""},
        {"unknown role", "{\"objects\": [{\"name\": \"a\", \"role\": \"boat\"}]}", "\"role\" must be"},
        {"position of two numbers", "{\"objects\": [{\"name\": \"a\", \"position\": [1, 2]}]}", "\"position\" must be three numbers"},
        {"default layers for scenery", "{\"objects\": [{\"name\": \"a\", \"layers\": \"default\"}]}", "is for the aircraft and the tug"},
        {"layer without a name", "{\"objects\": [{\"name\": \"a\", \"layers\": [{\"pivot\": [0,0,0]}]}]}", "each layer needs a \"name\""},
        {"no aircraft", "{\"objects\": [{\"name\": \"atl\", \"role\": \"tug\"}]}", "exactly one object with the role aircraft, found 0"},
        {"two aircraft", "{\"objects\": [{\"name\": \"a\", \"role\": \"aircraft\"}, {\"name\": \"b\", \"role\": \"aircraft\"}]}", "exactly one object with the role aircraft, found 2"},
        {"two tugs", "{\"objects\": [{\"name\": \"a\", \"role\": \"aircraft\"}, {\"name\": \"t\", \"role\": \"tug\"}, {\"name\": \"u\", \"role\": \"tug\"}]}", "at most one object with the role tug, found 2"},
        {"level not a number", "{\"objects\": [{\"name\": \"a\", \"layers\": [{\"name\": \"l\", \"level\": \"hi\"}]}]}", "layer \"l\": \"level\" must be a number"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.intent);
        const std::string path = WriteScene("bad", c.text);
        ScenePlan plan;
        std::string error;
        EXPECT_FALSE(LoadSceneFile(path, "pellan", &plan, &error));
        EXPECT_EQ(error.rfind(path + ": ", 0), 0u) << error;
        EXPECT_NE(error.find(c.message_part), std::string::npos) << error;
    }
}

TEST(SceneFile, ScenesThatCannotBeBuiltAreRefused) {
    struct Case {
        const char *intent;
        const char *text;
        const char *message_part;
    };
    const Case cases[] = {
        {"parent not earlier", "{\"objects\": [{\"name\": \"a\", \"role\": \"aircraft\", \"layers\": [{\"name\": \"x\", \"parent\": \"y\"}, {\"name\": \"y\"}]}]}", "its parent \"y\" is not an earlier layer"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.intent);
        ScenePlan plan;
        std::string error;
        ASSERT_TRUE(LoadSceneFile(WriteScene("unbuildable", c.text), "pellan", &plan, &error)) << error;
        const uint32_t host = krta_host_create();
        SceneHandles handles;
        EXPECT_FALSE(BuildScene(host, plan, &handles, &error));
        EXPECT_NE(error.find(c.message_part), std::string::npos) << error;
        krta_host_destroy(host);
    }
}

// A scene file that spells out the schematic scene, plus scenery, plays the gear run exactly as
// the schematic scene does.
TEST(SceneFile, DefaultLayersInAFilePlayLikeTheSchematicScene) {
    const std::string path = WriteScene("default-like", R"({"objects": [
        {"name": "approach"},
        {"name": "durro", "role": "aircraft", "parent": "approach", "layers": "default"},
        {"name": "atl", "role": "tug", "layers": "default"},
        {"name": "Slip", "role": "slip"},
        {"name": "hangar", "position": [40, 0, -60],
         "layers": [{"name": "roof", "pivot": [0, 12, 0], "size": [50, 1, 40]},
                    {"name": "lamp", "parent": "roof", "level": 2.5}]}]})");
    ScenePlan plan;
    std::string error;
    ASSERT_TRUE(LoadSceneFile(path, "durro", &plan, &error)) << error;
    RunOptions options;
    options.deliverable = "durro";
    options.plugin_path = BuiltPlugin("durro");
    options.scene = &plan;
    RunReport from_file;
    ASSERT_TRUE(RunScenario(ParsedBuiltin("gear"), options, &from_file, &error)) << error;
    const ScenePlan schematic = SchematicScenePlan("durro");
    options.scene = &schematic;
    RunReport builtin;
    ASSERT_TRUE(RunScenario(ParsedBuiltin("gear"), options, &builtin, &error)) << error;
    EXPECT_FALSE(from_file.failed);
    EXPECT_EQ(from_file.host_calls, builtin.host_calls);
    ASSERT_EQ(from_file.layer_ids.size(), builtin.layer_ids.size() + 3);  // hangar, roof, lamp
    for (size_t i = 0; i < builtin.layer_ids.size(); ++i) {
        SCOPED_TRACE(builtin.layer_ids[i]);
        EXPECT_EQ(from_file.layer_ids[i], builtin.layer_ids[i]);
        EXPECT_EQ(0, memcmp(from_file.final_layers[i].rotation, builtin.final_layers[i].rotation,
                            sizeof(float) * 3));
    }
    EXPECT_EQ(from_file.final_layers.back().level, 2.5f);
    EXPECT_EQ(from_file.final_layers.back().world[1], 12.0f);
}

TEST(SimRun, AScenarioNamingAMissingLayerDoesNotStart) {
    Scenario scenario;
    ScenarioError parse_error;
    ASSERT_TRUE(ParseScenario("wait 1s\nsend 42 1 @layer:nowhere 1000\n", "missing.scn", &scenario,
                              &parse_error));
    scenario.name = "missing";
    scenario.source = "missing.scn";
    std::string error;
    EXPECT_FALSE(CheckScenarioScene(scenario, DefaultScenePlan("pellan"), &error));
    EXPECT_EQ(error, "missing.scn:2:11: expected a layer of the scene, found @layer:nowhere");
}

TEST(SimRun, APluginThatDoesNotLoadIsReported) {
    RunOptions options;
    options.deliverable = "pellan";
    options.plugin_path = FreshFolder("no-plugin") + "/absent.so";
    RunReport report;
    std::string error;
    EXPECT_FALSE(RunScenario(ParsedBuiltin("flaps"), options, &report, &error));
    EXPECT_NE(error.find("cannot load the plug-in"), std::string::npos) << error;
}

// The landing run moves whatever layer param2 names; handle 999 is none, and the host records
// an error for every move of it: the run fails.
TEST(SimRun, HostErrorsFailTheRun) {
    Scenario scenario;
    ScenarioError parse_error;
    ASSERT_TRUE(ParseScenario("send 42 1 999 1000\nwait 100ms\n", "bad-layer.scn", &scenario,
                              &parse_error));
    scenario.name = "bad-layer";
    const RunReport report = PlayScenario(scenario, "durro", 60);
    ASSERT_FALSE(report.host_errors.empty());
    EXPECT_NE(report.host_errors[0].find("999"), std::string::npos) << report.host_errors[0];
    EXPECT_TRUE(report.failed);
}

}  // namespace
