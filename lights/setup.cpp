// Registration steps of the lamp slots.
#include "core/properties.h"
#include "lights/lights.h"

// Full level of the anti-collision beacons, written at registration.
static const float kBeaconFullLevel = 3.0f;

void SetUpBeaconLevels(uint32_t host, uint32_t, ActionSlot *slot) {
    WriteLightLevel(host, slot->layers[0], kBeaconFullLevel);
    WriteLightLevel(host, slot->layers[1], kBeaconFullLevel);
    // Kept in the slot because TickBeacons later overwrites both layers' levels, down to 0 between
    // flashes.
    slot->real_a = ReadAuthoredLevel(host, slot->layers[0]);
    slot->real_b = ReadAuthoredLevel(host, slot->layers[1]);
}

void SetUpLandingLightLevels(uint32_t host, uint32_t, ActionSlot *slot) {
    slot->real_a = ReadAuthoredLevel(host, slot->layers[0]);
    slot->real_b = ReadAuthoredLevel(host, slot->layers[2]);
}

void SetUpFrontLights(uint32_t, uint32_t, ActionSlot *slot) {
    // Matches a start with both parameters 1: TickFrontLights then finds each target equal to its
    // state and writes nothing. The comparison is exact, so a target of 2 would fade in again.
    slot->value = 1;
    slot->prior_value = 1;
}

void SetUpFrontLightsAuthored(uint32_t host, uint32_t object, ActionSlot *slot) {
    SetUpFrontLights(host, object, slot);
    slot->real_a = ReadAuthoredLevel(host, slot->layers[1]);
}
