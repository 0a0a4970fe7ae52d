// Landing gear and body slots: gear, wheels and steering, body pitch, door, level layer,
// geometry query.
#ifndef KRTA_GEAR_H
#define KRTA_GEAR_H

#include "core/action_table.h"

// Slot 25 start: turns the nose wheel (layers[0]) to param3 degrees about y. Returns 0.
// Also called directly by the path step with slot 25's record.
int32_t SteerNoseWheel(uint32_t host, uint32_t object, ActionSlot *slot, intptr_t param1,
                       intptr_t param2, float param3, float param4);
// Slot 26 start: param1 nonzero starts free rolling; zero stops it and rolls the tyres by the
// distance param3 (model units, either sign). Returns 0. Also called directly by the path step
// with slot 26's record, param1 0 and the distance moved.
int32_t RollWheels(uint32_t host, uint32_t object, ActionSlot *slot, intptr_t param1,
                   intptr_t param2, float param3, float param4);

#endif  // KRTA_GEAR_H
