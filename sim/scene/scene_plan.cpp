// Scene descriptions: the built-in default, scene files, and building either in a host.
#include "sim/scene/scene_plan.h"

#include <float.h>

#include <fstream>
#include <sstream>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "host/peers/peers.h"
#include "host/stand_in.h"
#include "sim/scene/builtin_models.h"
#include "sim/scene/model_files.h"
#include "sim/scene/default_scene.h"
#include "sim/scene/gltf_scene.h"
#include "sim/text/text.h"

namespace {

// Schematic boxes of the tug's layers, for a viewer.
struct PeerLayerRow {
    const wchar_t *name;
    float size[3];
};

const PeerLayerRow kTugLayers[] = {
    {kTugBodyName, {2.0f, 1.5f, 4.0f}},
    {kTowBarName, {0.15f, 0.15f, 3.5f}},
};

// The deliverable's schematic aircraft rows as layer specs.
std::vector<SceneLayerPlan> DefaultAircraftLayers(const char *deliverable) {
    std::vector<SceneLayerPlan> layers;
    const int32_t who = SceneAircraftOf(deliverable);
    uint32_t n = 0;
    const SceneLayerRow *rows = SceneLayerRows(&n);
    for (uint32_t i = 0; i < n; ++i) {
        if (!(rows[i].aircraft & who)) continue;
        SceneLayerPlan layer;
        layer.name = NarrowText(rows[i].name);
        layer.parent = rows[i].parent ? NarrowText(rows[i].parent) : std::string();
        for (int k = 0; k < 3; ++k) layer.pivot[k] = rows[i].pivot[k], layer.size[k] = rows[i].size[k];
        layer.has_size = 1;
        layer.level = rows[i].authored_level;
        layers.push_back(layer);
    }
    return layers;
}

// The tug's body and tow-bar layers, all pivots 0, with schematic boxes.
std::vector<SceneLayerPlan> DefaultTugLayers() {
    std::vector<SceneLayerPlan> layers;
    for (const PeerLayerRow &row : kTugLayers) {
        SceneLayerPlan layer;
        layer.name = NarrowText(row.name);
        for (int k = 0; k < 3; ++k) layer.size[k] = row.size[k];
        layer.has_size = 1;
        layers.push_back(layer);
    }
    return layers;
}

// Reads a JSON number that a single-precision real can hold (rounded to the nearest); false
// with why for another value or a number beyond the largest float.
bool ReadReal(const nlohmann::json &value, float *out, std::string *why) {
    if (!value.is_number()) return *why = "must be a number", false;
    const double number = value.get<double>();
    if (!(number >= -double(FLT_MAX) && number <= double(FLT_MAX)))
        return *why = "is beyond the range of a single-precision real (about 3.4e38)", false;
    *out = float(number);
    return true;
}

// Reads the field key of value, three reals, into out; false with a message that names the
// field (and the element) after at.
bool ReadTriple(const nlohmann::json &value, const char *key, const std::string &at,
                float out[3], std::string *error) {
    const nlohmann::json &triple = value[key];
    if (!triple.is_array() || triple.size() != 3)
        return *error = at + ": \"" + key + "\" must be three numbers", false;
    std::string why;
    for (int k = 0; k < 3; ++k)
        if (!ReadReal(triple[k], &out[k], &why))
            return *error = at + ": \"" + key + "\"[" + std::to_string(k) + "] " + why, false;
    return true;
}

// Reads the string field key of value as a name the host can hold; false with a message that
// names the field after at.
bool ReadName(const nlohmann::json &value, const char *key, const std::string &at,
              std::string *out, std::string *error) {
    *out = value[key].get<std::string>();
    std::wstring wide;
    std::string why;
    if (WideName(*out, &wide, &why)) return true;
    return *error = at + ": \"" + key + "\" \"" + TextExcerpt(*out) + "\" " + why, false;
}

// The message for a scene beyond SCENE_MAX_LAYERS.
std::string TooManyLayers() {
    return "the scene holds more than " + std::to_string(SCENE_MAX_LAYERS) +
           " layers and objects (the most a scene may hold)";
}

bool ReadRole(const std::string &text, int32_t *role) {
    if (text == "aircraft") *role = ROLE_AIRCRAFT;
    else if (text == "tug") *role = ROLE_TUG;
    else if (text == "slip") *role = ROLE_SLIP;
    else if (text == "object") *role = ROLE_OBJECT;
    else return false;
    return true;
}

// One layer of a scene file; where names the object for messages.
bool ReadLayer(const nlohmann::json &value, const std::string &where, SceneLayerPlan *out,
               std::string *error) {
    if (!value.is_object() || !value.contains("name") || !value["name"].is_string()) {
        *error = where + ": each layer needs a \"name\" string";
        return false;
    }
    if (!ReadName(value, "name", where + ", a layer", &out->name, error)) return false;
    const std::string at = where + ", layer \"" + TextExcerpt(out->name) + "\"";
    if (value.contains("parent")) {
        if (!value["parent"].is_string()) return *error = at + ": \"parent\" must be a string", false;
        if (!ReadName(value, "parent", at, &out->parent, error)) return false;
    }
    if (value.contains("pivot") && !ReadTriple(value, "pivot", at, out->pivot, error))
        return false;
    if (value.contains("size")) {
        if (!ReadTriple(value, "size", at, out->size, error)) return false;
        out->has_size = 1;
    }
    std::string why;
    if (value.contains("level") && !ReadReal(value["level"], &out->level, &why))
        return *error = at + ": \"level\" " + why, false;
    return true;
}

// Reads one object of a scene file; *layers counts the layers of the file so far, objects
// included, against SCENE_MAX_LAYERS.
bool ReadObject(const nlohmann::json &value, size_t index, const char *deliverable,
                SceneObjectPlan *out, size_t *layers_read, std::string *error) {
    const std::string where = "object " + std::to_string(index + 1);
    if (!value.is_object() || !value.contains("name") || !value["name"].is_string())
        return *error = where + ": each object needs a \"name\" string", false;
    if (!ReadName(value, "name", where, &out->name, error)) return false;
    const std::string at = where + " (\"" + TextExcerpt(out->name) + "\")";
    if (++*layers_read > SCENE_MAX_LAYERS) return *error = at + ": " + TooManyLayers(), false;
    if (value.contains("role") &&
        (!value["role"].is_string() || !ReadRole(value["role"].get<std::string>(), &out->role)))
        return *error = at + ": \"role\" must be aircraft, tug, slip or object", false;
    if (value.contains("position") && !ReadTriple(value, "position", at, out->position, error))
        return false;
    if (value.contains("parent")) {
        if (!value["parent"].is_string()) return *error = at + ": \"parent\" must be a string", false;
        if (!ReadName(value, "parent", at, &out->parent, error)) return false;
    }
    if (!value.contains("layers")) return true;
    const nlohmann::json &layers = value["layers"];
    if (layers.is_string() && layers.get<std::string>() == "default") {
        if (out->role == ROLE_AIRCRAFT) out->layers = DefaultAircraftLayers(deliverable);
        else if (out->role == ROLE_TUG) out->layers = DefaultTugLayers();
        else return *error = at + ": \"layers\": \"default\" is for the aircraft and the tug", false;
        *layers_read += out->layers.size();
        return true;
    }
    if (!layers.is_array()) return *error = at + ": \"layers\" must be an array or \"default\"", false;
    for (const nlohmann::json &layer : layers) {
        if (++*layers_read > SCENE_MAX_LAYERS) return *error = at + ": " + TooManyLayers(), false;
        SceneLayerPlan plan;
        if (!ReadLayer(layer, at, &plan, error)) return false;
        out->layers.push_back(plan);
    }
    return true;
}

// The model node record of a layer made from a model's node.
SceneHandles::ModelNode ModelNodeOf(uint32_t handle, const SceneLayerPlan &layer) {
    SceneHandles::ModelNode m;
    m.handle = handle;
    m.node = layer.node;
    for (int k = 0; k < 9; ++k) m.rest[k] = layer.rest[k];
    m.has_rest = layer.has_rest;
    return m;
}

// A made layer or object: its handle and its depth below the scene root.
struct MadeLayer {
    uint32_t handle;
    uint32_t depth;
};
// Made layers or objects by name; the first of a name is the one a later parent names.
typedef std::unordered_map<std::string, MadeLayer> MadeByName;

// The parent named parent among made (the object itself, at object's depth, when empty); false
// when none of that name was made yet.
bool FindParent(const MadeByName &made, MadeLayer object, const std::string &parent,
                MadeLayer *out) {
    if (parent.empty()) return *out = object, true;
    const auto found = made.find(parent);
    if (found == made.end()) return false;
    *out = found->second;
    return true;
}

// The message for a layer that would lie deeper than SCENE_MAX_DEPTH.
std::string TooDeep(const std::string &what) {
    return what + " would lie more than " + std::to_string(SCENE_MAX_DEPTH) +
           " levels below the scene root (the deepest a scene may nest)";
}

// Builds one object under its parent object (one of objects, made earlier) or the scene root.
bool BuildObject(uint32_t host, const SceneObjectPlan &plan, MadeByName *objects,
                 SceneHandles *out, std::string *error) {
    const std::string object_at = "object \"" + TextExcerpt(plan.name) + "\"";
    const std::wstring name = WideText(plan.name);
    MadeLayer parent_object = {0, 0};
    if (!FindParent(*objects, parent_object, plan.parent, &parent_object))
        return *error = object_at + ": its parent \"" + TextExcerpt(plan.parent) +
                        "\" is not an earlier object", false;
    if (parent_object.depth >= SCENE_MAX_DEPTH) return *error = TooDeep(object_at), false;
    const uint32_t object = krta_add_object(host, parent_object.handle, name.c_str(),
                                            plan.position[0], plan.position[1], plan.position[2]);
    if (!object) return *error = "the host could not add the " + object_at, false;
    out->made.push_back(object);
    const MadeLayer made_object = {object, parent_object.depth + 1};
    MadeByName made;
    for (const SceneLayerPlan &layer : plan.layers) {
        const std::string layer_at = object_at + ", layer \"" + TextExcerpt(layer.name) + "\"";
        MadeLayer parent = {0, 0};
        if (!FindParent(made, made_object, layer.parent, &parent))
            return *error = layer_at + ": its parent \"" + TextExcerpt(layer.parent) +
                            "\" is not an earlier layer of the object", false;
        if (parent.depth >= SCENE_MAX_DEPTH) return *error = TooDeep(layer_at), false;
        const std::wstring layer_name = WideText(layer.name);
        const uint32_t handle = krta_add_layer(host, parent.handle, layer_name.c_str(),
                                               layer.pivot[0], layer.pivot[1], layer.pivot[2],
                                               layer.level);
        if (!handle) return *error = "the host could not add the " + layer_at, false;
        out->made.push_back(handle);
        made.emplace(layer.name, MadeLayer{handle, parent.depth + 1});
        if (layer.node >= 0) out->model_nodes.push_back(ModelNodeOf(handle, layer));
        if (layer.has_size) {
            out->sized_layers.push_back(handle);
            out->sizes.push_back({layer.size[0], layer.size[1], layer.size[2]});
        }
        if (plan.role == ROLE_TUG && layer_name == kTugBodyName && !out->tug_body) out->tug_body = handle;
        if (plan.role == ROLE_TUG && layer_name == kTowBarName && !out->tow_bar) out->tow_bar = handle;
    }
    out->object_roles.push_back({object, plan.role});
    if (!plan.model.empty()) out->object_models.push_back({object, plan.model});
    if (plan.self.node >= 0) out->model_nodes.push_back(ModelNodeOf(object, plan.self));
    objects->emplace(plan.name, made_object);
    switch (plan.role) {
    case ROLE_AIRCRAFT:
        out->aircraft = object;
        out->carrier = parent_object.handle ? parent_object.handle : object;
        break;
    case ROLE_TUG: out->tug = object; krta_attach_entry(host, object, tug_entry); break;
    case ROLE_SLIP: out->slip = object; krta_attach_entry(host, object, slip_entry); break;
    default: break;
    }
    return true;
}

}  // namespace

std::set<std::string> SchematicLayerNames(const char *deliverable) {
    std::set<std::string> names;
    for (const SceneLayerPlan &layer : DefaultAircraftLayers(deliverable)) names.insert(layer.name);
    return names;
}

ScenePlan SchematicScenePlan(const char *deliverable) {
    ScenePlan plan;
    SceneObjectPlan carrier;
    carrier.name = "approach";
    SceneObjectPlan aircraft;
    aircraft.name = deliverable;
    aircraft.parent = carrier.name;
    aircraft.role = ROLE_AIRCRAFT;
    aircraft.layers = DefaultAircraftLayers(deliverable);
    SceneObjectPlan tug;
    tug.name = NarrowText(kTugName);
    tug.role = ROLE_TUG;
    tug.layers = DefaultTugLayers();
    SceneObjectPlan slip;
    slip.name = NarrowText(kSlipName);
    slip.role = ROLE_SLIP;
    plan.objects = {carrier, aircraft, tug, slip};
    return plan;
}

// The built-in scene read from its model, without the memo.
static ScenePlan ReadDefaultScenePlan(const char *deliverable) {
    const std::string name = std::string(deliverable ? deliverable : "") + ".glb";
    size_t size = 0;
    const unsigned char *bytes = BuiltinModel(name.c_str(), &size);
    const std::set<std::string> looked_up = SchematicLayerNames(deliverable);
    GltfOptions options;
    options.looked_up = &looked_up;
    options.model_label = "builtin:" + name;
    options.built_in = 1;
    ScenePlan plan;
    std::string error;
    // The built-in models are read by a test of every build; the schematic scene stands in for
    // a deliverable that has none.
    if (!bytes || !ReadGltfScene(bytes, size, std::string(), options.model_label, options, &plan, &error))
        return SchematicScenePlan(deliverable);
    return plan;
}

// The built-in scenes this thread has read or been given, by deliverable.
static std::unordered_map<std::string, ScenePlan> &KeptDefaultPlans() {
    thread_local std::unordered_map<std::string, ScenePlan> kept;
    return kept;
}

ScenePlan DefaultScenePlan(const char *deliverable) {
    // It depends on nothing but the name, and reading the model costs far more than a copy:
    // each thread reads each deliverable's once.
    std::unordered_map<std::string, ScenePlan> &made = KeptDefaultPlans();
    const std::string key = deliverable ? deliverable : "";
    auto found = made.find(key);
    if (found == made.end()) found = made.emplace(key, ReadDefaultScenePlan(deliverable)).first;
    return found->second;
}

void KeepDefaultScenePlan(const char *deliverable, const ScenePlan &plan) {
    KeptDefaultPlans()[deliverable ? deliverable : ""] = plan;
}

bool CheckRoleCounts(const ScenePlan &plan, std::string *error) {
    int32_t counts[4] = {};
    for (const SceneObjectPlan &object : plan.objects) ++counts[object.role];
    if (counts[ROLE_AIRCRAFT] != 1)
        return *error = "the scene needs exactly one object with the role aircraft, found " +
                        std::to_string(counts[ROLE_AIRCRAFT]), false;
    if (counts[ROLE_TUG] > 1)
        return *error = "the scene may hold at most one object with the role tug, found " +
                        std::to_string(counts[ROLE_TUG]), false;
    if (counts[ROLE_SLIP] > 1)
        return *error = "the scene may hold at most one object with the role slip, found " +
                        std::to_string(counts[ROLE_SLIP]), false;
    return true;
}

// Whether the file's "format" is SCENE_FILE_FORMAT (no "format": format 1). False with a
// message naming the file, the format it says and the one this program reads.
static bool CheckSceneFormat(const nlohmann::json &root, const std::string &path, std::string *error) {
    const auto format = root.find("format");
    const bool known = format == root.end()
                           ? SCENE_FILE_FORMAT == 1
                           : format->is_number_integer() && format->get<int64_t>() == SCENE_FILE_FORMAT;
    if (known) return true;
    const std::string said = format == root.end()  ? std::string("1 (none given)")
                             : format->is_primitive() ? format->dump()
                                                      : std::string("of type ") + format->type_name();
    *error = path + ": \"format\" " + TextExcerpt(said, 40) +
             ", but this krta-sim reads scene files of format " + std::to_string(SCENE_FILE_FORMAT) +
             " (a file of another version)";
    return false;
}

bool LoadSceneFile(const std::string &path, const char *deliverable, ScenePlan *out,
                   std::string *error) {
    uint64_t size = 0;
    std::string why;
    if (!CheckRegularFile(path, UINT64_MAX, &size, &why)) return *error = path + ": " + why, false;
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file) return *error = path + ": cannot be read", false;
    const std::streamoff bytes = file.tellg();
    if (bytes > std::streamoff(SCENE_MAX_FILE_BYTES))
        return *error = path + ": is larger than " + std::to_string(SCENE_MAX_FILE_BYTES >> 20) +
                        " MiB (the largest scene file read)", false;
    file.seekg(0);
    std::stringstream text;
    text << file.rdbuf();
    nlohmann::json root;
    try {
        root = nlohmann::json::parse(text.str());
    } catch (const nlohmann::json::exception &e) {
        // A syntax error, and also a number beyond a double (out_of_range).
        return *error = path + ": not valid JSON: " + TextExcerpt(e.what(), 200), false;
    }
    if (root.is_object() && !CheckSceneFormat(root, path, error)) return false;
    if (!root.is_object() || !root.contains("objects") || !root["objects"].is_array())
        return *error = path + ": expected an object with an \"objects\" array", false;
    out->objects.clear();
    size_t layers_read = 0;
    for (size_t i = 0; i < root["objects"].size(); ++i) {
        SceneObjectPlan object;
        try {
            if (!ReadObject(root["objects"][i], i, deliverable, &object, &layers_read, error))
                return *error = path + ": " + *error, false;
        } catch (const nlohmann::json::exception &e) {
            return *error = path + ": object " + std::to_string(i + 1) + ": " +
                            TextExcerpt(e.what(), 200), false;
        }
        out->objects.push_back(object);
    }
    if (!CheckRoleCounts(*out, error)) return *error = path + ": " + *error, false;
    return true;
}

size_t MadePlaceOf(const ScenePlan &plan, size_t object, int32_t layer) {
    size_t place = 0;
    for (size_t i = 0; i < object && i < plan.objects.size(); ++i) place += 1 + plan.objects[i].layers.size();
    return place + size_t(layer + 1);
}

bool BuildScene(uint32_t host, const ScenePlan &plan, SceneHandles *out, std::string *error) {
    if (!CheckRoleCounts(plan, error)) return false;
    *out = SceneHandles();
    MadeByName objects;
    for (const SceneObjectPlan &object : plan.objects)
        if (!BuildObject(host, object, &objects, out, error)) return false;
    return true;
}
