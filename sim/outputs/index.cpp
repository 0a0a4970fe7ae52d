// index.json's entries and text.
#include "sim/outputs/index.h"

#include "sim/outputs/summary.h"
#include "sim/trace/trace.h"

namespace {

// Adds a failed check's name to the entry's list.
void NoteFailedCheck(IndexEntry *e, const std::string &name) {
    e->failed_checks += (e->failed_checks.empty() ? "" : ", ") + name;
}

}  // namespace

// A state takes precedence because result keeps its default of RUN_OK when nobody sets it, which
// would make a crashed or hung run read as a good one.
std::string ResultOf(const IndexEntry &e) {
    if (!e.state.empty()) return e.state;
    return RunResultText(e.result);
}

// Leaves state and crash at their defaults, so ResultOf takes the text from the report's result
// and AddIndexEntry writes no crash object.
IndexEntry EntryOfReport(const RunReport &r, const std::string &folder) {
    IndexEntry e;
    e.deliverable = r.deliverable;
    e.scenario = r.scenario;
    e.title = r.title;
    e.source = r.source;
    e.folder = folder;
    e.result = r.result;
    e.failed = r.result == RUN_FAILED;
    for (const MissingLayerInRun &m : r.missing_layers) e.missing_layers.push_back(m.name);
    e.frames = r.frames;
    e.simulated_ms = r.simulated_ms;
    e.host_errors = int64_t(r.host_errors.size());
    for (const CheckResult &c : r.checks) {
        // The count and the list of names are updated together, past this test, so they always
        // describe the same checks.
        if (c.status != CHECK_FAILED) continue;
        ++e.checks_failed;
        NoteFailedCheck(&e, c.name);
    }
    e.warnings = int64_t(r.warnings.size());
    return e;
}

void AddIndexEntry(JsonOut *index, const IndexEntry &e) {
    BeginObject(index);
    // Changed only after BeginObject, so the object itself opens under the index's indent while
    // its fields are written with none.
    index->indent = 0;
    WriteStringField(index, "deliverable", e.deliverable);
    WriteStringField(index, "scenario", e.scenario);
    WriteStringField(index, "title", e.title);
    WriteStringField(index, "source", e.source);
    WriteStringField(index, "folder", e.folder);
    WriteStringField(index, "result", ResultOf(e));
    WriteIntField(index, "frames", e.frames);
    WriteIntField(index, "simulated_ms", e.simulated_ms);
    WriteIntField(index, "host_errors", e.host_errors);
    WriteIntField(index, "checks_failed", e.checks_failed);
    WriteIntField(index, "warnings", e.warnings);
    if (!e.state.empty()) {
        WriteKey(index, "crash");
        BeginObject(index);
        WriteStringField(index, "cause", e.crash.cause);
        WriteStringField(index, "where", e.crash.where);
        WriteIntField(index, "frame", e.crash.frame);
        // The code is written only along with a command, so a reader never meets a code that
        // belongs to no command.
        if (!e.crash.command.empty()) {
            WriteIntField(index, "code", e.crash.code);
            WriteStringField(index, "command", e.crash.command);
        }
        if (!e.crash.at.empty()) WriteStringField(index, "at", e.crash.at);
        WriteKey(index, "last_calls");
        BeginArray(index);
        for (const std::string &call : e.crash.last_calls) WriteString(index, call);
        EndArray(index);
        WriteStringField(index, "message", e.crash.message);
        EndObject(index);
    }
    // The key is left out when no layer is missing, so readers must treat it as optional.
    if (!e.missing_layers.empty()) {
        WriteKey(index, "missing_layers");
        BeginArray(index);
        for (const std::string &name : e.missing_layers) WriteString(index, name);
        EndArray(index);
    }
    EndObject(index);
    // Restores the fixed value that IndexText sets, not the one found on entry, so a caller using
    // another indent would have it changed.
    index->indent = 2;
}

// Leaves state empty, so the result text comes from RUN_INTERRUPTED and no crash object is
// written. The counts stay 0 and failed stays unset, as no report exists to fill them.
IndexEntry InterruptedEntry(const Scenario &scenario, const std::string &deliverable,
                            const std::string &folder) {
    IndexEntry e;
    e.deliverable = deliverable;
    e.scenario = scenario.name;
    e.title = scenario.title;
    e.source = scenario.source;
    e.folder = folder;
    e.result = RUN_INTERRUPTED;
    return e;
}

// Builds the whole text in memory and does not touch the disk. The entries are neither sorted nor
// filtered.
std::string IndexText(int32_t frame_rate, const std::vector<IndexEntry> &entries) {
    JsonOut index;
    index.indent = 2;
    BeginObject(&index);
    WriteIntField(&index, "format", kTraceFormat);
    WriteIntField(&index, "frame_rate", frame_rate);
    WriteCommandNames(&index);
    WriteKey(&index, "runs");
    BeginArray(&index);
    for (const IndexEntry &entry : entries) AddIndexEntry(&index, entry);
    EndArray(&index);
    EndObject(&index);
    index.text += '\n';
    return index.text;
}
