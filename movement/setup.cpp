// Registration steps of the movement slots.
#include "movement/movement.h"

// Stores record links and vehicle constants in the movement slots, where PathStep and PathRunTick
// read them at each step.
void SetUpPathStep(uint32_t host, uint32_t object, ActionSlot *slot) {
    slot->value = reinterpret_cast<uintptr_t>(GetSlot(host, object, SLOT_STEERING));
    slot->prior_value = reinterpret_cast<uintptr_t>(GetSlot(host, object, SLOT_WHEELS));
    slot->real_b = kPathVehicle.wheelbase_m;
    slot->real_c = kPathVehicle.steer_limit_deg;
    slot->real_d = kPathVehicle.steer_sweep_ms;
}

void SetUpPathRun(uint32_t host, uint32_t object, ActionSlot *slot) {
    // With a null link here, PathRunTick ends the run at its first tick.
    slot->value = reinterpret_cast<uintptr_t>(GetSlot(host, object, SLOT_PATH_STEP));
}
