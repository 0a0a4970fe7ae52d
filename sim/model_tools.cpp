// krta-sim layers and krta-sim check-scene: the layer contract and a model's coverage of it.
#include "sim/model_tools.h"

#include <stdio.h>
#include <string.h>

#include <filesystem>
#include <sstream>

#include <CLI/CLI.hpp>

#include "sim/builtin_scenarios.h"
#include "sim/gltf_scene.h"
#include "sim/json_out.h"

namespace {

// The deliverables an -a value names.
std::vector<std::string> DeliverablesOf(const std::string &aircraft) {
    // The order here is the order of the output: for "both", pellan is handled and printed before
    // durro. Other values pass through unchanged, since the option check in RunModelTool has
    // already limited them.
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
        // that ListLayers prints covers the parsed ones only.
        if (ParseScenario(all[i].text, s.name + ".scn", &s, &error)) out.push_back(s);
    }
    return out;
}

// "a, b, c".
std::string Joined(const std::vector<std::string> &items) {
    std::string out;
    // The separator depends on out being empty, not on the position: {"a", "b"} gives "a, b",
    // while {"", "b"} gives just "b".
    for (const std::string &item : items) out += (out.empty() ? "" : ", ") + item;
    return out;
}

// A real as the trace writes it, shortest text.
std::string Real(float v) {
    JsonOut out;
    WriteReal(&out, v);
    return out.text;
}

// What the plug-in does to a layer, in words: "rx -80..0; shown and hidden; commands 21, clock".
std::string UseText(const LayerUse &u) {
    static const char *axes[6] = {"tx", "ty", "tz", "rx", "ry", "rz"};
    std::vector<std::string> parts;
    // An axis is named when either end of its range differs from zero, so a low of -80 and a high
    // of 0 give "rx -80..0", and 0 to 0 is left out as no movement.
    for (int k = 0; k < 6; ++k)
        if (u.low[k] != 0.0f || u.high[k] != 0.0f)
            parts.push_back(std::string(axes[k]) + " " + Real(u.low[k]) + ".." + Real(u.high[k]));
    // Being shown without ever being hidden adds no words; only hiding is worth a mention.
    if (u.shown && u.hidden) parts.push_back("shown and hidden");
    else if (u.hidden) parts.push_back("hidden");
    // Transparency and level count as changed only when their two ends differ; an equal pair is
    // left out whatever its value.
    if (u.transparency[0] != u.transparency[1])
        parts.push_back("transparency " + std::to_string(u.transparency[0]) + ".." + std::to_string(u.transparency[1]));
    if (u.level[0] != u.level[1]) parts.push_back("level " + Real(u.level[0]) + ".." + Real(u.level[1]));
    // A layer that was only shown, with no range to report, also ends here.
    if (parts.empty()) parts.push_back("never changed");
    // The command numbers come first and "clock" last; with neither, the whole "during commands"
    // clause is dropped.
    std::vector<std::string> when;
    for (const int32_t c : u.commands) when.push_back(std::to_string(c));
    if (u.on_clock) when.push_back("clock");
    std::string text = Joined(parts);
    if (!when.empty()) text += "; during commands " + Joined(when);
    return text;
}

// Writes its fields into an object the caller has already opened and will close. Unlike UseText it
// leaves nothing out: all six axes and both ends of each pair are written even when zero, so the
// keys are the same for each layer.
void WriteUse(JsonOut *out, const LayerUse &u) {
    static const char *axes[6] = {"tx", "ty", "tz", "rx", "ry", "rz"};
    WriteKey(out, "ranges");
    BeginObject(out);
    for (int k = 0; k < 6; ++k) {
        const float pair[2] = {u.low[k], u.high[k]};
        WriteRealsField(out, axes[k], pair, 2);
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

// RunModelTool binds the command line options to these fields by reference, so the object must
// outlive the parse. The file and aircraft_node fields are filled for check-scene only, and an
// empty plugin_dir is replaced by the default folder after parsing.
struct ToolSettings {
    std::string aircraft = "both";
    std::string file;
    std::string aircraft_node;
    std::string plugin_dir;
    bool json = false;
};

// krta-sim layers.
int ListLayers(const ToolSettings &s, PluginFileFn plugin_file) {
    const std::vector<Scenario> scenarios = AllBuiltinScenarios();
    // The JSON is built in text mode too, but printed only at the end and only with --json, so a
    // failure on the second deliverable leaves no half-written JSON on stdout.
    JsonOut out;
    out.indent = 2;
    BeginObject(&out);
    WriteIntField(&out, "format", 1);
    WriteKey(&out, "deliverables");
    BeginArray(&out);
    for (const std::string &d : DeliverablesOf(s.aircraft)) {
        const std::string plugin = plugin_file(s.plugin_dir, d);
        const ScenePlan scene = DefaultScenePlan(d.c_str());
        std::vector<LayerLookup> lookups;
        std::vector<LayerUse> uses;
        std::string error;
        // The address of out is the same for both deliverables of a call; the deliverable's name
        // in the path is what keeps their scratch paths apart.
        const std::string scratch = (std::filesystem::temp_directory_path() /
                                     ("krta-sim-layers-" + d + "-" + std::to_string(uintptr_t(&out)))).u8string();
        // LearnUses runs only when LearnLookups succeeded. Either failure ends the call with 1,
        // without trying the remaining deliverable.
        if (!LearnLookups(plugin, scene, &lookups, &error) ||
            !LearnUses(d, plugin, scene, scenarios, scratch, &uses, &error)) {
            fprintf(stderr, "krta-sim: %s: %s\n", d.c_str(), error.c_str());
            return 1;
        }
        // The map points into uses, so uses must not grow or be reordered while the map is read.
        std::map<std::string, const LayerUse *> by_name;
        for (const LayerUse &u : uses) by_name[u.name] = &u;
        if (!s.json) printf("%s: %zu layer names looked up at CMD_INIT; over the %zu built-in scenarios:\n",
                            d.c_str(), lookups.size(), scenarios.size());
        BeginObject(&out);
        WriteStringField(&out, "deliverable", d);
        WriteKey(&out, "layers");
        BeginArray(&out);
        // The lookups decide what is listed and in which order; a name found only in uses does not
        // appear.
        for (const LayerLookup &l : lookups) {
            const auto found = by_name.find(l.name);
            // A looked-up layer without a recorded use falls back to a default LayerUse. It is a
            // named const object so that both arms of the conditional are const lvalues and u
            // refers to one of them without a copy.
            const LayerUse none;
            const LayerUse &u = found == by_name.end() ? none : *found->second;
            if (!s.json) printf("  %-18s %s\n", l.name.c_str(), UseText(u).c_str());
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
    if (s.json) printf("%s\n", out.text.c_str());
    return 0;
}

// Reads a model or scene file for a deliverable with the names it looks up.
bool LoadForCheck(const ToolSettings &s, const std::string &d, const std::set<std::string> &looked_up,
                  ScenePlan *plan, std::string *error) {
    // The aircraft node and the looked-up names matter to glTF files only; a scene file is read by
    // deliverable instead.
    if (!IsGltfPath(s.file)) return LoadSceneFile(s.file, d.c_str(), plan, error);
    GltfOptions options;
    options.aircraft_node = s.aircraft_node;
    // Only a pointer is stored, so the caller's set must stay alive until LoadGltfScene returns.
    options.looked_up = &looked_up;
    return LoadGltfScene(s.file, options, plan, error);
}

// krta-sim check-scene.
int CheckScene(const ToolSettings &s, PluginFileFn plugin_file) {
    // Goes to 1 once a deliverable has a missing layer and is never reset, so with "both" the
    // second one is still checked and reported. Failures to learn or load return 2 at once.
    int status = 0;
    JsonOut out;
    out.indent = 2;
    BeginObject(&out);
    WriteIntField(&out, "format", 1);
    WriteStringField(&out, "file", s.file);
    WriteKey(&out, "deliverables");
    BeginArray(&out);
    for (const std::string &d : DeliverablesOf(s.aircraft)) {
        std::string error;
        std::vector<LayerLookup> lookups;
        // The lookups are learned with the default scene because the model cannot be read yet:
        // LoadForCheck needs these names first.
        if (!LearnLookups(plugin_file(s.plugin_dir, d), DefaultScenePlan(d.c_str()), &lookups, &error)) {
            fprintf(stderr, "krta-sim: %s: %s\n", d.c_str(), error.c_str());
            return 2;
        }
        std::set<std::string> names;
        for (const LayerLookup &l : lookups) names.insert(l.name);
        ScenePlan plan;
        if (!LoadForCheck(s, d, names, &plan, &error)) {
            fprintf(stderr, "krta-sim: %s\n", error.c_str());
            return 2;
        }
        const Coverage c = CheckCoverage(plan, lookups);
        // Only missing layers affect the exit status; near misses, duplicates and untouched layers
        // are merely reported.
        if (!c.missing.empty()) status = 1;
        if (!s.json) {
            printf("%s for %s: %zu layer names looked up, %zu missing\n", s.file.c_str(), d.c_str(),
                   lookups.size(), c.missing.size());
            for (const std::string &line : CoverageLines(c)) printf("  %s\n", line.c_str());
        }
        BeginObject(&out);
        WriteStringField(&out, "deliverable", d);
        WriteIntField(&out, "looked_up", int64_t(lookups.size()));
        // Pairs each JSON key with a pointer to its list in c, which avoids copying. All three
        // arrays are written, even when empty.
        const std::pair<const char *, const std::vector<std::string> *> lists[] = {
            {"missing", &c.missing}, {"duplicates", &c.duplicates}, {"untouched", &c.untouched}};
        for (const auto &list : lists) {
            WriteKey(&out, list.first);
            BeginArray(&out);
            for (const std::string &name : *list.second) WriteString(&out, name);
            EndArray(&out);
        }
        WriteKey(&out, "near_misses");
        BeginArray(&out);
        for (const auto &m : c.near_misses) {
            BeginObject(&out);
            WriteStringField(&out, "looked_up", m.first);
            WriteStringField(&out, "in_model", m.second);
            EndObject(&out);
        }
        EndArray(&out);
        EndObject(&out);
    }
    EndArray(&out);
    EndObject(&out);
    if (s.json) printf("%s\n", out.text.c_str());
    return status;
}

}  // namespace

// Gives one line for each kind of finding that is not empty, except near misses, which get a line
// each. Two missing layers and two near misses make three lines; no findings make an empty vector.
std::vector<std::string> CoverageLines(const Coverage &c) {
    std::vector<std::string> lines;
    if (!c.missing.empty()) lines.push_back("missing: " + Joined(c.missing));
    for (const auto &m : c.near_misses)
        lines.push_back("near miss: the model's \"" + m.second + "\" for \"" + m.first + "\"");
    if (!c.duplicates.empty()) lines.push_back("held twice or more: " + Joined(c.duplicates));
    if (!c.untouched.empty()) lines.push_back("not looked up: " + Joined(c.untouched));
    return lines;
}

// Learns the lookups with the given scene itself, where CheckScene uses the default one. On
// failure the error text is dropped and a default Coverage returned.
Coverage SceneCoverage(const std::string &plugin_path, const ScenePlan &scene) {
    std::vector<LayerLookup> lookups;
    std::string error;
    if (!LearnLookups(plugin_path, scene, &lookups, &error)) return Coverage();
    return CheckCoverage(scene, lookups);
}

// Falls back to the schematic's layer names when the lookups cannot be learned, so the returned
// set does not itself tell the caller of the failure. Repeated names collapse in the set.
std::set<std::string> LookedUpNames(const std::string &plugin_path, const std::string &deliverable,
                                    std::string *error) {
    std::vector<LayerLookup> lookups;
    if (!LearnLookups(plugin_path, DefaultScenePlan(deliverable.c_str()), &lookups, error))
        return SchematicLayerNames(deliverable.c_str());
    std::set<std::string> names;
    for (const LayerLookup &l : lookups) names.insert(l.name);
    return names;
}

int RunModelTool(int argc, char **argv, PluginFileFn plugin_file, const std::string &default_dir) {
    // -1 means the command is not one of these two and nothing was done. The argc test must come
    // first, as it guards the reads of argv[1].
    if (argc < 2 || (strcmp(argv[1], "layers") != 0 && strcmp(argv[1], "check-scene") != 0)) return -1;
    const bool check = strcmp(argv[1], "check-scene") == 0;
    ToolSettings s;
    CLI::App app{check ? "Checks a model (glTF 2.0 or scene file) against the layers the plug-ins look up; "
                         "exit status 1 when a looked-up layer is missing, 2 for a bad command line or file."
                       : "Lists every layer name the plug-ins look up at CMD_INIT and what they do to each "
                         "over the built-in scenarios."};
    app.name(std::string("krta-sim ") + argv[1]);
    if (check) {
        // The loaders say what is wrong with the file: missing, a folder, a pipe.
        app.add_option("file", s.file, "The model (.glb, .gltf) or scene file (JSON)")->required();
        app.add_option("--aircraft-node", s.aircraft_node, "Name of the glTF node that is the aircraft");
    }
    app.add_option("-a,--aircraft", s.aircraft, "Deliverable: pellan, durro or both")
        ->check(CLI::IsMember({"pellan", "durro", "both"}))
        ->capture_default_str();
    app.add_option("--plugin-dir", s.plugin_dir, "Folder of the built plug-ins (default: the program's own folder)");
    app.add_flag("--json", s.json, "Write JSON instead of text");
    try {
        // Shifting by one puts the command word in the program name's place, which the parser
        // skips: for "krta-sim layers --json" it gets two arguments and parses only "--json".
        app.parse(argc - 1, argv + 1);
    } catch (const CLI::CallForHelp &e) {
        // CallForHelp derives from ParseError, so it must be caught first; otherwise asking for
        // help would end with status 2.
        return app.exit(e);
    } catch (const CLI::ParseError &e) {
        // Called for its printed message only; its own exit code is replaced by the 2 that the
        // help text promises.
        app.exit(e);
        return 2;
    }
    // Applied after parsing, so a folder given with --plugin-dir wins.
    if (s.plugin_dir.empty()) s.plugin_dir = default_dir;
    return check ? CheckScene(s, plugin_file) : ListLayers(s, plugin_file);
}
