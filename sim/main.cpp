// krta-sim: plays scenarios on the plug-ins in the stand-in host and writes what happened.
//
//   krta-sim                          every built-in scenario for both deliverables
//   krta-sim flaps gear -a durro      two built-in scenarios for durro
//   krta-sim -f my.scn -r 30 -o out   a scenario file at 30 frames per second
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <CLI/CLI.hpp>

#include "sim/builtin_scenarios.h"
#include "sim/json_out.h"
#include "sim/run.h"
#include "sim/trace.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#define KRTA_ISATTY(fd) _isatty(fd)
#define KRTA_FILENO(f) _fileno(f)
#else
#include <unistd.h>
#define KRTA_ISATTY(fd) isatty(fd)
#define KRTA_FILENO(f) fileno(f)
#endif

namespace {

struct Settings {
    std::vector<std::string> names;      // built-in scenarios to run
    std::vector<std::string> files;      // scenario files to run
    std::string aircraft = "both";
    int32_t frame_rate = 60;
    std::string out_dir = "out";
    std::string scene_file;
    std::string plugin_dir;
    bool list = false;
    bool check_only = false;
    bool quiet = false;
    bool no_progress = false;
    bool with_sizes = false;
};

// Folder of the running program.
std::string ProgramFolder() {
#ifdef _WIN32
    char path[4096] = {};
    const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path - 1);
    path[n] = '\0';
    return std::filesystem::path(path).parent_path().string();
#else
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/self/exe", ec).parent_path().string();
#endif
}

// The deliverable's built file in dir.
std::string PluginFile(const std::string &dir, const std::string &deliverable) {
#ifdef _WIN32
    return (std::filesystem::path(dir) / (deliverable + ".dll")).string();
#else
    return (std::filesystem::path(dir) / (deliverable + ".so")).string();
#endif
}

// The whole file as it is on disk; false when it cannot be read.
bool ReadWholeFile(const std::string &path, std::string *text) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    std::stringstream buffer;
    buffer << file.rdbuf();
    *text = buffer.str();
    return true;
}

// Parses every scenario the settings name; prints the first error of each bad one.
bool LoadScenarios(const Settings &s, std::vector<Scenario> *out) {
    bool ok = true;
    std::vector<std::string> names = s.names;
    if (names.empty() && s.files.empty()) {
        uint32_t n = 0;
        const BuiltinScenario *all = BuiltinScenarios(&n);
        for (uint32_t i = 0; i < n; ++i) names.push_back(all[i].name);
    }
    for (const std::string &name : names) {
        const BuiltinScenario *builtin = FindBuiltinScenario(name);
        if (!builtin) {
            fprintf(stderr, "krta-sim: no built-in scenario \"%s\" (krta-sim --list shows them)\n",
                    name.c_str());
            ok = false;
            continue;
        }
        Scenario scenario;
        ScenarioError error;
        scenario.name = name;
        scenario.source = "builtin";
        scenario.file = name + ".scn";
        scenario.title = ScenarioTitle(builtin->text);
        if (!ParseScenario(builtin->text, name + ".scn", &scenario, &error)) {
            fprintf(stderr, "%s\n", FormatScenarioError(error).c_str());
            ok = false;
            continue;
        }
        out->push_back(scenario);
    }
    for (const std::string &path : s.files) {
        std::string text;
        std::error_code ec;
        const bool exists = std::filesystem::exists(std::filesystem::u8path(path), ec);
        const bool regular = std::filesystem::is_regular_file(std::filesystem::u8path(path), ec);
        if (!regular || !ReadWholeFile(path, &text)) {
            fprintf(stderr, "krta-sim: cannot read the scenario file %s: %s\n", path.c_str(),
                    !exists ? "no such file" : !regular ? "not a file" : "not readable");
            ok = false;
            continue;
        }
        Scenario scenario;
        ScenarioError error;
        const std::filesystem::path p = std::filesystem::u8path(path);
        scenario.name = p.stem().u8string();
        scenario.source = p.filename().u8string();
        scenario.file = scenario.source;
        scenario.title = ScenarioTitle(text.c_str());
        if (!ParseScenario(text, path, &scenario, &error)) {
            fprintf(stderr, "%s\n", FormatScenarioError(error).c_str());
            ok = false;
            continue;
        }
        out->push_back(scenario);
    }
    return ok;
}

// Prints each built-in scenario with its title.
void ListScenarios() {
    uint32_t n = 0;
    const BuiltinScenario *all = BuiltinScenarios(&n);
    for (uint32_t i = 0; i < n; ++i)
        printf("%-16s %s\n", all[i].name, ScenarioTitle(all[i].text).c_str());
}

// A folder for the run, DELIVERABLE/NAME, or DELIVERABLE/NAME-2, -3, ... when an earlier run
// of this call took that one (two scenario files of the same name, say).
std::string RunFolder(std::set<std::string> *used, const std::string &deliverable,
                      const std::string &name) {
    const std::string base = deliverable + "/" + name;
    std::string folder = base;
    for (int32_t n = 2; used->count(folder); ++n) folder = base + "-" + std::to_string(n);
    used->insert(folder);
    return folder;
}

// The run's summary on the terminal: times, counts, memory, checks, warnings, host errors;
// the folder is named when it is not DELIVERABLE/SCENARIO.
void PrintReport(const RunReport &r, const std::string &folder) {
    int32_t passed = 0, failed = 0, not_applicable = 0;
    for (const CheckResult &c : r.checks) {
        if (c.status == CHECK_PASSED) ++passed;
        else if (c.status == CHECK_FAILED) ++failed;
        else ++not_applicable;
    }
    const std::string where = folder == r.deliverable + "/" + r.scenario ? "" : " (in " + folder + ")";
    printf("%s / %s%s: %s\n", r.deliverable.c_str(), r.scenario.c_str(), where.c_str(),
           r.failed ? "FAILED" : "ok");
    printf("  simulated %lld.%03lld s in %d frames at %d fps, %llu host calls, host memory in use "
           "%llu bytes in %llu blocks (%llu blocks after terminate)\n",
           (long long)(r.simulated_ms / 1000), (long long)(r.simulated_ms % 1000), r.frames,
           r.frame_rate, (unsigned long long)r.host_calls,
           (unsigned long long)r.memory.bytes_in_use, (unsigned long long)r.memory.blocks_in_use,
           (unsigned long long)r.memory_after_terminate.blocks_in_use);
    printf("  checks: %d passed, %d failed, %d not applicable; %zu host errors\n", passed, failed,
           not_applicable, r.host_errors.size());
    for (const CheckResult &c : r.checks) {
        if (c.status != CHECK_FAILED) continue;
        if (c.first_frame >= 0)
            printf("  FAILED %s (first at frame %d): %s\n", c.name.c_str(), c.first_frame,
                   c.message.c_str());
        else
            printf("  FAILED %s: %s\n", c.name.c_str(), c.message.c_str());
    }
    for (const RunWarning &w : r.warnings)
        printf("  warning %s (frame %d): %s\n", w.name.c_str(), w.frame, w.message.c_str());
    for (const std::string &e : r.host_errors) printf("  host error: %s\n", e.c_str());
}

// The run's line in index.json.
void AddIndexEntry(JsonOut *index, const RunReport &r, const std::string &folder) {
    int32_t failed = 0;
    for (const CheckResult &c : r.checks) failed += c.status == CHECK_FAILED;
    BeginObject(index);
    index->indent = 0;
    WriteStringField(index, "deliverable", r.deliverable);
    WriteStringField(index, "scenario", r.scenario);
    WriteStringField(index, "title", r.title);
    WriteStringField(index, "source", r.source);
    WriteStringField(index, "folder", folder);
    WriteStringField(index, "result", r.failed ? "failed" : "ok");
    WriteIntField(index, "frames", r.frames);
    WriteIntField(index, "simulated_ms", r.simulated_ms);
    WriteIntField(index, "host_errors", int64_t(r.host_errors.size()));
    WriteIntField(index, "checks_failed", failed);
    WriteIntField(index, "warnings", int64_t(r.warnings.size()));
    EndObject(index);
    index->indent = 2;
}

// The deliverables an --aircraft value stands for.
std::vector<std::string> Deliverables(const std::string &aircraft) {
    if (aircraft == "both") return {"pellan", "durro"};
    return {aircraft};
}

// The scene of each chosen deliverable: the default, or the scene file read for it.
bool LoadScenes(const Settings &s, std::vector<ScenePlan> *scenes) {
    for (const std::string &deliverable : Deliverables(s.aircraft)) {
        ScenePlan scene = DefaultScenePlan(deliverable.c_str());
        std::string error;
        if (!s.scene_file.empty() && !LoadSceneFile(s.scene_file, deliverable.c_str(), &scene, &error)) {
            fprintf(stderr, "krta-sim: %s\n", error.c_str());
            return false;
        }
        scenes->push_back(scene);
    }
    return true;
}

// Every scenario against every scene, before any run starts.
bool CheckAgainstScenes(const std::vector<Scenario> &scenarios, const std::vector<ScenePlan> &scenes) {
    bool ok = true;
    for (const ScenePlan &scene : scenes) {
        for (const Scenario &scenario : scenarios) {
            std::string error;
            if (CheckScenarioScene(scenario, scene, &error)) continue;
            fprintf(stderr, "%s\n", error.c_str());
            ok = false;
        }
        if (!ok) break;
    }
    return ok;
}

// Runs every scenario for every chosen deliverable; returns the exit status.
int RunAll(const Settings &s, const std::vector<Scenario> &scenarios,
           const std::vector<ScenePlan> &scenes) {
    const std::string plugin_dir = s.plugin_dir.empty() ? ProgramFolder() : s.plugin_dir;
    const bool progress = !s.no_progress && KRTA_ISATTY(KRTA_FILENO(stdout));
    JsonOut index;
    index.indent = 2;
    BeginObject(&index);
    WriteIntField(&index, "format", 1);
    WriteIntField(&index, "frame_rate", s.frame_rate);
    WriteKey(&index, "runs");
    BeginArray(&index);
    std::set<std::string> used;
    int status = 0;
    int32_t clean = 0, failed = 0, not_started = 0;
    const std::vector<std::string> deliverables = Deliverables(s.aircraft);
    for (size_t d = 0; d < deliverables.size(); ++d) {
        const std::string &deliverable = deliverables[d];
        for (const Scenario &scenario : scenarios) {
            RunOptions options;
            options.deliverable = deliverable;
            options.plugin_path = PluginFile(plugin_dir, deliverable);
            options.frame_rate = s.frame_rate;
            const std::string folder = RunFolder(&used, deliverable, scenario.name);
            options.run_dir =
                (std::filesystem::u8path(s.out_dir) / std::filesystem::u8path(folder)).u8string();
            options.scene = &scenes[d];
            options.show_progress = progress;
            options.with_sizes = s.with_sizes;
            RunReport report;
            std::string error;
            if (!RunScenario(scenario, options, &report, &error)) {
                fprintf(stderr, "krta-sim: %s / %s: %s\n", deliverable.c_str(),
                        scenario.name.c_str(), error.c_str());
                status = 1;
                ++not_started;
                continue;
            }
            if (!s.quiet || report.failed) PrintReport(report, folder);
            if (report.failed) status = 1;
            ++(report.failed ? failed : clean);
            AddIndexEntry(&index, report, folder);
        }
    }
    EndArray(&index);
    EndObject(&index);
    index.text += '\n';
    std::string error;
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::u8path(s.out_dir), ec);
    const std::string index_path = (std::filesystem::u8path(s.out_dir) / "index.json").u8string();
    if (!WriteTextFile(index_path, index.text, &error)) {
        fprintf(stderr, "krta-sim: %s\n", error.c_str());
        return 1;
    }
    const std::filesystem::path where = std::filesystem::absolute(std::filesystem::u8path(s.out_dir), ec);
    const int32_t runs = clean + failed + not_started;
    printf("%d run%s: %d clean, %d failed", runs, runs == 1 ? "" : "s", clean, failed);
    if (not_started) printf(", %d could not start", not_started);
    printf("\noutput: %s\n", where.u8string().c_str());
    return status;
}

// Accepts a whole number from 1 to 1000; says "not a number" or "out of range" otherwise.
CLI::Validator FrameRateValidator() {
    return CLI::Validator(
        [](std::string &text) -> std::string {
            char *end = nullptr;
            errno = 0;
            const long value = text.empty() ? 0 : strtol(text.c_str(), &end, 10);
            if (text.empty() || *end != '\0' || errno == ERANGE)
                return "not a whole number: \"" + text + "\"";
            if (value < 1 || value > 1000) return text + " is out of range: from 1 to 1000 frames per second";
            return std::string();
        },
        "1..1000");
}

}  // namespace

int main(int argc, char **argv) {
    Settings s;
    CLI::App app{"Plays scenarios on the pellan and durro plug-ins in the stand-in host and writes "
                 "the call log, the per-frame layer states and a summary of each run."};
    app.add_option("scenarios", s.names, "Built-in scenarios to run (default: all of them)");
    app.add_option("-f,--file", s.files, "Scenario file to run (may be given more than once)")
        ->allow_extra_args(false);
    app.add_option("-a,--aircraft", s.aircraft, "Deliverable: pellan, durro or both")
        ->check(CLI::IsMember({"pellan", "durro", "both"}))
        ->capture_default_str();
    app.add_option("-r,--frame-rate", s.frame_rate, "Frames per second of clock time, 1 to 1000")
        ->check(FrameRateValidator())
        ->capture_default_str();
    app.add_option("-o,--out", s.out_dir, "Output folder (one folder per run inside)")
        ->capture_default_str();
    app.add_option("--scene", s.scene_file, "Scene file (JSON) to use instead of the default scene");
    app.add_option("--plugin-dir", s.plugin_dir,
                   "Folder of the built plug-ins (default: the program's own folder)");
    app.add_flag("-l,--list", s.list, "List the built-in scenarios and stop");
    app.add_flag("--check-only", s.check_only, "Only read the scenarios and report bad lines");
    app.add_flag("-q,--quiet", s.quiet, "Print only runs that failed, and where the output is");
    app.add_flag("--no-progress", s.no_progress, "Never draw a progress bar");
    app.add_flag("--with-sizes", s.with_sizes,
                 "Write byte sizes of host memory into the trace (they follow the build's address "
                 "width, so traces of different builds then differ)");
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp &e) {
        return app.exit(e);
    } catch (const CLI::ParseError &e) {
        fprintf(stderr, "krta-sim: %s\nkrta-sim: --help lists the options\n", e.what());
        return 2;
    }

    if (s.list) {
        ListScenarios();
        return 0;
    }
    std::vector<Scenario> scenarios;
    std::vector<ScenePlan> scenes;
    if (!LoadScenarios(s, &scenarios) || !LoadScenes(s, &scenes) ||
        !CheckAgainstScenes(scenarios, scenes))
        return 2;
    if (s.check_only) {
        printf("%zu scenario(s) read without errors\n", scenarios.size());
        return 0;
    }
    return RunAll(s, scenarios, scenes);
}
