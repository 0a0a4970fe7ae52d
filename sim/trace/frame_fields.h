// The fields of a layer's state in a line of frames.jsonl (docs/trace-format.md), written once:
// the trace writes its keys from this list, and the tools that name a layer's components (the
// layer contract of krta-sim layers and check-scene) take their names from it.
#ifndef KRTA_SIM_TRACE_FRAME_FIELDS_H
#define KRTA_SIM_TRACE_FRAME_FIELDS_H

#include <stdint.h>

// A field of a layer's state, in the order a line writes them.
enum FrameField : int32_t {
    FRAME_FIELD_TRANSLATION = 0,    // three reals, m
    FRAME_FIELD_ROTATION,           // three reals, degrees
    FRAME_FIELD_VISIBLE,            // 0 or 1
    FRAME_FIELD_TRANSPARENCY,       // 0 opaque .. 255
    FRAME_FIELD_LEVEL,              // a light's level
    FRAME_FIELD_WORLD,              // three reals, m (only with --with-world)
    kFrameFields
};
// Each field's key in a line.
inline constexpr const char *kFrameFieldNames[kFrameFields] = {"t", "r", "visible", "transparency",
                                                               "level", "world"};

// One of the six scalar components of a layer's placement: the field that holds it, its index
// there, and the name the tools give it (the report's column key).
struct PlacementComponent {
    FrameField field;
    int32_t index;
    const char *name;
};
// Translation x y z, then rotation x y z: the order of KrtaLayerState's translation and rotation.
enum { kPlacementComponents = 6 };
inline constexpr PlacementComponent kPlacementComponentList[kPlacementComponents] = {
    {FRAME_FIELD_TRANSLATION, 0, "tx"}, {FRAME_FIELD_TRANSLATION, 1, "ty"},
    {FRAME_FIELD_TRANSLATION, 2, "tz"}, {FRAME_FIELD_ROTATION, 0, "rx"},
    {FRAME_FIELD_ROTATION, 1, "ry"},    {FRAME_FIELD_ROTATION, 2, "rz"},
};

#endif  // KRTA_SIM_TRACE_FRAME_FIELDS_H
