// The scene a run plays on: the built-in default (the deliverable's schematic aircraft, the tug
// "atl" with "atl_all" and "tbr_L", and "Slip") or one read from a scene file.
#ifndef KRTA_SIM_SCENE_PLAN_H
#define KRTA_SIM_SCENE_PLAN_H

#include <stdint.h>

#include <set>
#include <string>
#include <vector>

// One layer of a scene object.
struct SceneLayerPlan {
    std::string name;
    std::string parent;          // parent layer's name within the object; empty: the object
    float pivot[3] = {0, 0, 0};  // position relative to the parent, m
    float size[3] = {0, 0, 0};   // schematic box extent, m (for a viewer)
    int32_t has_size = 0;
    float level = 0.0f;          // authored light level (property 41)
    int32_t node = -1;           // the model's node drawn for this layer; -1: none
    float rest[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};  // the mesh's rest rotation and scale beneath
                                                  // the layer (3x3, column by column)
    int32_t has_rest = 0;        // rest differs from the identity
    float mesh_min[3] = {0, 0, 0};  // the box of the node's own mesh in the layer's frame (its
    float mesh_max[3] = {0, 0, 0};  // rest rotation and scale applied, from the pivot), m
    int32_t has_mesh_box = 0;    // the node has a mesh whose positions state their bounds
};

// What an object is for; it decides the entry function attached to it.
enum SceneRole {
    ROLE_OBJECT = 0,             // scenery: no plug-in
    ROLE_AIRCRAFT,               // the plug-in under test is loaded onto it
    ROLE_TUG,                    // the tug stand-in answers command 40
    ROLE_SLIP                    // records touchdown notices (command 2)
};

struct SceneObjectPlan {
    std::string name;
    std::string parent;          // an earlier object this one hangs from; empty: the scene root
    int32_t role = ROLE_OBJECT;  // SceneRole
    float position[3] = {0, 0, 0};
    std::vector<SceneLayerPlan> layers;
    std::string model;           // the model file its meshes come from; empty: none
    std::string deliverable;     // the plug-in the model says the object is for
                                 // ("extras": {"krta": {"deliverable": NAME}}); empty: not said
    SceneLayerPlan self;         // the object's own node and rest (only node and rest are used)
};

struct ScenePlan {
    std::vector<SceneObjectPlan> objects;   // in creation order
};

// Handles of the objects a run needs, and the box sizes of the layers by handle.
struct SceneHandles {
    uint32_t aircraft = 0;
    uint32_t carrier = 0;        // the aircraft's parent object, or the aircraft at the root
    uint32_t tug = 0, tug_body = 0, tow_bar = 0;
    uint32_t slip = 0;
    std::vector<uint32_t> sized_layers;     // handles that have a size
    std::vector<std::vector<float>> sizes;  // their sizes, same order
    std::vector<std::pair<uint32_t, int32_t>> object_roles;  // object handle, SceneRole
    // Layers drawn from a model: handle, the model's node index and the rest beneath the layer.
    struct ModelNode {
        uint32_t handle;
        int32_t node;
        float rest[9];
        int32_t has_rest;
    };
    std::vector<ModelNode> model_nodes;
    std::vector<std::pair<uint32_t, std::string>> object_models;  // object handle, model file
    // Every object and layer the build made, in the order it made them (each object before
    // its layers, the objects in the plan's order): the same places in every host the plan is
    // built in, whatever handles that host gives them.
    std::vector<uint32_t> made;
};

// Limits of a scene file: the most layers (objects included) it may hold, the deepest a layer
// may lie below the scene root (an object at the root is 1 deep, its layers 2), and the largest
// file read, bytes. Past any of them the file is refused with a message that says which.
enum { SCENE_MAX_LAYERS = 1000000, SCENE_MAX_DEPTH = 100000 };
enum : uint64_t { SCENE_MAX_FILE_BYTES = uint64_t(256) << 20 };
// The scene file format this program reads: a file's "format" (an integer; a file without one
// is of format 1, as every file was before the field was written). Another is refused.
enum { SCENE_FILE_FORMAT = 1 };

// The built-in scene for a deliverable ("pellan" or "durro"): the carrier "approach" at the
// scene root, the aircraft under it (the deliverable's built-in model, builtin:NAME.glb), the
// tug (the built-in model builtin:atl.glb) and "Slip". The landing run flies the carrier, so
// that the body pitch of the aircraft and the run's roll compose.
// Read once per thread and deliverable; every later call gives a copy of what was read.
ScenePlan DefaultScenePlan(const char *deliverable);
// From now on this thread's DefaultScenePlan(deliverable) gives plan, which must be what it
// would read: a process handed the built-in scene that its parent read reads no model again.
void KeepDefaultScenePlan(const char *deliverable, const ScenePlan &plan);
// The schematic scene: as the built-in one, with the aircraft built from the schematic rows
// exactly as AddDefaultAircraft builds it and a tug of boxes.
ScenePlan SchematicScenePlan(const char *deliverable);
// The layer names of the deliverable's schematic aircraft.
std::set<std::string> SchematicLayerNames(const char *deliverable);
// Whether the plan holds exactly one aircraft and at most one tug and one Slip; false with a
// message that names the role and the number found otherwise.
bool CheckRoleCounts(const ScenePlan &plan, std::string *error);
// Reads a scene file (JSON, described in docs/scenarios.md) of SCENE_FILE_FORMAT. "layers":
// "default" in the aircraft object stands for the deliverable's schematic rows. Returns false
// with a message naming the file and what is wrong (for a file of another format, the format
// it says and the one this program reads).
bool LoadSceneFile(const std::string &path, const char *deliverable, ScenePlan *out,
                   std::string *error);
// The place in SceneHandles::made of layer `layer` of the plan's object `object` (-1: the object
// itself), for a build of the plan that succeeded.
size_t MadePlaceOf(const ScenePlan &plan, size_t object, int32_t layer);
// Creates the scene in the host. Returns false with a message when it cannot (no aircraft
// object, an unknown parent layer, more than one aircraft, tug or Slip).
bool BuildScene(uint32_t host, const ScenePlan &plan, SceneHandles *out, std::string *error);

#endif  // KRTA_SIM_SCENE_PLAN_H
