// Flight-phase sequences: slots 2 to 16, each a script that commands the part slots so that the
// aircraft takes the configuration of one step of a flight.
//
// Every sequence issues its commands with IssueCommand, strictly in the order of its script: each
// target's start operation, and for a timed target its first tick, runs before the next command.
// A sequence command carries an option in param1 (nonzero = yes, or a value passed on) and the
// main-gear height above the ground in param4 (model units); param2 and param3 are not read.
// Untimed sequences act only in their start operation and return 0. The five timed ones set
// running and elapsed_ms (never direction), return their run length, and command from their
// tick; a command during a run restarts it.
//
// The shared code reads each aircraft's pitch constants through kSequencePlan; each deliverable
// defines it in variants/NAME/sequences.cpp.
#ifndef KRTA_SEQUENCES_H
#define KRTA_SEQUENCES_H

#include "core/action_table.h"

// Body-pitch constants of one aircraft, in degrees.
struct SequencePlan {
    float approach_pitch_deg;     // pitch reached at the end of the landing configuration
    float flare_base_pitch_deg;   // flare pitch above the flare height
    float flare_pitch_gain_deg;   // flare pitch added from the flare height down to 0
};
extern const SequencePlan kSequencePlan;

// Slot 2: with the option, dimmable light 100 and switched light on; then wing lights on.
int32_t ExteriorLightsOn(uint32_t host, uint32_t object, ActionSlot *slot, intptr_t param1,
                         intptr_t param2, float param3, float param4);
// Slot 3: beacons on.
int32_t BeaconsOn(uint32_t host, uint32_t object, ActionSlot *slot, intptr_t param1,
                  intptr_t param2, float param3, float param4);
// Slot 4: front-light pair on with the option as the "frlight" setting; flaps 30; beacons on.
int32_t FrontLightsAndFlaps(uint32_t host, uint32_t object, ActionSlot *slot, intptr_t param1,
                            intptr_t param2, float param3, float param4);
// Slot 5: with the option, dimmable light 50; then landing lights 100.
int32_t LandingLightsOn(uint32_t host, uint32_t object, ActionSlot *slot, intptr_t param1,
                        intptr_t param2, float param3, float param4);
// Slot 6, timed: front-light pair on; the tick raises the pitch from 0 to 6 at height 0.
int32_t TakeoffRotation(uint32_t host, uint32_t object, ActionSlot *slot, intptr_t param1,
                        intptr_t param2, float param3, float param4);
void TickTakeoffRotation(uint32_t host, uint32_t object, ActionSlot *slot);
// Slot 7: pitch 6 at the commanded height.
int32_t LiftOff(uint32_t host, uint32_t object, ActionSlot *slot, intptr_t param1,
                intptr_t param2, float param3, float param4);
// Slot 8, timed: stores the height (real_a) and the aircraft's current pitch (real_b, degrees),
// then with the option dimmable light 100, switched light and strobes on; then beacons on, gear
// up, wing lights on, flaps 0, landing lights 0, front lights off. The tick brings the pitch
// linearly from real_b to 0 at height real_a.
int32_t CleanConfiguration(uint32_t host, uint32_t object, ActionSlot *slot, intptr_t param1,
                           intptr_t param2, float param3, float param4);
void TickCleanConfiguration(uint32_t host, uint32_t object, ActionSlot *slot);
// Slot 9: flaps 50, slats 50.
int32_t HalfFlaps(uint32_t host, uint32_t object, ActionSlot *slot, intptr_t param1,
                  intptr_t param2, float param3, float param4);
// Slot 10, timed: stores the height (real_a) and takes the gear's run length as its own; with
// the option dimmable light and strobes off; then flaps 100, slats 100, gear down, landing
// lights 100. The tick raises the pitch from 0 to the approach pitch at height real_a and at
// the end of the run switches the front-light pair on.
int32_t LandingConfiguration(uint32_t host, uint32_t object, ActionSlot *slot, intptr_t param1,
                             intptr_t param2, float param3, float param4);
void TickLandingConfiguration(uint32_t host, uint32_t object, ActionSlot *slot);
// Slot 11: the flare pitch of the commanded height, at that height.
int32_t Flare(uint32_t host, uint32_t object, ActionSlot *slot, intptr_t param1,
              intptr_t param2, float param3, float param4);
// Slot 12, timed: stores the option in value. The tick lowers the pitch from 6 to 0 at height
// 0 and at the end of the run, when value is nonzero, switches the front-light pair on with
// value as the "frlight" setting.
int32_t NoseLowering(uint32_t host, uint32_t object, ActionSlot *slot, intptr_t param1,
                     intptr_t param2, float param3, float param4);
void TickNoseLowering(uint32_t host, uint32_t object, ActionSlot *slot);
// Slot 13, timed: spoilers and reversers deploy; the tick stows both at the end of the run.
int32_t SpoilersAndReversers(uint32_t host, uint32_t object, ActionSlot *slot, intptr_t param1,
                             intptr_t param2, float param3, float param4);
void TickSpoilersAndReversers(uint32_t host, uint32_t object, ActionSlot *slot);
// Slot 14: with the option, dimmable light 100; then flaps 0, slats 0, landing lights 0.
int32_t FlapsAndLandingLightsOff(uint32_t host, uint32_t object, ActionSlot *slot,
                                 intptr_t param1, intptr_t param2, float param3, float param4);
// Slot 15: front lights off (both channels), beacons off.
int32_t FrontLightsAndBeaconsOff(uint32_t host, uint32_t object, ActionSlot *slot,
                                 intptr_t param1, intptr_t param2, float param3, float param4);
// Slot 16: dimmable light, switched light and wing lights off.
int32_t ExteriorLightsOff(uint32_t host, uint32_t object, ActionSlot *slot, intptr_t param1,
                          intptr_t param2, float param3, float param4);

// Flare pitch in degrees for a main-gear height in model units: the base pitch above the
// flare height, rising linearly by the gain from there to the ground. Heights below 0 are not
// clamped (the pitch goes on rising).
float FlarePitch(float height);

#endif  // KRTA_SEQUENCES_H
