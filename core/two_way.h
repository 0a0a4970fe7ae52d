// The two-way start operation that several parts share (the spoilers, the thrust reversers, the
// door): a fixed-length run forward or backward.
#ifndef KRTA_TWO_WAY_H
#define KRTA_TWO_WAY_H

#include "core/action_table.h"

// Starts a fixed-length run forward (param1 nonzero) or backward (param1 zero) from the start
// of that direction, whatever the current position. Returns duration_ms.
int32_t StartTwoWay(uint32_t host, uint32_t object, ActionSlot *slot, intptr_t param1,
                    intptr_t param2, float param3, float param4);

#endif  // KRTA_TWO_WAY_H
