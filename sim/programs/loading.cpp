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

// The version of the probe's work and answer (3: the call hands the probe the scene it read).
enum { kProbeFormat = 3 };

// The text with each byte that starts no well-formed UTF-8 sequence replaced by U+FFFD.
std::string WellFormedText(const std::string &text) { return NarrowText(WideText(text).c_str()); }

// What the call hands its probe: the target's scene when the call read it before the probe (the
// built-in scene or a scene file; a glTF model's layers are placed by the names the probe
// learns, so the probe reads the model itself), and whether it is the built-in scene.
struct ProbeWork {
    int32_t has_scene = 0;
    int32_t builtin = 0;
    ScenePlan scene;
};

std::string ProbeWorkText(const ProbeWork &w) {
    return "{\"format\":" + std::to_string(kProbeFormat) + ",\"builtin\":" + std::to_string(w.builtin) +
           ",\"scene\":" + (w.has_scene ? ScenePlanText(w.scene) : std::string("null")) + "}";
}

bool ReadProbeWork(const std::string &text, ProbeWork *w, std::string *error) {
    const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    if (!CheckFileFormat(j, kProbeFormat, "the probe's work", error)) return false;
    const auto builtin = j.find("builtin");
    const auto scene = j.find("scene");
    bool ok = builtin != j.end() && ReadWholeNumber(*builtin, &w->builtin) && w->builtin >= 0 && w->builtin <= 1 &&
              scene != j.end();
    w->has_scene = ok && !scene->is_null();
    if (ok && w->has_scene) ok = ReadScenePlanValue(*scene, &w->scene);
    if (!ok || (w->builtin && !w->has_scene)) return *error = "the probe's work: not the scene of a probe", false;
    return true;
}

// The probe's answer as text, and back. scene_read 0: the probe could not read the glTF model
// with the names it learned (the call reads it again and says why).
std::string ProbeAnswer(const std::set<std::string> &names, const Coverage &c, int32_t scene_read) {
    nlohmann::json j;
    j["format"] = kProbeFormat;
    nlohmann::json list = nlohmann::json::array();
    for (const std::string &name : names) list.push_back(BytesValue(name));
    j["names"] = list;
    j["coverage"] = CoverageValue(c);
    j["scene_read"] = scene_read;
    return j.dump();
}

bool ReadProbeAnswer(const std::string &text, Probe *p, std::string *error) {
    const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    if (!CheckFileFormat(j, kProbeFormat, "the probe's answer", error)) return false;
    const auto names = j.find("names");
    const auto coverage = j.find("coverage");
    const auto scene_read = j.find("scene_read");
    bool ok = names != j.end() && names->is_array() && coverage != j.end() &&
              ReadCoverageValue(*coverage, &p->coverage) && scene_read != j.end() &&
              ReadWholeNumber(*scene_read, &p->scene_read);
    for (size_t k = 0; ok && k < names->size(); ++k) {
        std::string name;
        ok = ReadBytesValue(names->at(k), &name);
        p->names.push_back(name);
    }
    if (!ok) return *error = "the probe's answer: not the names and coverage of a probe", false;
    return true;
}

// Probes the target's plug-in in a process of its own, handing it work; a probe that crashed
// or hung says so on standard error.
Probe ProbeTarget(const Settings &s, const std::string &target, const ProbeWork &work) {
    std::vector<std::string> args = TargetArgs(s, target);
    args.insert(args.begin(), "--probe");
    const PluginProcessResult r = RunPluginProcess(args, 0, s.watchdog_s, nullptr, nullptr, ProbeWorkText(work));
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

// The names the plug-in looks up on scene and the scene's coverage by them, from one start of
// the plug-in on it; when the plug-in cannot be started, the schematic names and no coverage.
void LookUpOn(const std::string &plugin, const std::string &deliverable, const ScenePlan &scene,
              std::set<std::string> *names, Coverage *coverage) {
    std::vector<LayerLookup> lookups;
    std::string unused;
    if (!LearnLookups(plugin, scene, &lookups, &unused)) {
        *names = SchematicLayerNames(deliverable.c_str());
        *coverage = Coverage();
        return;
    }
    names->clear();
    for (const LayerLookup &l : lookups) names->insert(l.name);
    *coverage = CheckCoverage(scene, lookups);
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

namespace {

// The scene source of the call's settings.
SceneSource SourceOf(const Settings &s, const std::set<std::string> *looked_up) {
    SceneSource source;
    source.file = s.scene_file;
    source.aircraft_node = s.aircraft_node;
    if (IsGltfPath(s.scene_file)) source.looked_up = looked_up;
    return source;
}

// LoadScenes in a plug-in's own process (the live stand): the plug-in is looked at here.
bool LoadScenesHere(const Settings &s, std::vector<ScenePlan> *scenes, std::vector<Coverage> *coverages) {
    const std::string plugin_dir = PluginDirOf(s);
    for (const std::string &target : Deliverables(s)) {
        const std::string deliverable = SceneDeliverableOf(target);
        const std::string plugin = PluginFor(s, plugin_dir, target);
        std::set<std::string> looked_up;
        std::string error, unused;
        if (IsGltfPath(s.scene_file)) looked_up = LookedUpNames(plugin, deliverable, &unused);
        ScenePlan scene;
        if (!LoadScene(SourceOf(s, &looked_up), deliverable.c_str(), &scene, &error)) {
            fprintf(stderr, "krta-sim: %s\n", error.c_str());
            return false;
        }
        scenes->push_back(scene);
        coverages->push_back(SceneCoverage(plugin, scene));
        if (!NoteMissingUses(plugin, target, deliverable, &coverages->back())) return false;
    }
    return true;
}

}  // namespace

bool LoadScenes(const Settings &s, std::vector<ScenePlan> *scenes, std::vector<Coverage> *coverages,
                std::vector<Probe> *probes) {
    if (HasRunStatus()) return LoadScenesHere(s, scenes, coverages);
    const std::vector<std::string> targets = Deliverables(s);
    const bool model = IsGltfPath(s.scene_file);
    // The built-in scene or a scene file is read before the probes and handed to them: a bad
    // file is told once, and no process reads it again. A model's layers are placed by the
    // names its probe learns.
    std::vector<ProbeWork> work(targets.size());
    for (size_t k = 0; k < targets.size(); ++k) {
        if (model) continue;
        std::string error;
        if (!LoadScene(SourceOf(s, nullptr), SceneDeliverableOf(targets[k]).c_str(), &work[k].scene, &error)) {
            fprintf(stderr, "krta-sim: %s\n", error.c_str());
            return false;
        }
        work[k].has_scene = 1;
        work[k].builtin = s.scene_file.empty();
    }
    // The probes of all targets at once, each in a process of its own.
    std::vector<Probe> probed(targets.size());
    std::vector<std::thread> threads;
    for (size_t k = 0; k < targets.size(); ++k)
        threads.emplace_back([&, k] { probed[k] = ProbeTarget(s, targets[k], work[k]); });
    for (std::thread &t : threads) t.join();
    for (size_t k = 0; k < targets.size(); ++k) {
        const std::string &target = targets[k];
        const Probe &probe = probed[k];
        if (model) {
            // The probe read the model with the names it learned and kept quiet when it could
            // not: the call reads it again with the same names and says why, once.
            const std::set<std::string> looked_up =
                probe.ok ? std::set<std::string>(probe.names.begin(), probe.names.end())
                         : SchematicLayerNames(SceneDeliverableOf(target).c_str());
            std::string error;
            if (!LoadScene(SourceOf(s, &looked_up), SceneDeliverableOf(target).c_str(), &work[k].scene, &error)) {
                fprintf(stderr, "krta-sim: %s\n", error.c_str());
                return false;
            }
            // Read here but not by the probe: its coverage is not of this model.
            if (probe.ok && !probe.scene_read) {
                fprintf(stderr, "krta-sim: %s: changed while it was read\n", s.scene_file.c_str());
                return false;
            }
        }
        scenes->push_back(std::move(work[k].scene));
        coverages->push_back(probe.coverage);
        if (probes) probes->push_back(probe);
        const Coverage &c = coverages->back();
        if (!c.missing.empty() || !c.near_misses.empty() || !c.duplicates.empty()) {
            printf("%s: the scene lacks layers the plug-in looks up\n", target.c_str());
            for (const std::string &line : CoverageLines(c)) printf("  %s\n", line.c_str());
        }
    }
    return true;
}

int AnswerProbe(const Settings &s) {
    const std::string target = Deliverables(s)[0];
    const std::string deliverable = SceneDeliverableOf(target);
    const std::string plugin = PluginFor(s, PluginDirOf(s), target);
    std::string text, error;
    ProbeWork work;
    if (!ReadParentWork(&text, &error) || !ReadProbeWork(text, &work, &error)) {
        fprintf(stderr, "krta-sim: %s\n", error.c_str());
        return 2;
    }
    if (work.builtin) KeepDefaultScenePlan(deliverable.c_str(), work.scene);
    std::set<std::string> names;
    Coverage coverage;
    int32_t scene_read = 1;
    if (work.has_scene) {
        LookUpOn(plugin, deliverable, work.scene, &names, &coverage);
    } else {
        std::string unused;
        names = LookedUpNames(plugin, deliverable, &unused);
        ScenePlan scene;
        scene_read = LoadScene(SourceOf(s, &names), deliverable.c_str(), &scene, &unused);
        if (scene_read) coverage = SceneCoverage(plugin, scene);
    }
    if (!NoteMissingUses(plugin, target, deliverable, &coverage)) return 2;
    if (!AnswerParent(ProbeAnswer(names, coverage, scene_read), &error)) {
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
