// krta-sim: plays scenarios on the plug-ins in the stand-in host and writes what happened.
//
//   krta-sim                          every built-in scenario for both deliverables
//   krta-sim flaps gear -a durro      two built-in scenarios for durro
//   krta-sim -f my.scn -r 30 -o out   a scenario file at 30 frames per second
#include <stdio.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <CLI/CLI.hpp>

#include "sim/builtin_scenarios.h"
#include "sim/gltf_scene.h"
#include "sim/json_out.h"
#include "sim/model_tools.h"
#include "sim/plugin_table.h"
#include "sim/run.h"
#include "sim/summary.h"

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

// Filled by the option parser in main and read-only afterwards. The initial values are the
// defaults, and empty strings mean that a fallback applies.
struct Settings {
    std::vector<std::string> names;      // built-in scenarios to run
    std::vector<std::string> files;      // scenario files to run
    // Naming a file here is enough to turn off the default of running all the built-in scenarios.
    std::string aircraft = "both";
    int32_t frame_rate = 60;
    std::string out_dir = "out";
    // Empty: each target keeps its default scene, and LoadScenes reads nothing from disk for it.
    std::string scene_file;
    std::string aircraft_node;
    // When this is not empty it overrides aircraft, and its order is the order of the run targets.
    std::vector<std::string> plugins;    // plug-in files not built here; empty: the deliverables
    // Empty: ProgramFolder is used instead, both when scenes are loaded and when runs start.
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
    // One byte less than the buffer is offered, so n is at most 4095 and writing the terminator at
    // path[n] stays in range.
    const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path - 1);
    path[n] = '\0';
    return std::filesystem::path(path).parent_path().string();
#else
    std::error_code ec;
    // The non-throwing form: if the link cannot be read, the path and so the folder are empty.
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
    // Binary mode keeps line endings as they are on every platform.
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    std::stringstream buffer;
    // An empty file inserts nothing, which marks buffer as failed but not file; the text is then
    // empty and the result still true.
    buffer << file.rdbuf();
    *text = buffer.str();
    return true;
}

// Parses every scenario the settings name; prints the first error of each bad one.
bool LoadScenarios(const Settings &s, std::vector<Scenario> *out) {
    // Errors clear this flag instead of returning, so one call reports every bad scenario. Good
    // ones are still appended, so the caller must look at the result before using the list.
    bool ok = true;
    std::vector<std::string> names = s.names;
    // The full built-in list is the default only when neither names nor files were given.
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
        // Built-in text has no path, so the name with .scn added stands in for one: flaps is
        // parsed as flaps.scn.
        if (!ParseScenario(builtin->text, name + ".scn", &scenario, &error)) {
            fprintf(stderr, "%s\n", FormatScenarioError(error).c_str());
            ok = false;
            continue;
        }
        out->push_back(scenario);
    }
    for (const std::string &path : s.files) {
        std::string text;
        if (!ReadWholeFile(path, &text)) {
            fprintf(stderr, "krta-sim: cannot read the scenario file %s\n", path.c_str());
            ok = false;
            continue;
        }
        Scenario scenario;
        ScenarioError error;
        const std::filesystem::path p = std::filesystem::u8path(path);
        // For runs/my.scn the name is my and the source is my.scn. The name later becomes part of
        // the output folder, where RunFolder separates files of the same name.
        scenario.name = p.stem().u8string();
        scenario.source = p.filename().u8string();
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

// A folder name for the scenario that no earlier run of the deliverable used.
std::string RunFolder(std::map<std::string, int32_t> *used, const std::string &deliverable,
                      const std::string &name) {
    const std::string base = deliverable + "/" + name;
    // A missing entry starts at 0, so the first use gives 1 and the plain name. A second flaps run
    // for durro gets durro/flaps-2.
    const int32_t n = ++(*used)[base];
    return n == 1 ? base : base + "-" + std::to_string(n);
}

// The run's summary on the terminal: times, counts, memory, checks, warnings, host errors.
void PrintReport(const RunReport &r) {
    // A status that is neither passed nor failed counts as not applicable, so the three add up to
    // the number of checks.
    int32_t passed = 0, failed = 0, not_applicable = 0;
    for (const CheckResult &c : r.checks) {
        if (c.status == CHECK_PASSED) ++passed;
        else if (c.status == CHECK_FAILED) ++failed;
        else ++not_applicable;
    }
    printf("%s / %s: %s\n", r.deliverable.c_str(), r.scenario.c_str(), r.failed ? "FAILED" : "ok");
    // Milliseconds are split into whole seconds and a three-digit rest: 12045 prints as 12.045 s.
    // The casts to long long match the format on platforms where 64-bit types differ.
    printf("  simulated %lld.%03lld s in %d frames at %d fps, %llu host calls, host memory in use "
           "%llu bytes in %llu blocks (%llu blocks after terminate)\n",
           (long long)(r.simulated_ms / 1000), (long long)(r.simulated_ms % 1000), r.frames,
           r.frame_rate, (unsigned long long)r.host_calls,
           (unsigned long long)r.memory.bytes_in_use, (unsigned long long)r.memory.blocks_in_use,
           (unsigned long long)r.memory_after_terminate.blocks_in_use);
    printf("  checks: %d passed, %d failed, %d not applicable; %zu host errors\n", passed, failed,
           not_applicable, r.host_errors.size());
    for (const CheckResult &c : r.checks)
        if (c.status == CHECK_FAILED)
            printf("  FAILED %s (first at frame %d): %s\n", c.name.c_str(), c.first_frame,
                   c.message.c_str());
    for (const RunWarning &w : r.warnings)
        printf("  warning %s (frame %d): %s\n", w.name.c_str(), w.frame, w.message.c_str());
    for (const std::string &e : r.host_errors) printf("  host error: %s\n", e.c_str());
}

// The run's line in index.json.
void AddIndexEntry(JsonOut *index, const RunReport &r, const std::string &folder) {
    int32_t failed = 0;
    // The comparison adds 1 for a failed check and 0 otherwise.
    for (const CheckResult &c : r.checks) failed += c.status == CHECK_FAILED;
    BeginObject(index);
    // Switched off after the object is opened, so that its fields share one line while the entries
    // around it stay indented. It is set back to 2 after EndObject, the value RunAll starts with;
    // both must change together.
    index->indent = 0;
    WriteStringField(index, "deliverable", r.deliverable);
    WriteStringField(index, "scenario", r.scenario);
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

// The name of every command code, so that a reader of the output needs no table of its own.
void WriteCommandNames(JsonOut *index) {
    WriteKey(index, "command_names");
    BeginObject(index);
    index->indent = 0;
    // JSON keys must be strings, so the codes are written as decimal text. The temporary from
    // to_string lives until the call ends, which keeps its c_str valid.
    for (const CommandName &c : kCommandNames)
        WriteStringField(index, std::to_string(c.code).c_str(), c.name);
    // The slots in this range have no entry of their own in the loop above; they are named by
    // number, both ends included.
    for (int32_t slot = SLOT_FIRST_SEQUENCE; slot <= SLOT_LAST_SEQUENCE; ++slot)
        WriteStringField(index, std::to_string(slot).c_str(), "sequence " + std::to_string(slot));
    EndObject(index);
    index->indent = 2;
}

// The deliverables an --aircraft value stands for.
std::vector<std::string> Deliverables(const Settings &s) {
    // Plug-in files win over the aircraft setting. Names come out in the order of s.plugins, which
    // PluginOf relies on when it indexes by d.
    if (!s.plugins.empty()) {
        std::vector<std::string> names;
        for (const std::string &file : s.plugins) names.push_back(PluginName(file));
        return names;
    }
    if (s.aircraft == "both") return {"pellan", "durro"};
    return {s.aircraft};
}

// The plug-in file of the d-th run target.
std::string PluginOf(const Settings &s, const std::string &plugin_dir, size_t d,
                     const std::string &deliverable) {
    // The index d is used only when plug-in files were given; it must then be a position in the
    // list Deliverables returned.
    return s.plugins.empty() ? PluginFile(plugin_dir, deliverable) : s.plugins[d];
}

// The scene of each chosen deliverable: the default, or the scene file read for it.
bool LoadScenes(const Settings &s, std::vector<ScenePlan> *scenes, std::vector<Coverage> *coverages) {
    const std::vector<std::string> targets = Deliverables(s);
    // Adds exactly one scene and one coverage for each target, in target order, because RunAll
    // picks them by the same index. A scene that fails to load ends the whole call.
    for (size_t d = 0; d < targets.size(); ++d) {
        // The scene is chosen by this name, while the plug-in file and the messages go by the
        // target's own name.
        const std::string deliverable = SceneDeliverableOf(targets[d]);
        ScenePlan scene = DefaultScenePlan(deliverable.c_str());
        std::string error;
        std::string unused;
        const std::string plugin_dir = s.plugin_dir.empty() ? ProgramFolder() : s.plugin_dir;
        // The names the plug-in looks up are gathered only when a scene file is given, since only
        // the glTF loader receives them.
        const std::set<std::string> looked_up =
            s.scene_file.empty() ? std::set<std::string>()
                                 : LookedUpNames(PluginOf(s, plugin_dir, d, targets[d]), deliverable, &unused);
        GltfOptions gltf;
        gltf.aircraft_node = s.aircraft_node;
        // Points at the local set above, so gltf must not be used beyond this pass of the loop.
        gltf.looked_up = &looked_up;
        // Without a scene file the test stops here and the default plan made above stays.
        // Otherwise IsGltfPath decides which loader replaces it.
        const bool ok = s.scene_file.empty() ||
                        (IsGltfPath(s.scene_file) ? LoadGltfScene(s.scene_file, gltf, &scene, &error)
                                                  : LoadSceneFile(s.scene_file, deliverable.c_str(), &scene, &error));
        if (!ok) {
            fprintf(stderr, "krta-sim: %s\n", error.c_str());
            return false;
        }
        scenes->push_back(scene);
        coverages->push_back(SceneCoverage(PluginOf(s, plugin_dir, d, targets[d]), scene));
        const Coverage &c = coverages->back();
        // Gaps in the scene are printed but do not fail the load, so the runs still go ahead.
        if (!c.missing.empty() || !c.near_misses.empty() || !c.duplicates.empty()) {
            printf("%s: the scene lacks layers the plug-in looks up\n", targets[d].c_str());
            for (const std::string &line : CoverageLines(c)) printf("  %s\n", line.c_str());
        }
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
        // All scenarios are tried against one scene, so all their errors show; later scenes are
        // then skipped and do not repeat them.
        if (!ok) break;
    }
    return ok;
}

// Runs every scenario for every chosen deliverable; returns the exit status.
int RunAll(const Settings &s, const std::vector<Scenario> &scenarios,
           const std::vector<ScenePlan> &scenes, const std::vector<Coverage> &coverages) {
    const std::string plugin_dir = s.plugin_dir.empty() ? ProgramFolder() : s.plugin_dir;
    // Progress is drawn only when standard output is a terminal, which keeps it out of redirected
    // files.
    const bool progress = !s.no_progress && KRTA_ISATTY(KRTA_FILENO(stdout));
    // The index is built in memory during the runs and written once at the end, so it holds the
    // runs in the order they were played.
    JsonOut index;
    index.indent = 2;
    BeginObject(&index);
    WriteIntField(&index, "format", 1);
    WriteIntField(&index, "frame_rate", s.frame_rate);
    WriteCommandNames(&index);
    WriteKey(&index, "runs");
    BeginArray(&index);
    // Shared by all targets and scenarios, so that a repeated pair gets a numbered folder instead
    // of writing over the earlier one.
    std::map<std::string, int32_t> used;
    int status = 0;
    const std::vector<std::string> deliverables = Deliverables(s);
    std::vector<RunReport> reports;
    for (size_t d = 0; d < deliverables.size(); ++d) {
        const std::string &deliverable = deliverables[d];
        for (const Scenario &scenario : scenarios) {
            RunOptions options;
            options.deliverable = deliverable;
            options.plugin_path = PluginOf(s, plugin_dir, d, deliverable);
            options.frame_rate = s.frame_rate;
            const std::string folder = RunFolder(&used, deliverable, scenario.name);
            options.run_dir =
                (std::filesystem::u8path(s.out_dir) / std::filesystem::u8path(folder)).u8string();
            // These point into the caller's vectors, which stay unchanged while the runs are
            // played.
            options.scene = &scenes[d];
            options.coverage = &coverages[d];
            options.show_progress = progress;
            options.with_sizes = s.with_sizes;
            RunReport report;
            std::string error;
            if (!RunScenario(scenario, options, &report, &error)) {
                fprintf(stderr, "krta-sim: %s / %s: %s\n", deliverable.c_str(),
                        scenario.name.c_str(), error.c_str());
                // A scenario that could not be played sets the exit status but gets no index entry
                // and no report; the remaining runs continue.
                status = 1;
                continue;
            }
            // Quiet mode still prints the full report of a failed run.
            if (!s.quiet || report.failed) PrintReport(report);
            if (report.failed) status = 1;
            AddIndexEntry(&index, report, folder);
            reports.push_back(report);
        }
    }
    EndArray(&index);
    EndObject(&index);
    index.text += '\n';
    // The table compares the given plug-in files, so it is left out when the deliverables were
    // run.
    if (!s.plugins.empty()) PrintPluginTable(reports);
    std::string error;
    std::error_code ec;
    // The error code is not looked at here; a folder that could not be made is left for the write
    // below to report.
    std::filesystem::create_directories(std::filesystem::u8path(s.out_dir), ec);
    const std::string index_path = (std::filesystem::u8path(s.out_dir) / "index.json").u8string();
    if (!WriteTextFile(index_path, index.text, &error)) {
        fprintf(stderr, "krta-sim: %s\n", error.c_str());
        // Without its index the batch counts as failed, even if every run passed.
        return 1;
    }
    const std::filesystem::path where = std::filesystem::absolute(std::filesystem::u8path(s.out_dir), ec);
    printf("output: %s\n", where.u8string().c_str());
    return status;
}

}  // namespace

int main(int argc, char **argv) {
    // The model tools see the raw arguments before the option parser does. A result of zero or
    // more is the exit status; a negative one means the normal program goes on.
    const int tool = RunModelTool(argc, argv, PluginFile, ProgramFolder());
    if (tool >= 0) return tool;
    Settings s;
    CLI::App app{"Plays scenarios on the pellan and durro plug-ins in the stand-in host and writes "
                 "the call log, the per-frame layer states and a summary of each run."};
    app.add_option("scenarios", s.names, "Built-in scenarios to run (default: all of them)");
    // Each -f takes one value, so in "-f my.scn flaps" the second word is still read as a built-in
    // scenario name.
    app.add_option("-f,--file", s.files, "Scenario file to run (may be given more than once)")
        ->check(CLI::ExistingFile)
        ->allow_extra_args(false);
    app.add_option("-a,--aircraft", s.aircraft, "Deliverable: pellan, durro or both")
        ->check(CLI::IsMember({"pellan", "durro", "both"}))
        ->capture_default_str();
    app.add_option("-r,--frame-rate", s.frame_rate, "Frames per second of clock time")
        ->check(CLI::Range(1, 1000))
        ->capture_default_str();
    app.add_option("-o,--out", s.out_dir, "Output folder (one folder per run inside)")
        ->capture_default_str();
    app.add_option("--scene", s.scene_file,
                   "Scene file (JSON) or glTF 2.0 model (.glb, .gltf) to use instead of the default scene")
        ->check(CLI::ExistingFile);
    app.add_option("--aircraft-node", s.aircraft_node,
                   "Name of the glTF node that is the aircraft (default: the node whose extras give it the role)");
    // One value for each use, as with -f, so scenario names may follow the file.
    app.add_option("--plugin", s.plugins,
                   "Plug-in file of this host to run instead of the deliverables (may be given more "
                   "than once; pellan's built-in scene unless --scene)")
        ->check(CLI::ExistingFile)
        ->allow_extra_args(false);
    app.add_option("--plugin-dir", s.plugin_dir,
                   "Folder of the built plug-ins (default: the program's own folder)");
    app.add_flag("-l,--list", s.list, "List the built-in scenarios and stop");
    app.add_flag("--check-only", s.check_only, "Only read the scenarios and report bad lines");
    app.add_flag("-q,--quiet", s.quiet, "Print only runs that failed, and where the output is");
    app.add_flag("--no-progress", s.no_progress, "Never draw a progress bar");
    app.add_flag("--with-sizes", s.with_sizes,
                 "Write byte sizes of host memory into the trace (they follow the build's address "
                 "width, so traces of different builds then differ)");
    // This macro returns from main by itself on a bad option or after printing the help, so the
    // code below sees only accepted settings.
    CLI11_PARSE(app, argc, argv);

    // Answered before anything is loaded, so the list works even when the plug-ins are not there.
    if (s.list) {
        ListScenarios();
        return 0;
    }
    std::vector<Scenario> scenarios;
    std::vector<ScenePlan> scenes;
    std::vector<Coverage> coverages;
    // The order matters: the scene check needs both filled lists, and the first step to fail skips
    // the rest. Status 2 tells bad input apart from a failed run, which gives 1.
    if (!LoadScenarios(s, &scenarios) || !LoadScenes(s, &scenes, &coverages) ||
        !CheckAgainstScenes(scenarios, scenes))
        return 2;
    // Comes after the scenes are loaded, so this mode also checks the scenarios against them and
    // stops only short of playing.
    if (s.check_only) {
        printf("%zu scenario(s) read without errors\n", scenarios.size());
        return 0;
    }
    return RunAll(s, scenarios, scenes, coverages);
}
