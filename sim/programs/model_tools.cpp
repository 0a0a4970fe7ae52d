// krta-sim layers and krta-sim check-scene: the layer contract and a model's coverage of it.
#include "sim/programs/model_tools.h"

#include <stdio.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <map>

#include <filesystem>

#include <CLI/CLI.hpp>

#include "core/commands.h"
#include "sim/aircraft/aircraft.h"
#include "sim/scenario/scenario.h"
#include "sim/scene/scene.h"
#include "sim/platform/platform.h"
#include "sim/text/text.h"
#include "sim/trace/trace.h"
#include "sim/programs/plugin_process.h"
#include "sim/programs/plugin_table.h"

namespace {

// The deliverables an -a value names.
std::vector<std::string> DeliverablesOf(const std::string &aircraft) {
    // The order here is the order of the sections in the output. A value other than "both" passes
    // through unchanged; the -a option admits only pellan, durro and both.
    if (aircraft == "both") return {"pellan", "durro"};
    return {aircraft};
}

// Every built-in scenario, parsed.
std::vector<Scenario> AllBuiltinScenarios() {
    std::vector<Scenario> out;
    uint32_t n = 0;
    const BuiltinScenario *all = BuiltinScenarios(&n);
    for (uint32_t i = 0; i < n; ++i) {
        Scenario s;
        ScenarioError error;
        s.name = all[i].name;
        s.source = "builtin";
        // A scenario that does not parse is left out and its error dropped, so the scenario count
        // ListLayers prints is the number that parsed.
        if (ParseScenario(all[i].text, s.name + ".scn", &s, &error)) out.push_back(s);
    }
    return out;
}

// "a, b, c".
std::string Joined(const std::vector<std::string> &items) {
    std::string out;
    for (const std::string &item : items) out += (out.empty() ? "" : ", ") + item;
    return out;
}

// A real as the trace writes it, shortest text.
std::string Real(float v) {
    // Going through WriteReal keeps a number's spelling the same in the text output and in the
    // JSON.
    JsonOut out;
    WriteReal(&out, v);
    return out.text;
}

// What the plug-in does to a layer, in words: "rx -80..0; shown and hidden; commands 21, clock".
std::string UseText(const LayerUse &u) {
    std::vector<std::string> parts;
    // A component counts as used when either end is non-zero: low -80 and high 0 gives "rx
    // -80..0", while 0 and 0 is left out.
    for (int k = 0; k < kPlacementComponents; ++k)
        if (u.low[k] != 0.0f || u.high[k] != 0.0f)
            parts.push_back(std::string(kPlacementComponentList[k].name) + " " + Real(u.low[k]) + ".." +
                            Real(u.high[k]));
    if (u.shown && u.hidden) parts.push_back("shown and hidden");
    else if (u.hidden) parts.push_back("hidden");
    // Transparency and level are mentioned only when their two ends differ; a value that stayed
    // the same over the runs adds nothing.
    if (u.transparency[0] != u.transparency[1])
        parts.push_back("transparency " + std::to_string(u.transparency[0]) + ".." + std::to_string(u.transparency[1]));
    if (u.level[0] != u.level[1]) parts.push_back("level " + Real(u.level[0]) + ".." + Real(u.level[1]));
    if (parts.empty()) parts.push_back("never changed");
    std::vector<std::string> when;
    for (const int32_t c : u.commands) when.push_back(std::to_string(c));
    // The clock joins the same list as the codes, so commands {21} with on_clock set reads ";
    // during commands 21, clock".
    if (u.on_clock) when.push_back("clock");
    std::string text = Joined(parts);
    if (!when.empty()) text += "; during commands " + Joined(when);
    return text;
}

// Adds its keys to an object the caller has already opened and will close. Unlike UseText it
// writes each range and pair even when they are zero or equal, so every layer in the JSON has the
// same keys.
void WriteUse(JsonOut *out, const LayerUse &u) {
    WriteKey(out, "ranges");
    BeginObject(out);
    for (int k = 0; k < kPlacementComponents; ++k) {
        const float pair[2] = {u.low[k], u.high[k]};
        WriteRealsField(out, kPlacementComponentList[k].name, pair, 2);
    }
    EndObject(out);
    WriteIntField(out, "shown", u.shown);
    WriteIntField(out, "hidden", u.hidden);
    WriteKey(out, "transparency");
    BeginArray(out);
    WriteInt(out, u.transparency[0]);
    WriteInt(out, u.transparency[1]);
    EndArray(out);
    WriteRealsField(out, "level", u.level, 2);
    WriteKey(out, "commands");
    BeginArray(out);
    for (const int32_t c : u.commands) WriteInt(out, c);
    EndArray(out);
    WriteKey(out, "on_clock");
    WriteBool(out, u.on_clock != 0);
}

// Filled by RunModelTool from the command line and only read after that. The parent and the child
// process parse the same arguments; the child's carry the status file option as well, and that is
// how the two are told apart.
struct ToolSettings {
    // The default equals a value the user may type, so this string cannot tell whether -a was
    // given; aircraft_given is carried beside the settings for that.
    std::string aircraft = "both";
    std::string file;
    std::string aircraft_node;
    std::string plugin_dir;
    std::string plugin;              // a plug-in file instead of the deliverables
    bool json = false;
    int32_t watchdog_s = kDefaultWatchdogSeconds;
    std::string status_file;         // set in the tool's own process (where plug-ins are loaded)
    bool strict_model = false;       // check-scene: a differing geometric fact or a name held
                                     // twice is a failure too
};

// One plug-in the tool looks at: its name, its file and the deliverable whose scene it plays on.
struct ToolTarget {
    // For a deliverable, name and scene_of are the same. With --plugin the name comes from the
    // file and scene_of from SceneDeliverableOf, so the two may differ.
    std::string name, plugin, scene_of;
};

// The plug-ins the settings name.
std::vector<ToolTarget> TargetsOf(const ToolSettings &s, PluginFileFn plugin_file) {
    // A --plugin file takes the place of the deliverables: it is the only target, and neither -a
    // nor --plugin-dir is read.
    if (!s.plugin.empty()) {
        const std::string name = PluginName(s.plugin);
        return {{name, s.plugin, SceneDeliverableOf(name)}};
    }
    std::vector<ToolTarget> targets;
    for (const std::string &d : DeliverablesOf(s.aircraft)) targets.push_back({d, plugin_file(s.plugin_dir, d), d});
    return targets;
}

// krta-sim layers; what it prints goes to text.
int ListLayers(const ToolSettings &s, PluginFileFn plugin_file, std::string *text) {
    const std::vector<Scenario> scenarios = AllBuiltinScenarios();
    // The JSON is built even when text was asked for; only one of the two is handed on. Text lines
    // go to the caller's string as each target is done, the JSON only at the end.
    JsonOut out;
    out.indent = 2;
    BeginObject(&out);
    WriteIntField(&out, "format", 1);
    WriteKey(&out, "deliverables");
    BeginArray(&out);
    for (const ToolTarget &t : TargetsOf(s, plugin_file)) {
        const std::string &d = t.name, &plugin = t.plugin;
        const ScenePlan scene = DefaultScenePlan(t.scene_of.c_str());
        std::vector<LayerLookup> lookups;
        std::vector<LayerUse> uses;
        std::string error;
        // The lookups give the list of names and their order, the uses what happened to each. A
        // failure of either ends the whole command with 1; text sections of earlier targets stay
        // in the caller's string, while JSON output stays empty.
        if (!LearnLookups(plugin, scene, &lookups, &error) ||
            !LearnUses(d, plugin, scene, scenarios, &uses, &error)) {
            fprintf(stderr, "krta-sim: %s: %s\n", d.c_str(), error.c_str());
            return 1;
        }
        // The map holds pointers into uses, so uses must not grow or move while the map is read.
        std::map<std::string, const LayerUse *> by_name;
        for (const LayerUse &u : uses) by_name[u.name] = &u;
        if (!s.json) AppendFormat(text, "%s: %zu layer names looked up at CMD_INIT; over the %zu built-in scenarios:\n",
                            d.c_str(), lookups.size(), scenarios.size());
        BeginObject(&out);
        WriteStringField(&out, "deliverable", d);
        WriteKey(&out, "layers");
        BeginArray(&out);
        for (const LayerLookup &l : lookups) {
            const auto found = by_name.find(l.name);
            // A looked-up name without a recorded use is shown with this default one, so each
            // lookup still gets its line and its JSON object.
            const LayerUse none;
            const LayerUse &u = found == by_name.end() ? none : *found->second;
            // Names are padded to 18 columns to line up the descriptions; a longer name is printed
            // whole and pushes its own description to the right.
            if (!s.json) AppendFormat(text, "  %-18s %s\n", l.name.c_str(), UseText(u).c_str());
            BeginObject(&out);
            WriteStringField(&out, "name", l.name);
            WriteIntField(&out, "lookups", l.lookups);
            WriteUse(&out, u);
            EndObject(&out);
        }
        EndArray(&out);
        EndObject(&out);
    }
    EndArray(&out);
    EndObject(&out);
    // Appended only once all brackets are closed, so a run that returned early never hands on half
    // a JSON document.
    if (s.json) *text += out.text + "\n";
    return 0;
}

// Reads a model or scene file for a deliverable with the names it looks up (none: any name
// may repeat).
bool LoadForCheck(const ToolSettings &s, const std::string &d, const std::set<std::string> *looked_up,
                  ScenePlan *plan, std::string *error) {
    SceneSource source;
    source.file = s.file;
    source.aircraft_node = s.aircraft_node;
    source.looked_up = looked_up;
    return LoadScene(source, d.c_str(), plan, error);
}

// The object of a role in the plan, or null.
const SceneObjectPlan *ObjectOfRole(const ScenePlan &plan, int32_t role) {
    for (const SceneObjectPlan &object : plan.objects)
        if (object.role == role) return &object;
    return nullptr;
}

// The deliverable a model says its aircraft is for: its extras' "deliverable", else a
// deliverable's name in the aircraft node's name (any case); empty when it says none.
std::string DeliverableOfModel(const ScenePlan &plan) {
    const SceneObjectPlan *aircraft = ObjectOfRole(plan, ROLE_AIRCRAFT);
    if (!aircraft) return std::string();
    // The extras win over the node's name and are returned as written, without a check that the
    // value is a known deliverable; DeliverablesToCheck makes that comparison.
    if (!aircraft->deliverable.empty()) return aircraft->deliverable;
    std::string name;
    // The cast is needed because tolower is undefined for negative values other than EOF, and a
    // plain char holding a byte of a non-ASCII name may be negative.
    for (const char c : aircraft->name) name += char(tolower(static_cast<unsigned char>(c)));
    std::string found;
    // A name holding both words says nothing clear: "Pellan_v2" gives pellan, but "pellan-durro"
    // first sets found to pellan and then clears it, so the result is empty.
    for (const char *d : {"pellan", "durro"})
        if (name.find(d) != std::string::npos) found = found.empty() ? d : "";
    return found;
}

// The deliverables check-scene looks at: -a when given, else the one the model says it is for,
// else both.
std::vector<std::string> DeliverablesToCheck(const ToolSettings &s, bool aircraft_given, std::string *said,
                                             std::string *error) {
    said->clear();
    // Only a glTF file is asked which deliverable it is for. With -a given, or for a scene file,
    // the setting decides, and said stays empty.
    if (aircraft_given || !IsGltfPath(s.file)) return DeliverablesOf(s.aircraft);
    ScenePlan plan;
    // The model is loaded here only to read its aircraft node, before any plug-in's names are
    // known, hence the null name set. The empty list signals failure to CheckScene, since every
    // success returns at least one name.
    if (!LoadForCheck(s, "pellan", nullptr, &plan, error)) return {};
    *said = DeliverableOfModel(plan);
    if (*said == "pellan" || *said == "durro") return {*said};
    return DeliverablesOf("both");
}

// How far a layer's mesh reaches behind its pivot (false when the model lacks the layer or
// states no bounds of its mesh).
bool MeasureReachBack(const SceneObjectPlan &object, const std::string &name, float *value) {
    // The largest z of the mesh box is the reach back because +z points backwards here;
    // MeasureFact likewise takes -z as ahead. The first layer of the name decides, even when it
    // has no box and a later namesake has one.
    for (const SceneLayerPlan &l : object.layers) {
        if (l.name != name) continue;
        if (!l.has_mesh_box) return false;
        *value = l.mesh_max[2];
        return true;
    }
    return false;
}

// The model's value of a fact (false when the model lacks the object or the layer).
bool MeasureFact(const ScenePlan &plan, const GeometryFact &fact, float *value) {
    const SceneObjectPlan *object = ObjectOfRole(plan, fact.object_role);
    if (!object) return false;
    // This measure is relative to the layer's own pivot, so it returns before the walk up the
    // parents that the other measures need.
    if (fact.measure == MEASURE_MESH_REACH_BACK) return MeasureReachBack(*object, fact.layer, value);
    double at[3] = {0, 0, 0};
    std::string name = fact.layer;
    // Walks from the layer up to the object's root layer. A chain without repeats has no more
    // links than there are layers, so the bound ends the walk even when parents form a loop.
    for (size_t depth = 0; depth <= object->layers.size(); ++depth) {
        const SceneLayerPlan *layer = nullptr;
        for (const SceneLayerPlan &l : object->layers)
            if (l.name == name) { layer = &l; break; }
        // A parent that is named but absent also ends up here: without it the sum of pivots would
        // be incomplete, so the fact counts as not measured.
        if (!layer) return false;
        // Pivots are simply added, with no rotation taken into account. A pivot of (0, 0.5, -2)
        // under a parent at (0, 1, -3) gives (0, 1.5, -5): 5 m ahead and 1.5 m high within the
        // object.
        for (int k = 0; k < 3; ++k) at[k] += layer->pivot[k];
        if (layer->parent.empty()) break;
        name = layer->parent;
    }
    // Height alone is taken beyond the object: the y positions of the object and of the objects it
    // hangs on are added. A layer 1.5 m up in an object at y 2 whose parent is at y 1 measures 4.5
    // m. Ahead and right stay relative to the object.
    double height = at[1];
    for (const SceneObjectPlan *o = object; o;) {
        height += o->position[1];
        const SceneObjectPlan *up = nullptr;
        for (const SceneObjectPlan &p : plan.objects)
            if (!o->parent.empty() && p.name == o->parent && &p != o) up = &p;
        o = up;
    }
    *value = float(fact.measure == MEASURE_AHEAD ? -at[2] : fact.measure == MEASURE_RIGHT ? at[0] : height);
    return true;
}

// Whether the model's value keeps the fact.
bool KeepsFact(const GeometryFact &fact, float value) {
    // An upper limit is one-sided: with 2.0 m and a tolerance of 0.1, a model value of 0.5 keeps
    // the fact and 2.2 does not.
    if (fact.compare == COMPARE_AT_MOST) return value <= fact.value_m + fact.tolerance_m;
    // Otherwise the tolerance counts both ways: for the same 2.0 and 0.1, 1.95 keeps the fact and
    // 1.85 does not.
    return fabs(double(value) - double(fact.value_m)) <= double(fact.tolerance_m);
}

// A length as the findings write it: three decimals.
std::string Metres(double m) {
    // Values that would round to zero are set to a positive zero: -0.0004 is written "0.000".
    if (fabs(m) < 5e-4) m = 0.0;  // no "-0.000"
    char text[32];
    snprintf(text, sizeof text, "%.3f", m);
    return text;
}

// One measured fact: the plug-in's value, the model's and whether they agree.
struct FactFinding {
    // Points into the list of facts given to MeasureFacts, so that list must outlive the findings;
    // CheckForDeliverable keeps it in a local of its own for this.
    const GeometryFact *fact;
    int32_t measured = 0;       // 0: the model lacks the layer, or it is not in the layers
    float model_m = 0.0f;
    // Also 0 when nothing was measured, so read measured first to tell a missing layer from a
    // differing one.
    int32_t kept = 0;
};

// The geometry facts of the deliverable measured on the plan.
std::vector<FactFinding> MeasureFacts(const ScenePlan &plan, const std::vector<GeometryFact> &facts) {
    std::vector<FactFinding> out;
    for (const GeometryFact &fact : facts) {
        FactFinding f;
        f.fact = &fact;
        // MeasureFact writes the value only when it succeeds, so model_m keeps its 0 for a missing
        // layer and must not be read as a length then.
        f.measured = MeasureFact(plan, fact, &f.model_m);
        f.kept = f.measured && KeepsFact(fact, f.model_m);
        out.push_back(f);
    }
    return out;
}

// The text of one fact finding.
std::string FactLine(const FactFinding &f) {
    const GeometryFact &fact = *f.fact;
    const std::string wanted = (fact.compare == COMPARE_AT_MOST ? "at most " : "") + Metres(fact.value_m) + " m";
    std::string line = fact.what + " [" + fact.layer + "]: the plug-in uses " + wanted;
    if (!f.measured && fact.measure == MEASURE_MESH_REACH_BACK)
        return line + "; the model lacks the layer or states no bounds of its mesh";
    if (!f.measured) return line + "; the model lacks the layer";
    line += ", the model has " + Metres(f.model_m) + " m";
    // Only a differing fact carries its consequence, which tells the modeller what goes wrong in
    // use; the lines for missing layers have already returned above.
    return f.kept ? "ok   " + line : "DIFFERS " + line + ": " + fact.consequence;
}

// Adds a "geometry" array to the object the caller has open. Unlike FactLine it gives the
// consequence for every finding, whatever its status.
void WriteFacts(JsonOut *out, const std::vector<FactFinding> &findings) {
    WriteKey(out, "geometry");
    BeginArray(out);
    for (const FactFinding &f : findings) {
        BeginObject(out);
        WriteStringField(out, "what", f.fact->what);
        WriteStringField(out, "layer", f.fact->layer);
        WriteStringField(out, "compare", f.fact->compare == COMPARE_AT_MOST ? "at_most" : "equal");
        WriteRealField(out, "plugin_m", f.fact->value_m);
        WriteRealField(out, "tolerance_m", f.fact->tolerance_m);
        WriteKey(out, "model_m");
        // Null rather than 0 for an unmeasured fact, because 0 m is a length a model can really
        // have.
        if (f.measured) WriteReal(out, f.model_m);
        else WriteNull(out);
        WriteStringField(out, "status", !f.measured ? "missing" : f.kept ? "ok" : "differs");
        WriteStringField(out, "consequence", f.fact->consequence);
        EndObject(out);
    }
    EndArray(out);
}

// The model's layer offered for a missing name, or null.
const std::string *NearMissFor(const Coverage &c, const std::string &missing) {
    // Each pair is the looked-up name and then the model's name. The first pair for a name wins,
    // and the pointer returned is valid only as long as the coverage is.
    for (const auto &m : c.near_misses)
        if (m.first == missing) return &m.second;
    return nullptr;
}

// The missing layers, one a line: what moves each and the model's near miss to rename.
std::vector<std::string> MissingLines(const Coverage &c) {
    std::vector<std::string> lines;
    for (size_t m = 0; m < c.missing.size(); ++m) {
        std::string line = "missing " + c.missing[m];
        // missing_uses runs parallel to missing by index, but is empty until LearnMissingUses has
        // filled it, as in a result of SceneCoverage. The bound then just leaves out the "moved
        // by" part.
        if (m < c.missing_uses.size()) line += ": moved by " + MovedByText(c.missing_uses[m]);
        const std::string *near = NearMissFor(c, c.missing[m]);
        if (near) line += "; the model has \"" + *near + "\": rename it " + c.missing[m];
        lines.push_back(line);
    }
    return lines;
}

// One deliverable's section of check-scene; status raised to 1 for a finding to act on.
bool CheckForDeliverable(const ToolSettings &s, const std::string &d, PluginFileFn plugin_file, JsonOut *out,
                         int *status, std::string *text) {
    std::string error;
    std::vector<LayerLookup> lookups;
    const std::string plugin = s.plugin.empty() ? plugin_file(s.plugin_dir, d) : s.plugin;
    // The names are learned on the default scene, not on the file under check, because loading
    // that file already needs them.
    if (!LearnLookups(plugin, DefaultScenePlan(d.c_str()), &lookups, &error)) {
        fprintf(stderr, "krta-sim: %s: %s\n", d.c_str(), error.c_str());
        return false;
    }
    // Must be filled before LoadForCheck, which passes the set to the loader so that it knows
    // which names the plug-in looks up.
    std::set<std::string> names;
    for (const LayerLookup &l : lookups) names.insert(l.name);
    ScenePlan plan;
    if (!LoadForCheck(s, d, &names, &plan, &error)) {
        fprintf(stderr, "krta-sim: %s\n", error.c_str());
        return false;
    }
    Coverage c = CheckCoverage(plan, lookups);
    // Has to run before the lines and the JSON are written, as both read missing_uses. With
    // nothing missing it returns at once without running the plug-in over the scenarios.
    if (!LearnMissingUses(plugin, d, d, &c, &error)) {
        fprintf(stderr, "krta-sim: %s: %s\n", d.c_str(), error.c_str());
        return false;
    }
    const AircraftFacts *facts = FindAircraftFacts(d);
    // A deliverable without known facts gets an empty list: the text then has no geometry part and
    // the JSON an empty array.
    const std::vector<GeometryFact> geometry = facts ? GeometryFactsOf(*facts) : std::vector<GeometryFact>();
    const std::vector<FactFinding> findings = MeasureFacts(plan, geometry);
    int32_t differing = 0;
    // Counts measured facts that are not kept; a fact whose layer is missing is not counted as
    // differing.
    for (const FactFinding &f : findings) differing += f.measured && !f.kept;
    // Status is only ever raised here, so a finding for the first deliverable survives a second
    // one without findings. With no layer missing and one fact differing, it stays 0 by default
    // and becomes 1 under --strict-model.
    if (!c.missing.empty() || (s.strict_model && (differing || !c.duplicates.empty()))) *status = 1;
    if (!s.json) {
        AppendFormat(text, "%s for %s: %zu layer names looked up, %zu missing, %d of %zu geometric facts differ\n",
               s.file.c_str(), d.c_str(), lookups.size(), c.missing.size(), differing, findings.size());
        for (const std::string &line : CoverageLines(c)) AppendFormat(text, "  %s\n", line.c_str());
        if (!findings.empty()) AppendFormat(text, "  geometry:\n");
        for (const FactFinding &f : findings) AppendFormat(text, "    %s\n", FactLine(f).c_str());
    }
    BeginObject(out);
    WriteStringField(out, "deliverable", d);
    WriteIntField(out, "looked_up", int64_t(lookups.size()));
    WriteKey(out, "missing");
    BeginArray(out);
    for (size_t m = 0; m < c.missing.size(); ++m) {
        BeginObject(out);
        WriteStringField(out, "name", c.missing[m]);
        if (m < c.missing_uses.size()) {
            WriteStringField(out, "moved_by", MovedByText(c.missing_uses[m]));
            WriteKey(out, "commands");
            BeginArray(out);
            for (const int32_t code : c.missing_uses[m].commands) WriteInt(out, code);
            EndArray(out);
        }
        const std::string *near = NearMissFor(c, c.missing[m]);
        WriteKey(out, "near_miss");
        if (near) WriteString(out, *near);
        else WriteNull(out);
        EndObject(out);
    }
    EndArray(out);
    const std::pair<const char *, const std::vector<std::string> *> lists[] = {
        {"duplicates", &c.duplicates}, {"untouched", &c.untouched}};
    // Both keys are written even when their lists are empty, so a reader of the JSON can rely on
    // them.
    for (const auto &list : lists) {
        WriteKey(out, list.first);
        BeginArray(out);
        for (const std::string &name : *list.second) WriteString(out, name);
        EndArray(out);
    }
    // All pairs are listed here, whereas "near_miss" under a missing name shows just the first
    // pair for it.
    WriteKey(out, "near_misses");
    BeginArray(out);
    for (const auto &m : c.near_misses) {
        BeginObject(out);
        WriteStringField(out, "looked_up", m.first);
        WriteStringField(out, "in_model", m.second);
        EndObject(out);
    }
    EndArray(out);
    WriteFacts(out, findings);
    EndObject(out);
    // True means that the check could be carried out, not that the model passed; findings are
    // reported through status.
    return true;
}

// krta-sim check-scene.
int CheckScene(const ToolSettings &s, bool aircraft_given, PluginFileFn plugin_file, std::string *text) {
    int status = 0;
    std::string error, said;
    // A plug-in of this host is checked against the scene it plays on.
    const std::vector<std::string> deliverables =
        s.plugin.empty() ? DeliverablesToCheck(s, aircraft_given, &said, &error)
                         : std::vector<std::string>{SceneDeliverableOf(PluginName(s.plugin))};
    // Happens only when the glTF file could not be loaded to ask for its deliverable; error then
    // holds the loader's message.
    if (deliverables.empty()) {
        fprintf(stderr, "krta-sim: %s\n", error.c_str());
        return 2;
    }
    JsonOut out;
    out.indent = 2;
    BeginObject(&out);
    WriteIntField(&out, "format", 2);
    WriteStringField(&out, "file", s.file);
    WriteKey(&out, "model_deliverable");
    // Null when the model's node names no deliverable, and also when it was not asked because of
    // -a, --plugin or a scene file.
    if (said.empty()) WriteNull(&out);
    else WriteString(&out, said);
    WriteKey(&out, "deliverables");
    BeginArray(&out);
    // The same conditions under which DeliverablesToCheck asked the model, so the note appears
    // only when its answer mattered. The first format has a single %s and leaves the second
    // argument unused.
    if (!s.json && !aircraft_given && s.plugin.empty() && IsGltfPath(s.file))
        AppendFormat(text, said.empty() ? "%s: the aircraft node does not say which plug-in it is for (name it after one, or "
                              "give its extras \"krta\": {\"deliverable\": ...}); checking both\n"
                            : "%s: the aircraft node is for %s\n",
               s.file.c_str(), said.c_str());
    // One deliverable that cannot be checked ends the command with 2, and the unfinished JSON is
    // dropped; in text mode the sections already written are still handed on.
    for (const std::string &d : deliverables)
        if (!CheckForDeliverable(s, d, plugin_file, &out, &status, text)) return 2;
    EndArray(&out);
    EndObject(&out);
    if (s.json) *text += out.text + "\n";
    return status;
}

// The tool run in a process of its own, where the plug-ins are loaded: its text printed here,
// its exit status returned; a plug-in that crashed or hung there is named, with exit status 1.
int RunToolInChild(int argc, char **argv, const ToolSettings &s) {
    // Leaves out the program's own name, so args[0] is the command, "layers" or "check-scene".
    std::vector<std::string> args(argv + 1, argv + argc);
    // The 1 puts the status file option right after the command name. The child thus still finds
    // the command in argv[1], where RunModelTool looks for it.
    const PluginProcessResult r = RunPluginProcess(args, 1, s.watchdog_s, nullptr, nullptr);
    switch (r.end) {
    case PLUGIN_PROCESS_FINISHED:
        // The child prints no results itself; they reach standard output only here, after it has
        // finished, so a crash cannot leave half a report there.
        fputs(r.answer.c_str(), stdout);
        return r.exit_code;
    case PLUGIN_PROCESS_CRASHED:
        fprintf(stderr, "krta-sim %s: the plug-in %s %s\n", argv[1], r.crash.plugin.c_str(),
                r.crash.message.c_str());
        return 1;
    // The shell's convention for a program ended by a signal: an interrupt, signal 2, gives 130.
    case PLUGIN_PROCESS_INTERRUPTED: return 128 + InterruptionSignal();
    default:
        // The message may be empty when the child ended early, as it has then written its own to
        // standard error.
        if (!r.error.empty()) fprintf(stderr, "krta-sim %s: %s\n", argv[1], r.error.c_str());
        // A child that did not finish properly must not look like a success, so an exit code of 0
        // becomes 2.
        return r.exit_code ? r.exit_code : 2;
    }
}

// The tool's own work in the process RunToolInChild started; its text is the answer.
int AnswerTool(const ToolSettings &s, bool check, bool aircraft_given, PluginFileFn plugin_file) {
    std::string error, text;
    // Comes before any plug-in is loaded, because the parent's watchdog follows the work through
    // this status record.
    if (!AttachRunStatus(s.status_file, &error)) {
        fprintf(stderr, "krta-sim: %s\n", error.c_str());
        return 2;
    }
    const int status = check ? CheckScene(s, aircraft_given, plugin_file, &text) : ListLayers(s, plugin_file, &text);
    // Done whatever the status is, failures included: this stores the text and then marks the run
    // as done. Without that mark the parent would not treat the child as finished and would not
    // print the text.
    if (!AnswerParent(text, &error)) {
        fprintf(stderr, "krta-sim: %s\n", error.c_str());
        return 2;
    }
    return status;
}

}  // namespace

std::vector<std::string> CoverageLines(const Coverage &c) {
    std::vector<std::string> lines = MissingLines(c);
    for (const auto &m : c.near_misses)
        if (!NearMissFor(c, m.first))
            lines.push_back("near miss: the model's \"" + m.second + "\" for \"" + m.first + "\"");
    // Duplicates and untouched names are gathered into one line each, while every missing layer
    // has a line of its own.
    if (!c.duplicates.empty()) lines.push_back("held twice or more: " + Joined(c.duplicates));
    if (!c.untouched.empty()) lines.push_back("not looked up: " + Joined(c.untouched));
    return lines;
}

std::string CommandLabel(int32_t code) {
    if (code == CMD_RESET) return "the reset";
    // A sequence's name already holds its number, so no code is added in brackets as for other
    // named commands.
    if (code >= SLOT_FIRST_SEQUENCE && code <= SLOT_LAST_SEQUENCE) return NameOfCode(code);
    const std::string name = NameOfCode(code);
    // A code without a name still gets a readable label: 99 would become "command 99".
    return name.empty() ? "command " + std::to_string(code) : name + " (" + std::to_string(code) + ")";
}

// Sorts the causes into a fixed order whatever their order in use.commands: other commands first,
// then all sequences gathered into one part, the reset and the clock.
std::string MovedByText(const LayerUse &use) {
    std::vector<std::string> parts, sequences;
    bool reset = false;
    for (const int32_t code : use.commands) {
        if (code == CMD_RESET) reset = true;
        else if (code >= SLOT_FIRST_SEQUENCE && code <= SLOT_LAST_SEQUENCE) sequences.push_back(std::to_string(code));
        else parts.push_back(CommandLabel(code));
    }
    if (sequences.size() == 1) parts.push_back("sequence " + sequences[0]);
    if (sequences.size() > 1) parts.push_back("sequences " + Joined(sequences));
    if (reset) parts.push_back("the reset");
    if (use.on_clock) parts.push_back("the clock");
    if (parts.empty()) return "nothing in the built-in scenarios";
    std::string text;
    // With four parts the second and third are preceded by ", " and the fourth by " and ". Testing
    // k == 0 first keeps a single part, which is also the last, from starting with " and ".
    for (size_t k = 0; k < parts.size(); ++k)
        text += (k == 0 ? "" : k + 1 == parts.size() ? " and " : ", ") + parts[k];
    return text;
}

bool LearnMissingUses(const std::string &plugin_path, const std::string &target,
                      const std::string &deliverable, Coverage *coverage, std::string *error) {
    // Cleared first so that an early return or a failed run leaves no entries from before, which
    // would no longer match missing by index.
    coverage->missing_uses.clear();
    if (coverage->missing.empty()) return true;
    const ScenePlan scene = DefaultScenePlan(deliverable.c_str());
    std::vector<LayerUse> uses;
    if (!LearnUses(target, plugin_path, scene, AllBuiltinScenarios(), &uses, error)) return false;
    std::map<std::string, const LayerUse *> by_name;
    for (const LayerUse &u : uses) by_name[u.name] = &u;
    for (const std::string &name : coverage->missing) {
        const auto found = by_name.find(name);
        // Each missing name gets an entry, in the order of missing, even if no run touched it;
        // skipping one would shift the indexes the readers rely on. An untouched entry has no
        // commands and reads "nothing in the built-in scenarios".
        LayerUse use;
        if (found != by_name.end()) use = *found->second;
        use.name = name;
        coverage->missing_uses.push_back(use);
    }
    return true;
}

// Learns the lookups on the given scene itself rather than on a default one. It does not fill
// missing_uses; a caller that wants to know what moves each layer calls LearnMissingUses on the
// result.
Coverage SceneCoverage(const std::string &plugin_path, const ScenePlan &scene) {
    std::vector<LayerLookup> lookups;
    std::string error;
    if (!LearnLookups(plugin_path, scene, &lookups, &error)) return Coverage();
    return CheckCoverage(scene, lookups);
}

// A set comes back even on failure, so only the error tells the caller that it holds the schematic
// names instead of learned ones.
std::set<std::string> LookedUpNames(const std::string &plugin_path, const std::string &deliverable,
                                    std::string *error) {
    std::vector<LayerLookup> lookups;
    if (!LearnLookups(plugin_path, DefaultScenePlan(deliverable.c_str()), &lookups, error))
        return SchematicLayerNames(deliverable.c_str());
    std::set<std::string> names;
    for (const LayerLookup &l : lookups) names.insert(l.name);
    return names;
}

// Passed through twice for one command: the first process has no status file and starts this same
// program as a watched child; the child, given the same arguments and a status file, does the work
// in AnswerTool.
int RunModelTool(int argc, char **argv, PluginFileFn plugin_file, const std::string &default_dir) {
    // argc is tested first because argv[1] may be read only when it is there.
    if (argc < 2 || (strcmp(argv[1], "layers") != 0 && strcmp(argv[1], "check-scene") != 0)) return -1;
    const bool check = strcmp(argv[1], "check-scene") == 0;
    bool aircraft_given = false;
    ToolSettings s;
    CLI::App app{check ? "Checks a model (glTF 2.0 or scene file) against the layers the plug-ins look up and "
                         "the geometry they assume; exit status 1 when a looked-up layer is missing (with "
                         "--strict-model also for a differing geometric fact), 2 for a bad command line or file."
                       : "Lists every layer name the plug-ins look up at CMD_INIT and what they do to each "
                         "over the built-in scenarios."};
    app.allow_windows_style_options(false);  // a model's path may start with '/'
    app.name(std::string("krta-sim ") + argv[1]);
    // Only check-scene knows these options, so a file name given to layers is a command line
    // error.
    if (check) {
        // The loaders say what is wrong with the file: missing, a folder, a pipe.
        app.add_option("file", s.file, "The model (.glb, .gltf) or scene file (JSON)")->required();
        app.add_option("--aircraft-node", s.aircraft_node, "Name of the glTF node that is the aircraft");
    }
    app.add_option("-a,--aircraft", s.aircraft,
                   check ? "Deliverable: pellan, durro or both (default: the one the model's aircraft node "
                           "names, else both)"
                         : "Deliverable: pellan, durro or both")
        ->check(CLI::IsMember({"pellan", "durro", "both"}))
        ->capture_default_str();
    if (check) app.add_flag("--strict-model", s.strict_model,
                            "Exit status 1 also for a geometric fact that differs or a name held twice (CI)");
    app.add_option("--plugin-dir", s.plugin_dir, "Folder of the built plug-ins (default: the program's own folder)");
    app.add_option("--plugin", s.plugin,
                   "Plug-in file of this host to look at instead of the deliverables (pellan's scene "
                   "unless it is named durro)")
        ->check(CLI::ExistingFile);
    // From one second to a day; a value outside that range fails the parse and the command returns
    // 2.
    app.add_option("--watchdog", s.watchdog_s,
                   "Most seconds one command of a plug-in may take; past it the plug-in is hung")
        ->check(CLI::Range(1, 86400))
        ->capture_default_str();
    // Must be declared, or the child's parse would reject the option its parent added. The empty
    // group keeps it out of the help text.
    app.add_option(kStatusFileOption, s.status_file, "")->group("");
    app.add_flag("--json", s.json, "Write JSON instead of text");
    try {
        // The parser skips its first argument as the program name; starting at argv + 1 makes that
        // the command word, which is dealt with already.
        app.parse(argc - 1, argv + 1);
    } catch (const CLI::CallForHelp &e) {
        // Must be caught before ParseError, its base class, or a request for help would return 2
        // like a bad command line.
        return app.exit(e);
    } catch (const CLI::ParseError &e) {
        // Called for its message; its own exit code is dropped in favour of the documented 2. A
        // bad command line thus ends in the first process, before a child is started.
        app.exit(e);
        return 2;
    }
    if (s.plugin_dir.empty()) s.plugin_dir = default_dir;
    // Distinguishes a typed "-a both" from the default "both": only when it was not typed does
    // check-scene ask the model. The count covers the short form too.
    aircraft_given = app.count("--aircraft") > 0;
    if (s.status_file.empty()) {
        // Set up before the child starts, so that an interruption during its run is noticed and
        // RunToolInChild can return the matching exit status.
        ForwardInterruptions();
        return RunToolInChild(argc, argv, s);
    }
    return AnswerTool(s, check, aircraft_given, plugin_file);
}
