// Switched lights: wing lights (31), dimmable light (32), switched light (35), strobes (36).
#include "core/properties.h"
#include "lights/lights.h"

// Fully transparent, property-23 units.
static const float kTransparent = 255.0f;
// Layer words of slot 31: "wglightl", "wglightr", "ldlightb".
enum { WING_LIGHT_LAYERS = 3 };

int32_t SwitchWingLights(uint32_t host, uint32_t, ActionSlot *slot, intptr_t param1, intptr_t,
                         float, float) {
    const int32_t on = int32_t(param1) != 0;
    // Keeps the parameter itself; FlashAt lets the strobes light the scene only while this is
    // nonzero.
    slot->value = uint32_t(int32_t(param1));
    for (uint32_t k = 0; k < WING_LIGHT_LAYERS; ++k) KRTAL_SwitchLayer(host, slot->layers[k], on);
    return 0;
}

// Transparency of a lamp at brightness percent (0..100): 0 opaque at 100 %, truncated.
static int32_t TransparencyFor(uint32_t percent) {
    // percent must not exceed 100, or the unsigned subtraction wraps. For 50: 50 / 100 * 255 =
    // 127.5, cut to 127.
    return int32_t(float(100u - percent) / 100.0f * kTransparent);
}

int32_t SetDimmableLight(uint32_t host, uint32_t, ActionSlot *slot, intptr_t param1, intptr_t,
                         float, float) {
    // Tested before clamping, so a negative value does not hide the lamp: -5 clamps to 0 % and is
    // shown at transparency 255.
    if (int32_t(param1) == 0) {
        KRTAL_SwitchLayer(host, slot->layers[0], 0);
        return 0;
    }
    // Written before the layer is shown, so the lamp does not appear with an earlier setting's
    // transparency.
    WriteTransparency(host, slot->layers[0], TransparencyFor(ClampPercent(param1)));
    KRTAL_SwitchLayer(host, slot->layers[0], 1);
    return 0;
}

int32_t SwitchLight(uint32_t host, uint32_t, ActionSlot *slot, intptr_t param1, intptr_t, float,
                    float) {
    KRTAL_SwitchLayer(host, slot->layers[0], int32_t(param1) != 0);
    return 0;
}

int32_t SwitchStrobes(uint32_t, uint32_t, ActionSlot *slot, intptr_t param1, intptr_t, float,
                      float) {
    if (int32_t(param1) != 0) {
        // LightScene requires running but takes the flash position from the beacon slot's
        // progress, so a restart here does not shift the strobe light in the scene.
        slot->running = 1;
        slot->elapsed_ms = 0;
    } else {
        slot->running = 0;
    }
    return -1;
}

void TickStrobes(uint32_t, uint32_t, ActionSlot *) {}
