// The scene: the layer tree with its names, search, placement and world transforms, and the
// control functions that build the scene and read its state.
#include <string.h>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "host/engine.h"

namespace krta {

Layer *UnknownLayer(Host *host, uint32_t handle, const char *fn) {
    RecordError(host, "%s: unknown layer %u", fn, handle);
    return nullptr;
}

Object *NotAnObject(Host *host, uint32_t handle, const char *fn) {
    RecordError(host, "%s: layer %u is not an object", fn, handle);
    return nullptr;
}

// The id of name in the table, adding it when new.
static uint32_t InternName(NameTable *names, const wchar_t *name) {
    auto found = names->ids.find(name);
    if (found != names->ids.end()) return found->second;
    const uint32_t id = uint32_t(names->texts.size());
    names->texts.emplace_back(name);
    names->layers.emplace_back();
    names->ids.emplace(names->texts.back(), id);
    return id;
}

// Links the new layer index as the parent's last child. Nothing above the parent is touched, so
// adding a layer costs the same at any depth.
static void LinkChild(Host *host, uint32_t parent, uint32_t index) {
    Layer &p = host->layers[parent];
    if (p.last_child == kNoLayer)
        p.first_child = index;
    else
        host->layers[p.last_child].next_sibling = index;
    p.last_child = index;
}

uint32_t AddLayer(Host *host, uint32_t parent, const wchar_t *name, const float pivot[3],
                  float level) {
    try {
        const uint32_t index = uint32_t(host->layers.size());
        const uint32_t name_id = InternName(&host->names, name);
        Layer layer = {};
        layer.index = index;
        layer.name_id = name_id;
        layer.parent = parent;
        layer.first_child = layer.last_child = layer.next_sibling = kNoLayer;
        layer.depth = parent == kNoLayer ? 0 : host->layers[parent].depth + 1;
        layer.object = kNoLayer;
        memcpy(layer.pivot, pivot, sizeof layer.pivot);
        layer.visible = 1;
        layer.reals[0] = level;
        host->layers.push_back(layer);
        try {
            host->layer_index.push_back(&host->layers.back());
        } catch (...) {
            host->layers.pop_back();
            throw;
        }
        try {
            host->state_stamps.push_back(0);
        } catch (...) {
            host->layer_index.pop_back();
            host->layers.pop_back();
            throw;
        }
        try {
            host->names.layers[name_id].push_back(index);
        } catch (...) {
            host->state_stamps.pop_back();
            host->layer_index.pop_back();
            host->layers.pop_back();
            throw;
        }
        if (parent != kNoLayer) LinkChild(host, parent, index);
        return index;
    } catch (...) {
        return kNoLayer;
    }
}

// The depth-first order of the tree, worked out again when layers were added since the last
// time: one walk in creation order, without recursion, so a chain of any depth costs its length.
static const TreeOrder &OrderOfTree(const Host *host) {
    TreeOrder &order = host->order;
    const size_t n = host->layers.size();
    if (order.count == n) return order;
    order.rank.resize(n);
    order.size.assign(n, 1);
    uint32_t next = 0;
    uint32_t at = 0;  // the scene root
    for (;;) {
        order.rank[at] = next++;
        const Layer &layer = *host->layer_index[at];
        if (layer.first_child != kNoLayer) {
            at = layer.first_child;
            continue;
        }
        while (at != 0 && host->layer_index[at]->next_sibling == kNoLayer) {
            const uint32_t parent = host->layer_index[at]->parent;
            order.size[parent] += order.size[at];
            at = parent;
        }
        if (at == 0) break;
        const uint32_t parent = host->layer_index[at]->parent;
        order.size[parent] += order.size[at];
        at = host->layer_index[at]->next_sibling;
    }
    order.count = n;
    return order;
}

// True when layer a comes before layer b in a depth-first walk in creation order (a != b).
static bool ComesBefore(const TreeOrder &order, uint32_t a, uint32_t b) {
    return order.rank[a] < order.rank[b];
}

// True when layer c lies strictly below layer p.
static bool LiesBelow(const TreeOrder &order, uint32_t c, uint32_t p) {
    return order.rank[c] > order.rank[p] && order.rank[c] < order.rank[p] + order.size[p];
}

// Walks the subtree of parent depth-first for the first layer with that name id.
static uint32_t WalkBelow(const Host *host, uint32_t parent, uint32_t name_id) {
    uint32_t n = host->layers[parent].first_child;
    while (n != kNoLayer) {
        const Layer &layer = host->layers[n];
        if (layer.name_id == name_id) return n;
        if (layer.first_child != kNoLayer) {
            n = layer.first_child;
            continue;
        }
        while (n != parent && host->layers[n].next_sibling == kNoLayer) n = host->layers[n].parent;
        if (n == parent) break;
        n = host->layers[n].next_sibling;
    }
    return kNoLayer;
}

uint32_t SearchBelow(const Host *host, uint32_t parent, const wchar_t *name) {
    auto found = host->names.ids.find(name);
    if (found == host->names.ids.end()) return kNoLayer;
    const std::vector<uint32_t> &candidates = host->names.layers[found->second];
    const TreeOrder &order = OrderOfTree(host);
    // Walk whichever is smaller: the subtree, or the layers that carry the name.
    if (candidates.size() >= order.size[parent]) return WalkBelow(host, parent, found->second);
    uint32_t best = kNoLayer;
    for (uint32_t c : candidates)
        if (LiesBelow(order, c, parent) && (best == kNoLayer || ComesBefore(order, c, best)))
            best = c;
    return best;
}

// The layer's transform relative to its parent: translate(pivot + translation) · rotY · rotX ·
// rotZ, degrees. Worked in double precision and rounded once at the end, so that results do
// not hang on a single-precision sine.
static glm::dmat4 ComputeLocalTransform(const Layer &layer) {
    const glm::dvec3 offset(double(layer.pivot[0]) + double(layer.translation[0]),
                            double(layer.pivot[1]) + double(layer.translation[1]),
                            double(layer.pivot[2]) + double(layer.translation[2]));
    glm::dmat4 m = glm::translate(glm::dmat4(1.0), offset);
    m = glm::rotate(m, glm::radians(double(layer.rotation[1])), glm::dvec3(0.0, 1.0, 0.0));
    m = glm::rotate(m, glm::radians(double(layer.rotation[0])), glm::dvec3(1.0, 0.0, 0.0));
    m = glm::rotate(m, glm::radians(double(layer.rotation[2])), glm::dvec3(0.0, 0.0, 1.0));
    return m;
}

// The memo of the same transform (column-major), worked out once per placement change: the
// sines and cosines are the costly part, and the bits are those of ComputeLocalTransform.
static const double *LocalMemo(const Layer &layer) {
    static_assert(sizeof(glm::dmat4) == sizeof layer.local, "a 4x4 matrix of doubles");
    if (!layer.local_valid) {
        const glm::dmat4 m = ComputeLocalTransform(layer);
        memcpy(layer.local, &m, sizeof m);
        layer.local_valid = 1;
    }
    return layer.local;
}

// The world transforms of every layer, composed again where a layer was placed or added since
// the last pass: in index order, which puts every parent before its children, each moved layer's
// transform is its parent's times its own (glm's dmat4 product). Linear in the number of layers.
static const WorldTransforms &WorldsOf(const Host *host) {
    WorldTransforms &w = host->worlds;
    const size_t n = host->layers.size();
    if (w.at == host->placement_clock && w.count == n) return w;
    w.matrices.resize(16 * n);
    w.moved.resize(n);
    for (size_t i = 0; i < n; ++i) {
        const Layer &layer = *host->layer_index[i];
        const bool parent_moved = layer.parent != kNoLayer && w.moved[layer.parent];
        w.moved[i] = i >= w.count || layer.placed_at > w.at || parent_moved;
        if (!w.moved[i]) continue;
        glm::dmat4 m;
        memcpy(static_cast<void *>(&m), LocalMemo(layer), sizeof m);
        if (layer.parent != kNoLayer) {
            glm::dmat4 parent;
            memcpy(static_cast<void *>(&parent), &w.matrices[16 * size_t(layer.parent)],
                   sizeof parent);
            m = parent * m;
        }
        memcpy(&w.matrices[16 * i], static_cast<const void *>(&m), sizeof m);
    }
    w.at = host->placement_clock;
    w.count = n;
    return w;
}

// The layer's own transform as a matrix.
static glm::dmat4 LocalOf(const Layer &layer) {
    glm::dmat4 m;
    memcpy(static_cast<void *>(&m), LocalMemo(layer), sizeof m);
    return m;
}

// Composes the world transform of the layer whose chain of ancestors w.chain holds (the layer
// first, the top last): the top's own transform times each one's below it, the same products in
// the same order as a pass makes, so the same bits.
static glm::dmat4 ComposeChain(const Host *host, const WorldTransforms &w) {
    glm::dmat4 m = LocalOf(*host->layer_index[w.chain.back()]);
    for (size_t k = w.chain.size() - 1; k-- > 0;) m = m * LocalOf(*host->layer_index[w.chain[k]]);
    return m;
}

// The layer's world transform: the last pass's while no layer was placed or added since;
// otherwise composed along its ancestors while that stays cheap (see WorldTransforms), else
// from a new pass.
static glm::dmat4 WorldTransform(const Host *host, const Layer *layer) {
    WorldTransforms &w = host->worlds;
    const size_t n = host->layers.size();
    if (w.at != host->placement_clock || w.count != n) {
        if (w.chain_at != host->placement_clock) {
            w.chain_at = host->placement_clock;
            w.chain_steps = 0;
        }
        w.chain.clear();
        for (uint32_t i = layer->index; i != kNoLayer && w.chain_steps < n / 8;
             i = host->layer_index[i]->parent, ++w.chain_steps)
            w.chain.push_back(i);
        const bool whole = !w.chain.empty() && host->layer_index[w.chain.back()]->parent == kNoLayer;
        if (whole) return ComposeChain(host, w);
    }
    glm::dmat4 m;
    memcpy(static_cast<void *>(&m), &WorldsOf(host).matrices[16 * size_t(layer->index)],
           sizeof m);
    return m;
}

// Writes the first three components of v, rounded to single precision.
static void StoreVector(const glm::dvec4 &v, float *out) {
    out[0] = float(v.x);
    out[1] = float(v.y);
    out[2] = float(v.z);
}

void WorldPosition(const Host *host, const Layer *layer, float out[3]) {
    const WorldTransforms &w = host->worlds;
    if (w.at != host->placement_clock || w.count != host->layers.size()) {
        StoreVector(WorldTransform(host, layer)[3], out);
        return;
    }
    const double *column = &w.matrices[16 * size_t(layer->index) + 12];  // the last pass's
    out[0] = float(column[0]);
    out[1] = float(column[1]);
    out[2] = float(column[2]);
}

void FillPlacement(const Host *host, const Layer *layer, float out[KRTA_PLACEMENT_REALS]) {
    const glm::dmat4 m = WorldTransform(host, layer);
    memcpy(out + KRTA_PLACEMENT_TRANSLATION, layer->translation, sizeof layer->translation);
    memcpy(out + KRTA_PLACEMENT_ROTATION, layer->rotation, sizeof layer->rotation);
    StoreVector(m[3], out + KRTA_PLACEMENT_WORLD);
    out[KRTA_PLACEMENT_VISIBLE] = layer->visible ? 1.0f : 0.0f;
    StoreVector(m * glm::dvec4(0.0, 0.0, 1.0, 0.0), out + KRTA_PLACEMENT_FORWARD);
    StoreVector(m * glm::dvec4(0.0, 1.0, 0.0, 0.0), out + KRTA_PLACEMENT_UP);
}

// The parent's index for a control call: 0 means the scene root; kNoLayer when unknown.
static uint32_t ParentIndex(Host *host, uint32_t parent, const char *fn) {
    if (parent == 0) return 0;
    return LayerForCall(host, parent, fn) ? parent - kLayerHandleBase : kNoLayer;
}

// What keeps the wide string from being a layer name the host holds, or null: longer than
// KRTA_MAX_NAME_CHARS, or not well-formed UTF-16 (where wchar_t has 16 bits: a surrogate
// without its partner) or UTF-32 (a surrogate or a value beyond U+10FFFF).
static const char *NameFault(const wchar_t *name) {
    size_t n = 0;
    for (; name[n]; ++n) {
        if (n >= KRTA_MAX_NAME_CHARS) return "is longer than KRTA_MAX_NAME_CHARS characters";
        const uint32_t c = uint32_t(name[n]);
        if (sizeof(wchar_t) == 2 && c >= 0xD800 && c <= 0xDBFF) {
            const uint32_t low = uint32_t(name[n + 1]);
            if (low < 0xDC00 || low > 0xDFFF) return "holds an unpaired surrogate";
            ++n;
        } else if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
            return sizeof(wchar_t) == 2 ? "holds an unpaired surrogate"
                                        : "holds a value that is no character";
        }
    }
    return nullptr;
}

// Adds a layer for a control call; returns its index or kNoLayer (error recorded).
static uint32_t AddNamedLayer(Host *host, uint32_t parent, const wchar_t *name,
                              const float pivot[3], float level, const char *fn) {
    const uint32_t p = ParentIndex(host, parent, fn);
    if (p == kNoLayer) return kNoLayer;
    if (!name) {
        RecordError(host, "%s: null name", fn);
        return kNoLayer;
    }
    const char *why = NameFault(name);
    if (why) {
        RecordError(host, "%s: the name of the new layer %s", fn, why);
        return kNoLayer;
    }
    const uint32_t index = AddLayer(host, p, name, pivot, level);
    if (index == kNoLayer) RecordError(host, "%s: out of memory", fn);
    return index;
}

// Adds an object record for the layer index; false when out of memory.
static bool AttachObject(Host *host, uint32_t index) {
    try {
        std::unique_ptr<Object> object(new Object());
        object->layer = kLayerHandleBase + index;
        InitRecord(host, object.get());
        host->objects.push_back(std::move(object));
    } catch (...) {
        return false;
    }
    host->layers[index].object = uint32_t(host->objects.size() - 1);
    return true;
}

}  // namespace krta

using namespace krta;

extern "C" {

uint32_t krta_scene_root(uint32_t handle) { return LookupHost(handle) ? kLayerHandleBase : 0; }

uint32_t krta_add_object(uint32_t handle, uint32_t parent, const wchar_t *name, float x, float y,
                         float z) {
    Host *host = LookupHost(handle);
    if (!host) return 0;
    const float pivot[3] = {x, y, z};
    const uint32_t index = AddNamedLayer(host, parent, name, pivot, 0.0f, "krta_add_object");
    if (index == kNoLayer) return 0;
    if (!AttachObject(host, index)) {
        // The layer stays as a plain layer; the object could not be made.
        RecordError(host, "krta_add_object: out of memory");
        return 0;
    }
    return kLayerHandleBase + index;
}

uint32_t krta_add_layer(uint32_t handle, uint32_t parent, const wchar_t *name, float x, float y,
                        float z, float authored_level) {
    Host *host = LookupHost(handle);
    if (!host) return 0;
    const float pivot[3] = {x, y, z};
    const uint32_t index =
        AddNamedLayer(host, parent, name, pivot, authored_level, "krta_add_layer");
    return index == kNoLayer ? 0 : kLayerHandleBase + index;
}

uint32_t krta_layer_count(uint32_t handle) {
    Host *host = LookupHost(handle);
    return host ? uint32_t(host->layers.size()) : 0;
}

uint32_t krta_layer_at(uint32_t handle, uint32_t i) {
    Host *host = LookupHost(handle);
    return host && i < host->layers.size() ? kLayerHandleBase + i : 0;
}

int32_t krta_layer_name(uint32_t handle, uint32_t layer, wchar_t *out, uint32_t capacity) {
    Host *host = LookupHost(handle);
    if (!host) return 0;
    const Layer *l = LayerForCall(host, layer, "krta_layer_name");
    if (!l) return 0;
    if (!out || capacity == 0) return 1;
    const std::wstring &name = host->names.texts[l->name_id];
    const size_t n = name.size() < capacity - 1 ? name.size() : capacity - 1;
    wmemcpy(out, name.data(), n);
    out[n] = L'\0';
    return 1;
}

// The layer for a control call that fills out, or null (error recorded naming fn) for an unknown
// handle or a null address.
static const Layer *LayerToRead(Host *host, uint32_t layer, const void *out, const char *fn) {
    const Layer *l = LayerForCall(host, layer, fn);
    if (!l) return nullptr;
    if (!out) {
        RecordError(host, "%s: null state address", fn);
        return nullptr;
    }
    return l;
}

// Fills out with the layer's state, world left at 0.
static void ReadLocalState(const Layer *l, uint32_t layer, KrtaLayerState *out) {
    memset(out, 0, sizeof *out);
    out->handle = layer;
    out->parent = l->parent == kNoLayer ? 0 : kLayerHandleBase + l->parent;
    memcpy(out->pivot, l->pivot, sizeof out->pivot);
    memcpy(out->translation, l->translation, sizeof out->translation);
    memcpy(out->rotation, l->rotation, sizeof out->rotation);
    out->visible = l->visible;
    out->transparency = l->transparency;
    out->level = l->reals[0];
}

int32_t krta_layer_state(uint32_t handle, uint32_t layer, KrtaLayerState *out) {
    Host *host = LookupHost(handle);
    if (!host) return 0;
    const Layer *l = LayerToRead(host, layer, out, "krta_layer_state");
    if (!l) return 0;
    ReadLocalState(l, layer, out);
    WorldPosition(host, l, out->world);
    return 1;
}

// The host of a bulk read of count layers into out, or null (an error recorded for a null
// address) when there is nothing to read.
static Host *HostForBulkRead(uint32_t handle, const uint32_t *layers, uint32_t count,
                             const void *out, const char *fn) {
    Host *host = LookupHost(handle);
    if (!host || count == 0) return nullptr;
    if (!layers || !out) {
        RecordError(host, "%s: null address", fn);
        return nullptr;
    }
    return host;
}

uint32_t krta_layer_states(uint32_t handle, const uint32_t *layers, uint32_t count,
                           int32_t with_world, KrtaLayerState *out) {
    static const char fn[] = "krta_layer_states";
    Host *host = HostForBulkRead(handle, layers, count, out, fn);
    if (!host) return 0;
    if (with_world && count > 1) WorldsOf(host);  // one pass serves every layer read
    for (uint32_t i = 0; i < count; ++i) {
        if (layers[i] == 0) continue;
        const Layer *l = LayerForCall(host, layers[i], fn);
        if (!l) return i;
        ReadLocalState(l, layers[i], &out[i]);
        if (with_world) WorldPosition(host, l, out[i].world);
    }
    return count;
}

uint32_t krta_layer_stamps(uint32_t handle, const uint32_t *layers, uint32_t count,
                           uint64_t *out) {
    static const char fn[] = "krta_layer_stamps";
    Host *host = HostForBulkRead(handle, layers, count, out, fn);
    if (!host) return 0;
    // By index alone, without reading the layer itself. A handle below kLayerHandleBase wraps
    // to an index far beyond any layer count, so one comparison tells a layer.
    const uint64_t *stamps = host->state_stamps.data();
    const uint32_t size = uint32_t(host->state_stamps.size());
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t index = layers[i] - kLayerHandleBase;
        if (index < size) {
            out[i] = stamps[index];
        } else if (layers[i] == 0) {
            out[i] = 0;
        } else {
            RecordError(host, "%s: unknown layer %u", fn, layers[i]);
            return i;
        }
    }
    return count;
}

uint32_t krta_layer_levels(uint32_t handle, const uint32_t *layers, uint32_t count, float *out) {
    static const char fn[] = "krta_layer_levels";
    Host *host = HostForBulkRead(handle, layers, count, out, fn);
    if (!host) return 0;
    // By index, as krta_layer_stamps reads: a handle below kLayerHandleBase wraps far beyond.
    Layer *const *index_of = host->layer_index.data();
    const uint32_t size = uint32_t(host->layer_index.size());
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t index = layers[i] - kLayerHandleBase;
        if (index < size) {
            out[i] = index_of[index]->reals[0];
        } else if (layers[i] == 0) {
            out[i] = 0.0f;
        } else {
            RecordError(host, "%s: unknown layer %u", fn, layers[i]);
            return i;
        }
    }
    return count;
}

uint32_t krta_layer_changes(uint32_t handle, const uint32_t *layers, uint32_t count,
                            uint64_t *stamps, KrtaLayerState *out, uint32_t *changed) {
    static const char fn[] = "krta_layer_changes";
    Host *host = HostForBulkRead(handle, layers, count, out, fn);
    if (!host) return 0;
    if (!stamps || !changed) {
        RecordError(host, "%s: null address", fn);
        return 0;
    }
    // By index, as krta_layer_stamps reads: a handle below kLayerHandleBase wraps far beyond.
    const uint64_t *now = host->state_stamps.data();
    Layer *const *index_of = host->layer_index.data();
    const uint32_t size = uint32_t(host->layer_index.size());
    uint32_t n = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t index = layers[i] - kLayerHandleBase;
        const Layer *l = nullptr;
        uint64_t stamp = 0;
        float level = 0.0f;
        if (index < size) {
            l = index_of[index];
            stamp = now[index];
            level = l->reals[0];
        } else if (layers[i] != 0) {
            RecordError(host, "%s: unknown layer %u", fn, layers[i]);
            return n;
        }
        if (stamp != stamps[i]) {
            stamps[i] = stamp;
            if (l) ReadLocalState(l, layers[i], &out[i]);
        } else {
            uint32_t level_bits, held_bits;
            memcpy(&level_bits, &level, sizeof level_bits);
            memcpy(&held_bits, &out[i].level, sizeof held_bits);
            if (level_bits == held_bits) continue;
            out[i].level = level;
        }
        changed[n++] = i;
    }
    return n;
}

int32_t krta_watch_layers(uint32_t handle, const uint32_t *layers, uint32_t count) {
    static const char fn[] = "krta_watch_layers";
    Host *host = LookupHost(handle);
    if (!host) return 0;
    for (const uint32_t index : host->watched) host->layers[index].watch_bits = 0;
    host->watched.clear();
    host->watched_changes = 0;
    if (count == 0) return 1;
    if (!layers) {
        RecordError(host, "%s: null address", fn);
        return 0;
    }
    if (count > 64) {
        RecordError(host, "%s: %u layers, at most 64", fn, count);
        return 0;
    }
    for (uint32_t i = 0; i < count; ++i)
        if (layers[i] != 0 && !LayerForCall(host, layers[i], fn)) return 0;
    try {
        host->watched.reserve(count);
    } catch (...) {
        RecordError(host, "%s: out of memory", fn);
        return 0;
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (layers[i] == 0) continue;
        const uint32_t index = layers[i] - kLayerHandleBase;
        host->layers[index].watch_bits |= uint64_t(1) << i;
        host->watched.push_back(index);
    }
    host->watched_changes = count == 64 ? ~uint64_t(0) : (uint64_t(1) << count) - 1;
    return 1;
}

uint64_t krta_take_watched_changes(uint32_t handle) {
    Host *host = LookupHost(handle);
    if (!host) return 0;
    const uint64_t changes = host->watched_changes;
    host->watched_changes = 0;
    return changes;
}

int32_t krta_layer_world(uint32_t handle, uint32_t layer, float out[3]) {
    Host *host = LookupHost(handle);
    if (!host) return 0;
    const Layer *l = LayerToRead(host, layer, out, "krta_layer_world");
    if (!l) return 0;
    WorldPosition(host, l, out);
    return 1;
}

int32_t krta_light_state(uint32_t handle, int32_t index, KrtaLightState *out) {
    Host *host = LookupHost(handle);
    if (!host) return 0;
    if (index < 0 || index >= KRTA_LIGHT_SLOTS || !out) {
        RecordError(host, "krta_light_state: bad light index %d or null address", index);
        return 0;
    }
    out->present = host->lights[index].present;
    out->record = host->lights[index].record;
    return 1;
}

uint64_t krta_light_sets(uint32_t handle, int32_t index) {
    Host *host = LookupHost(handle);
    if (!host || index < 0 || index >= KRTA_LIGHT_SLOTS) return 0;
    return host->lights[index].sets;
}

int32_t krta_is_object(uint32_t handle, uint32_t layer) {
    Host *host = LookupHost(handle);
    if (!host) return 0;
    const Layer *l = LayerForCall(host, layer, "krta_is_object");
    return l && l->object != kNoLayer ? 1 : 0;
}

uint32_t krta_find_layer(uint32_t handle, uint32_t parent, const wchar_t *name) {
    Host *host = LookupHost(handle);
    if (!host) return 0;
    const uint32_t p = ParentIndex(host, parent, "krta_find_layer");
    if (p == kNoLayer || !name) return 0;
    const uint32_t found = SearchBelow(host, p, name);
    return found == kNoLayer ? 0 : kLayerHandleBase + found;
}

int32_t krta_place_layer(uint32_t handle, uint32_t layer, const float *translation,
                         const float *rotation) {
    Host *host = LookupHost(handle);
    if (!host) return 0;
    Layer *l = LayerForCall(host, layer, "krta_place_layer");
    if (!l) return 0;
    PlaceLayer(host, l, translation, rotation);
    return 1;
}

}  // extern "C"
