// The description of one run: made from the settings, as text and back, and played.
#include "sim/programs/run_description.h"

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
    d->scene_deliverable = BytesOf(scene, "deliverable");
    d->scene_file = BytesOf(scene, "file");
    d->aircraft_node = BytesOf(scene, "aircraft_node");
    d->looked_up = BytesListOf(scene, "looked_up");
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

// The scene of the description, loaded as the call loaded it.
bool LoadDescribedScene(const RunDescription &d, ScenePlan *scene, std::string *error) {
    SceneSource source;
    source.file = d.scene_file;
    source.aircraft_node = d.aircraft_node;
    const std::set<std::string> looked_up(d.looked_up.begin(), d.looked_up.end());
    if (IsGltfPath(d.scene_file)) source.looked_up = &looked_up;
    return LoadScene(source, d.scene_deliverable.c_str(), scene, error);
}

}  // namespace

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
    d.scene_deliverable = SceneDeliverableOf(target);
    d.scene_file = s.scene_file;
    d.aircraft_node = s.aircraft_node;
    if (known.looked_up) d.looked_up = *known.looked_up;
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
    j["scene"] = {{"deliverable", BytesValue(d.scene_deliverable)}, {"file", BytesValue(d.scene_file)},
                  {"aircraft_node", BytesValue(d.aircraft_node)}, {"looked_up", BytesList(d.looked_up)},
                  {"coverage", CoverageValue(d.coverage)}};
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
    ScenePlan scene;
    if (!LoadDescribedScene(d, &scene, error)) return false;
    RunOptions options;
    options.layers = &d.layers;
    options.deliverable = d.target;
    options.plugin_path = d.plugin_path;
    options.coverage = &d.coverage;
    options.frame_rate = d.frame_rate;
    options.scene = &scene;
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
