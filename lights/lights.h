// Exterior lamp slots: beacons, landing and front lights, switched lights, strobes.
#ifndef KRTA_LIGHTS_H
#define KRTA_LIGHTS_H

#include "core/action_table.h"

// Slot 30 registration: full level 3.0 written into both beacons, then read back into
// real_a (upper) and real_b (lower).
void SetUpBeaconLevels(uint32_t host, uint32_t object, ActionSlot *slot);
// Slot 33 registration: real_a and real_b take the authored levels of layers 0 and 2.
void SetUpLandingLightLevels(uint32_t host, uint32_t object, ActionSlot *slot);
// Slot 34 registration: both channels start on (value, prior_value = 1).
void SetUpFrontLights(uint32_t host, uint32_t object, ActionSlot *slot);
// Slot 34 registration as SetUpFrontLights, and real_a takes layer 1's authored level.
void SetUpFrontLightsAuthored(uint32_t host, uint32_t object, ActionSlot *slot);

#endif  // KRTA_LIGHTS_H
