// The simulator's run room: playing one scenario for one deliverable in a fresh stand-in host,
// frame by frame, with its checks, the teardown check and the aircraft's facts, and handing what
// happens to its listeners (sim/run/observer.h); what it records is the run's report. Writing
// the trace and summary.json is not the run's work: the outputs room listens and writes them.
//
// May use: text, platform, scenario, scene, aircraft, the stand-in host with its peers and
// core's command codes. This header is the room's face.
#ifndef KRTA_SIM_RUN_H
#define KRTA_SIM_RUN_H

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "host/peers/peers.h"
#include "host/stand_in.h"
#include "sim/run/checks.h"
#include "sim/run/layer_records.h"
#include "sim/run/observer.h"
#include "sim/run/run_status.h"
#include "sim/run/scenario_layers.h"
#include "sim/scenario/scenario.h"
#include "sim/scene/scene.h"
#include "sim/run/teardown_check.h"

struct RunOptions {
    std::string deliverable;         // "pellan" or "durro"
    std::string plugin_path;         // the built plug-in file
    int32_t frame_rate = 60;         // frames per second of clock time
    const ScenePlan *scene = nullptr;  // null: the deliverable's default scene
    const Coverage *coverage = nullptr;  // the scene's coverage of the plug-in's lookups; null: none
    // 1: the run's results also hold the teardown check over every command code (a plug-in
    // that was not built here; the built-in runs' results stay as they were).
    int32_t check_teardown = 0;
    // Frames counted as played right after frame 0 without being played, written or seen by
    // the checks: the next frame is numbered skip_frames + 1 and the clock does not move. A
    // test's way to frame numbers a run reaches only after weeks of clock time; 0 otherwise.
    int64_t skip_frames = 0;
    // The stand-in host's stated limits, bytes: one block, and all blocks of the run's host
    // together (0: the host's defaults). A request beyond them is a host error of the run.
    uint64_t max_block_bytes = 0;
    uint64_t max_memory_bytes = 0;
    // Asked between steps and frames; true ends the run early (RunScenario then gives false
    // with the message "interrupted"). Null: never.
    bool (*stop_requested)() = nullptr;
    // 1: a run on a model that lacks a layer the plug-in looks up fails (else it is incomplete).
    int32_t strict_model = 0;
    // The scenario's layer names resolved against this scene before the run
    // (ResolveScenarioLayers); null: the run resolves them when it opens.
    const ScenarioLayers *layers = nullptr;
};

// A command the scenario sent, as the summary lists it.
struct SentCommand {
    int64_t frame = 0;
    int64_t time_ms = 0;
    int32_t line = 0;                // scenario line; 0 for CMD_INIT and CMD_TERMINATE
    std::string text;                // that line as written (words only); empty for line 0
    int32_t code = 0;
    intptr_t p1 = 0, p2 = 0;
    float p3 = 0.0f, p4 = 0.0f;
    uint32_t result = 0;
    int32_t has_geometry = 0;        // a slot-38 query: geometry holds what it filled in
    GeometryRecord geometry = {};
    int32_t has_path = 0;            // a step of the simulator's PathState (@path): path holds
    PathState path = {};             // the record as the command left it
};

struct SlipNoticeRecord {
    int64_t frame = 0;
    SlipNotice notice = {};
};

// What a run came to, as every output names it (RunResultText).
enum RunResult {
    RUN_OK = 0,                  // every check that applied passed, no host error
    RUN_FAILED,                  // a check failed, the host reported an error, the trace hit
                                 // its limit, or (strict) the model was incomplete
    RUN_INCOMPLETE_MODEL,        // otherwise clean, but the model lacks layers the plug-in
                                 // looks up: what would have moved them went unseen
    RUN_INTERRUPTED,             // the call was interrupted before the run finished (an
                                 // index entry only: the run has no folder)
};
// "ok", "failed", "incomplete_model", "interrupted".
const char *RunResultText(int32_t result);
// The result of that text; -1 for any other text.
int32_t RunResultOfText(const std::string &text);

// A layer the plug-in looks up that the run's model lacks, and the run's commands that would
// have moved it (by the layer contract).
struct MissingLayerInRun {
    std::string name;
    std::vector<size_t> commands;    // indexes into the run's commands
    int32_t on_clock = 0;            // 1: the clock's ticks move it too
};

// Everything a run found, for the summary, the terminal and tests.
struct RunReport {
    std::string deliverable, scenario, source;
    std::string title;               // the scenario's first comment line

    int32_t frame_rate = 0;
    int64_t simulated_ms = 0;
    int64_t frames = 0;              // frames sampled, frame 0 included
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
    int32_t failed = 0;              // host errors or a failed check (or, strict, a missing layer)
    int32_t result = RUN_OK;         // RunResult
    std::vector<MissingLayerInRun> missing_layers;  // empty for a complete model
    int32_t has_coverage = 0;        // 1: coverage holds the scene's coverage of the lookups
    Coverage coverage;
};

// Plays the scenario to the listeners: OpenRun, every step with PlayRunStep, CloseRun. Returns
// false with a message when the run cannot start (the plug-in does not load, the scene cannot
// be built, a scenario line names a layer the scene lacks: the message then names the file,
// line and column; a listener cannot open) or a listener could not write what it writes; the
// report is filled only on true.
bool RunScenario(const Scenario &scenario, const RunOptions &options,
                 const RunObservers &observers, RunReport *report, std::string *error);

// --- A run played step by step -----------------------------------------------------------------

// One run in progress: a host of its own with the scene, the plug-in on the aircraft, its
// checks and listeners, the frame last sampled.
struct SimRun;
struct SceneInfo;

// Opens a run: a fresh host with the scene, the plug-in loaded onto the aircraft, the checks
// and then the listeners told (in their order); sends CMD_INIT and samples frame 0. scenario,
// when given, names the run in its report, and its layers are taken from options.layers or
// resolved in the run's host before the plug-in is loaded. Null with a message when the run
// cannot start.
SimRun *OpenRun(const RunOptions &options, const Scenario *scenario,
                const RunObservers &observers, std::string *error);
// Plays one scenario step (a command, a stretch of clock time, a check it requires). False with
// a message naming file, line and column, and nothing sent, when a command names a layer the
// scene lacks.
bool PlayRunStep(SimRun *run, const ScenarioStep &step, const std::string &file,
                 std::string *error);
// Plays frames at the frame rate, as a wait of that many frames does.
void AdvanceRun(SimRun *run, int64_t frames);

// The last frame sampled and the clock after it (ms).
int64_t FrameOfRun(const SimRun *run);
int64_t ClockOfRun(const SimRun *run);
// What the run recorded so far (the commands sent, the touchdown notices).
const RunReport &ReportOfRun(const SimRun *run);
// The checks as they stand after the last frame (a required check that has not applied yet is
// not failed before the run closes).
void PeekRunChecks(const SimRun *run, std::vector<CheckResult> *results);
// The scene's layers as the run names them (ids, handles, parents), valid while it is open.
const SceneInfo &SceneOfRun(const SimRun *run);
// Plays every step of the scenario with PlayRunStep; false with its message at the first step
// that fails, or with "interrupted" when the run was asked to stop.
bool PlayScenario(SimRun *run, const Scenario &scenario, std::string *error);
// Ends the run: a closing frame when commands came last, CMD_TERMINATE, the checks' results,
// the listeners closed with the report; the host is destroyed. Fills report; false with a
// message when a listener could not write what it writes. The run is gone afterwards either way.
bool CloseRun(SimRun *run, RunReport *report, std::string *error);

// Frames the scenario will take at most at the frame rate (a progress bar's whole).
int64_t PlannedFramesOf(const Scenario &scenario, int32_t frame_rate);

// Frames a stretch of duration_ms takes at the frame rate (at least 1), and the step of frame
// i of them: the steps add up to duration_ms exactly.
int64_t FramesForStretch(int32_t duration_ms, int32_t frame_rate);
int32_t StepOfFrame(int32_t duration_ms, int64_t frames, int64_t i);

#endif  // KRTA_SIM_RUN_H
