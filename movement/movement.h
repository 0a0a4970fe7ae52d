// Scripted movement: the path step, the ground path run and the landing run.
#ifndef KRTA_MOVEMENT_H
#define KRTA_MOVEMENT_H

#include "core/action_table.h"

// Constants of the vehicle that the path step drives.
struct PathVehicle {
    float wheelbase_m;        // front to rear reference point, m
    float steer_limit_deg;    // largest steering angle, deg
    float steer_sweep_ms;     // time for the steering to sweep steer_limit_deg, ms
};

// Defined by the deliverable's variant.
extern const PathVehicle kPathVehicle;

// Slot numbers the movement slots reach directly.
enum {
    STEER_SLOT = 25,      // nose-wheel steering
    WHEELS_SLOT = 26,     // tyre rotation
    PATH_STEP_SLOT = 40   // the path step
};

// Slot 40 registration: value and prior_value take the records of slots 25 and 26; real_b to
// real_d the vehicle's constants (real_a is not read and stays 0).
void SetUpPathStep(uint32_t host, uint32_t object, ActionSlot *slot);
// Slot 41 registration: value takes the record of slot 40.
void SetUpPathRun(uint32_t host, uint32_t object, ActionSlot *slot);

#endif  // KRTA_MOVEMENT_H
