// The two-way start operation shared by the spoilers, the thrust reversers and the door.
#include "core/two_way.h"

int32_t StartTwoWay(uint32_t, uint32_t, ActionSlot *slot, intptr_t param1, intptr_t, float, float) {
    slot->running = 1;
    slot->elapsed_ms = 0;
    slot->direction = int32_t(param1) != 0 ? 1 : -1;
    return slot->duration_ms;
}
