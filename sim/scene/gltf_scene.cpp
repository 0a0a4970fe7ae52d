// glTF models as scenes: tinygltf parses the file; this turns its node tree into objects and
// layers and refuses what the host or a run cannot use.
#include "sim/scene/gltf_scene.h"

#include <math.h>
#include <string.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <glm/mat3x3.hpp>
#include <glm/vec3.hpp>

#include "host/peers/peers.h"
#include "sim/scene/builtin_models.h"
#include "sim/scene/default_scene.h"
#include "sim/scene/gltf_bounds.h"
#include "sim/platform/platform.h"
#include "sim/text/text.h"
#include "sim/scene/model_files.h"
#include "sim/scene/tiny_gltf_config.h"

namespace {

// The files a model may read: each one the look over its URIs allowed, by resolved path, with
// its size then.
struct AllowedFiles {
    std::map<std::string, uint64_t> size_of;   // resolved path -> bytes
};

// The resolved form of a path tinygltf asks for; empty when it cannot be resolved.
std::string ResolvedPath(const std::string &path) {
    std::filesystem::path full;
    return ResolveFilePath(std::filesystem::u8path(path), &full) ? full.u8string() : std::string();
}

bool AllowedFileExists(const std::string &path, void *user) {
    const AllowedFiles *allowed = static_cast<const AllowedFiles *>(user);
    return !allowed->size_of.empty() && allowed->size_of.count(ResolvedPath(path)) > 0;
}

std::string KeepPath(const std::string &path, void *) { return path; }

// Reads a file the model may read, no larger than it was when it was allowed.
bool ReadAllowedFile(std::vector<unsigned char> *out, std::string *err, const std::string &path,
                     void *user) {
    const AllowedFiles *allowed = static_cast<const AllowedFiles *>(user);
    const auto found = allowed->size_of.find(ResolvedPath(path));
    std::string why = "is not a file the model may name";
    if (found != allowed->size_of.end() && ReadRegularFile(found->first, found->second, out, &why)) return true;
    if (err) *err += "the buffer file " + path + " " + why + "\n";
    return false;
}

bool RefuseWrite(std::string *err, const std::string &, const std::vector<unsigned char> &, void *) {
    if (err) *err += "writing is not allowed\n";
    return false;
}

// Images are not needed for a run; the viewer decodes them itself.
bool SkipImage(tinygltf::Image *, const int, std::string *, std::string *, int, int,
               const unsigned char *, int, void *) {
    return true;
}

// Whether text is a name the host can hold: the names a scene file may give (well-formed UTF-8
// of 1 to kMaxNameChars characters, no NUL; beyond U+FFFF as a surrogate pair where wide text
// has 16 bits), none of them a control character.
bool HostCanHold(const std::string &text, std::string *why) {
    if (text.empty()) return *why = "has no name", false;
    std::wstring wide;
    std::string fault;
    if (!WideName(text, &wide, &fault)) return *why = "has a name that " + fault, false;
    for (const unsigned char c : text)
        if (c < 0x20 || c == 0x7F) return *why = "has a control character in its name", false;
    return true;
}

// A node's local transform as its translation and its linear part (rotation and scale).
struct LocalTransform {
    glm::dvec3 translation{0.0};
    glm::dmat3 linear{1.0};
};

bool Finite(double v) { return std::isfinite(v); }

// The node's transform; false when it holds a number that is not finite or out of range.
bool ReadTransform(const tinygltf::Node &node, LocalTransform *out) {
    if (node.matrix.size() == 16) {
        for (double v : node.matrix)
            if (!Finite(v)) return false;
        for (int c = 0; c < 3; ++c)
            for (int r = 0; r < 3; ++r) out->linear[c][r] = node.matrix[size_t(c * 4 + r)];
        out->translation = glm::dvec3(node.matrix[12], node.matrix[13], node.matrix[14]);
        return true;
    }
    if (!node.matrix.empty()) return false;
    if (!node.translation.empty()) {
        if (node.translation.size() != 3) return false;
        for (int k = 0; k < 3; ++k) {
            if (!Finite(node.translation[size_t(k)])) return false;
            out->translation[k] = node.translation[size_t(k)];
        }
    }
    glm::dmat3 rotation(1.0);
    if (!node.rotation.empty()) {
        if (node.rotation.size() != 4) return false;
        for (double v : node.rotation)
            if (!Finite(v)) return false;
        glm::dquat q(node.rotation[3], node.rotation[0], node.rotation[1], node.rotation[2]);
        const double len = glm::length(q);
        if (!(len > 1e-12)) return false;
        rotation = glm::mat3_cast(q / len);
    }
    glm::dmat3 scale(1.0);
    if (!node.scale.empty()) {
        if (node.scale.size() != 3) return false;
        for (int k = 0; k < 3; ++k) {
            if (!Finite(node.scale[size_t(k)])) return false;
            scale[k][k] = node.scale[size_t(k)];
        }
    }
    out->linear = rotation * scale;
    return true;
}

// Whether a real fits a float's finite range.
bool FitsFloat(double v) { return std::isfinite(v) && fabs(v) <= 3.0e38; }

// The "krta" object in a node's extras, or null.
const tinygltf::Value *KrtaExtras(const tinygltf::Node &node) {
    if (!node.extras.IsObject() || !node.extras.Has("krta")) return nullptr;
    return &node.extras.Get("krta");
}

// Everything the conversion needs to keep at hand.
struct Reader {
    const tinygltf::Model *model;
    const GltfOptions *options;
    std::string label;
    std::vector<int32_t> parent;           // parent node index, -1 for none
    std::vector<LocalTransform> local;
    std::string *error;

    // A message about node index.
    bool Fail(int32_t index, const std::string &what) {
        const std::string &name = model->nodes[size_t(index)].name;
        *error = label + ": node " + std::to_string(index) + " (\"" + name + "\") " + what;
        return false;
    }
};

// Whether [offset, offset + length) lies within size bytes, with no wrap.
bool RangeWithin(uint64_t offset, uint64_t length, uint64_t size) {
    return offset <= size && length <= size - offset;
}

// The bytes an accessor's count elements span from its first: stride * (count - 1) +
// element; false when that does not fit 64 bits.
bool SpanOf(uint64_t count, uint64_t stride, uint64_t element, uint64_t *span) {
    if (count == 0) return *span = 0, true;
    uint64_t steps = 0;
    return !__builtin_mul_overflow(stride, count - 1, &steps) && !__builtin_add_overflow(steps, element, span);
}

// Checks an accessor's sparse part: a count from 1 to the accessor's, index and value ranges
// inside their views, and indices increasing and below the accessor's count.
bool CheckSparse(const tinygltf::Model &model, size_t i, uint64_t element, const std::string &at,
                 std::string *error) {
    const tinygltf::Accessor &a = model.accessors[i];
    const int64_t count = a.sparse.count;
    if (count < 1 || uint64_t(count) > a.count)
        return *error = at + " has a sparse count of " + std::to_string(count) + "; it must be from 1 to its count (" +
                        std::to_string(a.count) + ")", false;
    const int32_t index_bytes = tinygltf::GetComponentSizeInBytes(uint32_t(a.sparse.indices.componentType));
    const int32_t type = a.sparse.indices.componentType;
    if (type != TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE && type != TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT &&
        type != TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT)
        return *error = at + " has sparse indices of component type " + std::to_string(type) +
                        "; they must be unsigned bytes, shorts or ints (5121, 5123, 5125)", false;
    const int32_t views[2] = {a.sparse.indices.bufferView, a.sparse.values.bufferView};
    const uint64_t offsets[2] = {uint64_t(int64_t(a.sparse.indices.byteOffset)), uint64_t(int64_t(a.sparse.values.byteOffset))};
    const uint64_t sizes[2] = {uint64_t(index_bytes), element};
    const char *parts[2] = {"indices", "values"};
    for (int k = 0; k < 2; ++k) {
        if (views[k] < 0 || size_t(views[k]) >= model.bufferViews.size())
            return *error = at + " has sparse " + parts[k] + " in a buffer view the model does not have", false;
        uint64_t span = 0;
        if (a.sparse.indices.byteOffset < 0 || a.sparse.values.byteOffset < 0 ||
            !SpanOf(uint64_t(count), sizes[k], sizes[k], &span) ||
            !RangeWithin(offsets[k], span, model.bufferViews[size_t(views[k])].byteLength))
            return *error = at + " has sparse " + parts[k] + " that reach past the end of buffer view " +
                            std::to_string(views[k]), false;
    }
    const tinygltf::BufferView &view = model.bufferViews[size_t(views[0])];
    const unsigned char *data = model.buffers[size_t(view.buffer)].data.data() + view.byteOffset + offsets[0];
    uint64_t previous = 0;
    for (int64_t k = 0; k < count; ++k) {
        uint64_t index = 0;
        for (int32_t b = index_bytes - 1; b >= 0; --b) index = index << 8 | data[size_t(k) * size_t(index_bytes) + size_t(b)];
        if (index >= a.count || (k > 0 && index <= previous))
            return *error = at + " has the sparse index " + std::to_string(index) + " at entry " + std::to_string(k) +
                            ": sparse indices must increase and stay below the count (" + std::to_string(a.count) +
                            ")", false;
        previous = index;
    }
    return true;
}

// Checks the buffers, views and accessors the meshes use: every range inside its buffer, in
// 64-bit arithmetic that cannot wrap.
bool CheckBuffers(const tinygltf::Model &model, const std::string &label, std::string *error) {
    for (size_t i = 0; i < model.bufferViews.size(); ++i) {
        const tinygltf::BufferView &view = model.bufferViews[i];
        const std::string at = label + ": buffer view " + std::to_string(i);
        if (view.buffer < 0 || size_t(view.buffer) >= model.buffers.size())
            return *error = at + " names a buffer the model does not have", false;
        const size_t size = model.buffers[size_t(view.buffer)].data.size();
        if (!RangeWithin(view.byteOffset, view.byteLength, size))
            return *error = at + " reaches past the end of buffer " + std::to_string(view.buffer) +
                            " (" + std::to_string(size) + " bytes): the buffer is short", false;
    }
    for (size_t i = 0; i < model.accessors.size(); ++i) {
        const tinygltf::Accessor &a = model.accessors[i];
        const std::string at = label + ": accessor " + std::to_string(i);
        const int32_t component = tinygltf::GetComponentSizeInBytes(uint32_t(a.componentType));
        const int32_t count = tinygltf::GetNumComponentsInType(uint32_t(a.type));
        if (component <= 0 || count <= 0) return *error = at + " has an unknown type", false;
        const uint64_t element = uint64_t(component) * uint64_t(count);
        if (a.sparse.isSparse && !CheckSparse(model, i, element, at, error)) return false;
        if (a.bufferView < 0) continue;
        if (size_t(a.bufferView) >= model.bufferViews.size())
            return *error = at + " names a buffer view the model does not have", false;
        const tinygltf::BufferView &view = model.bufferViews[size_t(a.bufferView)];
        const uint64_t stride = view.byteStride ? view.byteStride : element;
        uint64_t span = 0;
        if (stride < element || !SpanOf(a.count, stride, element, &span) ||
            !RangeWithin(a.byteOffset, span, view.byteLength))
            return *error = at + " reaches past the end of buffer view " + std::to_string(a.bufferView) + " (count " +
                            std::to_string(a.count) + ", byte offset " + std::to_string(a.byteOffset) + ")", false;
    }
    return true;
}

// Checks the scene index and the nodes each scene names.
bool CheckScenes(const tinygltf::Model &model, const std::string &label, std::string *error) {
    if (model.defaultScene >= 0 && size_t(model.defaultScene) >= model.scenes.size())
        return *error = label + ": the scene index " + std::to_string(model.defaultScene) + " names no scene (the model has " +
                        std::to_string(model.scenes.size()) + ")", false;
    for (size_t i = 0; i < model.scenes.size(); ++i)
        for (const int node : model.scenes[i].nodes)
            if (node < 0 || size_t(node) >= model.nodes.size())
                return *error = label + ": scene " + std::to_string(i) + " names the node " + std::to_string(node) +
                                ", which the model does not have", false;
    return true;
}

// Parent of every node; false (with a message) when a node has two parents, is its own
// ancestor, or names a child that does not exist.
bool LinkParents(Reader *r) {
    const size_t n = r->model->nodes.size();
    r->parent.assign(n, -1);
    for (size_t i = 0; i < n; ++i) {
        for (const int child : r->model->nodes[i].children) {
            if (child < 0 || size_t(child) >= n) return r->Fail(int32_t(i), "names a child node that does not exist");
            if (r->parent[size_t(child)] >= 0 || size_t(child) == i)
                return r->Fail(child, "has more than one parent, or is its own child");
            r->parent[size_t(child)] = int32_t(i);
        }
    }
    for (size_t i = 0; i < n; ++i) {
        size_t steps = 0;
        for (int32_t p = r->parent[i]; p >= 0; p = r->parent[size_t(p)])
            if (++steps > n) return r->Fail(int32_t(i), "is its own ancestor");
    }
    return true;
}

// The role a node is marked with (-1: none); false for a role that is not known.
bool RoleOf(Reader *r, int32_t index, int32_t *role) {
    const tinygltf::Node &node = r->model->nodes[size_t(index)];
    *role = -1;
    if (!r->options->aircraft_node.empty() && node.name == r->options->aircraft_node) *role = ROLE_AIRCRAFT;
    const tinygltf::Value *krta = KrtaExtras(node);
    if (!krta || !krta->IsObject() || !krta->Has("role")) return true;
    const tinygltf::Value &value = krta->Get("role");
    const std::string text = value.IsString() ? value.Get<std::string>() : std::string();
    int32_t marked = -1;
    if (text == "aircraft") marked = ROLE_AIRCRAFT;
    else if (text == "tug") marked = ROLE_TUG;
    else if (text == "slip") marked = ROLE_SLIP;
    else if (text == "object") marked = ROLE_OBJECT;
    else return r->Fail(index, "has the role \"" + text + "\"; a role is aircraft, tug, slip or object");
    // A named aircraft takes the place of the one the extras mark.
    if (!r->options->aircraft_node.empty() && marked == ROLE_AIRCRAFT && *role != ROLE_AIRCRAFT) return true;
    if (*role < 0) *role = marked;
    return true;
}

// The deliverable a node's extras name (empty when none); false for one that is not a name the
// host can hold.
bool DeliverableOf(Reader *r, int32_t index, std::string *deliverable) {
    deliverable->clear();
    const tinygltf::Value *krta = KrtaExtras(r->model->nodes[size_t(index)]);
    if (!krta || !krta->IsObject() || !krta->Has("deliverable")) return true;
    const tinygltf::Value &value = krta->Get("deliverable");
    std::string why;
    if (!value.IsString() || !HostCanHold(value.Get<std::string>(), &why))
        return r->Fail(index, "has a \"deliverable\" that is not a plug-in's name (pellan, durro)");
    *deliverable = value.Get<std::string>();
    return true;
}

// The authored level in a node's extras (0 when none).
bool LevelOf(Reader *r, int32_t index, float *level) {
    *level = 0.0f;
    const tinygltf::Value *krta = KrtaExtras(r->model->nodes[size_t(index)]);
    if (!krta || !krta->IsObject() || !krta->Has("level")) return true;
    const tinygltf::Value &value = krta->Get("level");
    if (!value.IsNumber() || !FitsFloat(value.GetNumberAsDouble()))
        return r->Fail(index, "has a \"level\" that is not a number a float can hold");
    *level = float(value.GetNumberAsDouble());
    return true;
}

// Fills a plan's mesh box from the node's own mesh: the bounds of each primitive's positions
// (glTF states them on POSITION accessors), turned by the node's linear part; no box when the
// node has no mesh or its bounds are not stated or do not fit a float.
void BoxMesh(const tinygltf::Model &model, int32_t index, const glm::dmat3 &linear, SceneLayerPlan *out) {
    out->has_mesh_box = 0;
    const int mesh = model.nodes[size_t(index)].mesh;
    if (mesh < 0 || size_t(mesh) >= model.meshes.size()) return;
    glm::dvec3 lo(INFINITY), hi(-INFINITY);
    for (const tinygltf::Primitive &p : model.meshes[size_t(mesh)].primitives) {
        const auto it = p.attributes.find("POSITION");
        if (it == p.attributes.end() || it->second < 0 || size_t(it->second) >= model.accessors.size()) continue;
        const tinygltf::Accessor &a = model.accessors[size_t(it->second)];
        if (a.minValues.size() != 3 || a.maxValues.size() != 3) continue;
        for (int c = 0; c < 8; ++c) {
            const glm::dvec3 corner(c & 1 ? a.maxValues[0] : a.minValues[0], c & 2 ? a.maxValues[1] : a.minValues[1],
                                    c & 4 ? a.maxValues[2] : a.minValues[2]);
            const glm::dvec3 v = linear * corner;
            lo = glm::min(lo, v);
            hi = glm::max(hi, v);
        }
    }
    for (int k = 0; k < 3; ++k)
        if (!(lo[k] <= hi[k]) || !FitsFloat(lo[k]) || !FitsFloat(hi[k])) return;
    for (int k = 0; k < 3; ++k) {
        out->mesh_min[k] = float(lo[k]);
        out->mesh_max[k] = float(hi[k]);
    }
    out->has_mesh_box = 1;
}

// Fills a plan's node, rest, pivot and mesh box from the node and the linear part above it.
bool PlaceNode(Reader *r, int32_t index, const glm::dmat3 &above, SceneLayerPlan *out,
               glm::dmat3 *linear) {
    const LocalTransform &t = r->local[size_t(index)];
    const glm::dvec3 pivot = above * t.translation;
    for (int k = 0; k < 3; ++k) {
        if (!FitsFloat(pivot[k])) return r->Fail(index, "has a position that a float cannot hold");
        out->pivot[k] = float(pivot[k]);
    }
    *linear = above * t.linear;
    out->node = index;
    out->has_rest = 0;
    for (int c = 0; c < 3; ++c)
        for (int k = 0; k < 3; ++k) {
            const double v = (*linear)[c][k];
            if (!FitsFloat(v)) return r->Fail(index, "has a rotation or scale that a float cannot hold");
            out->rest[c * 3 + k] = float(v);
            if (fabs(v - (c == k ? 1.0 : 0.0)) > 1e-7) out->has_rest = 1;
        }
    BoxMesh(*r->model, index, *linear, out);
    return true;
}

// Adds the layers below node index (depth first, parents before children) to object.
bool AddLayers(Reader *r, int32_t index, const std::string &parent_name, const glm::dmat3 &above,
               SceneObjectPlan *object) {
    const tinygltf::Node &node = r->model->nodes[size_t(index)];
    // An explicit stack keeps deep trees off the call stack.
    struct Pending {
        int32_t node;
        std::string parent;
        glm::dmat3 above;
    };
    std::vector<Pending> stack;
    for (auto it = node.children.rbegin(); it != node.children.rend(); ++it)
        stack.push_back({*it, parent_name, above});
    while (!stack.empty()) {
        const Pending p = stack.back();
        stack.pop_back();
        const tinygltf::Node &child = r->model->nodes[size_t(p.node)];
        int32_t role = -1;
        if (!RoleOf(r, p.node, &role)) return false;
        if (role >= 0) return r->Fail(p.node, "has a role but lies inside the object \"" + object->name + "\"");
        std::string why;
        if (!HostCanHold(child.name, &why)) return r->Fail(p.node, why);
        SceneLayerPlan layer;
        layer.name = child.name;
        layer.parent = p.parent;
        glm::dmat3 linear(1.0);
        if (!PlaceNode(r, p.node, p.above, &layer, &linear) || !LevelOf(r, p.node, &layer.level))
            return false;
        object->layers.push_back(layer);
        for (auto it = child.children.rbegin(); it != child.children.rend(); ++it)
            stack.push_back({*it, layer.name, linear});
    }
    return true;
}

// Parents named by layer name are found by the first layer of that name; a repeated name must
// then not be a parent, nor (when given) one the plug-in looks up.
bool CheckNames(Reader *r, const SceneObjectPlan &object) {
    std::map<std::string, int32_t> first;
    for (const SceneLayerPlan &layer : object.layers) {
        auto found = first.find(layer.name);
        if (found == first.end()) {
            first[layer.name] = layer.node;
            continue;
        }
        const bool looked_up = r->options->looked_up && r->options->looked_up->count(layer.name);
        if (looked_up)
            return r->Fail(layer.node, "has the same name as node " + std::to_string(found->second) +
                                           ", and the plug-in looks that name up: it could not tell them apart");
    }
    std::map<std::string, int32_t> count;
    for (const SceneLayerPlan &layer : object.layers) ++count[layer.name];
    for (const SceneLayerPlan &layer : object.layers)
        if (!layer.parent.empty() && count[layer.parent] > 1)
            return r->Fail(first[layer.parent], "shares its name with another node and has children: "
                                                "each parent needs a name of its own");
    return true;
}

// The linear part and translation of a node in the model's frame (its ancestors applied).
void WorldOf(Reader *r, int32_t index, glm::dvec3 *position, glm::dmat3 *linear) {
    std::vector<int32_t> chain;
    for (int32_t p = index; p >= 0; p = r->parent[size_t(p)]) chain.push_back(p);
    *position = glm::dvec3(0.0);
    *linear = glm::dmat3(1.0);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        *position += *linear * r->local[size_t(*it)].translation;
        *linear = *linear * r->local[size_t(*it)].linear;
    }
}

// Makes the object of a role node: its position in the model's frame, its rest and its layers.
bool AddObject(Reader *r, int32_t index, int32_t role, const std::string &model, ScenePlan *out) {
    const tinygltf::Node &node = r->model->nodes[size_t(index)];
    std::string why;
    if (!HostCanHold(node.name, &why)) return r->Fail(index, why);
    SceneObjectPlan object;
    object.name = node.name;
    object.role = role;
    object.model = model;
    if (!DeliverableOf(r, index, &object.deliverable)) return false;
    glm::dvec3 position;
    glm::dmat3 linear;
    WorldOf(r, index, &position, &linear);
    for (int k = 0; k < 3; ++k) {
        if (!FitsFloat(position[k])) return r->Fail(index, "has a position that a float cannot hold");
        object.position[k] = float(position[k]);
    }
    LocalTransform rest;
    rest.linear = linear;
    object.self.node = index;
    for (int c = 0; c < 3; ++c)
        for (int k = 0; k < 3; ++k) {
            if (!FitsFloat(linear[c][k])) return r->Fail(index, "has a rotation or scale that a float cannot hold");
            object.self.rest[c * 3 + k] = float(linear[c][k]);
            if (fabs(linear[c][k] - (c == k ? 1.0 : 0.0)) > 1e-7) object.self.has_rest = 1;
        }
    if (!AddLayers(r, index, std::string(), linear, &object) || !CheckNames(r, object)) return false;
    out->objects.push_back(object);
    return true;
}

// The schematic scene's object of a role (its first object, the carrier, for ROLE_OBJECT).
SceneObjectPlan SchemeObject(int32_t role) {
    for (const SceneObjectPlan &object : SchematicScenePlan("pellan").objects)
        if (object.role == role) return object;
    return SceneObjectPlan();
}

// The built-in tug (its model), for a model that has none; the schematic tug should the
// built-in model be unreadable.
SceneObjectPlan DefaultTug() {
    size_t size = 0;
    const unsigned char *bytes = BuiltinModel("atl.glb", &size);
    GltfOptions options;
    options.with_defaults = 0;
    options.model_label = "builtin:atl.glb";
    options.built_in = 1;
    ScenePlan plan;
    std::string error;
    if (bytes && ReadGltfScene(bytes, size, std::string(), options.model_label, options, &plan, &error))
        for (const SceneObjectPlan &object : plan.objects)
            if (object.role == ROLE_TUG) return object;
    return SchemeObject(ROLE_TUG);
}

// Turns the parsed model into objects: the role nodes in node order, then the defaults.
bool Convert(Reader *r, const std::string &model_label, ScenePlan *out) {
    const size_t n = r->model->nodes.size();
    if (n > GLTF_MAX_NODES)
        return *r->error = r->label + ": " + std::to_string(n) + " nodes, more than the limit of " +
                           std::to_string(GLTF_MAX_NODES), false;
    r->local.assign(n, LocalTransform());
    for (size_t i = 0; i < n; ++i)
        if (!ReadTransform(r->model->nodes[i], &r->local[i]))
            return r->Fail(int32_t(i), "has a transform that is not finite or not well formed");
    if (!LinkParents(r)) return false;
    std::vector<std::pair<int32_t, int32_t>> roles;  // node, role
    int32_t counts[4] = {};
    int32_t first_of[4] = {-1, -1, -1, -1};
    for (size_t i = 0; i < n; ++i) {
        int32_t role = -1;
        if (!RoleOf(r, int32_t(i), &role)) return false;
        if (role < 0) continue;
        if (role != ROLE_OBJECT && ++counts[role] > 1) {
            const char *names[] = {"object", "aircraft", "tug", "slip"};
            return r->Fail(int32_t(i), std::string("is a second node with the role ") + names[role] +
                                           " (node " + std::to_string(first_of[role]) + " is one too)");
        }
        if (first_of[role] < 0) first_of[role] = int32_t(i);
        roles.push_back({int32_t(i), role});
    }
    out->objects.clear();
    if (!r->options->with_defaults) {
        for (const auto &entry : roles)
            if (!AddObject(r, entry.first, entry.second, model_label, out)) return false;
        return true;
    }
    if (!counts[ROLE_AIRCRAFT]) {
        *r->error = r->label + ": no aircraft: mark its node with \"extras\": {\"krta\": {\"role\": "
                               "\"aircraft\"}}" +
                    (r->options->aircraft_node.empty() ? std::string()
                                                       : " or name it \"" + r->options->aircraft_node + "\"") +
                    " (0 found among " + std::to_string(n) + " nodes)";
        return false;
    }
    // The aircraft hangs under the default carrier, which the landing run flies.
    const SceneObjectPlan carrier = SchemeObject(ROLE_OBJECT);
    out->objects.push_back(carrier);
    for (const auto &entry : roles)
        if (!AddObject(r, entry.first, entry.second, model_label, out)) return false;
    for (SceneObjectPlan &object : out->objects)
        if (object.role == ROLE_AIRCRAFT) object.parent = carrier.name;
    if (!counts[ROLE_TUG]) out->objects.push_back(DefaultTug());
    if (!counts[ROLE_SLIP]) out->objects.push_back(SchemeObject(ROLE_SLIP));
    return true;
}

// Checks every URI the outline found against the one rule for named files, within the model's
// byte budget (what its binary chunk leaves); fills allowed with the files it may read.
bool AllowNamedFiles(const GltfOutline &outline, const std::string &base_dir, uint64_t bin_bytes,
                     const std::string &label, AllowedFiles *allowed, std::string *error) {
    uint64_t left = GLTF_MAX_MODEL_BYTES - std::min<uint64_t>(bin_bytes, GLTF_MAX_MODEL_BYTES);
    for (const GltfUri &u : outline.uris) {
        NamedFile file;
        std::string why;
        if (!ResolveNamedFile(base_dir, u.uri, left, &file, &why))
            return *error = label + ": " + (u.is_image ? "image " : "buffer ") + std::to_string(u.index) + " (URI \"" +
                            TextExcerpt(u.uri, 200) + "\") " + why, false;
        left -= file.size_bytes;
        if (!file.is_data) allowed->size_of[file.path] = file.size_bytes;
    }
    return true;
}

// Looks over the JSON of the model's bytes (a .glb's JSON chunk) and the files it names.
bool LookOver(const unsigned char *bytes, size_t size, bool binary, const std::string &base_dir,
              const std::string &label, AllowedFiles *allowed, std::string *error) {
    const char *json = reinterpret_cast<const char *>(bytes);
    size_t json_size = size;
    uint64_t bin_bytes = 0;
    std::string why;
    if (binary && !SplitGlb(bytes, size, &json, &json_size, &bin_bytes, &why))
        return *error = label + ": not a glTF 2.0 model that can be read: " + why, false;
    GltfOutline outline;
    if (!OutlineGltfJson(json, json_size, &outline, &why)) {
        const bool syntax = why.rfind("not valid JSON", 0) == 0;
        return *error = label + ": " + (syntax ? "not a glTF 2.0 model that can be read: " : "") + why, false;
    }
    return AllowNamedFiles(outline, base_dir, bin_bytes, label, allowed, error);
}

}  // namespace

bool IsGltfPath(const std::string &path) {
    std::string ext = std::filesystem::u8path(path).extension().u8string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(tolower(c)); });
    return ext == ".glb" || ext == ".gltf";
}

bool ReadGltfScene(const unsigned char *bytes, size_t size, const std::string &base_dir,
                   const std::string &label, const GltfOptions &options, ScenePlan *out,
                   std::string *error) {
    if (size > GLTF_MAX_FILE_BYTES)
        return *error = label + ": larger than the limit of " + std::to_string(GLTF_MAX_FILE_BYTES) + " bytes", false;
    const bool binary = size >= 4 && memcmp(bytes, "glTF", 4) == 0;
    // Nothing that the outline allows may be read from a built-in model: it names no file.
    AllowedFiles allowed;
    if (!options.built_in && !LookOver(bytes, size, binary, base_dir, label, &allowed, error)) return false;
    tinygltf::TinyGLTF loader;
    loader.SetFsCallbacks({AllowedFileExists, KeepPath, ReadAllowedFile, RefuseWrite, &allowed});
    loader.SetImageLoader(SkipImage, nullptr);
    tinygltf::Model model;
    std::string err, warn;
    bool ok = false;
    try {
        ok = binary ? loader.LoadBinaryFromMemory(&model, &err, &warn, bytes, unsigned(size), base_dir)
                    : loader.LoadASCIIFromString(&model, &err, &warn, reinterpret_cast<const char *>(bytes),
                                                 unsigned(size), base_dir);
    } catch (const std::exception &e) {
        ok = false;
        err = e.what();
    }
    if (!ok) {
        while (!err.empty() && (err.back() == '\n' || err.back() == ' ')) err.pop_back();
        for (char &c : err)
            if (c == '\n') c = ';';
        return *error = label + ": not a glTF 2.0 model that can be read: " +
                        (err.empty() ? std::string("unknown error") : err), false;
    }
    if (!CheckBuffers(model, label, error) || !CheckScenes(model, label, error)) return false;
    Reader reader{&model, &options, label, {}, {}, error};
    return Convert(&reader, options.model_label.empty() ? label : options.model_label, out);
}

bool LoadGltfScene(const std::string &path, const GltfOptions &options, ScenePlan *out,
                   std::string *error) {
    std::vector<unsigned char> bytes;
    std::string why;
    if (!ReadRegularFile(path, GLTF_MAX_FILE_BYTES, &bytes, &why)) return *error = path + ": " + why, false;
    std::error_code ec;
    const std::filesystem::path full = std::filesystem::absolute(std::filesystem::u8path(path), ec);
    const std::string base = ec ? std::string(".") : full.parent_path().u8string();
    GltfOptions with_label = options;
    if (with_label.model_label.empty()) with_label.model_label = ec ? path : full.u8string();
    return ReadGltfScene(bytes.data(), bytes.size(), base, path, with_label, out, error);
}
