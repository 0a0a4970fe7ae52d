// What the checks know about each deliverable's schematic aircraft: which layers are gear struts
// and doors, the tow geometry, the fan layer pairs and where the flash light may stand. One row
// per item; the aircraft column says which deliverable the row belongs to.
#ifndef KRTA_SIM_CHECK_TABLES_H
#define KRTA_SIM_CHECK_TABLES_H

#include <stdint.h>

// A gear strut and the doors that must stand open while it is between its end positions.
struct GearStrutRow {
    const char *strut;          // strut layer
    int32_t axis;               // rotation axis of the strut: 0 x, 1 y, 2 z
    float end_a, end_b;         // its two end angles, degrees (either order)
    const char *doors[4];       // door layers (null-terminated when fewer); rotation about z
    int32_t aircraft;           // SceneAircraft mask
};

// Tow geometry the towed run keeps.
struct TowGeometryRow {
    float wheelbase;            // aircraft reference point to nose gear, m
    float hook_offset;          // tug reference point back to its hook, m
    float bar_length;           // tow bar, m
    int32_t aircraft;
};

// The two layers that draw one engine's fan; their transparencies add up to 255.
struct FanPairRow {
    const char *bladed;
    const char *blurred;
    int32_t aircraft;
};

// A layer the flash light may stand at, with the height the light is raised by there.
enum FlashRole { FLASH_UPPER_BEACON = 1, FLASH_LOWER_BEACON, FLASH_STROBE };
struct FlashSourceRow {
    const char *layer;
    float y_offset;             // m added to the layer's world height
    int32_t role;               // FlashRole
    int32_t aircraft;
};

// A flash window in the beacon cycle, ms from the cycle's start.
struct FlashWindowRow {
    const char *name;
    int32_t from_ms, to_ms;     // the window; a frame strictly inside shows the flash
    int32_t from_included;      // 1: a frame exactly at from_ms shows it too
    int32_t strobe;             // 1: only while the strobes light the scene
};

// Slot numbers the checks read.
enum {
    CHECK_SLOT_ILLUMINATION = 19,
    CHECK_SLOT_BEACONS = 30,
    CHECK_SLOT_WING_LIGHTS = 31,
    CHECK_SLOT_STROBES = 36,
    CHECK_FLASH_LIGHT_INDEX = 7
};

const GearStrutRow *GearStrutRows(uint32_t *count);
const TowGeometryRow *TowGeometryRows(uint32_t *count);
const FanPairRow *FanPairRows(uint32_t *count);
const FlashSourceRow *FlashSourceRows(uint32_t *count);
const FlashWindowRow *FlashWindowRows(uint32_t *count);

#endif  // KRTA_SIM_CHECK_TABLES_H
