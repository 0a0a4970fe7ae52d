// The built-in glTF models (sim/models/*.glb, made by viewer/make-models.mjs), embedded in the
// program: "pellan.glb", "durro.glb" and the tug's "atl.glb".
#ifndef KRTA_SIM_BUILTIN_MODELS_H
#define KRTA_SIM_BUILTIN_MODELS_H

#include <stddef.h>

// The bytes of the built-in model of that file name and their count; null (size 0) for none.
const unsigned char *BuiltinModel(const char *name, size_t *size);

#endif  // KRTA_SIM_BUILTIN_MODELS_H
