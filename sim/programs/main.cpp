// krta-sim: plays scenarios on the plug-ins in the stand-in host and writes what happened.
//
//   krta-sim                          every built-in scenario for both deliverables
//   krta-sim flaps gear -a durro      two built-in scenarios for durro
//   krta-sim -f my.scn -r 30 -o out   a scenario file at 30 frames per second
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include <CLI/CLI.hpp>

#include <nlohmann/json.hpp>

#include "sim/scenario/scenario.h"
#include "sim/platform/platform.h"
#include "sim/programs/diff.h"
#include "sim/scene/scene.h"
#include "sim/text/text.h"
#include "sim/programs/model_tools.h"
#include "sim/programs/plugin_process.h"
#include "sim/programs/plugin_table.h"
#include "sim/programs/live.h"
#include "sim/run/run.h"
#include "sim/outputs/outputs.h"
#include "sim/programs/validate.h"

#ifdef _WIN32
#include <fcntl.h>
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
    std::string aircraft_node;           // the glTF node that is the aircraft; empty: by its role
    std::vector<std::string> plugins;    // plug-in files not built here; empty: the deliverables
    std::string plugin_dir;
    bool list = false;
    bool check_only = false;
    bool quiet = false;
    bool no_progress = false;
    bool with_sizes = false;
    bool with_world = false;
    bool no_trace = false;               // summary.json and index.json only
    int32_t jobs = 0;                    // runs played at once; 0: one per processor
    std::string one_run;                 // set in a run's own process: the run's folder
    bool live = false;
    std::string live_name;
    uint64_t max_output_mib = RUN_DEFAULT_MAX_OUTPUT_MIB;  // limit on each run's trace
    bool strict_model = false;           // a run on an incomplete model fails
    uint64_t max_block_mib = 0;          // the host's limit on one block; 0: its default
    uint64_t max_memory_mib = 0;         // the host's limit on all blocks; 0: its default
    std::string command;                 // the call's command line, as the lock file names it
    std::vector<std::string> moved_by;   // set by the call that starts a run's process: the
                                         // layer contract's use of each missing layer (UseWord)
    int32_t watchdog_s = kDefaultWatchdogSeconds;  // limit on one command or frame, s
    std::string status_file;             // set in a plug-in's own process: its status channel
    bool probe = false;                  // set in the process that probes the scenes' layers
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

// The text with each byte that starts no well-formed UTF-8 sequence replaced by U+FFFD.
std::string WellFormedText(const std::string &text) { return NarrowText(WideText(text).c_str()); }

// Parses every scenario the settings name; prints the first error of each bad one. origins gets,
// for each, how a run's own process is told it: the built-in name, or --file=PATH.
bool LoadScenarios(const Settings &s, std::vector<Scenario> *out, std::vector<std::string> *origins) {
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
        origins->push_back(name);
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
        // A file name need not be UTF-8 on Linux; what the outputs say of it is (U+FFFD for a
        // byte that is not).
        scenario.name = WellFormedText(p.stem().u8string());
        scenario.source = WellFormedText(p.filename().u8string());
        scenario.file = scenario.source;
        scenario.title = ScenarioTitle(text.c_str());
        if (!ParseScenario(text, path, &scenario, &error)) {
            fprintf(stderr, "%s\n", FormatScenarioError(error).c_str());
            ok = false;
            continue;
        }
        out->push_back(scenario);
        origins->push_back("--file=" + path);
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

// The layers the run's model lacks, each with the run's commands that would have moved it.
void AppendMissingLayers(std::string *text, const RunReport &r) {
    if (r.missing_layers.empty()) return;
    AppendFormat(text, "  the model lacks %zu layer%s the plug-in looks up (krta-sim check-scene says what to change):\n",
           r.missing_layers.size(), r.missing_layers.size() == 1 ? "" : "s");
    for (const MissingLayerInRun &m : r.missing_layers) {
        std::string moved;
        for (const size_t k : m.commands) {
            const SentCommand &c = r.commands[k];
            moved += (moved.empty() ? "" : ", ") + ("line " + std::to_string(c.line) + " (" + c.text + ")");
        }
        if (moved.empty()) AppendFormat(text, "    %s: none of this run's commands moves it\n", m.name.c_str());
        else AppendFormat(text, "    %s: would have moved at %s\n", m.name.c_str(), moved.c_str());
    }
}

// The run's summary on the terminal: times, counts, memory, checks, warnings, host errors;
// the folder is named when it is not DELIVERABLE/SCENARIO.
std::string ReportText(const RunReport &r, const std::string &folder) {
    std::string text;
    int32_t passed = 0, failed = 0, not_applicable = 0, not_checkable = 0;
    for (const CheckResult &c : r.checks) {
        if (c.status == CHECK_PASSED) ++passed;
        else if (c.status == CHECK_FAILED) ++failed;
        else if (c.status == CHECK_NOT_CHECKABLE) ++not_checkable;
        else ++not_applicable;
    }
    const std::string where = folder == r.deliverable + "/" + r.scenario ? "" : " (in " + folder + ")";
    AppendFormat(&text, "%s / %s%s: %s\n", r.deliverable.c_str(), r.scenario.c_str(), where.c_str(),
           r.failed ? "FAILED" : r.result == RUN_INCOMPLETE_MODEL ? "INCOMPLETE MODEL" : "ok");
    AppendFormat(&text, "  simulated %lld.%03lld s in %s at %d fps, %s, host memory in use %llu bytes in %s "
           "(%s after terminate)\n",
           (long long)(r.simulated_ms / 1000), (long long)(r.simulated_ms % 1000),
           CountText(uint64_t(r.frames), "frame").c_str(), r.frame_rate,
           CountText(r.host_calls, "host call").c_str(), (unsigned long long)r.memory.bytes_in_use,
           CountText(r.memory.blocks_in_use, "block").c_str(),
           CountText(r.memory_after_terminate.blocks_in_use, "block").c_str());
    const std::string not_checkable_text =
        not_checkable ? ", " + std::to_string(not_checkable) + " not checkable" : "";
    AppendFormat(&text, "  checks: %d passed, %d failed, %d not applicable (their condition never arose in "
           "this run)%s; %s\n", passed, failed, not_applicable, not_checkable_text.c_str(),
           CountText(r.host_errors.size(), "host error").c_str());
    AppendMissingLayers(&text, r);
    for (const CheckResult &c : r.checks) {
        if (c.status == CHECK_NOT_CHECKABLE) AppendFormat(&text, "  not checkable %s: %s\n", c.name.c_str(), c.message.c_str());
        if (c.status != CHECK_FAILED) continue;
        if (c.first_frame >= 0)
            AppendFormat(&text, "  FAILED %s (first at frame %lld): %s\n", c.name.c_str(), (long long)c.first_frame,
                   c.message.c_str());
        else
            AppendFormat(&text, "  FAILED %s: %s\n", c.name.c_str(), c.message.c_str());
    }
    for (const RunWarning &w : r.warnings)
        AppendFormat(&text, "  warning %s (frame %lld): %s\n", w.name.c_str(), (long long)w.frame,
               w.message.c_str());
    // A run of one error repeated is shown once, with its count.
    for (size_t i = 0, n = 1; i < r.host_errors.size(); i += n) {
        for (n = 1; i + n < r.host_errors.size() && r.host_errors[i + n] == r.host_errors[i];) ++n;
        if (n == 1) AppendFormat(&text, "  host error: %s\n", r.host_errors[i].c_str());
        else AppendFormat(&text, "  host error (%zu times in a row): %s\n", n, r.host_errors[i].c_str());
    }
    return text;
}

// What index.json lists of a run.
struct IndexEntry {
    std::string deliverable, scenario, title, source, folder;
    int32_t failed = 0;              // host errors or a failed check
    int32_t result = RUN_OK;         // RunResult
    std::vector<std::string> missing_layers;  // layers the model lacks
    int64_t frames = 0, simulated_ms = 0, host_errors = 0, checks_failed = 0, warnings = 0;
    std::string failed_checks;       // the failed checks' names, comma-separated (not in index.json)
    std::string state;               // "crashed" or "hung"; empty: the run ended (result says how)
    CrashReport crash;               // where it crashed or hung, when it did
};

// The result index.json and the tables give a run.
std::string ResultOf(const IndexEntry &e) {
    if (!e.state.empty()) return e.state;
    return RunResultText(e.result);
}

// Adds a failed check's name to the entry's list.
void NoteFailedCheck(IndexEntry *e, const std::string &name) {
    e->failed_checks += (e->failed_checks.empty() ? "" : ", ") + name;
}

// The index entry of a run another process played, from the summary.json it wrote; false
// when the file is missing or not a summary.
bool EntryFromSummary(const std::string &path, const std::string &folder, IndexEntry *e) {
    std::string text;
    if (!ReadWholeFile(path, &text)) return false;
    try {
        const nlohmann::json j = nlohmann::json::parse(text);
        e->deliverable = j.at("deliverable").get<std::string>();
        e->scenario = j.at("scenario").get<std::string>();
        e->title = j.at("title").get<std::string>();
        e->source = j.at("source").get<std::string>();
        e->folder = folder;
        e->result = RunResultOfText(j.at("result").get<std::string>());
        if (e->result < 0) return false;
        e->failed = e->result == RUN_FAILED;
        e->missing_layers.clear();
        if (j.contains("missing_layers"))
            for (const auto &m : j.at("missing_layers")) e->missing_layers.push_back(m.at("name").get<std::string>());
        e->frames = j.at("frames").get<int64_t>();
        e->simulated_ms = j.at("simulated_ms").get<int64_t>();
        e->host_errors = int64_t(j.at("host_errors").size());
        e->checks_failed = 0;
        e->failed_checks.clear();
        for (const auto &c : j.at("checks")) {
            if (c.at("status") != "failed") continue;
            ++e->checks_failed;
            NoteFailedCheck(e, c.at("name").get<std::string>());
        }
        e->warnings = int64_t(j.at("warnings").size());
    } catch (const nlohmann::json::exception &) {
        return false;
    }
    return true;
}

// The run's line in index.json.
void AddIndexEntry(JsonOut *index, const IndexEntry &e) {
    BeginObject(index);
    index->indent = 0;
    WriteStringField(index, "deliverable", e.deliverable);
    WriteStringField(index, "scenario", e.scenario);
    WriteStringField(index, "title", e.title);
    WriteStringField(index, "source", e.source);
    WriteStringField(index, "folder", e.folder);
    WriteStringField(index, "result", ResultOf(e));
    WriteIntField(index, "frames", e.frames);
    WriteIntField(index, "simulated_ms", e.simulated_ms);
    WriteIntField(index, "host_errors", e.host_errors);
    WriteIntField(index, "checks_failed", e.checks_failed);
    WriteIntField(index, "warnings", e.warnings);
    if (!e.state.empty()) {
        WriteKey(index, "crash");
        BeginObject(index);
        WriteStringField(index, "cause", e.crash.cause);
        WriteStringField(index, "where", e.crash.where);
        WriteIntField(index, "frame", e.crash.frame);
        if (!e.crash.command.empty()) {
            WriteIntField(index, "code", e.crash.code);
            WriteStringField(index, "command", e.crash.command);
        }
        if (!e.crash.at.empty()) WriteStringField(index, "at", e.crash.at);
        WriteKey(index, "last_calls");
        BeginArray(index);
        for (const std::string &call : e.crash.last_calls) WriteString(index, call);
        EndArray(index);
        WriteStringField(index, "message", e.crash.message);
        EndObject(index);
    }
    if (!e.missing_layers.empty()) {
        WriteKey(index, "missing_layers");
        BeginArray(index);
        for (const std::string &name : e.missing_layers) WriteString(index, name);
        EndArray(index);
    }
    EndObject(index);
    index->indent = 2;
}

// The deliverables an --aircraft value stands for, or the names of the --plugin files.
std::vector<std::string> Deliverables(const Settings &s) {
    if (!s.plugins.empty()) {
        std::vector<std::string> names;
        for (const std::string &file : s.plugins) names.push_back(PluginName(file));
        return names;
    }
    if (s.aircraft == "both") return {"pellan", "durro"};
    return {s.aircraft};
}

// The plug-in file a run target of that name loads: its --plugin file, or the built one.
std::string PluginFor(const Settings &s, const std::string &plugin_dir, const std::string &name) {
    for (const std::string &file : s.plugins)
        if (PluginName(file) == name) return file;
    return PluginFile(plugin_dir, name);
}

// The folder the built plug-ins are in.
std::string PluginDirOf(const Settings &s) { return s.plugin_dir.empty() ? ProgramFolder() : s.plugin_dir; }

// The options that choose one run target and its scene, as a child's command line gives them.
std::vector<std::string> TargetArgs(const Settings &s, const std::string &target) {
    const std::string plugin_dir = PluginDirOf(s);
    std::vector<std::string> args;
    if (s.plugins.empty()) args.insert(args.end(), {"--aircraft", target});
    else args.push_back("--plugin=" + PluginFor(s, plugin_dir, target));
    args.insert(args.end(), {"--plugin-dir", plugin_dir});
    if (!s.scene_file.empty()) args.push_back("--scene=" + s.scene_file);
    if (!s.aircraft_node.empty()) args.push_back("--aircraft-node=" + s.aircraft_node);
    args.push_back("--watchdog=" + std::to_string(s.watchdog_s));
    return args;
}

// What the probe of one target learned: the names its plug-in looks up on its default scene,
// and the coverage of the chosen scene by them.
struct Probe {
    int32_t ok = 0;                  // 0: the probe failed (crash says why when it crashed)
    std::vector<std::string> names;
    Coverage coverage;
    CrashReport crash;
    int32_t crashed = 0;
};

// The probe's answer as text, and back.
std::string ProbeAnswer(const std::set<std::string> &names, const Coverage &c) {
    nlohmann::json j;
    j["format"] = 1;
    j["names"] = std::vector<std::string>(names.begin(), names.end());
    j["missing"] = c.missing;
    j["duplicates"] = c.duplicates;
    j["untouched"] = c.untouched;
    std::vector<std::string> uses;
    for (const LayerUse &use : c.missing_uses) uses.push_back(UseWord(use));
    j["missing_uses"] = uses;
    nlohmann::json pairs = nlohmann::json::array();
    for (const auto &m : c.near_misses) pairs.push_back({m.first, m.second});
    j["near_misses"] = pairs;
    return j.dump();
}
bool ReadProbeAnswer(const std::string &text, Probe *p) {
    const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    if (!j.is_object() || j.value("format", 0) != 1) return false;
    try {
        p->names = j.at("names").get<std::vector<std::string>>();
        p->coverage.missing = j.at("missing").get<std::vector<std::string>>();
        p->coverage.duplicates = j.at("duplicates").get<std::vector<std::string>>();
        p->coverage.untouched = j.at("untouched").get<std::vector<std::string>>();
        for (const auto &m : j.at("near_misses"))
            p->coverage.near_misses.push_back({m.at(0).get<std::string>(), m.at(1).get<std::string>()});
        for (const auto &word : j.at("missing_uses")) {
            LayerUse use;
            if (!ParseUseWord(word.get<std::string>(), &use)) return false;
            p->coverage.missing_uses.push_back(use);
        }
    } catch (const nlohmann::json::exception &) {
        return false;
    }
    return true;
}

// Probes the target's plug-in in a process of its own; a probe that crashed or hung says so
// on standard error.
Probe ProbeTarget(const Settings &s, const std::string &target) {
    std::vector<std::string> args = TargetArgs(s, target);
    args.insert(args.begin(), "--probe");
    const PluginProcessResult r = RunPluginProcess(args, 0, s.watchdog_s, nullptr, nullptr);
    Probe p;
    if (r.end == PLUGIN_PROCESS_FINISHED && r.exit_code == 0) p.ok = ReadProbeAnswer(r.answer, &p);
    if (r.end == PLUGIN_PROCESS_CRASHED) {
        p.crashed = 1;
        p.crash = r.crash;
        fprintf(stderr, "krta-sim: %s %s\n", target.c_str(), r.crash.message.c_str());
    } else if (r.end == PLUGIN_PROCESS_NOT_STARTED && !r.error.empty()) {
        fprintf(stderr, "krta-sim: %s: %s\n", target.c_str(), r.error.c_str());
    }
    return p;
}

// What moves each layer the coverage lists as missing: told by the call that started this run's
// process (--moved-by), or learned from the plug-in's layer contract. False with a message when
// the contract cannot be learned or a --moved-by word is bad.
bool NoteMissingUses(const Settings &s, const std::string &plugin, const std::string &target,
                     const std::string &deliverable, Coverage *c) {
    if (c->missing.empty()) return true;
    std::string error;
    if (s.one_run.empty()) {
        if (LearnMissingUses(plugin, target, deliverable, c, &error)) return true;
        fprintf(stderr, "krta-sim: %s: what moves the missing layers: %s\n", target.c_str(), error.c_str());
        return false;
    }
    std::map<std::string, LayerUse> told;
    for (const std::string &word : s.moved_by) {
        LayerUse use;
        if (!ParseUseWord(word, &use)) {
            fprintf(stderr, "krta-sim: --moved-by: not NAME=CODE,...: \"%s\"\n", word.c_str());
            return false;
        }
        told[use.name] = use;
    }
    for (const std::string &name : c->missing) {
        LayerUse use = told.count(name) ? told[name] : LayerUse();
        use.name = name;
        c->missing_uses.push_back(use);
    }
    return true;
}

// The scene of each chosen deliverable: the default, or the scene file or model read for it;
// and its coverage of the names the plug-in looks up (printed when something is missing, by
// the call that starts the runs). The plug-in is loaded only in a plug-in's own process: any
// other process has it probed in one (probes gets what each probe found).
bool LoadScenes(const Settings &s, std::vector<ScenePlan> *scenes, std::vector<Coverage> *coverages,
                std::vector<Probe> *probes = nullptr) {
    const std::string plugin_dir = PluginDirOf(s);
    const bool here = HasRunStatus();
    const std::vector<std::string> targets = Deliverables(s);
    // The probes of all targets at once, each in a process of its own.
    std::vector<Probe> probed(targets.size());
    if (!here) {
        std::vector<std::thread> threads;
        for (size_t k = 0; k < targets.size(); ++k)
            threads.emplace_back([&, k] { probed[k] = ProbeTarget(s, targets[k]); });
        for (std::thread &t : threads) t.join();
    }
    for (size_t k = 0; k < targets.size(); ++k) {
        const std::string &target = targets[k];
        const std::string deliverable = SceneDeliverableOf(target);
        const std::string plugin = PluginFor(s, plugin_dir, target);
        const Probe &probe = probed[k];
        ScenePlan scene = DefaultScenePlan(deliverable.c_str());
        std::string error, unused;
        bool ok = true;
        if (!s.scene_file.empty() && IsGltfPath(s.scene_file)) {
            std::set<std::string> looked_up;
            if (here) looked_up = LookedUpNames(plugin, deliverable, &unused);
            else if (probe.ok) looked_up.insert(probe.names.begin(), probe.names.end());
            else looked_up = SchematicLayerNames(deliverable.c_str());
            GltfOptions gltf;
            gltf.aircraft_node = s.aircraft_node;
            gltf.looked_up = &looked_up;
            ok = LoadGltfScene(s.scene_file, gltf, &scene, &error);
        } else if (!s.scene_file.empty()) {
            ok = LoadSceneFile(s.scene_file, deliverable.c_str(), &scene, &error);
        }
        if (!ok) {
            fprintf(stderr, "krta-sim: %s\n", error.c_str());
            return false;
        }
        scenes->push_back(scene);
        coverages->push_back(here ? SceneCoverage(plugin, scene) : probe.coverage);
        if (here && !NoteMissingUses(s, plugin, target, deliverable, &coverages->back())) return false;
        if (probes) probes->push_back(probe);
        const Coverage &c = coverages->back();
        if (!here && (!c.missing.empty() || !c.near_misses.empty() || !c.duplicates.empty())) {
            printf("%s: the scene lacks layers the plug-in looks up\n", target.c_str());
            for (const std::string &line : CoverageLines(c)) printf("  %s\n", line.c_str());
        }
    }
    return true;
}

// The probe's own process (--probe): what the target's plug-in looks up, as its answer.
int AnswerProbe(const Settings &s, const std::vector<Coverage> &coverages) {
    const std::string target = Deliverables(s)[0];
    std::string unused, error;
    const std::set<std::string> names =
        LookedUpNames(PluginFor(s, PluginDirOf(s), target), SceneDeliverableOf(target), &unused);
    if (!AnswerParent(ProbeAnswer(names, coverages[0]), &error)) {
        fprintf(stderr, "krta-sim: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

// Every scenario against every scene, before any run starts.
bool CheckAgainstScenes(const std::vector<Scenario> &scenarios, const std::vector<ScenePlan> &scenes) {
    bool ok = true;
    for (const ScenePlan &scene : scenes) {
        std::vector<std::string> errors;
        if (CheckScenariosScene(scenarios, scene, &errors)) continue;
        for (const std::string &error : errors) fprintf(stderr, "%s\n", error.c_str());
        ok = false;
        break;
    }
    return ok;
}

// One run of the call: which deliverable and scenario, and its folder inside the output.
struct RunJob {
    size_t deliverable = 0;          // index into Deliverables()
    size_t scenario = 0;             // index into the scenarios
    std::string folder;              // DELIVERABLE/NAME[-N]
};

// What became of a run.
struct RunOutcome {
    int32_t started = 0;             // 0: it could not start (the message went to stderr)
    int32_t interrupted = 0;         // 1: the call was interrupted before it finished
    IndexEntry entry;                // when started
    std::string text;                // its terminal summary (printed or not as the call asks)
};

// Exit status of a run process whose run could not start.
enum { kNotStartedStatus = 3 };

// Plays one run in this process (a run's own process); its summary text is the answer to the
// process that started it.
int32_t PlayHere(const Settings &s, const Scenario &scenario, const ScenePlan &scene,
                 const Coverage &coverage, const std::string &deliverable, const std::string &folder) {
    RunOptions options;
    options.deliverable = deliverable;
    options.plugin_path = PluginFor(s, PluginDirOf(s), deliverable);
    options.coverage = &coverage;
    options.frame_rate = s.frame_rate;
    options.run_dir = StagingRunDir(s.out_dir, folder);
    options.scene = &scene;
    options.with_sizes = s.with_sizes;
    options.max_output_bytes = s.max_output_mib << 20;
    options.with_world = s.with_world;
    options.summary_only = s.no_trace;
    options.check_teardown = !s.plugins.empty();
    options.strict_model = s.strict_model;
    options.max_block_bytes = s.max_block_mib << 20;
    options.max_memory_bytes = s.max_memory_mib << 20;
    // A plug-in not built here has its trace handed to the files before every command; the
    // deliverables' runs keep theirs in memory between writes of 64 KiB (a crash handler and
    // the watchdog's first signal hand it over), which keeps the main job fast.
    options.flush_each_command = !s.plugins.empty();
    RunReport report;
    std::string error;
    if (!RunScenario(scenario, options, &report, &error)) {
        fprintf(stderr, "krta-sim: %s / %s: %s\n", deliverable.c_str(), scenario.name.c_str(),
                error.c_str());
        return kNotStartedStatus;
    }
    const std::string text = !s.quiet || report.failed ? ReportText(report, folder) : std::string();
    if (!AnswerParent(text, &error)) {
        fprintf(stderr, "krta-sim: %s\n", error.c_str());
        return kNotStartedStatus;
    }
    return report.failed ? 1 : 0;
}

// The command line of a process that plays one run exactly as this call would.
std::vector<std::string> RunProcessArgs(const Settings &s, const Coverage &coverage, const std::string &deliverable,
                                        const std::string &folder, const std::string &origin,
                                        const std::string &plugin_dir) {
    std::vector<std::string> args = {"--one-run", folder};
    if (s.plugins.empty()) {
        args.insert(args.end(), {"--aircraft", deliverable});
    } else {
        args.push_back("--plugin=" + PluginFor(s, plugin_dir, deliverable));
    }
    args.insert(args.end(), {"--frame-rate", std::to_string(s.frame_rate), "--out", s.out_dir,
                             "--plugin-dir", plugin_dir, "--no-progress"});
    if (!s.scene_file.empty()) args.push_back("--scene=" + s.scene_file);
    if (!s.aircraft_node.empty()) args.push_back("--aircraft-node=" + s.aircraft_node);
    if (s.with_sizes) args.push_back("--with-sizes");
    args.push_back("--max-output=" + std::to_string(s.max_output_mib));
    if (s.max_block_mib) args.push_back("--max-host-block=" + std::to_string(s.max_block_mib));
    if (s.max_memory_mib) args.push_back("--max-host-memory=" + std::to_string(s.max_memory_mib));
    if (s.with_world) args.push_back("--with-world");
    if (s.no_trace) args.push_back("--no-trace");
    if (s.quiet) args.push_back("--quiet");
    if (s.strict_model) args.push_back("--strict-model");
    args.push_back("--watchdog=" + std::to_string(s.watchdog_s));
    for (const LayerUse &use : coverage.missing_uses) args.push_back("--moved-by=" + UseWord(use));
    if (origin.rfind("--file=", 0) == 0) {
        args.push_back(origin);
    } else {
        args.push_back("--");
        args.push_back(origin);
    }
    return args;
}

// Whether standard output is a terminal (progress bar, colours).
bool OnTerminal() { return KRTA_ISATTY(KRTA_FILENO(stdout)) != 0; }

// The words of a crashed or hung run on the terminal, red on a terminal.
std::string CrashText(const IndexEntry &e, bool colour) {
    const std::string where = e.folder == e.deliverable + "/" + e.scenario ? "" : " (in " + e.folder + ")";
    const char *red = colour ? "\033[31m" : "", *plain = colour ? "\033[0m" : "";
    std::string state = e.state;
    for (char &c : state) c = char(toupper(static_cast<unsigned char>(c)));
    return e.deliverable + " / " + e.scenario + where + ": " + red + state + plain + "\n  " +
           e.crash.message + "\n";
}

// A progress bar drawn from a run's status record (one run at a time, on a terminal).
struct ProgressBar {
    std::string label;
    int64_t planned_frames = 0;
    int32_t shown = -1;              // last percentage drawn; -1: none
};
void DrawProgressOf(const RunStatusRecord &record, void *context) {
    ProgressBar *bar = static_cast<ProgressBar *>(context);
    if (bar->planned_frames < 1000) return;
    int64_t percent = record.frame * 100 / bar->planned_frames;
    if (percent > 100) percent = 100;
    if (percent < 0 || percent == bar->shown) return;
    bar->shown = int32_t(percent);
    const int32_t width = 40, filled = int32_t(percent * width / 100);
    printf("\r  %s [%s%s] %3d%%", bar->label.c_str(), std::string(size_t(filled), '#').c_str(),
           std::string(size_t(width - filled), '.').c_str(), int32_t(percent));
    fflush(stdout);
}
void ClearProgress(ProgressBar *bar) {
    if (bar->shown < 0) return;
    printf("\r%*s\r", 100, "");
    fflush(stdout);
}

// Plays the run in a process of its own and collects its summary text and index entry, or
// what became of it when it crashed or hung.
RunOutcome PlayInProcess(const Settings &s, const OutputFolder &folder, const Coverage &coverage,
                         const std::string &deliverable, const RunJob &job, const Scenario &scenario,
                         const std::string &origin, bool progress) {
    RunOutcome outcome;
    std::string error;
    DiscardRun(folder, job.folder);
    ProgressBar bar;
    bar.label = deliverable + " " + scenario.name;
    bar.planned_frames = PlannedFramesOf(scenario, s.frame_rate);
    const PluginProcessResult r =
        RunPluginProcess(RunProcessArgs(s, coverage, deliverable, job.folder, origin, PluginDirOf(s)), 0, s.watchdog_s,
                         progress ? DrawProgressOf : nullptr, &bar);
    ClearProgress(&bar);
    if (r.end == PLUGIN_PROCESS_INTERRUPTED) {
        DiscardRun(folder, job.folder);
        outcome.interrupted = 1;
        return outcome;
    }
    if (r.end == PLUGIN_PROCESS_NOT_STARTED) {
        if (!r.error.empty()) fprintf(stderr, "krta-sim: %s: %s\n", job.folder.c_str(), r.error.c_str());
        return outcome;
    }
    if (r.end == PLUGIN_PROCESS_CRASHED) {
        // What it wrote before the command in flight is kept: the trace ends with a whole line.
        if (!CommitRun(folder, job.folder, &error))
            fprintf(stderr, "krta-sim: %s: %s\n", job.folder.c_str(), error.c_str());
        IndexEntry &e = outcome.entry;
        e.deliverable = deliverable;
        e.scenario = scenario.name;
        e.title = scenario.title;
        e.source = scenario.source;
        e.folder = job.folder;
        e.failed = 1;
        e.result = RUN_FAILED;
        e.state = r.crash.state;
        e.crash = r.crash;
        e.frames = r.crash.frame + 1;
        outcome.text = CrashText(e, OnTerminal());
        outcome.started = 1;
        return outcome;
    }
    if (r.exit_code == kNotStartedStatus) {
        DiscardRun(folder, job.folder);
        return outcome;
    }
    if ((r.exit_code == 0 || r.exit_code == 1) && !CommitRun(folder, job.folder, &error)) {
        fprintf(stderr, "krta-sim: %s: %s\n", job.folder.c_str(), error.c_str());
        return outcome;
    }
    const std::string summary =
        (std::filesystem::u8path(s.out_dir) / std::filesystem::u8path(job.folder) / "summary.json").u8string();
    if ((r.exit_code != 0 && r.exit_code != 1) || !EntryFromSummary(summary, job.folder, &outcome.entry)) {
        fprintf(stderr, "krta-sim: %s: the run's process ended with status %d and no summary\n",
                job.folder.c_str(), r.exit_code);
        return outcome;
    }
    outcome.text = r.answer;
    outcome.started = 1;
    return outcome;
}

// Plays every job on up to `workers` processes at once; prints each run's summary in the
// order of the jobs as soon as it and every run before it are done.
std::vector<RunOutcome> PlayInProcesses(const Settings &s, const OutputFolder &folder,
                                        const std::vector<Coverage> &coverages,
                                        const std::vector<RunJob> &jobs, const std::vector<Scenario> &scenarios,
                                        const std::vector<std::string> &origins, int32_t workers) {
    const std::vector<std::string> deliverables = Deliverables(s);
    const bool progress = workers == 1 && !s.no_progress && OnTerminal();
    std::vector<RunOutcome> outcomes(jobs.size());
    std::vector<uint8_t> done(jobs.size(), 0);
    std::mutex mutex;
    std::condition_variable finished;
    size_t next = 0;
    auto work = [&]() {
        for (;;) {
            size_t k;
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (next >= jobs.size()) return;
                k = next++;
            }
            RunOutcome outcome;
            if (Interrupted()) outcome.interrupted = 1;
            else outcome = PlayInProcess(s, folder, coverages[jobs[k].deliverable], deliverables[jobs[k].deliverable],
                                         jobs[k], scenarios[jobs[k].scenario], origins[jobs[k].scenario], progress);
            std::lock_guard<std::mutex> lock(mutex);
            outcomes[k] = std::move(outcome);
            done[k] = 1;
            finished.notify_one();
        }
    };
    std::vector<std::thread> threads;
    for (int32_t i = 0; i < workers; ++i) threads.emplace_back(work);
    for (size_t k = 0; k < jobs.size(); ++k) {
        std::unique_lock<std::mutex> lock(mutex);
        finished.wait(lock, [&] { return done[k] != 0; });
        fputs(outcomes[k].text.c_str(), stdout);
        fflush(stdout);
    }
    for (std::thread &t : threads) t.join();
    return outcomes;
}

// The number of processes -j 0 stands for: one for each processor.
int32_t DefaultJobs() {
    const unsigned n = std::thread::hardware_concurrency();
    return n ? int32_t(n) : 1;
}

// The index entry of a run the call did not finish: what the call knew of it beforehand.
IndexEntry InterruptedEntry(const Scenario &scenario, const std::string &deliverable,
                            const std::string &folder) {
    IndexEntry e;
    e.deliverable = deliverable;
    e.scenario = scenario.name;
    e.title = scenario.title;
    e.source = scenario.source;
    e.folder = folder;
    e.result = RUN_INTERRUPTED;
    return e;
}

// index.json of the call: every run that finished, and every run the call did not finish
// marked interrupted (a run that could not start is left out; its message went to stderr).
std::string IndexText(const Settings &s, const std::vector<RunJob> &jobs,
                      const std::vector<Scenario> &scenarios,
                      const std::vector<std::string> &deliverables,
                      const std::vector<RunOutcome> &outcomes) {
    JsonOut index;
    index.indent = 2;
    BeginObject(&index);
    WriteIntField(&index, "format", kTraceFormat);
    WriteIntField(&index, "frame_rate", s.frame_rate);
    WriteCommandNames(&index);
    WriteKey(&index, "runs");
    BeginArray(&index);
    for (size_t k = 0; k < outcomes.size(); ++k) {
        const RunOutcome &o = outcomes[k];
        if (o.started) AddIndexEntry(&index, o.entry);
        else if (o.interrupted)
            AddIndexEntry(&index, InterruptedEntry(scenarios[jobs[k].scenario],
                                                   deliverables[jobs[k].deliverable], jobs[k].folder));
    }
    EndArray(&index);
    EndObject(&index);
    index.text += '\n';
    return index.text;
}

// Prints the tally of the call and where its output is; returns the exit status.
int PrintTally(const Settings &s, const std::vector<RunOutcome> &outcomes) {
    int32_t clean = 0, failed = 0, incomplete = 0, crashed = 0, hung = 0, not_started = 0, interrupted = 0;
    for (const RunOutcome &o : outcomes) {
        if (!o.started) {
            ++(o.interrupted ? interrupted : not_started);
            continue;
        }
        const std::string result = ResultOf(o.entry);
        ++(result == "crashed" ? crashed : result == "hung" ? hung : o.entry.failed ? failed
           : o.entry.result == RUN_INCOMPLETE_MODEL ? incomplete : clean);
    }
    std::error_code ec;
    const std::filesystem::path where = std::filesystem::absolute(std::filesystem::u8path(s.out_dir), ec);
    if (!s.plugins.empty()) {
        std::vector<PluginRunRow> rows;
        for (const RunOutcome &o : outcomes)
            if (o.started)
                rows.push_back({o.entry.deliverable, o.entry.scenario, ResultOf(o.entry), o.entry.host_errors,
                                o.entry.checks_failed, o.entry.failed_checks});
        if (!rows.empty()) PrintPluginTable(rows);
    }
    const int32_t runs = clean + failed + incomplete + crashed + hung + not_started + interrupted;
    printf("%d run%s: %d clean, ", runs, runs == 1 ? "" : "s", clean);
    if (incomplete) printf("%d on an incomplete model (--strict-model fails them), ", incomplete);
    printf("%d failed", failed);
    const bool colour = OnTerminal();
    if (crashed) printf(", %s%d crashed%s", colour ? "\033[31m" : "", crashed, colour ? "\033[0m" : "");
    if (hung) printf(", %s%d hung%s", colour ? "\033[31m" : "", hung, colour ? "\033[0m" : "");
    if (not_started) printf(", %d could not start", not_started);
    if (interrupted) printf(", %d interrupted", interrupted);
    printf("\noutput: %s\n", where.u8string().c_str());
    if (interrupted) return InterruptedStatus();
    return failed || crashed || hung || not_started ? 1 : 0;
}

// Runs every scenario for every chosen deliverable into the output folder, which it holds for
// the call: an index marking every run interrupted first, each run moved into place when whole,
// index.json again at the end; prints the tally. Returns the exit status.
int RunAll(const Settings &s, const std::vector<Scenario> &scenarios,
           const std::vector<std::string> &origins, const std::vector<Coverage> &coverages) {
    const std::vector<std::string> deliverables = Deliverables(s);
    std::vector<RunJob> jobs;
    std::vector<std::string> folders;
    std::set<std::string> used;
    for (size_t d = 0; d < deliverables.size(); ++d)
        for (size_t k = 0; k < scenarios.size(); ++k) {
            jobs.push_back({d, k, MakeRunFolder(&used, deliverables[d], scenarios[k].name)});
            folders.push_back(jobs.back().folder);
        }
    OutputFolder folder;
    std::string error;
    WatchInterrupts();
    if (!OpenOutputFolder(s.out_dir, s.command, folders, &folder, &error)) {
        fprintf(stderr, "krta-sim: %s\n", error.c_str());
        return 2;
    }
    std::vector<RunOutcome> outcomes(jobs.size());
    for (RunOutcome &o : outcomes) o.interrupted = 1;
    if (!WriteFolderFile(folder, "index.json", IndexText(s, jobs, scenarios, deliverables, outcomes), &error)) {
        fprintf(stderr, "krta-sim: %s\n", error.c_str());
        CloseOutputFolder(&folder);
        return 1;
    }
    // Every run in a process of its own, one at a time included.
    const int32_t workers =
        std::max<int32_t>(1, std::min<int32_t>(s.jobs > 0 ? s.jobs : DefaultJobs(), int32_t(jobs.size())));
    outcomes = PlayInProcesses(s, folder, coverages, jobs, scenarios, origins, workers);
    const bool written =
        WriteFolderFile(folder, "index.json", IndexText(s, jobs, scenarios, deliverables, outcomes), &error);
    CloseOutputFolder(&folder);
    if (!written) {
        fprintf(stderr, "krta-sim: %s\n", error.c_str());
        return 1;
    }
    return PrintTally(s, outcomes);
}

// Plays the one run of a process that RunAll started (--one-run FOLDER): its files and its
// terminal summary, nothing else. Exit status 0 clean, 1 failed, kNotStartedStatus.
int PlayOneRun(const Settings &s, const std::vector<Scenario> &scenarios,
               const std::vector<ScenePlan> &scenes, const std::vector<Coverage> &coverages) {
    if (scenarios.size() != 1 || scenes.size() != 1 || !HasRunStatus()) {
        fprintf(stderr, "krta-sim: --one-run plays one scenario for one deliverable, for the "
                        "process that started it\n");
        return 2;
    }
    return PlayHere(s, scenarios[0], scenes[0], coverages[0], Deliverables(s)[0], s.one_run);
}

// A whole number from low to high for option `what`; says "not a whole number" or "out of
// range" otherwise.
CLI::Validator WholeNumberValidator(long low, long high, const std::string &unit) {
    return CLI::Validator(
        [=](std::string &text) -> std::string {
            char *end = nullptr;
            errno = 0;
            const long value = text.empty() ? 0 : strtol(text.c_str(), &end, 10);
            if (text.empty() || *end != '\0' || errno == ERANGE)
                return "not a whole number: \"" + text + "\"";
            if (value < low || value > high)
                return text + " is out of range: from " + std::to_string(low) + " to " +
                       std::to_string(high) + unit;
            return std::string();
        },
        std::to_string(low) + ".." + std::to_string(high));
}

// The live stand on standard input and output; returns the exit status.
int RunLive(const Settings &s, const std::vector<ScenePlan> &scenes, const std::vector<Coverage> &coverages) {
    LiveOptions options;
    options.run.deliverable = Deliverables(s)[0];
    options.run.plugin_path = PluginFor(s, PluginDirOf(s), options.run.deliverable);
    options.run.frame_rate = s.frame_rate;
    options.run.scene = &scenes[0];
    options.run.coverage = &coverages[0];
    options.run.with_sizes = s.with_sizes;
    options.run.with_world = s.with_world;
    options.run.max_block_bytes = s.max_block_mib << 20;
    options.run.max_memory_bytes = s.max_memory_mib << 20;
    options.out_dir = s.out_dir;
    options.name = s.live_name;
    options.scene_file = s.scene_file;
    options.aircraft_node = s.aircraft_node;
    options.run.strict_model = s.strict_model;
#ifdef _WIN32
    _setmode(_fileno(stdin), _O_BINARY);
#endif
    // The events get a stream of their own: a plug-in's prints cannot reach or forge them.
    FILE *events = DetachStandardOutput();
    if (!events) {
        fprintf(stderr, "krta-sim: cannot set standard output apart for the events\n");
        return 1;
    }
    options.watchdog_s = s.watchdog_s;
    const int status = RunLiveStand(options, stdin, events);
    if (fflush(events) == 0 && !ferror(events)) return status;
    fprintf(stderr, "krta-sim: cannot write to standard output: %s\n", strerror(errno));
    return status ? status : 1;
}

}  // namespace

// The words of the command line joined by blanks, as the output folder's lock file names the call.
std::string CommandLine(int argc, char **argv) {
    std::string line;
    for (int i = 0; i < argc; ++i) line += (i ? " " : "") + std::string(argv[i]);
    return line;
}

// The whole call; returns its exit status.
int RunMain(int argc, char **argv) {
    const int tool = RunModelTool(argc, argv, PluginFile, ProgramFolder());
    if (tool >= 0) return tool;
    const int workbench = RunValidateTool(argc, argv);
    if (workbench >= 0) return workbench;
    const int compared = RunDiffTool(argc, argv);
    if (compared >= 0) return compared;
    Settings s;
    s.command = CommandLine(argc, argv);
    CLI::App app{"Plays scenarios on the pellan and durro plug-ins in the stand-in host and writes "
                 "the call log, the per-frame layer states and a summary of each run."};
    // Options are -x and --long only: on Windows too, a path such as /tmp/x (Wine's view of a
    // Unix file) is an argument, not an option.
    app.allow_windows_style_options(false);
    app.footer("Commands (before any option; each has its own --help):\n"
               "  layers [-a pellan|durro] [--json]       every layer name the plug-in looks up, and "
               "what it does to each\n"
               "  check-scene FILE [-a pellan|durro]      the looked-up layers a scene or model lacks, "
               "misspells or places where the plug-in does not expect it\n"
               "  validate PLUGIN... [--level 1..5]       whether plug-ins are sound for this host "
               "(docs/plugins.md)\n"
               "  diff A B | diff --plugin OLD --plugin NEW   where two output folders (or two "
               "plug-ins' runs) part\n\n"
               "Scenario command words (docs/scenarios.md; send CODE ... sends any code):\n" +
               CommandUsageText());
    app.add_option("scenarios", s.names, "Built-in scenarios to run (default: all of them)");
    app.add_option("-f,--file", s.files, "Scenario file to run (may be given more than once)")
        ->allow_extra_args(false);
    app.add_option("-a,--aircraft", s.aircraft, "Deliverable: pellan, durro or both")
        ->check(CLI::IsMember({"pellan", "durro", "both"}))
        ->capture_default_str();
    app.add_option("-r,--frame-rate", s.frame_rate, "Frames per second of clock time, 1 to 1000")
        ->check(WholeNumberValidator(1, 1000, " frames per second"))
        ->capture_default_str();
    app.add_option("-o,--out", s.out_dir, "Output folder (one folder per run inside)")
        ->capture_default_str();
    app.add_option("--scene", s.scene_file,
                   "Scene file (JSON) or glTF 2.0 model (.glb, .gltf) to use instead of the default scene");
    app.add_option("--aircraft-node", s.aircraft_node,
                   "Name of the glTF node that is the aircraft (default: the node whose extras give it the role)");
    app.add_option("--plugin", s.plugins,
                   "Plug-in file of this host to run instead of the deliverables (may be given more "
                   "than once; pellan's built-in scene unless --scene)")
        ->check(CLI::ExistingFile)
        ->allow_extra_args(false);
    app.add_option("--plugin-dir", s.plugin_dir,
                   "Folder of the built plug-ins (default: the program's own folder)");
    app.add_option("-j,--jobs", s.jobs,
                   "Runs played at once, each in a process of its own (default: one per processor)")
        ->check(WholeNumberValidator(1, 1024, " runs at once"));
    app.add_option("--one-run", s.one_run, "")->group("");
    app.add_option(kStatusFileOption, s.status_file, "")->group("");
    app.add_flag("--probe", s.probe, "")->group("");
    app.add_option("--watchdog", s.watchdog_s,
                   "Most seconds of wall time one command or frame of a plug-in may take; past it "
                   "the run is hung and its process killed")
        ->check(WholeNumberValidator(1, 86400, " seconds"))
        ->capture_default_str();
    app.add_option("--moved-by", s.moved_by, "")->group("")->allow_extra_args(false);
    app.add_flag("--strict-model", s.strict_model,
                 "A run on a model that lacks a layer the plug-in looks up fails (by default it is "
                 "marked incomplete model and the exit status stays 0), for CI");
    app.add_flag("-l,--list", s.list, "List the built-in scenarios and stop");
    app.add_flag("--check-only", s.check_only, "Only read the scenarios and report bad lines");
    app.add_flag("-q,--quiet", s.quiet, "Print only runs that failed, and where the output is");
    app.add_flag("--no-progress", s.no_progress, "Never draw a progress bar");
    CLI::Option *world = app.add_flag("--with-world", s.with_world,
                 "Write each layer's world position into frames.jsonl (a reader can compose them "
                 "from the layers' states and the scene)");
    CLI::Option *no_trace = app.add_flag("--no-trace", s.no_trace,
                 "Write no calls.jsonl or frames.jsonl: each run's summary.json and the index "
                 "only, with the same checks, results and counts (the fastest way to play runs "
                 "over and over)")
        ->excludes(world);
    app.add_option("--max-output", s.max_output_mib,
                   "Most MiB each run's trace files may take together; at the limit the run stops, "
                   "says so and fails, and the files end with the last whole line")
        ->check(CLI::Range(uint64_t(1), uint64_t(1) << 24))
        ->capture_default_str();
    app.add_option("--max-host-block", s.max_block_mib,
                   "Most MiB the stand-in host grants a plug-in in one block (default 64); a "
                   "request beyond it gets a null address and a host error naming its size")
        ->check(CLI::Range(uint64_t(1), uint64_t(1) << 20));
    app.add_option("--max-host-memory", s.max_memory_mib,
                   "Most MiB the stand-in host lets a plug-in hold in all its blocks together "
                   "(default 1024); a request beyond it is refused as for --max-host-block")
        ->check(CLI::Range(uint64_t(1), uint64_t(1) << 20));
    app.add_flag("--with-sizes", s.with_sizes,
                 "Write byte sizes of host memory into the trace (they follow the build's address "
                 "width, so traces of different builds then differ)");
    app.add_flag("--live", s.live,
                 "Live stand: read scenario lines and stand requests from standard input, write "
                 "the run's events as JSON lines on standard output (docs/live.md)")
        ->excludes(no_trace);
    app.add_option("--name", s.live_name, "Name of the live run and of its scenario file")
        ->needs("--live");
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
    if (!s.status_file.empty()) {
        std::string error;
        if (!AttachRunStatus(s.status_file, &error)) {
            fprintf(stderr, "krta-sim: %s\n", error.c_str());
            return 2;
        }
    } else {
        ForwardInterruptions();
    }
    if (s.probe) {
        std::vector<ScenePlan> scenes;
        std::vector<Coverage> coverages;
        if (!HasRunStatus() || !LoadScenes(s, &scenes, &coverages)) return 2;
        return AnswerProbe(s, coverages);
    }

    if (s.live) {
        if (s.aircraft == "both" && app.count("--aircraft") == 0) s.aircraft = "pellan";
        if ((s.aircraft == "both" && s.plugins.empty()) || s.plugins.size() > 1 || !s.names.empty() ||
            !s.files.empty() || s.list || s.check_only) {
            fprintf(stderr, "krta-sim: --live plays one deliverable (-a pellan or -a durro) and takes "
                            "its scenario lines from standard input, not from names or files\n");
            return 2;
        }
        std::vector<ScenePlan> scenes;
        std::vector<Coverage> coverages;
        if (!LoadScenes(s, &scenes, &coverages)) return 2;
        return RunLive(s, scenes, coverages);
    }

    if (s.list) {
        ListScenarios();
        return 0;
    }
    std::vector<Scenario> scenarios;
    std::vector<ScenePlan> scenes;
    std::vector<std::string> origins;
    std::vector<Coverage> coverages;
    std::vector<Probe> probes;
    if (!LoadScenarios(s, &scenarios, &origins) || !LoadScenes(s, &scenes, &coverages, &probes) ||
        !CheckAgainstScenes(scenarios, scenes))
        return 2;
    if (s.check_only) {
        int32_t crashed = 0;
        for (const Probe &p : probes) crashed += p.crashed;
        printf("%zu scenario(s) read without errors%s\n", scenarios.size(),
               crashed ? "; a plug-in crashed or hung when it was loaded (above)" : "");
        return crashed ? 1 : 0;
    }
    if (!s.one_run.empty()) return PlayOneRun(s, scenarios, scenes, coverages);
    return RunAll(s, scenarios, origins, coverages);
}

// Everything a call prints on standard output is part of what it gives: when that cannot be
// written (a full disk, a closed pipe), the call says so and fails.
int main(int argc, char **argv) {
    const int status = RunMain(argc, argv);
    // Whatever ends the program from here on is not a plug-in's doing.
    NoteStatusDone();
    if (fflush(stdout) == 0 && !ferror(stdout)) return status;
    fprintf(stderr, "krta-sim: cannot write to standard output: %s\n", strerror(errno));
    return status ? status : 1;
}
