// Anti-collision beacons (slot 30): a one-second cycle of two half-sine flashes.
#include "core/geometry.h"
#include "core/maths.h"
#include "core/properties.h"
#include "lights/lights.h"

// Each flash lasts this fraction of the cycle; the upper beacon flashes first.
static const float kFlashShare = 0.1f;
// End of the lower beacon's flash, fraction of the cycle.
static const float kLowerFlashEnd = 0.2f;

int32_t StartBeacons(uint32_t host, uint32_t, ActionSlot *slot, intptr_t param1, intptr_t,
                     float, float) {
    const int32_t on = int32_t(param1) != 0;
    if (on) {
        slot->elapsed_ms = 0;
        slot->running = 1;
    } else {
        slot->running = 0;
    }
    KRTAL_SwitchLayer(host, slot->layers[0], on);
    KRTAL_SwitchLayer(host, slot->layers[1], on);
    return -1;
}

// Level of a half-sine flash at phase (0..1 across the flash) peaking at full.
static float FlashLevel(float phase, float full) {
    return KrtaSin(phase * KRTA_PI) * full;
}

void TickBeacons(uint32_t host, uint32_t, ActionSlot *slot) {
    const float p = slot->progress;
    float upper = 0.0f, lower = 0.0f;
    if (p < kFlashShare)
        upper = FlashLevel(p / kFlashShare, FullLevelOf(slot, &kBeaconPlan.upper));
    else if (p < kLowerFlashEnd)
        lower = FlashLevel((p - kFlashShare) / kFlashShare, FullLevelOf(slot, &kBeaconPlan.lower));
    WriteLightLevel(host, slot->layers[0], upper);
    WriteLightLevel(host, slot->layers[1], lower);
}
