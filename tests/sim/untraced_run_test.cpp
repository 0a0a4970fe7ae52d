// A run without an output folder reads only part of the scene and leaves the call log off; what
// it reports (checks with their first failing frame and message, warnings, host call count,
// commands, notices, the end state) must be exactly what the same run reports while it writes
// its trace. Played for every built-in scenario, and on a scene whose decoy layers make checks
// fail.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "sim/scene/default_scene.h"
#include "tests/sim/sim_support.h"

namespace {

// One run compared with and without its trace.
struct UntracedCase {
    std::string intent;
    std::string scenario;
    const char *deliverable;
    int32_t frame_rate;
    bool decoys;            // play on the scene with decoy layers (checks fail)
};

// The default scene with a scenery object created first whose layers carry names the checks
// look up (the first layer of a name wins): the light, fan and door checks then read the
// decoys and fail.
ScenePlan DecoyScene(const char *deliverable) {
    ScenePlan plan = DefaultScenePlan(deliverable);
    SceneObjectPlan decoy;
    decoy.name = "decoy";
    decoy.position[0] = 5.0f;
    decoy.position[1] = 1.0f;
    decoy.position[2] = -3.0f;
    for (const char *name : {"atlightu", "Z_e1low", "Z_1nose01", "Z_1nose", "tbr_L"}) {
        SceneLayerPlan layer;
        layer.name = name;
        layer.pivot[1] = 2.0f;
        decoy.layers.push_back(layer);
    }
    // The carrier and the tug stand off their places, so that the tow checks fail too.
    for (SceneObjectPlan &object : plan.objects) {
        if (object.name == "approach") object.position[2] = 10.0f;
        if (object.role == ROLE_TUG) object.position[0] = 2.0f;
    }
    plan.objects.insert(plan.objects.begin(), decoy);
    return plan;
}

RunReport Play(const UntracedCase &c, const ScenePlan &scene, const std::string &run_dir) {
    RunOptions options;
    options.deliverable = c.deliverable;
    options.plugin_path = BuiltPlugin(c.deliverable);
    options.frame_rate = c.frame_rate;
    options.run_dir = run_dir;
    options.scene = &scene;
    RunReport report;
    std::string error;
    EXPECT_TRUE(RunScenario(ParsedBuiltin(c.scenario), options, &report, &error)) << error;
    return report;
}

void ExpectSameMemory(const KrtaMemoryStats &a, const KrtaMemoryStats &b) {
    EXPECT_EQ(0, memcmp(&a, &b, sizeof a));
}

void ExpectSameReports(const RunReport &traced, const RunReport &untraced) {
    EXPECT_EQ(untraced.frames, traced.frames);
    EXPECT_EQ(untraced.simulated_ms, traced.simulated_ms);
    EXPECT_EQ(untraced.host_calls, traced.host_calls);
    ExpectSameMemory(untraced.memory, traced.memory);
    ExpectSameMemory(untraced.memory_after_terminate, traced.memory_after_terminate);
    EXPECT_EQ(untraced.host_errors, traced.host_errors);
    ASSERT_EQ(untraced.checks.size(), traced.checks.size());
    for (size_t i = 0; i < traced.checks.size(); ++i) {
        SCOPED_TRACE(traced.checks[i].name);
        EXPECT_EQ(untraced.checks[i].name, traced.checks[i].name);
        EXPECT_EQ(untraced.checks[i].status, traced.checks[i].status);
        EXPECT_EQ(untraced.checks[i].first_frame, traced.checks[i].first_frame);
        EXPECT_EQ(untraced.checks[i].message, traced.checks[i].message);
    }
    ASSERT_EQ(untraced.warnings.size(), traced.warnings.size());
    for (size_t i = 0; i < traced.warnings.size(); ++i) {
        EXPECT_EQ(untraced.warnings[i].name, traced.warnings[i].name);
        EXPECT_EQ(untraced.warnings[i].frame, traced.warnings[i].frame);
        EXPECT_EQ(untraced.warnings[i].message, traced.warnings[i].message);
    }
    ASSERT_EQ(untraced.commands.size(), traced.commands.size());
    for (size_t i = 0; i < traced.commands.size(); ++i) {
        const SentCommand &a = untraced.commands[i], &b = traced.commands[i];
        SCOPED_TRACE("command " + std::to_string(i));
        EXPECT_EQ(a.frame, b.frame);
        EXPECT_EQ(a.code, b.code);
        EXPECT_EQ(a.result, b.result);
        EXPECT_EQ(a.has_geometry, b.has_geometry);
        EXPECT_EQ(0, memcmp(&a.geometry, &b.geometry, sizeof a.geometry));
    }
    ASSERT_EQ(untraced.slip_notices.size(), traced.slip_notices.size());
    for (size_t i = 0; i < traced.slip_notices.size(); ++i) {
        EXPECT_EQ(untraced.slip_notices[i].frame, traced.slip_notices[i].frame);
        // Each run has its own host, so the notices' host handles differ.
        SlipNotice a = untraced.slip_notices[i].notice, b = traced.slip_notices[i].notice;
        a.host = b.host = 0;
        EXPECT_EQ(0, memcmp(&a, &b, sizeof a));
    }
    EXPECT_EQ(untraced.layer_ids, traced.layer_ids);
    ASSERT_EQ(untraced.final_layers.size(), traced.final_layers.size());
    for (size_t i = 0; i < traced.final_layers.size(); ++i) {
        SCOPED_TRACE(traced.layer_ids[i]);
        EXPECT_EQ(0, memcmp(&untraced.final_layers[i], &traced.final_layers[i],
                            sizeof(KrtaLayerState)));
    }
    EXPECT_EQ(0, memcmp(&untraced.final_light, &traced.final_light, sizeof(KrtaLightState)));
    EXPECT_EQ(untraced.failed, traced.failed);
}

std::vector<UntracedCase> Cases() {
    std::vector<UntracedCase> cases;
    for (const std::string &name : BuiltinScenarioNames())
        for (const char *d : {"pellan", "durro"})
            cases.push_back({"built-in scenario on the default scene", name, d, 60, false});
    for (const char *d : {"pellan", "durro"}) {
        for (const char *name : {"gear", "fans", "illumination", "path-towed", "strobes"})
            cases.push_back({"checks failing on decoy layers", name, d, 60, true});
        cases.push_back({"flashes missed between frames at 25 fps", "strobes", d, 25, false});
    }
    return cases;
}

TEST(UntracedRun, ReportsWhatTheTracedRunReports) {
    const std::string dir = FreshFolder("untraced");
    for (const UntracedCase &c : Cases()) {
        SCOPED_TRACE(c.intent + ": " + c.deliverable + " / " + c.scenario + " at " +
                     std::to_string(c.frame_rate) + " fps");
        const ScenePlan scene = c.decoys ? DecoyScene(c.deliverable) : DefaultScenePlan(c.deliverable);
        const RunReport traced = Play(c, scene, dir + "/run");
        const RunReport untraced = Play(c, scene, std::string());
        ExpectSameReports(traced, untraced);
        // The decoy scene is there to make checks fail; it must go on doing so.
        if (c.decoys) {
            EXPECT_TRUE(traced.failed) << "no check fails on the decoys";
        }
        std::error_code ec;
        std::filesystem::remove_all(dir + "/run", ec);
    }
}

}  // namespace
