// The layer-use learner against the trace: for a scenario played on a scene, the commands
// during which the plug-in moved, switched or recalled each of the aircraft's layers, and
// whether the clock's ticks did, as calls.jsonl shows them, are what the learner says.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/commands.h"
#include "host/stand_in.h"
#include "sim/programs/layer_contract.h"
#include "tests/sim/sim_support.h"

namespace {

// What moved a layer: the scenario's command codes, and the clock (CMD_ADVANCE).
struct Moves {
    std::set<int32_t> commands;
    int32_t on_clock = 0;
};

std::string MovesText(const Moves &m) {
    std::string text = "commands {";
    for (const int32_t code : m.commands) text += " " + std::to_string(code);
    return text + " } clock " + std::to_string(m.on_clock);
}

// Per layer id, what calls.jsonl says moved it: each line of a call that moves, switches or
// recalls a layer names the layer's id first, and belongs to the command the last "during"
// named.
std::map<std::string, Moves> MovesInTrace(const std::string &calls_path) {
    std::map<std::string, Moves> moves;
    std::ifstream in(calls_path, std::ios::binary);
    EXPECT_TRUE(in.good()) << calls_path;
    std::string line;
    int64_t during = 0;
    while (std::getline(in, line)) {
        const nlohmann::ordered_json j = nlohmann::ordered_json::parse(line);
        if (j.contains("during")) {
            during = j["during"].get<int64_t>();
            continue;
        }
        const std::string function = j.begin().key();
        if (function != "MoveLayer" && function != "SwitchLayer" && function != "EXT_RecallFunction") continue;
        if (!j.begin()->is_string()) continue;
        Moves &m = moves[j.begin()->get<std::string>()];
        if (during == CMD_ADVANCE) m.on_clock = 1;
        else if (during >= 0) m.commands.insert(int32_t(during));
    }
    return moves;
}

// The aircraft's layers of the plan, as the plan names them and as the run's outputs do (ids).
std::vector<std::pair<std::string, std::string>> AircraftLayerIds(const ScenePlan &plan) {
    const uint32_t host = krta_host_create();
    SceneHandles handles;
    std::string error;
    EXPECT_TRUE(BuildScene(host, plan, &handles, &error)) << error;
    SceneInfo info;
    ReadSceneInfo(host, handles, &info);
    krta_host_destroy(host);
    std::vector<std::pair<std::string, std::string>> out;
    size_t place = 0;  // the object's place among what the build made (each object, then its layers)
    for (const SceneObjectPlan &object : plan.objects) {
        for (size_t k = 0; object.role == ROLE_AIRCRAFT && k < object.layers.size(); ++k) {
            const int32_t index = info.index_of.at(handles.made.at(place + 1 + k));
            out.push_back({object.layers[k].name, info.ids[size_t(index)]});
        }
        place += 1 + object.layers.size();
    }
    return out;
}

// The deliverable's built-in scene; twinned: its carrier also holds a layer of each name the
// aircraft's layers have, made before them, so that the aircraft's own ones are NAME#2.
ScenePlan SceneOf(const std::string &deliverable, bool twinned) {
    ScenePlan plan = DefaultScenePlan(deliverable.c_str());
    if (!twinned) return plan;
    SceneObjectPlan *carrier = nullptr, *aircraft = nullptr;
    for (SceneObjectPlan &object : plan.objects) {
        if (object.role == ROLE_AIRCRAFT) aircraft = &object;
        else if (!aircraft) carrier = &object;
    }
    EXPECT_TRUE(carrier && aircraft);
    for (const SceneLayerPlan &layer : aircraft->layers) {
        SceneLayerPlan twin;
        twin.name = layer.name;
        carrier->layers.push_back(twin);
    }
    return plan;
}

// scenario, deliverable, twinned scene
typedef std::tuple<std::string, const char *, bool> LearnerCase;

class LearnerAgainstTrace : public ::testing::TestWithParam<LearnerCase> {};

TEST_P(LearnerAgainstTrace, TheLearnerSaysWhatTheTraceShows) {
    const std::string scenario_name = std::get<0>(GetParam()), deliverable = std::get<1>(GetParam());
    const bool twinned = std::get<2>(GetParam());
    const Scenario scenario = ParsedBuiltin(scenario_name);
    const ScenePlan plan = SceneOf(deliverable, twinned);
    RunOptions options;
    options.deliverable = deliverable;
    options.plugin_path = BuiltPlugin(deliverable);
    options.scene = &plan;
    RunFilesOptions files;
    files.dir = FreshFolder("learner-" + scenario_name + "-" + deliverable + (twinned ? "-twinned" : ""));
    RunReport report;
    std::string error;
    ASSERT_TRUE(RunScenarioWithFiles(scenario, options, files, &report, &error)) << error;
    const std::map<std::string, Moves> traced = MovesInTrace(files.dir + "/calls.jsonl");

    std::vector<LayerUse> uses;
    ASSERT_TRUE(LearnUses(deliverable, options.plugin_path, plan, {scenario}, &uses, &error)) << error;
    std::map<std::string, Moves> learned;
    for (const LayerUse &use : uses) {
        EXPECT_TRUE(learned.count(use.name) == 0) << use.name << " listed twice";
        learned[use.name] = Moves{use.commands, use.on_clock};
    }
    const std::vector<std::pair<std::string, std::string>> layers = AircraftLayerIds(plan);
    ASSERT_FALSE(layers.empty());
    if (twinned) {
        EXPECT_EQ(layers[0].second, layers[0].first + "#2");
    }
    for (const auto &layer : layers) {
        SCOPED_TRACE(layer.first + " (" + layer.second + " in the trace)");
        const auto in_trace = traced.find(layer.second);
        const auto by_learner = learned.find(layer.first);
        EXPECT_EQ(MovesText(by_learner == learned.end() ? Moves() : by_learner->second),
                  MovesText(in_trace == traced.end() ? Moves() : in_trace->second));
    }
}

std::vector<LearnerCase> LearnerCases() {
    std::vector<LearnerCase> cases;
    for (const char *deliverable : {"pellan", "durro"}) {
        for (const std::string &name : BuiltinScenarioNames()) cases.push_back({name, deliverable, false});
        // On a scene whose ids of the aircraft's layers are not their names.
        for (const char *name : {"flaps", "gear", "strobes", "full-flight"}) cases.push_back({name, deliverable, true});
    }
    return cases;
}

std::string LearnerCaseName(const ::testing::TestParamInfo<LearnerCase> &info) {
    std::string name = std::get<0>(info.param) + "_" + std::get<1>(info.param) + (std::get<2>(info.param) ? "_twinned" : "");
    for (char &c : name)
        if (c == '-') c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Scenarios, LearnerAgainstTrace, ::testing::ValuesIn(LearnerCases()), LearnerCaseName);

}  // namespace
