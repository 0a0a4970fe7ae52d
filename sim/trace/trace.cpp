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

// Bits of a layer's fields to write (1 << FrameField), and the bit of a layer the line lists
// (perhaps with no field: with the world position, a layer whose other parts changed).
enum : uint32_t { kLayerListed = 1u << 31 };

// Whether two layer states are the same bit for bit (memcmp without the library call).
bool SameState(const KrtaLayerState &a, const KrtaLayerState &b) {
    static_assert(sizeof a % sizeof(uint32_t) == 0, "whole words");
    uint32_t x[sizeof a / sizeof(uint32_t)], y[sizeof a / sizeof(uint32_t)];
    memcpy(x, &a, sizeof a);
    memcpy(y, &b, sizeof b);
    uint32_t differ = 0;
    for (size_t i = 0; i < sizeof x / sizeof x[0]; ++i) differ |= x[i] ^ y[i];
    return differ == 0;
}

// What a frame line writes of a layer that went from before to state: 0 when it is not listed,
// else kLayerListed with the bit of each field that differs (every field without before); the
// world position only with with_world.
uint32_t LayerFieldsToWrite(const KrtaLayerState &state, const KrtaLayerState *before,
                            int32_t with_world) {
    const uint32_t world = with_world ? 1u << FRAME_FIELD_WORLD : 0u;
    if (!before) return kLayerListed | ((1u << FRAME_FIELD_WORLD) - 1) | world;
    if (SameState(state, *before)) return 0;
    if (!with_world && SameWrittenState(state, *before, 0)) return 0;
    auto bit = [](bool differs, FrameField field) { return differs ? 1u << field : 0u; };
    return kLayerListed |
           bit(memcmp(state.translation, before->translation, 3 * sizeof(float)) != 0,
               FRAME_FIELD_TRANSLATION) |
           bit(memcmp(state.rotation, before->rotation, 3 * sizeof(float)) != 0, FRAME_FIELD_ROTATION) |
           bit(state.visible != before->visible, FRAME_FIELD_VISIBLE) |
           bit(state.transparency != before->transparency, FRAME_FIELD_TRANSPARENCY) |
           bit(memcmp(&state.level, &before->level, sizeof(float)) != 0, FRAME_FIELD_LEVEL) |
           (memcmp(state.world, before->world, 3 * sizeof(float)) != 0 ? world : 0u);
}

// The fields of a layer's state named by fields (LayerFieldsToWrite), as an object.
void AppendLayerState(LineText *t, const KrtaLayerState &state, uint32_t fields) {
    bool first = true;
    AppendChar(t, '{');
    if (fields & (1u << FRAME_FIELD_TRANSLATION)) {
        AppendFieldKey(t, &first, FRAME_FIELD_TRANSLATION);
        AppendReals(t, state.translation, 3);
    }
    if (fields & (1u << FRAME_FIELD_ROTATION)) {
        AppendFieldKey(t, &first, FRAME_FIELD_ROTATION);
        AppendReals(t, state.rotation, 3);
    }
    if (fields & (1u << FRAME_FIELD_VISIBLE)) {
        AppendFieldKey(t, &first, FRAME_FIELD_VISIBLE);
        AppendInt(t, state.visible);
    }
    if (fields & (1u << FRAME_FIELD_TRANSPARENCY)) {
        AppendFieldKey(t, &first, FRAME_FIELD_TRANSPARENCY);
        AppendInt(t, state.transparency);
    }
    if (fields & (1u << FRAME_FIELD_LEVEL)) {
        AppendFieldKey(t, &first, FRAME_FIELD_LEVEL);
        AppendReal(t, state.level);
    }
    if (fields & (1u << FRAME_FIELD_WORLD)) {
        AppendFieldKey(t, &first, FRAME_FIELD_WORLD);
        AppendReals(t, state.world, 3);
    }
    AppendChar(t, '}');
}

// One layer of a frame line's layers: its separator (none before the first), id and fields.
void AppendListedLayer(LineText *t, const TraceFiles *trace, size_t index,
                       const KrtaLayerState &state, uint32_t fields, bool *first) {
    AppendFieldSeparator(t, first);
    AppendBytes(t, trace->quoted_ids[index].data(), trace->quoted_ids[index].size());
    AppendChar(t, ':');
    AppendLayerState(t, state, fields);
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
        // "@record:ID" or "@levels:ID" quoted, every byte escaped at worst.
        const uint64_t bound = 6 * (uint64_t(id.size()) + 8) + 2;
        if (bound > trace->id_text_bound) trace->id_text_bound = bound;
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

bool SameWrittenState(const KrtaLayerState &a, const KrtaLayerState &b, int32_t with_world) {
    if (with_world) return memcmp(&a, &b, sizeof a) == 0;
    return memcmp(a.translation, b.translation, 3 * sizeof(float)) == 0 &&
           memcmp(a.rotation, b.rotation, 3 * sizeof(float)) == 0 && a.visible == b.visible &&
           a.transparency == b.transparency && memcmp(&a.level, &b.level, sizeof a.level) == 0;
}

// A frame line's fields up to its layers' object, opened.
static void AppendFrameOpening(LineText *t, int64_t frame, int64_t time_ms, int32_t has_step,
                               int32_t step_ms) {
    AppendLiteral(t, "\"frame\":");
    AppendInt(t, frame);
    AppendLiteral(t, ",\"time_ms\":");
    AppendInt(t, time_ms);
    AppendLiteral(t, ",\"step_ms\":");
    if (has_step) AppendInt(t, step_ms);
    else AppendLiteral(t, "null");
    AppendLiteral(t, ",\"layers\":{");
}

// The end of a frame line's layers, then the lights that changed (lights[i] for each i with
// light_changed[i]), if any.
static void AppendFrameClosing(LineText *t, const KrtaLightState *lights, const uint8_t *light_changed) {
    AppendChar(t, '}');
    bool any_light = false;
    for (int32_t i = 0; i < KRTA_LIGHT_SLOTS; ++i) any_light = any_light || light_changed[i];
    if (!any_light) return;
    AppendLiteral(t, ",\"lights\":{");
    bool first = true;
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

void AppendFrameFields(LineText *t, const TraceFiles *trace, int64_t frame, int64_t time_ms,
                       int32_t has_step, int32_t step_ms, const KrtaLayerState *layers,
                       const KrtaLayerState *before, size_t layer_count, const int32_t *candidates,
                       size_t candidate_count, const KrtaLightState *lights,
                       const uint8_t *light_changed) {
    AppendFrameOpening(t, frame, time_ms, has_step, step_ms);
    bool first = true;
    const size_t count = candidates ? candidate_count : layer_count;
    for (size_t k = 0; k < count; ++k) {
        const size_t i = candidates ? size_t(candidates[k]) : k;
        const uint32_t fields =
            LayerFieldsToWrite(layers[i], before ? &before[i] : nullptr, trace->with_world);
        if (fields) AppendListedLayer(t, trace, i, layers[i], fields, &first);
    }
    AppendFrameClosing(t, lights, light_changed);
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


namespace {

// The first byte of a record: what it holds. A call's is kRecordCall plus its function.
enum RecordKind : uint8_t {
    kRecordContext = 1,     // the frame and host command of the calls that follow
    kRecordFrameOpen,       // a frame line up to its layers
    kRecordLayer,           // one layer of that line
    kRecordFrameClose,      // the line's lights and its end
    kRecordWideCall,        // a call whose function number does not fit the first byte
    kRecordCall = 8,        // a call of function kind - kRecordCall
};

// Which fields of a call follow its head (24 bits after the first byte): each bit or pair of
// bits below says whether and how wide its field was written; an absent field is 0 (a depth
// absent is 1).
enum CallBits : uint32_t {
    kHandle = 1u << 0,      // uint32_t
    kCode = 1u << 1,        // int32_t
    kHasA = 1u << 2,        // no field: vector a was passed
    kHasB = 1u << 3,        // no field: vector b was passed
    kReal0 = 1u << 4,       // float
    kReal1 = 1u << 5,       // float
    kDepth = 1u << 6,       // int32_t, when not 1
    kInt0 = 7,              // shift of a pair: 1 int32_t, 2 intptr_t
    kInt1 = 9,
    kResult = 11,
    kVectorA = 13,          // shift of a pair: 1 three floats (the fourth 0 bit for bit), 2 four
    kVectorB = 15,
    kName = 1u << 17,       // uint8_t count, then that many wide characters
};

// Most bytes of text: a command line; a call line besides the ids, tokens and the search's
// name; each wide character of that name (UTF-8, every byte escaped); the opening of a frame
// line; a listed layer besides its id; one light; the closing of a frame line besides its
// lights. Generous: they only decide when a run near its output limit waits for the lines.
const uint64_t kCommandLineText = 64, kCallLineText = 640, kNameCharText = 24, kFrameOpenText = 128,
               kLayerText = 400, kLightText = 256, kFrameCloseText = 32;

// The most bytes of a call's record (the context before it included).
const size_t kCallRecordBytes = 1 + 8 + 4 + 4 + 4 + 4 + 4 + 4 + 4 + 3 * sizeof(intptr_t) + 32 + 1 +
                                sizeof(wchar_t) * KRTA_LOG_NAME_CHARS;
static_assert(kCallRecordBytes <= kTraceRecordMaxBytes, "a call's record fits");
static_assert(2 + 4 + 12 * sizeof(float) <= kTraceRecordMaxBytes, "a layer's record fits");
static_assert(2 + KRTA_LIGHT_SLOTS * sizeof(KrtaLightState) <= kTraceRecordMaxBytes,
              "a frame's closing record fits");

// Writes n bytes of value at *at and moves past them.
void Pack(unsigned char **at, const void *value, size_t n) {
    memcpy(*at, value, n);
    *at += n;
}
// Reads n bytes at *at into value and moves past them.
void Unpack(const unsigned char **at, void *value, size_t n) {
    memcpy(value, *at, n);
    *at += n;
}

// An address-wide integer, as narrow as it goes; its two bits at shift.
void PackInteger(unsigned char **at, uint32_t *bits, uint32_t shift, intptr_t value) {
    if (value == 0) return;
    const int32_t narrow = int32_t(value);
    if (intptr_t(narrow) == value) {
        *bits |= 1u << shift;
        Pack(at, &narrow, sizeof narrow);
    } else {
        *bits |= 2u << shift;
        Pack(at, &value, sizeof value);
    }
}
intptr_t UnpackInteger(const unsigned char **at, uint32_t bits, uint32_t shift) {
    const uint32_t width = (bits >> shift) & 3u;
    if (width == 1) {
        int32_t narrow;
        Unpack(at, &narrow, sizeof narrow);
        return intptr_t(narrow);
    }
    intptr_t value = 0;
    if (width == 2) Unpack(at, &value, sizeof value);
    return value;
}

// Four reals, as few as their bits allow; their two bits at shift.
void PackVector(unsigned char **at, uint32_t *bits, uint32_t shift, const float *values) {
    uint32_t words[4];
    memcpy(words, values, sizeof words);
    if ((words[0] | words[1] | words[2] | words[3]) == 0) return;
    const size_t count = words[3] == 0 ? 3 : 4;
    *bits |= uint32_t(count == 3 ? 1 : 2) << shift;
    Pack(at, values, count * sizeof(float));
}
void UnpackVector(const unsigned char **at, uint32_t bits, uint32_t shift, float *values) {
    const uint32_t width = (bits >> shift) & 3u;
    memset(values, 0, 4 * sizeof(float));
    if (width) Unpack(at, values, (width == 1 ? 3 : 4) * sizeof(float));
}

// A 32-bit field written when it is not 0; its bit is bit.
template <typename T>
void PackWord(unsigned char **at, uint32_t *bits, uint32_t bit, T value, T absent) {
    static_assert(sizeof(T) == 4, "a word");
    if (value == absent) return;
    *bits |= bit;
    Pack(at, &value, sizeof value);
}
template <typename T>
T UnpackWord(const unsigned char **at, uint32_t bits, uint32_t bit, T absent) {
    T value = absent;
    if (bits & bit) Unpack(at, &value, sizeof value);
    return value;
}

// A real written when its bits are not 0.
void PackReal(unsigned char **at, uint32_t *bits, uint32_t bit, float value) {
    uint32_t word;
    memcpy(&word, &value, sizeof word);
    PackWord(at, bits, bit, word, 0u);
}
float UnpackReal(const unsigned char **at, uint32_t bits, uint32_t bit) {
    const uint32_t word = UnpackWord(at, bits, bit, 0u);
    float value;
    memcpy(&value, &word, sizeof value);
    return value;
}

// The fields of a call after its head, the bits that say which were written.
uint32_t PackCallFields(unsigned char **at, const KrtaCall &call) {
    uint32_t bits = (call.has_a ? kHasA : 0u) | (call.has_b ? kHasB : 0u);
    PackWord(at, &bits, kHandle, call.handle, 0u);
    PackWord(at, &bits, kCode, call.code, 0);
    PackReal(at, &bits, kReal0, call.real_args[0]);
    PackReal(at, &bits, kReal1, call.real_args[1]);
    PackWord(at, &bits, kDepth, call.depth, 1);
    PackInteger(at, &bits, kInt0, call.int_args[0]);
    PackInteger(at, &bits, kInt1, call.int_args[1]);
    PackInteger(at, &bits, kResult, call.result);
    PackVector(at, &bits, kVectorA, call.vector_a);
    PackVector(at, &bits, kVectorB, call.vector_b);
    if (call.function == KRTA_FN_SEARCH_LAYER && call.has_a) {
        uint8_t chars = 0;
        while (chars + 1 < KRTA_LOG_NAME_CHARS && call.name[chars]) ++chars;
        bits |= kName;
        Pack(at, &chars, 1);
        Pack(at, call.name, sizeof(wchar_t) * chars);
    }
    return bits;
}

// The call a record's fields say (bits as PackCallFields made them), its name terminated.
void UnpackCallFields(const unsigned char **at, uint32_t bits, KrtaCall *call) {
    call->host = 0;
    call->has_a = (bits & kHasA) ? 1 : 0;
    call->has_b = (bits & kHasB) ? 1 : 0;
    call->handle = UnpackWord(at, bits, kHandle, 0u);
    call->code = UnpackWord(at, bits, kCode, 0);
    call->real_args[0] = UnpackReal(at, bits, kReal0);
    call->real_args[1] = UnpackReal(at, bits, kReal1);
    call->depth = UnpackWord(at, bits, kDepth, 1);
    call->int_args[0] = UnpackInteger(at, bits, kInt0);
    call->int_args[1] = UnpackInteger(at, bits, kInt1);
    call->result = UnpackInteger(at, bits, kResult);
    UnpackVector(at, bits, kVectorA, call->vector_a);
    UnpackVector(at, bits, kVectorB, call->vector_b);
    uint8_t chars = 0;
    if (bits & kName) {
        Unpack(at, &chars, 1);
        Unpack(at, call->name, sizeof(wchar_t) * chars);
    }
    call->name[chars] = L'\0';
}

// The lines of a call record at at (its first byte read already as kind); returns its end.
const unsigned char *WriteCallRecord(TraceFiles *trace, uint8_t kind, const unsigned char *at) {
    KrtaCall call;
    call.function = int32_t(kind) - kRecordCall;
    if (kind == kRecordWideCall) Unpack(&at, &call.function, sizeof call.function);
    const uint32_t bits = uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16;
    at += 3;
    UnpackCallFields(&at, bits, &call);
    WriteCall(trace, trace->record_frame, trace->record_during, call);
    return at;
}

// The start of a frame line from its record at at; returns its end.
const unsigned char *WriteFrameOpen(TraceFiles *trace, const unsigned char *at) {
    uint8_t has_step = 0;
    int64_t frame = 0, time_ms = 0;
    int32_t step_ms = 0;
    Unpack(&at, &has_step, 1);
    Unpack(&at, &frame, sizeof frame);
    Unpack(&at, &time_ms, sizeof time_ms);
    Unpack(&at, &step_ms, sizeof step_ms);
    AppendChar(&trace->frames_text, '{');
    AppendFrameOpening(&trace->frames_text, frame, time_ms, has_step, step_ms);
    trace->layers_in_line = 0;
    return at;
}

// Which fields of a layer's state a layer record holds, in their order, and their bytes.
const size_t kFieldBytes[kFrameFields] = {3 * sizeof(float), 3 * sizeof(float), sizeof(int32_t),
                                          sizeof(int32_t), sizeof(float), 3 * sizeof(float)};
void *FieldOf(KrtaLayerState *state, int32_t field) {
    switch (field) {
    case FRAME_FIELD_TRANSLATION: return state->translation;
    case FRAME_FIELD_ROTATION: return state->rotation;
    case FRAME_FIELD_VISIBLE: return &state->visible;
    case FRAME_FIELD_TRANSPARENCY: return &state->transparency;
    case FRAME_FIELD_LEVEL: return &state->level;
    default: return state->world;
    }
}

// One listed layer of a frame line from its record at at; returns its end.
const unsigned char *WriteLayerRecord(TraceFiles *trace, const unsigned char *at) {
    uint8_t fields = 0;
    uint32_t index = 0;
    Unpack(&at, &fields, 1);
    Unpack(&at, &index, sizeof index);
    KrtaLayerState state;
    for (int32_t field = 0; field < kFrameFields; ++field)
        if (fields & (1u << field)) Unpack(&at, FieldOf(&state, field), kFieldBytes[field]);
    bool first = trace->layers_in_line == 0;
    AppendListedLayer(&trace->frames_text, trace, index, state, fields, &first);
    ++trace->layers_in_line;
    return at;
}

// The end of a frame line from its record at at, and the line handed on; returns its end.
const unsigned char *WriteFrameClose(TraceFiles *trace, const unsigned char *at) {
    uint8_t changed_bits = 0;
    Unpack(&at, &changed_bits, 1);
    KrtaLightState lights[KRTA_LIGHT_SLOTS];
    uint8_t changed[KRTA_LIGHT_SLOTS];
    for (int32_t i = 0; i < KRTA_LIGHT_SLOTS; ++i) {
        changed[i] = (changed_bits >> i) & 1u;
        if (changed[i]) Unpack(&at, &lights[i], sizeof lights[i]);
    }
    LineText *t = &trace->frames_text;
    AppendFrameClosing(t, lights, changed);
    AppendLiteral(t, "}\n");
    FlushText(trace, trace->frames, t, false);
    return at;
}

}  // namespace

void PutCall(const TraceFiles *trace, TraceRecordSink *sink, int64_t frame, int32_t during,
             const KrtaCall &call) {
    unsigned char *const start = sink->room(sink->context, kCallRecordBytes);
    unsigned char *at = start;
    if (!sink->any_call || frame != sink->frame || during != sink->during) {
        const uint8_t kind = kRecordContext;
        Pack(&at, &kind, 1);
        Pack(&at, &frame, sizeof frame);
        Pack(&at, &during, sizeof during);
        sink->any_call = 1;
        sink->frame = frame;
        sink->during = during;
    }
    const bool narrow = call.function >= 0 && call.function < 256 - kRecordCall;
    const uint8_t kind = narrow ? uint8_t(kRecordCall + call.function) : uint8_t(kRecordWideCall);
    Pack(&at, &kind, 1);
    if (!narrow) Pack(&at, &call.function, sizeof call.function);
    unsigned char *const bits_at = at;
    at += 3;
    const uint32_t bits = PackCallFields(&at, call);
    for (int32_t k = 0; k < 3; ++k) bits_at[k] = uint8_t(bits >> (8 * k));
    const uint64_t name_text = (bits & kName) ? kNameCharText * KRTA_LOG_NAME_CHARS : 0;
    sink->made(sink->context, size_t(at - start),
               kCommandLineText + kCallLineText + 4 * trace->id_text_bound + name_text, 1);
}

void PutFrame(const TraceFiles *trace, TraceRecordSink *sink, int64_t frame, int64_t time_ms,
              int32_t has_step, int32_t step_ms, const KrtaLayerState *layers,
              const KrtaLayerState *before, size_t layer_count, const int32_t *candidates,
              size_t candidate_count, const KrtaLightState *lights, const uint8_t *light_changed) {
    unsigned char *at = sink->room(sink->context, 22);
    unsigned char *start = at;
    const uint8_t open[2] = {kRecordFrameOpen, uint8_t(has_step ? 1 : 0)};
    Pack(&at, open, 2);
    Pack(&at, &frame, sizeof frame);
    Pack(&at, &time_ms, sizeof time_ms);
    Pack(&at, &step_ms, sizeof step_ms);
    sink->made(sink->context, size_t(at - start), kFrameOpenText, 0);
    const size_t count = candidates ? candidate_count : layer_count;
    for (size_t k = 0; k < count; ++k) {
        const size_t i = candidates ? size_t(candidates[k]) : k;
        const uint32_t fields =
            LayerFieldsToWrite(layers[i], before ? &before[i] : nullptr, trace->with_world);
        if (!fields) continue;
        at = start = sink->room(sink->context, 2 + 4 + 12 * sizeof(float));
        const uint8_t head[2] = {kRecordLayer, uint8_t(fields)};
        const uint32_t index = uint32_t(i);
        Pack(&at, head, 2);
        Pack(&at, &index, sizeof index);
        KrtaLayerState state = layers[i];
        for (int32_t field = 0; field < kFrameFields; ++field)
            if (fields & (1u << field)) Pack(&at, FieldOf(&state, field), kFieldBytes[field]);
        sink->made(sink->context, size_t(at - start), trace->quoted_ids[i].size() + kLayerText, 0);
    }
    at = start = sink->room(sink->context, 2 + KRTA_LIGHT_SLOTS * sizeof(KrtaLightState));
    uint8_t close[2] = {kRecordFrameClose, 0};
    uint64_t bound = kFrameCloseText;
    for (int32_t i = 0; i < KRTA_LIGHT_SLOTS; ++i)
        if (light_changed[i]) close[1] |= uint8_t(1u << i), bound += kLightText;
    Pack(&at, close, 2);
    for (int32_t i = 0; i < KRTA_LIGHT_SLOTS; ++i)
        if (light_changed[i]) Pack(&at, &lights[i], sizeof lights[i]);
    sink->made(sink->context, size_t(at - start), bound, 1);
}

size_t WriteTraceRecord(TraceFiles *trace, const unsigned char *record) {
    const unsigned char *at = record;
    uint8_t kind = 0;
    Unpack(&at, &kind, 1);
    switch (kind) {
    case kRecordContext:
        Unpack(&at, &trace->record_frame, sizeof trace->record_frame);
        Unpack(&at, &trace->record_during, sizeof trace->record_during);
        break;
    case kRecordFrameOpen: at = WriteFrameOpen(trace, at); break;
    case kRecordLayer: at = WriteLayerRecord(trace, at); break;
    case kRecordFrameClose: at = WriteFrameClose(trace, at); break;
    default: at = WriteCallRecord(trace, kind, at); break;
    }
    return size_t(at - record);
}

uint64_t TraceTextSoFar(const TraceFiles *trace) {
    return trace->written + trace->calls_text.used + trace->frames_text.used;
}
