// The one translation unit that compiles tinygltf's implementation (it is header-only). Its
// writer needs <fstream>, which it includes only when it has file access of its own.
#include <fstream>

#define TINYGLTF_IMPLEMENTATION
#include "sim/scene/tiny_gltf_config.h"
