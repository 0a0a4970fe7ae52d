// Running the simulator's scenarios from tests.
#include "tests/sim/sim_support.h"

#include <gtest/gtest.h>

#include <string.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "sim/scenario/builtin_scenarios.h"

// Turns a scenario's name and a deliverable's into a finished run report, and compares two scene
// plans field by field. A built-in scenario is looked up and parsed, then played with the plug-in
// path chosen here, where every name but "pellan" gives the durro one. A lookup, parse or run that
// fails is recorded as a gtest expectation, so the caller still gets a scenario or report back and
// carries on with it. The folder and file helpers give a run an emptied place to write to and read
// its files back whole.
std::string BuiltPlugin(const std::string &deliverable) {
    return deliverable == "pellan" ? KRTA_PELLAN_PATH : KRTA_DURRO_PATH;
}

// gtest takes only letters, digits and '_' in a parameterized test's name, so "path-towed" with
// "pellan" becomes "path_towed_pellan".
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
    // EXPECT_NE records the failure but does not leave the function, so this return keeps the null
    // pointer from being read below. The caller then gets a scenario with only its name and source
    // set.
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
    options.deliverable = deliverable;
    options.plugin_path = BuiltPlugin(deliverable);
    options.frame_rate = frame_rate;
    RunFilesOptions files;
    files.dir = run_dir;
    files.with_world = with_world;
    RunReport report;
    std::string error;
    // An ASSERT_ macro returns without a value and so cannot stand in a function that returns a
    // report.
    EXPECT_TRUE(RunScenarioWithFiles(scenario, options, files, &report, &error)) << error;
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
    // Whatever an earlier run left under the same name goes first. Tests that run at the same time
    // need different names, or one would delete the other's files.
    std::filesystem::remove_all(dir, ec);
    std::filesystem::create_directories(dir, ec);
    return dir.string();
}

std::string ReadFile(const std::string &path) {
    // Binary mode keeps line ends as they were written, so sizes and byte comparisons hold on
    // Windows too. A file that cannot be opened reads as an empty string.
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Whether two reals have the same bits.
static bool SameBits(const float *a, const float *b, size_t n) { return memcmp(a, b, n * sizeof(float)) == 0; }

static void ExpectSameLayer(const SceneLayerPlan &a, const SceneLayerPlan &b) {
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.parent, b.parent);
    // Comparing bits tells -0 from +0 and lets a NaN match the same NaN, neither of which == would
    // do.
    EXPECT_TRUE(SameBits(a.pivot, b.pivot, 3)) << a.name;
    EXPECT_TRUE(SameBits(a.size, b.size, 3)) << a.name;
    EXPECT_EQ(a.has_size, b.has_size);
    EXPECT_TRUE(SameBits(&a.level, &b.level, 1)) << a.name;
    EXPECT_EQ(a.node, b.node);
    EXPECT_TRUE(SameBits(a.rest, b.rest, 9)) << a.name;
    EXPECT_EQ(a.has_rest, b.has_rest);
    EXPECT_TRUE(SameBits(a.mesh_min, b.mesh_min, 3)) << a.name;
    EXPECT_TRUE(SameBits(a.mesh_max, b.mesh_max, 3)) << a.name;
    EXPECT_EQ(a.has_mesh_box, b.has_mesh_box);
}

void ExpectSamePlan(const ScenePlan &a, const ScenePlan &b) {
    // The loop indexes b by a's count, so a difference in size has to end the comparison here; the
    // layers below are guarded the same way.
    ASSERT_EQ(a.objects.size(), b.objects.size());
    for (size_t i = 0; i < a.objects.size(); ++i) {
        const SceneObjectPlan &x = a.objects[i], &y = b.objects[i];
        EXPECT_EQ(x.name, y.name);
        EXPECT_EQ(x.parent, y.parent);
        EXPECT_EQ(x.role, y.role);
        EXPECT_TRUE(SameBits(x.position, y.position, 3)) << x.name;
        EXPECT_EQ(x.model, y.model);
        EXPECT_EQ(x.deliverable, y.deliverable);
        EXPECT_EQ(x.self.node, y.self.node);
        EXPECT_TRUE(SameBits(x.self.rest, y.self.rest, 9)) << x.name;
        EXPECT_EQ(x.self.has_rest, y.self.has_rest);
        ASSERT_EQ(x.layers.size(), y.layers.size()) << x.name;
        for (size_t k = 0; k < x.layers.size(); ++k) ExpectSameLayer(x.layers[k], y.layers[k]);
    }
}
