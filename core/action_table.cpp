// The action table: slot lookup, growth and registration.
#include "core/action_table.h"

#include <string.h>

#include "core/platform.h"

// Keeps an object's slots as an array of pointers indexed by slot number, reached through the
// record fetched from the host on each call. Registration grows the array to cover the row's
// number, links in a zeroed record sized for the row, then fills it from the row, the layer
// lookups and last the setup operation. Growth moves only the pointers, so slot records keep their
// addresses.
ActionSlot *GetSlot(uint32_t host, uint32_t object, uint32_t index) {
    const tagKRTAFILE *record = FetchRecord(host, object);
    return record ? FindSlot(record->actions, index) : nullptr;
}

int32_t GrowTable(uint32_t host, ActionTable *table, uint32_t n) {
    if (table->count >= n) return 1;
    void *grown = KRTA_ResizeMemory(host, table->slots, n * sizeof(ActionSlot *));
    if (!grown) return 0;
    ActionSlot **slots = static_cast<ActionSlot **>(grown);
    // The host zero-fills the growth; clear it anyway so that no host can leave stale entries.
    for (uint32_t i = table->count; i < n; ++i) slots[i] = nullptr;
    table->slots = slots;
    table->count = n;
    return 1;
}

// Layer words a row's record carries: its lookups, at least one for a full record.
static uint32_t LayerWords(const SlotRow *row) {
    if (!row->full_record) return 0;
    // With no lookups the one word stays 0 from the memset in RegisterSlot.
    return row->layer_count ? row->layer_count : 1;
}

static void LookUpLayers(uint32_t host, uint32_t object, const SlotRow *row, ActionSlot *slot) {
    wchar_t formatted[LAYER_NAME_CHARS];
    for (uint32_t k = 0; k < row->layer_count; ++k) {
        const wchar_t *name = row->layer_format
                                  ? FormatLayerName(formatted, row->layer_format, int(k + 1))
                                  : row->layer_names[k];
        slot->layers[k] = name ? KRTAL_SearchLayer(host, object, name) : object;
    }
}

ActionSlot *RegisterSlot(uint32_t host, uint32_t object, const SlotRow *row) {
    tagKRTAFILE *record = FetchRecord(host, object);
    ActionTable *table = record ? record->actions : nullptr;
    if (!table || !GrowTable(host, table, row->index + 1)) return nullptr;

    const uint32_t words = LayerWords(row);
    const size_t size = row->full_record ? ACTION_SLOT_FULL_SIZE(words) : ACTION_SLOT_SHORT_SIZE;
    ActionSlot *slot = static_cast<ActionSlot *>(KRTA_AllocMemory(host, uint32_t(size)));
    // The table may already be longer here; its new entry stays null, so FindSlot reports no slot.
    if (!slot) return nullptr;
    memset(slot, 0, size);
    table->slots[row->index] = slot;

    slot->start_op = row->start_op;
    // Nonzero for every full record, since the clock takes 0 to mean no timing block: 0, 1 or 2
    // layers give 1, 5 give 4.
    slot->span = row->full_record ? (words > 1 ? words - 1 : 1) : 0;
    if (row->full_record) {
        slot->tick_op = row->tick_op;
        slot->duration_ms = row->duration_ms;
        slot->looping = row->looping;
    }
    // A short record ends at span, so storing layers there would write past its allocation.
    if (row->full_record) LookUpLayers(host, object, row, slot);
    if (row->setup_op) row->setup_op(host, object, slot);
    return slot;
}
