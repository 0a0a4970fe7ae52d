// Nose-wheel steering (slot 25) and tyre rotation (slot 26).
//
// Slot 26 keeps two rolling angles in degrees, each in [0, 360): real_a for the nose tyres
// (layers 0 and 1) and real_b for the main-gear tyres (layers 2 to 9). The host is sent the
// negated angle about x.
#include <math.h>

#include "core/geometry.h"
#include "gear/gear.h"

enum {
    NOSE_TYRE_FIRST = 0,
    NOSE_TYRE_LAST = 1,
    MAIN_TYRE_FIRST = 2,
    MAIN_TYRE_LAST = 9
};

int32_t SteerNoseWheel(uint32_t host, uint32_t, ActionSlot *slot, intptr_t, intptr_t,
                       float param3, float) {
    float rotation[4];
    KRTA_Set3D(rotation, 0.0f, param3, 0.0f, 0.0f);
    KRTAL_MoveLayer(host, slot->layers[0], nullptr, rotation, 0, 0, 0);
    return 0;
}

// The rolling angle after rolling distance on a tyre of that circumference, in [0, 360); the
// sum is rounded to single precision before the wrap. A NaN distance leaves the angle as it
// was: a NaN angle would otherwise be kept for good and sent to the host on every later roll.
// An infinite distance wraps to 0.
static float RolledAngle(float angle, float distance, float circumference) {
    const float turned = distance / circumference * 360.0f + angle;
    if (isnan(turned)) return angle;
    return WrapDegrees(turned);
}

// Sends the rotation (-angle, 0, 0) to layers first..last in index order.
static void TurnTyres(uint32_t host, const ActionSlot *slot, int first, int last, float angle) {
    float rotation[4];
    KRTA_Set3D(rotation, -angle, 0.0f, 0.0f, 0.0f);
    for (int i = first; i <= last; ++i)
        KRTAL_MoveLayer(host, slot->layers[i], nullptr, rotation, 0, 0, 0);
}

int32_t RollWheels(uint32_t host, uint32_t, ActionSlot *slot, intptr_t param1, intptr_t,
                   float param3, float) {
    if (int32_t(param1) != 0) {
        slot->running = 1;
        slot->elapsed_ms = 0;
        return 0;
    }
    slot->running = 0;
    slot->real_a = RolledAngle(slot->real_a, param3, kWheelPlan.nose_circumference);
    TurnTyres(host, slot, NOSE_TYRE_FIRST, NOSE_TYRE_LAST, slot->real_a);
    slot->real_b = RolledAngle(slot->real_b, param3, kWheelPlan.main_circumference);
    TurnTyres(host, slot, MAIN_TYRE_FIRST, MAIN_TYRE_LAST, slot->real_b);
    return 0;
}

void TickWheels(uint32_t host, uint32_t object, ActionSlot *slot) {
    const float distance = float(slot->step_ms) / 1000.0f;
    RollWheels(host, object, slot, 0, 0, distance, 0.0f);
    slot->running = 1;
}
