// Flaps (slot 23): trailing-edge panels and arms moved to a commanded setting over time, and
// the wing layer exchanged while the flaps are away from retracted.
#include "core/geometry.h"
#include "wing/settings.h"
#include "wing/wing.h"

// Run length of a whole travel of 100 percent, ms.
static const float kFlapFullTravelMs = 8000.0f;

// Slot 23's wing layers.
enum {
    FLAP_WING_RETRACTED = 0,  // "mainwing01": shown while the flaps rest retracted
    FLAP_WING_EXTENDED = 1    // "mainwing02": shown otherwise
};

int32_t StartFlaps(uint32_t, uint32_t, ActionSlot *slot, intptr_t param1, intptr_t, float,
                   float) {
    return StartSettingRun(slot, param1, kFlapFullTravelMs);
}

// One placement: factors times f or times the eased s.
static void PlaceFlapLayer(uint32_t host, const ActionSlot *slot, const FlapPlacement &row,
                           float f, float s) {
    const float k = row.fraction == FLAP_FOLLOWS_EASED ? s : f;
    float translation[4];
    float rotation[4];
    if (row.translates)
        KRTA_Set3D(translation, row.translation[0] * k, row.translation[1] * k,
                   row.translation[2] * k, 0.0f);
    KRTA_Set3D(rotation, row.rotation[0] * k, row.rotation[1] * k, row.rotation[2] * k, 0.0f);
    KRTAL_MoveLayer(host, slot->layers[row.layer], row.translates ? translation : nullptr,
                    rotation, 0, 0, 0);
}

void TickFlaps(uint32_t host, uint32_t, ActionSlot *slot) {
    const float f = SettingFraction(slot);
    const float s = SineOf(f * KRTA_PI / 2.0f);
    for (uint32_t i = 0; i < kFlapPlan.placement_count; ++i)
        PlaceFlapLayer(host, slot, kFlapPlan.placements[i], f, s);
    const int32_t retracted = RestsRetracted(slot);
    KRTAL_SwitchLayer(host, slot->layers[FLAP_WING_RETRACTED], retracted);
    KRTAL_SwitchLayer(host, slot->layers[FLAP_WING_EXTENDED], !retracted);
}
