// Writing the run's trace files.
#include "sim/trace.h"

#include <string.h>

#include <filesystem>
#include <regex>

#include "sim/json_out.h"

namespace {

// Turns a simulator run into calls.jsonl and frames.jsonl, with one JSON object per line, and a
// closing summary.json. OpenTrace creates the two line files and the tables that name layers and
// addresses, WriteCall and WriteFrame each append a line, and CloseTrace hands over whatever text
// is still gathered. These share one TraceFiles, whose LineText buffers FlushText empties in large
// pieces. WriteSummary instead builds its whole document in memory through JsonOut and writes it
// in one go. Addresses appear as tokens such as "@block:3", which stay right only if WriteCall
// sees the allocator calls in the order they happened.
const char *FunctionName(int32_t function) {
    switch (function) {
    case KRTA_FN_MOVE_ACTION: return "MoveAction";
    case KRTA_FN_MOVE_LAYER: return "MoveLayer";
    case KRTA_FN_SWITCH_LAYER: return "SwitchLayer";
    case KRTA_FN_SEARCH_LAYER: return "SearchLayer";
    case KRTA_FN_GET_MOVE_LAYER: return "GetMoveLayer";
    case KRTA_FN_EXT_FUNCTION: return "EXT_Function";
    case KRTA_FN_EXT_RECALL_FUNCTION: return "EXT_RecallFunction";
    case KRTA_FN_ALLOC_MEMORY: return "AllocMemory";
    case KRTA_FN_RESIZE_MEMORY: return "ResizeMemory";
    case KRTA_FN_FREE_MEMORY: return "FreeMemory";
    case KRTA_FN_SET_3D: return "Set3D";
    case KRTA_FN_COPY_3D: return "Copy3D";
    case KRTA_FN_SET_LIGHT: return "SetLight";
    default: return "unknown";
    }
}

// The id of a layer handle, or null (handle 0, unknown).
void WriteLayerId(JsonOut *out, const SceneInfo *scene, uint32_t handle) {
    // The scene root has no entry here because ReadSceneInfo leaves it out, so its handle comes
    // out as null, just like handle 0.
    auto found = scene->index_of.find(handle);
    if (found == scene->index_of.end()) WriteNull(out);
    else WriteString(out, scene->ids[size_t(found->second)]);
}

// An address-wide integer: its token when it is an address, else the signed 32-bit number.
void WriteMaybeAddress(JsonOut *out, const TraceFiles *trace, intptr_t value) {
    const std::string token = AddressToken(trace, value);
    // Narrowing to 32 bits loses nothing: AddressTokenInto gives a token to every value at or
    // beyond 65536 in either direction, so only -65535 to 65535 gets here.
    if (token.empty()) WriteInt(out, int32_t(value));
    else WriteString(out, token);
}

// Keeps the block numbering in step with the allocator calls; numbers are never reused.
void TrackBlocks(TraceFiles *trace, const KrtaCall &call) {
    // A failed allocation (result 0) takes no number, so the next one that succeeds gets it.
    if (call.function == KRTA_FN_ALLOC_MEMORY && call.result)
        trace->blocks[uintptr_t(call.result)] = {trace->next_block++, uint32_t(call.int_args[0])};
    // A resized block keeps its number even when it moves: block 3 going from address A to B loses
    // the entry at A and gains one at B, still 3. When the result is 0 nothing changes here, and
    // the old block stays listed as live.
    if (call.function == KRTA_FN_RESIZE_MEMORY && call.result) {
        int32_t id = trace->next_block;
        auto old = trace->blocks.find(uintptr_t(call.int_args[0]));
        // The id is copied out before the erase, which invalidates the iterator. Erasing comes
        // before the insert below, so a resize that stays at the same address does not delete its
        // own new entry.
        if (old != trace->blocks.end()) {
            id = old->second.id;
            trace->blocks.erase(old);
        } else {
            // An old address that is not a live block, such as 0, makes the resize count as a new
            // allocation: it uses the number read above and moves the counter on.
            ++trace->next_block;
        }
        trace->blocks[uintptr_t(call.result)] = {id, uint32_t(call.int_args[1])};
    }
    // Erasing by key does nothing when the address is not listed, so freeing 0 or an unknown block
    // leaves the map as it was.
    if (call.function == KRTA_FN_FREE_MEMORY) trace->blocks.erase(uintptr_t(call.int_args[0]));
}

// --- Lines of calls.jsonl and frames.jsonl, written straight into the files' text ---------

// Text written to a trace file in pieces of about this size, bytes.
const size_t kFlushBytes = size_t(1) << 16;

// Hands the text to the file once enough has gathered (and always when force is set).
void FlushText(FILE *file, LineText *text, bool force) {
    // Lines are appended whole before this is called, so an unforced flush hands over complete
    // lines, and a piece may run past kFlushBytes by part of the last line.
    if (text->used < kFlushBytes && !force) return;
    // With no open file the gathered text is dropped, which lets CloseTrace run after an open that
    // only half succeeded.
    if (file && text->used) fwrite(text->bytes.data(), 1, text->used, file);
    text->used = 0;
}

// Scene index of a layer handle, -1 for handle 0 and handles outside the scene.
int32_t IndexOfHandle(const TraceFiles *trace, uint32_t handle) {
    // The subtraction is unsigned, so a handle below first_handle wraps to a huge number and fails
    // the size test. With first_handle 5, handle 7 gives slot 2, while handle 3 gives 4294967294
    // and ends up as -1.
    const uint32_t k = handle - trace->first_handle;
    // Handles that fall in a gap between scene handles pass the size test but find the -1 that
    // OpenTrace filled in.
    return handle && k < trace->index_by_handle.size() ? trace->index_by_handle[k] : -1;
}

// The id of a layer handle as a JSON string, or null (handle 0, unknown).
void AppendLayerId(LineText *t, const TraceFiles *trace, uint32_t handle) {
    const int32_t index = IndexOfHandle(trace, handle);
    if (index < 0) AppendLiteral(t, "null");
    else AppendBytes(t, trace->quoted_ids[size_t(index)].data(), trace->quoted_ids[size_t(index)].size());
}

// ,"handle":N,"<id_key>":<id> where id_key comes with its quotes, comma and colon.
template <size_t N>
void AppendHandle(LineText *t, const TraceFiles *trace, const char (&id_key)[N], uint32_t handle) {
    AppendLiteral(t, ",\"handle\":");
    AppendInt(t, handle);
    AppendLiteral(t, id_key);
    AppendLayerId(t, trace, handle);
}

void AppendToken(LineText *t, const std::string &token) {
    AppendQuoted(t, token.data(), token.size());
}

// An address-wide integer: its token when it is an address, else the signed 32-bit number.
void AppendMaybeAddress(LineText *t, TraceFiles *trace, intptr_t value) {
    // trace->token is scratch space reused from call to call to spare an allocation, which is why
    // the trace is not const here. Its text lasts only until the next address is looked up.
    if (AddressTokenInto(trace, value, &trace->token)) AppendToken(t, trace->token);
    else AppendInt(t, int32_t(value));
}

// A block address: null for 0, its token, or "@address" when it is no known block.
void AppendBlockToken(LineText *t, TraceFiles *trace, intptr_t value) {
    // Unlike AppendMaybeAddress, this treats the value as an address whatever its size, so a small
    // unknown one such as 12 becomes "@address" and not the number 12.
    if (!value) AppendLiteral(t, "null");
    else if (AddressTokenInto(trace, value, &trace->token)) AppendToken(t, trace->token);
    else AppendLiteral(t, "\"@address\"");
}

// Four reals of a vector that was passed, or null.
void AppendVector(LineText *t, int32_t given, const float *values) {
    // A null pointer stands for a vector that was not passed; the values themselves are then left
    // unread.
    AppendReals(t, given ? values : nullptr, 4);
}

void AppendMoveActionFields(LineText *t, TraceFiles *trace, const KrtaCall &call) {
    AppendHandle(t, trace, ",\"object\":", call.handle);
    AppendLiteral(t, ",\"code\":");
    AppendInt(t, call.code);
    AppendLiteral(t, ",\"p1\":");
    AppendMaybeAddress(t, trace, call.int_args[0]);
    AppendLiteral(t, ",\"p2\":");
    AppendMaybeAddress(t, trace, call.int_args[1]);
    AppendLiteral(t, ",\"p3\":");
    AppendReal(t, call.real_args[0]);
    AppendLiteral(t, ",\"p4\":");
    AppendReal(t, call.real_args[1]);
    AppendLiteral(t, ",\"result\":");
    // This command returns an address, so its result is written as a token; for other codes the
    // result is a plain 32-bit number.
    if (call.code == CMD_GET_RECORD) AppendBlockToken(t, trace, call.result);
    else AppendInt(t, int32_t(call.result));
}

void AppendExtFunctionFields(LineText *t, TraceFiles *trace, const KrtaCall &call) {
    AppendHandle(t, trace, ",\"layer\":", call.handle);
    AppendLiteral(t, ",\"property\":");
    AppendInt(t, call.code);
    if (call.has_a) AppendLiteral(t, ",\"buffer\":true");
    else AppendLiteral(t, ",\"buffer\":false");
    // The real argument is written for this property only, and the world position below for
    // placement only; other properties carry just the buffer flag and the result.
    if (call.code == KRTA_PROP_LIGHT_LEVEL) {
        AppendLiteral(t, ",\"level\":");
        AppendReal(t, call.real_args[0]);
    }
    if (call.code == KRTA_PROP_PLACEMENT) {
        AppendLiteral(t, ",\"world\":");
        AppendReals(t, call.vector_a, 3);
    }
    AppendLiteral(t, ",\"result\":");
    // A nonzero result here is an address that AddressTokenInto has no table for, so it is named
    // after the layer in the call, for example "@levels:NAME#2". A result of 0 takes the other
    // branch and is written as the number 0.
    if (call.code == KRTA_PROP_LIGHT_LEVEL && call.result) {
        const int32_t index = IndexOfHandle(trace, call.handle);
        // The index must be tested before it is used on the ids, since handle 0 or one outside the
        // scene gives -1.
        if (index < 0) AppendLiteral(t, "\"@address\"");
        else AppendToken(t, "@levels:" + trace->scene->ids[size_t(index)]);
    } else {
        AppendMaybeAddress(t, trace, call.result);
    }
}

void AppendSetLightFields(LineText *t, const KrtaCall &call) {
    AppendLiteral(t, ",\"index\":");
    AppendInt(t, call.code);
    // Without a record the remaining arguments are not read, and the call is written with a null
    // record.
    if (!call.has_a) {
        AppendLiteral(t, ",\"record\":null");
        return;
    }
    AppendLiteral(t, ",\"record\":{\"kind\":");
    AppendInt(t, int32_t(call.int_args[1]));
    AppendLiteral(t, ",\"position\":");
    AppendReals(t, call.vector_a, 3);
    AppendLiteral(t, ",\"range\":");
    // The light's range travels in the fourth element of the vector, after the three position
    // values.
    AppendReal(t, call.vector_a[3]);
    AppendLiteral(t, ",\"colour\":");
    AppendInt(t, int32_t(call.int_args[0]));
    AppendChar(t, '}');
}

// The fields that follow "fn" for each function (the resize has its own order, in WriteCall).
void AppendCallFields(LineText *t, TraceFiles *trace, const KrtaCall &call) {
    // The caller has already written "fn", so each branch begins its text with a comma. Block
    // tokens are looked up in the map as it stands now, so WriteCall decides whether TrackBlocks
    // runs before or after this.
    switch (call.function) {
    case KRTA_FN_MOVE_ACTION: AppendMoveActionFields(t, trace, call); break;
    case KRTA_FN_MOVE_LAYER:
        AppendHandle(t, trace, ",\"layer\":", call.handle);
        AppendLiteral(t, ",\"translation\":");
        AppendVector(t, call.has_a, call.vector_a);
        AppendLiteral(t, ",\"rotation\":");
        AppendVector(t, call.has_b, call.vector_b);
        AppendLiteral(t, ",\"result\":");
        AppendInt(t, int32_t(call.result));
        break;
    case KRTA_FN_SWITCH_LAYER:
        AppendHandle(t, trace, ",\"layer\":", call.handle);
        AppendLiteral(t, ",\"visible\":");
        AppendInt(t, call.code);
        break;
    case KRTA_FN_SEARCH_LAYER: {
        AppendHandle(t, trace, ",\"layer\":", call.handle);
        AppendLiteral(t, ",\"name\":");
        if (call.has_a) AppendToken(t, NarrowText(call.name));
        else AppendLiteral(t, "null");
        AppendLiteral(t, ",\"result\":");
        // Going through uint32_t keeps a handle of 2^31 or more positive; a direct signed
        // conversion would write it as a negative number.
        AppendInt(t, int64_t(uint32_t(call.result)));
        AppendLiteral(t, ",\"found\":");
        AppendLayerId(t, trace, uint32_t(call.result));
        break;
    }
    case KRTA_FN_GET_MOVE_LAYER:
        AppendHandle(t, trace, ",\"layer\":", call.handle);
        AppendLiteral(t, ",\"translation\":");
        // The vectors are outputs here, so they are written only when the caller passed them and
        // the call returned nonzero. Otherwise the field is null, not whatever the buffer held.
        AppendVector(t, call.has_a && call.result, call.vector_a);
        AppendLiteral(t, ",\"rotation\":");
        AppendVector(t, call.has_b && call.result, call.vector_b);
        break;
    case KRTA_FN_EXT_FUNCTION: AppendExtFunctionFields(t, trace, call); break;
    case KRTA_FN_EXT_RECALL_FUNCTION:
        AppendHandle(t, trace, ",\"layer\":", call.handle);
        AppendLiteral(t, ",\"property\":");
        AppendInt(t, call.code);
        // The value arrives as a real for the light level and as an integer for other properties,
        // so the argument array and the key both depend on the code.
        if (call.code == KRTA_PROP_LIGHT_LEVEL) {
            AppendLiteral(t, ",\"level\":");
            AppendReal(t, call.real_args[0]);
        } else {
            AppendLiteral(t, ",\"value\":");
            AppendMaybeAddress(t, trace, call.int_args[0]);
        }
        break;
    case KRTA_FN_ALLOC_MEMORY:
        // Sizes can follow the address width of the build, so they appear only on request; the
        // blocks are numbered and named the same either way.
        if (trace->with_sizes) {
            AppendLiteral(t, ",\"size\":");
            AppendInt(t, int64_t(uint32_t(call.int_args[0])));
        }
        AppendLiteral(t, ",\"result\":");
        // This finds a number only because WriteCall has already registered the new block;
        // otherwise the token would be "@address".
        AppendBlockToken(t, trace, call.result);
        break;
    case KRTA_FN_FREE_MEMORY:
        AppendLiteral(t, ",\"block\":");
        // The block must still be in the map at this point, so the free is tracked after the
        // line's fields are written.
        AppendBlockToken(t, trace, call.int_args[0]);
        break;
    case KRTA_FN_SET_3D:
        AppendLiteral(t, ",\"vector\":");
        AppendVector(t, call.has_a, call.vector_a);
        break;
    case KRTA_FN_COPY_3D:
        AppendLiteral(t, ",\"destination\":");
        AppendVector(t, call.has_a, call.vector_a);
        AppendLiteral(t, ",\"source\":");
        AppendVector(t, call.has_b, call.vector_b);
        break;
    case KRTA_FN_SET_LIGHT: AppendSetLightFields(t, call); break;
    // A function without a branch adds no fields, so its line ends after "fn".
    default: break;
    }
}

// A comma before every field of an object but its first.
void AppendFieldSeparator(LineText *t, bool *first) {
    if (!*first) AppendChar(t, ',');
    *first = false;
}

// The fields of a layer's state that differ from before (all of them without before), as an
// object.
void AppendLayerState(LineText *t, const KrtaLayerState &state, const KrtaLayerState *before) {
    // Reals are compared by their bits, so a change from 0.0 to -0.0 is written while an unchanged
    // NaN is not. With no earlier state the test stops before memcmp, so the null pointers passed
    // below are never read.
    auto differs = [before](const void *now, const void *then, size_t size) {
        return !before || memcmp(now, then, size) != 0;
    };
    bool first = true;
    AppendChar(t, '{');
    if (differs(state.translation, before ? before->translation : nullptr, 3 * sizeof(float))) {
        AppendFieldSeparator(t, &first);
        AppendLiteral(t, "\"translation\":");
        AppendReals(t, state.translation, 3);
    }
    if (differs(state.rotation, before ? before->rotation : nullptr, 3 * sizeof(float))) {
        AppendFieldSeparator(t, &first);
        AppendLiteral(t, "\"rotation\":");
        AppendReals(t, state.rotation, 3);
    }
    // Integers are compared directly. Fields of the state that have no branch in this function,
    // such as the pivot, do not appear, so a layer that differs only in those is written as {}.
    if (!before || state.visible != before->visible) {
        AppendFieldSeparator(t, &first);
        AppendLiteral(t, "\"visible\":");
        AppendInt(t, state.visible);
    }
    if (!before || state.transparency != before->transparency) {
        AppendFieldSeparator(t, &first);
        AppendLiteral(t, "\"transparency\":");
        AppendInt(t, state.transparency);
    }
    if (differs(&state.level, before ? &before->level : nullptr, sizeof(float))) {
        AppendFieldSeparator(t, &first);
        AppendLiteral(t, "\"level\":");
        AppendReal(t, state.level);
    }
    if (differs(state.world, before ? before->world : nullptr, 3 * sizeof(float))) {
        AppendFieldSeparator(t, &first);
        AppendLiteral(t, "\"world\":");
        AppendReals(t, state.world, 3);
    }
    AppendChar(t, '}');
}

void AppendLightState(LineText *t, const KrtaLightState &light) {
    // An empty slot is written without its record, whose contents are not read.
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

void WriteMemory(JsonOut *out, const char *key, const KrtaMemoryStats &m, bool with_sizes) {
    WriteKey(out, key);
    BeginObject(out);
    WriteIntField(out, "blocks_in_use", int64_t(m.blocks_in_use));
    // The byte counts depend on block sizes, so they follow the same switch as the sizes in
    // calls.jsonl; the block and call counts are written regardless.
    if (with_sizes) {
        WriteIntField(out, "bytes_in_use", int64_t(m.bytes_in_use));
        WriteIntField(out, "peak_bytes_in_use", int64_t(m.peak_bytes_in_use));
    }
    WriteIntField(out, "allocations", int64_t(m.allocations));
    WriteIntField(out, "resizes", int64_t(m.resizes));
    WriteIntField(out, "frees", int64_t(m.frees));
    EndObject(out);
}

void WriteChecks(JsonOut *out, const RunReport &report) {
    WriteKey(out, "checks");
    BeginArray(out);
    for (const CheckResult &c : report.checks) {
        BeginObject(out);
        WriteStringField(out, "name", c.name);
        WriteStringField(out, "status", CheckStatusText(c.status));
        WriteKey(out, "first_frame");
        // Frame 0 is a real frame, so only a negative number means that the check has none and
        // gives null.
        if (c.first_frame >= 0) WriteInt(out, c.first_frame);
        else WriteNull(out);
        WriteStringField(out, "message", c.message);
        EndObject(out);
    }
    EndArray(out);
    WriteKey(out, "warnings");
    BeginArray(out);
    for (const RunWarning &w : report.warnings) {
        BeginObject(out);
        WriteStringField(out, "name", w.name);
        WriteIntField(out, "frame", w.frame);
        WriteStringField(out, "message", w.message);
        EndObject(out);
    }
    EndArray(out);
}

// Written inside a command while the indent is 0, so it stays on that command's line. It leaves
// the indent alone and relies on the caller to restore it.
void WriteGeometry(JsonOut *out, const GeometryRecord &g) {
    WriteKey(out, "geometry");
    BeginObject(out);
    WriteIntField(out, "point_count", g.point_count);
    WriteRealField(out, "scalar", g.scalar);
    WriteRealsField(out, "x", g.x, 2);
    WriteRealsField(out, "y", g.y, 2);
    WriteRealsField(out, "z", g.z, 2);
    WriteKey(out, "reserved");
    BeginArray(out);
    WriteInt(out, g.reserved[0]);
    WriteInt(out, g.reserved[1]);
    EndArray(out);
    EndObject(out);
}

void WriteCommands(JsonOut *out, const RunReport &report, const TraceFiles *trace) {
    WriteKey(out, "commands");
    BeginArray(out);
    for (const SentCommand &c : report.commands) {
        BeginObject(out);
        out->indent = 0;  // one command per line
        WriteIntField(out, "frame", c.frame);
        WriteIntField(out, "time_ms", c.time_ms);
        WriteIntField(out, "line", c.line);
        WriteIntField(out, "code", c.code);
        // Tokens are looked up when the summary is written, not when the command was sent. The
        // block map is the one left by the calls traced so far, so an address in a block freed
        // since then is no longer named by that block's number.
        WriteKey(out, "p1"); WriteMaybeAddress(out, trace, c.p1);
        WriteKey(out, "p2"); WriteMaybeAddress(out, trace, c.p2);
        WriteRealField(out, "p3", c.p3);
        WriteRealField(out, "p4", c.p4);
        WriteIntField(out, "result", int32_t(c.result));
        if (c.has_geometry) WriteGeometry(out, c.geometry);
        EndObject(out);
        // The indent goes back to 2 only after the object is closed, so its closing brace stays on
        // the line and the next command starts a new one.
        out->indent = 2;
    }
    EndArray(out);
}

void WriteSlipNotices(JsonOut *out, const RunReport &report, const SceneInfo &scene) {
    WriteKey(out, "slip_notices");
    BeginArray(out);
    for (const SlipNoticeRecord &n : report.slip_notices) {
        BeginObject(out);
        out->indent = 0;
        WriteIntField(out, "frame", n.frame);
        WriteKey(out, "sender");
        WriteLayerId(out, &scene, n.notice.sender);
        // A notice without a position passes null, so the stored values are not mistaken for real
        // ones.
        WriteRealsField(out, "position", n.notice.has_position ? n.notice.position : nullptr, 4);
        WriteRealField(out, "heading", n.notice.heading);
        WriteRealField(out, "speed", n.notice.speed);
        EndObject(out);
        out->indent = 2;
    }
    EndArray(out);
}

const char *RoleName(int32_t role) {
    switch (role) {
    case ROLE_AIRCRAFT: return "aircraft";
    case ROLE_TUG: return "tug";
    case ROLE_SLIP: return "slip";
    // Plain scene objects land here along with any role that has no name of its own.
    default: return "object";
    }
}

void WriteScene(JsonOut *out, const SceneInfo &scene) {
    WriteKey(out, "scene");
    BeginObject(out);
    WriteKey(out, "objects");
    BeginArray(out);
    for (size_t i = 0; i < scene.ids.size(); ++i) {
        // Plain layers have role -1 and are skipped here, but they still appear in the "layers"
        // list below, which covers each index.
        if (scene.roles[i] < 0) continue;
        BeginObject(out);
        out->indent = 0;
        WriteStringField(out, "id", scene.ids[i]);
        WriteIntField(out, "handle", scene.handles[i]);
        WriteStringField(out, "role", RoleName(scene.roles[i]));
        WriteKey(out, "plugin");
        // Only the aircraft carries the plug-in; other objects get an explicit null so that the
        // key is present for each object.
        if (scene.roles[i] == ROLE_AIRCRAFT) WriteString(out, scene.plugin);
        else WriteNull(out);
        if (!scene.models[i].empty()) WriteStringField(out, "model", scene.models[i]);
        EndObject(out);
        out->indent = 2;
    }
    EndArray(out);
    WriteKey(out, "layers");
    BeginArray(out);
    for (size_t i = 0; i < scene.ids.size(); ++i) {
        const KrtaLayerState &s = scene.authored[i];
        BeginObject(out);
        out->indent = 0;
        WriteStringField(out, "id", scene.ids[i]);
        WriteStringField(out, "name", scene.names[i]);
        WriteIntField(out, "handle", scene.handles[i]);
        // A layer directly under the scene root gets parent 0 and a null parent_id rather than the
        // root's own handle, since the root is not listed.
        WriteIntField(out, "parent", scene.parents[i] < 0 ? 0 : scene.handles[size_t(scene.parents[i])]);
        WriteKey(out, "parent_id");
        if (scene.parents[i] < 0) WriteNull(out);
        else WriteString(out, scene.ids[size_t(scene.parents[i])]);
        WriteKey(out, "object");
        WriteBool(out, scene.roles[i] >= 0);
        WriteRealsField(out, "pivot", s.pivot, 3);
        // has_size tells a layer with no known size, written as null, from one whose size was
        // given.
        WriteRealsField(out, "size", scene.has_size[i] ? scene.sizes[i].data() : nullptr, 3);
        WriteRealField(out, "level", s.level);
        // The node and rest keys are left out when there is nothing to say; a missing "rest" means
        // identity. Node 0 is a real node, hence the test against negative numbers.
        if (scene.nodes[i] >= 0) WriteIntField(out, "node", scene.nodes[i]);
        if (!scene.rests[i].empty()) WriteRealsField(out, "rest", scene.rests[i].data(), 9);
        EndObject(out);
        out->indent = 2;
    }
    EndArray(out);
    EndObject(out);
}

// The scene's coverage of the names the plug-in looks up.
void WriteCoverage(JsonOut *out, const Coverage &c) {
    WriteKey(out, "coverage");
    BeginObject(out);
    // The table holds pointers to the lists, so the three are written by one loop without copying
    // them. Its order is the order of the keys in the file.
    const std::pair<const char *, const std::vector<std::string> *> lists[] = {
        {"missing", &c.missing}, {"duplicates", &c.duplicates}, {"untouched", &c.untouched}};
    for (const auto &list : lists) {
        WriteKey(out, list.first);
        BeginArray(out);
        out->indent = 0;
        for (const std::string &name : *list.second) WriteString(out, name);
        EndArray(out);
        out->indent = 2;
    }
    WriteKey(out, "near_misses");
    BeginArray(out);
    for (const auto &m : c.near_misses) {
        BeginObject(out);
        out->indent = 0;
        WriteStringField(out, "looked_up", m.first);
        WriteStringField(out, "in_model", m.second);
        EndObject(out);
        out->indent = 2;
    }
    EndArray(out);
    EndObject(out);
}

}  // namespace

// Starts from an empty SceneInfo, so anything set earlier is lost, including the plugin name,
// which this function does not fill in. The states it stores become the authored ones, so it has
// to run before the plug-in changes any layer.
void ReadSceneInfo(uint32_t host, const SceneHandles &handles, SceneInfo *out) {
    *out = SceneInfo();
    const uint32_t root = krta_scene_root(host);
    const uint32_t count = krta_layer_count(host);
    std::unordered_map<std::string, int32_t> seen(count);
    out->index_of.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t handle = krta_layer_at(host, i);
        // Skipping the root closes up the numbering: an index counts the layers kept so far and
        // can differ from i.
        if (handle == root) continue;
        wchar_t name[256];
        // The name starts out empty, so the buffer is a valid string whatever the call below does.
        name[0] = L'\0';
        krta_layer_name(host, handle, name, 256);
        KrtaLayerState state = {};
        krta_layer_state(host, handle, &state);
        const std::string narrow = NarrowText(name);
        // The count includes this layer, so the first WING keeps its name and the next two become
        // WING#2 and WING#3. The plain name is kept separately in names.
        const int32_t repeat = ++seen[narrow];
        const int32_t index = int32_t(out->ids.size());
        out->ids.push_back(repeat == 1 ? narrow : narrow + "#" + std::to_string(repeat));
        out->names.push_back(narrow);
        out->handles.push_back(handle);
        // Only layers already read can be found, so a parent has to come before its children in
        // the host's order. The root was skipped, so its children also get -1.
        auto parent = out->index_of.find(state.parent);
        out->parents.push_back(parent == out->index_of.end() ? -1 : parent->second);
        int32_t role = krta_is_object(host, handle) ? ROLE_OBJECT : -1;
        // A listed role overrides what the host reports, even for a layer the host does not count
        // as an object. There is no early exit, so the last entry for a handle wins.
        for (const auto &entry : handles.object_roles)
            if (entry.first == handle) role = entry.second;
        out->roles.push_back(role);
        out->authored.push_back(state);
        // Each parallel vector grows by one entry per layer, with placeholders filled in by the
        // loops below. Missing one would shift that vector against the ids.
        out->has_size.push_back(0);
        out->sizes.push_back({});
        out->nodes.push_back(-1);
        out->rests.push_back({});
        out->models.push_back({});
        // Added last, so a layer cannot find itself as its own parent above.
        out->index_of[handle] = index;
    }
    // sized_layers and sizes go together by position, so sizes needs an entry for each sized
    // layer. Handles that are not in the scene are skipped.
    for (size_t k = 0; k < handles.sized_layers.size(); ++k) {
        auto found = out->index_of.find(handles.sized_layers[k]);
        if (found == out->index_of.end()) continue;
        out->has_size[size_t(found->second)] = 1;
        out->sizes[size_t(found->second)] = handles.sizes[k];
    }
    for (const SceneHandles::ModelNode &m : handles.model_nodes) {
        auto found = out->index_of.find(m.handle);
        if (found == out->index_of.end()) continue;
        out->nodes[size_t(found->second)] = m.node;
        // A rest is copied as nine reals; without one the vector stays empty, which readers take
        // as identity.
        if (m.has_rest) out->rests[size_t(found->second)].assign(m.rest, m.rest + 9);
    }
    for (const auto &entry : handles.object_models) {
        auto found = out->index_of.find(entry.first);
        if (found != out->index_of.end()) out->models[size_t(found->second)] = entry.second;
    }
}

// Expects a fresh TraceFiles, since the ids and records are appended to what is there. The scene
// is kept by pointer, not copied, so it must outlive the trace and keep its layers unchanged.
bool OpenTrace(const std::string &dir, uint32_t host, const SceneInfo *scene,
               uintptr_t geometry, int32_t with_sizes, TraceFiles *trace, std::string *error) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::u8path(dir), ec);
    // The comma operator stores the message and then returns false; the same form is used for the
    // other failures.
    if (ec) return *error = "cannot make the folder " + dir + ": " + ec.message(), false;
    trace->scene = scene;
    trace->geometry = geometry;
    trace->with_sizes = with_sizes;
    for (const std::string &id : scene->ids) {
        trace->quoted_ids.emplace_back();
        AppendQuoted(&trace->quoted_ids.back(), id);
    }
    if (!scene->handles.empty()) {
        uint32_t low = scene->handles[0], high = scene->handles[0];
        // Finds the lowest and highest handle so that the lookup can be a plain array. Handles 5,
        // 6 and 9 give first_handle 5 and five slots, with -1 in those for 7 and 8. The array
        // grows with the spread of the handles, not with their count.
        for (const uint32_t h : scene->handles) low = h < low ? h : low, high = h > high ? h : high;
        trace->first_handle = low;
        trace->index_by_handle.assign(size_t(high - low) + 1, -1);
        for (const auto &entry : scene->index_of)
            trace->index_by_handle[entry.first - low] = entry.second;
    }
    // Record addresses are asked for once, here, for objects only. A record that moved later would
    // no longer be recognised under its object's id.
    for (size_t i = 0; i < scene->ids.size(); ++i)
        if (scene->roles[i] >= 0)
            trace->records.push_back({uintptr_t(krta_record(host, scene->handles[i])), scene->ids[i]});
    trace->calls = fopen((dir + "/calls.jsonl").c_str(), "wb");
    trace->frames = fopen((dir + "/frames.jsonl").c_str(), "wb");
    if (!trace->calls || !trace->frames) {
        // One of the two files may have opened, so both go through CloseTrace, which skips the one
        // that is null.
        CloseTrace(trace);
        return *error = "cannot write the trace files in " + dir, false;
    }
    return true;
}

void CloseTrace(TraceFiles *trace) {
    // The flush has to come before fclose, as up to 64 KiB of lines may still be waiting in
    // memory.
    FlushText(trace->calls, &trace->calls_text, true);
    FlushText(trace->frames, &trace->frames_text, true);
    if (trace->calls) fclose(trace->calls);
    if (trace->frames) fclose(trace->frames);
    // Clearing the pointers makes a second call harmless: the buffers are empty and there is
    // nothing left to close. The block map and records stay, so addresses can still be named for
    // the summary.
    trace->calls = trace->frames = nullptr;
}

// Tries the live blocks first, then the records, then the geometry, and only then falls back on
// the value's size. That order matters because a record or the geometry may itself lie in a
// tracked block, which then gives the name.
bool AddressTokenInto(const TraceFiles *trace, intptr_t value, std::string *token) {
    token->clear();
    if (value == 0) return false;
    const uintptr_t address = uintptr_t(value);
    // upper_bound finds the first block that starts beyond the address, so one step back gives the
    // last block starting at or before it, the only candidate as long as live blocks do not
    // overlap.
    auto block = trace->blocks.upper_bound(address);
    if (block != trace->blocks.begin()) {
        --block;
        const uintptr_t offset = address - block->first;
        // With block 3 at 0x1000 and 64 bytes long, 0x1000 gives "@block:3" and 0x1010 gives
        // "@block:3+16", while 0x1040 has offset 64 and is outside. A block of size 0 counts as
        // one byte, so that its own address still gets its name.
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
    // Any address inside a record is named by the owning object alone, with no offset, unlike an
    // address inside a block.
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
    // Unknown values are sorted by size alone: 65535 stays a number, while 65536 and -65536 become
    // "@address". A large plain integer passed as an argument is therefore masked too.
    if (value >= 65536 || value <= -65536) {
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

// Writes one complete line and updates the block map at the point in that line where the names
// need it: during a resize, before the fields of an allocation, and after those of other calls.
void WriteCall(TraceFiles *trace, int32_t frame, int32_t during, const KrtaCall &call) {
    LineText *t = &trace->calls_text;
    AppendLiteral(t, "{\"frame\":");
    AppendInt(t, frame);
    AppendLiteral(t, ",\"during\":");
    AppendInt(t, during);
    AppendLiteral(t, ",\"depth\":");
    AppendInt(t, call.depth);
    AppendLiteral(t, ",\"fn\":");
    const char *name = FunctionName(call.function);
    AppendQuoted(t, name, strlen(name));
    if (call.function == KRTA_FN_RESIZE_MEMORY) {
        // The block is named as it was before the call, the result as it is after.
        AppendLiteral(t, ",\"block\":");
        // The old name has to be written before TrackBlocks moves the entry. A block 2 that moves
        // shows as "@block:2" in both fields; a resize that returns 0 shows a null result and
        // leaves block 2 live.
        AppendBlockToken(t, trace, call.int_args[0]);
        TrackBlocks(trace, call);
        if (trace->with_sizes) {
            AppendLiteral(t, ",\"size\":");
            AppendInt(t, int64_t(uint32_t(call.int_args[1])));
        }
        AppendLiteral(t, ",\"result\":");
        AppendBlockToken(t, trace, call.result);
    } else if (call.function == KRTA_FN_ALLOC_MEMORY) {
        // Registered first, so that the result is written with its new number.
        TrackBlocks(trace, call);
        AppendCallFields(t, trace, call);
    } else {
        AppendCallFields(t, trace, call);
        // Tracked last, so that a freed block is still known while its line is written.
        TrackBlocks(trace, call);
    }
    AppendLiteral(t, "}\n");
    FlushText(trace->calls, t, false);
}

// Whether two layer states are the same bit for bit (memcmp without the library call).
static bool SameState(const KrtaLayerState &a, const KrtaLayerState &b) {
    // The comparison works on whole 32-bit words; a size that is not a multiple of four would
    // leave trailing bytes unchecked, so it is refused at compile time.
    static_assert(sizeof a % sizeof(uint32_t) == 0, "whole words");
    uint32_t x[sizeof a / sizeof(uint32_t)], y[sizeof a / sizeof(uint32_t)];
    // Copying into word arrays avoids reading the structure through a pointer of another type,
    // which the language does not allow.
    memcpy(x, &a, sizeof a);
    memcpy(y, &b, sizeof b);
    uint32_t differ = 0;
    // Gathers the differing bits of all words and tests once at the end, with no early exit. Any
    // padding in the structure would count as well.
    for (size_t i = 0; i < sizeof x / sizeof x[0]; ++i) differ |= x[i] ^ y[i];
    return differ == 0;
}

// layers must follow the scene's index order, since position i is named by quoted_ids[i], and
// before must have at least as many entries. light_changed needs KRTA_LIGHT_SLOTS entries even
// when no light changed.
void WriteFrame(TraceFiles *trace, int32_t frame, int64_t time_ms, int32_t has_step,
                int32_t step_ms, const std::vector<KrtaLayerState> &layers,
                const std::vector<KrtaLayerState> *before, const KrtaLightState *lights,
                const uint8_t *light_changed) {
    LineText *t = &trace->frames_text;
    AppendLiteral(t, "{\"frame\":");
    AppendInt(t, frame);
    AppendLiteral(t, ",\"time_ms\":");
    AppendInt(t, time_ms);
    AppendLiteral(t, ",\"step_ms\":");
    // A frame without a step is written as null, which keeps it apart from a step of 0 ms.
    if (has_step) AppendInt(t, step_ms);
    else AppendLiteral(t, "null");
    AppendLiteral(t, ",\"layers\":{");
    bool first = true;
    for (size_t i = 0; i < layers.size(); ++i) {
        const KrtaLayerState *then = before ? &(*before)[i] : nullptr;
        // Unchanged layers are left out, so a reader rebuilds a frame by applying the lines in
        // order. The "layers" object itself is written even when it ends up empty.
        if (then && SameState(layers[i], *then)) continue;
        AppendFieldSeparator(t, &first);
        AppendBytes(t, trace->quoted_ids[i].data(), trace->quoted_ids[i].size());
        AppendChar(t, ':');
        AppendLayerState(t, layers[i], then);
    }
    AppendChar(t, '}');
    // Unlike "layers", the "lights" key is left out altogether when no slot changed, so the slots
    // are scanned once before it is written.
    bool any_light = false;
    for (int32_t i = 0; i < KRTA_LIGHT_SLOTS; ++i) any_light = any_light || light_changed[i];
    if (any_light) {
        AppendLiteral(t, ",\"lights\":{");
        // The flag still holds the state of the layers object; without this reset, the first light
        // could start with a stray comma.
        first = true;
        for (int32_t i = 0; i < KRTA_LIGHT_SLOTS; ++i) {
            if (!light_changed[i]) continue;
            AppendFieldSeparator(t, &first);
            // JSON keys must be strings, so the slot number is wrapped in quotes by hand; slot 2
            // becomes "2".
            AppendChar(t, '"');
            AppendInt(t, i);
            AppendLiteral(t, "\":");
            AppendLightState(t, lights[i]);
        }
        AppendChar(t, '}');
    }
    AppendLiteral(t, "}\n");
    FlushText(trace->frames, t, false);
}

// Needs the trace only for its size switch and for naming addresses, so the trace files may
// already be closed. Nothing touches the disk until the whole text has been built.
bool WriteSummary(const std::string &dir, const RunReport &report, const SceneInfo &scene,
                  const TraceFiles *trace, std::string *error) {
    JsonOut out;
    out.indent = 2;
    BeginObject(&out);
    WriteIntField(&out, "format", 1);
    WriteStringField(&out, "deliverable", report.deliverable);
    WriteStringField(&out, "scenario", report.scenario);
    WriteStringField(&out, "source", report.source);
    WriteIntField(&out, "frame_rate", report.frame_rate);
    WriteIntField(&out, "simulated_ms", report.simulated_ms);
    WriteIntField(&out, "frames", report.frames);
    WriteIntField(&out, "host_calls", int64_t(report.host_calls));
    WriteStringField(&out, "result", report.failed ? "failed" : "ok");
    WriteMemory(&out, "memory", report.memory, trace->with_sizes);
    WriteMemory(&out, "memory_after_terminate", report.memory_after_terminate, trace->with_sizes);
    WriteKey(&out, "host_errors");
    BeginArray(&out);
    for (const std::string &e : report.host_errors) WriteString(&out, e);
    EndArray(&out);
    WriteChecks(&out, report);
    WriteCommands(&out, report, trace);
    WriteSlipNotices(&out, report, scene);
    WriteScene(&out, scene);
    // A run without coverage has no such key, rather than empty lists that would read as full
    // coverage.
    if (report.has_coverage) WriteCoverage(&out, report.coverage);
    EndObject(&out);
    out.text += '\n';
    return WriteTextFile(dir + "/summary.json", out.text, error);
}

// Opening with "wb" empties an existing file and keeps line ends as they are in the text. If the
// write then fails, a partial file can remain.
bool WriteTextFile(const std::string &path, const std::string &text, std::string *error) {
    FILE *file = fopen(path.c_str(), "wb");
    if (!file) return *error = "cannot write " + path, false;
    const bool ok = fwrite(text.data(), 1, text.size(), file) == text.size();
    // fclose comes first in the test, so the file is closed even after a short write. Its result
    // counts as well, because buffered bytes may only reach the disk, and fail, at that point.
    if (fclose(file) != 0 || !ok) return *error = "cannot write " + path, false;
    return true;
}

std::string MaskAddresses(const std::string &text) {
    // The pattern is compiled on the first call and reused after that. Its second half takes a
    // bare run of 8 to 16 hexadecimal digits standing as a whole word, so "0012FF7C" is replaced,
    // while a seven-digit number is kept.
    static const std::regex address("0x[0-9a-fA-F]+|\\b[0-9A-Fa-f]{8,16}\\b");
    return std::regex_replace(text, address, "@address");
}
