// A model's JSON looked over before it is built: its nesting depth, its element counts, the
// type and range of every field the simulator reads, and the URIs it names, in one streaming
// pass whose memory is the depth of the text and the URIs' own bytes.
#ifndef KRTA_SIM_GLTF_BOUNDS_H
#define KRTA_SIM_GLTF_BOUNDS_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

// Limits on a model's JSON; a model beyond them is refused before it is built.
enum {
    GLTF_MAX_DEPTH = 64,             // objects and arrays inside one another
    GLTF_MAX_VALUES = 1 << 20,       // values (numbers, strings, objects, arrays...) in all
    GLTF_MAX_ELEMENTS = 100000,      // entries of each top-level array but "nodes"
    GLTF_MAX_NODE_COUNT = 20000      // entries of "nodes"
};

// A URI the model names: whose it is and the text as written.
struct GltfUri {
    int32_t is_image = 0;    // 0: buffer index, 1: image index
    int32_t index = 0;
    std::string uri;
};

// What the pass learnt.
struct GltfOutline {
    std::vector<GltfUri> uris;    // in the order the model writes them
    uint64_t node_count = 0;
};

// Looks over the JSON text of a model. False with a message (no file name in front) naming
// the element, its index (and a node's name) and the field that is wrong, or the limit passed.
bool OutlineGltfJson(const char *text, size_t size, GltfOutline *out, std::string *error);

// The JSON chunk of a .glb container and the size of its binary chunk (0: none). False with
// what is wrong with the container.
bool SplitGlb(const unsigned char *bytes, size_t size, const char **json, size_t *json_size,
              uint64_t *bin_size, std::string *error);

#endif  // KRTA_SIM_GLTF_BOUNDS_H
