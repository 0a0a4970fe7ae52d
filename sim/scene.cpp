// Scene descriptions: the built-in default, scene files, and building either in a host.
#include "sim/scene.h"

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "host/peers/peers.h"
#include "host/stand_in.h"
#include "sim/builtin_models.h"
#include "sim/default_scene.h"
#include "sim/gltf_scene.h"
#include "sim/json_out.h"

namespace {

// Schematic boxes of the tug's layers, for a viewer.
struct PeerLayerRow {
    // Wide text, because BuildObject compares layer names with the same wide constants;
    // DefaultTugLayers narrows it for the plan.
    const wchar_t *name;
    float size[3];
};

// BuildObject recognises the tug's body and tow bar by these two name constants, so a row given
// another name would still be built but would leave its handle in SceneHandles unset.
const PeerLayerRow kTugLayers[] = {
    {kTugBodyName, {2.0f, 1.5f, 4.0f}},
    {kTowBarName, {0.15f, 0.15f, 3.5f}},
};

// The deliverable's schematic aircraft rows as layer specs.
std::vector<SceneLayerPlan> DefaultAircraftLayers(const char *deliverable) {
    std::vector<SceneLayerPlan> layers;
    // An unknown deliverable gives 0 here, which matches no row in the loop below, so the result
    // is an empty list and not an error.
    const int32_t who = SceneAircraftOf(deliverable);
    uint32_t n = 0;
    const SceneLayerRow *rows = SceneLayerRows(&n);
    for (uint32_t i = 0; i < n; ++i) {
        if (!(rows[i].aircraft & who)) continue;
        SceneLayerPlan layer;
        layer.name = NarrowText(rows[i].name);
        // A row without a parent becomes an empty string, which FindParent later reads as "hang
        // from the object itself".
        layer.parent = rows[i].parent ? NarrowText(rows[i].parent) : std::string();
        for (int k = 0; k < 3; ++k) layer.pivot[k] = rows[i].pivot[k], layer.size[k] = rows[i].size[k];
        // Marks the box as given, so that BuildObject records it among the sized layers; without
        // the flag the size would be ignored.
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
        // Parent and level keep the plan's own defaults, since a tug row carries only a name and a
        // box.
        SceneLayerPlan layer;
        layer.name = NarrowText(row.name);
        for (int k = 0; k < 3; ++k) layer.size[k] = row.size[k];
        layer.has_size = 1;
        layers.push_back(layer);
    }
    return layers;
}

// Reads three reals from a JSON array into out.
bool ReadTriple(const nlohmann::json &value, float out[3]) {
    // Exactly three entries are required. A failure part way leaves the earlier ones written: [1,
    // 2, "x"] sets out[0] and out[1] and then returns false, so callers must drop the plan on
    // false.
    if (!value.is_array() || value.size() != 3) return false;
    for (int k = 0; k < 3; ++k) {
        if (!value[k].is_number()) return false;
        out[k] = value[k].get<float>();
    }
    return true;
}

// Matches the role word exactly, case included. An unknown word returns false and leaves role as
// it was.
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
    out->name = value["name"].get<std::string>();
    const std::string at = where + ", layer \"" + out->name + "\"";
    if (value.contains("parent")) {
        // The assignment binds tighter than the comma, so this form stores the message and then
        // returns false. The same idiom is used for errors throughout these functions.
        if (!value["parent"].is_string()) return *error = at + ": \"parent\" must be a string", false;
        // Only the type is checked here. Whether the parent names an earlier layer of the object
        // is found out in BuildObject, when the layers are made in order.
        out->parent = value["parent"].get<std::string>();
    }
    if (value.contains("pivot") && !ReadTriple(value["pivot"], out->pivot))
        return *error = at + ": \"pivot\" must be three numbers", false;
    if (value.contains("size")) {
        if (!ReadTriple(value["size"], out->size))
            return *error = at + ": \"size\" must be three numbers", false;
        out->has_size = 1;
    }
    if (value.contains("level")) {
        if (!value["level"].is_number()) return *error = at + ": \"level\" must be a number", false;
        out->level = value["level"].get<float>();
    }
    return true;
}

// Fills one object plan from its JSON value. Only "name" is required; an absent key leaves the
// plan's default. index counts from 0, while messages count from 1, so index 0 is reported as
// "object 1".
bool ReadObject(const nlohmann::json &value, size_t index, const char *deliverable,
                SceneObjectPlan *out, std::string *error) {
    const std::string where = "object " + std::to_string(index + 1);
    if (!value.is_object() || !value.contains("name") || !value["name"].is_string())
        return *error = where + ": each object needs a \"name\" string", false;
    out->name = value["name"].get<std::string>();
    const std::string at = where + " (\"" + out->name + "\")";
    // The role has to be read before "layers", because the word "default" there picks the
    // aircraft's or the tug's boxes by out->role.
    if (value.contains("role") &&
        (!value["role"].is_string() || !ReadRole(value["role"].get<std::string>(), &out->role)))
        return *error = at + ": \"role\" must be aircraft, tug, slip or object", false;
    if (value.contains("position") && !ReadTriple(value["position"], out->position))
        return *error = at + ": \"position\" must be three numbers", false;
    if (value.contains("parent")) {
        if (!value["parent"].is_string()) return *error = at + ": \"parent\" must be a string", false;
        out->parent = value["parent"].get<std::string>();
    }
    // An object without layers is valid; the carrier made by SchematicScenePlan is one such
    // object.
    if (!value.contains("layers")) return true;
    const nlohmann::json &layers = value["layers"];
    if (layers.is_string() && layers.get<std::string>() == "default") {
        if (out->role == ROLE_AIRCRAFT) out->layers = DefaultAircraftLayers(deliverable);
        else if (out->role == ROLE_TUG) out->layers = DefaultTugLayers();
        else return *error = at + ": \"layers\": \"default\" is for the aircraft and the tug", false;
        return true;
    }
    if (!layers.is_array()) return *error = at + ": \"layers\" must be an array or \"default\"", false;
    for (const nlohmann::json &layer : layers) {
        SceneLayerPlan plan;
        // ReadLayer has already put the object's name and the layer's in the message, so it is
        // passed up unchanged.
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

// Handle of the named layer among those already made for this object; the object when empty.
bool FindParent(const std::vector<std::pair<std::string, uint32_t>> &made, uint32_t object,
                const std::string &parent, uint32_t *out) {
    // An empty name yields the fallback handle given in object: the object itself for a layer, or
    // 0 for an object that stands at the scene root.
    if (parent.empty()) return *out = object, true;
    // The search runs in order of creation, so when a name occurs twice the first one made is the
    // parent.
    for (const auto &entry : made)
        if (entry.first == parent) return *out = entry.second, true;
    return false;
}

// Builds one object under its parent object (one of objects, made earlier) or the scene root.
bool BuildObject(uint32_t host, const SceneObjectPlan &plan,
                 std::vector<std::pair<std::string, uint32_t>> *objects, SceneHandles *out,
                 std::string *error) {
    const std::wstring name = WideText(plan.name);
    // 0 stands for the scene root and stays so when the plan names no parent.
    uint32_t parent_object = 0;
    if (!plan.parent.empty() && !FindParent(*objects, 0, plan.parent, &parent_object))
        return *error = "object \"" + plan.name + "\": its parent \"" + plan.parent +
                        "\" is not an earlier object", false;
    const uint32_t object = krta_add_object(host, parent_object, name.c_str(), plan.position[0],
                                            plan.position[1], plan.position[2]);
    if (!object) return *error = "the host could not add the object \"" + plan.name + "\"", false;
    // Starts empty for each object, so layer parents are looked up within one object only and two
    // objects may use the same layer names.
    std::vector<std::pair<std::string, uint32_t>> made;
    for (const SceneLayerPlan &layer : plan.layers) {
        uint32_t parent = 0;
        if (!FindParent(made, object, layer.parent, &parent))
            return *error = "object \"" + plan.name + "\", layer \"" + layer.name +
                            "\": its parent \"" + layer.parent + "\" is not an earlier layer of "
                            "the object", false;
        const std::wstring layer_name = WideText(layer.name);
        const uint32_t handle = krta_add_layer(host, parent, layer_name.c_str(), layer.pivot[0],
                                               layer.pivot[1], layer.pivot[2], layer.level);
        if (!handle) return *error = "the host could not add the layer \"" + layer.name + "\"", false;
        // Added only after the layer exists, so a layer cannot be its own parent and a child
        // listed before its parent is rejected above.
        made.push_back({layer.name, handle});
        if (layer.node >= 0) out->model_nodes.push_back(ModelNodeOf(handle, layer));
        if (layer.has_size) {
            // sized_layers and sizes run in parallel: entry i of one belongs to entry i of the
            // other, so they must be pushed together.
            out->sized_layers.push_back(handle);
            out->sizes.push_back({layer.size[0], layer.size[1], layer.size[2]});
        }
        // Only the first layer of that name is kept; a later one with the same name is built but
        // does not replace the handle.
        if (plan.role == ROLE_TUG && layer_name == kTugBodyName && !out->tug_body) out->tug_body = handle;
        if (plan.role == ROLE_TUG && layer_name == kTowBarName && !out->tow_bar) out->tow_bar = handle;
    }
    out->object_roles.push_back({object, plan.role});
    if (!plan.model.empty()) out->object_models.push_back({object, plan.model});
    if (plan.self.node >= 0) out->model_nodes.push_back(ModelNodeOf(object, plan.self));
    // Registered last, so the name can serve as a parent for later objects but not for this one.
    objects->push_back({plan.name, object});
    switch (plan.role) {
    case ROLE_AIRCRAFT:
        out->aircraft = object;
        // The carrier is the object directly above the aircraft, or the aircraft itself when it
        // stands at the scene root. In the schematic scene it is "approach".
        out->carrier = parent_object ? parent_object : object;
        break;
    // The entry is attached once the object and its layers are in the host.
    case ROLE_TUG: out->tug = object; krta_attach_entry(host, object, tug_entry); break;
    case ROLE_SLIP: out->slip = object; krta_attach_entry(host, object, slip_entry); break;
    default: break;
    }
    return true;
}

}  // namespace

// Collects the names DefaultScenePlan hands to the glTF reader as looked_up. An unknown
// deliverable gives an empty set.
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
    // The carrier must come before the aircraft, since BuildObject accepts only an earlier object
    // as a parent. The tug and the slip name no parent and so stand at the root.
    plan.objects = {carrier, aircraft, tug, slip};
    return plan;
}

ScenePlan DefaultScenePlan(const char *deliverable) {
    // The model's file name is the deliverable plus ".glb": "pellan" asks for "pellan.glb" and is
    // labelled "builtin:pellan.glb".
    const std::string name = std::string(deliverable ? deliverable : "") + ".glb";
    size_t size = 0;
    const unsigned char *bytes = BuiltinModel(name.c_str(), &size);
    const std::set<std::string> looked_up = SchematicLayerNames(deliverable);
    GltfOptions options;
    // options holds only a pointer to this local set, so the set has to live until ReadGltfScene
    // has returned.
    options.looked_up = &looked_up;
    options.model_label = "builtin:" + name;
    ScenePlan plan;
    // Filled by a failed read but not passed on, because the schematic plan is returned in that
    // case.
    std::string error;
    // The built-in models are read by a test of every build; the schematic scene stands in for
    // a deliverable that has none.
    if (!bytes || !ReadGltfScene(bytes, size, std::string(), options.model_label, options, &plan, &error))
        return SchematicScenePlan(deliverable);
    return plan;
}

bool CheckRoleCounts(const ScenePlan &plan, std::string *error) {
    // Indexed by role, so role values must stay within 0 to 3; a further role needs a larger
    // array.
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

bool LoadSceneFile(const std::string &path, const char *deliverable, ScenePlan *out,
                   std::string *error) {
    // Binary mode hands the bytes to the parser without line-end translation.
    std::ifstream file(path, std::ios::binary);
    if (!file) return *error = path + ": cannot be read", false;
    std::stringstream text;
    text << file.rdbuf();
    nlohmann::json root;
    try {
        root = nlohmann::json::parse(text.str());
    } catch (const nlohmann::json::parse_error &e) {
        return *error = path + ": not valid JSON: " + e.what(), false;
    }
    if (!root.is_object() || !root.contains("objects") || !root["objects"].is_array())
        return *error = path + ": expected an object with an \"objects\" array", false;
    // Cleared only after the outer shape is known to be right. A later failure leaves the objects
    // read so far in out, so out is to be used only on true.
    out->objects.clear();
    for (size_t i = 0; i < root["objects"].size(); ++i) {
        SceneObjectPlan object;
        try {
            if (!ReadObject(root["objects"][i], i, deliverable, &object, error))
                return *error = path + ": " + *error, false;
        } catch (const nlohmann::json::exception &e) {
            return *error = path + ": object " + std::to_string(i + 1) + ": " + e.what(), false;
        }
        out->objects.push_back(object);
    }
    // Checked once the whole file is read, because the counts depend on all objects together.
    if (!CheckRoleCounts(*out, error)) return *error = path + ": " + *error, false;
    return true;
}

bool BuildScene(uint32_t host, const ScenePlan &plan, SceneHandles *out, std::string *error) {
    // Tested before anything is added to the host, so a plan with wrong role counts leaves the
    // host untouched.
    if (!CheckRoleCounts(plan, error)) return false;
    *out = SceneHandles();
    std::vector<std::pair<std::string, uint32_t>> objects;
    // Objects are built in plan order, which is what lets a later one name an earlier one as its
    // parent. The first failure stops the build, and what was added before it stays in the host
    // and in out.
    for (const SceneObjectPlan &object : plan.objects)
        if (!BuildObject(host, object, &objects, out, error)) return false;
    return true;
}
