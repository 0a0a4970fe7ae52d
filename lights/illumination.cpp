// The beacon and strobe illumination source: host light 7 at the lamp that flashes now.
#include "lights/illumination.h"

#include <string.h>

// Kind word of the light record.
static const int32_t kLightKind = 3;

// Beacon-cycle boundaries, fractions of the cycle. Windows are open at both ends except that
// each switch point belongs to the flash that follows it.
static const float kBeaconFlashStart = 0.0f;
static const float kBeaconSwitch = 0.1f;
static const float kBeaconFlashEnd = 0.2f;
static const float kStrobeFlashStart = 0.5f;
static const float kStrobeSwitch = 0.6f;
static const float kStrobeFlashEnd = 0.7f;

// Reals of the placement block holding the world position x, y, z.
enum { PLACEMENT_X = 8, PLACEMENT_Y = 9, PLACEMENT_Z = 10 };

int32_t SwitchIllumination(uint32_t host, uint32_t, ActionSlot *slot, intptr_t param1,
                           intptr_t param2, float, float) {
    slot->value = uint32_t(int32_t(param1));
    slot->prior_value = uint32_t(int32_t(param2));
    if (int32_t(param2) == 0) KRTA_SetLight(host, KRTA_FLASH_LIGHT, nullptr);
    return 0;
}

// The four slots the lighting operation reads.
struct LightingSlots {
    const ActionSlot *illumination;
    const ActionSlot *beacons;
    const ActionSlot *wing_lights;
    const ActionSlot *strobes;
};

// Fills slots from the table, the illumination slot given; returns 0 when one is missing or
// lacks its timing block.
static int32_t FindLightingSlots(const ActionTable *table, const ActionSlot *illumination,
                                 LightingSlots *slots) {
    slots->illumination = illumination;
    slots->beacons = FindSlot(table, SLOT_BEACONS);
    slots->wing_lights = FindSlot(table, SLOT_WING_LIGHTS);
    slots->strobes = FindSlot(table, SLOT_STROBES);
    return slots->illumination && slots->beacons && slots->beacons->span && slots->wing_lights &&
           slots->strobes && slots->strobes->span;
}

// A flash that is lighting the scene: its row and the lamp layer.
struct Flash {
    const FlashRow *row;
    uint32_t layer;
};

// The flash at beacon-cycle position p, or a null row when nothing flashes.
static Flash FlashAt(const LightingSlots *slots, float p) {
    Flash flash = {nullptr, 0};
    if (p > kBeaconFlashStart && p < kBeaconFlashEnd) {
        const int32_t upper = p < kBeaconSwitch;
        flash.row = &kFlashRows[upper ? FLASH_UPPER_BEACON : FLASH_LOWER_BEACON];
        flash.layer = slots->beacons->layers[upper ? 0 : 1];
    } else if (slots->wing_lights->value != 0 && p > kStrobeFlashStart && p < kStrobeFlashEnd &&
               slots->strobes->running) {
        const int32_t left = p < kStrobeSwitch;
        flash.row = &kFlashRows[left ? FLASH_LEFT_STROBE : FLASH_RIGHT_STROBE];
        flash.layer = slots->strobes->layers[left ? 0 : 1];
    }
    return flash;
}

// Places host light 7 at the flash's lamp: position from the lamp's placement block (y lifted
// by the row's adjustment), the row's range and colour, every other byte zero. A row whose
// colour is 0 lights nothing: the light is removed instead.
static void PlaceFlashLight(uint32_t host, const Flash *flash) {
    // Zeroed first: a host that fills nothing (handle 0) leaves the origin, not stack bytes.
    float block[KRTA_PLACEMENT_REALS] = {};
    KRTAL_EXT_Function(host, flash->layer, KRTA_PROP_PLACEMENT, block, 0, 0, 0, 0, 0);
    if (flash->row->colour == 0) {
        KRTA_SetLight(host, KRTA_FLASH_LIGHT, nullptr);
        return;
    }
    if (flash->row->lift_y != 0.0f) block[PLACEMENT_Y] += flash->row->lift_y;
    LightRecord light;
    memset(&light, 0, sizeof light);
    light.kind = kLightKind;
    light.position[0] = block[PLACEMENT_X];
    light.position[1] = block[PLACEMENT_Y];
    light.position[2] = block[PLACEMENT_Z];
    light.range = flash->row->range;
    light.colour[0] = light.colour[1] = light.colour[2] = flash->row->colour;
    KRTA_SetLight(host, KRTA_FLASH_LIGHT, &light);
}

void LightScene(uint32_t host, uint32_t object) {
    const tagKRTAFILE *record = FetchRecord(host, object);
    if (!record) return;
    // The switch first: while it is off, no other slot is looked at.
    const ActionSlot *illumination = FindSlot(record->actions, SLOT_ILLUMINATION);
    if (!illumination || illumination->value == 0 || illumination->prior_value == 0) return;
    LightingSlots slots;
    if (!FindLightingSlots(record->actions, illumination, &slots)) return;
    if (!slots.beacons->running) {
        KRTA_SetLight(host, KRTA_FLASH_LIGHT, nullptr);
        return;
    }
    const Flash flash = FlashAt(&slots, slots.beacons->progress);
    if (!flash.row) {
        KRTA_SetLight(host, KRTA_FLASH_LIGHT, nullptr);
        return;
    }
    PlaceFlashLight(host, &flash);
}
