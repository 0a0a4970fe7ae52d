// calls.jsonl and frames.jsonl: one line per host call and per frame, written straight into the
// files' text (LineText) with the address tokens and block numbers the lines name.
#include "sim/trace/trace.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <filesystem>

#include "sim/text/text.h"

namespace {
// The first key of a call's fields, "<function name>":, made once per function.
struct LineOpening {
    char text[32];
    size_t size;
};

// By function number; 0 and numbers past the last function open as "unknown".
const LineOpening &LineOpeningOf(int32_t function) {
    enum { kFunctions = KRTA_FN_SET_LIGHT + 1 };
    static const LineOpening *const openings = [] {
        static LineOpening made[kFunctions];
        for (int32_t f = 0; f < kFunctions; ++f) {
            const int n = snprintf(made[f].text, sizeof made[f].text, "\"%s\":", HostFunctionName(f));
            made[f].size = size_t(n);
        }
        return made;
    }();
    return openings[function > 0 && function < kFunctions ? function : 0];
}

// Keeps the block numbering in step with the allocator calls; numbers are never reused.
void TrackBlocks(TraceFiles *trace, const KrtaCall &call) {
    if (call.function == KRTA_FN_ALLOC_MEMORY && call.result)
        trace->blocks[uintptr_t(call.result)] = {trace->next_block++, uint32_t(call.int_args[0])};
    if (call.function == KRTA_FN_RESIZE_MEMORY && call.result) {
        int32_t id = trace->next_block;
        auto old = trace->blocks.find(uintptr_t(call.int_args[0]));
        if (old != trace->blocks.end()) {
            id = old->second.id;
            trace->blocks.erase(old);
        } else {
            ++trace->next_block;
        }
        trace->blocks[uintptr_t(call.result)] = {id, uint32_t(call.int_args[1])};
    }
    if (call.function == KRTA_FN_FREE_MEMORY) trace->blocks.erase(uintptr_t(call.int_args[0]));
}

// Keeps the errno of the first failed write, flush or close (EIO when the C library set none).
void NoteWriteError(TraceFiles *trace) {
    if (trace->write_errno == 0) trace->write_errno = errno ? errno : EIO;
}

// Text written to a trace file in pieces of about this size, bytes.
const size_t kFlushBytes = size_t(1) << 16;

// Hands the text to the file once enough has gathered (and always when force is set), within
// the trace's limit on the bytes of both files: past it only the whole lines that still fit are
// written, the trace is marked full, and nothing more is written.
void FlushText(TraceFiles *trace, FILE *file, LineText *text, bool force) {
    if (text->used < kFlushBytes && !force) return;
    size_t n = trace->full ? 0 : text->used;
    if (n > trace->limit - trace->written) {
        trace->full = 1;
        n = size_t(trace->limit - trace->written);
        while (n > 0 && text->bytes[n - 1] != '\n') --n;  // complete lines only
    }
    if (file && n && trace->hand_off.hand && !force) {
        trace->hand_off.hand(trace->hand_off.context, file, &text->bytes, n);
    } else if (file && n && fwrite(text->bytes.data(), 1, n, file) != n) {
        NoteWriteError(trace);
    }
    trace->written += n;
    text->used = 0;
}

// Longest wait of a crash handler for the writer to write what it took, milliseconds.
const int32_t kCrashDrainMs = 3000;

// Whether the files may be written from this thread now: no writer holds them.
bool FilesFree(TraceFiles *trace, int32_t timeout_ms) {
    return !trace->hand_off.drain || trace->hand_off.drain(trace->hand_off.context, timeout_ms);
}

// Scene index of a layer handle, -1 for handle 0 and handles outside the scene.
int32_t IndexOfHandle(const TraceFiles *trace, uint32_t handle) {
    const uint32_t k = handle - trace->first_handle;
    return handle && k < trace->index_by_handle.size() ? trace->index_by_handle[k] : -1;
}

// The id of a layer handle as a JSON string, or null (handle 0, unknown).
void AppendLayerId(LineText *t, const TraceFiles *trace, uint32_t handle) {
    const int32_t index = IndexOfHandle(trace, handle);
    if (index < 0) AppendLiteral(t, "null");
    else AppendBytes(t, trace->quoted_ids[size_t(index)].data(), trace->quoted_ids[size_t(index)].size());
}

// The layer or object a call is about, as the value of the call's first key: its id, or null
// followed by ,"handle":N for handle 0 and handles outside the scene.
void AppendSubject(LineText *t, const TraceFiles *trace, uint32_t handle) {
    if (IndexOfHandle(trace, handle) >= 0) {
        AppendLayerId(t, trace, handle);
        return;
    }
    AppendLiteral(t, "null,\"handle\":");
    AppendInt(t, handle);
}

void AppendToken(LineText *t, const std::string &token) {
    AppendQuoted(t, token.data(), token.size());
}

// An address-wide integer: its token when it is an address, else the signed 32-bit number.
void AppendMaybeAddress(LineText *t, TraceFiles *trace, intptr_t value) {
    if (AddressTokenInto(trace, value, &trace->token)) AppendToken(t, trace->token);
    else AppendInt(t, int32_t(value));
}

// A block address: null for 0, its token, or "@address" when it is no known block.
void AppendBlockToken(LineText *t, TraceFiles *trace, intptr_t value) {
    if (!value) AppendLiteral(t, "null");
    else if (AddressTokenInto(trace, value, &trace->token)) AppendToken(t, trace->token);
    else AppendLiteral(t, "\"@address\"");
}

// A vector of four reals that was passed, or null; three reals when its w is +0.
void AppendVector(LineText *t, int32_t given, const float *values) {
    uint32_t w = 0;
    if (given) memcpy(&w, &values[3], sizeof w);
    AppendReals(t, given ? values : nullptr, w == 0 ? 3 : 4);
}

// ,"<key>":<vector> for a vector that was passed; nothing for a null one. key comes with its
// comma, quotes and colon.
template <size_t N>
void AppendVectorField(LineText *t, const char (&key)[N], int32_t given, const float *values) {
    if (!given) return;
    AppendLiteral(t, key);
    AppendVector(t, 1, values);
}

// Whether a real is +0 (a parameter the call line leaves out).
bool IsPlusZero(float value) {
    uint32_t bits = 0;
    memcpy(&bits, &value, sizeof bits);
    return bits == 0;
}

// The fields of a MoveAction line after its object: the code, the parameters that are not 0,
// the result.
void AppendMoveActionFields(LineText *t, TraceFiles *trace, const KrtaCall &call) {
    AppendLiteral(t, ",\"code\":");
    AppendInt(t, call.code);
    if (call.int_args[0]) {
        AppendLiteral(t, ",\"p1\":");
        AppendMaybeAddress(t, trace, call.int_args[0]);
    }
    if (call.int_args[1]) {
        AppendLiteral(t, ",\"p2\":");
        AppendMaybeAddress(t, trace, call.int_args[1]);
    }
    if (!IsPlusZero(call.real_args[0])) {
        AppendLiteral(t, ",\"p3\":");
        AppendReal(t, call.real_args[0]);
    }
    if (!IsPlusZero(call.real_args[1])) {
        AppendLiteral(t, ",\"p4\":");
        AppendReal(t, call.real_args[1]);
    }
    AppendLiteral(t, ",\"result\":");
    if (call.code == CMD_GET_RECORD) AppendBlockToken(t, trace, call.result);
    else AppendInt(t, int32_t(call.result));
}

void AppendExtFunctionFields(LineText *t, TraceFiles *trace, const KrtaCall &call) {
    AppendLiteral(t, ",\"property\":");
    AppendInt(t, call.code);
    if (call.has_a) AppendLiteral(t, ",\"buffer\":true");
    else AppendLiteral(t, ",\"buffer\":false");
    if (call.code == KRTA_PROP_LIGHT_LEVEL) {
        AppendLiteral(t, ",\"level\":");
        AppendReal(t, call.real_args[0]);
    }
    if (call.code == KRTA_PROP_PLACEMENT) {
        AppendLiteral(t, ",\"world\":");
        AppendReals(t, call.vector_a, 3);
    }
    AppendLiteral(t, ",\"result\":");
    if (call.code == KRTA_PROP_LIGHT_LEVEL && call.result) {
        const int32_t index = IndexOfHandle(trace, call.handle);
        if (index < 0) AppendLiteral(t, "\"@address\"");
        else AppendToken(t, "@levels:" + trace->scene->ids[size_t(index)]);
    } else {
        AppendMaybeAddress(t, trace, call.result);
    }
}

void AppendSetLightFields(LineText *t, const KrtaCall &call) {
    if (!call.has_a) {
        AppendLiteral(t, ",\"record\":null");
        return;
    }
    AppendLiteral(t, ",\"record\":{\"kind\":");
    AppendInt(t, int32_t(call.int_args[1]));
    AppendLiteral(t, ",\"position\":");
    AppendReals(t, call.vector_a, 3);
    AppendLiteral(t, ",\"range\":");
    AppendReal(t, call.vector_a[3]);
    AppendLiteral(t, ",\"colour\":");
    AppendInt(t, int32_t(call.int_args[0]));
    AppendChar(t, '}');
}

// The value of a call line's first key: what the call is about (a layer, an object, a block,
// a vector or a light), for every function but the memory ones (WriteCall writes those around
// the block numbering).
void AppendCallSubject(LineText *t, TraceFiles *trace, const KrtaCall &call) {
    switch (call.function) {
    case KRTA_FN_SET_3D:
    case KRTA_FN_COPY_3D: AppendVector(t, call.has_a, call.vector_a); break;
    case KRTA_FN_SET_LIGHT: AppendInt(t, call.code); break;
    default: AppendSubject(t, trace, call.handle); break;
    }
}

// The fields that follow the first key (and the depth) for each function but the memory ones.
void AppendFunctionFields(LineText *t, TraceFiles *trace, const KrtaCall &call) {
    switch (call.function) {
    case KRTA_FN_MOVE_ACTION: AppendMoveActionFields(t, trace, call); break;
    case KRTA_FN_MOVE_LAYER:
        AppendVectorField(t, ",\"t\":", call.has_a, call.vector_a);
        AppendVectorField(t, ",\"r\":", call.has_b, call.vector_b);
        if (call.result != 1) {
            AppendLiteral(t, ",\"result\":");
            AppendInt(t, int32_t(call.result));
        }
        break;
    case KRTA_FN_SWITCH_LAYER:
        AppendLiteral(t, ",\"visible\":");
        AppendInt(t, call.code);
        break;
    case KRTA_FN_SEARCH_LAYER: {
        AppendLiteral(t, ",\"name\":");
        if (call.has_a) AppendToken(t, NarrowText(call.name));
        else AppendLiteral(t, "null");
        AppendLiteral(t, ",\"found\":");
        AppendLayerId(t, trace, uint32_t(call.result));
        if (IndexOfHandle(trace, uint32_t(call.result)) < 0 && uint32_t(call.result) != 0) {
            AppendLiteral(t, ",\"result\":");
            AppendInt(t, int64_t(uint32_t(call.result)));
        }
        break;
    }
    case KRTA_FN_GET_MOVE_LAYER:
        AppendVectorField(t, ",\"t\":", call.has_a && call.result, call.vector_a);
        AppendVectorField(t, ",\"r\":", call.has_b && call.result, call.vector_b);
        break;
    case KRTA_FN_EXT_FUNCTION: AppendExtFunctionFields(t, trace, call); break;
    case KRTA_FN_EXT_RECALL_FUNCTION:
        AppendLiteral(t, ",\"property\":");
        AppendInt(t, call.code);
        if (call.code == KRTA_PROP_LIGHT_LEVEL) {
            AppendLiteral(t, ",\"level\":");
            AppendReal(t, call.real_args[0]);
        } else {
            AppendLiteral(t, ",\"value\":");
            AppendMaybeAddress(t, trace, call.int_args[0]);
        }
        break;
    case KRTA_FN_COPY_3D:
        AppendLiteral(t, ",\"source\":");
        AppendVector(t, call.has_b, call.vector_b);
        break;
    case KRTA_FN_SET_LIGHT: AppendSetLightFields(t, call); break;
    default: break;
    }
}

// A comma before every field of an object but its first.
void AppendFieldSeparator(LineText *t, bool *first) {
    if (!*first) AppendChar(t, ',');
    *first = false;
}

// The key of each field of a layer's state, "\"t\":", made once from the list of fields.
struct FieldOpening {
    char text[24];
    size_t size;
};
const FieldOpening *const kFieldOpenings = [] {
    static FieldOpening made[kFrameFields];
    for (int32_t f = 0; f < kFrameFields; ++f)
        made[f].size = size_t(snprintf(made[f].text, sizeof made[f].text, "\"%s\":", kFrameFieldNames[f]));
    return made;
}();

// A field's separator (none before the first) and key.
void AppendFieldKey(LineText *t, bool *first, FrameField field) {
    AppendFieldSeparator(t, first);
    AppendBytes(t, kFieldOpenings[field].text, kFieldOpenings[field].size);
}

// The fields of a layer's state that differ from before (all of them without before), as an
// object; the world position only with with_world.
void AppendLayerState(LineText *t, const KrtaLayerState &state, const KrtaLayerState *before,
                      int32_t with_world) {
    auto differs = [before](const void *now, const void *then, size_t size) {
        return !before || memcmp(now, then, size) != 0;
    };
    bool first = true;
    AppendChar(t, '{');
    if (differs(state.translation, before ? before->translation : nullptr, 3 * sizeof(float))) {
        AppendFieldKey(t, &first, FRAME_FIELD_TRANSLATION);
        AppendReals(t, state.translation, 3);
    }
    if (differs(state.rotation, before ? before->rotation : nullptr, 3 * sizeof(float))) {
        AppendFieldKey(t, &first, FRAME_FIELD_ROTATION);
        AppendReals(t, state.rotation, 3);
    }
    if (!before || state.visible != before->visible) {
        AppendFieldKey(t, &first, FRAME_FIELD_VISIBLE);
        AppendInt(t, state.visible);
    }
    if (!before || state.transparency != before->transparency) {
        AppendFieldKey(t, &first, FRAME_FIELD_TRANSPARENCY);
        AppendInt(t, state.transparency);
    }
    if (differs(&state.level, before ? &before->level : nullptr, sizeof(float))) {
        AppendFieldKey(t, &first, FRAME_FIELD_LEVEL);
        AppendReal(t, state.level);
    }
    if (with_world && differs(state.world, before ? before->world : nullptr, 3 * sizeof(float))) {
        AppendFieldKey(t, &first, FRAME_FIELD_WORLD);
        AppendReals(t, state.world, 3);
    }
    AppendChar(t, '}');
}

void AppendLightState(LineText *t, const KrtaLightState &light) {
    if (!light.present) {
        AppendLiteral(t, "{\"present\":false}");
        return;
    }
    AppendLiteral(t, "{\"present\":true,\"kind\":");
    AppendInt(t, light.record.kind);
    AppendLiteral(t, ",\"position\":");
    AppendReals(t, light.record.position, 3);
    AppendLiteral(t, ",\"range\":");
    AppendReal(t, light.record.range);
    AppendLiteral(t, ",\"colour\":[");
    bool first = true;
    for (const int32_t c : light.record.colour) {
        AppendFieldSeparator(t, &first);
        AppendInt(t, c);
    }
    AppendLiteral(t, "]}");
}

}  // namespace

// What naming addresses and layers in the lines needs: the scene's ids, the handle index, the
// objects' records.
static void PrepareNames(uint32_t host, const SceneInfo *scene, uintptr_t geometry,
                         int32_t with_sizes, TraceFiles *trace) {
    trace->scene = scene;
    trace->geometry = geometry;
    trace->with_sizes = with_sizes;
    for (const std::string &id : scene->ids) {
        trace->quoted_ids.emplace_back();
        AppendQuoted(&trace->quoted_ids.back(), id);
    }
    if (!scene->handles.empty()) {
        uint32_t low = scene->handles[0], high = scene->handles[0];
        for (const uint32_t h : scene->handles) low = h < low ? h : low, high = h > high ? h : high;
        trace->first_handle = low;
        trace->index_by_handle.assign(size_t(high - low) + 1, -1);
        for (const auto &entry : scene->index_of)
            trace->index_by_handle[entry.first - low] = entry.second;
    }
    for (size_t i = 0; i < scene->ids.size(); ++i)
        if (scene->roles[i] >= 0)
            trace->records.push_back({uintptr_t(krta_record(host, scene->handles[i])), scene->ids[i]});
}

bool OpenTrace(const std::string &dir, uint32_t host, const SceneInfo *scene,
               uintptr_t geometry, int32_t with_sizes, TraceFiles *trace, std::string *error) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::u8path(dir), ec);
    if (ec) return *error = "cannot make the folder " + dir + ": " + ec.message(), false;
    PrepareNames(host, scene, geometry, with_sizes, trace);
    trace->owns_files = 1;
    trace->calls = fopen((dir + "/calls.jsonl").c_str(), "wb");
    trace->frames = fopen((dir + "/frames.jsonl").c_str(), "wb");
    if (!trace->calls || !trace->frames) {
        CloseTrace(trace);
        return *error = "cannot write the trace files in " + dir, false;
    }
    return true;
}

bool OpenSummaryOnly(const std::string &dir, uint32_t host, const SceneInfo *scene,
                     uintptr_t geometry, int32_t with_sizes, TraceFiles *trace, std::string *error) {
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::u8path(dir);
    std::filesystem::create_directories(folder, ec);
    if (ec) return *error = "cannot make the folder " + dir + ": " + ec.message(), false;
    for (const char *name : {"calls.jsonl", "frames.jsonl"}) {
        std::filesystem::remove(folder / name, ec);
        if (ec) return *error = "cannot remove " + dir + "/" + name + ": " + ec.message(), false;
    }
    PrepareNames(host, scene, geometry, with_sizes, trace);
    return true;
}

void OpenTraceSinks(FILE *calls, FILE *frames, uint32_t host, const SceneInfo *scene,
                    uintptr_t geometry, int32_t with_sizes, TraceFiles *trace) {
    PrepareNames(host, scene, geometry, with_sizes, trace);
    trace->owns_files = 0;
    trace->calls = calls;
    trace->frames = frames;
}

void FlushTrace(TraceFiles *trace) {
    if (!FilesFree(trace, kCrashDrainMs)) return;
    FlushText(trace, trace->calls, &trace->calls_text, true);
    FlushText(trace, trace->frames, &trace->frames_text, true);
    if (trace->calls && fflush(trace->calls) != 0) NoteWriteError(trace);
    if (trace->frames && fflush(trace->frames) != 0) NoteWriteError(trace);
}

void CloseTrace(TraceFiles *trace) {
    FilesFree(trace, -1);
    FlushText(trace, trace->calls, &trace->calls_text, true);
    FlushText(trace, trace->frames, &trace->frames_text, true);
    if (trace->owns_files) {
        if (trace->calls && fclose(trace->calls) != 0) NoteWriteError(trace);
        if (trace->frames && fclose(trace->frames) != 0) NoteWriteError(trace);
    } else {
        if (trace->calls && fflush(trace->calls) != 0) NoteWriteError(trace);
        if (trace->frames && fflush(trace->frames) != 0) NoteWriteError(trace);
    }
    trace->calls = trace->frames = nullptr;
}

bool AddressTokenInto(const TraceFiles *trace, intptr_t value, std::string *token) {
    token->clear();
    if (value == 0) return false;
    const uintptr_t address = uintptr_t(value);
    auto block = trace->blocks.upper_bound(address);
    if (block != trace->blocks.begin()) {
        --block;
        const uintptr_t offset = address - block->first;
        if (offset < (block->second.size ? block->second.size : 1)) {
            char number[kMaxNumberText];
            token->append("@block:");
            token->append(number, FormatInt(number, block->second.id));
            if (offset) {
                token->push_back('+');
                token->append(number, FormatInt(number, int64_t(offset)));
            }
            return true;
        }
    }
    for (const auto &record : trace->records)
        if (address >= record.first && address < record.first + sizeof(tagKRTAFILE)) {
            token->append("@record:").append(record.second);
            return true;
        }
    if (trace->geometry && address >= trace->geometry &&
        address < trace->geometry + sizeof(GeometryRecord)) {
        token->append("@geometry");
        return true;
    }
    if (trace->path && address >= trace->path && address < trace->path + sizeof(PathState)) {
        token->append("@path");
        return true;
    }
    if (MayBeAddress(value)) {
        token->append("@address");
        return true;
    }
    return false;
}

std::string AddressToken(const TraceFiles *trace, intptr_t value) {
    std::string token;
    AddressTokenInto(trace, value, &token);
    return token;
}

void AppendCallFields(LineText *t, TraceFiles *trace, const KrtaCall &call) {
    const LineOpening &opening = LineOpeningOf(call.function);
    AppendBytes(t, opening.text, opening.size);
    // The memory calls are about a block: named as it was before the call (resize, free) or as
    // the allocation made it.
    const bool memory = call.function == KRTA_FN_ALLOC_MEMORY ||
                        call.function == KRTA_FN_RESIZE_MEMORY || call.function == KRTA_FN_FREE_MEMORY;
    if (call.function == KRTA_FN_ALLOC_MEMORY) {
        TrackBlocks(trace, call);
        AppendBlockToken(t, trace, call.result);
    } else if (memory) {
        AppendBlockToken(t, trace, call.int_args[0]);
        TrackBlocks(trace, call);
    } else {
        AppendCallSubject(t, trace, call);
    }
    if (call.depth != 1) {
        AppendLiteral(t, ",\"depth\":");
        AppendInt(t, call.depth);
    }
    if (memory && trace->with_sizes && call.function != KRTA_FN_FREE_MEMORY) {
        AppendLiteral(t, ",\"size\":");
        AppendInt(t, int64_t(uint32_t(call.int_args[call.function == KRTA_FN_RESIZE_MEMORY ? 1 : 0])));
    }
    if (call.function == KRTA_FN_RESIZE_MEMORY) {
        AppendLiteral(t, ",\"result\":");
        AppendBlockToken(t, trace, call.result);
    }
    if (!memory) {
        AppendFunctionFields(t, trace, call);
        TrackBlocks(trace, call);
    }
}

void WriteCall(TraceFiles *trace, int64_t frame, int32_t during, const KrtaCall &call) {
    LineText *t = &trace->calls_text;
    // A command line before the first call of each stretch of one frame and one host command;
    // the frame only where it changes.
    if (!trace->any_call || frame != trace->line_frame) {
        AppendLiteral(t, "{\"frame\":");
        AppendInt(t, frame);
        AppendLiteral(t, ",\"during\":");
        AppendInt(t, during);
        AppendLiteral(t, "}\n");
    } else if (during != trace->line_during) {
        AppendLiteral(t, "{\"during\":");
        AppendInt(t, during);
        AppendLiteral(t, "}\n");
    }
    trace->any_call = 1;
    trace->line_frame = frame;
    trace->line_during = during;
    AppendChar(t, '{');
    AppendCallFields(t, trace, call);
    AppendLiteral(t, "}\n");
    FlushText(trace, trace->calls, t, false);
}

// Whether two layer states are the same bit for bit (memcmp without the library call).
static bool SameState(const KrtaLayerState &a, const KrtaLayerState &b) {
    static_assert(sizeof a % sizeof(uint32_t) == 0, "whole words");
    uint32_t x[sizeof a / sizeof(uint32_t)], y[sizeof a / sizeof(uint32_t)];
    memcpy(x, &a, sizeof a);
    memcpy(y, &b, sizeof b);
    uint32_t differ = 0;
    for (size_t i = 0; i < sizeof x / sizeof x[0]; ++i) differ |= x[i] ^ y[i];
    return differ == 0;
}

bool SameWrittenState(const KrtaLayerState &a, const KrtaLayerState &b, int32_t with_world) {
    if (with_world) return memcmp(&a, &b, sizeof a) == 0;
    return memcmp(a.translation, b.translation, 3 * sizeof(float)) == 0 &&
           memcmp(a.rotation, b.rotation, 3 * sizeof(float)) == 0 && a.visible == b.visible &&
           a.transparency == b.transparency && memcmp(&a.level, &b.level, sizeof a.level) == 0;
}

void AppendFrameFields(LineText *t, const TraceFiles *trace, int64_t frame, int64_t time_ms,
                       int32_t has_step, int32_t step_ms, const KrtaLayerState *layers,
                       const KrtaLayerState *before, size_t layer_count, const int32_t *candidates,
                       size_t candidate_count, const KrtaLightState *lights,
                       const uint8_t *light_changed) {
    AppendLiteral(t, "\"frame\":");
    AppendInt(t, frame);
    AppendLiteral(t, ",\"time_ms\":");
    AppendInt(t, time_ms);
    AppendLiteral(t, ",\"step_ms\":");
    if (has_step) AppendInt(t, step_ms);
    else AppendLiteral(t, "null");
    AppendLiteral(t, ",\"layers\":{");
    bool first = true;
    const size_t count = candidates ? candidate_count : layer_count;
    for (size_t k = 0; k < count; ++k) {
        const size_t i = candidates ? size_t(candidates[k]) : k;
        const KrtaLayerState *then = before ? &before[i] : nullptr;
        if (then && SameState(layers[i], *then)) continue;
        if (then && !trace->with_world && SameWrittenState(layers[i], *then, 0)) continue;
        AppendFieldSeparator(t, &first);
        AppendBytes(t, trace->quoted_ids[i].data(), trace->quoted_ids[i].size());
        AppendChar(t, ':');
        AppendLayerState(t, layers[i], then, trace->with_world);
    }
    AppendChar(t, '}');
    bool any_light = false;
    for (int32_t i = 0; i < KRTA_LIGHT_SLOTS; ++i) any_light = any_light || light_changed[i];
    if (any_light) {
        AppendLiteral(t, ",\"lights\":{");
        first = true;
        for (int32_t i = 0; i < KRTA_LIGHT_SLOTS; ++i) {
            if (!light_changed[i]) continue;
            AppendFieldSeparator(t, &first);
            AppendChar(t, '"');
            AppendInt(t, i);
            AppendLiteral(t, "\":");
            AppendLightState(t, lights[i]);
        }
        AppendChar(t, '}');
    }
}

void WriteFrame(TraceFiles *trace, int64_t frame, int64_t time_ms, int32_t has_step,
                int32_t step_ms, const KrtaLayerState *layers, const KrtaLayerState *before,
                size_t layer_count, const int32_t *candidates, size_t candidate_count,
                const KrtaLightState *lights, const uint8_t *light_changed) {
    LineText *t = &trace->frames_text;
    AppendChar(t, '{');
    AppendFrameFields(t, trace, frame, time_ms, has_step, step_ms, layers, before, layer_count,
                      candidates, candidate_count, lights, light_changed);
    AppendLiteral(t, "}\n");
    FlushText(trace, trace->frames, t, false);
}

