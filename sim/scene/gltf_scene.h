// Scenes read from glTF 2.0 models (.glb or .gltf).
//
// Axes: a model is read as glTF writes it: metres, y up, x to the aircraft's right and its nose
// toward -z. The nodes marked "extras": {"krta": {"role": "aircraft" | "tug" | "slip" |
// "object"}} are the scene's objects (the aircraft may instead be named with an option); every
// node below an object is one of its layers, named as the node, with the node tree as the layer
// tree. A layer's pivot is the node's translation, expressed in its parent layer's frame; the
// node's rest rotation and scale (and those of its ancestors) stay with its mesh and never turn
// the frame that the plug-in's placement acts in. "extras": {"krta": {"level": L}} is the
// layer's authored light level. A model without a tug or a Slip gets the default scene's; an
// aircraft at the model's root is hung under the default carrier "approach", as in the default
// scene.
#ifndef KRTA_SIM_GLTF_SCENE_H
#define KRTA_SIM_GLTF_SCENE_H

#include <stddef.h>
#include <stdint.h>

#include <set>
#include <string>

#include "sim/scene/scene_plan.h"

// Limits on what a model may hold; a model beyond them is refused.
// (The limits on its JSON, depth and counts, are in sim/gltf_bounds.h.)
enum {
    GLTF_MAX_FILE_BYTES = 256 * 1024 * 1024,   // the model file itself
    GLTF_MAX_MODEL_BYTES = 256 * 1024 * 1024,  // all the buffers and images it names, in all: its
                                               // binary chunk, the files and the data URIs
    GLTF_MAX_NODES = 20000                     // nodes in the whole model
};

// How a model becomes a scene.
struct GltfOptions {
    std::string aircraft_node;          // name of the aircraft node; empty: the role in extras
    const std::set<std::string> *looked_up = nullptr;  // names the plug-in looks up: two layers
                                                       // of one of these names are refused
    std::string model_label;            // what the scene records as the model's file; empty: path
    int32_t with_defaults = 1;          // 1: require an aircraft and add the carrier, tug and
                                        // Slip; 0: only the model's own objects
    int32_t built_in = 0;               // 1: the bytes are a built-in model, compiled into this
                                        // program (which a test of every build reads in full):
                                        // their JSON is not looked over before it is parsed
};

// Reads the model in path into out. Returns false with a message naming the file, the node
// and what is wrong.
bool LoadGltfScene(const std::string &path, const GltfOptions &options, ScenePlan *out,
                   std::string *error);
// As LoadGltfScene, from bytes already in memory; base_dir is the model's folder, the only
// place the files it names may come from (empty: a model that names a file is refused), label
// names the model in messages. The JSON is looked over for its depth, counts and field types
// before it is built, and every buffer and image URI is checked (sim/model_files.h) before any
// file is read.
bool ReadGltfScene(const unsigned char *bytes, size_t size, const std::string &base_dir,
                   const std::string &label, const GltfOptions &options, ScenePlan *out,
                   std::string *error);
// Whether a path names a glTF model (.glb or .gltf, any case).
bool IsGltfPath(const std::string &path);

#endif  // KRTA_SIM_GLTF_SCENE_H
