// The layer properties several parts write: light level (property 41) and transparency
// (property 23).
#ifndef KRTA_PROPERTIES_H
#define KRTA_PROPERTIES_H

#include "core/host_api.h"

// The layer's authored level: the first real of its property-41 block; 0 when the host has none.
float ReadAuthoredLevel(uint32_t host, uint32_t layer);
// Writes a light level into the layer (property 41, passed by address).
inline void WriteLightLevel(uint32_t host, uint32_t layer, float level) {
    KRTAL_EXT_RecallFunction(host, layer, KRTA_PROP_LIGHT_LEVEL, reinterpret_cast<intptr_t>(&level),
                             0, 1);
}
// Writes a transparency, 0 opaque .. 255 invisible (property 23, by value).
inline void WriteTransparency(uint32_t host, uint32_t layer, int32_t transparency) {
    KRTAL_EXT_RecallFunction(host, layer, KRTA_PROP_TRANSPARENCY, transparency, 0, 1);
}

#endif  // KRTA_PROPERTIES_H
