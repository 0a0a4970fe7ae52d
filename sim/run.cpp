// Playing a scenario: the host frames, the trace, the checks.
#include "sim/run.h"

#include <stdio.h>
#include <string.h>

#include "core/action_table.h"
#include "host/peers/peers.h"
#include "sim/json_out.h"
#include "sim/trace.h"

namespace {

// Everything one run keeps while it plays.
struct Player {
    const RunOptions *options = nullptr;
    const Scenario *scenario = nullptr;
    RunReport *report = nullptr;
    uint32_t host = 0;
    uint32_t aircraft = 0;
    const tagKRTAFILE *record = nullptr;  // the aircraft's record; its address never changes
    SceneHandles handles;
    SceneInfo scene;
    TraceFiles trace;
    int32_t writing = 0;
    CheckRun *checks = nullptr;
    std::vector<std::string> required_checks;
    // Without a trace: the layers the checks read on every frame (ObservedLayers) by scene
    // index and handle, each one's change stamp when it was last read, and whether it was read
    // anew in the frame before. With the trace every layer is read on every frame.
    std::vector<uint32_t> sampled;
    std::vector<uint32_t> sampled_handles;
    std::vector<uint64_t> stamps_read, stamps_now;
    std::vector<uint8_t> read_before;
    uint32_t read_before_count = 0;     // entries of read_before that are set
    std::vector<uint32_t> sampled_groups;  // ObservedGroup bits of each sampled layer
    uint64_t calls_counted = 0;         // krta_calls_made when host_calls was last brought up
                                        // to date (runs without a trace, logging off)
    int32_t frame = 0;                  // the last frame sampled
    int64_t time_ms = 0;
    int32_t pending_commands = 0;       // commands sent since the last frame was sampled
    std::vector<KrtaLayerState> states, previous;
    KrtaLightState lights[KRTA_LIGHT_SLOTS] = {};
    KrtaLightState previous_lights[KRTA_LIGHT_SLOTS] = {};
    GeometryRecord geometry = {};       // caller-owned record for slot-38 queries
    size_t slip_notices_seen = 0;
    int64_t planned_frames = 0;
    int32_t progress_shown = -1;        // last percentage drawn; -1: none
};

// The slot record of the aircraft's table, or null; read without any host call.
const ActionSlot *PeekSlot(const Player *p, uint32_t index) {
    const ActionTable *table = p->record ? p->record->actions : nullptr;
    if (!table || index >= table->count) return nullptr;
    return table->slots[index];
}

// Whether a slot runs (what CMD_REMAINING reports as nonzero), read from the table.
bool SlotRunning(const Player *p, uint32_t index) {
    const ActionSlot *slot = PeekSlot(p, index);
    return slot && slot->span && slot->running;
}

// Writes the host's call log into the trace, attributed to frame and to the host command
// being served, and empties it; without a trace (logging off) only counts the calls.
void DrainLog(Player *p, int32_t frame, int32_t during) {
    if (p->writing) {
        const uint32_t n = krta_call_count(p->host);
        for (uint32_t i = 0; i < n; ++i) {
            const KrtaCall *call = krta_call_at(p->host, i);
            if (!call) break;
            WriteCall(&p->trace, frame, during, *call);
        }
        p->report->host_calls += n;
        krta_clear_log(p->host);
    } else {
        const uint64_t made = krta_calls_made(p->host);
        p->report->host_calls += made - p->calls_counted;
        p->calls_counted = made;
    }
    const size_t notices = slip_notice_count(p->host);
    for (; p->slip_notices_seen < notices; ++p->slip_notices_seen) {
        SlipNoticeRecord record;
        record.frame = frame;
        record.notice = *slip_notice_at(p->host, p->slip_notices_seen);
        p->report->slip_notices.push_back(record);
    }
}

// Sends one command to the aircraft as the host does; the calls it causes belong to frame.
uint32_t SendCommand(Player *p, int32_t frame, int32_t code, intptr_t p1, intptr_t p2,
                     float p3, float p4) {
    const uint32_t result = krta_send(p->host, p->aircraft, code, p1, p2, p3, p4);
    DrainLog(p, frame, code);
    return result;
}

// Whether a host light differs; the record of a removed light does not count.
bool LightChanged(const KrtaLightState &a, const KrtaLightState &b) {
    if (a.present != b.present) return true;
    return a.present && memcmp(&a.record, &b.record, sizeof a.record) != 0;
}

// Reads the state of every layer into states.
void ReadAllLayers(Player *p) {
    const size_t n = p->scene.handles.size();
    p->states.resize(n);
    krta_layer_states(p->host, p->scene.handles.data(), uint32_t(n), 1, p->states.data());
}

// Reads the host lights and writes the frame into the trace.
void WriteTraceFrame(Player *p, int32_t has_step, int32_t step_ms) {
    uint8_t light_changed[KRTA_LIGHT_SLOTS] = {};
    for (int32_t i = 0; i < KRTA_LIGHT_SLOTS; ++i) {
        p->previous_lights[i] = p->lights[i];
        krta_light_state(p->host, i, &p->lights[i]);
        light_changed[i] = p->frame == 0 || LightChanged(p->lights[i], p->previous_lights[i]);
    }
    WriteFrame(&p->trace, p->frame, p->time_ms, has_step, step_ms, p->states,
               p->frame == 0 ? nullptr : &p->previous, p->lights, light_changed);
}

// The world position of the layer at scene index layer, for the checks of a frame sampled
// without world positions.
void ReadWorld(void *context, int32_t layer, float out[3]) {
    const Player *p = static_cast<const Player *>(context);
    krta_layer_world(p->host, p->scene.handles[size_t(layer)], out);
}

// The state of a layer the checks ask for in a frame sampled without a trace (no world).
const KrtaLayerState *ReadLayer(void *context, int32_t layer) {
    Player *p = static_cast<Player *>(context);
    KrtaLayerState *state = &p->states[size_t(layer)];
    krta_layer_states(p->host, &p->scene.handles[size_t(layer)], 1, 0, state);
    return state;
}

// Brings the layers the checks read on every frame up to date, and previous with them: a layer
// whose change stamp moved is read again (previous keeps what it held), one that did not move
// keeps its state, and previous takes it over in the frame after it was read. Returns the
// ObservedGroup bits of the layers read again (0: each holds in states what it holds in
// previous).
uint32_t ReadObservedLayers(Player *p) {
    const uint32_t n = uint32_t(p->sampled.size());
    if (n == 0) return 0;
    uint32_t changed = 0;
    krta_layer_stamps(p->host, p->sampled_handles.data(), n, p->stamps_now.data());
    const bool first = p->frame == 0;
    // No stamp moved and previous already holds what states holds: nothing to do.
    if (!first && p->read_before_count == 0 &&
        memcmp(p->stamps_now.data(), p->stamps_read.data(), n * sizeof(uint64_t)) == 0)
        return 0;
    for (uint32_t k = 0; k < n; ++k) {
        const uint32_t i = p->sampled[k];
        if (first || p->stamps_now[k] != p->stamps_read[k]) {
            p->previous[i] = p->states[i];
            krta_layer_states(p->host, &p->sampled_handles[k], 1, 0, &p->states[i]);
            p->stamps_read[k] = p->stamps_now[k];
            p->read_before_count += p->read_before[k] ? 0 : 1;
            p->read_before[k] = 1;
            changed |= p->sampled_groups[k];
        } else if (p->read_before[k]) {
            p->previous[i] = p->states[i];
            p->read_before[k] = 0;
            --p->read_before_count;
        }
    }
    return changed;
}

// Reads the scene's state, writes the frame and lets the checks see it. Without a trace only
// the layers the checks read on every frame (those that changed) and the flash light are read,
// without world positions; the checks ask for the rest where they need it, and the other
// entries of states keep whatever they held.
void SampleFrame(Player *p, int32_t has_step, int32_t step_ms, const FlashSample &flash) {
    FrameView view;
    if (p->writing) {
        p->previous.swap(p->states);
        p->states.resize(p->scene.handles.size());
        krta_layer_states(p->host, p->scene.handles.data(), uint32_t(p->states.size()), 1,
                          p->states.data());
        WriteTraceFrame(p, has_step, step_ms);
    } else {
        p->states.resize(p->scene.handles.size());
        p->previous.resize(p->scene.handles.size());
        view.observed_changed = ReadObservedLayers(p);
        view.observed_unchanged = view.observed_changed == 0 ? 1 : 0;
        krta_light_state(p->host, KRTA_FLASH_LIGHT, &p->lights[KRTA_FLASH_LIGHT]);
        view.read_layer = ReadLayer;
        view.read_world = ReadWorld;
        view.read_context = p;
    }
    view.frame = p->frame;
    view.time_ms = p->time_ms;
    view.step_ms = step_ms;
    view.advanced = has_step;
    view.layers = p->states.data();
    view.previous = p->frame > 0 ? p->previous.data() : nullptr;
    view.flash_light = &p->lights[KRTA_FLASH_LIGHT];
    krta_memory_stats(p->host, &view.memory);
    view.flash = flash;
    ObserveFrame(p->checks, view);
    p->pending_commands = 0;
    p->report->frames = p->frame + 1;
}

// The beacon cycle and whether the strobes light the scene, before a clock step.
void ReadFlashBefore(const Player *p, FlashSample *flash) {
    const ActionSlot *beacons = PeekSlot(p, 30);
    if (!beacons || !beacons->span) return;
    flash->valid = 1;
    flash->beacon_running_before = beacons->running;
    flash->beacon_elapsed_before = beacons->elapsed_ms;
    flash->beacon_cycle_ms = beacons->duration_ms;
    const ActionSlot *switch_slot = PeekSlot(p, 19), *strobes = PeekSlot(p, 36),
                     *wing = PeekSlot(p, 31);
    flash->strobe_live = switch_slot && switch_slot->value && switch_slot->prior_value &&
                         strobes && strobes->span && strobes->running && wing && wing->value;
}

// The beacon cycle after the clock step.
void ReadFlashAfter(const Player *p, FlashSample *flash) {
    const ActionSlot *beacons = PeekSlot(p, 30);
    if (!flash->valid || !beacons) return;
    flash->beacon_running_after = beacons->running;
    flash->beacon_elapsed_after = beacons->elapsed_ms;
}

// Redraws the progress bar of a long run when its percentage changed (terminal only).
void DrawProgress(Player *p) {
    if (!p->options->show_progress || p->planned_frames < 1000) return;
    int64_t percent = int64_t(p->frame) * 100 / p->planned_frames;
    if (percent > 100) percent = 100;
    if (percent == p->progress_shown) return;
    p->progress_shown = int32_t(percent);
    const int32_t width = 40, filled = int32_t(percent * width / 100);
    printf("\r  %s %s [%s%s] %3d%%", p->options->deliverable.c_str(), p->scenario->name.c_str(),
           std::string(size_t(filled), '#').c_str(), std::string(size_t(width - filled), '.').c_str(),
           int32_t(percent));
    fflush(stdout);
}

// Wipes the progress bar off its line.
void ClearProgress(Player *p) {
    if (p->progress_shown < 0) return;
    printf("\r%*s\r", 100, "");
    fflush(stdout);
}

// One host frame: the advance, the lighting refresh, then the sample.
void PlayFrame(Player *p, int32_t step_ms) {
    const int32_t frame = p->frame + 1;
    FlashSample flash;
    ReadFlashBefore(p, &flash);
    SendCommand(p, frame, CMD_ADVANCE, step_ms, 0, 0.0f, 0.0f);
    SendCommand(p, frame, CMD_LIGHTING, 0, 0, 0.0f, 0.0f);
    ReadFlashAfter(p, &flash);
    if (step_ms > 0) p->time_ms += step_ms;
    p->frame = frame;
    SampleFrame(p, 1, step_ms, flash);
    DrawProgress(p);
}

// The number an integer parameter stands for in this run.
intptr_t ResolveParam(Player *p, const IntParam &param) {
    switch (param.kind) {
    case PARAM_AIRCRAFT: return intptr_t(p->aircraft);
    case PARAM_CARRIER: return intptr_t(p->handles.carrier);
    case PARAM_LAYER: return intptr_t(krta_find_layer(p->host, 0, WideText(param.layer).c_str()));
    case PARAM_GEOMETRY: return reinterpret_cast<intptr_t>(&p->geometry);
    default: return param.number;
    }
}

// Sends a scenario command at the start of the next frame and lists it for the summary;
// a slot-38 query gets a cleared GeometryRecord and its content is kept.
void PlayCommand(Player *p, const ScenarioStep &step) {
    SentCommand sent;
    sent.frame = p->frame + 1;
    sent.time_ms = p->time_ms;
    sent.line = step.line;
    sent.code = step.code;
    sent.p1 = ResolveParam(p, step.p1);
    sent.p2 = ResolveParam(p, step.p2);
    sent.p3 = step.p3;
    sent.p4 = step.p4;
    const bool query = step.p1.kind == PARAM_GEOMETRY || step.p2.kind == PARAM_GEOMETRY;
    if (query) memset(&p->geometry, 0, sizeof p->geometry);
    sent.result = SendCommand(p, sent.frame, step.code, sent.p1, sent.p2, sent.p3, sent.p4);
    if (query) {
        sent.has_geometry = 1;
        sent.geometry = p->geometry;
    }
    p->report->commands.push_back(sent);
    p->pending_commands = 1;
}

// Frames at the frame rate until the slot stops running or the limit is used up.
void PlayUntilIdle(Player *p, const ScenarioStep &step) {
    const int32_t rate = p->options->frame_rate;
    int64_t played = 0;
    for (int64_t k = 0; SlotRunning(p, uint32_t(step.slot)) && played < step.duration_ms; ++k) {
        const int32_t ms = int32_t((k + 1) * 1000 / rate - k * 1000 / rate);
        PlayFrame(p, ms);
        played += ms;
    }
    if (!SlotRunning(p, uint32_t(step.slot))) return;
    RunWarning warning;
    warning.name = "wait-idle-limit";
    warning.frame = p->frame;
    warning.message = "line " + std::to_string(step.line) + ": slot " + std::to_string(step.slot) +
                      " still runs after " + std::to_string(step.duration_ms) + " ms";
    AddRunWarning(p->checks, warning);
}

// Plays one scenario step (check steps play nothing).
void PlayStep(Player *p, const ScenarioStep &step) {
    switch (step.kind) {
    case STEP_COMMAND: PlayCommand(p, step); break;
    case STEP_WAIT: {
        const int32_t frames = FramesForStretch(step.duration_ms, p->options->frame_rate);
        for (int32_t i = 0; i < frames; ++i) PlayFrame(p, StepOfFrame(step.duration_ms, frames, i));
        break;
    }
    case STEP_ADVANCE: PlayFrame(p, step.duration_ms); break;
    case STEP_FINISH: PlayFrame(p, -1); break;
    case STEP_WAIT_IDLE: PlayUntilIdle(p, step); break;
    default: break;
    }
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

// Every layer a scenario names must exist in the host's scene.
bool CheckScenarioLayers(uint32_t host, const Scenario &scenario, std::string *error) {
    for (const ScenarioStep &step : scenario.steps) {
        for (const IntParam *param : {&step.p1, &step.p2}) {
            if (param->kind != PARAM_LAYER) continue;
            if (krta_find_layer(host, 0, WideText(param->layer).c_str())) continue;
            ScenarioError e;
            e.file = scenario.source == "builtin" ? scenario.name + ".scn" : scenario.source;
            e.line = step.line;
            e.column = param->column;
            e.message = "expected a layer of the scene, found @layer:" + param->layer;
            *error = FormatScenarioError(e);
            return false;
        }
    }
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
bool SetUpHost(Player *p, std::string *error) {
    const ScenePlan &plan =
        p->options->scene ? *p->options->scene : DefaultPlanOf(p->options->deliverable);
    if (!BuildScene(p->host, plan, &p->handles, error)) return false;
    p->aircraft = p->handles.aircraft;
    p->record = krta_record(p->host, p->aircraft);
    ReadSceneInfo(p->host, p->handles, &p->scene);
    p->scene.plugin = p->options->deliverable;
    if (!CheckScenarioLayers(p->host, *p->scenario, error)) return false;
    if (krta_load_plugin(p->host, p->aircraft, p->options->plugin_path.c_str()) != 1) {
        *error = "cannot load the plug-in " + p->options->plugin_path;
        if (krta_error_count(p->host)) *error += ": " + std::string(krta_error_text(p->host, 0));
        return false;
    }
    return true;
}

// The scene as the checks need it.
CheckScene ChecksSceneOf(const Player *p) {
    CheckScene scene;
    // The aircraft-specific checks know pellan and durro only.
    scene.aircraft_mask = p->options->deliverable == "pellan" ? 1 : p->options->deliverable == "durro" ? 2 : 0;
    scene.layer_names = p->scene.ids;
    auto index = [p](uint32_t handle) {
        auto found = p->scene.index_of.find(handle);
        return found == p->scene.index_of.end() ? -1 : found->second;
    };
    scene.aircraft_index = index(p->handles.aircraft);
    scene.tug_body_index = index(p->handles.tug_body);
    scene.tow_bar_index = index(p->handles.tow_bar);
    return scene;
}

// Lists CMD_INIT or CMD_TERMINATE among the commands (line 0).
void RecordLifecycle(Player *p, int32_t code, uint32_t result) {
    SentCommand sent;
    sent.frame = p->frame;
    sent.time_ms = p->time_ms;
    sent.code = code;
    sent.result = result;
    p->report->commands.push_back(sent);
}

// CMD_INIT and frame 0.
void StartPlugin(Player *p) {
    const uint32_t result = SendCommand(p, 0, CMD_INIT, 0, 0, 0.0f, 0.0f);
    RecordLifecycle(p, CMD_INIT, result);
    KrtaMemoryStats after_init = {};
    krta_memory_stats(p->host, &after_init);
    p->checks = StartChecks(ChecksSceneOf(p), after_init);
    if (!p->writing) {
        for (const int32_t i : ObservedLayers(p->checks)) p->sampled.push_back(uint32_t(i));
        p->sampled_groups = ObservedLayerGroups(p->checks);
    }
    for (const uint32_t i : p->sampled) p->sampled_handles.push_back(p->scene.handles[i]);
    p->stamps_read.assign(p->sampled.size(), 0);
    p->stamps_now.assign(p->sampled.size(), 0);
    p->read_before.assign(p->sampled.size(), 0);
    SampleFrame(p, 0, 0, FlashSample());
}

// The state at the end, CMD_TERMINATE, the host's errors and the checks' results.
void EndPlugin(Player *p) {
    RunReport *r = p->report;
    if (!p->writing) ReadAllLayers(p);  // nothing moved since the last frame was sampled
    r->final_layers = p->states;
    r->layer_ids = p->scene.ids;
    r->final_light = p->lights[KRTA_FLASH_LIGHT];
    r->simulated_ms = p->time_ms;
    krta_memory_stats(p->host, &r->memory);
    const uint32_t result = SendCommand(p, p->frame, CMD_TERMINATE, 0, 0, 0.0f, 0.0f);
    RecordLifecycle(p, CMD_TERMINATE, result);
    krta_memory_stats(p->host, &r->memory_after_terminate);
    ObserveTermination(p->checks, p->frame, r->memory_after_terminate);
    for (uint32_t i = 0; i < krta_error_count(p->host); ++i)
        r->host_errors.push_back(MaskAddresses(krta_error_text(p->host, i)));
    FinishChecks(p->checks, p->required_checks, &r->checks, &r->warnings);
    r->failed = !r->host_errors.empty();
    for (const CheckResult &c : r->checks) r->failed = r->failed || c.status == CHECK_FAILED;
}

// The whole run: CMD_INIT, the steps, a closing frame when commands came last, CMD_TERMINATE.
void PlayScenario(Player *p) {
    for (const ScenarioStep &step : p->scenario->steps)
        if (step.kind == STEP_CHECK) p->required_checks.push_back(step.check);
    StartPlugin(p);
    for (const ScenarioStep &step : p->scenario->steps) PlayStep(p, step);
    if (p->pending_commands) {
        // A closing frame without a clock step holds what the last commands did.
        ++p->frame;
        SampleFrame(p, 0, 0, FlashSample());
    }
    ClearProgress(p);
    EndPlugin(p);
}

}  // namespace

bool CheckScenarioScene(const Scenario &scenario, const ScenePlan &scene, std::string *error) {
    const uint32_t host = krta_host_create();
    SceneHandles handles;
    const bool ok = BuildScene(host, scene, &handles, error) &&
                    CheckScenarioLayers(host, scenario, error);
    krta_host_destroy(host);
    return ok;
}

int32_t FramesForStretch(int32_t duration_ms, int32_t frame_rate) {
    const int64_t frames = (int64_t(duration_ms) * frame_rate + 500) / 1000;
    return frames < 1 ? 1 : int32_t(frames);
}

int32_t StepOfFrame(int32_t duration_ms, int32_t frames, int32_t i) {
    return int32_t(int64_t(i + 1) * duration_ms / frames - int64_t(i) * duration_ms / frames);
}

bool RunScenario(const Scenario &scenario, const RunOptions &options, RunReport *report,
                 std::string *error) {
    *report = RunReport();
    report->deliverable = options.deliverable;
    report->scenario = scenario.name;
    report->source = scenario.source;
    report->frame_rate = options.frame_rate;
    if (options.coverage) report->coverage = *options.coverage, report->has_coverage = 1;
    Player p;
    p.options = &options;
    p.scenario = &scenario;
    p.report = report;
    p.planned_frames = PlannedFrames(scenario, options.frame_rate);
    p.host = krta_host_create();
    bool ok = SetUpHost(&p, error);
    if (ok && !options.run_dir.empty()) {
        ok = OpenTrace(options.run_dir, p.host, &p.scene, reinterpret_cast<uintptr_t>(&p.geometry),
                       options.with_sizes, &p.trace, error);
        p.writing = ok;
    }
    // Without a trace the call log is not read: the host only counts the calls.
    if (ok && !p.writing) krta_set_logging(p.host, 0);
    if (ok) {
        PlayScenario(&p);
        if (p.writing) {
            CloseTrace(&p.trace);
            ok = WriteSummary(options.run_dir, *report, p.scene, &p.trace, error);
        }
    }
    if (p.checks) EndChecks(p.checks);
    slip_clear_notices(p.host);
    krta_host_destroy(p.host);
    return ok;
}
