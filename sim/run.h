// Playing one scenario for one deliverable in a fresh stand-in host, with its trace, checks and
// summary.
#ifndef KRTA_SIM_RUN_H
#define KRTA_SIM_RUN_H

#include <stdint.h>

#include <string>
#include <vector>

#include "host/peers/peers.h"
#include "host/stand_in.h"
#include "sim/checks.h"
#include "sim/layer_contract.h"
#include "sim/scenario.h"
#include "sim/scene.h"

struct RunOptions {
    std::string deliverable;         // "pellan" or "durro"
    std::string plugin_path;         // the built plug-in file
    int32_t frame_rate = 60;         // frames per second of clock time
    std::string run_dir;             // folder for the run's files; empty: write no files
    const ScenePlan *scene = nullptr;  // null: the deliverable's default scene
    int32_t show_progress = 0;       // 1: draw a progress bar on stdout while playing
    int32_t with_sizes = 0;          // 1: byte sizes in the trace (they depend on the build)
    const Coverage *coverage = nullptr;  // the scene's coverage of the plug-in's lookups; null: none
};

// A command the scenario sent, as the summary lists it.
struct SentCommand {
    int32_t frame = 0;
    int64_t time_ms = 0;
    int32_t line = 0;                // scenario line; 0 for CMD_INIT and CMD_TERMINATE
    int32_t code = 0;
    intptr_t p1 = 0, p2 = 0;
    float p3 = 0.0f, p4 = 0.0f;
    uint32_t result = 0;
    int32_t has_geometry = 0;        // a slot-38 query: geometry holds what it filled in
    GeometryRecord geometry = {};
};

struct SlipNoticeRecord {
    int32_t frame = 0;
    SlipNotice notice = {};
};

// Everything a run found, for the summary, the terminal and tests.
struct RunReport {
    std::string deliverable, scenario, source;
    int32_t frame_rate = 0;
    int64_t simulated_ms = 0;
    int32_t frames = 0;              // frames sampled, frame 0 included
    uint64_t host_calls = 0;
    KrtaMemoryStats memory = {};     // at the end of the scenario, before CMD_TERMINATE
    KrtaMemoryStats memory_after_terminate = {};
    std::vector<std::string> host_errors;
    std::vector<CheckResult> checks;
    std::vector<RunWarning> warnings;
    std::vector<SentCommand> commands;
    std::vector<SlipNoticeRecord> slip_notices;
    // The scene and its state at the end of the scenario (before CMD_TERMINATE), by index.
    std::vector<std::string> layer_ids;
    std::vector<KrtaLayerState> final_layers;
    KrtaLightState final_light = {};
    int32_t failed = 0;              // host errors or a failed check
    int32_t has_coverage = 0;        // 1: coverage holds the scene's coverage of the lookups
    Coverage coverage;
};

// Plays the scenario. Returns false with a message when the run cannot start (the plug-in does
// not load, the scene cannot be built, a scenario line names a layer the scene lacks: the
// message then names the file, line and column); the report is filled only on true.
bool RunScenario(const Scenario &scenario, const RunOptions &options, RunReport *report,
                 std::string *error);

// Checks, before any run starts, that the scene can be built and holds every layer the scenario
// names; false with a message naming the file, line and column otherwise.
bool CheckScenarioScene(const Scenario &scenario, const ScenePlan &scene, std::string *error);

// Frames a stretch of duration_ms takes at the frame rate (at least 1), and the step of frame
// i of them: the steps add up to duration_ms exactly.
int32_t FramesForStretch(int32_t duration_ms, int32_t frame_rate);
int32_t StepOfFrame(int32_t duration_ms, int32_t frames, int32_t i);

#endif  // KRTA_SIM_RUN_H
