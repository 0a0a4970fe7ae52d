// The beacon and strobe illumination source: host light 7 placed at the flashing lamp.
#ifndef KRTA_ILLUMINATION_H
#define KRTA_ILLUMINATION_H

#include "core/action_table.h"

// The flashes that can light the scene, one row each in the aircraft's flash table.
enum FlashKind {
    FLASH_UPPER_BEACON = 0,  // "atlightu" (slot 30 layers[0]), cycle (0, 0.1)
    FLASH_LOWER_BEACON = 1,  // "atlightd" (slot 30 layers[1]), cycle [0.1, 0.2)
    FLASH_LEFT_STROBE = 2,   // "wglightl" (slot 36 layers[0]), cycle (0.5, 0.6)
    FLASH_RIGHT_STROBE = 3,  // "wglightr" (slot 36 layers[1]), cycle [0.6, 0.7)
    FLASH_KINDS = 4
};

// How one flash lights the scene.
struct FlashRow {
    float range;         // reach of the light, model units
    int32_t colour;      // colour word handed to the host (all three colour words)
    float lift_y;        // added to the lamp's world y, model units; 0: y used as delivered
};

// The aircraft's flash table, indexed by FlashKind.
extern const FlashRow kFlashRows[FLASH_KINDS];

// Slot 19 start: value <- param1, prior_value <- param2; the effect is on while both are
// nonzero. param2 zero also removes the light at once. Returns 0.
int32_t SwitchIllumination(uint32_t host, uint32_t object, ActionSlot *slot, intptr_t param1,
                           intptr_t param2, float param3, float param4);

// CMD_LIGHTING: places host light 7 at the lamp flashing at this point of the beacon cycle, or
// removes it when none flashes or the beacons are off. While the switch is off, or before the
// table holds slots 19, 30, 31 and 36, it makes no host call beyond fetching the record.
void LightScene(uint32_t host, uint32_t object);

#endif  // KRTA_ILLUMINATION_H
