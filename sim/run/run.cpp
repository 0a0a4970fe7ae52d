// Playing a scenario: the host frames, handed as they happen to the checks and the listeners.
// The simulator reaches the plug-in only as a host does: the commands it sends, the stand-in
// host's own records of what the plug-in asked of it, and its own CMD_REMAINING queries, which
// stay out of what the listeners hear.
#include "sim/run/run.h"
#include "sim/run/teardown_check.h"

#include <stdio.h>
#include <string.h>

#include "host/peers/peers.h"
#include "sim/aircraft/aircraft.h"
#include "sim/run/frame_source.h"
#include "sim/text/text.h"
#include "sim/platform/platform.h"

struct SimRun {
    RunOptions options;
    RunReport report;
    uint32_t host = 0;
    uint32_t aircraft = 0;
    SceneHandles handles;
    SceneInfo scene;
    FrameReader *reader = nullptr;
    RunChecks *checks = nullptr;
    RunObservers observers;             // the checks first, then the caller's listeners
    int32_t opened = 0;                 // observers told the run opened (closed owed to them)
    uint32_t listens = 0;               // RunListens bits of all of them together
    const char *full = nullptr;         // why a listener could take no more; null: none
    ScenarioLayers named_layers;   // the layers the steps name, each resolved once (handed
                                   // in by RunOptions::layers, else when the run opens; a
                                   // step played alone adds its new names)
    int32_t placed_at_start = 0;   // aircraft-height steps already played before CMD_INIT
    const KrtaCallCounts *counts = nullptr;  // the host's counts of calls, kept by the host
    const std::vector<SlipNotice> *slip_notices = nullptr;  // the host's touchdown notices
                                        // (null: asked for by count, out of memory)
    uint64_t calls_counted = 0;         // calls_made when host_calls was last brought up to
                                        // date
    int32_t following = 0;              // 1: the calls of the command being sent are heard by
                                        // the listeners of command calls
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
};

namespace {

// Hands the host's call log to the listeners that hear it, attributed to frame and to the host
// command being served, and empties it; counts the calls the plug-in made (the simulator's own
// questions not among them) and keeps the touchdown notices for the report.
void DrainLog(SimRun *r, int64_t frame, int32_t during) {
    const uint32_t n = uint32_t(r->counts->logged);
    for (size_t k = 0; n > 0 && k < r->observers.size(); ++k) {  // an empty log: none to hear
        const RunObserver &o = r->observers[k];
        const bool hears = (o.listens & RUN_HEARS_EVERY_CALL) ||
                           (r->following && (o.listens & RUN_HEARS_COMMAND_CALLS));
        if (!hears || !o.call) continue;
        for (uint32_t i = 0; i < n; ++i) {
            const KrtaCall *call = krta_call_at(r->host, i);
            if (!call) break;
            o.call(o.context, frame, during, *call);
        }
    }
    const uint64_t made = r->counts->calls_made;
    r->report.host_calls += made - r->calls_counted;
    r->calls_counted = made;
    if (n) krta_clear_log(r->host);
    const size_t notices = r->slip_notices ? r->slip_notices->size() : slip_notice_count(r->host);
    for (; r->slip_notices_seen < notices; ++r->slip_notices_seen) {
        SlipNoticeRecord record;
        record.frame = frame;
        record.notice = *slip_notice_at(r->host, r->slip_notices_seen);
        r->report.slip_notices.push_back(record);
    }
}

// Before a command goes to the plug-in: the listeners told, and the status channel told what
// is in flight.
void EnterPlugin(SimRun *r, int64_t frame, int32_t code) {
    for (const RunObserver &o : r->observers)
        if (o.sending) o.sending(o.context, frame, code);
    NoteStatusEnter(RUN_PHASE_COMMAND, code, frame, r->time_ms, r->command_line);
}

// Sends one command to the aircraft as the host does; the calls it causes belong to frame.
uint32_t SendCommand(SimRun *r, int64_t frame, int32_t code, intptr_t p1, intptr_t p2, float p3,
                     float p4) {
    EnterPlugin(r, frame, code);
    const uint32_t result = krta_send(r->host, r->aircraft, code, p1, p2, p3, p4);
    NoteStatusLeave(r->host);
    DrainLog(r, frame, code);
    return result;
}

// Sends a command of the scenario's (or CMD_INIT), whose calls the listeners of command calls
// hear too. When no listener hears every call, the log is switched on for it alone.
uint32_t SendFollowed(SimRun *r, int64_t frame, int32_t code, intptr_t p1, intptr_t p2, float p3,
                      float p4) {
    const bool log_now =
        !(r->listens & RUN_HEARS_EVERY_CALL) && (r->listens & RUN_HEARS_COMMAND_CALLS);
    if (log_now) krta_set_logging(r->host, 1);
    r->following = 1;
    const uint32_t result = SendCommand(r, frame, code, p1, p2, p3, p4);
    r->following = 0;
    if (log_now) krta_set_logging(r->host, 0);
    return result;
}

// The simulator's own question to the plug-in (CMD_REMAINING of slot), answered as a host
// hears it. It is not the scenario's: the calls it causes stay out of the log and the count.
int32_t AskRemaining(SimRun *r, int32_t slot) {
    const int32_t logging = r->counts->logging;
    if (logging) krta_set_logging(r->host, 0);  // off already in an untraced run
    NoteStatusEnter(RUN_PHASE_COMMAND, CMD_REMAINING, r->frame, r->time_ms, 0);
    const uint32_t answer = krta_send(r->host, r->aircraft, CMD_REMAINING, slot, 0, 0.0f, 0.0f);
    NoteStatusLeave(r->host);
    if (logging) krta_set_logging(r->host, logging);
    r->calls_counted = r->counts->calls_made;
    return int32_t(answer);
}

// The run's question as a listener asks it (RunOpening::ask_remaining).
int32_t AskRemainingOf(void *run, int32_t slot) { return AskRemaining(static_cast<SimRun *>(run), slot); }

// Tells the listeners a command the report lists was answered, and lists it.
void RecordCommand(SimRun *r, const SentCommand &sent) {
    r->report.commands.push_back(sent);
    for (const RunObserver &o : r->observers)
        if (o.answered) o.answered(o.context, r->report.commands.back());
}

// Whether a listener can take no more (asked between steps and frames; once it cannot, the rest
// of the run plays nothing).
bool Full(SimRun *r) {
    for (size_t i = 0; i < r->observers.size() && !r->full; ++i)
        if (r->observers[i].full) r->full = r->observers[i].full(r->observers[i].context);
    return r->full != nullptr;
}

// Reads the scene and hands the frame to the listeners.
void Sample(SimRun *r, int32_t has_step, int32_t step_ms) {
    SampleFrame(r->reader, r->frame);
    r->has_step = has_step;
    r->step_ms = step_ms;
    FrameView view;
    view.frame = r->frame;
    view.time_ms = r->time_ms;
    view.step_ms = step_ms;
    view.advanced = has_step;
    view.source = SourceOf(r->reader);
    krta_memory_stats(r->host, &view.memory);
    for (const RunObserver &o : r->observers)
        if (o.frame) o.frame(o.context, view);
    r->pending_commands = 0;
    r->report.frames = r->frame + 1;
}

// One host frame: the advance, the lighting refresh, then the sample.
void PlayFrame(SimRun *r, int32_t step_ms) {
    const int64_t frame = r->frame + 1;
    SendCommand(r, frame, CMD_ADVANCE, step_ms, 0, 0.0f, 0.0f);
    SendCommand(r, frame, CMD_LIGHTING, 0, 0, 0.0f, 0.0f);
    if (step_ms > 0) r->time_ms += step_ms;
    r->frame = frame;
    Sample(r, 1, step_ms);
}

// The number an integer parameter stands for in this run.
intptr_t ResolveParam(SimRun *r, const IntParam &param) {
    switch (param.kind) {
    case PARAM_AIRCRAFT: return intptr_t(r->aircraft);
    case PARAM_CARRIER: return intptr_t(r->handles.carrier);
    case PARAM_LAYER: return intptr_t(LayerHandleOf(r->named_layers, r->handles, param.layer));
    case PARAM_GEOMETRY: return reinterpret_cast<intptr_t>(&r->geometry);
    case PARAM_PATH: return reinterpret_cast<intptr_t>(&r->path);
    default: return param.number;
    }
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
    if (query) {
        sent.has_geometry = 1;
        sent.geometry = r->geometry;
    }
    if (step.p1.kind == PARAM_PATH) {
        sent.has_path = 1;
        sent.path = r->path;
    }
    RecordCommand(r, sent);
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
        if (Full(r) || Stopping(r)) return;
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
    r->report.warnings.push_back(warning);
}

// Frames the scenario will take at most (a progress bar's whole).
int64_t PlannedFrames(const Scenario &scenario, int32_t rate) {
    int64_t frames = 0;
    for (const ScenarioStep &step : scenario.steps) {
        if (step.kind == STEP_WAIT) frames += FramesForStretch(step.duration_ms, rate);
        if (step.kind == STEP_ADVANCE || step.kind == STEP_FINISH) frames += 1;
        if (step.kind == STEP_WAIT_IDLE) frames += int64_t(step.duration_ms) * rate / 1000;
    }
    return frames;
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

// The layers the scenario names: the table the options hand in (made for this scene), else
// resolved in the run's host. False with the message of a name the scene lacks.
bool NameScenarioLayers(SimRun *r, const Scenario &scenario, std::string *error) {
    if (!r->options.layers) return ResolveLayersIn(r->host, r->handles, scenario, &r->named_layers, error);
    r->named_layers = *r->options.layers;
    return FitsScene(r->named_layers, r->handles, error);
}

// Builds the scene and loads the plug-in; false with a message when either fails.
bool SetUpHost(SimRun *r, const Scenario *scenario, std::string *error) {
    const ScenePlan &plan =
        r->options.scene ? *r->options.scene : DefaultPlanOf(r->options.deliverable);
    if (!BuildScene(r->host, plan, &r->handles, error)) return false;
    r->aircraft = r->handles.aircraft;
    ReadSceneInfo(r->host, r->handles, &r->scene);
    r->scene.plugin = r->options.deliverable;
    if (scenario && !NameScenarioLayers(r, *scenario, error)) return false;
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

// Lists CMD_INIT or CMD_TERMINATE among the commands (line 0).
void RecordLifecycle(SimRun *r, int32_t code, uint32_t result) {
    SentCommand sent;
    sent.frame = r->frame;
    sent.time_ms = r->time_ms;
    sent.code = code;
    sent.result = result;
    RecordCommand(r, sent);
}

// The frame reader the listeners need, and each of them told the run opened (the checks first);
// false with a message when one cannot open.
bool OpenObservers(SimRun *r, const Scenario *scenario, std::string *error) {
    for (const RunObserver &o : r->observers) r->listens |= o.listens;
    r->reader = OpenFrameReader(r->host, r->scene.handles, (r->listens & RUN_READS_EVERY_LAYER) != 0,
                                (r->listens & RUN_READS_WORLD) != 0);
    RunOpening opening;
    opening.host = r->host;
    opening.aircraft = r->aircraft;
    opening.scene = &r->scene;
    opening.handles = &r->handles;
    opening.options = &r->options;
    opening.scenario = scenario;
    opening.source = SourceOf(r->reader);
    opening.geometry = reinterpret_cast<uintptr_t>(&r->geometry);
    opening.path = reinterpret_cast<uintptr_t>(&r->path);
    opening.ask_remaining = AskRemainingOf;
    opening.run = r;
    for (const RunObserver &o : r->observers) {
        if (o.opened && !o.opened(o.context, opening, error)) return false;
        ++r->opened;
    }
    return true;
}

// CMD_INIT and frame 0, then the frames the options skip.
void StartPlugin(SimRun *r) {
    const uint32_t result = SendFollowed(r, 0, CMD_INIT, 0, 0, 0.0f, 0.0f);
    RecordLifecycle(r, CMD_INIT, result);
    Sample(r, 0, 0);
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
    for (uint32_t i = 0; i < krta_error_count(r->host); ++i)
        report->host_errors.push_back(MaskAddresses(krta_error_text(r->host, i)));
    for (const RunObserver &o : r->observers)
        if (o.report) o.report(o.context, report);
    if (r->options.check_teardown) {
        const ScenePlan &plan =
            r->options.scene ? *r->options.scene : DefaultPlanOf(r->options.deliverable);
        report->checks.push_back(CheckTeardownAfterEveryCode(r->options.plugin_path, plan));
    }
    report->failed = !report->host_errors.empty() || Full(r);
    for (const CheckResult &c : report->checks)
        report->failed = report->failed || c.status == CHECK_FAILED;
    NoteMissingLayers(report);
    if (!report->missing_layers.empty() && r->options.strict_model) report->failed = 1;
    report->result = report->failed ? RUN_FAILED : report->missing_layers.empty() ? RUN_OK : RUN_INCOMPLETE_MODEL;
}

// Releases everything the run holds, the host last.
void DestroyRun(SimRun *r) {
    if (r->checks) FreeRunChecks(r->checks);
    if (r->reader) CloseFrameReader(r->reader);
    slip_clear_notices(r->host);
    krta_host_destroy(r->host);
    delete r;
}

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

SimRun *OpenRun(const RunOptions &options, const Scenario *scenario,
                const RunObservers &observers, std::string *error) {
    SimRun *r = new SimRun;
    r->options = options;
    r->report.deliverable = options.deliverable;
    r->report.frame_rate = options.frame_rate;
    if (options.coverage) r->report.coverage = *options.coverage, r->report.has_coverage = 1;
    if (scenario) {
        NoteStatusFile(ScenarioFileOf(*scenario));
        r->report.scenario = scenario->name;
        r->report.source = scenario->source;
        r->report.title = scenario->title;
    }
    r->host = krta_host_create();
    r->counts = krta_call_counts(r->host);
    r->slip_notices = slip_notices(r->host);
    krta_set_memory_limits(r->host, options.max_block_bytes, options.max_memory_bytes);
    r->checks = MakeRunChecks();
    r->observers.push_back(ObserverOfRunChecks(r->checks));
    r->observers.insert(r->observers.end(), observers.begin(), observers.end());
    if (!r->counts) {
        *error = "cannot make a host: out of memory";
        DestroyRun(r);
        return nullptr;
    }
    bool ok = SetUpHost(r, scenario, error);
    if (ok && scenario) PlaceAtStart(r, *scenario);
    ok = ok && OpenObservers(r, scenario, error);
    if (!ok) {
        DestroyRun(r);
        return nullptr;
    }
    // Unless a listener hears every call, the call log is not kept: the host only counts them.
    if (!(r->listens & RUN_HEARS_EVERY_CALL)) krta_set_logging(r->host, 0);
    StartPlugin(r);
    return r;
}

bool PlayRunStep(SimRun *r, const ScenarioStep &step, const std::string &file,
                 std::string *error) {
    if (Full(r)) return true;  // a listener can take no more: the rest plays nothing
    switch (step.kind) {
    case STEP_COMMAND:
        if (!ResolveStepLayers(r->host, r->handles, step, file, &r->named_layers, error)) return false;
        PlayCommand(r, step);
        break;
    case STEP_WAIT: {
        const int64_t frames = FramesForStretch(step.duration_ms, r->options.frame_rate);
        for (int64_t i = 0; i < frames && !Full(r) && !Stopping(r); ++i)
            PlayFrame(r, StepOfFrame(step.duration_ms, frames, i));
        break;
    }
    case STEP_ADVANCE: PlayFrame(r, step.duration_ms); break;
    case STEP_FINISH: PlayFrame(r, -1); break;
    case STEP_WAIT_IDLE: PlayUntilIdle(r, step); break;
    case STEP_CHECK: RequireRunCheck(r->checks, step.check); break;
    case STEP_PATH:
        if (!ResolveStepLayers(r->host, r->handles, step, file, &r->named_layers, error)) return false;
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
    for (int64_t k = 0; k < frames && !Full(r) && !Stopping(r); ++k)
        PlayFrame(r, int32_t((k + 1) * 1000 / rate - k * 1000 / rate));
}

const SceneInfo &SceneOfRun(const SimRun *r) { return r->scene; }

int64_t FrameOfRun(const SimRun *r) { return r->frame; }

int64_t ClockOfRun(const SimRun *r) { return r->time_ms; }

const RunReport &ReportOfRun(const SimRun *r) { return r->report; }

void PeekRunChecks(const SimRun *r, std::vector<CheckResult> *results) {
    PeekChecksOf(r->checks, results);
}

// Records that the run stopped because a listener could take no more (the run then fails:
// EndPlugin).
static void NoteFull(SimRun *r) {
    RunWarning warning;
    warning.name = "output-limit";
    warning.frame = r->frame;
    warning.message = "the run stopped at frame " + std::to_string(r->frame) + " (" +
                      std::to_string(r->time_ms / 1000) + " s): " + r->full;
    r->report.warnings.push_back(warning);
}

// Tells the listeners the report is whole; false with the first message of one that could not
// write what it writes (every one is told).
static bool CloseObservers(SimRun *r, std::string *error) {
    bool ok = true;
    for (int32_t i = 0; i < r->opened; ++i) {
        const RunObserver &o = r->observers[size_t(i)];
        std::string message;
        if (o.closed && !o.closed(o.context, r->report, &message) && ok) *error = message, ok = false;
    }
    return ok;
}

bool CloseRun(SimRun *r, RunReport *report, std::string *error) {
    if (Full(r)) NoteFull(r);
    if (r->pending_commands && !r->full) {
        // A closing frame without a clock step holds what the last commands did.
        ++r->frame;
        Sample(r, 0, 0);
    }
    EndPlugin(r);
    const bool ok = CloseObservers(r, error);
    *report = r->report;
    DestroyRun(r);
    return ok;
}

bool PlayScenario(SimRun *r, const Scenario &scenario, std::string *error) {
    const std::string file = ScenarioFileOf(scenario);
    for (const ScenarioStep &step : scenario.steps) {
        if (PlayRunStep(r, step, file, error) && !Stopping(r)) continue;
        if (Stopping(r)) *error = "interrupted";
        return false;
    }
    return true;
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

bool RunScenario(const Scenario &scenario, const RunOptions &options,
                 const RunObservers &observers, RunReport *report, std::string *error) {
    *report = RunReport();
    SimRun *r = OpenRun(options, &scenario, observers, error);
    if (!r) return false;
    if (PlayScenario(r, scenario, error)) return CloseRun(r, report, error);
    RunReport ignored;
    std::string close_error;
    CloseRun(r, &ignored, &close_error);
    return false;
}
