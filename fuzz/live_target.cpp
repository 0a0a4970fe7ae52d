// Fuzz target fuzz_live: the live stand's simulator side on arbitrary input, as a page (or a
// person at a terminal) may send it: scenario lines and stand requests, good and bad.
//
// The input is the text on the stand's standard input; the stand plays pellan on the default
// scene and may play 600 frames in all. It must end normally, write only whole JSON lines,
// the first a "ready" event and the last an "end" event, and leave a scenario file in the run's
// folder that replays to the stand's trace byte for byte. Any other outcome aborts with the
// reason; the sanitizers of the fuzz build catch crashes, leaks and undefined behaviour.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "sim/scenario/builtin_scenarios.h"
#include "sim/outputs/outputs.h"
#include "sim/programs/live.h"

#ifdef _WIN32
#include <process.h>
#include <windows.h>
#define KRTA_GETPID() _getpid()
#else
#include <dlfcn.h>
#include <unistd.h>
#define KRTA_GETPID() getpid()
#endif

namespace {

[[noreturn]] void FailInput(const std::string &why) {
    fprintf(stderr, "fuzz_live: %s\n", why.c_str());
    abort();
}

// Opens the plug-in once for the life of the program and never closes it: the host opens and
// closes its own reference per run, and the module (with the coverage counters a fuzzing run
// registers for it) stays in place between inputs.
void KeepPluginLoaded() {
    static bool done = false;
    if (done) return;
    done = true;
#ifdef _WIN32
    LoadLibraryA(KRTA_PELLAN_PATH);
#else
    dlopen(KRTA_PELLAN_PATH, RTLD_NOW | RTLD_LOCAL);
#endif
}

// The whole file, or empty.
std::string ReadWhole(const std::string &path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// A folder of this process for the runs, emptied.
std::string FreshOutDir(const char *name) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("krta-fuzz-live-" + std::to_string(KRTA_GETPID()) + "-" + name);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    std::filesystem::create_directories(dir, ec);
    return dir.string();
}

// The stand's output: every line a JSON object with an event; the first "ready", the last
// "end". Returns the run's folder.
std::string CheckEvents(FILE *out) {
    rewind(out);
    std::string line, first, last, run_dir;
    int c = 0;
    while ((c = getc(out)) != EOF) {
        if (c != '\n') {
            line.push_back(char(c));
            continue;
        }
        const nlohmann::json event = nlohmann::json::parse(line, nullptr, false);
        if (event.is_discarded() || !event.is_object() || !event.contains("event"))
            FailInput("an output line is not a JSON event: " + line.substr(0, 200));
        const std::string kind = event.value("event", "");
        if (first.empty()) first = kind;
        if (kind == "ready") run_dir = event.value("run_dir", "");
        last = kind;
        line.clear();
    }
    if (!line.empty()) FailInput("the output ends inside a line");
    if (first != "ready") FailInput("the first event is not ready but " + first);
    if (last != "end") FailInput("the last event is not end but " + last);
    return run_dir;
}

// The stand's scenario file replayed into its own folder must write the stand's trace.
void CheckReplay(const std::string &run_dir, const LiveOptions &options, const std::string &out_dir) {
    const std::string name = std::filesystem::path(run_dir).filename().string();
    const std::string text = ReadWhole(run_dir + "/" + name + ".scn");
    Scenario scenario;
    ScenarioError error;
    if (!ParseScenario(text, name + ".scn", &scenario, &error))
        FailInput("the stand's scenario file does not parse: " + FormatScenarioError(error));
    scenario.name = name;
    scenario.source = name + ".scn";
    scenario.title = ScenarioTitle(text.c_str());  // as krta-sim -f takes it
    RunOptions run = options.run;
    run.run_dir = out_dir + "/replay";
    RunReport report;
    std::string message;
    if (!RunScenario(scenario, run, &report, &message)) FailInput("the replay does not run: " + message);
    for (const char *file : {"calls.jsonl", "frames.jsonl", "summary.json"}) {
        if (ReadWhole(run_dir + "/" + file) != ReadWhole(run.run_dir + "/" + file))
            FailInput(std::string("the replay's ") + file + " differs from the stand's\n" + text);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    KeepPluginLoaded();
    static const std::string out_dir = FreshOutDir("runs");
    std::error_code ec;
    std::filesystem::remove_all(out_dir, ec);
    LiveOptions options;
    options.run.deliverable = "pellan";
    options.run.plugin_path = KRTA_PELLAN_PATH;
    options.run.frame_rate = 60;
    options.out_dir = out_dir;
    options.name = "fuzz";
    options.max_frames = 600;
    FILE *in = tmpfile();
    FILE *out = tmpfile();
    if (!in || !out) FailInput("no temporary file");
    fwrite(data, 1, size, in);
    rewind(in);
    if (RunLiveStand(options, in, out) != 0) FailInput("the stand did not end normally");
    const std::string run_dir = CheckEvents(out);
    fclose(in);
    fclose(out);
    CheckReplay(run_dir, options, out_dir);
    std::filesystem::remove_all(out_dir, ec);
    return 0;
}
