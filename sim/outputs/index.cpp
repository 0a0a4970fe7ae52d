// index.json's entries and text.
#include "sim/outputs/index.h"

#include <nlohmann/json.hpp>

#include "sim/outputs/file_format.h"
#include "sim/outputs/summary.h"
#include "sim/trace/trace.h"

namespace {

// Adds a failed check's name to the entry's list.
void NoteFailedCheck(IndexEntry *e, const std::string &name) {
    e->failed_checks += (e->failed_checks.empty() ? "" : ", ") + name;
}

}  // namespace

std::string ResultOf(const IndexEntry &e) {
    if (!e.state.empty()) return e.state;
    return RunResultText(e.result);
}

bool EntryFromSummary(const std::string &text, const std::string &path, const std::string &folder,
                      IndexEntry *e, std::string *error) {
    const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded()) return *error = path + ": not JSON", false;
    if (!CheckFileFormat(j, kTraceFormat, path, error)) return false;
    try {
        e->deliverable = j.at("deliverable").get<std::string>();
        e->scenario = j.at("scenario").get<std::string>();
        e->title = j.at("title").get<std::string>();
        e->source = j.at("source").get<std::string>();
        e->folder = folder;
        e->result = RunResultOfText(j.at("result").get<std::string>());
        if (e->result < 0) return *error = path + ": an unknown \"result\"", false;
        e->failed = e->result == RUN_FAILED;
        e->missing_layers.clear();
        if (j.contains("missing_layers"))
            for (const auto &m : j.at("missing_layers")) e->missing_layers.push_back(m.at("name").get<std::string>());
        e->frames = j.at("frames").get<int64_t>();
        e->simulated_ms = j.at("simulated_ms").get<int64_t>();
        e->host_errors = int64_t(j.at("host_errors").size());
        e->checks_failed = 0;
        e->failed_checks.clear();
        for (const auto &c : j.at("checks")) {
            if (c.at("status") != "failed") continue;
            ++e->checks_failed;
            NoteFailedCheck(e, c.at("name").get<std::string>());
        }
        e->warnings = int64_t(j.at("warnings").size());
    } catch (const nlohmann::json::exception &) {
        return *error = path + ": not a summary of a run", false;
    }
    return true;
}

void AddIndexEntry(JsonOut *index, const IndexEntry &e) {
    BeginObject(index);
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
    if (!e.missing_layers.empty()) {
        WriteKey(index, "missing_layers");
        BeginArray(index);
        for (const std::string &name : e.missing_layers) WriteString(index, name);
        EndArray(index);
    }
    EndObject(index);
    index->indent = 2;
}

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
