// summary.json: the run as a whole (checks, commands, notices, the scene), written with the
// pretty-printing JSON writer (JsonOut); and the small file helpers the simulator's outputs share.
#include "sim/outputs/summary.h"

#include <string.h>

#include "core/commands.h"
#include "sim/text/text.h"

namespace {

// The id of a layer handle, or null (handle 0, unknown).
void WriteLayerId(JsonOut *out, const SceneInfo *scene, uint32_t handle) {
    // The index found here selects the layer in each of SceneInfo's per-layer lists, of which ids
    // is the one needed.
    auto found = scene->index_of.find(handle);
    if (found == scene->index_of.end()) WriteNull(out);
    else WriteString(out, scene->ids[size_t(found->second)]);
}

// An address-wide integer: its token when it is an address, else the signed 32-bit number.
void WriteMaybeAddress(JsonOut *out, const TraceFiles *trace, intptr_t value) {
    const std::string token = AddressToken(trace, value);
    // An empty token means the value is no address. The cast keeps the low 32 bits and reads them
    // as signed, so 4294967295 held in a 64-bit integer is written as -1.
    if (token.empty()) WriteInt(out, int32_t(value));
    else WriteString(out, token);
}

// The host memory record under key; byte counts only with with_sizes.
void WriteMemory(JsonOut *out, const char *key, const KrtaMemoryStats &m, bool with_sizes) {
    WriteKey(out, key);
    BeginObject(out);
    WriteIntField(out, "blocks_in_use", int64_t(m.blocks_in_use));
    // Without with_sizes the two byte keys are left out altogether rather than written as null, so
    // a reader has to treat them as optional.
    if (with_sizes) {
        WriteIntField(out, "bytes_in_use", int64_t(m.bytes_in_use));
        WriteIntField(out, "peak_bytes_in_use", int64_t(m.peak_bytes_in_use));
    }
    WriteIntField(out, "allocations", int64_t(m.allocations));
    WriteIntField(out, "resizes", int64_t(m.resizes));
    WriteIntField(out, "frees", int64_t(m.frees));
    EndObject(out);
}

}  // namespace

// Writes a key and its array, not a whole document, so the caller must have an object open. It
// stands between the two unnamed namespaces because the header declares it for use outside this
// file.
void WriteCheckList(JsonOut *out, const std::vector<CheckResult> &checks) {
    WriteKey(out, "checks");
    BeginArray(out);
    for (const CheckResult &c : checks) {
        BeginObject(out);
        WriteStringField(out, "name", c.name);
        WriteStringField(out, "status", CheckStatusText(c.status));
        WriteKey(out, "first_frame");
        // Frame 0 is a real frame and is written as 0; only a negative number stands for a check
        // with no failing frame.
        if (c.first_frame >= 0) WriteInt(out, c.first_frame);
        else WriteNull(out);
        WriteStringField(out, "message", c.message);
        EndObject(out);
    }
    EndArray(out);
}

namespace {

void WriteChecks(JsonOut *out, const RunReport &report) {
    WriteCheckList(out, report.checks);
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

// A handle held in a record: 0, the layer's id, or the number of a handle the scene lacks.
void WriteRecordHandle(JsonOut *out, const SceneInfo &scene, uint32_t handle) {
    // The handle is looked up first because WriteLayerId would turn an unknown one into null. Here
    // a handle 7 that the scene lacks stays readable as the number 7, and 0 stays 0.
    if (handle != 0 && scene.index_of.count(handle)) WriteLayerId(out, &scene, handle);
    else WriteInt(out, int64_t(handle));
}

// The PathState as a command left it, field by field in record order.
void WritePath(JsonOut *out, const SceneInfo &scene, const PathState &path) {
    WriteKey(out, "path");
    BeginObject(out);
    uint32_t count = 0;
    // The table gives each field's name, kind and byte offset within PathState, so the output
    // follows the table's order and a field added there appears here without a change to this
    // loop.
    const PathFieldInfo *fields = PathFields(&count);
    const unsigned char *record = reinterpret_cast<const unsigned char *>(&path);
    for (uint32_t i = 0; i < count; ++i) {
        float reals[4] = {};
        uint32_t handle = 0;
        if (fields[i].kind == PATH_FIELD_HANDLE) {
            // Copied out by bytes, since the offset is only known at run time and a cast pointer
            // would depend on alignment and aliasing.
            memcpy(&handle, record + fields[i].offset, sizeof handle);
            WriteKey(out, fields[i].name);
            WriteRecordHandle(out, scene, handle);
        } else {
            // Any kind other than handle and vector is read as a single float, so a new kind of
            // another size or type needs a branch of its own here.
            const int32_t n = fields[i].kind == PATH_FIELD_VECTOR ? 4 : 1;
            memcpy(reals, record + fields[i].offset, sizeof(float) * size_t(n));
            if (n == 1) WriteRealField(out, fields[i].name, reals[0]);
            else WriteRealsField(out, fields[i].name, reals, n);
        }
    }
    EndObject(out);
}

void WriteCommands(JsonOut *out, const RunReport &report, const TraceFiles *trace,
                   const SceneInfo &scene) {
    WriteKey(out, "commands");
    BeginArray(out);
    for (const SentCommand &c : report.commands) {
        BeginObject(out);
        out->indent = 0;  // one command per line
        WriteIntField(out, "frame", c.frame);
        WriteIntField(out, "time_ms", c.time_ms);
        WriteIntField(out, "line", c.line);
        WriteStringField(out, "text", c.text);
        WriteIntField(out, "code", c.code);
        // Either parameter may carry an address, which differs between runs of the program; the
        // token stands in its place where there is one.
        WriteKey(out, "p1"); WriteMaybeAddress(out, trace, c.p1);
        WriteKey(out, "p2"); WriteMaybeAddress(out, trace, c.p2);
        WriteRealField(out, "p3", c.p3);
        WriteRealField(out, "p4", c.p4);
        // Narrowed to signed 32 bits, so a result of 0xFFFFFFFF shows as -1.
        WriteIntField(out, "result", int32_t(c.result));
        // Both records are optional: a command without one has no such key. They are written while
        // indent is still 0, so they stay on the command's line.
        if (c.has_geometry) WriteGeometry(out, c.geometry);
        if (c.has_path) WritePath(out, scene, c.path);
        EndObject(out);
        // Back to the indent that WriteSummary and SceneText start with. Left at 0, whatever
        // follows would be run together as well.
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
        // Unlike the handles in a path record, a sender that the scene does not know becomes null
        // and its number is not kept.
        WriteLayerId(out, &scene, n.notice.sender);
        // With has_position unset a null pointer goes in place of the array, so its contents are
        // not passed off as a real position.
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

// The scene's coverage of the names the plug-in looks up.
void WriteCoverage(JsonOut *out, const Coverage &c) {
    WriteKey(out, "coverage");
    BeginObject(out);
    // The pairs point at the caller's lists instead of copying them. Their order here is the order
    // of the keys in the output.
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

void WriteMissingLayers(JsonOut *out, const RunReport &report) {
    WriteKey(out, "missing_layers");
    BeginArray(out);
    for (const MissingLayerInRun &m : report.missing_layers) {
        BeginObject(out);
        out->indent = 0;
        WriteStringField(out, "name", m.name);
        WriteKey(out, "moved_by");
        BeginArray(out);
        // The entries are indexes into report.commands, so that list must keep its order and
        // length after they are collected; they are used without a range check.
        for (const size_t k : m.commands) {
            const SentCommand &c = report.commands[k];
            BeginObject(out);
            WriteIntField(out, "line", c.line);
            WriteStringField(out, "text", c.text);
            WriteIntField(out, "code", c.code);
            EndObject(out);
        }
        EndArray(out);
        WriteKey(out, "on_clock");
        WriteBool(out, m.on_clock != 0);
        EndObject(out);
        out->indent = 2;
    }
    EndArray(out);
}

// The scene's lists run in parallel: entry i of ids, roles, handles, parents and the rest
// describes the same layer, and the length of ids bounds both loops. An object is therefore listed
// twice, briefly under "objects" and in full under "layers".
void WriteScene(JsonOut *out, const SceneInfo &scene) {
    WriteKey(out, "scene");
    BeginObject(out);
    WriteKey(out, "objects");
    BeginArray(out);
    for (size_t i = 0; i < scene.ids.size(); ++i) {
        // A negative role marks a layer that is not an object; it appears only in the second list.
        if (scene.roles[i] < 0) continue;
        BeginObject(out);
        out->indent = 0;
        WriteStringField(out, "id", scene.ids[i]);
        WriteIntField(out, "handle", scene.handles[i]);
        WriteStringField(out, "role", RoleName(scene.roles[i]));
        WriteKey(out, "plugin");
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
        // parents holds indexes, not handles. With parents[i] at 3 and handles[3] at 12, the
        // parent is written as 12. Index 0 is a valid parent, so only a negative one means none,
        // written as handle 0 and a null parent_id.
        WriteIntField(out, "parent", scene.parents[i] < 0 ? 0 : scene.handles[size_t(scene.parents[i])]);
        WriteKey(out, "parent_id");
        if (scene.parents[i] < 0) WriteNull(out);
        else WriteString(out, scene.ids[size_t(scene.parents[i])]);
        WriteKey(out, "object");
        WriteBool(out, scene.roles[i] >= 0);
        WriteRealsField(out, "pivot", s.pivot, 3);
        WriteRealsField(out, "size", scene.has_size[i] ? scene.sizes[i].data() : nullptr, 3);
        WriteRealField(out, "level", s.level);
        // Node 0 counts as a node; the key is left out only for a negative number.
        if (scene.nodes[i] >= 0) WriteIntField(out, "node", scene.nodes[i]);
        // Nine numbers are read whenever the entry is not empty, so it must hold either none or at
        // least nine.
        if (!scene.rests[i].empty()) WriteRealsField(out, "rest", scene.rests[i].data(), 9);
        EndObject(out);
        out->indent = 2;
    }
    EndArray(out);
    EndObject(out);
}

}  // namespace

// Builds the whole text in memory and writes it in one go at the end, so the only failure it
// reports is that of the file. The trace must not be null, as its with_sizes is read directly, and
// dir must already exist, since opening a file creates no directories.
bool WriteSummary(const std::string &dir, const RunReport &report, const SceneInfo &scene,
                  const TraceFiles *trace, std::string *error) {
    JsonOut out;
    out.indent = 2;
    BeginObject(&out);
    WriteIntField(&out, "format", kTraceFormat);
    WriteStringField(&out, "deliverable", report.deliverable);
    WriteStringField(&out, "scenario", report.scenario);
    WriteStringField(&out, "source", report.source);
    WriteStringField(&out, "title", report.title);
    WriteIntField(&out, "frame_rate", report.frame_rate);
    WriteIntField(&out, "simulated_ms", report.simulated_ms);
    WriteIntField(&out, "frames", report.frames);
    WriteIntField(&out, "host_calls", int64_t(report.host_calls));
    WriteStringField(&out, "result", RunResultText(report.result));
    WriteMemory(&out, "memory", report.memory, trace->with_sizes);
    WriteMemory(&out, "memory_after_terminate", report.memory_after_terminate, trace->with_sizes);
    WriteKey(&out, "host_errors");
    BeginArray(&out);
    for (const std::string &e : report.host_errors) WriteString(&out, e);
    EndArray(&out);
    WriteChecks(&out, report);
    WriteCommands(&out, report, trace, scene);
    WriteSlipNotices(&out, report, scene);
    WriteScene(&out, scene);
    // These last two keys appear only when there is something to tell, while lists such as
    // "warnings" and "host_errors" are written even when empty.
    if (report.has_coverage) WriteCoverage(&out, report.coverage);
    if (!report.missing_layers.empty()) WriteMissingLayers(&out, report);
    EndObject(&out);
    out.text += '\n';
    return WriteTextFile(dir + "/summary.json", out.text, error);
}

// Shares WriteScene with the summary so that the two cannot drift apart. Unlike the file, the text
// ends without a newline.
std::string SceneText(const SceneInfo &scene) {
    JsonOut out;
    out.indent = 2;
    BeginObject(&out);
    WriteScene(&out, scene);
    EndObject(&out);
    return out.text;
}

bool WriteTextFile(const std::string &path, const std::string &text, std::string *error) {
    // Binary mode keeps Windows from turning each newline into two characters. Opening empties an
    // existing file at once, so a failure later on leaves it cut short.
    FILE *file = fopen(path.c_str(), "wb");
    if (!file) return *error = "cannot write " + path, false;
    const bool ok = fwrite(text.data(), 1, text.size(), file) == text.size();
    // fclose comes first in the test so that the file is closed even after a short write. Its own
    // result matters too: buffered bytes may reach the disk only now, and a full disk can first
    // show here.
    if (fclose(file) != 0 || !ok) return *error = "cannot write " + path, false;
    return true;
}
