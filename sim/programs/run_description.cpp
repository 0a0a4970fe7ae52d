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

// The reals of a scene's plan travel as text: each real its 32 bits as eight hexadecimal digits
// (most significant first), or the letter z for 0 and o for 1, the most frequent, so that each
// reads back to the bit and a plan of a hundred layers costs little to write and read. Only
// finite reals are taken: no scene gives another.
enum : uint32_t { kBitsOfZero = 0, kBitsOfOne = 0x3f800000u };

void AppendRealDigits(const float *reals, size_t n, std::string *out) {
    static const char kDigits[] = "0123456789abcdef";
    for (size_t k = 0; k < n; ++k) {
        uint32_t bits;
        memcpy(&bits, &reals[k], sizeof bits);
        if (bits == kBitsOfZero || bits == kBitsOfOne) {
            out->push_back(bits == kBitsOfZero ? 'z' : 'o');
            continue;
        }
        for (int shift = 28; shift >= 0; shift -= 4) out->push_back(kDigits[(bits >> shift) & 15]);
    }
}

// Reads n reals from text at *at; throws BadField for text that is not n reals or a real that
// is not finite.
void ReadRealDigits(const std::string &text, size_t *at, float *reals, size_t n) {
    for (size_t k = 0; k < n; ++k) {
        if (*at >= text.size()) throw BadField();
        uint32_t bits = 0;
        const char first = text[*at];
        if (first == 'z' || first == 'o') {
            bits = first == 'z' ? kBitsOfZero : kBitsOfOne;
            ++*at;
        } else {
            if (text.size() - *at < 8) throw BadField();
            for (int i = 0; i < 8; ++i) {
                const char c = text[(*at)++];
                const uint32_t digit =
                    c >= '0' && c <= '9' ? uint32_t(c - '0') : c >= 'a' && c <= 'f' ? uint32_t(c - 'a' + 10) : 16;
                if (digit > 15) throw BadField();
                bits = bits << 4 | digit;
            }
        }
        memcpy(&reals[k], &bits, sizeof bits);
        if (!std::isfinite(reals[k])) throw BadField();
    }
}

// The n reals that are the whole of a text value; throws BadField otherwise.
void ReadRealsValue(const json &value, float *reals, size_t n) {
    if (!value.is_string()) throw BadField();
    const std::string &text = value.get_ref<const std::string &>();
    size_t at = 0;
    ReadRealDigits(text, &at, reals, n);
    if (at != text.size()) throw BadField();
}

// The groups of a layer's reals in the order its text holds them, each handed to f(reals, n).
template <typename Layer, typename F>
void ForEachRealsOf(Layer &l, F f) {
    f(l.pivot, 3);
    f(l.size, 3);
    f(&l.level, 1);
    f(l.rest, 9);
    f(l.mesh_min, 3);
    f(l.mesh_max, 3);
}

std::string RealsText(const SceneLayerPlan &l) {
    std::string text;
    ForEachRealsOf(l, [&](const float *reals, size_t n) { AppendRealDigits(reals, n, &text); });
    return text;
}

// The whole text of a layer's reals; throws BadField for text of another length.
void ReadRealsText(const std::string &text, SceneLayerPlan *l) {
    size_t at = 0;
    ForEachRealsOf(*l, [&](float *reals, size_t n) { ReadRealDigits(text, &at, reals, n); });
    if (at != text.size()) throw BadField();
}

// A 0 or 1.
int32_t FlagOf(const json &value) {
    int32_t flag = 0;
    if (!ReadWholeNumber(value, &flag) || (flag != 0 && flag != 1)) throw BadField();
    return flag;
}

// A name the host can hold (empty too when may_be_empty: a parent that is the object itself).
std::string NameOf(const json &value, bool may_be_empty) {
    std::string name;
    std::wstring wide;
    std::string why;
    if (!ReadBytesValue(value, &name)) throw BadField();
    if (!(may_be_empty && name.empty()) && !WideName(name, &wide, &why)) throw BadField();
    return name;
}

// A model node index, -1 for none.
int32_t NodeOf(const json &value) {
    int32_t node = 0;
    if (!ReadWholeNumber(value, &node) || node < -1) throw BadField();
    return node;
}

// Appends bytes as the JSON text of the value BytesValue makes of them: a name of printable
// ASCII that needs no escape (nearly every one) is quoted as it is.
void AppendBytesValue(const std::string &bytes, std::string *out) {
    for (const char c : bytes)
        if (c < 0x20 || c > 0x7e || c == '"' || c == '\\') return void(*out += BytesValue(bytes).dump());
    *out += '"';
    *out += bytes;
    *out += '"';
}

// Appends a layer as [name, parent, node, has_size, has_rest, has_mesh_box, reals].
void AppendLayer(const SceneLayerPlan &l, std::string *out) {
    *out += '[';
    AppendBytesValue(l.name, out);
    *out += ',';
    AppendBytesValue(l.parent, out);
    *out += ',' + std::to_string(l.node) + ',' + std::to_string(l.has_size) + ',' + std::to_string(l.has_rest) + ',' +
            std::to_string(l.has_mesh_box) + ",\"" + RealsText(l) + "\"]";
}

SceneLayerPlan LayerOf(const json &j) {
    if (!j.is_array() || j.size() != 7 || !j[6].is_string()) throw BadField();
    SceneLayerPlan l;
    l.name = NameOf(j[0], false);
    l.parent = NameOf(j[1], true);
    l.node = NodeOf(j[2]);
    l.has_size = FlagOf(j[3]);
    l.has_rest = FlagOf(j[4]);
    l.has_mesh_box = FlagOf(j[5]);
    ReadRealsText(j[6].get_ref<const std::string &>(), &l);
    return l;
}

// Appends an object's own node and the rest beneath it, as [node, has_rest, rest].
void AppendSelf(const SceneLayerPlan &self, std::string *out) {
    *out += '[' + std::to_string(self.node) + ',' + std::to_string(self.has_rest) + ",\"";
    AppendRealDigits(self.rest, 9, out);
    *out += "\"]";
}

void ReadSelf(const json &j, SceneLayerPlan *self) {
    if (!j.is_array() || j.size() != 3) throw BadField();
    self->node = NodeOf(j[0]);
    self->has_rest = FlagOf(j[1]);
    ReadRealsValue(j[2], self->rest, 9);
}

// Appends an object with its layers.
void AppendObject(const SceneObjectPlan &o, std::string *out) {
    *out += "{\"name\":";
    AppendBytesValue(o.name, out);
    *out += ",\"parent\":";
    AppendBytesValue(o.parent, out);
    *out += ",\"role\":" + std::to_string(o.role) + ",\"position\":\"";
    AppendRealDigits(o.position, 3, out);
    *out += "\",\"model\":";
    AppendBytesValue(o.model, out);
    *out += ",\"deliverable\":";
    AppendBytesValue(o.deliverable, out);
    *out += ",\"self\":";
    AppendSelf(o.self, out);
    *out += ",\"layers\":[";
    for (size_t k = 0; k < o.layers.size(); ++k) {
        if (k) *out += ',';
        AppendLayer(o.layers[k], out);
    }
    *out += "]}";
}

// One object; *count counts the objects and layers read so far against SCENE_MAX_LAYERS.
SceneObjectPlan ObjectOf(const json &j, size_t *count) {
    SceneObjectPlan o;
    o.name = NameOf(j.at("name"), false);
    o.parent = NameOf(j.at("parent"), true);
    o.role = WholeOf<int32_t>(j, "role");
    if (o.role < ROLE_OBJECT || o.role > ROLE_SLIP) throw BadField();
    ReadRealsValue(j.at("position"), o.position, 3);
    o.model = BytesOf(j, "model");
    o.deliverable = BytesOf(j, "deliverable");
    ReadSelf(j.at("self"), &o.self);
    const json &layers = j.at("layers");
    if (!layers.is_array()) throw BadField();
    o.layers.reserve(layers.size());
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

std::string ScenePlanText(const ScenePlan &plan) {
    // Written piece by piece: a call writes it into the description of every run.
    std::string text = "{\"objects\":[";
    for (size_t k = 0; k < plan.objects.size(); ++k) {
        if (k) text += ',';
        AppendObject(plan.objects[k], &text);
    }
    return text + "]}";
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

std::string RunDescriptionText(const RunDescription &d, const std::string *scene_text) {
    json j;
    j["format"] = kRunDescriptionFormat;
    j["target"] = BytesValue(d.target);
    j["plugin_path"] = BytesValue(d.plugin_path);
    j["check_teardown"] = d.check_teardown;
    j["scenario"] = {{"name", BytesValue(d.scenario_name)},     {"source", BytesValue(d.scenario_source)},
                     {"file", BytesValue(d.scenario_file)},     {"title", BytesValue(d.scenario_title)},
                     {"text", BytesValue(d.scenario_text)}, {"layers", LayersValue(d.layers)}};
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
    // The scene's plan, the bulk of the text, is written as text of its own.
    std::string text = j.dump();
    text.pop_back();
    return text + ",\"scene\":{\"coverage\":" + CoverageValue(d.coverage).dump() + ",\"plan\":" +
           (scene_text ? *scene_text : ScenePlanText(d.scene)) + "}}";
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
