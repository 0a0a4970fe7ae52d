// The host interface that plug-ins call (core/host_api.h). Each function checks its handles
// and addresses, does its work on the engine, and logs the call with its arguments.
#include <string.h>

#include "host/engine.h"

using namespace krta;

namespace {

// Copies four reals from a caller's vector.
void CopyVector(float *to, const float *from) { memcpy(to, from, 4 * sizeof(float)); }

// The common case of a plug-in's call: host is the current host (the one whose entry point is
// being called) and layer one of its layers. Gives the layer, with the host in *h; null for
// anything else (another host, handle 0, an unknown layer), which the caller then hands to its
// checked path, where the error is recorded. Records nothing itself.
inline Layer *CurrentHostLayer(uint32_t host, uint32_t layer, Host **h) {
    Host *current = t_current;
    const uint32_t index = layer - kLayerHandleBase;
    if (!current || host == 0 || current->handle != host || layer < kLayerHandleBase ||
        index >= current->layer_index.size())
        return nullptr;
    *h = current;
    return current->layer_index[index];
}

// Copies a name into a log entry, truncated at a whole character (a UTF-16 surrogate pair
// is never split); a null name leaves it empty.
void LogName(KrtaCall *call, const wchar_t *name) {
    if (!name) return;
    size_t n = 0;
    while (n + 1 < KRTA_LOG_NAME_CHARS && name[n]) ++n;
    const uint32_t last = n ? uint32_t(name[n - 1]) : 0;
    if (name[n] && last >= 0xD800 && last <= 0xDBFF) --n;  // a high surrogate cut off its pair
    wmemcpy(call->name, name, n);
    call->name[n] = L'\0';
}

// The log entries of the two calls a plug-in makes most, out of line so that the calls
// themselves, with logging off, keep to a few registers and no spills. counts.calls_made is
// counted by the caller.
KRTA_OUT_OF_LINE
int32_t LogMoveLayer(Host *h, uint32_t host, uint32_t layer, const float *translation,
                     const float *rotation, int32_t result) {
    KrtaCall *call = AppendCall(h, KRTA_FN_MOVE_LAYER, host, layer);
    if (!call) return result;
    call->has_a = translation != nullptr;
    call->has_b = rotation != nullptr;
    if (translation) CopyVector(call->vector_a, translation);
    if (rotation) CopyVector(call->vector_b, rotation);
    call->result = result;
    return result;
}

// KRTAL_MoveLayer through every check: the host looked up and the layer found or the error
// recorded, then placed and logged; returns the call's result.
KRTA_OUT_OF_LINE
int32_t MoveLayerChecked(uint32_t host, uint32_t layer, const float *translation,
                         const float *rotation) {
    Host *h = HostForCall(host, "KRTAL_MoveLayer");
    if (!h) return 0;
    int32_t result = 0;
    if (Layer *l = LayerForCall(h, layer, "KRTAL_MoveLayer")) {
        PlaceLayer(h, l, translation, rotation);
        result = 1;
    }
    ++h->counts.calls_made;
    return h->counts.logging ? LogMoveLayer(h, host, layer, translation, rotation, result) : result;
}

KRTA_OUT_OF_LINE
void LogSet3D(Host *h, bool has_vector, float x, float y, float z, float w) {
    KrtaCall *call = AppendCall(h, KRTA_FN_SET_3D, h->handle, 0);
    if (!call) return;
    call->has_a = has_vector;
    const float values[4] = {x, y, z, w};
    CopyVector(call->vector_a, values);
}

// KRTA_Set3D with a null vector or outside an entry-point call (h null): the error recorded
// on the current host, the vector written when there is one, the call counted and logged when
// there is a current host.
KRTA_OUT_OF_LINE
void Set3DChecked(Host *h, float *vector, float x, float y, float z, float w) {
    if (vector) {
        vector[0] = x;
        vector[1] = y;
        vector[2] = z;
        vector[3] = w;
    } else {
        RecordError(h, "KRTA_Set3D: null vector");
    }
    if (!h) return;
    ++h->counts.calls_made;
    if (h->counts.logging) LogSet3D(h, vector != nullptr, x, y, z, w);
}

// KRTAL_SearchLayer without the logging.
uint32_t SearchLayer(Host *host, uint32_t parent, const wchar_t *name) {
    static const char fn[] = "KRTAL_SearchLayer";
    if (parent == 0) return name ? 0 : kLayerHandleBase;
    if (!LayerForCall(host, parent, fn)) return 0;
    if (!name) {
        RecordError(host, "%s: null name under layer %u", fn, parent);
        return 0;
    }
    const uint32_t found = SearchBelow(host, parent - kLayerHandleBase, name);
    return found == kNoLayer ? 0 : kLayerHandleBase + found;
}

// Property reads of KRTAL_EXT_Function; logs what it delivered into call (may be null).
intptr_t ReadProperty(Host *host, Layer *layer, int32_t property, void *buffer,
                      KrtaCall *call) {
    static const char fn[] = "KRTAL_EXT_Function";
    switch (property) {
    case KRTA_PROP_LIGHT_LEVEL:
        if (call) call->real_args[0] = layer->reals[0];
        return reinterpret_cast<intptr_t>(layer->reals);
    case KRTA_PROP_TRANSPARENCY:
        return layer->transparency;
    case KRTA_PROP_PLACEMENT: {
        if (!buffer) {
            RecordError(host, "%s: property 203 with a null buffer", fn);
            return 0;
        }
        float block[KRTA_PLACEMENT_REALS];
        FillPlacement(host, layer, block);
        memcpy(buffer, block, sizeof block);
        if (call) memcpy(call->vector_a, block + KRTA_PLACEMENT_WORLD, 3 * sizeof(float));
        return 1;
    }
    default:
        RecordError(host, "%s: unsupported property %d", fn, property);
        return 0;
    }
}

// Property writes of KRTAL_EXT_RecallFunction; logs the level written into call (may be null).
int32_t WriteProperty(Host *host, Layer *layer, int32_t property, intptr_t value,
                      KrtaCall *call) {
    static const char fn[] = "KRTAL_EXT_RecallFunction";
    switch (property) {
    case KRTA_PROP_TRANSPARENCY:
        if (value < 0 || value > 255) {
            RecordError(host, "%s: transparency %ld outside 0..255, clamped", fn, long(value));
            value = value < 0 ? 0 : 255;
        }
        if (layer->transparency != int32_t(value)) NoteStateChanged(host, layer);
        layer->transparency = int32_t(value);
        return 1;
    case KRTA_PROP_LIGHT_LEVEL: {
        const float *level = reinterpret_cast<const float *>(value);
        if (!level) {
            RecordError(host, "%s: property 41 with a null address", fn);
            return 0;
        }
        layer->reals[0] = *level;
        if (call) call->real_args[0] = *level;
        return 1;
    }
    default:
        RecordError(host, "%s: unsupported property %d", fn, property);
        return 0;
    }
}

}  // namespace

extern "C" {

// KRTAL_MoveAction through every check, logged.
KRTA_OUT_OF_LINE
static intptr_t MoveActionChecked(uint32_t host, uint32_t object, int32_t code, intptr_t p1,
                                  intptr_t p2, float p3, float p4) {
    Host *h = HostForCall(host, "KRTAL_MoveAction");
    if (!h) return 0;
    KrtaCall *call = LogCall(h, KRTA_FN_MOVE_ACTION, host, object);
    const uint64_t epoch = h->log_epoch;
    if (call) {
        call->code = code;
        call->int_args[0] = p1;
        call->int_args[1] = p2;
        call->real_args[0] = p3;
        call->real_args[1] = p4;
    }
    intptr_t result = 0;
    if (Object *o = ObjectForCall(h, object, "KRTAL_MoveAction")) {
        if (code == CMD_GET_RECORD)
            result = reinterpret_cast<intptr_t>(&o->record);
        else
            result = intptr_t(int32_t(SendCommand(h, o, code, p1, p2, p3, p4)));
    }
    // A clear of the log during the nested call takes the entry with it.
    if (call && epoch == h->log_epoch) call->result = result;
    return result;
}

intptr_t KRTA_CALL KRTAL_MoveAction(uint32_t host, uint32_t object, int32_t code, intptr_t p1,
                                    intptr_t p2, float p3, float p4) {
    // The common case, the record of an object of the current host asked for with logging
    // off, answered at once; everything else takes the checked path.
    Host *h;
    const Layer *l = code == CMD_GET_RECORD ? CurrentHostLayer(host, object, &h) : nullptr;
    if (!l || l->object == kNoLayer || h->counts.logging)
        return MoveActionChecked(host, object, code, p1, p2, p3, p4);
    ++h->counts.calls_made;
    return reinterpret_cast<intptr_t>(&h->objects[l->object]->record);
}

int32_t KRTA_CALL KRTAL_MoveLayer(uint32_t host, uint32_t layer, const float *translation,
                                  const float *rotation, int32_t, int32_t, int32_t) {
    // The common case, a layer of the current host, without a call that is not a tail call;
    // every other case (another host, handle 0, an unknown layer) takes the checked path.
    Host *h;
    Layer *l = CurrentHostLayer(host, layer, &h);
    if (!l) return MoveLayerChecked(host, layer, translation, rotation);
    PlaceLayer(h, l, translation, rotation);
    ++h->counts.calls_made;
    return h->counts.logging ? LogMoveLayer(h, host, layer, translation, rotation, 1) : 1;
}

// KRTAL_SwitchLayer through every check, logged.
KRTA_OUT_OF_LINE
static int32_t SwitchLayerChecked(uint32_t host, uint32_t layer, int32_t visible) {
    Host *h = HostForCall(host, "KRTAL_SwitchLayer");
    if (!h) return 0;
    int32_t result = 0;
    if (Layer *l = LayerForCall(h, layer, "KRTAL_SwitchLayer")) {
        if (l->visible != (visible ? 1 : 0)) NoteStateChanged(h, l);
        l->visible = visible ? 1 : 0;
        result = 1;
    }
    if (KrtaCall *call = LogCall(h, KRTA_FN_SWITCH_LAYER, host, layer)) {
        call->code = visible;
        call->result = result;
    }
    return result;
}

int32_t KRTA_CALL KRTAL_SwitchLayer(uint32_t host, uint32_t layer, int32_t visible) {
    // The common case, a layer of the current host with logging off; the rest checked.
    Host *h;
    Layer *l = CurrentHostLayer(host, layer, &h);
    if (!l || h->counts.logging) return SwitchLayerChecked(host, layer, visible);
    ++h->counts.calls_made;
    if (l->visible != (visible ? 1 : 0)) NoteStateChanged(h, l);
    l->visible = visible ? 1 : 0;
    return 1;
}

uint32_t KRTA_CALL KRTAL_SearchLayer(uint32_t host, uint32_t parent, const wchar_t *name) {
    Host *h = HostForCall(host, "KRTAL_SearchLayer");
    if (!h) return 0;
    uint32_t result = 0;
    try {
        result = SearchLayer(h, parent, name);
    } catch (...) {
        RecordError(h, "KRTAL_SearchLayer: out of memory");
    }
    if (KrtaCall *call = LogCall(h, KRTA_FN_SEARCH_LAYER, host, parent)) {
        LogName(call, name);
        call->has_a = name != nullptr;
        call->result = result;
    }
    return result;
}

int32_t KRTA_CALL KRTAL_GetMoveLayer(uint32_t host, uint32_t layer, float *translation_out,
                                     float *rotation_out, int32_t, int32_t, int32_t) {
    Host *h = HostForCall(host, "KRTAL_GetMoveLayer");
    if (!h) return 0;
    int32_t result = 0;
    if (const Layer *l = LayerForCall(h, layer, "KRTAL_GetMoveLayer")) {
        if (translation_out) CopyVector(translation_out, l->translation);
        if (rotation_out) CopyVector(rotation_out, l->rotation);
        result = 1;
    }
    if (KrtaCall *call = LogCall(h, KRTA_FN_GET_MOVE_LAYER, host, layer)) {
        call->has_a = translation_out != nullptr;
        call->has_b = rotation_out != nullptr;
        if (result && translation_out) CopyVector(call->vector_a, translation_out);
        if (result && rotation_out) CopyVector(call->vector_b, rotation_out);
        call->result = result;
    }
    return result;
}

intptr_t KRTA_CALL KRTAL_EXT_Function(uint32_t host, uint32_t layer, int32_t property,
                                      void *buffer, int32_t, int32_t, int32_t, int32_t,
                                      int32_t) {
    Host *h = HostForCall(host, "KRTAL_EXT_Function");
    if (!h) return 0;
    KrtaCall *call = LogCall(h, KRTA_FN_EXT_FUNCTION, host, layer);
    intptr_t result = 0;
    if (Layer *l = LayerForCall(h, layer, "KRTAL_EXT_Function"))
        result = ReadProperty(h, l, property, buffer, call);
    if (call) {
        call->code = property;
        call->int_args[0] = reinterpret_cast<intptr_t>(buffer);
        call->has_a = buffer != nullptr;
        call->result = result;
    }
    return result;
}

// KRTAL_EXT_RecallFunction through every check, logged.
KRTA_OUT_OF_LINE
static int32_t RecallFunctionChecked(uint32_t host, uint32_t layer, int32_t property,
                                     intptr_t value) {
    Host *h = HostForCall(host, "KRTAL_EXT_RecallFunction");
    if (!h) return 0;
    KrtaCall *call = LogCall(h, KRTA_FN_EXT_RECALL_FUNCTION, host, layer);
    int32_t result = 0;
    if (Layer *l = LayerForCall(h, layer, "KRTAL_EXT_RecallFunction"))
        result = WriteProperty(h, l, property, value, call);
    if (call) {
        call->code = property;
        call->int_args[0] = value;
        call->result = result;
    }
    return result;
}

int32_t KRTA_CALL KRTAL_EXT_RecallFunction(uint32_t host, uint32_t layer, int32_t property,
                                           intptr_t value, int32_t, int32_t) {
    // The common case, a layer of the current host with logging off; the property's own
    // checks stay in WriteProperty. The rest checked.
    Host *h;
    Layer *l = CurrentHostLayer(host, layer, &h);
    if (!l || h->counts.logging) return RecallFunctionChecked(host, layer, property, value);
    ++h->counts.calls_made;
    return WriteProperty(h, l, property, value, nullptr);
}

void *KRTA_CALL KRTA_AllocMemory(uint32_t host, uint32_t size) {
    Host *h = HostForCall(host, "KRTA_AllocMemory");
    if (!h) return nullptr;
    void *block = AllocateBlock(h, size);
    if (KrtaCall *call = LogCall(h, KRTA_FN_ALLOC_MEMORY, host, 0)) {
        call->int_args[0] = intptr_t(size);
        call->result = reinterpret_cast<intptr_t>(block);
    }
    return block;
}

void *KRTA_CALL KRTA_ResizeMemory(uint32_t host, void *block, uint32_t size) {
    Host *h = HostForCall(host, "KRTA_ResizeMemory");
    if (!h) return nullptr;
    void *resized = ResizeBlock(h, block, size);
    if (KrtaCall *call = LogCall(h, KRTA_FN_RESIZE_MEMORY, host, 0)) {
        call->int_args[0] = reinterpret_cast<intptr_t>(block);
        call->int_args[1] = intptr_t(size);
        call->result = reinterpret_cast<intptr_t>(resized);
    }
    return resized;
}

void KRTA_CALL KRTA_FreeMemory(uint32_t host, void *block) {
    Host *h = HostForCall(host, "KRTA_FreeMemory");
    if (!h) return;
    ReleaseBlock(h, block);
    if (KrtaCall *call = LogCall(h, KRTA_FN_FREE_MEMORY, host, 0))
        call->int_args[0] = reinterpret_cast<intptr_t>(block);
}

void KRTA_CALL KRTA_Set3D(float *vector, float x, float y, float z, float w) {
    Host *h = CurrentHost();
    // The common case, a vector during an entry-point call; a null vector or no current host
    // takes the checked path.
    if (!vector || !h) return Set3DChecked(h, vector, x, y, z, w);
    vector[0] = x;
    vector[1] = y;
    vector[2] = z;
    vector[3] = w;
    ++h->counts.calls_made;
    if (h->counts.logging) LogSet3D(h, true, x, y, z, w);
}

void KRTA_CALL KRTA_Copy3D(float *destination, const float *source) {
    Host *h = CurrentHost();
    float values[4] = {};
    if (source) CopyVector(values, source);
    if (destination && source)
        CopyVector(destination, values);
    else
        RecordError(h, "KRTA_Copy3D: null vector");
    if (!h) return;
    if (KrtaCall *call = LogCall(h, KRTA_FN_COPY_3D, h->handle, 0)) {
        call->has_a = destination != nullptr;
        call->has_b = source != nullptr;
        if (destination) CopyVector(call->vector_a, destination);
        CopyVector(call->vector_b, values);
    }
}

int32_t KRTA_CALL KRTA_SetLight(uint32_t host, int32_t index, const void *record) {
    Host *h = HostForCall(host, "KRTA_SetLight");
    if (!h) return 0;
    LightRecord copy = {};
    if (record) memcpy(&copy, record, sizeof copy);
    int32_t result = 0;
    if (index < 0 || index >= KRTA_LIGHT_SLOTS) {
        RecordError(h, "KRTA_SetLight: light index %d outside 0..%d", index,
                    KRTA_LIGHT_SLOTS - 1);
    } else {
        // Removing a light keeps its last record for inspection.
        h->lights[index].present = record ? 1 : 0;
        ++h->lights[index].sets;
        if (record) h->lights[index].record = copy;
        result = 1;
    }
    if (KrtaCall *call = LogCall(h, KRTA_FN_SET_LIGHT, host, 0)) {
        call->code = index;
        call->has_a = record != nullptr;
        memcpy(call->vector_a, copy.position, sizeof copy.position);
        call->vector_a[3] = copy.range;
        call->int_args[0] = copy.colour[0];
        call->int_args[1] = copy.kind;
        call->result = result;
    }
    return result;
}

}  // extern "C"
