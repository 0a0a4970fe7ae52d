// Landing lights (slot 33) in both forms, and the two front-light channels (slot 34).
#include "core/properties.h"
#include "lights/lights.h"

// --- Landing lights, fading between brightnesses ---------------------------------------------

int32_t StartLandingLightsBlend(uint32_t, uint32_t, ActionSlot *slot, intptr_t param1, intptr_t,
                                float, float) {
    slot->running = 1;
    slot->direction = 1;
    slot->elapsed_ms = 0;
    slot->value = BrightnessPercent(param1);
    return slot->duration_ms;
}

// Fraction of the full level at progress p between the prior brightness P and the commanded
// brightness V (percent): (P + (V - P) p) / 100, formed so that no difference is negative.
static float BlendedFraction(uint32_t prior, uint32_t commanded, float p) {
    const float v = float(commanded), q = float(prior);
    if (q <= v) return q / 100.0f + (v - q) / 100.0f * p;
    return q / 100.0f - (q - v) / 100.0f * p;
}

void TickLandingLightsBlend(uint32_t host, uint32_t, ActionSlot *slot) {
    const float p = slot->progress;
    const uint32_t commanded = uint32_t(slot->value);
    const int32_t shown = p != 0.0f || commanded != 0;
    const float fraction = BlendedFraction(uint32_t(slot->prior_value), commanded, p);
    const uint32_t lamps = kLandingLightPlan.lamp_count;
    for (uint32_t k = 0; k < lamps; ++k) KRTAL_SwitchLayer(host, slot->layers[k], shown);
    for (uint32_t k = 0; k < lamps; ++k) {
        const float full = FullLevelOf(slot, &kLandingLightPlan.full_levels[k]);
        WriteLightLevel(host, slot->layers[k], full * fraction);
    }
    if (p == 1.0f) slot->prior_value = slot->value;
}

// --- Landing lights, fading in forward and out backward --------------------------------------

int32_t StartLandingLightsReversing(uint32_t, uint32_t, ActionSlot *slot, intptr_t param1,
                                    intptr_t, float, float) {
    slot->running = 1;
    slot->elapsed_ms = 0;
    if (int32_t(param1) != 0) {
        slot->direction = 1;
        slot->value = BrightnessPercent(param1);
    } else {
        slot->direction = -1;
    }
    return slot->duration_ms;
}

void TickLandingLightsReversing(uint32_t host, uint32_t, ActionSlot *slot) {
    const float p = slot->progress;
    const float share = float(uint32_t(slot->value)) / 100.0f;
    for (uint32_t k = 0; k < kLandingLightPlan.lamp_count; ++k) {
        const float full = FullLevelOf(slot, &kLandingLightPlan.full_levels[k]);
        KRTAL_SwitchLayer(host, slot->layers[k], p != 0.0f);
        WriteLightLevel(host, slot->layers[k], full * share * p);
    }
}

// --- Front lights ----------------------------------------------------------------------------

// Layer words of slot 34.
enum { FRONT_LAYER_FRLIGHT = 0, FRONT_LAYER_PAIR_LEFT = 1, FRONT_LAYER_PAIR_RIGHT = 2 };

// Fully transparent, property-23 units.
static const float kTransparent = 255.0f;

int32_t StartFrontLights(uint32_t, uint32_t, ActionSlot *slot, intptr_t param1, intptr_t param2,
                         float, float) {
    slot->running = 1;
    slot->elapsed_ms = 0;
    slot->work_a = uint32_t(int32_t(param1));
    slot->work_b = uint32_t(int32_t(param2));
    return slot->duration_ms;
}

// Pair channel: level fades in towards on, out towards off; state follows at progress 1.
static void TickFrontPair(uint32_t host, ActionSlot *slot, float p) {
    if (slot->work_a == slot->value) return;
    const float full = FullLevelOf(slot, &kFrontLightPlan.pair);
    const float level = slot->work_a != 0 ? full * p : full * (1.0f - p);
    WriteLightLevel(host, slot->layers[FRONT_LAYER_PAIR_LEFT], level);
    WriteLightLevel(host, slot->layers[FRONT_LAYER_PAIR_RIGHT], level);
    if (p == 1.0f) slot->value = slot->work_a;
}

// "frlight" channel: transparency falls towards on, rises towards off; state follows at 1.
static void TickFrontLamp(uint32_t host, ActionSlot *slot, float p) {
    if (slot->work_b == slot->prior_value) return;
    const float t = slot->work_b != 0 ? kTransparent - kTransparent * p : kTransparent * p;
    WriteTransparency(host, slot->layers[FRONT_LAYER_FRLIGHT], int32_t(t));
    if (p == 1.0f) slot->prior_value = slot->work_b;
}

void TickFrontLights(uint32_t host, uint32_t, ActionSlot *slot) {
    const float p = slot->progress;
    TickFrontPair(host, slot, p);
    TickFrontLamp(host, slot, p);
}
