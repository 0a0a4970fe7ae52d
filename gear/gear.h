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

#endif  // KRTA_GEAR_H
