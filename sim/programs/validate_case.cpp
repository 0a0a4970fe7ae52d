// Playing validation cases on the stand-in host and watching the plug-in's calls.
#include "sim/programs/validate_case.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "core/commands.h"
#include "host/stand_in.h"
#include "sim/platform/platform.h"
#include "sim/trace/trace.h"
#include "sim/run/run.h"
#include "sim/scene/scene.h"

namespace {

// A stretch of memory whose addresses a record names by what it is, not by where it lies.
struct NamedRange {
    uintptr_t base;
    uintptr_t size;
    std::string name;
};

// One host a case plays on, with the records the caller owns that commands point at.
struct CaseHost {
    CaseOptions options;
    uint32_t host = 0;
    SceneHandles handles;
    GeometryRecord geometry = {};
    PathState path = {};
    int64_t frame = 0;
    uint32_t errors_seen = 0;
    uint64_t grants_seen = 0;       // allocations and resizes granted so far
    int32_t initialised = 0;        // CMD_INIT returned
    int32_t sent_finite = 1;        // every real sent so far was finite
    uintptr_t stack_anchor = 0;     // an address in the playing thread's stack
    std::vector<NamedRange> ranges;
    int64_t blocks = 0;             // blocks named so far
    std::vector<std::string> *record = nullptr;
    CaseFinding *finding = nullptr;
    // Where the command in flight came from.
    int32_t step = -1, line = 0;
    int32_t status_line = 0;        // > 0: the line the status channel is told instead of line
};

// Notes a finding unless one was noted already.
void Find(CaseHost *h, const std::string &invariant, const std::string &message, int32_t code) {
    if (h->finding->found) return;
    h->finding->found = 1;
    h->finding->invariant = invariant;
    h->finding->message = message;
    h->finding->step = h->step;
    h->finding->line = h->line;
    h->finding->code = code;
    h->finding->frame = h->frame;
}

// A value as a record writes it: a plain number as itself (the outputs' rule, MayBeAddress);
// an address by the named range it points into with the offset (its end included, for the end
// pointers a plug-in keeps), the plug-in's stack, a module and offset, or the number itself, so
// that the records of two hosts compare equal exactly when the plug-in did the same on both.
std::string NameValue(const CaseHost &h, intptr_t value) {
    const uintptr_t v = uintptr_t(value);
    char text[160];
    if (!MayBeAddress(value)) {
        snprintf(text, sizeof text, "%lld", (long long)value);
        return text;
    }
    for (size_t i = h.ranges.size(); i-- > 0;) {
        const NamedRange &r = h.ranges[i];
        if (v >= r.base && v - r.base <= r.size) {
            snprintf(text, sizeof text, "%s+%llu", r.name.c_str(), (unsigned long long)(v - r.base));
            return text;
        }
    }
    if (v <= h.stack_anchor && h.stack_anchor - v < (uintptr_t(8) << 20)) return "stack";
    std::string module;
    uintptr_t offset = 0;
    if (ModuleOffset(v, &module, &offset)) {
        snprintf(text, sizeof text, "%s+%llu", module.c_str(), (unsigned long long)offset);
        return text;
    }
    snprintf(text, sizeof text, "%lld", (long long)value);
    return text;
}

// A real as a record and a replay file write it: exact, and the same text on every build.
std::string RealText(float v) {
    if (isnan(v)) return "nan";
    if (isinf(v)) return v > 0 ? "inf" : "-inf";
    char text[48];
    snprintf(text, sizeof text, "%.9g", double(v));
    return text;
}

// Whether n reals are all finite.
bool AllFinite(const float *v, int n) {
    for (int i = 0; i < n; ++i)
        if (!isfinite(v[i])) return false;
    return true;
}

// Whether every real a logged call handed to the host is finite: the reals of a command, a
// placement, a light level, a vector filled or copied, a light's position and range.
bool CallRealsFinite(const KrtaCall &call) {
    switch (call.function) {
    case KRTA_FN_MOVE_ACTION: return AllFinite(call.real_args, 2);
    case KRTA_FN_MOVE_LAYER:
    case KRTA_FN_COPY_3D:
        return (!call.has_a || AllFinite(call.vector_a, 4)) && (!call.has_b || AllFinite(call.vector_b, 4));
    case KRTA_FN_SET_3D:
    case KRTA_FN_SET_LIGHT: return !call.has_a || AllFinite(call.vector_a, 4);
    case KRTA_FN_EXT_RECALL_FUNCTION:
        return call.code != KRTA_PROP_LIGHT_LEVEL || AllFinite(call.real_args, 1);
    default: return true;
    }
}

// Remembers the ranges a call hands out (a block, a layer's level reals, an object's record).
void NoteRanges(CaseHost *h, const KrtaCall &c) {
    if ((c.function == KRTA_FN_ALLOC_MEMORY || c.function == KRTA_FN_RESIZE_MEMORY) && c.result) {
        const intptr_t size = c.function == KRTA_FN_ALLOC_MEMORY ? c.int_args[0] : c.int_args[1];
        h->ranges.push_back({uintptr_t(c.result), uintptr_t(size), "block" + std::to_string(++h->blocks)});
    } else if (c.function == KRTA_FN_EXT_FUNCTION && c.code == KRTA_PROP_LIGHT_LEVEL && c.result) {
        h->ranges.push_back({uintptr_t(c.result), KRTA_LEVEL_REALS * sizeof(float),
                             "levels" + std::to_string(c.handle)});
    } else if (c.function == KRTA_FN_MOVE_ACTION && c.code == CMD_GET_RECORD && c.result) {
        h->ranges.push_back({uintptr_t(c.result), sizeof(tagKRTAFILE), "record" + std::to_string(c.handle)});
    }
}

// One logged call as a record line; addresses named.
std::string CallLine(CaseHost *h, const KrtaCall &c) {
    std::string line = std::string("  ") + HostFunctionName(c.function) + " h=" + std::to_string(c.handle) +
                       " c=" + std::to_string(c.code);
    NoteRanges(h, c);
    line += " i=" + NameValue(*h, c.int_args[0]) + "," + NameValue(*h, c.int_args[1]);
    line += " r=" + RealText(c.real_args[0]) + "," + RealText(c.real_args[1]);
    if (c.has_a) {
        line += " a=";
        for (int i = 0; i < 4; ++i) line += (i ? "," : "") + RealText(c.vector_a[i]);
    }
    if (c.has_b) {
        line += " b=";
        for (int i = 0; i < 4; ++i) line += (i ? "," : "") + RealText(c.vector_b[i]);
    }
    if (c.name[0]) {
        line += " n=";
        for (const wchar_t *p = c.name; *p; ++p) line += *p < 128 ? char(*p) : '?';
    }
    line += " = " + NameValue(*h, c.result) + " d=" + std::to_string(c.depth);
    return line;
}

// Whether a host error is about a handle the host does not know.
bool IsUnknownHandle(const std::string &error) {
    return error.find("unknown layer") != std::string::npos ||
           error.find("unknown host") != std::string::npos ||
           error.find("is not an object") != std::string::npos;
}

// Looks at what the last host command left: its calls (into the record, and each for its reals
// and its grants), the host's new errors. Empties the call log.
void Inspect(CaseHost *h, int32_t code) {
    const uint32_t calls = krta_call_count(h->host);
    for (uint32_t i = 0; i < calls; ++i) {
        const KrtaCall &c = *krta_call_at(h->host, i);
        const std::string line = CallLine(h, c);
        if (h->record) h->record->push_back(line);
        if (h->sent_finite && !CallRealsFinite(c))
            Find(h, "finite-reals",
                 std::string(HostFunctionName(c.function)) + " got a real that is not finite, though every "
                 "real the plug-in was sent was finite:" + line.substr(1), code);
        const bool grant = (c.function == KRTA_FN_ALLOC_MEMORY || c.function == KRTA_FN_RESIZE_MEMORY);
        if (grant && h->initialised && h->options.check_allocations)
            Find(h, "no-allocation-after-init",
                 std::string("KRTA_") + HostFunctionName(c.function) + " of " + std::to_string(c.int_args[c.function == KRTA_FN_ALLOC_MEMORY ? 0 : 1]) +
                     " bytes after CMD_INIT", code);
    }
    krta_clear_log(h->host);
    const uint32_t errors = krta_error_count(h->host);
    for (uint32_t i = h->errors_seen; i < errors; ++i) {
        const std::string error = krta_error_text(h->host, i);
        Find(h, IsUnknownHandle(error) ? "unknown-handle" : "host-error", "host error: " + error, code);
    }
    h->errors_seen = errors;
}

// Sends one host command, records it and what it did.
uint32_t Send(CaseHost *h, int32_t code, intptr_t p1, intptr_t p2, float p3, float p4) {
    if (!isfinite(p3) || !isfinite(p4)) h->sent_finite = 0;
    if (h->options.note_status)
        NoteStatusEnter(RUN_PHASE_COMMAND, code, h->frame, 0, h->status_line > 0 ? h->status_line : h->line);
    const uint32_t result = krta_send(h->host, h->handles.aircraft, code, p1, p2, p3, p4);
    if (h->options.note_status) NoteStatusLeave(h->host);
    if (h->record)
        h->record->push_back("F" + std::to_string(h->frame) + " send " + std::to_string(code) + " " +
                             NameValue(*h, p1) + " " + NameValue(*h, p2) + " " + RealText(p3) + " " +
                             RealText(p4) + " = " + NameValue(*h, intptr_t(int32_t(result))));
    Inspect(h, code);
    return result;
}

// One frame: the advance and the lighting refresh, as the simulator plays it.
void Frame(CaseHost *h, int32_t step_ms) {
    ++h->frame;
    Send(h, CMD_ADVANCE, step_ms, 0, 0.0f, 0.0f);
    Send(h, CMD_LIGHTING, 0, 0, 0.0f, 0.0f);
}

// What an integer parameter stands for on this host.
intptr_t Resolve(CaseHost *h, const IntParam &p) {
    switch (p.kind) {
    case PARAM_AIRCRAFT: return h->handles.aircraft;
    case PARAM_CARRIER: return h->handles.carrier;
    case PARAM_LAYER:
        return h->options.layers ? LayerHandleOf(*h->options.layers, h->handles, p.layer) : 0;
    case PARAM_GEOMETRY: return reinterpret_cast<intptr_t>(&h->geometry);
    case PARAM_PATH: return reinterpret_cast<intptr_t>(&h->path);
    default: return p.number;
    }
}

// Writes the path statement's fields into the host's PathState.
void SetPathFields(CaseHost *h, const ScenarioStep &step) {
    if (step.path_fields.empty()) h->path = PathState();
    uint32_t count = 0;
    const PathFieldInfo *fields = PathFields(&count);
    for (const PathFieldValue &v : step.path_fields) {
        if (v.field < 0 || uint32_t(v.field) >= count) continue;
        unsigned char *at = reinterpret_cast<unsigned char *>(&h->path) + fields[v.field].offset;
        if (fields[v.field].kind == PATH_FIELD_HANDLE) {
            const uint32_t handle = uint32_t(Resolve(h, v.handle));
            memcpy(at, &handle, sizeof handle);
        } else {
            const float reals[4] = {v.reals[0], v.reals[1], v.reals[2], 0.0f};
            memcpy(at, reals, fields[v.field].kind == PATH_FIELD_REAL ? 4 : 16);
        }
    }
}

// Makes the host, its scene and the plug-in on the aircraft, and sends CMD_INIT; false (with a
// finding) when that fails.
bool OpenHost(CaseHost *h, const CaseOptions &options, std::vector<std::string> *record,
              CaseFinding *finding, uintptr_t stack_anchor) {
    h->options = options;
    h->record = record;
    h->finding = finding;
    h->stack_anchor = stack_anchor;
    h->host = krta_host_create();
    for (int32_t i = 0; i < options.pad_layers; ++i)
        krta_add_layer(h->host, 0, (L"validate-pad-" + std::to_wstring(i)).c_str(), 0, 0, 0, 0);
    std::string problem;
    if (!BuildScene(h->host, *options.scene, &h->handles, &problem)) {
        Find(h, "loads", "the scene cannot be built: " + problem, CMD_INIT);
        return false;
    }
    h->step = CASE_STEP_LOADING;
    if (options.note_status) {
        NoteStatusHost(h->host);
        NoteStatusPlugin(options.plugin_path);
        NoteStatusEnter(RUN_PHASE_LOADING, 0, 0, 0, 0);
    }
    const int32_t loaded = krta_load_plugin(h->host, h->handles.aircraft, options.plugin_path.c_str());
    if (options.note_status) NoteStatusLeave(h->host);
    if (loaded != 1) {
        const std::string error = krta_error_count(h->host) ? krta_error_text(h->host, 0) : "";
        const bool no_entry = error.find("has no export") != std::string::npos;
        Find(h, no_entry ? "has-export" : "loads", no_entry ? error : "the plug-in cannot be loaded: " + error,
             CMD_INIT);
        return false;
    }
    tagKRTAFILE *own = krta_record(h->host, h->handles.aircraft);
    h->ranges.push_back({reinterpret_cast<uintptr_t>(own), sizeof(tagKRTAFILE), "record"});
    h->ranges.push_back({reinterpret_cast<uintptr_t>(&h->geometry), sizeof h->geometry, "geometry"});
    h->ranges.push_back({reinterpret_cast<uintptr_t>(&h->path), sizeof h->path, "path"});
    krta_clear_log(h->host);
    h->errors_seen = krta_error_count(h->host);
    if (options.fail_allocation_after >= 0) krta_fail_memory_once(h->host, options.fail_allocation_after);
    h->step = -1;
    const uint32_t answer = Send(h, CMD_INIT, 0, 0, 0.0f, 0.0f);
    if (answer != 1 && options.fail_allocation_after < 0)
        Find(h, "init-answers", "CMD_INIT answered " + std::to_string(int32_t(answer)) + ", not 1", CMD_INIT);
    h->initialised = 1;
    return true;
}

// Plays one scenario step on the host.
void PlayStep(CaseHost *h, const ScenarioStep &step, int32_t index) {
    h->step = index;
    h->line = step.line;
    switch (step.kind) {
    case STEP_COMMAND:
        Send(h, step.code, Resolve(h, step.p1), Resolve(h, step.p2), step.p3, step.p4);
        break;
    case STEP_ADVANCE: Frame(h, step.duration_ms); break;
    case STEP_FINISH: Frame(h, -1); break;
    case STEP_WAIT: {
        const int64_t frames = FramesForStretch(step.duration_ms, CASE_FRAME_RATE);
        for (int64_t i = 0; i < frames; ++i) Frame(h, StepOfFrame(step.duration_ms, frames, i));
        break;
    }
    case STEP_PATH: SetPathFields(h, step); break;
    default: break;
    }
}

// Sends CMD_TERMINATE, checks that the plug-in gave back every block, destroys the host.
void CloseHost(CaseHost *h) {
    h->step = -2;
    h->line = 0;
    const uint32_t answer = Send(h, CMD_TERMINATE, 0, 0, 0.0f, 0.0f);
    if (answer != 1 && h->options.fail_allocation_after < 0)
        Find(h, "terminate-answers", "CMD_TERMINATE answered " + std::to_string(int32_t(answer)) + ", not 1",
             CMD_TERMINATE);
    KrtaMemoryStats memory = {};
    krta_memory_stats(h->host, &memory);
    if (memory.blocks_in_use != 0)
        Find(h, "memory-released",
             std::to_string(memory.blocks_in_use) + " blocks (" + std::to_string(memory.bytes_in_use) +
                 " bytes) of host memory still in use after CMD_TERMINATE",
             CMD_TERMINATE);
    krta_host_destroy(h->host);
    h->host = 0;
}

// An address in the calling thread's stack, below which the plug-in's frames lie.
uintptr_t StackAnchor() {
    volatile char here = 0;
    return reinterpret_cast<uintptr_t>(&here);
}

// A scenario of one text, read as the simulator reads it.
Scenario ScenarioOf(const std::string &text) {
    Scenario s;
    ScenarioError error;
    ParseScenario(text, "case.scn", &s, &error);
    return s;
}

// The parameter sets each code is tried with: zero, one, minus one and the bounds.
struct ParamSet {
    const char *p1, *p2;
    float p3, p4;
};
const ParamSet kParamSets[] = {
    {"0", "0", 0.0f, 0.0f},
    {"1", "1", 1.0f, 1.0f},
    {"-1", "-1", -1.0f, -1.0f},
    {"100", "100", 90.0f, 360.0f},
    {"2147483647", "2147483647", 1e6f, 1e6f},
    {"-2147483648", "-2147483648", -1e6f, -1e6f},
};

// The codes a host may send between CMD_INIT and CMD_TERMINATE.
std::vector<int32_t> HostCodes() {
    std::vector<int32_t> codes = {CMD_LIGHTING, CMD_REMAINING, CMD_GET_RECORD, CMD_ADVANCE, CMD_RESET};
    for (int32_t slot = 1; slot <= 63; ++slot) codes.push_back(slot);
    return codes;
}

// The send line of a code with one parameter set; the record-reading slots get their record
// (or none, for the zero set) and the landing run its carrier.
std::string SendLine(int32_t code, const ParamSet &p, bool zero) {
    std::string p1 = p.p1, p2 = p.p2;
    // The clock's own step, as a scenario writes it: the finish-at-once advance for -1, the
    // longest stretch a step may take for the bounds.
    if (code == CMD_ADVANCE) {
        if (p1 == "-1") return "finish";
        const long long ms = strtoll(p1.c_str(), nullptr, 10);
        return "advance " + std::to_string(ms < 0 ? 0 : std::min<long long>(ms, SCENARIO_MAX_DURATION_MS));
    }
    if (code == SLOT_GEOMETRY) p1 = zero ? "0" : "@geometry";
    if (code == SLOT_PATH_STEP) p1 = zero ? "0" : "@path";
    if (code == SLOT_LANDING_RUN) p2 = zero ? "0" : "@carrier";
    return "send " + std::to_string(code) + " " + p1 + " " + p2 + " " + RealText(p.p3) + " " + RealText(p.p4);
}

}  // namespace

void PlayCase(const CaseOptions &options, const Scenario &scenario, std::vector<std::string> *record,
              CaseFinding *finding) {
    CaseHost h;
    if (OpenHost(&h, options, record, finding, StackAnchor())) {
        for (size_t i = 0; i < scenario.steps.size(); ++i) PlayStep(&h, scenario.steps[i], int32_t(i));
        CloseHost(&h);
    } else {
        krta_host_destroy(h.host);
    }
}

void PlayCasePair(const CaseOptions &options_a, const Scenario &a, const CaseOptions &options_b,
                  const Scenario &b, std::vector<std::string> *record_a,
                  std::vector<std::string> *record_b, CaseFinding *finding) {
    CaseHost ha, hb;
    const uintptr_t anchor = StackAnchor();
    const bool open_a = OpenHost(&ha, options_a, record_a, finding, anchor);
    const bool open_b = open_a && OpenHost(&hb, options_b, record_b, finding, anchor);
    if (open_a && open_b) {
        const size_t n = std::max(a.steps.size(), b.steps.size());
        for (size_t i = 0; i < n; ++i) {
            if (i < a.steps.size()) PlayStep(&ha, a.steps[i], int32_t(i));
            if (i < b.steps.size()) PlayStep(&hb, b.steps[i], int32_t(i));
        }
        CloseHost(&ha);
        CloseHost(&hb);
        return;
    }
    if (ha.host) krta_host_destroy(ha.host);
    if (hb.host) krta_host_destroy(hb.host);
}

void PlayCaseThreads(const CaseOptions &options, const Scenario &scenario, int32_t threads,
                     std::vector<std::vector<std::string>> *records, CaseFinding *finding) {
    records->assign(size_t(threads), {});
    std::vector<CaseFinding> findings(static_cast<size_t>(threads));
    std::vector<std::thread> running;
    // The status channel is one record: the first thread's host tells it where it is.
    CaseOptions quiet = options;
    quiet.note_status = 0;
    for (int32_t t = 0; t < threads; ++t)
        running.emplace_back([&, t] {
            PlayCase(t == 0 ? options : quiet, scenario, &(*records)[size_t(t)], &findings[size_t(t)]);
        });
    for (std::thread &t : running) t.join();
    for (const CaseFinding &f : findings)
        if (f.found && !finding->found) *finding = f;
}

void PlayCaseStarved(const CaseOptions &options, const Scenario &scenario, CaseFinding *finding,
                     int64_t *refused) {
    // The grants of a whole run: every one of them is refused once, in a run of its own.
    CaseOptions counted = options;
    counted.check_allocations = 0;
    uint64_t grants = 0;
    {
        CaseFinding ignored;
        CaseHost h;
        if (!OpenHost(&h, counted, nullptr, &ignored, StackAnchor())) {
            krta_host_destroy(h.host);
            return;
        }
        for (size_t i = 0; i < scenario.steps.size(); ++i) PlayStep(&h, scenario.steps[i], int32_t(i));
        KrtaMemoryStats memory = {};
        krta_memory_stats(h.host, &memory);
        grants = memory.allocations + memory.resizes;
        CloseHost(&h);
    }
    for (uint64_t n = 0; n <= grants && !finding->found; ++n) {
        CaseOptions starved = counted;
        starved.fail_allocation_after = int64_t(n);
        PlayCase(starved, scenario, nullptr, finding);
        *refused = int64_t(n);
        if (finding->found)
            finding->message += " (with grant " + std::to_string(n + 1) + " of host memory refused)";
    }
}

std::string CommandCodeCase(size_t k) {
    const std::vector<int32_t> codes = HostCodes();
    const size_t sets = sizeof kParamSets / sizeof kParamSets[0];
    if (k >= codes.size() * sets) return std::string();
    return SendLine(codes[k / sets], kParamSets[k % sets], k % sets == 0) + "\n";
}

void PlayCommandCodes(const CaseOptions &options, CaseFinding *finding, std::string *replay) {
    for (size_t k = 0;; ++k) {
        std::string text = CommandCodeCase(k);
        if (text.empty()) return;
        const Scenario scenario = ScenarioOf(text);
        if (scenario.steps.empty()) continue;
        const int32_t code = scenario.steps[0].kind == STEP_COMMAND ? scenario.steps[0].code : CMD_ADVANCE;
        CaseHost h;
        h.status_line = int32_t(k) + 1;
        if (!OpenHost(&h, options, nullptr, finding, StackAnchor())) {
            krta_host_destroy(h.host);
            *replay = text;
            return;
        }
        PlayStep(&h, scenario.steps[0], 0);
        // A slot's remaining time must go down with the clock and end when it said.
        if (code >= 1 && !finding->found) {
            h.line = 2;
            int32_t left = int32_t(Send(&h, CMD_REMAINING, code, 0, 0.0f, 0.0f));
            text += "remaining " + std::to_string(code) + "\n";
            for (int32_t n = 0; left > 0 && n < 64 && !finding->found; ++n) {
                const int32_t step = std::min<int32_t>(left, 170 + 1000 * n);
                text += "advance " + std::to_string(step) + "\nremaining " + std::to_string(code) + "\n";
                h.line += 2;
                Frame(&h, step);
                const int32_t now = int32_t(Send(&h, CMD_REMAINING, code, 0, 0.0f, 0.0f));
                const int32_t expected = left > step ? left - step : 0;
                if (now != expected && !(left <= step && now <= 0))
                    Find(&h, "remaining-agrees-with-clock",
                         "slot " + std::to_string(code) + " had " + std::to_string(left) +
                             " ms left; after an advance of " + std::to_string(step) + " ms it said " +
                             std::to_string(now) + " (expected " + std::to_string(expected) + ")",
                         CMD_REMAINING);
                left = now;
            }
        }
        CloseHost(&h);
        if (finding->found) {
            *replay = text;
            return;
        }
    }
}

// The name a command code goes by in messages: "27 (gear)".
std::string CommandCodeText(int32_t code) {
    const std::string name = NameOfCode(code);
    return name.empty() ? std::to_string(code) : std::to_string(code) + " (" + name + ")";
}

void PlaceDifference(const std::vector<std::string> &record, int64_t line, CaseFinding *finding) {
    for (int64_t i = std::min<int64_t>(line, int64_t(record.size()) - 1); i >= 0; --i) {
        long long frame = 0;
        int code = 0;
        if (sscanf(record[size_t(i)].c_str(), "F%lld send %d", &frame, &code) != 2) continue;
        finding->frame = frame;
        finding->code = code;
        finding->step = CASE_STEP_BY_RECORD;
        return;
    }
}

int64_t FirstDifference(const std::vector<std::string> &a, const std::vector<std::string> &b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return int64_t(i);
    return a.size() == b.size() ? -1 : int64_t(n);
}
