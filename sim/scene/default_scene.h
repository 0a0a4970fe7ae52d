// The built-in scene: a schematic aircraft carrying every layer name a deliverable looks up.
#ifndef KRTA_DEFAULT_SCENE_H
#define KRTA_DEFAULT_SCENE_H

#include <stdint.h>

// Which deliverables carry a layer.
enum SceneAircraft {
    SCENE_PELLAN = 1,
    SCENE_DURRO = 2,
    SCENE_BOTH = SCENE_PELLAN | SCENE_DURRO
};

// One layer of the schematic aircraft.
struct SceneLayerRow {
    const wchar_t *name;       // layer name as the plug-in looks it up
    const wchar_t *parent;     // parent layer name; null: the aircraft object itself
    float pivot[3];            // position relative to the parent, m (x right, y up, nose at -z)
    float size[3];             // schematic box extent for the viewer, m
    float authored_level;      // property-41 level the model carries
    int32_t aircraft;          // SceneAircraft mask
};

// The schematic layer table and its row count.
const SceneLayerRow *SceneLayerRows(uint32_t *count);
// SCENE_PELLAN or SCENE_DURRO for a deliverable name; 0 for an unknown one.
int32_t SceneAircraftOf(const char *deliverable);
// Adds the deliverable's aircraft object (named after it) at the scene root with its layers.
// Returns the object handle; 0 for an unknown deliverable.
uint32_t AddDefaultAircraft(uint32_t host, const char *deliverable);

#endif  // KRTA_DEFAULT_SCENE_H
