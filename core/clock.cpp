// The action clock.
#include "core/clock.h"

// Slot numbers the list of timed slots covers; every number from here up is walked one by one.
enum { TIMED_LIST_LIMIT = 64 };

// The slots the slot map registers with a timing block and a tick operation, below
// TIMED_LIST_LIMIT: the only ones that can run. A slot without a timing block (a short record, or
// no record) is never served; one without a tick operation acts at once when commanded and never
// sets running (tests/core/clock_test.cpp holds every slot map to that). So the walk passes
// both by without reading their records; a record never changes its kind after registration.
struct TimedSlots {
    uint32_t count;                     // numbers in index
    uint8_t index[TIMED_LIST_LIMIT];    // the timed slot numbers, ascending
    uint8_t middle[TIMED_LIST_LIMIT];   // by entry of index: offset of a middle byte, bytes
    uint8_t last[TIMED_LIST_LIMIT];     // by entry of index: offset of the last byte, bytes
};

// Bytes of one cache line.
static const uint32_t CACHE_LINE_BYTES = 64;
// Bytes of a record that four prefetches a line apart at most reach: offsets 0, 64, 128, 192.
static const uint32_t PREFETCH_REACH_BYTES = 3 * CACHE_LINE_BYTES + 1;

static TimedSlots ListTimedSlots() {
    // A later row of the same number replaces the record of an earlier one: its kind decides.
    uint16_t record_bytes[TIMED_LIST_LIMIT] = {};  // 0: no timed slot of that number
    for (uint32_t i = 0; i < kSlotMap.row_count; ++i) {
        const SlotRow *row = kSlotMap.rows[i];
        if (row->index >= TIMED_LIST_LIMIT) continue;
        record_bytes[row->index] = row->full_record && row->tick_op
                                       ? uint16_t(ACTION_SLOT_FULL_SIZE(row->layer_count))
                                       : 0;
    }
    TimedSlots timed = {};
    for (uint32_t n = 0; n < TIMED_LIST_LIMIT; ++n) {
        if (!record_bytes[n]) continue;
        const uint32_t bytes = record_bytes[n];
        const uint32_t reach = bytes < PREFETCH_REACH_BYTES ? bytes : PREFETCH_REACH_BYTES;
        timed.index[timed.count] = uint8_t(n);
        timed.middle[timed.count] = uint8_t(reach - 1 < 2 * CACHE_LINE_BYTES ? reach - 1
                                                                             : 2 * CACHE_LINE_BYTES);
        timed.last[timed.count++] = uint8_t(reach - 1);
    }
    return timed;
}

// The deliverable's timed slots, listed once.
static const TimedSlots &TimedSlotList() {
    static const TimedSlots timed = ListTimedSlots();
    return timed;
}

// Moves one running slot on by step (or to its end for CLOCK_FINISH_AT_ONCE).
// Returns 1 when the run is finished by this step.
static int32_t StepRun(ActionSlot *slot, int32_t step) {
    const int32_t d = slot->duration_ms;
    if (step == CLOCK_FINISH_AT_ONCE) {
        slot->step_ms = d;
        slot->elapsed_ms = d;
        return !slot->looping;
    }
    // Summed in 64 bits: an elapsed time near the 32-bit limit plus a long step must not wrap.
    const int64_t elapsed = int64_t(slot->elapsed_ms) + step;
    slot->step_ms = step;
    if (elapsed < d) {
        slot->elapsed_ms = int32_t(elapsed);
        return 0;
    }
    if (slot->looping) {
        // Whole cycles the step spans are dropped; no tick runs for them.
        slot->elapsed_ms = d > 0 ? int32_t(elapsed % d) : 0;
        return 0;
    }
    slot->elapsed_ms = d;
    return 1;
}

// The run's fraction after a step: elapsed over duration (0 for a zero-length run), mirrored
// when the run goes backward.
static inline void SetProgress(ActionSlot *slot) {
    const int32_t d = slot->duration_ms;
    const float forward = d == 0 ? 0.0f : float(slot->elapsed_ms) / float(d);
    slot->progress = slot->direction < 0 ? 1.0f - forward : forward;
}

// Ends slot i's run after the tick of the step that finished it, when the table still holds
// that record: through a peer the tick may have torn the table down (the record is gone) or
// built it anew.
static inline void EndRunIfHeld(const ActionTable *table, uint32_t i, ActionSlot *slot) {
    if (table && i < table->count && table->slots && table->slots[i] == slot) slot->running = 0;
}

// Steps and ticks slot i of the record's table when it is a running timed slot.
static void ServeSlot(uint32_t host, uint32_t object, tagKRTAFILE *record, uint32_t i,
                      int32_t step) {
    ActionSlot *slot = FindSlot(record->actions, i);
    if (!slot || !slot->span || !slot->running) return;
    const int32_t finished = StepRun(slot, step);
    SetProgress(slot);
    if (slot->tick_op) slot->tick_op(host, object, slot);
    if (finished) EndRunIfHeld(record->actions, i, slot);
}

// Asks the memory system for every line of every timed slot's record at once, ahead of the
// walk: in a scene of many aircraft they are mostly out of the cache, and fetched together their
// misses overlap instead of each waiting for the tick before it. Changes nothing the plug-in or
// the host can observe.
static inline void PrefetchTimedRecords(const ActionTable *table, const TimedSlots &timed) {
    ActionSlot *const *slots = table->slots;
    const uint8_t *index = timed.index;
    uint32_t n = timed.count;
    while (n > 0 && index[n - 1] >= table->count) --n;
    for (uint32_t k = 0; k < n; ++k) {
        // A null entry gives prefetches of low addresses, which do nothing. Four points at most
        // a line apart from the first byte on reach every line of a record of up to 193 bytes
        // (the longest is 180); a longer record's further lines are fetched when read.
        const uintptr_t record = uintptr_t(slots[index[k]]);
        __builtin_prefetch(reinterpret_cast<const void *>(record));
        __builtin_prefetch(reinterpret_cast<const void *>(record + CACHE_LINE_BYTES));
        __builtin_prefetch(reinterpret_cast<const void *>(record + timed.middle[k]));
        __builtin_prefetch(reinterpret_cast<const void *>(record + timed.last[k]));
        // An empty statement the compiler must keep: without it the loop, having no effect
        // that the language sees, is dropped with its prefetches.
        __asm__ __volatile__("");
    }
}

int32_t AdvanceClock(uint32_t host, uint32_t object, tagKRTAFILE *record, int32_t step) {
    if (!record || step < CLOCK_FINISH_AT_ONCE) return 0;
    const TimedSlots &timed = TimedSlotList();
    const ActionTable *table = record->actions;
    // A table's count is nonzero only once its slot array is in place.
    if (!table || !table->slots) return 0;
    PrefetchTimedRecords(table, timed);
    // Ascending slot order, ending at the first number the table does not hold. An idle slot
    // changes nothing, so the table in hand serves until a tick has run: a tick may command
    // others (one it starts with a higher number is served in the same pass), and through a
    // peer even tear the table down or build it anew, so the table is read again after each.
    uint32_t count = table->count;
    ActionSlot *const *slots = table->slots;
    for (const uint8_t *index = timed.index, *end = index + timed.count; index != end; ++index) {
        const uint32_t i = *index;
        if (i >= count) return 0;
        ActionSlot *slot = slots[i];
        // A listed slot's record is full and has a tick operation (registration gives it one,
        // and nothing takes it away).
        if (!slot || !slot->running) continue;
        const int32_t finished = StepRun(slot, step);
        SetProgress(slot);
        slot->tick_op(host, object, slot);
        table = record->actions;
        if (!table || !table->slots) return 0;
        count = table->count;
        slots = table->slots;
        // The run this step finished ends, unless the tick took its record away with the
        // table (the slot number is read from the list again rather than kept across the tick).
        if (finished && *index < count && slots[*index] == slot) slot->running = 0;
    }
    // Slot numbers beyond the list, for a table that holds any.
    for (uint32_t i = TIMED_LIST_LIMIT; record->actions && i < record->actions->count; ++i)
        ServeSlot(host, object, record, i, step);
    return 0;
}

int32_t RemainingTime(uint32_t host, uint32_t object, int32_t index) {
    const ActionSlot *slot = GetSlot(host, object, uint32_t(index));
    if (!slot || !slot->span || !slot->running) return 0;
    if (slot->looping) return -1;
    return int32_t(int64_t(slot->duration_ms) - slot->elapsed_ms);
}
