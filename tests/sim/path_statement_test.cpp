// The path statement fills the run's PathState, and slot-40 steps on @path then move the layer
// the record names towards its target, the record carried from step to step; hostile records
// (the tug's step sent to the aircraft itself, a peer's layer, reals at the edge of single
// precision, steps of every length) end the run, with what the host refused reported.
#include <gtest/gtest.h>

#include <math.h>

#include <string>
#include <vector>

#include "tests/sim/sim_support.h"

namespace {

Scenario Parsed(const std::string &text) {
    Scenario scenario;
    scenario.name = "path-statement";
    scenario.source = "path-statement.scn";
    ScenarioError error;
    EXPECT_TRUE(ParseScenario(text, "path-statement.scn", &scenario, &error))
        << FormatScenarioError(error);
    return scenario;
}

// Index of the layer with that id in the run's scene; -1 when absent.
int32_t LayerIndex(const RunReport &report, const std::string &id) {
    for (size_t i = 0; i < report.layer_ids.size(); ++i)
        if (report.layer_ids[i] == id) return int32_t(i);
    return -1;
}

// The slot-40 steps on @path the run sent, in order.
std::vector<const SentCommand *> PathSteps(const RunReport &report) {
    std::vector<const SentCommand *> steps;
    for (const SentCommand &c : report.commands)
        if (c.code == 40 && c.has_path) steps.push_back(&c);
    return steps;
}

// A drive by hand: where the moved layer must end (x and z within their ranges, metres).
struct Drive {
    const char *intent;
    const char *text;
    const char *moved;       // id of the layer that moves; null: the aircraft object
    float x_min, x_max, z_min, z_max;
};

const Drive kDrives[] = {
    {"straight ahead: 5 m/s for three one-second steps",
     "path vehicle_layer @aircraft speed 5 target 0 0 100\n"
     "send 40 @path 1000\nwait 1s\nsend 40 @path 1000\nsend 40 @path 1000\n",
     nullptr, -1e-3f, 1e-3f, 14.999f, 15.001f},
    {"a field given twice: the later value holds",
     "path vehicle_layer @aircraft speed 5 speed 10 target 0 0 100\nsend 40 @path 1000\n",
     nullptr, -1e-3f, 1e-3f, 9.999f, 10.001f},
    {"from a position of the record's own",
     "path vehicle_layer @aircraft speed 5 position 10 0 -20 target 10 0 100\n"
     "send 40 @path 2000\n",
     nullptr, 9.999f, 10.001f, -10.001f, -9.999f},
    {"a target to the right: steers right, the path bends to +x",
     "path vehicle_layer @aircraft speed 5 target 80 0 60\n"
     "send 40 @path 1000\nsend 40 @path 1000\nsend 40 @path 1000\nsend 40 @path 1000\n",
     nullptr, 0.01f, 20.0f, 0.0f, 20.0f},
    {"a target to the left: the path bends to -x",
     "path vehicle_layer @aircraft speed 5 target -80 0 60\n"
     "send 40 @path 1000\nsend 40 @path 1000\nsend 40 @path 1000\nsend 40 @path 1000\n",
     nullptr, -20.0f, -0.01f, 0.0f, 20.0f},
    // The first step turns the wheel towards the target behind; the second statement sets it
    // straight again.
    {"a record set in two statements, a wait between the steps",
     "path vehicle_layer @aircraft\nsend 40 @path 1000\npath speed 4 target 0 0 100 steer_angle 0\n"
     "wait 500ms\n"
     "send 40 @path 1000\nsend 40 @path 500\n",
     nullptr, -1e-3f, 1e-3f, 5.999f, 6.001f},
    {"the tug's body by its layer token",
     "path vehicle_layer @layer:atl speed 2 target 0 0 100\nsend 40 @path 1000\n"
     "send 40 @path 1000\n",
     "atl", -1e-3f, 1e-3f, 3.999f, 4.001f},
    {"a bare path zeroes the record: the steps after it move no layer",
     "path vehicle_layer @aircraft speed 5 target 0 0 100\npath\npath speed 5 target 0 0 100\n"
     "send 40 @path 1000\nsend 40 @path 1000\n",
     nullptr, 0.0f, 0.0f, 0.0f, 0.0f},
};

// Each drive on both deliverables: the moved layer ends in its ranges, and where the last step
// left the record (its position and heading) is where the layer stands. A step that moves the
// layer carries the record: the next starts where it ended.
TEST(PathStatement, StepsMoveTheNamedLayerTowardsTheTarget) {
    for (const char *deliverable : {"pellan", "durro"}) {
        for (const Drive &drive : kDrives) {
            SCOPED_TRACE(std::string(deliverable) + ": " + drive.intent);
            const RunReport report = PlayScenario(Parsed(drive.text), deliverable, 60);
            EXPECT_TRUE(report.host_errors.empty()) << report.host_errors.front();
            const std::string moved_id = drive.moved ? drive.moved : deliverable;
            const int32_t moved = LayerIndex(report, moved_id);
            ASSERT_GE(moved, 0) << moved_id;
            const KrtaLayerState &layer = report.final_layers[size_t(moved)];
            EXPECT_GE(layer.translation[0], drive.x_min);
            EXPECT_LE(layer.translation[0], drive.x_max);
            EXPECT_GE(layer.translation[2], drive.z_min);
            EXPECT_LE(layer.translation[2], drive.z_max);
            EXPECT_EQ(layer.translation[1], 0.0f);
            const std::vector<const SentCommand *> steps = PathSteps(report);
            ASSERT_FALSE(steps.empty());
            const PathState &last = steps.back()->path;
            if (last.vehicle_layer == 0) {
                EXPECT_EQ(layer.rotation[1], 0.0f) << "no step may place a layer";
                continue;
            }
            EXPECT_EQ(last.vehicle_layer, layer.handle);
            for (int k = 0; k < 3; ++k) EXPECT_EQ(last.position[k], layer.translation[k]) << k;
            EXPECT_FLOAT_EQ(last.rotation[1] - 180.0f, layer.rotation[1]);
            for (size_t i = 1; i < steps.size(); ++i) {
                const float before = steps[i - 1]->path.position[2];
                EXPECT_GE(steps[i]->path.position[2], before) << "step " << i << " went back";
            }
        }
    }
}

// A hostile record and the host error it must produce (null: none expected of the host).
struct HostileRecord {
    const char *intent;
    const char *line;
    const char *host_error;
};

const HostileRecord kHostileRecords[] = {
    {"the tug's step sent to the aircraft itself",
     "path vehicle_layer @aircraft speed 5 target 0 0 100 towing_tug @aircraft "
     "tug_object @aircraft tug_body @aircraft bar_layer @aircraft bar_length 10 hook_offset 2",
     nullptr},
    {"the tug's step sent to Slip",
     "path vehicle_layer @aircraft speed 5 target 0 0 100 towing_tug @layer:Slip "
     "tug_object @layer:Slip tug_body @layer:Slip",
     nullptr},
    {"the tug's step sent to no object",
     "path vehicle_layer @aircraft speed 5 target 0 0 100 towing_tug @layer:atl tug_object 0",
     nullptr},
    {"the tug's step sent to a layer that is no object",
     "path vehicle_layer @aircraft speed 5 target 0 0 100 towing_tug @layer:atl "
     "tug_object @layer:tbr_L",
     "is not an object"},
    {"the aircraft's carrier as the vehicle", "path vehicle_layer @carrier speed 5 target 30 0 100",
     nullptr},
    {"a peer object as the vehicle", "path vehicle_layer @layer:Slip speed 5 target 30 0 100",
     nullptr},
    {"the tow bar as the vehicle and as the bar",
     "path vehicle_layer @layer:tbr_L bar_layer @layer:tbr_L speed 5 target 30 0 100", nullptr},
    {"reals at the edge of single precision, self-steered",
     "path vehicle_layer @aircraft speed 3.4e38 target 3.4e38 0 -3.4e38 position -3.4e38 0 "
     "3.4e38 rotation 3.4e38 3.4e38 3.4e38 steer_angle 3.4e38",
     nullptr},
    {"reals at the edge of single precision, towed by the tug",
     "path vehicle_layer @aircraft towing_tug @layer:atl tug_object @layer:atl tug_body "
     "@layer:atl bar_layer @layer:tbr_L speed 3.4e38 target 3.4e38 0 -3.4e38 hook_offset "
     "3.4e38 bar_length -3.4e38 tug_position 3.4e38 0 3.4e38 tug_rotation 0 3.4e38 0 bar_end "
     "-3.4e38 0 -3.4e38",
     nullptr},
    {"reals near zero",
     "path vehicle_layer @aircraft speed 1e-38 target 1e-38 0 1e-38 bar_length 1e-38", nullptr},
};

// Steps of every length after each hostile record: none, one frame, the longest a whole number
// holds, and -1 (read as the longest unsigned step).
const char kHostileSteps[] =
    "send 40 @path 1000\nwait 100ms\nsend 40 @path -1\nsend 40 @path 2147483647\nwait 100ms\n"
    "send 40 @path 16\nsend 40 @path 0\n";

// Each record ends the run on both deliverables: the run closes with its report (a crash or a
// hang would not), each step listed with the record it left, and a host error the record
// causes is in the report and fails the run.
TEST(PathStatement, HostileRecordsEndTheRunAndTheHostsErrorsAreReported) {
    for (const char *deliverable : {"pellan", "durro"}) {
        for (const HostileRecord &row : kHostileRecords) {
            SCOPED_TRACE(std::string(deliverable) + ": " + row.intent);
            const Scenario scenario = Parsed(std::string(row.line) + "\n" + kHostileSteps);
            RunOptions options;
            options.deliverable = deliverable;
            options.plugin_path = BuiltPlugin(deliverable);
            options.frame_rate = 60;
            RunReport report;
            std::string error;
            ASSERT_TRUE(RunScenario(scenario, options, {}, &report, &error)) << error;
            EXPECT_EQ(PathSteps(report).size(), 5u);
            EXPECT_EQ(report.frames, 14);
            if (!row.host_error) {
                EXPECT_TRUE(report.host_errors.empty()) << report.host_errors.front();
                continue;
            }
            ASSERT_FALSE(report.host_errors.empty());
            EXPECT_NE(report.host_errors.front().find(row.host_error), std::string::npos)
                << report.host_errors.front();
            EXPECT_TRUE(report.failed);
        }
    }
}

// A path statement naming a layer the scene lacks is refused before the run sends anything,
// at the token's line and column.
TEST(PathStatement, AMissingLayerIsRefusedAtItsColumn) {
    const Scenario scenario =
        Parsed("# a drive\npath speed 5 tug_body @layer:no_such_tug\nsend 40 @path 1000\n");
    RunOptions options;
    options.deliverable = "pellan";
    options.plugin_path = BuiltPlugin("pellan");
    options.frame_rate = 60;
    RunReport report;
    std::string error;
    EXPECT_FALSE(RunScenario(scenario, options, {}, &report, &error));
    EXPECT_EQ(error, "path-statement.scn:2:23: expected a layer of the scene, found "
                     "@layer:no_such_tug");
}

}  // namespace
