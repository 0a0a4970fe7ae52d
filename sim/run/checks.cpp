// The run checks. Each check watches the sampled frames; it applies to a run once the run
// exercises what it is about, and fails at the first frame that breaks its invariant.
#include "sim/run/checks.h"
#include "sim/run/run.h"

#include <math.h>
#include <string.h>

#include <algorithm>
#include <unordered_map>

#include "sim/scenario/scenario.h"
#include "sim/text/text.h"

namespace {

// Angles closer than this to an end position count as at the end, degrees.
const float kAngleTolerance = 1e-3f;
// Positions closer than this count as the same, m.
const double kTowTolerance = 1e-3;
const double kLightTolerance = 1e-4;
const double kPi = 3.14159265358979323846;

}  // namespace

// A strut resolved to scene indexes.
struct StrutRef {
    int32_t strut;
    int32_t axis;
    float low, high;
    std::vector<int32_t> doors;
};

struct FlashRef {
    int32_t layer;
    float y_offset;
    int32_t role;
};

struct CheckTracker {
    int32_t applies = 0;
    int32_t failed = 0;            // 1 once a frame broke it, or the run never exercised it
    int64_t first_frame = -1;      // the frame that broke it; -1: none (never exercised)
    std::string message;
    std::vector<std::string> lacking;  // layers it watches that the scene lacks
    int32_t required = 0;          // 1: the scenario requires it
};

struct CheckRun {
    CheckScene scene;
    const FrameSource *source = nullptr;
    KrtaMemoryStats baseline = {};
    std::vector<StrutRef> struts;
    std::vector<int32_t> gear_layers;          // every strut and door, for applicability
    TowFact tow = {};
    int32_t nose_strut = -1;                   // scene index of the tow's nose strut
    int32_t has_tow = 0;
    std::vector<std::pair<int32_t, int32_t>> fans;
    int32_t fans_started = 0;
    std::vector<FlashRef> flash_sources;
    int32_t upper_beacon = -1, lower_beacon = -1;
    const FlashWindowFact *flash_windows = nullptr;
    uint32_t flash_window_count = 0;
    int64_t narrowest_window_ms = 0;           // the shortest flash window; a step shorter than
                                               // it passes over none entirely
    CheckTracker trackers[CHECK_COUNT];
    std::vector<int32_t> missed_flashes;       // by flash window
    std::vector<int64_t> first_missed_frame;
    std::vector<RunWarning> warnings;
    std::unordered_map<std::string, int32_t> first_index;  // layer name -> first scene index
    // Groups of the layers the checks compare with the frame before.
    int32_t gear_group = -1, fan_group = -1, tow_group = -1;
};

const char *CheckStatusText(int32_t status) {
    switch (status) {
    case CHECK_PASSED: return "passed";
    case CHECK_FAILED: return "failed";
    case CHECK_NOT_CHECKABLE: return "not_checkable";
    default: return "not_applicable";
    }
}

namespace {

// Scene index of the first layer of that name, -1 when the scene lacks it.
int32_t IndexOf(const CheckRun *run, const char *name) {
    auto found = run->first_index.find(name);
    return found == run->first_index.end() ? -1 : found->second;
}

// Records the first failure of a check; frame -1 for a failure that no frame holds.
void FailCheck(CheckRun *run, int32_t check, int64_t frame, const std::string &message) {
    CheckTracker &t = run->trackers[check];
    t.applies = 1;
    if (t.failed) return;
    t.failed = 1;
    t.first_frame = frame;
    t.message = message;
}

// A number with four decimals, for messages.
std::string Number(double value) {
    char text[32];
    snprintf(text, sizeof text, "%.4f", value);
    return text;
}

// Notes a layer the check watches that the scene lacks (each name once).
void NoteLacking(CheckRun *run, int32_t check, const char *layer) {
    std::vector<std::string> &lacking = run->trackers[check].lacking;
    if (std::find(lacking.begin(), lacking.end(), layer) == lacking.end()) lacking.push_back(layer);
}

// "needs a, b, which the model lacks".
std::string LackingMessage(const std::vector<std::string> &lacking) {
    std::string names;
    for (const std::string &name : lacking) names += (names.empty() ? "" : ", ") + name;
    return "needs " + names + ", which the model lacks";
}

// The aircraft's struts with their doors, as scene indexes; struts the scene lacks are left out.
void ResolveGear(CheckRun *run) {
    const AircraftFacts *facts = run->scene.facts;
    for (uint32_t i = 0; i < facts->strut_count; ++i) {
        const GearStrutFact &row = facts->struts[i];
        const float low = row.end_a < row.end_b ? row.end_a : row.end_b;
        const float high = row.end_a < row.end_b ? row.end_b : row.end_a;
        StrutRef ref = {IndexOf(run, row.strut), row.axis, low, high, {}};
        if (ref.strut < 0) {
            NoteLacking(run, CHECK_GEAR_DOORS, row.strut);
            continue;
        }
        run->gear_layers.push_back(ref.strut);
        for (const char *door : row.doors) {
            if (!door) break;
            const int32_t index = IndexOf(run, door);
            if (index < 0) {
                NoteLacking(run, CHECK_GEAR_DOORS, door);
                continue;
            }
            ref.doors.push_back(index);
            run->gear_layers.push_back(index);
        }
        run->struts.push_back(ref);
    }
}

// Resolves the aircraft's facts against the scene.
void ResolveFacts(CheckRun *run) {
    const AircraftFacts *facts = run->scene.facts;
    if (!facts) return;
    ResolveGear(run);
    if (facts->tow) {
        run->tow = *facts->tow;
        run->nose_strut = IndexOf(run, facts->tow->nose_strut);
        run->has_tow = run->nose_strut >= 0;
        if (!run->has_tow)
            for (int32_t c = CHECK_TOW_NOSE_AT_BAR_END; c <= CHECK_TOW_BAR_LENGTH; ++c)
                NoteLacking(run, c, facts->tow->nose_strut);
    }
    for (uint32_t i = 0; i < facts->fan_count; ++i) {
        const int32_t a = IndexOf(run, facts->fans[i].bladed);
        const int32_t b = IndexOf(run, facts->fans[i].blurred);
        if (a >= 0 && b >= 0) run->fans.push_back({a, b});
        if (a < 0) NoteLacking(run, CHECK_FAN_TRANSPARENCY, facts->fans[i].bladed);
        if (b < 0) NoteLacking(run, CHECK_FAN_TRANSPARENCY, facts->fans[i].blurred);
    }
    for (uint32_t i = 0; i < facts->flash_source_count; ++i) {
        const FlashSourceFact &row = facts->flash_sources[i];
        const int32_t layer = IndexOf(run, row.layer);
        if (layer < 0) {
            NoteLacking(run, CHECK_LIGHT_AT_FLASH, row.layer);
            continue;
        }
        run->flash_sources.push_back({layer, row.y_offset, row.role});
        if (row.role == FLASH_ROLE_UPPER_BEACON) run->upper_beacon = layer;
        if (row.role == FLASH_ROLE_LOWER_BEACON) run->lower_beacon = layer;
    }
    if (facts->flash_cycle) {
        run->flash_windows = facts->flash_cycle->windows;
        run->flash_window_count = facts->flash_cycle->window_count;
        for (uint32_t w = 0; w < run->flash_window_count; ++w) {
            const int64_t width = int64_t(run->flash_windows[w].to_ms) - run->flash_windows[w].from_ms;
            if (w == 0 || width < run->narrowest_window_ms) run->narrowest_window_ms = width;
        }
    }
    run->missed_flashes.assign(run->flash_window_count, 0);
    run->first_missed_frame.assign(run->flash_window_count, -1);
}

// Declares the layers each check compares with the frame before, one group per check.
void WatchLayers(CheckRun *run) {
    std::vector<int32_t> gear = run->gear_layers, fans;
    for (const StrutRef &strut : run->struts) gear.push_back(strut.strut);
    for (const auto &pair : run->fans) fans.insert(fans.end(), {pair.first, pair.second});
    const FrameSource *s = run->source;
    run->gear_group = s->watch(s->context, gear.data(), uint32_t(gear.size()));
    run->fan_group = s->watch(s->context, fans.data(), uint32_t(fans.size()));
    const int32_t bar = run->scene.tow_bar_index;
    run->tow_group = s->watch(s->context, &bar, bar >= 0 ? 1 : 0);
}

// The state of a layer in this frame.
const KrtaLayerState &LayerOf(const FrameView &view, int32_t layer) {
    return *view.source->layer(view.source->context, layer);
}

// Whether the layer was placed anew in this frame (a move of a parent alone, which changes
// only the world position, does not count).
bool Placed(const FrameView &view, int32_t i) {
    const KrtaLayerState *before = view.source->layer_before(view.source->context, i);
    if (!before) return false;
    const KrtaLayerState &now = LayerOf(view, i), &then = *before;
    uint64_t a[4], b[4];  // rotation and translation, bit for bit
    static_assert(sizeof now.rotation + sizeof now.translation == sizeof a, "two vectors");
    memcpy(a, now.rotation, sizeof now.rotation);
    memcpy(a + 2, now.translation, sizeof now.translation);
    memcpy(b, then.rotation, sizeof then.rotation);
    memcpy(b + 2, then.translation, sizeof then.translation);
    return ((a[0] ^ b[0]) | (a[1] ^ b[1]) | (a[2] ^ b[2]) | (a[3] ^ b[3])) != 0;
}

// Whether any of the layers was placed anew in this frame.
bool AnyPlaced(const FrameView &view, const std::vector<int32_t> &layers) {
    for (const int32_t i : layers)
        if (Placed(view, i)) return true;
    return false;
}

// The gear doors stand open whenever a strut is between its end positions.
void ObserveGearDoors(CheckRun *run, const FrameView &view) {
    CheckTracker &tracker = run->trackers[CHECK_GEAR_DOORS];
    if (!tracker.applies && AnyPlaced(view, run->gear_layers)) tracker.applies = 1;
    for (const StrutRef &strut : run->struts) {
        const float angle = LayerOf(view, strut.strut).rotation[strut.axis];
        if (!(angle > strut.low + kAngleTolerance && angle < strut.high - kAngleTolerance))
            continue;
        for (const int32_t door : strut.doors) {
            if (fabsf(LayerOf(view, door).rotation[2]) > kAngleTolerance) continue;
            FailCheck(run, CHECK_GEAR_DOORS, view.frame,
                      "strut " + run->scene.layer_names[strut.strut] + " stands at " +
                          Number(angle) + " degrees, between its ends, while door " +
                          run->scene.layer_names[door] + " is closed");
        }
    }
}

// The layer's world position in this frame, m.
void WorldOf(const FrameView &view, int32_t layer, float out[3]) {
    view.source->world(view.source->context, layer, out);
}

// Plane direction (sin h, cos h) of a heading in degrees.
void HeadingDirection(double heading, double *x, double *z) {
    *x = sin(heading / 180.0 * kPi);
    *z = cos(heading / 180.0 * kPi);
}

// In towing: the nose gear stays at the bar's end, the wheelbase and the bar length hold.
// Checked on every frame in which the tow bar moved.
void ObserveTowing(CheckRun *run, const FrameView &view) {
    if (view.frame == 0 || !run->has_tow || run->scene.tow_bar_index < 0 ||
        run->scene.tug_body_index < 0 || run->scene.aircraft_index < 0 ||
        !Placed(view, run->scene.tow_bar_index))
        return;
    const KrtaLayerState aircraft = LayerOf(view, run->scene.aircraft_index);
    const KrtaLayerState tug = LayerOf(view, run->scene.tug_body_index);
    float aircraft_world[3], bar_world[3], tug_world[3];
    WorldOf(view, run->scene.aircraft_index, aircraft_world);
    WorldOf(view, run->scene.tow_bar_index, bar_world);
    WorldOf(view, run->scene.tug_body_index, tug_world);
    for (int32_t c = CHECK_TOW_NOSE_AT_BAR_END; c <= CHECK_TOW_BAR_LENGTH; ++c)
        run->trackers[c].applies = 1;
    // The aircraft and the tug face -z: a layer with heading H is turned to the yaw H - 180.
    double ax, az, tx, tz;
    HeadingDirection(double(aircraft.rotation[1]) + 180.0, &ax, &az);
    HeadingDirection(double(tug.rotation[1]) + 180.0, &tx, &tz);
    // The wheelbase: the nose strut stands one wheelbase ahead of the aircraft's origin.
    const KrtaLayerState &nose = LayerOf(view, run->nose_strut);
    const double L = hypot(double(nose.pivot[0]), double(nose.pivot[2]));
    const double nose_x = aircraft_world[0] + L * ax, nose_z = aircraft_world[2] + L * az;
    const double off = hypot(nose_x - bar_world[0], nose_z - bar_world[2]);
    if (off > kTowTolerance)
        FailCheck(run, CHECK_TOW_NOSE_AT_BAR_END, view.frame,
                  "the nose gear stands " + Number(off) + " m from the bar's end");
    const double wheelbase =
        hypot(bar_world[0] - aircraft_world[0], bar_world[2] - aircraft_world[2]);
    if (fabs(wheelbase - L) > kTowTolerance)
        FailCheck(run, CHECK_TOW_WHEELBASE, view.frame,
                  "the bar's end is " + Number(wheelbase) + " m from the aircraft's reference "
                  "point, the wheelbase is " + Number(L) + " m");
    const double hook_x = tug_world[0] - run->tow.hook_offset * tx;
    const double hook_z = tug_world[2] - run->tow.hook_offset * tz;
    const double length = hypot(bar_world[0] - hook_x, bar_world[2] - hook_z);
    if (fabs(length - run->tow.bar_length) > kTowTolerance)
        FailCheck(run, CHECK_TOW_BAR_LENGTH, view.frame,
                  "the bar spans " + Number(length) + " m from the tug's hook, its length is " +
                      Number(run->tow.bar_length) + " m");
}

// Each engine's two fan layers' transparencies add up to 255, from the first frame in which
// the fans are drawn at all.
void ObserveFans(CheckRun *run, const FrameView &view) {
    for (const auto &pair : run->fans)
        if (LayerOf(view, pair.first).transparency || LayerOf(view, pair.second).transparency)
            run->fans_started = 1;
    if (!run->fans_started) return;
    run->trackers[CHECK_FAN_TRANSPARENCY].applies = 1;
    for (const auto &pair : run->fans) {
        const int32_t sum =
            LayerOf(view, pair.first).transparency + LayerOf(view, pair.second).transparency;
        if (sum == 255) continue;
        FailCheck(run, CHECK_FAN_TRANSPARENCY, view.frame,
                  run->scene.layer_names[pair.first] + " and " + run->scene.layer_names[pair.second] +
                      " have transparencies adding up to " + std::to_string(sum));
    }
}

// Whether the light stands at the layer's world position raised by y_offset.
bool SamePoint(const float *light, const float *world, float y_offset) {
    const double dy = double(world[1]) + double(y_offset) - double(light[1]);
    return fabs(double(world[0]) - light[0]) <= kLightTolerance + 1e-6 * fabs(light[0]) &&
           fabs(dy) <= kLightTolerance + 1e-6 * fabs(light[1]) &&
           fabs(double(world[2]) - light[2]) <= kLightTolerance + 1e-6 * fabs(light[2]);
}

// Whether the source can be the flashing layer in this frame: a beacon while the other beacon
// is dark, a strobe while its wing light is shown.
bool SourceCanFlash(const CheckRun *run, const FrameView &view, const FlashRef &source) {
    if (!LayerOf(view, source.layer).visible) return false;
    if (source.role == FLASH_ROLE_UPPER_BEACON && run->lower_beacon >= 0)
        return LayerOf(view, run->lower_beacon).level == 0.0f;
    if (source.role == FLASH_ROLE_LOWER_BEACON && run->upper_beacon >= 0)
        return LayerOf(view, run->upper_beacon).level == 0.0f;
    return true;
}

// The light source stands at the layer that is flashing.
void ObserveFlashLight(CheckRun *run, const FrameView &view) {
    const KrtaLightState *light = view.source->light(view.source->context, KRTA_FLASH_LIGHT);
    if (!light->present) return;
    run->trackers[CHECK_LIGHT_AT_FLASH].applies = 1;
    const float *position = light->record.position;
    for (const FlashRef &source : run->flash_sources) {
        float world[3];
        WorldOf(view, source.layer, world);
        if (!SamePoint(position, world, source.y_offset)) continue;
        if (SourceCanFlash(run, view, source)) return;
        FailCheck(run, CHECK_LIGHT_AT_FLASH, view.frame,
                  "the light stands at " + run->scene.layer_names[source.layer] +
                      ", which is not the layer flashing");
        return;
    }
    FailCheck(run, CHECK_LIGHT_AT_FLASH, view.frame,
              "the light stands at (" + Number(position[0]) + ", " + Number(position[1]) + ", " +
                  Number(position[2]) + "), at none of the flashing layers");
}

// No block is allocated or resized after CMD_INIT.
void ObserveAllocation(CheckRun *run, const FrameView &view) {
    run->trackers[CHECK_NO_ALLOCATION_AFTER_INIT].applies = 1;
    const uint64_t now = view.memory.allocations + view.memory.resizes;
    const uint64_t then = run->baseline.allocations + run->baseline.resizes;
    if (now > then)
        FailCheck(run, CHECK_NO_ALLOCATION_AFTER_INIT, view.frame,
                  CountText(now - then, "block") + " allocated or resized after CMD_INIT");
}

// Counts the flash windows that one clock step passed over entirely, so that neither the frame
// before nor this frame shows them. A window passed over starts at or after the step's start and
// ends by its end, so a step shorter than every window passes over none.
void ObserveFlashWindows(CheckRun *run, const FrameView &view, const FlashSample &f) {
    if (!f.valid || !f.beacon_running_before) return;
    const int64_t cycle = f.beacon_cycle_ms;
    if (!view.advanced || view.step_ms <= 0 || !f.beacon_running_after || cycle <= 0) return;
    if (view.step_ms < run->narrowest_window_ms) return;
    const int64_t e0 = f.beacon_elapsed_before, e1 = e0 + view.step_ms;
    if (e1 % cycle != f.beacon_elapsed_after) return;  // the cycle restarted during the step
    const FlashWindowFact *windows = run->flash_windows;
    for (uint32_t w = 0; w < run->flash_window_count; ++w) {
        if (windows[w].strobe && !f.strobe_live) continue;
        for (int64_t k = e0 / cycle; k <= e1 / cycle; ++k) {
            const int64_t a = windows[w].from_ms + k * cycle, b = windows[w].to_ms + k * cycle;
            const bool before_window = windows[w].from_included ? e0 < a : e0 <= a;
            if (!before_window || e1 < b) continue;
            if (run->missed_flashes[w]++ == 0) run->first_missed_frame[w] = view.frame;
        }
    }
}

// One warning for each kind of flash that some step passed over.
void AddFlashWarnings(CheckRun *run) {
    const FlashWindowFact *windows = run->flash_windows;
    for (uint32_t w = 0; w < run->flash_window_count; ++w) {
        if (!run->missed_flashes[w]) continue;
        RunWarning warning;
        warning.name = "flash-not-shown";
        warning.frame = run->first_missed_frame[w];
        warning.message = std::to_string(run->missed_flashes[w]) + " " + windows[w].name +
                          " flash(es) of " + std::to_string(windows[w].to_ms - windows[w].from_ms) +
                          " ms fell between two frames, so no frame shows them (first in frame " +
                          std::to_string(run->first_missed_frame[w]) +
                          "); a higher frame rate shows them";
        run->warnings.push_back(warning);
    }
}

}  // namespace

CheckRun *StartChecks(const CheckScene &scene, const KrtaMemoryStats &memory_after_init,
                      const FrameSource *source) {
    CheckRun *run = new CheckRun;
    run->scene = scene;
    run->source = source;
    run->baseline = memory_after_init;
    run->first_index.reserve(scene.layer_names.size());
    for (size_t i = 0; i < scene.layer_names.size(); ++i)
        run->first_index.emplace(scene.layer_names[i], int32_t(i));  // keeps the first
    ResolveFacts(run);
    WatchLayers(run);
    return run;
}

void ObserveFrame(CheckRun *run, const FrameView &view, const FlashSample &flash) {
    // The gear, tow and fan checks compare or read the layers of their groups: when none of them
    // can differ from the frame before, which they saw, they would decide what they decided then.
    const FrameSource *s = view.source;
    if (s->may_differ(s->context, run->gear_group)) ObserveGearDoors(run, view);
    if (s->may_differ(s->context, run->tow_group)) ObserveTowing(run, view);
    if (s->may_differ(s->context, run->fan_group)) ObserveFans(run, view);
    ObserveFlashLight(run, view);
    ObserveAllocation(run, view);
    ObserveFlashWindows(run, view, flash);
}

void ObserveTermination(CheckRun *run, int64_t last_frame, const KrtaMemoryStats &memory) {
    run->trackers[CHECK_MEMORY_RELEASED].applies = 1;
    if (memory.blocks_in_use != 0)
        FailCheck(run, CHECK_MEMORY_RELEASED, last_frame,
                  CountText(memory.blocks_in_use, "block") + " (" +
                      std::to_string(memory.bytes_in_use) + " bytes) still in use after CMD_TERMINATE");
}

void PeekChecks(const CheckRun *run, std::vector<CheckResult> *results) {
    results->clear();
    for (int32_t c = 0; c < CHECK_COUNT; ++c) {
        const CheckTracker &t = run->trackers[c];
        CheckResult r;
        r.name = kCheckNames[c];
        r.status = t.failed ? CHECK_FAILED
                   : !t.lacking.empty() && (t.applies || t.required) ? CHECK_NOT_CHECKABLE
                   : t.applies ? CHECK_PASSED : CHECK_NOT_APPLICABLE;
        r.first_frame = t.first_frame;
        r.message = r.status == CHECK_NOT_CHECKABLE ? LackingMessage(t.lacking) : t.message;
        results->push_back(r);
    }
}

void FinishChecks(CheckRun *run, const std::vector<std::string> &required,
                  std::vector<CheckResult> *results, std::vector<RunWarning> *warnings) {
    // A plug-in other than pellan and durro is held only to the checks for any plug-in: the
    // aircraft-specific ones a scenario requires do not apply to it.
    for (const std::string &name : required)
        for (int32_t c = 0; c < CHECK_COUNT; ++c)
            if (name == kCheckNames[c]) run->trackers[c].required = 1;
    for (const std::string &name : required)
        for (int32_t c = 0; c < CHECK_COUNT; ++c)
            if (name == kCheckNames[c] && !run->trackers[c].applies && run->trackers[c].lacking.empty() &&
                (run->scene.facts != nullptr || c >= CHECK_NO_ALLOCATION_AFTER_INIT))
                FailCheck(run, c, -1, "the scenario requires this check, but the run never "
                                     "exercised it");
    PeekChecks(run, results);
    AddFlashWarnings(run);
    *warnings = run->warnings;
}

void EndChecks(CheckRun *run) { delete run; }

// --- The checks as a listener of the run ----------------------------------------------------

// The beacon cycle as the host follows it: the cycle restarts when the beacon lamp is switched
// on, stops when it is switched off, and moves on with the clock steps the host sends.
struct FlashFollow {
    const FlashCycleFact *cycle = nullptr;  // null: the aircraft's flashes are not followed
    uint32_t beacon_lamp = 0;               // the aircraft's beacon lamp layer
    uint32_t wing_lamp = 0;                 // its wing-light layer (0: none)
    int32_t beacons_on = 0;
    int32_t position_ms = 0;                // ms into the cycle
    int32_t strobes_on = 0;                 // the strobe slot runs (CMD_REMAINING)
    int32_t strobe_lit = 0;                 // before this frame's clock step the strobes could
                                            // light the scene (beacons, strobes and wing lights
                                            // on)
    uint64_t light_sets = 0;                // the flash light's sets before the frame's lighting
};

struct RunChecks {
    CheckRun *run = nullptr;                // null until CMD_INIT was answered
    RunOpening opening;
    CheckScene scene;
    std::vector<std::string> required;
    FlashFollow flash;
};

namespace {

RunChecks *ChecksOf(void *context) { return static_cast<RunChecks *>(context); }

// The scene as the checks need it: the layer names and the scene indexes of the objects the
// checks hold to the aircraft.
CheckScene ChecksSceneOf(const RunOpening &o, const AircraftFacts *facts) {
    CheckScene scene;
    scene.facts = facts;
    scene.layer_names = o.scene->ids;
    auto index = [&o](uint32_t handle) {
        auto found = o.scene->index_of.find(handle);
        return found == o.scene->index_of.end() ? -1 : found->second;
    };
    scene.aircraft_index = index(o.handles->aircraft);
    scene.tug_body_index = index(o.handles->tug_body);
    scene.tow_bar_index = index(o.handles->tow_bar);
    return scene;
}

// The flash layers the host follows, found under the aircraft as the plug-in finds them.
void SetUpFlashFollow(RunChecks *c, const AircraftFacts *facts) {
    if (!facts || !facts->flash_cycle) return;
    const FlashCycleFact *cycle = facts->flash_cycle;
    const uint32_t host = c->opening.host, aircraft = c->opening.aircraft;
    c->flash.beacon_lamp = krta_find_layer(host, aircraft, WideText(cycle->beacon_lamp).c_str());
    c->flash.wing_lamp = krta_find_layer(host, aircraft, WideText(cycle->wing_lamp).c_str());
    if (c->flash.beacon_lamp) c->flash.cycle = cycle;
}

bool OpenedChecks(void *context, const RunOpening &opening, std::string *) {
    RunChecks *c = ChecksOf(context);
    c->opening = opening;
    const AircraftFacts *facts = FindAircraftFacts(opening.options->deliverable);
    SetUpFlashFollow(c, facts);
    c->scene = ChecksSceneOf(opening, facts);
    return true;
}

// Follows one call a command made: the beacon lamp switched on restarts the cycle and off stops
// it; a clock step the plug-in sent its own object moves the cycle on (a finish-at-once to the
// end of a cycle, where it starts again).
void HearCall(void *context, int64_t, int32_t, const KrtaCall &call) {
    RunChecks *c = ChecksOf(context);
    FlashFollow *f = &c->flash;
    if (!f->cycle) return;
    if (call.function == KRTA_FN_SWITCH_LAYER && call.handle == f->beacon_lamp) {
        f->beacons_on = call.code != 0;
        f->position_ms = 0;
    }
    if (call.function == KRTA_FN_MOVE_ACTION && call.handle == c->opening.aircraft &&
        call.code == CMD_ADVANCE) {
        const int32_t step = int32_t(call.int_args[0]);
        if (step == -1) f->position_ms = 0;
        else if (step > 0)
            f->position_ms = int32_t((int64_t(f->position_ms) + step) % f->cycle->cycle_ms);
    }
}

// After CMD_INIT and each scenario command: whether the strobes run, as CMD_REMAINING tells
// (an endless run: -1); CMD_INIT's answer starts the checks on the memory it left.
void HearAnswer(void *context, const SentCommand &sent) {
    RunChecks *c = ChecksOf(context);
    if (sent.line == 0 && sent.code == CMD_TERMINATE) return;
    if (c->flash.cycle)
        c->flash.strobes_on = c->opening.ask_remaining(c->opening.run, SLOT_STROBES) != 0;
    if (sent.line != 0 || sent.code != CMD_INIT || c->run) return;
    KrtaMemoryStats after_init = {};
    krta_memory_stats(c->opening.host, &after_init);
    c->run = StartChecks(c->scene, after_init, c->opening.source);
}

// Before a frame's clock step: whether the strobes could light the scene (they run, the wing
// lights are shown); before its lighting refresh, the flash light's sets so far.
void HearSending(void *context, int64_t, int32_t code) {
    RunChecks *c = ChecksOf(context);
    FlashFollow *f = &c->flash;
    if (!f->cycle) return;
    if (code == CMD_ADVANCE) {
        f->strobe_lit = 0;
        if (!f->beacons_on || !f->strobes_on || !f->wing_lamp) return;
        KrtaLayerState wing = {};
        krta_layer_states(c->opening.host, &f->wing_lamp, 1, 0, &wing);
        f->strobe_lit = wing.visible;
    } else if (code == CMD_LIGHTING && f->strobe_lit) {
        f->light_sets = krta_light_sets(c->opening.host, KRTA_FLASH_LIGHT);
    }
}

// The beacon cycle around the frame's clock step of step_ms, and whether the strobes lit the
// scene: they could, and the frame's lighting refresh touched the light (the plug-in leaves it
// alone while its illumination switch is off). The cycle then moves on.
FlashSample FollowStep(RunChecks *c, int32_t step_ms) {
    FlashFollow *f = &c->flash;
    FlashSample s;
    if (!f->cycle) return s;
    s.valid = 1;
    s.beacon_cycle_ms = f->cycle->cycle_ms;
    s.beacon_running_before = s.beacon_running_after = f->beacons_on;
    s.beacon_elapsed_before = f->position_ms;
    s.beacon_elapsed_after =
        step_ms < 0 ? 0 : int32_t((int64_t(f->position_ms) + step_ms) % f->cycle->cycle_ms);
    s.strobe_live =
        f->strobe_lit && krta_light_sets(c->opening.host, KRTA_FLASH_LIGHT) != f->light_sets;
    f->position_ms = s.beacon_elapsed_after;
    return s;
}

void HearFrame(void *context, const FrameView &view) {
    RunChecks *c = ChecksOf(context);
    if (!c->run) return;
    ObserveFrame(c->run, view, view.advanced ? FollowStep(c, view.step_ms) : FlashSample());
}

// After CMD_TERMINATE: the memory it left, then every check's result and the warnings after
// the run's own.
void ReportChecks(void *context, RunReport *report) {
    RunChecks *c = ChecksOf(context);
    if (!c->run) return;
    ObserveTermination(c->run, report->frames - 1, report->memory_after_terminate);
    std::vector<RunWarning> warnings;
    FinishChecks(c->run, c->required, &report->checks, &warnings);
    report->warnings.insert(report->warnings.end(), warnings.begin(), warnings.end());
}

}  // namespace

RunChecks *MakeRunChecks() { return new RunChecks; }

RunObserver ObserverOfRunChecks(RunChecks *checks) {
    RunObserver o;
    o.context = checks;
    o.listens = RUN_HEARS_COMMAND_CALLS;
    o.opened = OpenedChecks;
    o.sending = HearSending;
    o.call = HearCall;
    o.answered = HearAnswer;
    o.frame = HearFrame;
    o.report = ReportChecks;
    return o;
}

void RequireRunCheck(RunChecks *checks, const std::string &name) { checks->required.push_back(name); }

void PeekChecksOf(const RunChecks *checks, std::vector<CheckResult> *results) {
    if (checks->run) PeekChecks(checks->run, results);
    else results->clear();
}

void FreeRunChecks(RunChecks *checks) {
    if (checks->run) EndChecks(checks->run);
    delete checks;
}
