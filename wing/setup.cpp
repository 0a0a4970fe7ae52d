// Registration steps of the wing and engine slots.
#include <string.h>

#include "wing/wing.h"

void SetUpFanState(uint32_t host, uint32_t, ActionSlot *slot) {
    void *block = KRTA_AllocMemory(host, FAN_STATE_BYTES);
    if (block) memset(block, 0, FAN_STATE_BYTES);
    slot->work_a = reinterpret_cast<uintptr_t>(block);
}
