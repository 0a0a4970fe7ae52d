// Action slots: the numbered records that hold everything a plug-in does for one aircraft.
//
// The slots of one object live in an ActionTable hung from the object's tagKRTAFILE, in host
// memory. A slot number is the command code that starts it. Generic fields are read and written
// by the core (dispatch, clock, teardown); per-action fields belong to the slot's own operations.
#ifndef KRTA_ACTION_TABLE_H
#define KRTA_ACTION_TABLE_H

#include "core/host_api.h"

struct ActionSlot;

// Run when the slot is commanded; the result goes back to the caller unchanged.
// param1 and param2 are address-wide; as numbers they are read as signed 32-bit values.
typedef int32_t (*StartOp)(uint32_t host, uint32_t object, ActionSlot *slot, intptr_t param1,
                           intptr_t param2, float param3, float param4);
// Run after every clock step while the slot runs.
typedef void (*TickOp)(uint32_t host, uint32_t object, ActionSlot *slot);
// Extra registration step, run once after the slot's layers are looked up.
typedef void (*SetupOp)(uint32_t host, uint32_t object, ActionSlot *slot);

struct ActionSlot {
    StartOp start_op;        // run when the slot is commanded
    uintptr_t value;         // per action: as a rule the commanded setting, or a record address
    uintptr_t prior_value;   // per action: as a rule the setting before the latest command
    uintptr_t work_a;        // per action: integer or address
    uintptr_t work_b;        // per action: integer or address
    float real_a;            // per action
    float real_b;            // per action
    float real_c;            // per action
    float real_d;            // per action
    uint32_t span;           // 0: the record ends here; nonzero: the timing block follows
    // Timing block: present only when span is nonzero.
    int32_t running;         // a timed run is under way
    int32_t looping;         // the run repeats instead of ending; fixed at registration
    int32_t elapsed_ms;      // ms into the current run
    int32_t duration_ms;     // length of one run, ms
    int32_t step_ms;         // clock step the latest tick covers, ms; 0 after a command
    int32_t direction;       // +1 forward, negative backward, 0 counts as forward
    float progress;          // fraction of the run, 0..1 (mirrored when running backward)
    TickOp tick_op;          // run after every clock step while running, or null
    uint32_t layers[1];      // the slot's layer handles; the record holds as many as it looked up
};

struct ActionTable {
    uint32_t count;          // entries in slots: highest registered slot number + 1
    ActionSlot **slots;      // entry N is slot N, or null
};

// Bytes of a short record (span 0), which ends with span.
#define ACTION_SLOT_SHORT_SIZE (offsetof(ActionSlot, span) + sizeof(uint32_t))
// Bytes of a full record holding n layer words (at least one).
#define ACTION_SLOT_FULL_SIZE(n) (offsetof(ActionSlot, layers) + sizeof(uint32_t) * ((n) ? (n) : 1))

#if defined(__i386__) || defined(_M_IX86)
static_assert(offsetof(ActionSlot, value) == 4, "value");
static_assert(offsetof(ActionSlot, real_a) == 20, "real_a");
static_assert(offsetof(ActionSlot, span) == 36, "span");
static_assert(ACTION_SLOT_SHORT_SIZE == 40, "short record is ten words");
static_assert(offsetof(ActionSlot, running) == 40, "running");
static_assert(offsetof(ActionSlot, progress) == 64, "progress");
static_assert(offsetof(ActionSlot, tick_op) == 68, "tick_op");
static_assert(offsetof(ActionSlot, layers) == 72, "layers");
static_assert(sizeof(ActionTable) == 8, "table is two words");
#endif
static_assert(offsetof(ActionSlot, running) == ACTION_SLOT_SHORT_SIZE,
              "the timing block follows span");

// One row of a deliverable's slot map: what registration builds for one slot number.
struct SlotRow {
    uint32_t index;                     // slot number = command code
    StartOp start_op;                   // null: registered, answers 0 and never runs
    TickOp tick_op;                     // null: never served by the clock
    SetupOp setup_op;                   // extra registration step, or null
    int32_t duration_ms;                // run length set at registration, ms
    int32_t looping;                    // 1: the run repeats
    int32_t full_record;                // 0: short record without timing block or layers
    uint32_t layer_count;               // layer words looked up, in order
    const wchar_t *const *layer_names;  // names; a null entry stores the object's own handle
    const wchar_t *layer_format;        // non-null: names formatted from 1 to layer_count
    int32_t owns_work_block;            // 1: work_a holds a block that teardown releases
};

// The operation that answers CMD_LIGHTING: (host, object), no result.
typedef void (*LightingOp)(uint32_t host, uint32_t object);

// A deliverable's registration order: rows in the order they are registered, and the
// operations the entry point runs for host commands that start no slot.
struct SlotMap {
    const SlotRow *const *rows;         // every registered slot, in registration order
    uint32_t row_count;
    LightingOp lighting_op;             // run for CMD_LIGHTING; null: the command does nothing
};

// Defined by the deliverable's variant: the slot map that CMD_INIT registers.
extern const SlotMap kSlotMap;

// Slot number's record, or null when index >= count (unsigned) or nothing is registered there.
// Fetches the object's record from the host afresh.
ActionSlot *GetSlot(uint32_t host, uint32_t object, uint32_t index);
// Same lookup on a table in hand; null table gives null.
inline ActionSlot *FindSlot(const ActionTable *table, uint32_t index) {
    if (!table || index >= table->count || !table->slots) return nullptr;
    return table->slots[index];
}
// Lengthens the slot array to n entries when it is shorter; new entries are null.
// Returns 0 when the host could not provide the memory (the table is left as it was).
int32_t GrowTable(uint32_t host, ActionTable *table, uint32_t n);
// Registers one row: allocates and fills the record, looks up its layers, runs its setup.
// Returns the record, or null when the host could not provide the memory.
ActionSlot *RegisterSlot(uint32_t host, uint32_t object, const SlotRow *row);
// The object's record as the host hands it out.
inline tagKRTAFILE *FetchRecord(uint32_t host, uint32_t object) {
    return reinterpret_cast<tagKRTAFILE *>(
        KRTAL_MoveAction(host, object, CMD_GET_RECORD, 0, 0, 0.0f, 0.0f));
}

#endif  // KRTA_ACTION_TABLE_H
