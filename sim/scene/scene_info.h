// The scene's layers as the simulator's outputs name them: ids, names, handles, parents, roles
// and the state each layer had before the plug-in ran, read once from the host.
#ifndef KRTA_SIM_SCENE_INFO_H
#define KRTA_SIM_SCENE_INFO_H

#include <stdint.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "host/stand_in.h"
#include "sim/scene/scene_plan.h"

// The scene's layers as the trace names them (index = the layer's place in creation order,
// the scene root left out).
struct SceneInfo {
    std::vector<std::string> ids;          // unique ids: the name, NAME#2 for repeats (a
                                           // higher k where a layer is named NAME#2)
    std::vector<std::string> names;
    std::vector<uint32_t> handles;
    std::vector<int32_t> parents;          // parent's index, -1 under the scene root
    std::vector<int32_t> roles;            // SceneRole for objects, -1 for plain layers
    std::vector<KrtaLayerState> authored;  // state before the plug-in ran (pivots, levels)
    std::vector<int32_t> has_size;
    std::vector<std::vector<float>> sizes;
    std::vector<int32_t> nodes;            // the model's node drawn for the layer; -1: none
    std::vector<std::vector<float>> rests; // rest beneath the layer (9 reals), empty: identity
    std::vector<std::string> models;       // model file of an object; empty: none
    std::unordered_map<uint32_t, int32_t> index_of;  // handle -> index
    std::string plugin;                    // deliverable loaded onto the aircraft
};

// Reads the scene's layers from the host.
void ReadSceneInfo(uint32_t host, const SceneHandles &handles, SceneInfo *out);

#endif  // KRTA_SIM_SCENE_INFO_H
