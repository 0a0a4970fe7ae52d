// Playing a scenario: the host frames, the trace, the checks. The simulator reaches the plug-in
// only as a host does: the commands it sends, the stand-in host's own records of what the
// plug-in asked of it, and its own CMD_REMAINING queries, which stay out of the trace.
#include "sim/run/run.h"
#include "sim/run/teardown_check.h"

#include <stdio.h>
#include <string.h>

#include <map>

#include "host/peers/peers.h"
#include "sim/aircraft/aircraft.h"
#include "sim/run/frame_source.h"
#include "sim/text/text.h"
#include "sim/platform/platform.h"
#include "sim/trace/trace.h"

// The beacon cycle as the host follows it: the cycle restarts when the beacon lamp is switched
// on, stops when it is switched off, and moves on with the clock steps the host sends.
struct FlashFollow {
    const FlashCycleFact *cycle = nullptr;  // null: the aircraft's flashes are not followed
    uint32_t beacon_lamp = 0;               // the aircraft's beacon lamp layer
    uint32_t wing_lamp = 0;                 // its wing-light layer (0: none)
    int32_t beacons_on = 0;
    int32_t position_ms = 0;                // ms into the cycle
    int32_t strobes_on = 0;                 // the strobe slot runs (CMD_REMAINING)
};

// Handles of the layers a run's steps name, by name: each name is resolved in the scene once,
// when the step that names it first is checked, and only read afterwards.
typedef std::map<std::string, uint32_t> NamedLayers;

struct SimRun {
    RunOptions options;
    RunReport report;
    std::string scenario_name;
    uint32_t host = 0;
    uint32_t aircraft = 0;
    SceneHandles handles;
    SceneInfo scene;
    TraceFiles trace;
    int32_t writing = 0;
    FrameReader *reader = nullptr;
    CheckRun *checks = nullptr;
    std::vector<std::string> required_checks;
    NamedLayers named_layers;      // the layers the steps name, each resolved once
    int32_t placed_at_start = 0;   // aircraft-height steps already played before CMD_INIT
    uint64_t calls_counted = 0;         // krta_calls_made when host_calls was last brought up
                                        // to date (runs without a trace, logging off)
    int64_t frame = 0;                  // the last frame sampled
    int64_t time_ms = 0;
    int32_t has_step = 0;               // the last frame had a clock step
    int32_t step_ms = 0;
    int32_t pending_commands = 0;       // commands sent since the last frame was sampled
    int32_t command_line = 0;           // scenario line of the command being sent; 0: the host's
    GeometryRecord geometry = {};       // caller-owned record for slot-38 queries
    PathState path = {};                // caller-owned record for slot-40 steps (@path), zero
                                        // at the start and kept through the run
    size_t slip_notices_seen = 0;
    int64_t planned_frames = 0;
    int32_t progress_shown = -1;        // last percentage drawn; -1: none
    FlashFollow flash;
    std::vector<LayerChange> changes;   // ReadFrameChanges' lists, kept for their capacity
    std::vector<int32_t> light_changes;
};

namespace {

// Follows one call a command made: the beacon lamp switched on restarts the cycle and off stops
// it; a clock step the plug-in sent its own object moves the cycle on (a finish-at-once to the
// end of a cycle, where it starts again).
void FollowCall(FlashFollow *f, uint32_t aircraft, const KrtaCall &call) {
    if (call.function == KRTA_FN_SWITCH_LAYER && call.handle == f->beacon_lamp) {
        f->beacons_on = call.code != 0;
        f->position_ms = 0;
    }
    if (call.function == KRTA_FN_MOVE_ACTION && call.handle == aircraft &&
        call.code == CMD_ADVANCE) {
        const int32_t step = int32_t(call.int_args[0]);
        if (step == -1) f->position_ms = 0;
        else if (step > 0)
            f->position_ms = int32_t((int64_t(f->position_ms) + step) % f->cycle->cycle_ms);
    }
}

// Writes the host's call log into the trace, attributed to frame and to the host command
// being served, and empties it; without a trace (logging off) only counts the calls. follow:
// the calls belong to a command the simulator sent, whose effect on the beacons is followed.
void DrainLog(SimRun *r, int64_t frame, int32_t during, bool follow) {
    follow = follow && r->flash.cycle;
    const uint32_t n = krta_call_count(r->host);
    if (r->writing || follow) {
        for (uint32_t i = 0; i < n; ++i) {
            const KrtaCall *call = krta_call_at(r->host, i);
            if (!call) break;
            if (follow) FollowCall(&r->flash, r->aircraft, *call);
            if (r->writing) WriteCall(&r->trace, frame, during, *call);
        }
    }
    if (r->writing) {
        r->report.host_calls += n;
    } else {
        const uint64_t made = krta_calls_made(r->host);
        r->report.host_calls += made - r->calls_counted;
        r->calls_counted = made;
    }
    if (n) krta_clear_log(r->host);
    const size_t notices = slip_notice_count(r->host);
    for (; r->slip_notices_seen < notices; ++r->slip_notices_seen) {
        SlipNoticeRecord record;
        record.frame = frame;
        record.notice = *slip_notice_at(r->host, r->slip_notices_seen);
        r->report.slip_notices.push_back(record);
    }
}

// Before a command goes to the plug-in: the trace so far handed to its files when the run must
// survive a crash in the command, and the status channel told what is in flight.
void EnterPlugin(SimRun *r, int64_t frame, int32_t code) {
    if (r->writing && r->options.flush_each_command) FlushTrace(&r->trace);
    NoteStatusEnter(RUN_PHASE_COMMAND, code, frame, r->time_ms, r->command_line);
}

// Sends one command to the aircraft as the host does; the calls it causes belong to frame.
uint32_t SendCommand(SimRun *r, int64_t frame, int32_t code, intptr_t p1, intptr_t p2, float p3,
                     float p4) {
    EnterPlugin(r, frame, code);
    const uint32_t result = krta_send(r->host, r->aircraft, code, p1, p2, p3, p4);
    NoteStatusLeave(r->host);
    DrainLog(r, frame, code, false);
    return result;
}

// Sends a command of the scenario's (or CMD_INIT) and follows its calls. Without a trace the
// log is switched on for it alone.
uint32_t SendFollowed(SimRun *r, int64_t frame, int32_t code, intptr_t p1, intptr_t p2, float p3,
                      float p4) {
    const bool log_now = !r->writing && r->flash.cycle;
    if (log_now) krta_set_logging(r->host, 1);
    EnterPlugin(r, frame, code);
    const uint32_t result = krta_send(r->host, r->aircraft, code, p1, p2, p3, p4);
    NoteStatusLeave(r->host);
    DrainLog(r, frame, code, true);
    if (log_now) krta_set_logging(r->host, 0);
    return result;
}

// The simulator's own question to the plug-in (CMD_REMAINING of slot), answered as a host
// hears it. It is not the scenario's: the calls it causes stay out of the log and the count.
int32_t AskRemaining(SimRun *r, int32_t slot) {
    const int32_t logging = krta_logging(r->host);
    krta_set_logging(r->host, 0);
    NoteStatusEnter(RUN_PHASE_COMMAND, CMD_REMAINING, r->frame, r->time_ms, 0);
    const uint32_t answer = krta_send(r->host, r->aircraft, CMD_REMAINING, slot, 0, 0.0f, 0.0f);
    NoteStatusLeave(r->host);
    krta_set_logging(r->host, logging);
    r->calls_counted = krta_calls_made(r->host);
    return int32_t(answer);
}

// After a command: whether the strobes run, as CMD_REMAINING tells (an endless run: -1).
void FollowStrobes(SimRun *r) {
    if (r->flash.cycle) r->flash.strobes_on = AskRemaining(r, SLOT_STROBES) != 0;
}

// The beacon cycle before a clock step of step_ms, and whether the strobes light the scene:
// they run, the wing lights are shown, and the frame's lighting refresh touched the light (the
// plug-in leaves it alone while its illumination switch is off).
void FollowBeforeStep(const SimRun *r, int32_t step_ms, FlashSample *f) {
    const FlashFollow &follow = r->flash;
    if (!follow.cycle) return;
    f->valid = 1;
    f->beacon_cycle_ms = follow.cycle->cycle_ms;
    f->beacon_running_before = f->beacon_running_after = follow.beacons_on;
    f->beacon_elapsed_before = follow.position_ms;
    f->beacon_elapsed_after =
        step_ms < 0 ? 0 : int32_t((int64_t(follow.position_ms) + step_ms) % follow.cycle->cycle_ms);
    if (!follow.beacons_on || !follow.strobes_on || !follow.wing_lamp) return;
    KrtaLayerState wing = {};
    krta_layer_states(r->host, &follow.wing_lamp, 1, 0, &wing);
    f->strobe_live = wing.visible;
}

// Reads the scene, writes the frame and lets the checks see it.
void Sample(SimRun *r, int32_t has_step, int32_t step_ms, const FlashSample &flash) {
    SampleFrame(r->reader, r->frame);
    const FrameSource *source = SourceOf(r->reader);
    r->has_step = has_step;
    r->step_ms = step_ms;
    if (r->writing) {
        uint32_t candidate_count = 0;
        const int32_t *candidates = source->candidates(source->context, &candidate_count);
        WriteFrame(&r->trace, r->frame, r->time_ms, has_step, step_ms,
                   source->all_layers(source->context), source->all_layers_before(source->context),
                   r->scene.handles.size(), candidates, candidate_count,
                   source->light(source->context, 0), source->lights_changed(source->context));
        if (!r->trace.owns_files) FlushTrace(&r->trace);
    }
    FrameView view;
    view.frame = r->frame;
    view.time_ms = r->time_ms;
    view.step_ms = step_ms;
    view.advanced = has_step;
    view.source = source;
    krta_memory_stats(r->host, &view.memory);
    view.flash = flash;
    ObserveFrame(r->checks, view);
    r->pending_commands = 0;
    r->report.frames = r->frame + 1;
}

// Redraws the progress bar of a long run when its percentage changed (terminal only).
void DrawProgress(SimRun *r) {
    if (!r->options.show_progress || r->planned_frames < 1000) return;
    int64_t percent = r->frame * 100 / r->planned_frames;
    if (percent > 100) percent = 100;
    if (percent == r->progress_shown) return;
    r->progress_shown = int32_t(percent);
    const int32_t width = 40, filled = int32_t(percent * width / 100);
    printf("\r  %s %s [%s%s] %3d%%", r->options.deliverable.c_str(), r->scenario_name.c_str(),
           std::string(size_t(filled), '#').c_str(), std::string(size_t(width - filled), '.').c_str(),
           int32_t(percent));
    fflush(stdout);
}

// Wipes the progress bar off its line.
void ClearProgress(SimRun *r) {
    if (r->progress_shown < 0) return;
    printf("\r%*s\r", 100, "");
    fflush(stdout);
}

// One host frame: the advance, the lighting refresh, then the sample.
void PlayFrame(SimRun *r, int32_t step_ms) {
    const int64_t frame = r->frame + 1;
    FlashSample flash;
    FollowBeforeStep(r, step_ms, &flash);
    SendCommand(r, frame, CMD_ADVANCE, step_ms, 0, 0.0f, 0.0f);
    const uint64_t light_sets = flash.strobe_live ? krta_light_sets(r->host, KRTA_FLASH_LIGHT) : 0;
    SendCommand(r, frame, CMD_LIGHTING, 0, 0, 0.0f, 0.0f);
    if (flash.strobe_live)
        flash.strobe_live = krta_light_sets(r->host, KRTA_FLASH_LIGHT) != light_sets;
    if (r->flash.cycle) r->flash.position_ms = flash.beacon_elapsed_after;
    if (step_ms > 0) r->time_ms += step_ms;
    r->frame = frame;
    Sample(r, 1, step_ms, flash);
    DrawProgress(r);
}

// The layer a scenario parameter names, as its step's check resolved it.
uint32_t FindNamedLayer(const SimRun *r, const IntParam &param) {
    const auto found = r->named_layers.find(param.layer);
    return found == r->named_layers.end() ? 0 : found->second;
}

// The number an integer parameter stands for in this run.
intptr_t ResolveParam(SimRun *r, const IntParam &param) {
    switch (param.kind) {
    case PARAM_AIRCRAFT: return intptr_t(r->aircraft);
    case PARAM_CARRIER: return intptr_t(r->handles.carrier);
    case PARAM_LAYER: return intptr_t(FindNamedLayer(r, param));
    case PARAM_GEOMETRY: return reinterpret_cast<intptr_t>(&r->geometry);
    case PARAM_PATH: return reinterpret_cast<intptr_t>(&r->path);
    default: return param.number;
    }
}

// The message for a scenario line that names a layer the scene lacks.
std::string MissingLayerError(const std::string &file, const ScenarioStep &step,
                              const IntParam &param) {
    ScenarioError e;
    e.file = file;
    e.line = step.line;
    e.column = param.column;
    e.message = "expected a layer of the scene, found @layer:" + param.layer;
    return FormatScenarioError(e);
}

// The layer tokens of a step: its two integer parameters, or a path step's handles.
std::vector<const IntParam *> StepParams(const ScenarioStep &step) {
    std::vector<const IntParam *> params = {&step.p1, &step.p2};
    for (const PathFieldValue &value : step.path_fields) params.push_back(&value.handle);
    return params;
}

// Every layer a step names must exist in the host's scene (under its root): each name not yet
// in named is looked up and kept there. False with the message otherwise.
bool CheckStepLayers(uint32_t host, const ScenarioStep &step, const std::string &file,
                     NamedLayers *named, std::string *error) {
    for (const IntParam *param : StepParams(step)) {
        if (param->kind != PARAM_LAYER || named->count(param->layer)) continue;
        const uint32_t layer = krta_find_layer(host, 0, WideText(param->layer).c_str());
        if (!layer) {
            *error = MissingLayerError(file, step, *param);
            return false;
        }
        (*named)[param->layer] = layer;
    }
    return true;
}

// A path step: the fields written into the run's PathState in the order given (a handle
// resolved against the scene, a vector's fourth component 0); no field: the record zeroed.
void PlayPathStep(SimRun *r, const ScenarioStep &step) {
    if (step.path_fields.empty()) memset(&r->path, 0, sizeof r->path);
    uint32_t count = 0;
    const PathFieldInfo *fields = PathFields(&count);
    unsigned char *record = reinterpret_cast<unsigned char *>(&r->path);
    for (const PathFieldValue &value : step.path_fields) {
        const PathFieldInfo &info = fields[value.field];
        const float vector[4] = {value.reals[0], value.reals[1], value.reals[2], 0.0f};
        const uint32_t handle = uint32_t(ResolveParam(r, value.handle));
        if (info.kind == PATH_FIELD_HANDLE) memcpy(record + info.offset, &handle, sizeof handle);
        if (info.kind == PATH_FIELD_REAL) memcpy(record + info.offset, vector, sizeof(float));
        if (info.kind == PATH_FIELD_VECTOR) memcpy(record + info.offset, vector, sizeof vector);
    }
}

// Sends a scenario command at the start of the next frame and lists it for the summary;
// a slot-38 query gets a cleared GeometryRecord and its content is kept, and a command on the
// run's PathState keeps what the record holds after it.
void PlayCommand(SimRun *r, const ScenarioStep &step) {
    SentCommand sent;
    sent.frame = r->frame + 1;
    sent.time_ms = r->time_ms;
    sent.line = step.line;
    sent.text = step.text;
    sent.code = step.code;
    sent.p1 = ResolveParam(r, step.p1);
    sent.p2 = ResolveParam(r, step.p2);
    sent.p3 = step.p3;
    sent.p4 = step.p4;
    const bool query = step.p1.kind == PARAM_GEOMETRY || step.p2.kind == PARAM_GEOMETRY;
    if (query) memset(&r->geometry, 0, sizeof r->geometry);
    r->command_line = step.line;
    sent.result = SendFollowed(r, sent.frame, step.code, sent.p1, sent.p2, sent.p3, sent.p4);
    r->command_line = 0;
    FollowStrobes(r);
    if (query) {
        sent.has_geometry = 1;
        sent.geometry = r->geometry;
    }
    if (step.p1.kind == PARAM_PATH) {
        sent.has_path = 1;
        sent.path = r->path;
    }
    r->report.commands.push_back(sent);
    r->pending_commands = 1;
}

// True when the run's caller asked it to end early (an interrupted call).
bool Stopping(const SimRun *r) { return r->options.stop_requested && r->options.stop_requested(); }

// Whether the slot still has time to go, as CMD_REMAINING tells (a run without end: -1). A
// run of no length reports none.
bool SlotBusy(SimRun *r, int32_t slot) { return AskRemaining(r, slot) != 0; }

// Frames at the frame rate until the slot reports no time left or the limit is used up.
void PlayUntilIdle(SimRun *r, const ScenarioStep &step) {
    const int32_t rate = r->options.frame_rate;
    int64_t played = 0;
    for (int64_t k = 0; SlotBusy(r, step.slot) && played < step.duration_ms; ++k) {
        if (r->trace.full || Stopping(r)) return;
        const int32_t ms = int32_t((k + 1) * 1000 / rate - k * 1000 / rate);
        PlayFrame(r, ms);
        played += ms;
    }
    if (!SlotBusy(r, step.slot)) return;
    RunWarning warning;
    warning.name = "wait-idle-limit";
    warning.frame = r->frame;
    warning.message = "line " + std::to_string(step.line) + ": slot " + std::to_string(step.slot) +
                      " still runs after " + std::to_string(step.duration_ms) + " ms";
    AddRunWarning(r->checks, warning);
}

// Frames the scenario will take at most, for the progress bar.
int64_t PlannedFrames(const Scenario &scenario, int32_t rate) {
    int64_t frames = 0;
    for (const ScenarioStep &step : scenario.steps) {
        if (step.kind == STEP_WAIT) frames += FramesForStretch(step.duration_ms, rate);
        if (step.kind == STEP_ADVANCE || step.kind == STEP_FINISH) frames += 1;
        if (step.kind == STEP_WAIT_IDLE) frames += int64_t(step.duration_ms) * rate / 1000;
    }
    return frames;
}

// The file name a scenario's errors give.
std::string ScenarioFile(const Scenario &scenario) {
    return scenario.source == "builtin" ? scenario.name + ".scn" : scenario.source;
}

// Every layer a scenario names must exist in the host's scene; each is kept in named.
bool CheckScenarioLayers(uint32_t host, const Scenario &scenario, NamedLayers *named,
                         std::string *error) {
    for (const ScenarioStep &step : scenario.steps)
        if (!CheckStepLayers(host, step, ScenarioFile(scenario), named, error)) return false;
    return true;
}

// The default scene plan of a deliverable, made once per thread: it depends on nothing but the
// deliverable's name, and each run only reads it.
const ScenePlan &DefaultPlanOf(const std::string &deliverable) {
    thread_local std::string made_for;
    thread_local ScenePlan plan;
    thread_local bool made = false;
    if (!made || made_for != deliverable) {
        plan = DefaultScenePlan(deliverable.c_str());
        made_for = deliverable;
        made = true;
    }
    return plan;
}

// Builds the scene and loads the plug-in; false with a message when either fails.
bool SetUpHost(SimRun *r, const Scenario *scenario, std::string *error) {
    const ScenePlan &plan =
        r->options.scene ? *r->options.scene : DefaultPlanOf(r->options.deliverable);
    if (!BuildScene(r->host, plan, &r->handles, error)) return false;
    r->aircraft = r->handles.aircraft;
    ReadSceneInfo(r->host, r->handles, &r->scene);
    r->scene.plugin = r->options.deliverable;
    if (scenario && !CheckScenarioLayers(r->host, *scenario, &r->named_layers, error)) return false;
    NoteStatusHost(r->host);
    NoteStatusPlugin(r->options.plugin_path);
    NoteStatusEnter(RUN_PHASE_LOADING, 0, 0, 0, 0);
    const int32_t loaded = krta_load_plugin(r->host, r->aircraft, r->options.plugin_path.c_str());
    NoteStatusLeave(r->host);
    if (loaded != 1) {
        *error = "cannot load the plug-in " + r->options.plugin_path;
        if (krta_error_count(r->host)) *error += ": " + std::string(krta_error_text(r->host, 0));
        return false;
    }
    return true;
}

// The flash layers the host follows, found under the aircraft as the plug-in finds them.
void SetUpFlashFollow(SimRun *r, const AircraftFacts *facts) {
    if (!facts || !facts->flash_cycle) return;
    const FlashCycleFact *cycle = facts->flash_cycle;
    const uint32_t aircraft = r->aircraft;
    r->flash.beacon_lamp = krta_find_layer(r->host, aircraft, WideText(cycle->beacon_lamp).c_str());
    r->flash.wing_lamp = krta_find_layer(r->host, aircraft, WideText(cycle->wing_lamp).c_str());
    if (r->flash.beacon_lamp) r->flash.cycle = cycle;
}

// The scene as the checks need it.
CheckScene ChecksSceneOf(const SimRun *r, const AircraftFacts *facts) {
    CheckScene scene;
    scene.facts = facts;
    scene.layer_names = r->scene.ids;
    auto index = [r](uint32_t handle) {
        auto found = r->scene.index_of.find(handle);
        return found == r->scene.index_of.end() ? -1 : found->second;
    };
    scene.aircraft_index = index(r->handles.aircraft);
    scene.tug_body_index = index(r->handles.tug_body);
    scene.tow_bar_index = index(r->handles.tow_bar);
    return scene;
}

// Lists CMD_INIT or CMD_TERMINATE among the commands (line 0).
void RecordLifecycle(SimRun *r, int32_t code, uint32_t result) {
    SentCommand sent;
    sent.frame = r->frame;
    sent.time_ms = r->time_ms;
    sent.code = code;
    sent.result = result;
    r->report.commands.push_back(sent);
}

// CMD_INIT and frame 0, then the frames the options skip.
void StartPlugin(SimRun *r) {
    const AircraftFacts *facts = FindAircraftFacts(r->options.deliverable);
    SetUpFlashFollow(r, facts);
    const uint32_t result = SendFollowed(r, 0, CMD_INIT, 0, 0, 0.0f, 0.0f);
    RecordLifecycle(r, CMD_INIT, result);
    FollowStrobes(r);
    KrtaMemoryStats after_init = {};
    krta_memory_stats(r->host, &after_init);
    const int32_t every_layer = r->writing || r->options.read_every_layer;
    r->reader = OpenFrameReader(r->host, r->scene.handles, every_layer, r->options.with_world);
    r->checks = StartChecks(ChecksSceneOf(r, facts), after_init, SourceOf(r->reader));
    Sample(r, 0, 0, FlashSample());
    if (r->options.skip_frames > 0) {
        r->frame += r->options.skip_frames;
        r->report.frames = r->frame + 1;
    }
}

// The layers the scene's coverage lists as missing, each with the run's commands that the layer
// contract says move it (none known when the contract was not learned).
void NoteMissingLayers(RunReport *report) {
    report->missing_layers.clear();
    if (!report->has_coverage) return;
    const Coverage &c = report->coverage;
    for (size_t m = 0; m < c.missing.size(); ++m) {
        MissingLayerInRun layer;
        layer.name = c.missing[m];
        if (m < c.missing_uses.size()) {
            const LayerUse &use = c.missing_uses[m];
            layer.on_clock = use.on_clock;
            for (size_t k = 0; k < report->commands.size(); ++k) {
                const SentCommand &sent = report->commands[k];
                if (sent.line > 0 && use.commands.count(sent.code)) layer.commands.push_back(k);
            }
        }
        report->missing_layers.push_back(layer);
    }
}

// The state at the end, CMD_TERMINATE, the host's errors and the checks' results.
void EndPlugin(SimRun *r) {
    RunReport *report = &r->report;
    const FrameSource *source = SourceOf(r->reader);
    // Nothing moved since the last frame was sampled: the end state, world positions included.
    report->final_layers.assign(r->scene.handles.size(), KrtaLayerState());
    krta_layer_states(r->host, r->scene.handles.data(), uint32_t(r->scene.handles.size()), 1,
                      report->final_layers.data());
    report->layer_ids = r->scene.ids;
    report->final_light = *source->light(source->context, KRTA_FLASH_LIGHT);
    report->simulated_ms = r->time_ms;
    krta_memory_stats(r->host, &report->memory);
    const uint32_t result = SendCommand(r, r->frame, CMD_TERMINATE, 0, 0, 0.0f, 0.0f);
    RecordLifecycle(r, CMD_TERMINATE, result);
    krta_memory_stats(r->host, &report->memory_after_terminate);
    ObserveTermination(r->checks, r->frame, report->memory_after_terminate);
    for (uint32_t i = 0; i < krta_error_count(r->host); ++i)
        report->host_errors.push_back(MaskAddresses(krta_error_text(r->host, i)));
    FinishChecks(r->checks, r->required_checks, &report->checks, &report->warnings);
    if (r->options.check_teardown) {
        const ScenePlan &plan =
            r->options.scene ? *r->options.scene : DefaultPlanOf(r->options.deliverable);
        report->checks.push_back(CheckTeardownAfterEveryCode(r->options.plugin_path, plan));
    }
    report->failed = !report->host_errors.empty() || r->trace.full;
    for (const CheckResult &c : report->checks)
        report->failed = report->failed || c.status == CHECK_FAILED;
    NoteMissingLayers(report);
    if (!report->missing_layers.empty() && r->options.strict_model) report->failed = 1;
    report->result = report->failed ? RUN_FAILED : report->missing_layers.empty() ? RUN_OK : RUN_INCOMPLETE_MODEL;
}

// The trace written so far handed to its files, from a crash handler (the plug-in crashed in a
// command, so the lines in memory are whole).
void FlushTraceOfRun(void *trace) { FlushTrace(static_cast<TraceFiles *>(trace)); }

// Holds the aircraft's carrier (the aircraft itself at the scene root) at height metres above
// the ground: its translation y, the rest of its placement kept. The host does it, as a host
// engine places an aircraft in its world; the plug-in is told nothing.
void PlaceCarrier(SimRun *r, float height) {
    KrtaLayerState state = {};
    krta_layer_state(r->host, r->handles.carrier, &state);
    const float translation[4] = {state.translation[0], height, state.translation[2],
                                  state.translation[3]};
    krta_place_layer(r->host, r->handles.carrier, translation, nullptr);
}

// Plays the aircraft-height steps that come before the run starts, before CMD_INIT, so that
// the run's first frame already has the aircraft there.
void PlaceAtStart(SimRun *r, const Scenario &scenario) {
    for (const ScenarioStep &step : scenario.steps) {
        if (StepStartsRun(step)) break;
        if (step.kind != STEP_PLACE) continue;
        PlaceCarrier(r, step.p3);
        ++r->placed_at_start;
    }
}

}  // namespace

const char *RunResultText(int32_t result) {
    switch (result) {
    case RUN_OK: return "ok";
    case RUN_INCOMPLETE_MODEL: return "incomplete_model";
    case RUN_INTERRUPTED: return "interrupted";
    default: return "failed";
    }
}

int32_t RunResultOfText(const std::string &text) {
    for (const int32_t result : {RUN_OK, RUN_FAILED, RUN_INCOMPLETE_MODEL, RUN_INTERRUPTED})
        if (text == RunResultText(result)) return result;
    return -1;
}

SimRun *OpenRun(const RunOptions &options, const Scenario *scenario, std::string *error) {
    SimRun *r = new SimRun;
    r->options = options;
    r->report.deliverable = options.deliverable;
    r->report.frame_rate = options.frame_rate;
    if (options.coverage) r->report.coverage = *options.coverage, r->report.has_coverage = 1;
    if (scenario) {
        NoteStatusFile(ScenarioFile(*scenario));
        r->scenario_name = scenario->name;
        r->report.scenario = scenario->name;
        r->report.source = scenario->source;
        r->report.title = scenario->title;
        r->planned_frames = PlannedFrames(*scenario, options.frame_rate);
    }
    r->host = krta_host_create();
    krta_set_memory_limits(r->host, options.max_block_bytes, options.max_memory_bytes);
    bool ok = SetUpHost(r, scenario, error);
    if (ok && scenario) PlaceAtStart(r, *scenario);
    const uintptr_t geometry = reinterpret_cast<uintptr_t>(&r->geometry);
    if (ok && !options.run_dir.empty() && options.summary_only) {
        ok = OpenSummaryOnly(options.run_dir, r->host, &r->scene, geometry, options.with_sizes,
                             &r->trace, error);
    } else if (ok && !options.run_dir.empty()) {
        ok = OpenTrace(options.run_dir, r->host, &r->scene, geometry, options.with_sizes,
                       &r->trace, error);
        r->trace.limit = options.max_output_bytes;
        r->writing = ok;
    } else if (ok && (options.calls_sink || options.frames_sink)) {
        OpenTraceSinks(options.calls_sink, options.frames_sink, r->host, &r->scene, geometry,
                       options.with_sizes, &r->trace);
        r->trace.limit = options.max_output_bytes;
        r->writing = 1;
    }
    r->trace.with_world = options.with_world;
    r->trace.path = reinterpret_cast<uintptr_t>(&r->path);
    if (!ok) {
        DestroyRun(r);
        return nullptr;
    }
    r->trace.tap = options.trace_tap;
    r->trace.tap_context = options.trace_tap_context;
    if (r->writing) NoteStatusFlush(FlushTraceOfRun, &r->trace);
    // Without a trace the call log is not read: the host only counts the calls.
    if (!r->writing) krta_set_logging(r->host, 0);
    StartPlugin(r);
    return r;
}

bool PlayRunStep(SimRun *r, const ScenarioStep &step, const std::string &file,
                 std::string *error) {
    if (r->trace.full) return true;  // stopped at the output limit: the rest plays nothing
    switch (step.kind) {
    case STEP_COMMAND:
        if (!CheckStepLayers(r->host, step, file, &r->named_layers, error)) return false;
        PlayCommand(r, step);
        break;
    case STEP_WAIT: {
        const int64_t frames = FramesForStretch(step.duration_ms, r->options.frame_rate);
        for (int64_t i = 0; i < frames && !r->trace.full && !Stopping(r); ++i)
            PlayFrame(r, StepOfFrame(step.duration_ms, frames, i));
        break;
    }
    case STEP_ADVANCE: PlayFrame(r, step.duration_ms); break;
    case STEP_FINISH: PlayFrame(r, -1); break;
    case STEP_WAIT_IDLE: PlayUntilIdle(r, step); break;
    case STEP_CHECK: r->required_checks.push_back(step.check); break;
    case STEP_PATH:
        if (!CheckStepLayers(r->host, step, file, &r->named_layers, error)) return false;
        PlayPathStep(r, step);
        break;
    case STEP_PLACE:
        // Played before CMD_INIT when the run opened; a run that has started cannot take one.
        if (r->placed_at_start > 0) {
            --r->placed_at_start;
            break;
        }
        *error = file + ":" + std::to_string(step.line) +
                 ": aircraft-height places the aircraft where a run starts; this run has started";
        return false;
    default: break;
    }
    return true;
}

void AdvanceRun(SimRun *r, int64_t frames) {
    const int32_t rate = r->options.frame_rate;
    for (int64_t k = 0; k < frames && !r->trace.full && !Stopping(r); ++k)
        PlayFrame(r, int32_t((k + 1) * 1000 / rate - k * 1000 / rate));
}

bool ReadFrameChanges(SimRun *r, FrameChanges *out) {
    const FrameSource *source = SourceOf(r->reader);
    const KrtaLayerState *before = source->all_layers_before(source->context);
    const uint8_t *lights = source->lights_changed(source->context);
    if (!lights) return false;
    const KrtaLayerState *now = source->all_layers(source->context);
    r->changes.clear();
    for (size_t i = 0; i < r->scene.handles.size(); ++i) {
        if (before && SameWrittenState(now[i], before[i], r->options.with_world)) continue;
        const KrtaLayerState *then = before ? &before[i] : nullptr;
        r->changes.push_back({int32_t(i), &r->scene.ids[i], &now[i], then});
    }
    r->light_changes.clear();
    for (int32_t i = 0; i < KRTA_LIGHT_SLOTS; ++i)
        if (lights[i]) r->light_changes.push_back(i);
    out->frame = r->frame;
    out->time_ms = r->time_ms;
    out->has_step = r->has_step;
    out->step_ms = r->step_ms;
    out->layers.swap(r->changes);
    out->lights.swap(r->light_changes);
    out->light_states = source->light(source->context, 0);
    return true;
}

const SceneInfo &SceneOfRun(const SimRun *r) { return r->scene; }

int64_t FrameOfRun(const SimRun *r) { return r->frame; }

int64_t ClockOfRun(const SimRun *r) { return r->time_ms; }

const RunReport &ReportOfRun(const SimRun *r) { return r->report; }

void PeekRunChecks(const SimRun *r, std::vector<CheckResult> *results) {
    PeekChecks(r->checks, results);
}

// Records that the run stopped at the trace's limit (the run then fails: EndPlugin).
static void NoteOutputLimit(SimRun *r) {
    RunWarning warning;
    warning.name = "output-limit";
    warning.frame = r->frame;
    warning.message = "the run stopped at frame " + std::to_string(r->frame) + " (" +
                      std::to_string(r->time_ms / 1000) + " s): its trace reached the limit of " +
                      std::to_string(r->options.max_output_bytes >> 20) +
                      " MiB (--max-output raises it); the files end with the last whole line";
    AddRunWarning(r->checks, warning);
}

bool FinishRun(SimRun *r, std::string *error) {
    if (r->trace.full) NoteOutputLimit(r);
    if (r->pending_commands && !r->trace.full) {
        // A closing frame without a clock step holds what the last commands did.
        ++r->frame;
        Sample(r, 0, 0, FlashSample());
    }
    ClearProgress(r);
    EndPlugin(r);
    bool ok = true;
    if (r->writing) CloseTrace(&r->trace);
    if (r->writing && r->trace.write_errno != 0) {
        const std::string where =
            r->options.run_dir.empty() ? "the trace" : "the trace in " + r->options.run_dir;
        *error = "cannot write " + where + ": " + strerror(r->trace.write_errno) +
                 " (the files are incomplete)";
        ok = false;
    }
    return ok;
}

std::string SummaryFolderOf(const SimRun *r) {
    const bool wanted = r->writing || r->options.summary_only;
    return wanted ? r->options.run_dir : std::string();
}

const TraceFiles &TraceOfRun(const SimRun *r) { return r->trace; }

void DestroyRun(SimRun *r) {
    NoteStatusFlush(nullptr, nullptr);
    if (r->checks) EndChecks(r->checks);
    if (r->reader) CloseFrameReader(r->reader);
    slip_clear_notices(r->host);
    krta_host_destroy(r->host);
    delete r;
}

bool PlayScenario(SimRun *r, const Scenario &scenario, std::string *error) {
    const std::string file = ScenarioFile(scenario);
    for (const ScenarioStep &step : scenario.steps) {
        if (PlayRunStep(r, step, file, error) && !Stopping(r)) continue;
        if (Stopping(r)) *error = "interrupted";
        return false;
    }
    return true;
}

bool CheckScenarioScene(const Scenario &scenario, const ScenePlan &scene, std::string *error) {
    std::vector<std::string> errors;
    if (CheckScenariosScene({scenario}, scene, &errors)) return true;
    *error = errors[0];
    return false;
}

bool CheckScenariosScene(const std::vector<Scenario> &scenarios, const ScenePlan &scene,
                         std::vector<std::string> *errors) {
    const uint32_t host = krta_host_create();
    SceneHandles handles;
    std::string error;
    if (!BuildScene(host, scene, &handles, &error)) {
        errors->push_back(error);
    } else {
        for (const Scenario &scenario : scenarios) {
            NamedLayers named;
            if (!CheckScenarioLayers(host, scenario, &named, &error)) errors->push_back(error);
        }
    }
    krta_host_destroy(host);
    return errors->empty();
}

int64_t PlannedFramesOf(const Scenario &scenario, int32_t frame_rate) {
    return PlannedFrames(scenario, frame_rate);
}

int64_t FramesForStretch(int32_t duration_ms, int32_t frame_rate) {
    const int64_t frames = (int64_t(duration_ms) * frame_rate + 500) / 1000;
    return frames < 1 ? 1 : frames;
}

int32_t StepOfFrame(int32_t duration_ms, int64_t frames, int64_t i) {
    return int32_t((i + 1) * duration_ms / frames - i * duration_ms / frames);
}
