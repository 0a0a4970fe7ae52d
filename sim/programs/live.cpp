// The live stand's simulator side (docs/live.md).
#include "sim/programs/live.h"

#include <string.h>
#include <time.h>

#include <deque>
#include <filesystem>

#include "sim/scenario/scenario.h"
#include "sim/text/text.h"
#include "sim/platform/platform.h"
#include "sim/programs/model_tools.h"
#include "sim/scene/scene.h"
#include "sim/outputs/outputs.h"
#include "sim/trace/trace.h"

#include <nlohmann/json.hpp>

namespace {

// The host calls of one frame, as calls.jsonl objects joined by commas.
struct KeptCalls {
    int64_t frame = 0;
    std::string text;
};

// Everything the stand keeps while it plays.
struct Stand {
    const LiveOptions *options = nullptr;
    int32_t frame_rate = 60;
    std::string name;                     // the run's name
    std::string file_name;                // name.scn: the scenario's file, as errors name it
    std::string run_dir, scenario_path;   // absolute
    SimRun *run = nullptr;
    FILE *out = nullptr;
    std::string events;                   // event lines not yet written to out
    std::vector<std::string> lines;       // the scenario text so far, a line each
    int64_t frames_since_line = 0;        // frames played since the last accepted line
    std::string commands;                 // "command" events of commands answered since the
                                          // last input line, not yet queued
    TraceFiles names;                     // what names layers, blocks and records in the
                                          // frames' and calls' fields (no files)
    LineText line;                        // a frame's or call's fields, reused
    int32_t with_world = 0;               // 1: world positions in the frame events
    std::vector<CheckResult> checks_shown;
    std::deque<KeptCalls> calls;          // the newest frames' host calls
    size_t call_bytes = 0;
    int32_t write_failed = 0;             // 1: a file of the run could not be written
};

// Writes the pending events to the output.
void WriteEvents(Stand *s) {
    if (s->events.empty()) return;
    fwrite(s->events.data(), 1, s->events.size(), s->out);
    fflush(s->out);
    s->events.clear();
}

// Starts an event line: {"event":"NAME", ...
JsonOut BeginEvent(const char *name) {
    JsonOut json;
    BeginObject(&json);
    WriteStringField(&json, "event", name);
    return json;
}

// Ends an event line and queues it.
void EndEvent(Stand *s, JsonOut *json) {
    EndObject(json);
    s->events += json->text;
    s->events += '\n';
    if (s->events.size() > (size_t(1) << 20)) WriteEvents(s);
}

// A parameter as the events write it: as summary.json names it, the address's token (names
// gives the blocks, records and the run's own records) or the signed 32-bit number.
void WriteParam(JsonOut *json, const TraceFiles *names, const char *key, intptr_t value) {
    WriteKey(json, key);
    const std::string token = AddressToken(names, value);
    if (token.empty()) WriteInt(json, int32_t(value));
    else WriteString(json, token);
}

// Keeps a host call as {"during":C, ...its calls.jsonl fields} with its frame, dropping the
// oldest frames beyond the limits.
void KeepCall(Stand *s, int64_t frame, int32_t during, const KrtaCall &call) {
    if (s->calls.empty() || s->calls.back().frame != frame) {
        s->calls.emplace_back();
        s->calls.back().frame = frame;
    }
    s->line.used = 0;
    AppendCallFields(&s->line, &s->names, call);
    std::string &kept = s->calls.back().text;
    const size_t before = kept.size();
    if (!kept.empty()) kept += ',';
    kept += "{\"during\":" + std::to_string(during) + ",";
    kept.append(s->line.bytes.data(), s->line.used);
    kept += '}';
    s->call_bytes += kept.size() - before;
    while (s->calls.size() > 1 &&
           (s->calls.size() > LIVE_KEPT_CALL_FRAMES || s->call_bytes > LIVE_KEPT_CALL_BYTES)) {
        s->call_bytes -= s->calls.front().text.size();
        s->calls.pop_front();
    }
}

// --- The stand as a listener of its run ------------------------------------------------------

Stand *StandOf(void *context) { return static_cast<Stand *>(context); }

// The names the frames' and calls' fields give layers, blocks and records, as the trace's.
bool OpenStand(void *context, const RunOpening &run, std::string *) {
    Stand *s = StandOf(context);
    OpenTraceSinks(nullptr, nullptr, run.host, run.scene, run.geometry, s->options->with_sizes,
                   &s->names);
    s->names.with_world = s->with_world;
    s->names.path = run.path;
    return true;
}

// Every host call is kept for "!calls".
void HearStandCall(void *context, int64_t frame, int32_t during, const KrtaCall &call) {
    KeepCall(StandOf(context), frame, during, call);
}

// A "command" event for each command the run lists, shown after the input line that sent it.
void HearStandCommand(void *context, const SentCommand &c) {
    Stand *s = StandOf(context);
    JsonOut json = BeginEvent("command");
    WriteIntField(&json, "frame", c.frame);
    WriteIntField(&json, "time_ms", c.time_ms);
    WriteIntField(&json, "line", c.line);
    WriteIntField(&json, "code", c.code);
    WriteParam(&json, &s->names, "p1", c.p1);
    WriteParam(&json, &s->names, "p2", c.p2);
    WriteRealField(&json, "p3", c.p3);
    WriteRealField(&json, "p4", c.p4);
    WriteIntField(&json, "result", int64_t(int32_t(c.result)));
    EndObject(&json);
    s->commands += json.text;
    s->commands += '\n';
}

// A "frame" event for each frame, with the fields of its frames.jsonl line.
void HearStandFrame(void *context, const FrameView &view) {
    Stand *s = StandOf(context);
    const FrameSource *source = view.source;
    uint32_t candidate_count = 0;
    const int32_t *candidates = source->candidates(source->context, &candidate_count);
    s->line.used = 0;
    AppendFrameFields(&s->line, &s->names, view.frame, view.time_ms, view.advanced, view.step_ms,
                      source->all_layers(source->context), source->all_layers_before(source->context),
                      s->names.scene->handles.size(), candidates, candidate_count,
                      source->light(source->context, 0), source->lights_changed(source->context));
    s->events += "{\"event\":\"frame\",";
    s->events.append(s->line.bytes.data(), s->line.used);
    s->events += "}\n";
    if (s->events.size() > (size_t(1) << 20)) WriteEvents(s);
}

RunObserver ObserverOfStand(Stand *s) {
    RunObserver o;
    o.context = s;
    o.listens = RUN_HEARS_EVERY_CALL | RUN_READS_EVERY_LAYER | (s->with_world ? RUN_READS_WORLD : 0u);
    o.opened = OpenStand;
    o.call = HearStandCall;
    o.answered = HearStandCommand;
    o.frame = HearStandFrame;
    return o;
}

// The local date and time as YYYYMMDD-HHMMSS.
std::string DateTimeText() {
    const struct tm parts = LocalTimeOf(time(nullptr));
    char text[32];
    strftime(text, sizeof text, "%Y%m%d-%H%M%S", &parts);
    return text;
}

// A folder for the run inside out_dir/<deliverable>/ that does not exist yet: name, or name-2,
// name-3, ... (the run's name follows its folder).
std::string FreeRunName(const std::string &parent, const std::string &name) {
    std::error_code ec;
    for (int32_t n = 1; n < 10000; ++n) {
        const std::string candidate = n == 1 ? name : name + "-" + std::to_string(n);
        if (!std::filesystem::exists(std::filesystem::u8path(parent) / candidate, ec)) return candidate;
    }
    return name + "-" + DateTimeText();
}

// The scenario text: the accepted lines, then the wait lines of the frames played since, then
// the line being played (none when empty).
std::string ScenarioText(const Stand *s, const std::string &playing = std::string()) {
    std::string text;
    for (const std::string &line : s->lines) text += line + "\n";
    for (const std::string &line : LiveWaitLines(s->frame_rate, s->frames_since_line))
        text += line + "\n";
    if (!playing.empty()) text += playing + "\n";
    return text;
}

// Writes the scenario text into the run's folder, with the line being played when one is;
// notes a failure.
void WriteScenarioFile(Stand *s, const std::string &playing = std::string()) {
    std::string error;
    if (WriteTextFile(s->scenario_path, ScenarioText(s, playing), &error)) return;
    if (!s->write_failed) {
        JsonOut json = BeginEvent("fatal");
        WriteStringField(&json, "message", ReplaceBadUtf8(error));
        EndEvent(s, &json);
    }
    s->write_failed = 1;
}

// Queues the "command" events of the commands answered since the last input line.
void ShowCommands(Stand *s) {
    s->events += s->commands;
    s->commands.clear();
}

// Sends a "checks" event when a check's status or first failing frame moved.
void ShowChecks(Stand *s) {
    std::vector<CheckResult> now;
    PeekRunChecks(s->run, &now);
    bool same = now.size() == s->checks_shown.size();
    for (size_t i = 0; same && i < now.size(); ++i)
        same = now[i].status == s->checks_shown[i].status &&
               now[i].first_frame == s->checks_shown[i].first_frame;
    if (same) return;
    s->checks_shown = now;
    JsonOut json = BeginEvent("checks");
    WriteIntField(&json, "frame", FrameOfRun(s->run));
    WriteCheckList(&json, now);
    EndEvent(s, &json);
}

// An "error" event for a bad input line.
void ShowError(Stand *s, const std::string &input, int32_t line, int32_t column,
               const std::string &message, const std::string &text) {
    JsonOut json = BeginEvent("error");
    WriteStringField(&json, "input", ReplaceBadUtf8(input));
    WriteIntField(&json, "line", line);
    WriteIntField(&json, "column", column);
    WriteStringField(&json, "message", ReplaceBadUtf8(message));
    WriteStringField(&json, "text", ReplaceBadUtf8(text));
    EndEvent(s, &json);
}

// Takes the frames played since the last line into the text as wait lines, and input after
// them; sends the lines added as an "accepted" event with the frame and clock (ms) at which the
// line was taken.
void AcceptLine(Stand *s, const std::string &input, int64_t frame, int64_t time_ms) {
    JsonOut json = BeginEvent("accepted");
    WriteIntField(&json, "frame", frame);
    WriteIntField(&json, "time_ms", time_ms);
    WriteKey(&json, "lines");
    BeginArray(&json);
    std::vector<std::string> added = LiveWaitLines(s->frame_rate, s->frames_since_line);
    added.push_back(input);
    for (const std::string &line : added) {
        s->lines.push_back(line);
        BeginObject(&json);
        WriteIntField(&json, "line", int64_t(s->lines.size()));
        WriteStringField(&json, "text", line);
        EndObject(&json);
    }
    EndArray(&json);
    EndEvent(s, &json);
    s->frames_since_line = 0;
}

// Frames a step plays at most at the frame rate.
int64_t FramesOfStep(const ScenarioStep &step, int32_t frame_rate) {
    switch (step.kind) {
    case STEP_WAIT: return FramesForStretch(step.duration_ms, frame_rate);
    case STEP_ADVANCE:
    case STEP_FINISH: return 1;
    case STEP_WAIT_IDLE: return int64_t(step.duration_ms) * frame_rate / 1000 + 1;
    case STEP_COMMAND: return 1;  // the closing frame it may need
    default: return 0;
    }
}

// Whether frames more frames stay within the run's limit.
bool WithinFrameLimit(const Stand *s, int64_t frames) {
    const int64_t limit = s->options->max_frames;
    return limit <= 0 || FrameOfRun(s->run) + frames <= limit;
}

// The message for a line or request beyond the run's frame limit.
std::string FrameLimitMessage(const Stand *s) {
    return "at most " + std::to_string(s->options->max_frames) + " frames in this run";
}

// A scenario line: parsed, checked against the scene, taken into the text and played; a bad
// one gets an "error" event and changes nothing.
void PlayInputLine(Stand *s, const std::string &input) {
    const int32_t line = int32_t(s->lines.size() +
                                 LiveWaitLines(s->frame_rate, s->frames_since_line).size() + 1);
    if (FindBadUtf8(input) != std::string::npos) {
        const std::string message = "a line of UTF-8 text";
        ShowError(s, input, line, 1, message, s->file_name + ":" + std::to_string(line) + ":1: " + message);
        return;
    }
    Scenario one;
    ScenarioError error;
    if (!ParseScenario(input + "\n", s->file_name, &one, &error)) {
        error.line = line;
        ShowError(s, input, line, error.column, error.message, FormatScenarioError(error));
        return;
    }
    for (ScenarioStep &step : one.steps) {
        step.line = line;
        if (!WithinFrameLimit(s, FramesOfStep(step, s->frame_rate) + 1)) {
            ShowError(s, input, line, 1, FrameLimitMessage(s), FrameLimitMessage(s));
            return;
        }
    }
    // The run refuses a step that names a layer the scene lacks before it sends anything.
    const int64_t frame = FrameOfRun(s->run);
    const int64_t time_ms = ClockOfRun(s->run);
    // The line is in the file before the plug-in sees it: when the plug-in crashes on it, the
    // text replays to the crash.
    WriteScenarioFile(s, input);
    for (const ScenarioStep &step : one.steps) {
        std::string message;
        if (!PlayRunStep(s->run, step, s->file_name, &message)) {
            ShowError(s, input, line, 0, message, message);
            WriteScenarioFile(s);
            return;
        }
    }
    AcceptLine(s, input, frame, time_ms);
    WriteScenarioFile(s);
}

// "!frames N": N frames of the stand's clock.
void PlayFrames(Stand *s, int64_t n) {
    ScenarioStep step;
    step.kind = STEP_ADVANCE;
    for (int64_t i = 0; i < n; ++i) {
        step.duration_ms = LiveFrameStep(s->frame_rate, s->frames_since_line);
        std::string unused;
        PlayRunStep(s->run, step, s->file_name, &unused);
        ++s->frames_since_line;
    }
}

// "!calls F": the host calls of frame F, when still kept.
void ShowCalls(Stand *s, int64_t frame) {
    const KeptCalls *found = nullptr;
    for (const KeptCalls &k : s->calls)
        if (k.frame == frame) found = &k;
    JsonOut json = BeginEvent("calls");
    WriteIntField(&json, "frame", frame);
    WriteKey(&json, "kept");
    // A frame without calls, newer than the oldest kept one, has none; an older one is gone.
    WriteBool(&json, found != nullptr || s->calls.empty() || frame >= s->calls.front().frame);
    EndObject(&json);
    // The calls are calls.jsonl objects as they stand: spliced in, not parsed again.
    json.text.pop_back();
    json.text += ",\"calls\":[";
    if (found) json.text += found->text;
    json.text += "]}";
    s->events += json.text;
    s->events += '\n';
}

// "!save": the scenario text into the run's folder, and to the page.
void ShowSaved(Stand *s) {
    WriteScenarioFile(s);
    JsonOut json = BeginEvent("saved");
    WriteStringField(&json, "file", ReplaceBadUtf8(s->scenario_path));
    WriteStringField(&json, "text", ScenarioText(s));
    EndEvent(s, &json);
}

// A whole number from text (digits only, at most 18 of them); false otherwise.
bool ReadCount(const std::string &text, int64_t *value) {
    if (text.empty() || text.size() > 18) return false;
    int64_t v = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    *value = v;
    return true;
}

// A request to the stand ("!frames N", "!calls F", "!save", "!end"). Returns false for "!end".
bool PlayRequest(Stand *s, const std::string &input) {
    const size_t space = input.find(' ');
    const std::string word = input.substr(0, space);
    const std::string arg = space == std::string::npos ? "" : input.substr(space + 1);
    int64_t n = 0;
    if (word == "!end" && arg.empty()) return false;
    if (word == "!save" && arg.empty()) {
        ShowSaved(s);
    } else if (word == "!frames" && ReadCount(arg, &n) && n >= 1 && n <= LIVE_MAX_FRAMES_PER_REQUEST) {
        if (WithinFrameLimit(s, n + 1)) PlayFrames(s, n);
        else ShowError(s, input, 0, 1, FrameLimitMessage(s), FrameLimitMessage(s));
    } else if (word == "!calls" && ReadCount(arg, &n) && n <= FrameOfRun(s->run)) {
        ShowCalls(s, n);
    } else {
        const std::string message =
            "expected a stand request: !frames N (1 to " + std::to_string(LIVE_MAX_FRAMES_PER_REQUEST) +
            "), !calls FRAME (0 to the last frame), !save or !end";
        ShowError(s, input, 0, 1, message, message);
    }
    return true;
}

// Reads one line of at most LIVE_MAX_LINE_BYTES into line (without its end); too_long is set
// when it was longer (the rest is skipped). False at the end of the input with nothing read.
bool ReadInputLine(FILE *in, std::string *line, bool *too_long) {
    line->clear();
    *too_long = false;
    int c = 0;
    bool any = false;
    while ((c = getc(in)) != EOF) {
        any = true;
        if (c == '\n') break;
        if (line->size() < LIVE_MAX_LINE_BYTES) line->push_back(char(c));
        else *too_long = true;
    }
    if (!line->empty() && line->back() == '\r') line->pop_back();
    return any;
}

// The aircraft's model and what it lacks: "model" (the file, "builtin:NAME.glb" for the default
// scene), "missing_layers" (each with what moves it) and "near_misses".
void WriteModelFindings(JsonOut *json, const SceneInfo &scene, const RunOptions &run) {
    std::string model;
    for (size_t i = 0; i < scene.roles.size(); ++i)
        if (scene.roles[i] == ROLE_AIRCRAFT) model = scene.models[i];
    WriteStringField(json, "model", ReplaceBadUtf8(model));
    const Coverage none;
    const Coverage &c = run.coverage ? *run.coverage : none;
    WriteKey(json, "missing_layers");
    BeginArray(json);
    for (size_t m = 0; m < c.missing.size(); ++m) {
        BeginObject(json);
        WriteStringField(json, "name", c.missing[m]);
        WriteStringField(json, "moved_by", m < c.missing_uses.size() ? MovedByText(c.missing_uses[m]) : "");
        EndObject(json);
    }
    EndArray(json);
    WriteKey(json, "near_misses");
    BeginArray(json);
    for (const auto &n : c.near_misses) {
        BeginObject(json);
        WriteStringField(json, "looked_up", n.first);
        WriteStringField(json, "in_model", ReplaceBadUtf8(n.second));
        EndObject(json);
    }
    EndArray(json);
}

// A word for a shell line: as it is when it holds only safe characters, else in single quotes.
std::string ShellWord(const std::string &word) {
    const bool plain = !word.empty() && word.find_first_not_of(
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-/:=+@,") == std::string::npos;
    if (plain) return word;
    std::string out = "'";
    for (const char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The command that replays the stand's text in its run's folder to the same files.
std::string ReplayCommand(const LiveOptions &o, int32_t frame_rate, const std::string &file_name) {
    std::string line = "krta-sim -a " + o.run.deliverable + " -r " + std::to_string(frame_rate);
    if (!o.scene_file.empty()) line += " --scene " + ShellWord(o.scene_file);
    if (!o.aircraft_node.empty()) line += " --aircraft-node " + ShellWord(o.aircraft_node);
    if (o.with_world) line += " --with-world";
    if (o.with_sizes) line += " --with-sizes";
    return line + " -f " + ShellWord(file_name);
}

// The "ready" event: the run's name, folder, scenario file and scene.
void ShowReady(Stand *s) {
    JsonOut json = BeginEvent("ready");
    WriteIntField(&json, "format", kLiveFormat);
    WriteStringField(&json, "deliverable", s->options->run.deliverable);
    WriteIntField(&json, "frame_rate", s->frame_rate);
    WriteStringField(&json, "scenario", s->name);
    WriteStringField(&json, "run_dir", ReplaceBadUtf8(s->run_dir));
    WriteStringField(&json, "scenario_file", ReplaceBadUtf8(s->scenario_path));
    WriteKey(&json, "text");
    BeginArray(&json);
    for (const std::string &line : s->lines) WriteString(&json, line);
    EndArray(&json);
    WriteCommandNames(&json);
    WriteCommandRegistry(&json);
    WriteModelFindings(&json, SceneOfRun(s->run), s->options->run);
    EndObject(&json);
    // The scene as summary.json holds it, on one line.
    const nlohmann::json scene = nlohmann::json::parse(SceneText(SceneOfRun(s->run)), nullptr, false);
    json.text.pop_back();
    json.text += ",\"scene\":";
    json.text += scene.is_object() ? scene["scene"].dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
                                   : std::string("null");
    json.text += "}\n";
    s->events.insert(0, json.text);  // before frame 0, which the run wrote as it opened
}

// The "end" event once the run is closed.
void ShowEnd(Stand *s, const RunReport &report, bool closed, const std::string &error) {
    JsonOut json = BeginEvent("end");
    WriteStringField(&json, "result", !closed ? "error" : RunResultText(report.result));
    WriteIntField(&json, "frames", report.frames);
    WriteIntField(&json, "simulated_ms", report.simulated_ms);
    WriteStringField(&json, "run_dir", ReplaceBadUtf8(s->run_dir));
    WriteStringField(&json, "scenario_file", ReplaceBadUtf8(s->scenario_path));
    WriteStringField(&json, "message", ReplaceBadUtf8(error));
    WriteCheckList(&json, report.checks);
    WriteKey(&json, "host_errors");
    BeginArray(&json);
    for (const std::string &e : report.host_errors) WriteString(&json, ReplaceBadUtf8(e));
    EndArray(&json);
    EndEvent(s, &json);
}

// Names the run and makes its folder's path; false with a message when the name is bad.
bool NameRun(Stand *s, std::string *error) {
    const LiveOptions &o = *s->options;
    if (!o.name.empty() && !IsLiveRunName(o.name))
        return *error = "a live run's name is 1 to 64 letters, digits, '.', '_' or '-' (not first), "
                        "found \"" + o.name + "\"", false;
    const std::filesystem::path parent = std::filesystem::u8path(o.out_dir) /
                                         std::filesystem::u8path(o.run.deliverable);
    std::error_code ec;
    const std::string parent_text = std::filesystem::absolute(parent, ec).u8string();
    s->name = FreeRunName(parent_text, o.name.empty() ? "live-" + DateTimeText() : o.name);
    s->file_name = s->name + ".scn";
    s->run_dir = (std::filesystem::u8path(parent_text) / s->name).u8string();
    s->scenario_path = (std::filesystem::u8path(s->run_dir) / s->file_name).u8string();
    return true;
}

}  // namespace

bool IsLiveRunName(const std::string &name) {
    if (name.empty() || name.size() > 64 || name[0] == '.' || name[0] == '-') return false;
    for (const char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '.' || c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

int32_t LiveFrameStep(int32_t frame_rate, int64_t k) {
    return int32_t((k + 1) * 1000 / frame_rate - k * 1000 / frame_rate);
}

namespace {

// Whether "wait ms" plays exactly the frames LiveFrameStep gives from k = 0 for count frames.
bool WaitPlaysFrames(int32_t frame_rate, int64_t ms, int64_t count) {
    if (ms < 1 || ms > SCENARIO_MAX_DURATION_MS) return false;
    const int64_t n = FramesForStretch(int32_t(ms), frame_rate);
    if (n != count) return false;
    for (int64_t i = 0; i < n; ++i)
        if (StepOfFrame(int32_t(ms), n, i) != LiveFrameStep(frame_rate, i)) return false;
    return true;
}

// Greatest common divisor of two positive numbers.
int64_t Gcd(int64_t a, int64_t b) {
    while (b) {
        const int64_t t = a % b;
        a = b;
        b = t;
    }
    return a;
}

}  // namespace

std::vector<std::string> LiveWaitLines(int32_t frame_rate, int64_t frames) {
    std::vector<std::string> out;
    if (frame_rate < 1 || frames < 1) return out;
    // Frames of one period whose steps add up to whole milliseconds at the frame rate: after
    // each period LiveFrameStep repeats itself, and a wait of whole periods plays exactly them.
    const int64_t period = frame_rate / Gcd(frame_rate, 1000);
    const int64_t period_ms = period * 1000 / frame_rate;
    const int64_t most_periods = SCENARIO_MAX_DURATION_MS / period_ms;
    // One wait for all the frames when it times them as the stand did.
    const int64_t all_ms = frames * 1000 / frame_rate;
    if (WaitPlaysFrames(frame_rate, all_ms, frames)) return {"wait " + std::to_string(all_ms) + "ms"};
    int64_t left = frames;
    while (left >= period) {
        const int64_t periods = std::min(left / period, most_periods);
        out.push_back("wait " + std::to_string(periods * period_ms) + "ms");
        left -= periods * period;
    }
    if (left == 0) return out;
    const size_t rest_at = out.size();
    const int64_t ms = left * 1000 / frame_rate;
    if (WaitPlaysFrames(frame_rate, ms, left)) {
        out.push_back("wait " + std::to_string(ms) + "ms");
    } else {
        for (int64_t k = 0; k < left; ++k)
            out.push_back("advance " + std::to_string(LiveFrameStep(frame_rate, k)));
    }
    // The rest's first line says why the time is split: a reader would otherwise join the lines.
    if (rest_at > 0)
        out[rest_at] += "  # with the wait above: the " + std::to_string(frames) + " frames (" +
                        std::to_string(all_ms) + " ms) the stand played, timed as it timed them; one \"wait " +
                        std::to_string(all_ms) + "ms\" would time them otherwise";
    return out;
}

int RunLiveStand(const LiveOptions &options, FILE *in, FILE *out) {
    Stand s;
    s.options = &options;
    s.frame_rate = options.run.frame_rate;
    s.out = out;
    std::string error;
    if (!NameRun(&s, &error)) {
        JsonOut json = BeginEvent("fatal");
        WriteStringField(&json, "message", ReplaceBadUtf8(error));
        EndEvent(&s, &json);
        WriteEvents(&s);
        return 1;
    }
    s.lines.push_back("# Live stand: " + options.run.deliverable + " at " +
                      std::to_string(s.frame_rate) + " frames per second (replay in this folder: " +
                      ReplayCommand(options, s.frame_rate, s.file_name) + ")");
    RunFilesOptions files;
    files.dir = s.run_dir;
    files.with_sizes = options.with_sizes;
    files.with_world = options.with_world;
    RunFiles *run_files = MakeRunFiles(files);
    s.with_world = options.with_world;
    Scenario header;
    header.title = ScenarioTitle((s.lines[0] + "\n").c_str());
    header.name = s.name;
    header.source = s.file_name;
    s.run = OpenRun(options.run, &header, {ObserverOfRunFiles(run_files), ObserverOfStand(&s)}, &error);
    if (!s.run) {
        FreeRunFiles(run_files);
        s.events.clear();
        JsonOut json = BeginEvent("fatal");
        WriteStringField(&json, "message", ReplaceBadUtf8(error));
        EndEvent(&s, &json);
        WriteEvents(&s);
        return 1;
    }
    ShowReady(&s);
    WriteScenarioFile(&s);
    ShowChecks(&s);
    WriteEvents(&s);
    std::string line;
    bool too_long = false;
    while (ReadInputLine(in, &line, &too_long)) {
        if (too_long) {
            const std::string message =
                "a line of at most " + std::to_string(LIVE_MAX_LINE_BYTES) + " bytes";
            ShowError(&s, line.substr(0, 80), 0, LIVE_MAX_LINE_BYTES + 1, message, message);
        } else if (!line.empty() && line[0] == '!') {
            if (!PlayRequest(&s, line)) break;
        } else if (line.find_first_not_of(" \t") != std::string::npos) {
            PlayInputLine(&s, line);
        }
        ShowCommands(&s);
        ShowChecks(&s);
        WriteEvents(&s);
    }
    // The frames played since the last line become the text's last wait.
    if (s.frames_since_line > 0) {
        for (const std::string &w : LiveWaitLines(s.frame_rate, s.frames_since_line)) s.lines.push_back(w);
        s.frames_since_line = 0;
    }
    WriteScenarioFile(&s);
    RunReport report;
    const bool closed = CloseRun(s.run, &report, &error);
    FreeRunFiles(run_files);
    s.run = nullptr;
    s.calls.clear();
    ShowEnd(&s, report, closed, error);
    WriteEvents(&s);
    return closed && !s.write_failed ? 0 : 1;
}
