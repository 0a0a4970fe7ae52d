// Reading the scene's layers from the host into the ids and indexes the trace names them by.
#include "sim/scene/scene_info.h"

#include <unordered_set>
#include <utility>

#include "sim/text/text.h"

namespace {

// The ids of layers named names, in the same order: the name itself for the first layer of a
// name, NAME#k for each later one with the smallest k >= 2 that is neither a layer's name nor
// an id given before, so that no two ids are equal.
std::vector<std::string> UniqueIds(const std::vector<std::string> &names) {
    std::unordered_set<std::string> taken(names.begin(), names.end());
    std::unordered_map<std::string, int32_t> next_suffix;  // by name: the next k to try
    std::unordered_set<std::string> first_seen;
    std::vector<std::string> ids;
    ids.reserve(names.size());
    for (const std::string &name : names) {
        if (first_seen.insert(name).second) {
            ids.push_back(name);
            continue;
        }
        int32_t &k = next_suffix.emplace(name, 2).first->second;
        std::string id = name + "#" + std::to_string(k);
        while (taken.count(id)) id = name + "#" + std::to_string(++k);
        ++k;
        taken.insert(id);
        ids.push_back(std::move(id));
    }
    return ids;
}

}  // namespace

void ReadSceneInfo(uint32_t host, const SceneHandles &handles, SceneInfo *out) {
    *out = SceneInfo();
    const uint32_t root = krta_scene_root(host);
    const uint32_t count = krta_layer_count(host);
    // Roles by object handle (the last given for a handle holds, as the scene lists them).
    std::unordered_map<uint32_t, int32_t> roles;
    for (const auto &entry : handles.object_roles) roles[entry.first] = entry.second;
    out->index_of.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t handle = krta_layer_at(host, i);
        if (handle == root) continue;
        wchar_t name[KRTA_MAX_NAME_CHARS + 1];
        name[0] = L'\0';
        krta_layer_name(host, handle, name, KRTA_MAX_NAME_CHARS + 1);
        KrtaLayerState state = {};
        krta_layer_state(host, handle, &state);
        const int32_t index = int32_t(out->names.size());
        out->names.push_back(NarrowText(name));
        out->handles.push_back(handle);
        auto parent = out->index_of.find(state.parent);
        out->parents.push_back(parent == out->index_of.end() ? -1 : parent->second);
        int32_t role = krta_is_object(host, handle) ? ROLE_OBJECT : -1;
        const auto given = roles.find(handle);
        if (given != roles.end()) role = given->second;
        out->roles.push_back(role);
        out->authored.push_back(state);
        out->has_size.push_back(0);
        out->sizes.push_back({});
        out->nodes.push_back(-1);
        out->rests.push_back({});
        out->models.push_back({});
        out->index_of[handle] = index;
    }
    out->ids = UniqueIds(out->names);
    for (size_t k = 0; k < handles.sized_layers.size(); ++k) {
        auto found = out->index_of.find(handles.sized_layers[k]);
        if (found == out->index_of.end()) continue;
        out->has_size[size_t(found->second)] = 1;
        out->sizes[size_t(found->second)] = handles.sizes[k];
    }
    for (const SceneHandles::ModelNode &m : handles.model_nodes) {
        auto found = out->index_of.find(m.handle);
        if (found == out->index_of.end()) continue;
        out->nodes[size_t(found->second)] = m.node;
        if (m.has_rest) out->rests[size_t(found->second)].assign(m.rest, m.rest + 9);
    }
    for (const auto &entry : handles.object_models) {
        auto found = out->index_of.find(entry.first);
        if (found != out->index_of.end()) out->models[size_t(found->second)] = entry.second;
    }
}

