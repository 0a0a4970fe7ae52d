// Slats (slot 24): leading-edge panels moved to a commanded setting over time along the
// aircraft's own path, and the layer "slat" shown while they are away from retracted.
#include "core/geometry.h"
#include "wing/settings.h"
#include "wing/wing.h"

// Run length of a whole travel of 100 percent, ms.
static const float kSlatFullTravelMs = 4000.0f;

// Slot 24's layer shown while the slats are away from retracted.
enum { SLAT_COVER = 0 };

int32_t StartSlats(uint32_t, uint32_t, ActionSlot *slot, intptr_t param1, intptr_t, float,
                   float) {
    return StartSettingRun(slot, param1, kSlatFullTravelMs);
}

// One panel: translation (x tx, y ty, z tz), rotation (0, 0, roll r) or null when it does not
// roll.
static void PlaceSlatPanel(uint32_t host, const ActionSlot *slot, const SlatPanel &panel,
                           float tx, float ty, float tz, float r) {
    float translation[4];
    float rotation[4];
    KRTA_Set3D(translation, panel.translation[0] * tx, panel.translation[1] * ty,
               panel.translation[2] * tz, 0.0f);
    if (panel.rolls) KRTA_Set3D(rotation, 0.0f, 0.0f, panel.roll_deg * r, 0.0f);
    KRTAL_MoveLayer(host, slot->layers[panel.layer], translation,
                    panel.rolls ? rotation : nullptr, 0, 0, 0);
}

void PlaceSlatsOnCurve(uint32_t host, const ActionSlot *slot, const SlatPlan *plan, float f) {
    const float c = 1.0f - CosineOf(f * KRTA_PI / 2.0f);
    for (uint32_t i = 0; i < plan->panel_count; ++i)
        PlaceSlatPanel(host, slot, plan->panels[i], c, c, f, f);
}

void PlaceSlatsOnQuarterCircle(uint32_t host, const ActionSlot *slot, const SlatPlan *plan,
                               float f) {
    const float lift = 1.0f - CosineOf(f * KRTA_PI / 2.0f);
    const float reach = SineOf(f * KRTA_PI / 2.0f);
    const float h = (1.0f - CosineOf(f * KRTA_PI)) * 0.5f;
    for (uint32_t i = 0; i < plan->panel_count; ++i)
        PlaceSlatPanel(host, slot, plan->panels[i], lift, lift, reach, h);
}

void TickSlats(uint32_t host, uint32_t, ActionSlot *slot) {
    kSlatPlan.place_panels(host, slot, &kSlatPlan, SettingFraction(slot));
    KRTAL_SwitchLayer(host, slot->layers[SLAT_COVER], !RestsRetracted(slot));
}
