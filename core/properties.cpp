// Reading a layer's authored light level.
#include "core/properties.h"

float ReadAuthoredLevel(uint32_t host, uint32_t layer) {
    const intptr_t block = KRTAL_EXT_Function(host, layer, KRTA_PROP_LIGHT_LEVEL, nullptr, 0, 0, 0, 0, 0);
    return block ? *reinterpret_cast<const float *>(block) : 0.0f;
}
