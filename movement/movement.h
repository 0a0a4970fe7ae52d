// Scripted movement: the path step, the ground path run and the landing run.
//
// Ground geometry lies in the x-z plane with y up; a heading phi in degrees is the direction
// (sin phi, cos phi) in (x, z), and a layer travelling with heading H is turned to the yaw H - 180.
// Distances are metres, speeds m/s unless a field says km/h.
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

// Slot 40 registration: value and prior_value take the records of slots 25 and 26; real_b to
// real_d the vehicle's constants (real_a is not read and stays 0).
void SetUpPathStep(uint32_t host, uint32_t object, ActionSlot *slot);
// Slot 41 registration: value takes the record of slot 40.
void SetUpPathRun(uint32_t host, uint32_t object, ActionSlot *slot);

// Slot 40 start: one clock step of a two-axle vehicle driving the PathState at param1 toward its
// target. param2 is the step in ms (unsigned; 0 only refreshes the front point), param3 the
// arrival radius in m (0: twice the distance covered per second). The record is self-steered
// unless towing_tug is set, in which case the step is TowedPathStep. slot is slot 40's record:
// real_b wheelbase (m), real_c steering limit (deg), real_d sweep time (ms), value and
// prior_value the steering and tyre records. Returns 1 when the vehicle moved (or the step was
// 0); 0 when the target is within reach, the tug answered 0 or param1 is null, and then nothing
// but the front point has changed (a null record is not touched at all).
int32_t PathStep(uint32_t host, uint32_t object, ActionSlot *slot, intptr_t param1,
                 intptr_t param2, float param3, float param4);
// The towed form of the step on the aircraft's record: the tug object drives its own copy of
// the record one step (command 40 through the host), the tow bar trails from the tug's hook, and
// the aircraft's nose gear is pulled to the bar's far end. Returns 0, with nothing moved, when
// the tug answers 0; 1 otherwise. step_ms is passed to the tug unchanged.
int32_t TowedPathStep(uint32_t host, ActionSlot *slot, PathState *state, intptr_t step_ms);

// Slot 41 start: param1 0 stops the ground path run (nothing else changes); otherwise starts it
// afresh at param2 km/h (unsigned), towed by the scene's tug "atl" when param4 is not 0 and the
// tug exists. The run's record is the one PathState of this loaded module. Returns -1.
int32_t PathRunStart(uint32_t host, uint32_t object, ActionSlot *slot, intptr_t param1,
                     intptr_t param2, float param3, float param4);
// Slot 41 tick: one path step of step_ms on the module's record; passes to the next waypoint
// (prior_value) whenever the step reports the current one reached, and ends the run after the
// last. Ends the run at once, stepping nothing, when the record now serves another object.
void PathRunTick(uint32_t host, uint32_t object, ActionSlot *slot);

// Slot 42 start: a landing run of the layer param2 from param3 m before the touchdown point at
// 200 km/h; param1 is passed on to the flight-phase sequences. Commands 8, 9 and 10 to the own
// object through the host, each finished at once. Returns -1.
int32_t LandingRunStart(uint32_t host, uint32_t object, ActionSlot *slot, intptr_t param1,
                        intptr_t param2, float param3, float param4);
// Slot 42 tick: the phase command for the distance at the start of the tick, braking past the
// braking point, the move along -z with height profile and roll rocking, and the touchdown
// notice to "Slip" on the first tick on the ground.
void LandingRunTick(uint32_t host, uint32_t object, ActionSlot *slot);

#endif  // KRTA_MOVEMENT_H
