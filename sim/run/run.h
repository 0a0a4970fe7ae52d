// The simulator's run room: playing one scenario for one deliverable in a fresh stand-in host,
// frame by frame, with its trace, its checks, the teardown check and the aircraft's facts; what
// it records is the run's report. Writing summary.json is not the run's work: the outputs room
// does it once the run has finished.
//
// May use: text, platform, scenario, scene, aircraft, trace, the stand-in host with its peers
// and core's command codes. This header is the room's face.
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
#include "sim/run/run_status.h"
#include "sim/scenario/scenario.h"
#include "sim/scene/scene.h"
#include "sim/run/teardown_check.h"
#include "sim/trace/trace.h"

// Default limit on a run's trace, MiB: some forty times the largest built-in scenario's.
enum : uint64_t { RUN_DEFAULT_MAX_OUTPUT_MIB = 1024 };

struct RunOptions {
    std::string deliverable;         // "pellan" or "durro"
    std::string plugin_path;         // the built plug-in file
    int32_t frame_rate = 60;         // frames per second of clock time
    std::string run_dir;             // folder for the run's files; empty: write no files
    int32_t summary_only = 0;        // 1: with run_dir, only summary.json is written there (no
                                     // calls.jsonl or frames.jsonl; stale ones are removed)
    const ScenePlan *scene = nullptr;  // null: the deliverable's default scene
    int32_t show_progress = 0;       // 1: draw a progress bar on stdout while playing
    int32_t with_sizes = 0;          // 1: byte sizes in the trace (they depend on the build)
    const Coverage *coverage = nullptr;  // the scene's coverage of the plug-in's lookups; null: none
    int32_t with_world = 0;          // 1: world positions in frames.jsonl
    int32_t read_every_layer = 0;    // 1: read every layer in every frame even without a trace
                                     // (for ReadFrameChanges); a trace always does
    // With run_dir empty: streams the caller holds open that take the calls.jsonl and the
    // frames.jsonl lines, each frame's lines handed over as the frame ends (either may be null;
    // no summary.json is written).
    FILE *calls_sink = nullptr;
    FILE *frames_sink = nullptr;
    // Given each trace line as it is written, files or sinks alike (a live caller's view).
    TraceTap trace_tap = nullptr;
    void *trace_tap_context = nullptr;
    // Most bytes the trace of the run may take (both files together): at the limit the run
    // stops with a warning "output-limit" and fails, and the files end with the last whole line
    // that fit.
    uint64_t max_output_bytes = RUN_DEFAULT_MAX_OUTPUT_MIB << 20;
    // 1: the run's results also hold the teardown check over every command code (a plug-in
    // that was not built here; the built-in runs' results stay as they were).
    int32_t check_teardown = 0;
    // Frames counted as played right after frame 0 without being played, written or seen by
    // the checks: the next frame is numbered skip_frames + 1 and the clock does not move. A
    // test's way to frame numbers a run reaches only after weeks of clock time; 0 otherwise.
    int64_t skip_frames = 0;
    // 1: every line of the trace is handed to its file before each command goes to the
    // plug-in, so that a crash in a command loses at most that command's calls.
    int32_t flush_each_command = 0;
    // The stand-in host's stated limits, bytes: one block, and all blocks of the run's host
    // together (0: the host's defaults). A request beyond them is a host error of the run.
    uint64_t max_block_bytes = 0;
    uint64_t max_memory_bytes = 0;
    // Asked between steps and frames; true ends the run early (RunScenario then gives false
    // with the message "interrupted"). Null: never.
    bool (*stop_requested)() = nullptr;
    // 1: a run on a model that lacks a layer the plug-in looks up fails (else it is incomplete).
    int32_t strict_model = 0;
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

// --- A run played step by step -----------------------------------------------------------------

// One run in progress: a host of its own with the scene, the plug-in on the aircraft, the trace
// sinks, the checks, the frame last sampled.
struct SimRun;
struct SceneInfo;

// Opens a run: a fresh host with the scene, the plug-in loaded onto the aircraft, the trace files
// when options.run_dir is set; sends CMD_INIT and samples frame 0. scenario, when given, names the
// run in its report, and its layers are checked against the scene before the plug-in is loaded.
// Null with a message when the run cannot start.
SimRun *OpenRun(const RunOptions &options, const Scenario *scenario, std::string *error);
// Plays one scenario step (a command, a stretch of clock time, a check it requires). False with
// a message naming file, line and column, and nothing sent, when a command names a layer the
// scene lacks.
bool PlayRunStep(SimRun *run, const ScenarioStep &step, const std::string &file,
                 std::string *error);
// Plays frames at the frame rate, as a wait of that many frames does.
void AdvanceRun(SimRun *run, int64_t frames);

// A layer that changed in a frame: its scene index and id, its state, and its state in the frame
// before (null in frame 0, where every layer is listed).
struct LayerChange {
    int32_t index;
    const std::string *id;
    const KrtaLayerState *now;
    const KrtaLayerState *before;
};
// What the last sampled frame changed, as frames.jsonl writes it.
struct FrameChanges {
    int64_t frame = 0;
    int64_t time_ms = 0;
    int32_t has_step = 0;             // 0: frame 0 or a closing frame (no clock step)
    int32_t step_ms = 0;
    std::vector<LayerChange> layers;  // in scene order
    std::vector<int32_t> lights;      // indexes of the host lights that changed
    const KrtaLightState *light_states = nullptr;  // every host light, by index
};
// Fills out with the last sampled frame's changes; false (out left as it was) when the run does
// not read every layer (it writes no trace and options.read_every_layer is 0). Valid until the
// next step.
bool ReadFrameChanges(SimRun *run, FrameChanges *out);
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
// Finishes the run: a closing frame when commands came last, CMD_TERMINATE, the checks'
// results in the report, the trace's files closed. False with a message when the trace could
// not be written whole. The report, scene and trace stay readable until DestroyRun.
bool FinishRun(SimRun *run, std::string *error);
// The folder the run's summary.json belongs in: options.run_dir when the run writes a trace or
// only a summary there; empty when it writes no files.
std::string SummaryFolderOf(const SimRun *run);
// The run's trace files (their block numbering names addresses in the summary).
const TraceFiles &TraceOfRun(const SimRun *run);
// Releases everything the run holds, the host last; the run is gone afterwards.
void DestroyRun(SimRun *run);

// Checks, before any run starts, that the scene can be built and holds every layer the scenario
// names; false with a message naming the file, line and column otherwise.
bool CheckScenarioScene(const Scenario &scenario, const ScenePlan &scene, std::string *error);
// The same for every scenario on one build of the scene: false with the messages (one when the
// scene cannot be built, else one for each scenario that names a layer the scene lacks).
bool CheckScenariosScene(const std::vector<Scenario> &scenarios, const ScenePlan &scene,
                         std::vector<std::string> *errors);

// Frames the scenario will take at most at the frame rate (a progress bar's whole).
int64_t PlannedFramesOf(const Scenario &scenario, int32_t frame_rate);

// Frames a stretch of duration_ms takes at the frame rate (at least 1), and the step of frame
// i of them: the steps add up to duration_ms exactly.
int64_t FramesForStretch(int32_t duration_ms, int32_t frame_rate);
int32_t StepOfFrame(int32_t duration_ms, int64_t frames, int64_t i);

#endif  // KRTA_SIM_RUN_H
