// A plug-in that was not built here, run as the simulator runs any plug-in of this host: the
// checks that hold for every plug-in apply to it, the aircraft-specific ones do not.
#include <gtest/gtest.h>

#include <string.h>

#include <iterator>
#include <string>
#include <vector>

#include "sim/run/checks.h"
#include "sim/programs/plugin_table.h"
#include "tests/sim/sim_support.h"

namespace {

const CheckResult *CheckNamed(const RunReport &r, const std::string &name) {
    for (const CheckResult &c : r.checks)
        if (c.name == name) return &c;
    return nullptr;
}

TEST(ForeignPlugin, TheChecksForAnyPluginApplyAndCatchItsFaults) {
    struct Case {
        const char *intent;
        const char *scenario;
        int32_t failed;
        int32_t allocation_after_init;   // CheckStatus of no-allocation-after-init
        int32_t memory_released;         // CheckStatus of memory-released
    };
    const Case cases[] = {
        {"turns its strut and keeps to its memory", "send 27 0 0 45\nwait 100ms\n", 0, CHECK_PASSED, CHECK_PASSED},
        {"is not held to an aircraft's check that the scenario requires",
         "check gear-doors\nsend 27 0 0 10\nwait 100ms\n", 0, CHECK_PASSED, CHECK_PASSED},
        {"takes memory after it started and keeps it", "send 99\nwait 100ms\n", 1, CHECK_FAILED, CHECK_FAILED},
    };
    const std::string name = PluginName(KRTA_TINY_PLUGIN);
    EXPECT_EQ(name, "tiny_plugin");
    const ScenePlan scene = DefaultScenePlan(SceneDeliverableOf(name).c_str());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.intent);
        Scenario scenario;
        ScenarioError parse_error;
        ASSERT_TRUE(ParseScenario(c.scenario, "foreign.scn", &scenario, &parse_error));
        scenario.name = "foreign";
        RunOptions options;
        options.deliverable = name;
        options.plugin_path = KRTA_TINY_PLUGIN;
        options.scene = &scene;
        RunReport report;
        std::string error;
        ASSERT_TRUE(RunScenario(scenario, options, &report, &error)) << error;
        EXPECT_EQ(report.failed, c.failed);
        EXPECT_TRUE(report.host_errors.empty());
        ASSERT_NE(CheckNamed(report, "no-allocation-after-init"), nullptr);
        EXPECT_EQ(CheckNamed(report, "no-allocation-after-init")->status, c.allocation_after_init);
        EXPECT_EQ(CheckNamed(report, "memory-released")->status, c.memory_released);
        // The aircraft-specific checks know only pellan and durro.
        for (const char *specific : {"gear-doors", "tow-wheelbase", "fan-transparency", "light-at-flash"})
            EXPECT_EQ(CheckNamed(report, specific)->status, CHECK_NOT_APPLICABLE) << specific;
    }
}

TEST(ForeignPlugin, ItMovesTheLayerItLookedUp) {
    Scenario scenario;
    ScenarioError parse_error;
    ASSERT_TRUE(ParseScenario("send 27 0 0 45\nwait 100ms\n", "foreign.scn", &scenario, &parse_error));
    scenario.name = "foreign";
    const ScenePlan scene = DefaultScenePlan("pellan");
    RunOptions options;
    options.deliverable = "tiny_plugin";
    options.plugin_path = KRTA_TINY_PLUGIN;
    options.scene = &scene;
    RunReport report;
    std::string error;
    ASSERT_TRUE(RunScenario(scenario, options, &report, &error)) << error;
    bool seen = false;
    for (size_t i = 0; i < report.layer_ids.size(); ++i) {
        if (report.layer_ids[i] != "nosegear") continue;
        seen = true;
        EXPECT_EQ(report.final_layers[i].rotation[0], 45.0f);
    }
    EXPECT_TRUE(seen);
}

}  // namespace

namespace {

// Each plug-in after one short scenario through --plugin's options: the teardown check over every
// command code passes for the sound ones and names the code the leaky one keeps memory on.
TEST(ForeignPlugin, TeardownAfterEveryCommandNamesTheCodeThatLeaks) {
    struct Case {
        const char *intent;
        const char *plugin_path;
        const char *scene_of;
        int32_t status;              // CheckStatus of the teardown check
        const char *message_holds;   // text the check's message holds; "" when it passes
    };
    const Case cases[] = {
        {"the sound test plug-in tears down after every code", KRTA_TINY_PLUGIN, "pellan",
         CHECK_PASSED, ""},
        {"a plug-in that keeps a block taken on command 12 is named by that code",
         KRTA_TINY_LEAKY_PLUGIN, "pellan", CHECK_FAILED, "command 12 between"},
        {"and the block it keeps is counted", KRTA_TINY_LEAKY_PLUGIN, "pellan", CHECK_FAILED,
         "1 block (32 bytes) still in use"},
        {"pellan tears down after every code", KRTA_PELLAN_PATH, "pellan", CHECK_PASSED, ""},
        {"durro tears down after every code", KRTA_DURRO_PATH, "durro", CHECK_PASSED, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.intent);
        Scenario scenario;
        ScenarioError parse_error;
        ASSERT_TRUE(ParseScenario("wait 50ms\n", "foreign.scn", &scenario, &parse_error));
        scenario.name = "foreign";
        const ScenePlan scene = DefaultScenePlan(c.scene_of);
        RunOptions options;
        options.deliverable = PluginName(c.plugin_path);
        options.plugin_path = c.plugin_path;
        options.scene = &scene;
        options.check_teardown = 1;
        RunReport report;
        std::string error;
        ASSERT_TRUE(RunScenario(scenario, options, &report, &error)) << error;
        const CheckResult *check = CheckNamed(report, "teardown-after-every-command");
        ASSERT_NE(check, nullptr);
        EXPECT_EQ(check->status, c.status) << check->message;
        EXPECT_NE(check->message.find(c.message_holds), std::string::npos) << check->message;
        EXPECT_EQ(report.failed, c.status == CHECK_FAILED ? 1 : 0);
        EXPECT_TRUE(report.host_errors.empty());
    }
}

// Without the option (the built-in runs) the results hold no teardown check.
TEST(ForeignPlugin, TheBuiltInRunsHoldNoTeardownCheck) {
    Scenario scenario;
    ScenarioError parse_error;
    ASSERT_TRUE(ParseScenario("wait 50ms\n", "builtin.scn", &scenario, &parse_error));
    scenario.name = "builtin";
    RunOptions options;
    options.deliverable = "pellan";
    options.plugin_path = KRTA_PELLAN_PATH;
    RunReport report;
    std::string error;
    ASSERT_TRUE(RunScenario(scenario, options, &report, &error)) << error;
    EXPECT_EQ(CheckNamed(report, "teardown-after-every-command"), nullptr);
}

}  // namespace

namespace {

// Every state a run can come to has its row in the table of plug-ins' runs, under its column:
// the state in words (capitals but for ok), and dashes for the counts of a run that did not end.
TEST(PluginTable, EveryRunStateHasItsRow) {
    struct Case {
        const char *intent;
        PluginRunRow row;
        const char *shown;           // the result column's word
        const char *counts;          // the host errors and checks failed that follow it
    };
    const Case cases[] = {
        {"a clean run", {"tiny_plugin", "gear", "ok", 0, 0, ""}, "ok", "0  0"},
        {"a failed run names its failed checks",
         {"tiny_plugin", "leak", "failed", 1, 2, "memory-released, no-allocation-after-init"}, "FAILED",
         "1  2 (memory-released, no-allocation-after-init)"},
        {"a run on a model that lacks layers", {"tiny_plugin", "gear", "incomplete_model", 0, 0, ""},
         "INCOMPLETE_MODEL", "0  0"},
        {"a crashed run", {"hostile_crash_in_command", "gear", "crashed", 0, 0, ""}, "CRASHED", "0  0"},
        {"a hung run", {"hostile_loop_in_command", "gear", "hung", 0, 0, ""}, "HUNG", "0  0"},
        {"a run the interrupted call did not finish", {"tiny_plugin", "slow", "interrupted", -1, -1, ""},
         "INTERRUPTED", "-  -"},
        {"a run that could not start", {"broken", "gear", "could not start", -1, -1, ""}, "COULD NOT START", "-  -"},
    };
    std::vector<PluginRunRow> rows;
    for (const Case &c : cases) rows.push_back(c.row);
    const std::string text = PluginTableText(rows);
    std::vector<std::string> lines;
    for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(text.substr(at, end - at));
    ASSERT_EQ(lines.size(), std::size(cases) + 2) << text;   // a blank line, the header, a row each
    EXPECT_EQ(lines[0], "");
    const size_t result_at = lines[1].find("result");
    const size_t errors_end = lines[1].find("host errors") + strlen("host errors");
    ASSERT_NE(result_at, std::string::npos) << text;
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].intent);
        const std::string &line = lines[i + 2];
        EXPECT_EQ(line.rfind(cases[i].row.plugin + "  ", 0), 0u) << text;
        EXPECT_EQ(line.compare(result_at, strlen(cases[i].shown) + 1, std::string(cases[i].shown) + " "), 0) << text;
        // The host errors end under their heading; the checks failed follow.
        const std::string counts = cases[i].counts;
        const std::string errors = counts.substr(0, counts.find(' '));
        EXPECT_EQ(line.compare(errors_end - errors.size(), counts.size(), counts), 0) << text;
    }
}

}  // namespace
