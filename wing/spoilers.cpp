// Spoilers (slot 21) and thrust reversers (slot 22): one-second two-way runs started by
// StartTwoWay; progress 0 is stowed, 1 fully deployed.
#include "wing/wing.h"

// Spoiler panel angle at full deployment, deg about x (sent negated).
static const float kSpoilerFullDeg = 80.0f;
// Reverser slide at full deployment, model units along z.
static const float kReverserTravel = 0.5f;

// Slot 22's layers.
enum {
    REVERSER_ENGINE_ON = 0,   // shown while the reversers are out of the stowed position
    REVERSER_ENGINE_OFF = 1,  // shown while they are stowed
    REVERSER_FIRST = 2,       // the two sliding reverser layers
    REVERSER_COUNT = 2
};

// Shows or hides every layer of the given action, in table order.
static void SwitchSpoilerLayers(uint32_t host, const ActionSlot *slot, int32_t visible) {
    for (uint32_t i = 0; i < kSpoilerPlan.layer_count; ++i) {
        const SpoilerLayer &row = kSpoilerPlan.layers[i];
        if (row.action == SPOILER_SWITCH) KRTAL_SwitchLayer(host, slot->layers[row.layer], visible);
    }
}

// Places every panel with the rotation, in table order.
static void MoveSpoilerPanels(uint32_t host, const ActionSlot *slot, const float *rotation) {
    for (uint32_t i = 0; i < kSpoilerPlan.layer_count; ++i) {
        const SpoilerLayer &row = kSpoilerPlan.layers[i];
        if (row.action == SPOILER_MOVE)
            KRTAL_MoveLayer(host, slot->layers[row.layer], nullptr, rotation, 0, 0, 0);
    }
}

void TickSpoilers(uint32_t host, uint32_t, ActionSlot *slot) {
    const float p = slot->progress;
    const int32_t deployed = p != 0.0f;
    // Stowed is exactly (0, 0, 0): no negative zero.
    const float angle = deployed ? -kSpoilerFullDeg * p : 0.0f;
    float rotation[4];
    KRTA_Set3D(rotation, angle, 0.0f, 0.0f, 0.0f);
    SwitchSpoilerLayers(host, slot, deployed);
    MoveSpoilerPanels(host, slot, rotation);
}

void TickReversers(uint32_t host, uint32_t, ActionSlot *slot) {
    const float p = slot->progress;
    const int32_t deployed = p != 0.0f;
    KRTAL_SwitchLayer(host, slot->layers[REVERSER_ENGINE_ON], deployed);
    KRTAL_SwitchLayer(host, slot->layers[REVERSER_ENGINE_OFF], !deployed);
    float translation[4];
    KRTA_Set3D(translation, 0.0f, 0.0f, kReverserTravel * p, 0.0f);
    for (uint32_t k = 0; k < REVERSER_COUNT; ++k)
        KRTAL_MoveLayer(host, slot->layers[REVERSER_FIRST + k], translation, nullptr, 0, 0, 0);
}
