// The layer contract learned from a plug-in through the stand-in host, and model coverage.
#include "sim/programs/layer_contract.h"

#include <ctype.h>

#include <math.h>
#include <string.h>

#include <algorithm>
#include <map>

#include "core/host_api.h"
#include "host/stand_in.h"
#include "sim/text/text.h"
#include "sim/platform/platform.h"
#include "sim/outputs/outputs.h"
#include "sim/run/run.h"
#include "sim/trace/trace.h"

namespace {

// The aircraft object of a plan, or null.
const SceneObjectPlan *AircraftOf(const ScenePlan &plan) {
    for (const SceneObjectPlan &object : plan.objects)
        if (object.role == ROLE_AIRCRAFT) return &object;
    return nullptr;
}

// The index of the plan's aircraft object among its objects (the count of objects: none).
size_t AircraftIndexOf(const ScenePlan &plan) {
    size_t i = 0;
    while (i < plan.objects.size() && plan.objects[i].role != ROLE_AIRCRAFT) ++i;
    return i;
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

// A component as the trace's text holds it: none for a value that is not finite (the text
// names it), zero without its sign.
bool TracedValue(float *v) {
    if (!std::isfinite(*v)) return false;
    if (*v == 0.0f) *v = 0.0f;
    return true;
}

// Widens a use's ranges by the components count of values from k on.
void WidenAll(Gathered *g, int k, const float *values, int count) {
    for (int i = 0; i < count; ++i) {
        float v = values[i];
        if (TracedValue(&v)) Widen(&g->use, &g->seen, k + i, v);
    }
}

// What one run showed of the layers, gathered as it plays: the fields of each layer state that
// frames.jsonl would list, and the commands whose calls changed a layer.
struct UseLearner {
    std::map<std::string, Gathered> *uses = nullptr;
    const SceneInfo *scene = nullptr;
    const ScenePlan *plan = nullptr;
    size_t aircraft = 0;                      // the aircraft's index among the plan's objects
    std::vector<std::string> aircraft_ids;    // the ids of its layers (plan order), as the
                                              // run names them (NAME#2 where an earlier layer
                                              // has the name)
};

UseLearner *LearnerOf(void *context) { return static_cast<UseLearner *>(context); }

bool OpenLearner(void *context, const RunOpening &run, std::string *) {
    UseLearner *l = LearnerOf(context);
    l->scene = run.scene;
    l->aircraft_ids.clear();
    if (l->aircraft >= l->plan->objects.size()) return true;
    const SceneObjectPlan &aircraft = l->plan->objects[l->aircraft];
    for (size_t k = 0; k < aircraft.layers.size(); ++k) {
        const size_t place = MadePlaceOf(*l->plan, l->aircraft, int32_t(k));
        const auto index = place < run.handles->made.size() ? run.scene->index_of.find(run.handles->made[place])
                                                            : run.scene->index_of.end();
        l->aircraft_ids.push_back(index == run.scene->index_of.end() ? std::string()
                                                                     : run.scene->ids[size_t(index->second)]);
    }
    return true;
}

// The fields of a layer's state that differ from before (all of them in frame 0).
void GatherState(Gathered *g, const KrtaLayerState &now, const KrtaLayerState *before) {
    if (!before || memcmp(now.translation, before->translation, 3 * sizeof(float)) != 0)
        WidenAll(g, 0, now.translation, 3);
    if (!before || memcmp(now.rotation, before->rotation, 3 * sizeof(float)) != 0)
        WidenAll(g, 3, now.rotation, 3);
    if (!before || now.visible != before->visible) (now.visible ? g->use.shown : g->use.hidden) = 1;
    if (!before || now.transparency != before->transparency) {
        const int32_t t = now.transparency;
        const bool first = !(g->seen & 64);
        g->use.transparency[0] = first ? t : std::min(g->use.transparency[0], t);
        g->use.transparency[1] = first ? t : std::max(g->use.transparency[1], t);
        g->seen |= 64;
    }
    float l = now.level;
    if ((!before || memcmp(&now.level, &before->level, sizeof l) != 0) && TracedValue(&l)) {
        const bool first = !(g->seen & 128);
        g->use.level[0] = first ? l : std::min(g->use.level[0], l);
        g->use.level[1] = first ? l : std::max(g->use.level[1], l);
        g->seen |= 128;
    }
}

// Each layer whose written state changed in the frame (every layer in frame 0).
void GatherFrame(void *context, const FrameView &view) {
    UseLearner *l = LearnerOf(context);
    const FrameSource *source = view.source;
    const KrtaLayerState *now = source->all_layers(source->context);
    const KrtaLayerState *before = source->all_layers_before(source->context);
    uint32_t count = 0;
    const int32_t *candidates = source->candidates(source->context, &count);
    if (!candidates) count = uint32_t(l->scene->ids.size());
    for (uint32_t k = 0; k < count; ++k) {
        const size_t i = candidates ? size_t(candidates[k]) : k;
        const KrtaLayerState *then = before ? &before[i] : nullptr;
        if (then && SameWrittenState(now[i], *then, 0)) continue;
        Gathered &g = (*l->uses)[l->scene->ids[i]];
        g.use.name = l->scene->ids[i];
        GatherState(&g, now[i], then);
    }
}

// A call that changes a layer of the scene: the command it served moves that layer (the clock's
// ticks for CMD_ADVANCE).
void GatherCall(void *context, int64_t, int32_t during, const KrtaCall &call) {
    UseLearner *l = LearnerOf(context);
    if (call.function != KRTA_FN_MOVE_LAYER && call.function != KRTA_FN_SWITCH_LAYER &&
        call.function != KRTA_FN_EXT_RECALL_FUNCTION)
        return;
    const auto found = l->scene->index_of.find(call.handle);
    if (found == l->scene->index_of.end()) return;
    Gathered &g = (*l->uses)[l->scene->ids[size_t(found->second)]];
    if (during == CMD_ADVANCE) g.use.on_clock = 1;
    else if (during >= 0) g.use.commands.insert(during);
}

RunObserver ObserverOfLearner(UseLearner *learner) {
    RunObserver o;
    o.context = learner;
    o.listens = RUN_HEARS_EVERY_CALL | RUN_READS_EVERY_LAYER;
    o.opened = OpenLearner;
    o.call = GatherCall;
    o.frame = GatherFrame;
    return o;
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
               std::vector<LayerUse> *out, std::string *error) {
    std::map<std::string, Gathered> uses;
    UseLearner learner;
    learner.uses = &uses;
    learner.plan = &scene;
    learner.aircraft = AircraftIndexOf(scene);
    out->clear();
    for (const Scenario &scenario : scenarios) {
        RunOptions options;
        options.deliverable = deliverable;
        options.plugin_path = plugin_path;
        options.scene = &scene;
        RunReport report;
        if (!RunScenario(scenario, options, {ObserverOfLearner(&learner)}, &report, error)) {
            *error = scenario.name + ": " + *error;
            return false;
        }
    }
    // Each of the aircraft's layers by its own id (a layer elsewhere may carry its name), as
    // the plan names it.
    if (learner.aircraft >= scene.objects.size()) return true;
    const SceneObjectPlan &aircraft = scene.objects[learner.aircraft];
    for (size_t k = 0; k < aircraft.layers.size() && k < learner.aircraft_ids.size(); ++k) {
        auto found = uses.find(learner.aircraft_ids[k]);
        if (found == uses.end()) continue;
        out->push_back(found->second.use);
        out->back().name = aircraft.layers[k].name;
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
