// The entry point and command dispatch.
#include "core/dispatch.h"

#include <string.h>

#include "core/clock.h"
#include "core/reset.h"

// Shows a freshly started run's first frame: step 0, progress at the start end.
static void PrimeRun(uint32_t host, uint32_t object, ActionSlot *slot) {
    slot->elapsed_ms = 0;
    slot->step_ms = 0;
    // The direction is read after the start operation has returned, so a run it set going
    // backwards (direction -1) begins at 1.0 and any other at 0.0.
    slot->progress = slot->direction < 0 ? 1.0f : 0.0f;
    slot->tick_op(host, object, slot);
}

int32_t DispatchCommand(uint32_t host, uint32_t object, tagKRTAFILE *record) {
    if (!record || !record->actions) return 0;
    // Code 0 is taken before the slot lookup, so a slot numbered 0 can't be started from here.
    if (record->command == 0) {
        ResetToRest(host, object);
        return 0;
    }
    ActionSlot *slot = FindSlot(record->actions, uint32_t(record->command));
    if (!slot || !slot->start_op) return 0;
    // Local copies keep this command's parameters intact even if the start operation issues
    // another command, which overwrites the same record fields.
    const intptr_t p1 = record->param1, p2 = record->param2;
    const float p3 = record->param3, p4 = record->param4;
    const int32_t result = slot->start_op(host, object, slot, p1, p2, p3, p4);
    // The slot is read again after its start operation, so that operation must not tear the table
    // down.
    if (slot->span && slot->running && slot->tick_op) PrimeRun(host, object, slot);
    return result;
}

int32_t IssueCommand(uint32_t host, uint32_t object, int32_t code, intptr_t p1, intptr_t p2,
                     float p3, float p4) {
    tagKRTAFILE *record = FetchRecord(host, object);
    if (!record) return 0;
    record->command = code;
    record->param1 = p1;
    record->param2 = p2;
    record->param3 = p3;
    record->param4 = p4;
    // This bypasses the entry point's switch, so a code such as CMD_TERMINATE would only be looked
    // up as a slot number here.
    return DispatchCommand(host, object, record);
}

uint32_t BuildActionTable(uint32_t host, uint32_t object, tagKRTAFILE *record) {
    if (record->actions) return 1;
    ActionTable *table = static_cast<ActionTable *>(KRTA_AllocMemory(host, sizeof(ActionTable)));
    if (!table) return 0;
    memset(table, 0, sizeof *table);
    // Attached before registration and reset, because DispatchCommand ignores every command while
    // the record has no table.
    record->actions = table;
    // A zero-size block matches the count of 0 left by the memset.
    table->slots = static_cast<ActionSlot **>(KRTA_AllocMemory(host, 0));
    for (uint32_t i = 0; i < kSlotMap.row_count; ++i) RegisterSlot(host, object, kSlotMap.rows[i]);
    ResetToRest(host, object);
    // Comes after the reset so that runs the reset leaves going are finished too.
    AdvanceClock(host, object, record, CLOCK_FINISH_AT_ONCE);
    return 1;
}

// Releases the blocks that registration hung from slots' work_a, each slot looked up afresh
// through the host's record (one record fetch per such slot, before its release).
static void ReleaseWorkBlocks(uint32_t host, uint32_t object) {
    for (uint32_t i = 0; i < kSlotMap.row_count; ++i) {
        const SlotRow *row = kSlotMap.rows[i];
        // Only rows marked as owners have an allocation in work_a; other slots' values are left
        // alone.
        if (!row->owns_work_block) continue;
        ActionSlot *slot = GetSlot(host, object, row->index);
        if (slot && slot->work_a) {
            KRTA_FreeMemory(host, reinterpret_cast<void *>(slot->work_a));
            slot->work_a = 0;
        }
    }
}

uint32_t DestroyActionTable(uint32_t host, uint32_t object, tagKRTAFILE *record) {
    ActionTable *table = record->actions;
    if (!table) return 1;
    for (uint32_t i = 0; i < table->count; ++i) {
        ActionSlot *slot = table->slots[i];
        if (slot && slot->span) slot->running = 0;
    }
    // Must run while the slots exist and the record still points to the table, since GetSlot finds
    // them through it.
    ReleaseWorkBlocks(host, object);
    for (uint32_t i = 0; i < table->count; ++i)
        if (table->slots[i]) KRTA_FreeMemory(host, table->slots[i]);
    if (table->slots) KRTA_FreeMemory(host, table->slots);
    KRTA_FreeMemory(host, table);
    // Lets a later CMD_INIT build afresh and a repeated CMD_TERMINATE return at once.
    record->actions = nullptr;
    return 1;
}

extern "C" KRTA_EXPORT uint32_t KRTA_CALL KRTAACTIONINTERFACE(uint32_t host, uint32_t object,
                                                              tagKRTAFILE *record) {
    if (!record) return 0;
    switch (record->command) {
        case CMD_INIT: return BuildActionTable(host, object, record);
        case CMD_TERMINATE: return DestroyActionTable(host, object, record);
        case CMD_ADVANCE: return uint32_t(AdvanceClock(host, object, record, int32_t(record->param1)));
        case CMD_REMAINING: return uint32_t(RemainingTime(host, object, int32_t(record->param1)));
        case CMD_LIGHTING:
            if (kSlotMap.lighting_op) kSlotMap.lighting_op(host, object);
            return 0;
        // Command 0, the reset, also arrives here.
        default: return uint32_t(DispatchCommand(host, object, record));
    }
}
