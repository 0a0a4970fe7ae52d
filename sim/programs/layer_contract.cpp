// The layer contract learned from a plug-in through the stand-in host, and model coverage.
#include "sim/programs/layer_contract.h"

#include <ctype.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include <nlohmann/json.hpp>

#include "core/host_api.h"
#include "host/stand_in.h"
#include "sim/text/text.h"
#include "sim/platform/platform.h"
#include "sim/outputs/outputs.h"
#include "sim/run/run.h"

namespace {

// The aircraft object of a plan, or null.
const SceneObjectPlan *AircraftOf(const ScenePlan &plan) {
    for (const SceneObjectPlan &object : plan.objects)
        if (object.role == ROLE_AIRCRAFT) return &object;
    return nullptr;
}

// Widens a use's ranges by one value of component k (the first value sets both ends).
void Widen(LayerUse *use, int32_t *seen, int k, float v) {
    if (v != v) return;
    if (!(*seen & (1 << k))) {
        use->low[k] = use->high[k] = v;
        *seen |= 1 << k;
        return;
    }
    use->low[k] = std::min(use->low[k], v);
    use->high[k] = std::max(use->high[k], v);
}

// Per layer id: what the frames of one run recorded.
struct Gathered {
    LayerUse use;
    int32_t seen = 0;      // bit k: component k (0..5) has a value; bit 6 transparency; 7 level
};

// Reads one run's frames.jsonl into the gathered uses.
void GatherFrames(const std::string &file, std::map<std::string, Gathered> *uses) {
    std::ifstream in(std::filesystem::u8path(file), std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        const nlohmann::json frame = nlohmann::json::parse(line, nullptr, false);
        if (!frame.is_object() || !frame.contains("layers") || !frame["layers"].is_object()) continue;
        for (const auto &entry : frame["layers"].items()) {
            Gathered &g = (*uses)[entry.key()];
            g.use.name = entry.key();
            const nlohmann::json &s = entry.value();
            // Short keys "t" and "r" (the trace's), or the long ones.
            const char *vectors[2][2] = {{"t", "translation"}, {"r", "rotation"}};
            for (int v = 0; v < 2; ++v)
                for (const char *key : vectors[v])
                    if (s.contains(key) && s[key].is_array())
                        for (int k = 0; k < 3 && k < int(s[key].size()); ++k)
                            if (s[key][size_t(k)].is_number())
                                Widen(&g.use, &g.seen, v * 3 + k, s[key][size_t(k)].get<float>());
            if (s.contains("visible") && s["visible"].is_number())
                (s["visible"].get<int32_t>() ? g.use.shown : g.use.hidden) = 1;
            if (s.contains("transparency") && s["transparency"].is_number()) {
                const int32_t t = s["transparency"].get<int32_t>();
                const bool first = !(g.seen & 64);
                g.use.transparency[0] = first ? t : std::min(g.use.transparency[0], t);
                g.use.transparency[1] = first ? t : std::max(g.use.transparency[1], t);
                g.seen |= 64;
            }
            if (s.contains("level") && s["level"].is_number()) {
                const float l = s["level"].get<float>();
                const bool first = !(g.seen & 128);
                g.use.level[0] = first ? l : std::min(g.use.level[0], l);
                g.use.level[1] = first ? l : std::max(g.use.level[1], l);
                g.seen |= 128;
            }
        }
    }
}

// The integer after key in a call line, or fallback.
int32_t IntAfter(const std::string &line, const char *key, int32_t fallback) {
    const size_t at = line.find(key);
    if (at == std::string::npos) return fallback;
    return int32_t(strtol(line.c_str() + at + strlen(key), nullptr, 10));
}

// Reads one run's calls.jsonl: the commands during which each layer was changed. A command
// line ({"frame":F,"during":C} or {"during":C}) says which command the calls after it served;
// a call line is keyed by its function, with the layer's id as the value.
void GatherCalls(const std::string &file, std::map<std::string, Gathered> *uses) {
    std::ifstream in(std::filesystem::u8path(file), std::ios::binary);
    std::string line;
    int32_t during = -1;
    static const char *const kChanges[] = {"MoveLayer", "SwitchLayer", "EXT_RecallFunction"};
    while (std::getline(in, line)) {
        if (line.rfind("{\"frame\":", 0) == 0 || line.rfind("{\"during\":", 0) == 0) {
            during = IntAfter(line, "\"during\":", during);
            continue;
        }
        const char *fn = nullptr;
        for (const char *name : kChanges)
            if (line.rfind(std::string("{\"") + name + "\":", 0) == 0) fn = name;
        if (!fn) continue;
        const nlohmann::json call = nlohmann::json::parse(line, nullptr, false);
        if (!call.is_object() || !call.contains(fn) || !call[fn].is_string()) continue;
        Gathered &g = (*uses)[call[fn].get<std::string>()];
        if (during == CMD_ADVANCE) g.use.on_clock = 1;
        else if (during >= 0) g.use.commands.insert(during);
    }
}

// A name as near misses compare it: lower case, without spacing; digits folded to '0' when
// fold_digits.
std::string Folded(const std::string &name, bool fold_digits) {
    std::string out;
    for (const char c : name) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (isspace(u) || c == '_' || c == '-') continue;
        out += fold_digits && isdigit(u) ? '0' : char(tolower(u));
    }
    return out;
}

// Whether b is a with one character dropped (a one longer than b).
bool DropsOne(const std::string &a, const std::string &b) {
    if (a.size() != b.size() + 1) return false;
    size_t i = 0;
    while (i < b.size() && a[i] == b[i]) ++i;
    return a.compare(i + 1, std::string::npos, b, i, std::string::npos) == 0;
}

// Whether b is a with two neighbouring characters swapped.
bool SwapsTwo(const std::string &a, const std::string &b) {
    if (a.size() != b.size() || a == b) return false;
    size_t i = 0;
    while (a[i] == b[i]) ++i;
    return i + 1 < a.size() && a[i] == b[i + 1] && a[i + 1] == b[i] &&
           a.compare(i + 2, std::string::npos, b, i + 2, std::string::npos) == 0;
}

// Names shorter than this (folded) are never taken for a one-letter slip: too many short
// names are one letter apart by chance.
const size_t kShortestSlip = 4;

}  // namespace

bool LearnLookups(const std::string &plugin_path, const ScenePlan &scene,
                  std::vector<LayerLookup> *out, std::string *error) {
    out->clear();
    const uint32_t host = krta_host_create();
    SceneHandles handles;
    bool ok = BuildScene(host, scene, &handles, error);
    NoteStatusHost(host);
    NoteStatusPlugin(plugin_path);
    if (ok) NoteStatusEnter(RUN_PHASE_PROBE, 0, 0, 0, 0);
    if (ok && krta_load_plugin(host, handles.aircraft, plugin_path.c_str()) != 1) {
        *error = "cannot load the plug-in " + plugin_path;
        if (krta_error_count(host)) *error += ": " + std::string(krta_error_text(host, 0));
        ok = false;
    }
    if (ok) {
        krta_clear_log(host);
        NoteStatusLeave(host);
        NoteStatusEnter(RUN_PHASE_PROBE, CMD_INIT, 0, 0, 0);
        krta_send(host, handles.aircraft, CMD_INIT, 0, 0, 0.0f, 0.0f);
        NoteStatusLeave(host);
        std::map<std::string, size_t> index;
        for (uint32_t i = 0; i < krta_call_count(host); ++i) {
            const KrtaCall *call = krta_call_at(host, i);
            if (!call || call->function != KRTA_FN_SEARCH_LAYER || !call->name[0]) continue;
            const std::string name = NarrowText(call->name);
            auto found = index.find(name);
            if (found == index.end()) {
                found = index.insert({name, out->size()}).first;
                out->push_back(LayerLookup{name, 0, 0});
            }
            LayerLookup &l = (*out)[found->second];
            ++l.lookups;
            if (call->result) l.found = 1;
        }
        NoteStatusEnter(RUN_PHASE_PROBE, CMD_TERMINATE, 0, 0, 0);
        krta_send(host, handles.aircraft, CMD_TERMINATE, 0, 0, 0.0f, 0.0f);
        NoteStatusLeave(host);
    }
    krta_host_destroy(host);
    return ok;
}

bool LearnUses(const std::string &deliverable, const std::string &plugin_path,
               const ScenePlan &scene, const std::vector<Scenario> &scenarios,
               const std::string &scratch_dir, std::vector<LayerUse> *out, std::string *error) {
    std::map<std::string, Gathered> uses;
    bool ok = true;
    for (const Scenario &scenario : scenarios) {
        RunOptions options;
        options.deliverable = deliverable;
        options.plugin_path = plugin_path;
        options.scene = &scene;
        options.run_dir = (std::filesystem::u8path(scratch_dir) / std::filesystem::u8path(scenario.name)).u8string();
        RunReport report;
        if (!RunScenario(scenario, options, &report, error)) {
            *error = scenario.name + ": " + *error;
            ok = false;
            break;
        }
        GatherFrames(options.run_dir + "/frames.jsonl", &uses);
        GatherCalls(options.run_dir + "/calls.jsonl", &uses);
        std::error_code ec;
        std::filesystem::remove_all(std::filesystem::u8path(options.run_dir), ec);
    }
    std::error_code ec;
    std::filesystem::remove(std::filesystem::u8path(scratch_dir), ec);
    out->clear();
    const SceneObjectPlan *aircraft = AircraftOf(scene);
    if (!ok || !aircraft) return ok;
    for (const SceneLayerPlan &layer : aircraft->layers) {
        auto found = uses.find(layer.name);
        if (found == uses.end()) continue;
        out->push_back(found->second.use);
    }
    return true;
}

int32_t NearMissKindOf(const std::string &looked_up, const std::string &in_model) {
    if (looked_up == in_model) return NEAR_NONE;
    const std::string a = Folded(looked_up, false), b = Folded(in_model, false);
    if (a == b) return NEAR_CASE_OR_SPACING;
    if (std::min(a.size(), b.size()) >= kShortestSlip && (DropsOne(a, b) || DropsOne(b, a) || SwapsTwo(a, b)))
        return NEAR_ONE_LETTER;
    if (Folded(looked_up, true) == Folded(in_model, true)) return NEAR_DIGITS;
    return NEAR_NONE;
}

bool IsNearMiss(const std::string &a, const std::string &b) { return NearMissKindOf(a, b) != NEAR_NONE; }

namespace {

// One candidate pairing of a missing name with a model layer.
struct NearCandidate {
    int32_t kind;
    size_t missing;             // index into the missing names
    size_t layer;               // index into the model's unlooked-up layers
};

// The near misses of the missing names among the model's layers no lookup names, one to one,
// in the order of the missing names.
std::vector<std::pair<std::string, std::string>> PairNearMisses(const std::vector<std::string> &missing,
                                                                const std::vector<std::string> &spare) {
    std::vector<NearCandidate> candidates;
    for (size_t m = 0; m < missing.size(); ++m)
        for (size_t k = 0; k < spare.size(); ++k) {
            const int32_t kind = NearMissKindOf(missing[m], spare[k]);
            if (kind != NEAR_NONE) candidates.push_back({kind, m, k});
        }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const NearCandidate &x, const NearCandidate &y) { return x.kind < y.kind; });
    std::vector<int32_t> pick(missing.size(), -1);
    std::vector<uint8_t> taken(spare.size(), 0);
    for (const NearCandidate &c : candidates) {
        if (pick[c.missing] >= 0 || taken[c.layer]) continue;
        pick[c.missing] = int32_t(c.layer);
        taken[c.layer] = 1;
    }
    std::vector<std::pair<std::string, std::string>> out;
    for (size_t m = 0; m < missing.size(); ++m)
        if (pick[m] >= 0) out.push_back({missing[m], spare[size_t(pick[m])]});
    return out;
}

}  // namespace

Coverage CheckCoverage(const ScenePlan &plan, const std::vector<LayerLookup> &lookups) {
    Coverage c;
    const SceneObjectPlan *aircraft = AircraftOf(plan);
    std::map<std::string, int32_t> held;
    std::vector<std::string> order;
    if (aircraft)
        for (const SceneLayerPlan &layer : aircraft->layers)
            if (held[layer.name]++ == 0) order.push_back(layer.name);
    std::set<std::string> looked_up;
    for (const LayerLookup &l : lookups) looked_up.insert(l.name);
    for (const LayerLookup &l : lookups)
        if (!held.count(l.name)) c.missing.push_back(l.name);
    for (const std::string &name : order) {
        if (held[name] > 1) c.duplicates.push_back(name);
        if (!looked_up.count(name)) c.untouched.push_back(name);
    }
    // Only a layer no lookup names can be the one the modeller meant.
    c.near_misses = PairNearMisses(c.missing, c.untouched);
    return c;
}
