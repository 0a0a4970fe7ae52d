// The description of one run: made from the settings, as text and back, and played.
#include "sim/programs/run_description.h"

#include <string.h>

#include <cmath>
#include <filesystem>
#include <set>

#include "sim/platform/platform.h"
#include "sim/programs/plugin_table.h"
#include "sim/scene/scene.h"
#include "sim/text/text.h"

namespace {

using nlohmann::json;

json BytesList(const std::vector<std::string> &list) {
    json values = json::array();
    for (const std::string &item : list) values.push_back(BytesValue(item));
    return values;
}

std::vector<std::string> BytesListOf(const json &j, const char *key) {
    std::vector<std::string> list;
    for (const json &item : j.at(key)) {
        std::string bytes;
        if (!ReadBytesValue(item, &bytes)) throw BadField();
        list.push_back(bytes);
    }
    return list;
}

// The table of a scenario's layer names: [name, place] pairs.
json LayersValue(const ScenarioLayers &layers) {
    json pairs = json::array();
    for (const auto &named : layers.place_of) pairs.push_back({BytesValue(named.first), named.second});
    return pairs;
}

ScenarioLayers LayersOf(const json &pairs) {
    ScenarioLayers layers;
    for (const json &pair : pairs) {
        std::string name;
        if (pair.size() != 2 || !ReadBytesValue(pair.at(0), &name)) throw BadField();
        uint32_t place = 0;
        if (!ReadWholeNumber(pair.at(1), &place)) throw BadField();
        layers.place_of[name] = place;
    }
    return layers;
}

// A real as the whole number of its bits, and back: it reads back to the bit. Only a finite
// real is taken (no scene gives another).
uint32_t BitsOf(float real) {
    uint32_t bits;
    memcpy(&bits, &real, sizeof bits);
    return bits;
}

json BitsList(const float *reals, int n) {
    json values = json::array();
    for (int k = 0; k < n; ++k) values.push_back(BitsOf(reals[k]));
    return values;
}

float RealOf(const json &value) {
    uint32_t bits = 0;
    if (!ReadWholeNumber(value, &bits)) throw BadField();
    float real;
    memcpy(&real, &bits, sizeof real);
    if (!std::isfinite(real)) throw BadField();
    return real;
}

void RealsOf(const json &j, const char *key, float *out, size_t n) {
    const json &values = j.at(key);
    if (!values.is_array() || values.size() != n) throw BadField();
    for (size_t k = 0; k < n; ++k) out[k] = RealOf(values[k]);
}

// A 0 or 1 field.
int32_t FlagOf(const json &j, const char *key) {
    const int32_t flag = WholeOf<int32_t>(j, key);
    if (flag != 0 && flag != 1) throw BadField();
    return flag;
}

// A name the host can hold (empty too when may_be_empty: a parent that is the object itself).
std::string NameOf(const json &j, const char *key, bool may_be_empty) {
    const std::string name = BytesOf(j, key);
    std::wstring wide;
    std::string why;
    if (!(may_be_empty && name.empty()) && !WideName(name, &wide, &why)) throw BadField();
    return name;
}

// The model node and rest beneath a layer or object.
json NodeValue(const SceneLayerPlan &l) {
    return {{"node", l.node}, {"rest", BitsList(l.rest, 9)}, {"has_rest", l.has_rest}};
}

void ReadNode(const json &j, SceneLayerPlan *l) {
    l->node = WholeOf<int32_t>(j, "node");
    if (l->node < -1) throw BadField();
    RealsOf(j, "rest", l->rest, 9);
    l->has_rest = FlagOf(j, "has_rest");
}

json LayerValue(const SceneLayerPlan &l) {
    json j = NodeValue(l);
    j["name"] = BytesValue(l.name);
    j["parent"] = BytesValue(l.parent);
    j["pivot"] = BitsList(l.pivot, 3);
    j["size"] = BitsList(l.size, 3);
    j["has_size"] = l.has_size;
    j["level"] = BitsOf(l.level);
    j["mesh_min"] = BitsList(l.mesh_min, 3);
    j["mesh_max"] = BitsList(l.mesh_max, 3);
    j["has_mesh_box"] = l.has_mesh_box;
    return j;
}

SceneLayerPlan LayerOf(const json &j) {
    SceneLayerPlan l;
    l.name = NameOf(j, "name", false);
    l.parent = NameOf(j, "parent", true);
    RealsOf(j, "pivot", l.pivot, 3);
    RealsOf(j, "size", l.size, 3);
    l.has_size = FlagOf(j, "has_size");
    l.level = RealOf(j.at("level"));
    ReadNode(j, &l);
    RealsOf(j, "mesh_min", l.mesh_min, 3);
    RealsOf(j, "mesh_max", l.mesh_max, 3);
    l.has_mesh_box = FlagOf(j, "has_mesh_box");
    return l;
}

json ObjectValue(const SceneObjectPlan &o) {
    json layers = json::array();
    for (const SceneLayerPlan &l : o.layers) layers.push_back(LayerValue(l));
    return {{"name", BytesValue(o.name)},   {"parent", BytesValue(o.parent)},
            {"role", o.role},               {"position", BitsList(o.position, 3)},
            {"model", BytesValue(o.model)}, {"deliverable", BytesValue(o.deliverable)},
            {"self", NodeValue(o.self)},    {"layers", layers}};
}

// One object; *count counts the objects and layers read so far against SCENE_MAX_LAYERS.
SceneObjectPlan ObjectOf(const json &j, size_t *count) {
    SceneObjectPlan o;
    o.name = NameOf(j, "name", false);
    o.parent = NameOf(j, "parent", true);
    o.role = WholeOf<int32_t>(j, "role");
    if (o.role < ROLE_OBJECT || o.role > ROLE_SLIP) throw BadField();
    RealsOf(j, "position", o.position, 3);
    o.model = BytesOf(j, "model");
    o.deliverable = BytesOf(j, "deliverable");
    ReadNode(j.at("self"), &o.self);
    const json &layers = j.at("layers");
    if (!layers.is_array()) throw BadField();
    for (const json &layer : layers) {
        if (++*count > SCENE_MAX_LAYERS) throw BadField();
        o.layers.push_back(LayerOf(layer));
    }
    return o;
}

// Whether folder is a relative path of plain names (no root, no "." or ".."), so that the
// output folder joined with it stays inside the output folder. False for a folder this
// platform cannot name (bytes that are not UTF-8 on Windows).
bool IsInnerFolder(const std::string &folder) {
    try {
        const std::filesystem::path p = std::filesystem::u8path(folder);
        if (folder.empty() || p.has_root_name() || p.has_root_directory()) return false;
        for (const std::filesystem::path &part : p) {
            const std::string name = part.u8string();
            if (name.empty() || name == "." || name == "..") return false;
        }
    } catch (const std::exception &) {
        return false;
    }
    return true;
}

// The fields of the description from its JSON; throws as json does, or BadField.
void ReadFields(const json &j, RunDescription *d) {
    d->target = BytesOf(j, "target");
    d->plugin_path = BytesOf(j, "plugin_path");
    d->check_teardown = WholeOf<int32_t>(j, "check_teardown");
    const json &scenario = j.at("scenario");
    d->scenario_name = BytesOf(scenario, "name");
    d->scenario_source = BytesOf(scenario, "source");
    d->scenario_file = BytesOf(scenario, "file");
    d->scenario_title = BytesOf(scenario, "title");
    d->scenario_text = BytesOf(scenario, "text");
    d->layers = LayersOf(scenario.at("layers"));
    const json &scene = j.at("scene");
    if (!ReadScenePlanValue(scene.at("plan"), &d->scene)) throw BadField();
    if (!ReadCoverageValue(scene.at("coverage"), &d->coverage)) throw BadField();
    d->frame_rate = WholeOf<int32_t>(j, "frame_rate");
    d->out_dir = BytesOf(j, "out_dir");
    d->folder = BytesOf(j, "folder");
    d->with_sizes = WholeOf<int32_t>(j, "with_sizes");
    d->with_world = WholeOf<int32_t>(j, "with_world");
    d->no_trace = WholeOf<int32_t>(j, "no_trace");
    d->flush_each_command = WholeOf<int32_t>(j, "flush_each_command");
    d->max_output_bytes = WholeOf<uint64_t>(j, "max_output_bytes");
    d->max_block_bytes = WholeOf<uint64_t>(j, "max_block_bytes");
    d->max_memory_bytes = WholeOf<uint64_t>(j, "max_memory_bytes");
    d->strict_model = WholeOf<int32_t>(j, "strict_model");
    d->watchdog_s = WholeOf<int32_t>(j, "watchdog_s");
}

}  // namespace

json ScenePlanValue(const ScenePlan &plan) {
    json objects = json::array();
    for (const SceneObjectPlan &o : plan.objects) objects.push_back(ObjectValue(o));
    return {{"objects", objects}};
}

bool ReadScenePlanValue(const json &value, ScenePlan *out) {
    ScenePlan plan;
    try {
        const json &objects = value.at("objects");
        if (!objects.is_array()) return false;
        size_t count = 0;
        for (const json &object : objects) {
            if (++count > SCENE_MAX_LAYERS) return false;
            plan.objects.push_back(ObjectOf(object, &count));
        }
    } catch (const json::exception &) {
        return false;
    } catch (const BadField &) {
        return false;
    }
    std::string unused;
    if (!CheckRoleCounts(plan, &unused)) return false;
    *out = std::move(plan);
    return true;
}

json CoverageValue(const Coverage &c) {
    json near_misses = json::array();
    for (const auto &m : c.near_misses) near_misses.push_back({BytesValue(m.first), BytesValue(m.second)});
    json uses = json::array();
    for (const LayerUse &use : c.missing_uses)
        uses.push_back({{"name", BytesValue(use.name)}, {"commands", use.commands}, {"on_clock", use.on_clock}});
    return {{"missing", BytesList(c.missing)},       {"near_misses", near_misses},
            {"duplicates", BytesList(c.duplicates)}, {"untouched", BytesList(c.untouched)},
            {"missing_uses", uses}};
}

bool ReadCoverageValue(const json &value, Coverage *out) {
    Coverage c;
    try {
        c.missing = BytesListOf(value, "missing");
        c.duplicates = BytesListOf(value, "duplicates");
        c.untouched = BytesListOf(value, "untouched");
        for (const json &m : value.at("near_misses")) {
            std::string looked_up, in_model;
            if (m.size() != 2 || !ReadBytesValue(m.at(0), &looked_up) || !ReadBytesValue(m.at(1), &in_model))
                return false;
            c.near_misses.push_back({looked_up, in_model});
        }
        for (const json &u : value.at("missing_uses")) {
            LayerUse use;
            use.name = BytesOf(u, "name");
            const std::vector<int32_t> codes = WholesOf<int32_t>(u, "commands");
            use.commands.insert(codes.begin(), codes.end());
            use.on_clock = WholeOf<int32_t>(u, "on_clock");
            c.missing_uses.push_back(use);
        }
    } catch (const json::exception &) {
        return false;
    } catch (const BadField &) {
        return false;
    }
    *out = std::move(c);
    return true;
}

RunDescription DescribeRun(const Settings &s, const std::string &target, const Scenario &scenario,
                           const std::string &scenario_text, const SceneKnowledge &known,
                           const std::string &folder) {
    RunDescription d;
    d.target = target;
    d.plugin_path = PluginFor(s, PluginDirOf(s), target);
    d.check_teardown = !s.plugins.empty();
    d.scenario_name = scenario.name;
    d.scenario_source = scenario.source;
    d.scenario_file = scenario.file;
    d.scenario_title = scenario.title;
    d.scenario_text = scenario_text;
    if (known.layers) d.layers = *known.layers;
    d.scene = known.scene ? *known.scene : DefaultScenePlan(SceneDeliverableOf(target).c_str());
    if (known.coverage) d.coverage = *known.coverage;
    d.frame_rate = s.frame_rate;
    d.out_dir = s.out_dir;
    d.folder = folder;
    d.with_sizes = s.with_sizes;
    d.with_world = s.with_world;
    d.no_trace = s.no_trace;
    // A plug-in not built here has its trace handed to the files before every command; the
    // deliverables' runs keep theirs in memory between writes of 64 KiB (a crash handler and
    // the watchdog's first signal hand it over), which keeps the main job fast.
    d.flush_each_command = !s.plugins.empty();
    d.max_output_bytes = s.max_output_mib << 20;
    d.max_block_bytes = s.max_block_mib << 20;
    d.max_memory_bytes = s.max_memory_mib << 20;
    d.strict_model = s.strict_model;
    d.watchdog_s = s.watchdog_s;
    return d;
}

std::string RunDescriptionText(const RunDescription &d) {
    json j;
    j["format"] = kRunDescriptionFormat;
    j["target"] = BytesValue(d.target);
    j["plugin_path"] = BytesValue(d.plugin_path);
    j["check_teardown"] = d.check_teardown;
    j["scenario"] = {{"name", BytesValue(d.scenario_name)},     {"source", BytesValue(d.scenario_source)},
                     {"file", BytesValue(d.scenario_file)},     {"title", BytesValue(d.scenario_title)},
                     {"text", BytesValue(d.scenario_text)}, {"layers", LayersValue(d.layers)}};
    j["scene"] = {{"plan", ScenePlanValue(d.scene)}, {"coverage", CoverageValue(d.coverage)}};
    j["frame_rate"] = d.frame_rate;
    j["out_dir"] = BytesValue(d.out_dir);
    j["folder"] = BytesValue(d.folder);
    j["with_sizes"] = d.with_sizes;
    j["with_world"] = d.with_world;
    j["no_trace"] = d.no_trace;
    j["flush_each_command"] = d.flush_each_command;
    j["max_output_bytes"] = d.max_output_bytes;
    j["max_block_bytes"] = d.max_block_bytes;
    j["max_memory_bytes"] = d.max_memory_bytes;
    j["strict_model"] = d.strict_model;
    j["watchdog_s"] = d.watchdog_s;
    return j.dump();
}

bool ReadRunDescription(const std::string &text, RunDescription *out, std::string *error) {
    const std::string name = "the run's description";
    const json j = json::parse(text, nullptr, false);
    if (j.is_discarded()) return *error = name + ": not JSON", false;
    if (!CheckFileFormat(j, kRunDescriptionFormat, name, error)) return false;
    RunDescription d;
    try {
        ReadFields(j, &d);
    } catch (const json::exception &) {
        return *error = name + ": not the description of a run", false;
    } catch (const BadField &) {
        return *error = name + ": not the description of a run", false;
    }
    if (!IsInnerFolder(d.folder))
        return *error = name + ": the run's folder \"" + TextExcerpt(d.folder) + "\" is not a folder inside the output folder",
               false;
    if (d.frame_rate < 1 || d.frame_rate > 1000)
        return *error = name + ": a frame rate of " + std::to_string(d.frame_rate) + ", not 1 to 1000", false;
    if (d.watchdog_s < 1) return *error = name + ": a watchdog of " + std::to_string(d.watchdog_s) + " s", false;
    *out = std::move(d);
    return true;
}

std::string RunFolderLabel(const RunDescription &d) { return d.out_dir + "/" + d.folder; }

bool PlayDescribedRun(const RunDescription &d, RunReport *report, std::string *error) {
    Scenario scenario;
    scenario.name = d.scenario_name;
    scenario.source = d.scenario_source;
    scenario.file = d.scenario_file;
    scenario.title = d.scenario_title;
    ScenarioError bad;
    if (!ParseScenario(d.scenario_text, d.scenario_file, &scenario, &bad))
        return *error = FormatScenarioError(bad), false;
    RunOptions options;
    options.layers = &d.layers;
    options.deliverable = d.target;
    options.plugin_path = d.plugin_path;
    options.coverage = &d.coverage;
    options.frame_rate = d.frame_rate;
    options.scene = &d.scene;
    options.check_teardown = d.check_teardown;
    options.strict_model = d.strict_model;
    options.max_block_bytes = d.max_block_bytes;
    options.max_memory_bytes = d.max_memory_bytes;
    RunFilesOptions files;
    files.dir = StagingRunDir(d.out_dir, d.folder);
    files.with_sizes = d.with_sizes;
    files.max_output_bytes = d.max_output_bytes;
    files.with_world = d.with_world;
    files.summary_only = d.no_trace;
    files.flush_each_command = d.flush_each_command;
    return RunScenarioWithFiles(scenario, options, files, report, error);
}
