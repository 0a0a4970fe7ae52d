// Running the simulator's scenarios from tests.
#include "tests/sim/sim_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "sim/scenario/builtin_scenarios.h"

std::string BuiltPlugin(const std::string &deliverable) {
    return deliverable == "pellan" ? KRTA_PELLAN_PATH : KRTA_DURRO_PATH;
}

std::string ScenarioTestName(const ::testing::TestParamInfo<ScenarioForDeliverable> &info) {
    std::string name = std::get<0>(info.param) + "_" + std::get<1>(info.param);
    for (char &c : name)
        if (c == '-') c = '_';
    return name;
}

Scenario ParsedBuiltin(const std::string &name) {
    Scenario scenario;
    scenario.name = name;
    scenario.source = "builtin";
    const BuiltinScenario *builtin = FindBuiltinScenario(name);
    EXPECT_NE(builtin, nullptr) << name;
    if (!builtin) return scenario;
    ScenarioError error;
    EXPECT_TRUE(ParseScenario(builtin->text, name + ".scn", &scenario, &error))
        << FormatScenarioError(error);
    return scenario;
}

std::vector<std::string> BuiltinScenarioNames() {
    uint32_t n = 0;
    const BuiltinScenario *all = BuiltinScenarios(&n);
    std::vector<std::string> names;
    for (uint32_t i = 0; i < n; ++i) names.push_back(all[i].name);
    return names;
}

RunReport PlayScenario(const Scenario &scenario, const std::string &deliverable,
                       int32_t frame_rate, const std::string &run_dir, int32_t with_world) {
    RunOptions options;
    options.with_world = with_world;
    options.deliverable = deliverable;
    options.plugin_path = BuiltPlugin(deliverable);
    options.frame_rate = frame_rate;
    options.run_dir = run_dir;
    RunReport report;
    std::string error;
    EXPECT_TRUE(RunScenario(scenario, options, &report, &error)) << error;
    return report;
}

std::string FreshFolder(const std::string &name) {
#ifdef KRTA_TEST_OUTPUT_DIR
    const std::filesystem::path base = std::filesystem::u8path(KRTA_TEST_OUTPUT_DIR);
#else
    const std::filesystem::path base = std::filesystem::temp_directory_path();
#endif
    const std::filesystem::path dir = base / ("krta-sim-test-" + name);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    std::filesystem::create_directories(dir, ec);
    return dir.string();
}

std::string ReadFile(const std::string &path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}
