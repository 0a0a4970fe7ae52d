// Wing and engine slots: spoilers, thrust reversers, flaps, slats, engine fans.
#ifndef KRTA_WING_H
#define KRTA_WING_H

#include "core/action_table.h"

// Bytes of the fan state block: four reals (engine 1 speed %, angle deg, engine 2 speed %,
// angle deg).
enum { FAN_STATE_BYTES = 16 };

// Starts a fixed-length run forward (param1 nonzero) or backward (param1 zero) from the start
// of that direction, whatever the current position. Returns duration_ms.
int32_t StartTwoWay(uint32_t host, uint32_t object, ActionSlot *slot, intptr_t param1,
                    intptr_t param2, float param3, float param4);

// Slot 28 registration: the fan state block, zero-filled, hung from work_a.
void SetUpFanState(uint32_t host, uint32_t object, ActionSlot *slot);

#endif  // KRTA_WING_H
