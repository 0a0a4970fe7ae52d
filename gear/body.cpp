// Body slots: body pitch and bogie beams (slot 20), the door (slot 37), the level layer
// (slot 1) and the geometry query (slot 38).
#include <string.h>

#include "core/geometry.h"
#include "core/maths.h"
#include "gear/gear.h"

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the geometry record is handed out little-endian, as it is held in memory"
#endif

// Main-gear height (model units) from which the bogie beams hang at their fixed angle.
static const float kBogieHangHeight = 0.5f;
// Door leaf angle when open, deg (sent negated about z).
static const float kDoorOpenDeg = 130.0f;

// Turns a layer to the rotation (rx, ry, rz) in degrees, leaving its translation as it is.
static void Rotate(uint32_t host, uint32_t layer, float rx, float ry, float rz) {
    float rotation[4];
    KRTA_Set3D(rotation, rx, ry, rz, 0.0f);
    KRTAL_MoveLayer(host, layer, nullptr, rotation, 0, 0, 0);
}

int32_t HideLevelLayer(uint32_t host, uint32_t, ActionSlot *slot, intptr_t, intptr_t, float,
                       float) {
    KRTAL_SwitchLayer(host, slot->layers[0], 0);
    return 0;
}

// Bogie angle, deg: below the hang height the beams counter the pitch at the ground and tilt
// by 2 x hang angle per unit of height; from the hang height up (or for a NaN height) they hang
// at the fixed angle.
static float BogieAngle(float pitch_deg, float height) {
    const float hang = kBodyPitchPlan.bogie_hang_deg;
    if (height < kBogieHangHeight) return (height + height) * hang - pitch_deg;
    return hang;
}

int32_t SetBodyPitch(uint32_t host, uint32_t, ActionSlot *slot, intptr_t, intptr_t,
                     float param3, float param4) {
    Rotate(host, slot->layers[0], param3, 0.0f, 0.0f);
    // One rotation, built once, turns both bogie beams.
    const float b = BogieAngle(param3, param4);
    float bogie[4];
    KRTA_Set3D(bogie, kBodyPitchPlan.bogie_negated ? -b : b, 0.0f, 0.0f, 0.0f);
    KRTAL_MoveLayer(host, slot->layers[1], nullptr, bogie, 0, 0, 0);
    KRTAL_MoveLayer(host, slot->layers[2], nullptr, bogie, 0, 0, 0);
    return 0;
}

void TickDoorLinear(uint32_t host, uint32_t, ActionSlot *slot) {
    const float p = slot->progress;
    const float angle = kDoorOpenDeg * p;
    Rotate(host, slot->layers[1], 0.0f, 0.0f, -angle);
    KRTAL_SwitchLayer(host, slot->layers[0], p != 0.0f);
}

void TickDoorQuarterSine(uint32_t host, uint32_t, ActionSlot *slot) {
    const float p = slot->progress;
    KRTAL_SwitchLayer(host, slot->layers[0], p != 0.0f);
    float angle = 0.0f;
    if (p >= 1.0f)
        angle = kDoorOpenDeg;
    else if (p > 0.0f)
        angle = kDoorOpenDeg * KrtaSin(p * KRTA_PI / 2.0f);
    Rotate(host, slot->layers[1], 0.0f, 0.0f, -angle);
}

int32_t FillGeometryRecord(uint32_t, uint32_t, ActionSlot *, intptr_t param1, intptr_t, float,
                           float) {
    void *record = reinterpret_cast<void *>(param1);
    if (record) memcpy(record, &kGeometryRecord, sizeof kGeometryRecord);
    return 0;
}
