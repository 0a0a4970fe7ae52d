// Prints the byte sizes of the plug-ins' host-memory blocks on the build it was compiled for, as
// one JSON object on standard output. The trace comparison (compare_traces.py) runs this
// program of each build to learn how the blocks that hold addresses differ in size between a
// 64-bit native build and the 32-bit Windows build; blocks of any other kind must have the
// same size on both.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "core/action_table.h"

// Writes the sizes; returns 0.
int main() {
    printf("{\"pointer_bytes\": %u, \"action_table\": %u, \"slot_entry\": %u, "
           "\"short_record\": %u, \"full_record_base\": %u, \"layer_word\": %u}\n",
           unsigned(sizeof(void *)), unsigned(sizeof(ActionTable)),
           unsigned(sizeof(ActionSlot *)), unsigned(ACTION_SLOT_SHORT_SIZE),
           unsigned(offsetof(ActionSlot, layers)), unsigned(sizeof(uint32_t)));
    return 0;
}
