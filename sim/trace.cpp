// Writing the run's trace files.
#include "sim/trace.h"

#include <string.h>

#include <filesystem>
#include <regex>

#include "sim/json_out.h"

namespace {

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
    auto found = scene->index_of.find(handle);
    if (found == scene->index_of.end()) WriteNull(out);
    else WriteString(out, scene->ids[size_t(found->second)]);
}

// Writes the handle and the id of the layer it names.
void WriteHandle(JsonOut *out, const SceneInfo *scene, const char *id_key, uint32_t handle) {
    WriteIntField(out, "handle", handle);
    WriteKey(out, id_key);
    WriteLayerId(out, scene, handle);
}

// An address-wide integer: its token when it is an address, else the signed 32-bit number.
void WriteMaybeAddress(JsonOut *out, const TraceFiles *trace, intptr_t value) {
    const std::string token = AddressToken(trace, value);
    if (token.empty()) WriteInt(out, int32_t(value));
    else WriteString(out, token);
}

void WriteBlockToken(JsonOut *out, const TraceFiles *trace, intptr_t value) {
    if (!value) {
        WriteNull(out);
        return;
    }
    const std::string token = AddressToken(trace, value);
    WriteString(out, token.empty() ? "@address" : token);
}

void WriteVectorField(JsonOut *out, const char *key, int32_t given, const float *values) {
    WriteRealsField(out, key, given ? values : nullptr, 4);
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

// The fields that follow "fn" for each function.
void WriteCallFields(JsonOut *out, const TraceFiles *trace, const KrtaCall &call) {
    const SceneInfo *scene = trace->scene;
    switch (call.function) {
    case KRTA_FN_MOVE_ACTION:
        WriteHandle(out, scene, "object", call.handle);
        WriteIntField(out, "code", call.code);
        WriteKey(out, "p1"); WriteMaybeAddress(out, trace, call.int_args[0]);
        WriteKey(out, "p2"); WriteMaybeAddress(out, trace, call.int_args[1]);
        WriteRealField(out, "p3", call.real_args[0]);
        WriteRealField(out, "p4", call.real_args[1]);
        WriteKey(out, "result");
        if (call.code == CMD_GET_RECORD) WriteBlockToken(out, trace, call.result);
        else WriteInt(out, int32_t(call.result));
        break;
    case KRTA_FN_MOVE_LAYER:
        WriteHandle(out, scene, "layer", call.handle);
        WriteVectorField(out, "translation", call.has_a, call.vector_a);
        WriteVectorField(out, "rotation", call.has_b, call.vector_b);
        WriteIntField(out, "result", int32_t(call.result));
        break;
    case KRTA_FN_SWITCH_LAYER:
        WriteHandle(out, scene, "layer", call.handle);
        WriteIntField(out, "visible", call.code);
        break;
    case KRTA_FN_SEARCH_LAYER:
        WriteHandle(out, scene, "layer", call.handle);
        WriteKey(out, "name");
        if (call.has_a) WriteString(out, NarrowText(call.name));
        else WriteNull(out);
        WriteIntField(out, "result", int64_t(uint32_t(call.result)));
        WriteKey(out, "found");
        WriteLayerId(out, scene, uint32_t(call.result));
        break;
    case KRTA_FN_GET_MOVE_LAYER:
        WriteHandle(out, scene, "layer", call.handle);
        WriteVectorField(out, "translation", call.has_a && call.result, call.vector_a);
        WriteVectorField(out, "rotation", call.has_b && call.result, call.vector_b);
        break;
    case KRTA_FN_EXT_FUNCTION:
        WriteHandle(out, scene, "layer", call.handle);
        WriteIntField(out, "property", call.code);
        WriteKey(out, "buffer"); WriteBool(out, call.has_a != 0);
        if (call.code == KRTA_PROP_LIGHT_LEVEL) WriteRealField(out, "level", call.real_args[0]);
        if (call.code == KRTA_PROP_PLACEMENT) WriteRealsField(out, "world", call.vector_a, 3);
        WriteKey(out, "result");
        if (call.code == KRTA_PROP_LIGHT_LEVEL && call.result) {
            auto found = scene->index_of.find(call.handle);
            WriteString(out, found == scene->index_of.end()
                                 ? std::string("@address")
                                 : "@levels:" + scene->ids[size_t(found->second)]);
        } else {
            WriteMaybeAddress(out, trace, call.result);
        }
        break;
    case KRTA_FN_EXT_RECALL_FUNCTION:
        WriteHandle(out, scene, "layer", call.handle);
        WriteIntField(out, "property", call.code);
        if (call.code == KRTA_PROP_LIGHT_LEVEL) {
            WriteRealField(out, "level", call.real_args[0]);
        } else {
            WriteKey(out, "value");
            WriteMaybeAddress(out, trace, call.int_args[0]);
        }
        break;
    case KRTA_FN_ALLOC_MEMORY:
        if (trace->with_sizes) WriteIntField(out, "size", int64_t(uint32_t(call.int_args[0])));
        WriteKey(out, "result"); WriteBlockToken(out, trace, call.result);
        break;
    case KRTA_FN_RESIZE_MEMORY:
        WriteKey(out, "block"); WriteBlockToken(out, trace, call.int_args[0]);
        WriteIntField(out, "size", int64_t(uint32_t(call.int_args[1])));
        WriteKey(out, "result"); WriteBlockToken(out, trace, call.result);
        break;
    case KRTA_FN_FREE_MEMORY:
        WriteKey(out, "block"); WriteBlockToken(out, trace, call.int_args[0]);
        break;
    case KRTA_FN_SET_3D:
        WriteVectorField(out, "vector", call.has_a, call.vector_a);
        break;
    case KRTA_FN_COPY_3D:
        WriteVectorField(out, "destination", call.has_a, call.vector_a);
        WriteVectorField(out, "source", call.has_b, call.vector_b);
        break;
    case KRTA_FN_SET_LIGHT:
        WriteIntField(out, "index", call.code);
        WriteKey(out, "record");
        if (!call.has_a) {
            WriteNull(out);
            break;
        }
        BeginObject(out);
        WriteIntField(out, "kind", int32_t(call.int_args[1]));
        WriteRealsField(out, "position", call.vector_a, 3);
        WriteRealField(out, "range", call.vector_a[3]);
        WriteIntField(out, "colour", int32_t(call.int_args[0]));
        EndObject(out);
        break;
    default:
        break;
    }
}

// Writes the fields of a layer's state that differ from before (all of them without before).
void WriteLayerState(JsonOut *out, const KrtaLayerState &state, const KrtaLayerState *before) {
    auto differs = [before](const void *now, const void *then, size_t size) {
        return !before || memcmp(now, then, size) != 0;
    };
    BeginObject(out);
    if (differs(state.translation, before ? before->translation : nullptr, 3 * sizeof(float)))
        WriteRealsField(out, "translation", state.translation, 3);
    if (differs(state.rotation, before ? before->rotation : nullptr, 3 * sizeof(float)))
        WriteRealsField(out, "rotation", state.rotation, 3);
    if (!before || state.visible != before->visible) WriteIntField(out, "visible", state.visible);
    if (!before || state.transparency != before->transparency)
        WriteIntField(out, "transparency", state.transparency);
    if (differs(&state.level, before ? &before->level : nullptr, sizeof(float)))
        WriteRealField(out, "level", state.level);
    if (differs(state.world, before ? before->world : nullptr, 3 * sizeof(float)))
        WriteRealsField(out, "world", state.world, 3);
    EndObject(out);
}

void WriteLightState(JsonOut *out, const KrtaLightState &light) {
    BeginObject(out);
    WriteKey(out, "present");
    WriteBool(out, light.present != 0);
    if (light.present) {
        WriteIntField(out, "kind", light.record.kind);
        WriteRealsField(out, "position", light.record.position, 3);
        WriteRealField(out, "range", light.record.range);
        WriteKey(out, "colour");
        BeginArray(out);
        for (const int32_t c : light.record.colour) WriteInt(out, c);
        EndArray(out);
    }
    EndObject(out);
}

void WriteLine(FILE *file, JsonOut *out) {
    out->text += '\n';
    fwrite(out->text.data(), 1, out->text.size(), file);
}

void WriteMemory(JsonOut *out, const char *key, const KrtaMemoryStats &m, bool with_sizes) {
    WriteKey(out, key);
    BeginObject(out);
    WriteIntField(out, "blocks_in_use", int64_t(m.blocks_in_use));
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
        WriteKey(out, "p1"); WriteMaybeAddress(out, trace, c.p1);
        WriteKey(out, "p2"); WriteMaybeAddress(out, trace, c.p2);
        WriteRealField(out, "p3", c.p3);
        WriteRealField(out, "p4", c.p4);
        WriteIntField(out, "result", int32_t(c.result));
        if (c.has_geometry) WriteGeometry(out, c.geometry);
        EndObject(out);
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
    default: return "object";
    }
}

void WriteScene(JsonOut *out, const SceneInfo &scene) {
    WriteKey(out, "scene");
    BeginObject(out);
    WriteKey(out, "objects");
    BeginArray(out);
    for (size_t i = 0; i < scene.ids.size(); ++i) {
        if (scene.roles[i] < 0) continue;
        BeginObject(out);
        out->indent = 0;
        WriteStringField(out, "id", scene.ids[i]);
        WriteIntField(out, "handle", scene.handles[i]);
        WriteStringField(out, "role", RoleName(scene.roles[i]));
        WriteKey(out, "plugin");
        if (scene.roles[i] == ROLE_AIRCRAFT) WriteString(out, scene.plugin);
        else WriteNull(out);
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
        WriteIntField(out, "parent", scene.parents[i] < 0 ? 0 : scene.handles[size_t(scene.parents[i])]);
        WriteKey(out, "parent_id");
        if (scene.parents[i] < 0) WriteNull(out);
        else WriteString(out, scene.ids[size_t(scene.parents[i])]);
        WriteKey(out, "object");
        WriteBool(out, scene.roles[i] >= 0);
        WriteRealsField(out, "pivot", s.pivot, 3);
        WriteRealsField(out, "size", scene.has_size[i] ? scene.sizes[i].data() : nullptr, 3);
        WriteRealField(out, "level", s.level);
        EndObject(out);
        out->indent = 2;
    }
    EndArray(out);
    EndObject(out);
}

}  // namespace

void ReadSceneInfo(uint32_t host, const SceneHandles &handles, SceneInfo *out) {
    *out = SceneInfo();
    const uint32_t root = krta_scene_root(host);
    const uint32_t count = krta_layer_count(host);
    std::map<std::string, int32_t> seen;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t handle = krta_layer_at(host, i);
        if (handle == root) continue;
        wchar_t name[256] = {};
        krta_layer_name(host, handle, name, 256);
        KrtaLayerState state = {};
        krta_layer_state(host, handle, &state);
        const std::string narrow = NarrowText(name);
        const int32_t repeat = ++seen[narrow];
        const int32_t index = int32_t(out->ids.size());
        out->ids.push_back(repeat == 1 ? narrow : narrow + "#" + std::to_string(repeat));
        out->names.push_back(narrow);
        out->handles.push_back(handle);
        auto parent = out->index_of.find(state.parent);
        out->parents.push_back(parent == out->index_of.end() ? -1 : parent->second);
        int32_t role = krta_is_object(host, handle) ? ROLE_OBJECT : -1;
        for (const auto &entry : handles.object_roles)
            if (entry.first == handle) role = entry.second;
        out->roles.push_back(role);
        out->authored.push_back(state);
        out->has_size.push_back(0);
        out->sizes.push_back({});
        out->index_of[handle] = index;
    }
    for (size_t k = 0; k < handles.sized_layers.size(); ++k) {
        auto found = out->index_of.find(handles.sized_layers[k]);
        if (found == out->index_of.end()) continue;
        out->has_size[size_t(found->second)] = 1;
        out->sizes[size_t(found->second)] = handles.sizes[k];
    }
}

bool OpenTrace(const std::string &dir, uint32_t host, const SceneInfo *scene,
               uintptr_t geometry, int32_t with_sizes, TraceFiles *trace, std::string *error) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::u8path(dir), ec);
    if (ec) return *error = "cannot make the folder " + dir + ": " + ec.message(), false;
    trace->scene = scene;
    trace->geometry = geometry;
    trace->with_sizes = with_sizes;
    for (size_t i = 0; i < scene->ids.size(); ++i)
        if (scene->roles[i] >= 0)
            trace->records.push_back({uintptr_t(krta_record(host, scene->handles[i])), scene->ids[i]});
    trace->calls = fopen((dir + "/calls.jsonl").c_str(), "wb");
    trace->frames = fopen((dir + "/frames.jsonl").c_str(), "wb");
    if (!trace->calls || !trace->frames) {
        CloseTrace(trace);
        return *error = "cannot write the trace files in " + dir, false;
    }
    return true;
}

void CloseTrace(TraceFiles *trace) {
    if (trace->calls) fclose(trace->calls);
    if (trace->frames) fclose(trace->frames);
    trace->calls = trace->frames = nullptr;
}

std::string AddressToken(const TraceFiles *trace, intptr_t value) {
    if (value == 0) return std::string();
    const uintptr_t address = uintptr_t(value);
    auto block = trace->blocks.upper_bound(address);
    if (block != trace->blocks.begin()) {
        --block;
        const uintptr_t offset = address - block->first;
        if (offset < (block->second.size ? block->second.size : 1)) {
            std::string token = "@block:" + std::to_string(block->second.id);
            if (offset) token += "+" + std::to_string(offset);
            return token;
        }
    }
    for (const auto &record : trace->records)
        if (address >= record.first && address < record.first + sizeof(tagKRTAFILE))
            return "@record:" + record.second;
    if (trace->geometry && address >= trace->geometry &&
        address < trace->geometry + sizeof(GeometryRecord))
        return "@geometry";
    if (value >= 65536 || value <= -65536) return "@address";
    return std::string();
}

void WriteCall(TraceFiles *trace, int32_t frame, int32_t during, const KrtaCall &call) {
    JsonOut out;
    out.text.swap(trace->line);
    out.text.clear();
    BeginObject(&out);
    WriteIntField(&out, "frame", frame);
    WriteIntField(&out, "during", during);
    WriteIntField(&out, "depth", call.depth);
    WriteStringField(&out, "fn", FunctionName(call.function));
    if (call.function == KRTA_FN_RESIZE_MEMORY) {
        // The block is named as it was before the call, the result as it is after.
        WriteKey(&out, "block");
        WriteBlockToken(&out, trace, call.int_args[0]);
        TrackBlocks(trace, call);
        if (trace->with_sizes) WriteIntField(&out, "size", int64_t(uint32_t(call.int_args[1])));
        WriteKey(&out, "result");
        WriteBlockToken(&out, trace, call.result);
    } else if (call.function == KRTA_FN_ALLOC_MEMORY) {
        TrackBlocks(trace, call);
        WriteCallFields(&out, trace, call);
    } else {
        WriteCallFields(&out, trace, call);
        TrackBlocks(trace, call);
    }
    EndObject(&out);
    if (trace->calls) WriteLine(trace->calls, &out);
    trace->line.swap(out.text);
}

void WriteFrame(TraceFiles *trace, int32_t frame, int64_t time_ms, int32_t has_step,
                int32_t step_ms, const std::vector<KrtaLayerState> &layers,
                const std::vector<KrtaLayerState> *before, const KrtaLightState *lights,
                const uint8_t *light_changed) {
    JsonOut out;
    out.text.swap(trace->line);
    out.text.clear();
    BeginObject(&out);
    WriteIntField(&out, "frame", frame);
    WriteIntField(&out, "time_ms", time_ms);
    WriteKey(&out, "step_ms");
    if (has_step) WriteInt(&out, step_ms);
    else WriteNull(&out);
    WriteKey(&out, "layers");
    BeginObject(&out);
    for (size_t i = 0; i < layers.size(); ++i) {
        const KrtaLayerState *then = before ? &(*before)[i] : nullptr;
        if (then && memcmp(&layers[i], then, sizeof(KrtaLayerState)) == 0) continue;
        WriteKey(&out, trace->scene->ids[i].c_str());
        WriteLayerState(&out, layers[i], then);
    }
    EndObject(&out);
    bool any_light = false;
    for (int32_t i = 0; i < KRTA_LIGHT_SLOTS; ++i) any_light = any_light || light_changed[i];
    if (any_light) {
        WriteKey(&out, "lights");
        BeginObject(&out);
        for (int32_t i = 0; i < KRTA_LIGHT_SLOTS; ++i) {
            if (!light_changed[i]) continue;
            WriteKey(&out, std::to_string(i).c_str());
            WriteLightState(&out, lights[i]);
        }
        EndObject(&out);
    }
    EndObject(&out);
    if (trace->frames) WriteLine(trace->frames, &out);
    trace->line.swap(out.text);
}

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
    EndObject(&out);
    out.text += '\n';
    return WriteTextFile(dir + "/summary.json", out.text, error);
}

bool WriteTextFile(const std::string &path, const std::string &text, std::string *error) {
    FILE *file = fopen(path.c_str(), "wb");
    if (!file) return *error = "cannot write " + path, false;
    const bool ok = fwrite(text.data(), 1, text.size(), file) == text.size();
    if (fclose(file) != 0 || !ok) return *error = "cannot write " + path, false;
    return true;
}

std::string MaskAddresses(const std::string &text) {
    static const std::regex address("0x[0-9a-fA-F]+|\\b[0-9A-Fa-f]{8,16}\\b");
    return std::regex_replace(text, address, "@address");
}
