// Landing gear and body slots: gear, wheels and steering, body pitch, door, level layer,
// geometry query.
//
// The shared code here reads each aircraft's constants through the extern plans below; each
// deliverable defines them in variants/NAME/gear.cpp.
#ifndef KRTA_GEAR_H
#define KRTA_GEAR_H

#include "core/action_table.h"

// Tyre sizes of one aircraft.
struct WheelPlan {
    float nose_circumference;   // nose tyre circumference, model units
    float main_circumference;   // main-gear tyre circumference, model units
};
extern const WheelPlan kWheelPlan;

// Nose gear constants of one aircraft. The nose gear's choreography is shared; only these differ.
struct NoseGearPlan {
    float strut_retracted_deg;     // strut angle about x while retracted, deg
    float second_doors_open_deg;   // second door pair's angle once open, deg
    float second_doors_threshold;  // T: the second pair opens while 1 - d falls from 1 to T,
                                   //   d the fraction of the middle phase done, 0..1
    float strut_swing_start;       // share of the middle phase before the strut swings, 0..1
    float strut_swing_span;        // share of the middle phase the strut swings over, 0..1
                                   //   (1 minus strut_swing_start, as its own constant)
    float door_signs[4];           // sign of each door layer's angle (layers 1 to 4): +1 or -1
};

// Moves the main-gear layers (7 to the last) for gear progress P (0 retracted, 1 extended).
typedef void (*MainGearOp)(uint32_t host, const ActionSlot *slot, float progress);

// Landing gear (slot 27) constants of one aircraft.
struct GearPlan {
    NoseGearPlan nose;
    MainGearOp move_main_gear;     // the aircraft's main-gear design
    int32_t sets_bogie_hang;       // 1: StartGear sets real_a to bogie_hang_deg; 0: real_a unused
    float bogie_hang_deg;          // bogie beams' hang angle after an extension, deg
};
extern const GearPlan kGearPlan;

// Body pitch (slot 20) constants of one aircraft.
struct BodyPitchPlan {
    float bogie_hang_deg;          // bogie angle from a main-gear height of 0.5 up, deg
    bool bogie_negated;            // the bogie rotation is sent as -b (a NaN's sign flips too)
};
extern const BodyPitchPlan kBodyPitchPlan;

// The description that slot 38 hands out: two points of this aircraft and a scale factor.
extern const GeometryRecord kGeometryRecord;

// Slot 1 start: hides layers[0], whatever the parameters. Returns 0.
int32_t HideLevelLayer(uint32_t host, uint32_t object, ActionSlot *slot, intptr_t param1,
                       intptr_t param2, float param3, float param4);

// Slot 20 start: pitches the aircraft (layers[0]) to param3 degrees about x and tilts the two
// bogie beams (layers 1 and 2) for the main-gear height param4 (model units). Returns 0.
int32_t SetBodyPitch(uint32_t host, uint32_t object, ActionSlot *slot, intptr_t param1,
                     intptr_t param2, float param3, float param4);

// Slot 25 start: turns the nose wheel (layers[0]) to param3 degrees about y. Returns 0.
// Also called directly by the path step with slot 25's record.
int32_t SteerNoseWheel(uint32_t host, uint32_t object, ActionSlot *slot, intptr_t param1,
                       intptr_t param2, float param3, float param4);
// Slot 26 start: param1 nonzero starts free rolling; zero stops it and rolls the tyres by the
// distance param3 (model units, either sign). Returns 0. Also called directly by the path step
// with slot 26's record, param1 0 and the distance moved.
int32_t RollWheels(uint32_t host, uint32_t object, ActionSlot *slot, intptr_t param1,
                   intptr_t param2, float param3, float param4);
// Slot 26 tick while rolling freely: rolls the tyres by one model unit per second of the
// latest clock step and keeps free rolling on.
void TickWheels(uint32_t host, uint32_t object, ActionSlot *slot);

// Slot 27 start: a full 12 s gear run, extending (param1 nonzero) from retracted or retracting
// (param1 zero) from extended, whatever the current position. Returns 0.
int32_t StartGear(uint32_t host, uint32_t object, ActionSlot *slot, intptr_t param1,
                  intptr_t param2, float param3, float param4);
// Slot 27 tick: places the nose and main gear for progress (0 retracted, 1 extended).
void TickGear(uint32_t host, uint32_t object, ActionSlot *slot);
// Main-gear designs for GearPlan.move_main_gear.
// Doors, wing doors and struts folding with a triple-sine easing, then the two bogie beams
// (layers 17 and 18) tilted by progress times real_a.
void MoveBogieMainGear(uint32_t host, const ActionSlot *slot, float progress);
// Doors opening, struts swinging, doors closing, in three phases (layers 7 to 16).
void MoveThreePhaseMainGear(uint32_t host, const ActionSlot *slot, float progress);

// Slot 37 ticks: door leaf (layers[1]) swung to -130 degrees about z by progress, layers[0]
// shown while the door is not closed.
// Linear swing; moves the leaf, then switches layers[0].
void TickDoorLinear(uint32_t host, uint32_t object, ActionSlot *slot);
// Quarter-sine swing (fast at first, slowing into the open position); switches layers[0],
// then moves the leaf.
void TickDoorQuarterSine(uint32_t host, uint32_t object, ActionSlot *slot);

// Slot 38 start: copies kGeometryRecord into the caller's GeometryRecord at the address param1.
// A null address writes nothing. Returns 0.
int32_t FillGeometryRecord(uint32_t host, uint32_t object, ActionSlot *slot, intptr_t param1,
                           intptr_t param2, float param3, float param4);

#endif  // KRTA_GEAR_H
