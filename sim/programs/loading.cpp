// Loading the scenarios and scenes of a call.
#include "sim/programs/loading.h"

#include <stdio.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "sim/outputs/outputs.h"
#include "sim/programs/layer_contract.h"
#include "sim/programs/model_tools.h"
#include "sim/programs/plugin_process.h"
#include "sim/programs/plugin_table.h"
#include "sim/programs/run_description.h"
#include "sim/text/text.h"

namespace {

// The version of the probe's answer.
enum { kProbeFormat = 2 };

// The text with each byte that starts no well-formed UTF-8 sequence replaced by U+FFFD.
std::string WellFormedText(const std::string &text) { return NarrowText(WideText(text).c_str()); }

// The probe's answer as text, and back.
std::string ProbeAnswer(const std::set<std::string> &names, const Coverage &c) {
    nlohmann::json j;
    j["format"] = kProbeFormat;
    nlohmann::json list = nlohmann::json::array();
    for (const std::string &name : names) list.push_back(BytesValue(name));
    j["names"] = list;
    j["coverage"] = CoverageValue(c);
    return j.dump();
}

bool ReadProbeAnswer(const std::string &text, Probe *p, std::string *error) {
    const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    if (!CheckFileFormat(j, kProbeFormat, "the probe's answer", error)) return false;
    const auto names = j.find("names");
    const auto coverage = j.find("coverage");
    bool ok = names != j.end() && names->is_array() && coverage != j.end() &&
              ReadCoverageValue(*coverage, &p->coverage);
    for (size_t k = 0; ok && k < names->size(); ++k) {
        std::string name;
        ok = ReadBytesValue(names->at(k), &name);
        p->names.push_back(name);
    }
    if (!ok) return *error = "the probe's answer: not the names and coverage of a probe", false;
    return true;
}

// Probes the target's plug-in in a process of its own; a probe that crashed or hung says so
// on standard error.
Probe ProbeTarget(const Settings &s, const std::string &target) {
    std::vector<std::string> args = TargetArgs(s, target);
    args.insert(args.begin(), "--probe");
    const PluginProcessResult r = RunPluginProcess(args, 0, s.watchdog_s, nullptr, nullptr);
    Probe p;
    std::string why;
    if (r.end == PLUGIN_PROCESS_FINISHED && r.exit_code == 0) {
        p.ok = ReadProbeAnswer(r.answer, &p, &why);
        if (!p.ok) fprintf(stderr, "krta-sim: %s: %s\n", target.c_str(), why.c_str());
    }
    if (r.end == PLUGIN_PROCESS_CRASHED) {
        p.crashed = 1;
        p.crash = r.crash;
        fprintf(stderr, "krta-sim: %s %s\n", target.c_str(), r.crash.message.c_str());
    } else if (r.end == PLUGIN_PROCESS_NOT_STARTED && !r.error.empty()) {
        fprintf(stderr, "krta-sim: %s: %s\n", target.c_str(), r.error.c_str());
    }
    return p;
}

// What moves each layer the coverage lists as missing, learned from the plug-in's layer
// contract. False with a message when the contract cannot be learned.
bool NoteMissingUses(const std::string &plugin, const std::string &target, const std::string &deliverable,
                     Coverage *c) {
    if (c->missing.empty()) return true;
    std::string error;
    if (LearnMissingUses(plugin, target, deliverable, c, &error)) return true;
    fprintf(stderr, "krta-sim: %s: what moves the missing layers: %s\n", target.c_str(), error.c_str());
    return false;
}

}  // namespace

bool ReadWholeFile(const std::string &path, std::string *text) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    std::stringstream buffer;
    buffer << file.rdbuf();
    *text = buffer.str();
    return true;
}

bool LoadScenarios(const Settings &s, std::vector<Scenario> *out, std::vector<std::string> *texts) {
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
        texts->push_back(builtin->text);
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
        texts->push_back(text);
    }
    return ok;
}

void ListScenarios() {
    uint32_t n = 0;
    const BuiltinScenario *all = BuiltinScenarios(&n);
    for (uint32_t i = 0; i < n; ++i)
        printf("%-16s %s\n", all[i].name, ScenarioTitle(all[i].text).c_str());
}

bool LoadScenes(const Settings &s, std::vector<ScenePlan> *scenes, std::vector<Coverage> *coverages,
                std::vector<Probe> *probes, std::vector<std::vector<std::string>> *looked_up_names) {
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
        SceneSource source;
        source.file = s.scene_file;
        source.aircraft_node = s.aircraft_node;
        std::set<std::string> looked_up;
        std::string error, unused;
        if (IsGltfPath(s.scene_file)) {
            if (here) looked_up = LookedUpNames(plugin, deliverable, &unused);
            else if (probe.ok) looked_up.insert(probe.names.begin(), probe.names.end());
            else looked_up = SchematicLayerNames(deliverable.c_str());
            source.looked_up = &looked_up;
        }
        ScenePlan scene;
        if (!LoadScene(source, deliverable.c_str(), &scene, &error)) {
            fprintf(stderr, "krta-sim: %s\n", error.c_str());
            return false;
        }
        scenes->push_back(scene);
        coverages->push_back(here ? SceneCoverage(plugin, scene) : probe.coverage);
        if (here && !NoteMissingUses(plugin, target, deliverable, &coverages->back())) return false;
        if (probes) probes->push_back(probe);
        if (looked_up_names) looked_up_names->emplace_back(looked_up.begin(), looked_up.end());
        const Coverage &c = coverages->back();
        if (!here && (!c.missing.empty() || !c.near_misses.empty() || !c.duplicates.empty())) {
            printf("%s: the scene lacks layers the plug-in looks up\n", target.c_str());
            for (const std::string &line : CoverageLines(c)) printf("  %s\n", line.c_str());
        }
    }
    return true;
}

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

bool CheckAgainstScenes(const std::vector<Scenario> &scenarios, const std::vector<ScenePlan> &scenes,
                        std::vector<std::vector<ScenarioLayers>> *layers) {
    layers->assign(scenes.size(), {});
    for (size_t k = 0; k < scenes.size(); ++k) {
        std::vector<std::string> errors;
        if (ResolveScenarioLayers(scenarios, scenes[k], &(*layers)[k], &errors)) continue;
        for (const std::string &error : errors) fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    return true;
}
