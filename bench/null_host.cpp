// libkrta_null.so: the host interface with a null mode (see bench/null_host.h). Linked with
// -Bsymbolic-functions, so that the addresses it hands out are its own functions even though
// the stand-in host, loaded earlier, exports the same names.
#include <string.h>

#include <vector>

#include "bench/host_functions.h"
#include "bench/null_host.h"

namespace {

// Every exported host function asks Forwarding first: it passes the call on through g_forward, or
// answers it here with a fixed result. The control functions at the end change this shared state.
// The pointers start null while the mode starts as forwarding, so krta_null_forward_to has to run
// before the first host call.
HostFunctions g_forward = {};
int32_t g_mode = NULL_HOST_FORWARD;
// Records by object handle (direct index: handles are small dense integers).
std::vector<tagKRTAFILE *> g_records;
// Indexed directly by the KRTA_FN_ number, so KRTA_FN_SET_LIGHT is the highest index that fits; a
// host function numbered above it needs a larger array.
uint64_t g_counts[KRTA_FN_SET_LIGHT + 1] = {};

// True when the call is to be forwarded; counts it in NULL_HOST_COUNT.
inline bool Forwarding(int32_t function) {
    // Tested first, so a call in the null mode leaves after one comparison and touches no counter.
    // Values other than the null and forwarding modes fall through to counting.
    if (g_mode == NULL_HOST_NULL) return false;
    if (g_mode == NULL_HOST_FORWARD) return true;
    ++g_counts[function];
    return false;
}

tagKRTAFILE *RecordOf(uint32_t object) {
    // An object beyond the table gets the same null as one whose record was never registered or
    // has been forgotten.
    return object < g_records.size() ? g_records[object] : nullptr;
}

}  // namespace

extern "C" {

intptr_t KRTA_CALL KRTAL_MoveAction(uint32_t host, uint32_t object, int32_t code, intptr_t p1,
                                    intptr_t p2, float p3, float p4) {
    if (Forwarding(KRTA_FN_MOVE_ACTION)) return g_forward.move_action(host, object, code, p1, p2, p3, p4);
    // The record's address travels as the integer result; other action codes answer 0 and have no
    // effect.
    return code == CMD_GET_RECORD ? reinterpret_cast<intptr_t>(RecordOf(object)) : 0;
}

int32_t KRTA_CALL KRTAL_MoveLayer(uint32_t host, uint32_t layer, const float *translation,
                                  const float *rotation, int32_t a, int32_t b, int32_t c) {
    if (Forwarding(KRTA_FN_MOVE_LAYER)) return g_forward.move_layer(host, layer, translation, rotation, a, b, c);
    return 0;
}

int32_t KRTA_CALL KRTAL_SwitchLayer(uint32_t host, uint32_t layer, int32_t visible) {
    if (Forwarding(KRTA_FN_SWITCH_LAYER)) return g_forward.switch_layer(host, layer, visible);
    return 0;
}

uint32_t KRTA_CALL KRTAL_SearchLayer(uint32_t host, uint32_t parent, const wchar_t *name) {
    if (Forwarding(KRTA_FN_SEARCH_LAYER)) return g_forward.search_layer(host, parent, name);
    return 0;
}

int32_t KRTA_CALL KRTAL_GetMoveLayer(uint32_t host, uint32_t layer, float *translation_out,
                                     float *rotation_out, int32_t a, int32_t b, int32_t c) {
    if (Forwarding(KRTA_FN_GET_MOVE_LAYER))
        return g_forward.get_move_layer(host, layer, translation_out, rotation_out, a, b, c);
    // Neither output is written, so the caller's buffers keep whatever they held before the call.
    return 0;
}

intptr_t KRTA_CALL KRTAL_EXT_Function(uint32_t host, uint32_t layer, int32_t property,
                                      void *buffer, int32_t a, int32_t b, int32_t c, int32_t d,
                                      int32_t e) {
    if (Forwarding(KRTA_FN_EXT_FUNCTION))
        return g_forward.ext_function(host, layer, property, buffer, a, b, c, d, e);
    return 0;
}

int32_t KRTA_CALL KRTAL_EXT_RecallFunction(uint32_t host, uint32_t layer, int32_t property,
                                           intptr_t value, int32_t a, int32_t b) {
    if (Forwarding(KRTA_FN_EXT_RECALL_FUNCTION))
        return g_forward.ext_recall_function(host, layer, property, value, a, b);
    return 0;
}

void *KRTA_CALL KRTA_AllocMemory(uint32_t host, uint32_t size) {
    if (Forwarding(KRTA_FN_ALLOC_MEMORY)) return g_forward.alloc_memory(host, size);
    // A plug-in sees this as a failed allocation, so commands that need host memory, such as
    // CMD_INIT, belong in the forwarding mode.
    return nullptr;
}

void *KRTA_CALL KRTA_ResizeMemory(uint32_t host, void *block, uint32_t size) {
    if (Forwarding(KRTA_FN_RESIZE_MEMORY)) return g_forward.resize_memory(host, block, size);
    return nullptr;
}

void KRTA_CALL KRTA_FreeMemory(uint32_t host, void *block) {
    // Outside the forwarding mode the block stays allocated, so a scene returns to forwarding
    // before it sends CMD_TERMINATE.
    if (Forwarding(KRTA_FN_FREE_MEMORY)) g_forward.free_memory(host, block);
}

void KRTA_CALL KRTA_Set3D(float *vector, float x, float y, float z, float w) {
    if (Forwarding(KRTA_FN_SET_3D)) {
        g_forward.set_3d(vector, x, y, z, w);
        return;
    }
    if (!vector) return;
    vector[0] = x;
    vector[1] = y;
    vector[2] = z;
    vector[3] = w;
}

void KRTA_CALL KRTA_Copy3D(float *destination, const float *source) {
    if (Forwarding(KRTA_FN_COPY_3D)) {
        g_forward.copy_3d(destination, source);
        return;
    }
    // Copies 16 bytes, and memmove allows the two vectors to overlap. If either pointer is null
    // the destination stays unchanged.
    if (destination && source) memmove(destination, source, 4 * sizeof(float));
}

int32_t KRTA_CALL KRTA_SetLight(uint32_t host, int32_t index, const void *record) {
    if (Forwarding(KRTA_FN_SET_LIGHT)) return g_forward.set_light(host, index, record);
    return 0;
}

// --- Control ---------------------------------------------------------------------------------

KRTA_EXPORT void krta_null_forward_to(const HostFunctions *functions) { g_forward = *functions; }

KRTA_EXPORT void krta_null_set_mode(int32_t mode) { g_mode = mode; }

// The table keeps the pointer without owning it, so the record must outlive its registration.
KRTA_EXPORT void krta_null_set_record(uint32_t object, tagKRTAFILE *record) {
    // Widening before adding 1 keeps the largest uint32_t from wrapping to 0. Registering object 5
    // in an empty table makes 6 entries, with 0 to 4 null.
    if (object >= g_records.size()) g_records.resize(size_t(object) + 1, nullptr);
    g_records[object] = record;
}

// This is the live array, not a snapshot: later calls and krta_null_clear_counts change what the
// caller reads through it.
KRTA_EXPORT const uint64_t *krta_null_counts(void) { return g_counts; }

KRTA_EXPORT void krta_null_clear_counts(void) { memset(g_counts, 0, sizeof g_counts); }

KRTA_EXPORT const HostFunctions *krta_null_functions(void) {
    // The initialisers are positional and must follow the field order of HostFunctions. Handing
    // this table to krta_null_forward_to would make forwarded calls call themselves without end.
    static const HostFunctions functions = {
        KRTAL_MoveAction,   KRTAL_MoveLayer,    KRTAL_SwitchLayer,        KRTAL_SearchLayer,
        KRTAL_GetMoveLayer, KRTAL_EXT_Function, KRTAL_EXT_RecallFunction, KRTA_AllocMemory,
        KRTA_ResizeMemory,  KRTA_FreeMemory,    KRTA_Set3D,               KRTA_Copy3D,
        KRTA_SetLight,
    };
    return &functions;
}

}  // extern "C"
