// tinygltf as the simulator uses it: no image decoding (a run needs none), no file access of
// its own (the reader supplies bounded, folder-confined callbacks), nlohmann-json for JSON.
#ifndef KRTA_SIM_TINY_GLTF_CONFIG_H
#define KRTA_SIM_TINY_GLTF_CONFIG_H

#define TINYGLTF_NO_STB_IMAGE
#define TINYGLTF_NO_STB_IMAGE_WRITE
#define TINYGLTF_NO_EXTERNAL_IMAGE
#define TINYGLTF_NO_FS
#include <tiny_gltf.h>

#endif  // KRTA_SIM_TINY_GLTF_CONFIG_H
