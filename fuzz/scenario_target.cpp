// Fuzz target fuzz_scenario: the simulator's scenario parser on arbitrary text.
//
// The input is the scenario text itself. The parser must either accept it, with every step on
// a line of the text and every stretch of time within its limits, or refuse it with an error
// that names the file, a line of the text and a column on that line (or just past its end) and
// says what is wrong; the lines before the bad one must then parse on their own, since the
// error describes the first bad line. Any other outcome aborts with the reason; the sanitizers
// of the fuzz build catch crashes, leaks and undefined behaviour.
//
// What it accepts is then played: on the built-in scene of one deliverable (the input's length
// picks it), at kFrameRate frames a second, the longest head of its steps that takes at most
// kMaxFrames frames, without files (a path step fills the run's PathState, which the slot-40
// steps on @path that follow hand to the plug-in). The run must start (a missing @layer: is
// refused with a message naming the file, line and column) and end with no host memory in use
// after CMD_TERMINATE.
#include <math.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <string>
#include <vector>

#include "fuzz/keep_loaded.h"
#include "sim/outputs/outputs.h"
#include "sim/scenario/scenario.h"

namespace {

const char kFileName[] = "fuzz.scn";
// Frames an input's run may take at most, and its frame rate: a day of waiting is 8640 frames.
enum { kMaxFrames = 2000, kFrameRate = 10 };
const char *const kDeliverables[2] = {"pellan", "durro"};
const char *const kPluginFiles[2] = {KRTA_PELLAN_PATH, KRTA_DURRO_PATH};

[[noreturn]] void FailInput(const char *why, const ScenarioError *error) {
    fprintf(stderr, "fuzz_scenario: %s\n", why);
    if (error)
        fprintf(stderr, "  error: %s\n", FormatScenarioError(*error).c_str());
    abort();
}

// Offsets of the lines of text: line n (1-based) starts at starts[n - 1].
std::vector<size_t> LineStarts(const std::string &text) {
    std::vector<size_t> starts = {0};
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n') starts.push_back(i + 1);
    return starts;
}

// Length of line n (1-based) without its line feed.
size_t LineLength(const std::string &text, const std::vector<size_t> &starts, size_t n) {
    const size_t end = n < starts.size() ? starts[n] - 1 : text.size();
    return end - starts[n - 1];
}

// A path step sets fields of the record only: each a field of the table, a handle a layer
// token or 0, every real finite.
void CheckPathStep(const ScenarioStep &step) {
    uint32_t count = 0;
    const PathFieldInfo *fields = PathFields(&count);
    for (const PathFieldValue &value : step.path_fields) {
        if (value.field < 0 || uint32_t(value.field) >= count)
            FailInput("a path step sets no field of the record", nullptr);
        const IntParam &handle = value.handle;
        const bool token = handle.kind == PARAM_AIRCRAFT || handle.kind == PARAM_CARRIER ||
                           handle.kind == PARAM_LAYER;
        if (!token && !(handle.kind == PARAM_NUMBER && handle.number == 0))
            FailInput("a path step gives a handle field a number or an address", nullptr);
        if (fields[value.field].kind != PATH_FIELD_HANDLE && handle.kind != PARAM_NUMBER)
            FailInput("a path step gives a real field a handle", nullptr);
        for (const float real : value.reals)
            if (!isfinite(real)) FailInput("a path step sets a real that is not finite", nullptr);
    }
}

// A step of an accepted scenario must stand on a line of the text and keep its limits.
void CheckStep(const ScenarioStep &step, size_t line_count) {
    if (step.line < 1 || size_t(step.line) > line_count)
        FailInput("a step names a line outside the text", nullptr);
    switch (step.kind) {
    case STEP_COMMAND:
    case STEP_FINISH:
    case STEP_CHECK:
        break;
    case STEP_WAIT:
    case STEP_ADVANCE:
    case STEP_WAIT_IDLE:
        if (step.duration_ms < 0 || step.duration_ms > SCENARIO_MAX_DURATION_MS)
            FailInput("a step's time is outside 0 .. SCENARIO_MAX_DURATION_MS", nullptr);
        break;
    case STEP_PATH: CheckPathStep(step); break;
    case STEP_PLACE:
        if (!(step.p3 >= 0.0f) || step.p3 > float(SCENARIO_MAX_HEIGHT_M))
            FailInput("an aircraft height outside 0 .. SCENARIO_MAX_HEIGHT_M", nullptr);
        break;
    default:
        FailInput("a step of no known kind", nullptr);
    }
}

// A refusal must point at a place in the text and say something.
void CheckError(const std::string &text, const std::vector<size_t> &starts,
                const ScenarioError &error) {
    if (error.file != kFileName) FailInput("the error does not name the file", &error);
    if (error.line < 1 || size_t(error.line) > starts.size())
        FailInput("the error names a line outside the text", &error);
    const size_t length = LineLength(text, starts, size_t(error.line));
    if (error.column < 1 || size_t(error.column) > length + 1)
        FailInput("the error names a column outside its line", &error);
    if (error.message.empty()) FailInput("the error has no message", &error);
    const std::string prefix = std::string(kFileName) + ":" + std::to_string(error.line) + ":" +
                               std::to_string(error.column) + ": ";
    if (FormatScenarioError(error).compare(0, prefix.size(), prefix) != 0)
        FailInput("the formatted error does not start with file:line:column", &error);

    // Everything before the bad line is good.
    Scenario before;
    ScenarioError again;
    const std::string head = text.substr(0, starts[size_t(error.line) - 1]);
    if (!ParseScenario(head, kFileName, &before, &again))
        FailInput("the lines before the reported one do not parse on their own", &again);
}

// Frames a step takes at most at kFrameRate.
int64_t FramesOf(const ScenarioStep &step) {
    switch (step.kind) {
    case STEP_WAIT: return FramesForStretch(step.duration_ms, kFrameRate);
    case STEP_ADVANCE:
    case STEP_FINISH: return 1;
    case STEP_WAIT_IDLE: return int64_t(step.duration_ms) * kFrameRate / 1000 + 1;
    default: return 0;
    }
}

// Plays the longest head of the scenario within kMaxFrames frames.
void PlayHead(Scenario scenario, size_t size) {
    int64_t frames = 0;
    size_t keep = 0;
    for (; keep < scenario.steps.size(); ++keep) {
        frames += FramesOf(scenario.steps[keep]);
        if (frames > kMaxFrames) break;
    }
    scenario.steps.resize(keep);
    scenario.name = "fuzz";
    scenario.source = kFileName;
    RunOptions options;
    options.deliverable = kDeliverables[size % 2];
    options.plugin_path = kPluginFiles[size % 2];
    options.frame_rate = kFrameRate;
    RunReport report;
    std::string error;
    if (!RunScenario(scenario, options, &report, &error)) {
        if (error.compare(0, sizeof kFileName, std::string(kFileName) + ":") != 0)
            FailInput(("a run that cannot start is not told by file:line:column: " + error).c_str(),
                      nullptr);
        return;
    }
    if (report.frames > kMaxFrames + 1)
        FailInput("the run took more frames than its steps", nullptr);
    if (report.memory_after_terminate.blocks_in_use != 0)
        FailInput("host memory is still in use after CMD_TERMINATE", nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    KeepPluginsLoaded(kPluginFiles, 2);
    const std::string text(reinterpret_cast<const char *>(data), size);
    const std::vector<size_t> starts = LineStarts(text);
    Scenario scenario;
    ScenarioError error;
    if (ParseScenario(text, kFileName, &scenario, &error)) {
        bool started = false;
        for (const ScenarioStep &step : scenario.steps) {
            CheckStep(step, starts.size());
            if (step.kind == STEP_PLACE && started)
                FailInput("an aircraft-height after the run has started", nullptr);
            started = started || StepStartsRun(step);
        }
        PlayHead(scenario, size);
    } else {
        CheckError(text, starts, error);
    }
    return 0;
}
