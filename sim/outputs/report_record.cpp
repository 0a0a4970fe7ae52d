// The run's report as its process answers it, and back.
#include "sim/outputs/report_record.h"

#include <map>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/outputs/file_format.h"

namespace {

using nlohmann::json;

// The host memory record, every count of it.
json MemoryValue(const KrtaMemoryStats &m) {
    // MemoryOf reads these keys back by the same spelling, so a count added here must be added
    // there too. Each inner pair starts with a string, which makes the library build an object
    // rather than an array of arrays.
    return {{"blocks_in_use", m.blocks_in_use}, {"bytes_in_use", m.bytes_in_use},
            {"allocations", m.allocations},     {"resizes", m.resizes},
            {"frees", m.frees},                 {"peak_bytes_in_use", m.peak_bytes_in_use},
            {"refusals", m.refusals}};
}

KrtaMemoryStats MemoryOf(const json &j) {
    KrtaMemoryStats m = {};
    m.blocks_in_use = WholeOf<uint64_t>(j, "blocks_in_use");
    m.bytes_in_use = WholeOf<uint64_t>(j, "bytes_in_use");
    m.allocations = WholeOf<uint64_t>(j, "allocations");
    m.resizes = WholeOf<uint64_t>(j, "resizes");
    m.frees = WholeOf<uint64_t>(j, "frees");
    m.peak_bytes_in_use = WholeOf<uint64_t>(j, "peak_bytes_in_use");
    m.refusals = WholeOf<uint64_t>(j, "refusals");
    return m;
}

// The check status of its text; -1 for any other text.
int32_t CheckStatusOfText(const std::string &text) {
    // Compares against CheckStatusText itself, the function ChecksValue writes with, so the
    // spelling is kept in one place. A status missing from this list would be written but refused
    // when read back.
    for (const int32_t status : {CHECK_NOT_APPLICABLE, CHECK_PASSED, CHECK_FAILED, CHECK_NOT_CHECKABLE})
        if (text == CheckStatusText(status)) return status;
    return -1;
}

json ChecksValue(const std::vector<CheckResult> &checks) {
    json list = json::array();
    for (const CheckResult &c : checks)
        list.push_back({{"name", BytesValue(c.name)}, {"status", CheckStatusText(c.status)},
                        {"first_frame", c.first_frame}, {"message", BytesValue(c.message)}});
    return list;
}

// The commands the missing layers name, in the run's order, and the layers with their
// commands' indexes into that list.
void AddMissingLayers(const RunReport &r, json *record) {
    // Keyed by run index, the map keeps a command named by several layers once and is walked in
    // ascending run order. Layers naming {7, 2} and {7, 9} give the keys 2, 7, 9, which the loop
    // below numbers 0, 1, 2; the layers' lists then become {1, 0} and {1, 2}.
    std::map<size_t, size_t> kept;   // index in the run's commands -> index in the record's
    for (const MissingLayerInRun &m : r.missing_layers)
        for (const size_t k : m.commands) kept[k] = 0;
    json commands = json::array();
    for (auto &k : kept) {
        k.second = commands.size();
        const SentCommand &c = r.commands[k.first];
        commands.push_back({{"frame", c.frame}, {"time_ms", c.time_ms}, {"line", c.line},
                            {"text", BytesValue(c.text)}, {"code", c.code}, {"result", c.result}});
    }
    json layers = json::array();
    for (const MissingLayerInRun &m : r.missing_layers) {
        std::vector<size_t> indexes;
        // Every k was entered by the first loop, so the lookup never inserts; a layer's own order
        // and repeats stay as they were.
        for (const size_t k : m.commands) indexes.push_back(kept[k]);
        layers.push_back({{"name", BytesValue(m.name)}, {"commands", indexes}, {"on_clock", m.on_clock}});
    }
    (*record)["commands"] = commands;
    (*record)["missing_layers"] = layers;
}

// The lists of the record into the report; false with a message for a value out of its range.
bool ReadLists(const json &j, const std::string &name, RunReport *r, std::string *error) {
    // at() throws when a list is absent, so a record must carry all five, empty ones included.
    // Entries appended before a failure sit in ReadReportRecord's local report and are dropped
    // with it.
    for (const json &e : j.at("host_errors")) {
        std::string text;
        if (!ReadBytesValue(e, &text)) return *error = name + ": a host error is not text", false;
        r->host_errors.push_back(text);
    }
    for (const json &c : j.at("checks")) {
        CheckResult check;
        check.name = BytesOf(c, "name");
        check.status = CheckStatusOfText(c.at("status").get<std::string>());
        if (check.status < 0) return *error = name + ": an unknown check \"status\"", false;
        check.first_frame = WholeOf<int64_t>(c, "first_frame");
        check.message = BytesOf(c, "message");
        r->checks.push_back(check);
    }
    for (const json &w : j.at("warnings"))
        r->warnings.push_back({BytesOf(w, "name"), WholeOf<int64_t>(w, "frame"), BytesOf(w, "message")});
    // Read before the missing layers, whose indexes are checked against the number of commands
    // read here.
    for (const json &c : j.at("commands")) {
        SentCommand command;
        command.frame = WholeOf<int64_t>(c, "frame");
        command.time_ms = WholeOf<int64_t>(c, "time_ms");
        command.line = WholeOf<int32_t>(c, "line");
        command.text = BytesOf(c, "text");
        command.code = WholeOf<int32_t>(c, "code");
        command.result = WholeOf<uint32_t>(c, "result");
        r->commands.push_back(command);
    }
    for (const json &m : j.at("missing_layers")) {
        MissingLayerInRun layer;
        layer.name = BytesOf(m, "name");
        layer.commands = WholesOf<size_t>(m, "commands");
        layer.on_clock = WholeOf<int32_t>(m, "on_clock");
        // The indexes count within the record's own commands, not the run's: with three kept, 0 to
        // 2 pass and 3 is refused.
        for (const size_t k : layer.commands)
            if (k >= r->commands.size())
                return *error = name + ": a missing layer names a command the run did not send", false;
        r->missing_layers.push_back(layer);
    }
    return true;
}

}  // namespace

std::string ReportRecordText(const RunReport &r) {
    json j;
    j["format"] = kReportRecordFormat;
    j["deliverable"] = BytesValue(r.deliverable);
    j["scenario"] = BytesValue(r.scenario);
    j["source"] = BytesValue(r.source);
    j["title"] = BytesValue(r.title);
    j["frame_rate"] = r.frame_rate;
    j["simulated_ms"] = r.simulated_ms;
    j["frames"] = r.frames;
    j["host_calls"] = r.host_calls;
    j["memory"] = MemoryValue(r.memory);
    j["memory_after_terminate"] = MemoryValue(r.memory_after_terminate);
    j["failed"] = r.failed;
    j["result"] = RunResultText(r.result);
    json errors = json::array();
    for (const std::string &e : r.host_errors) errors.push_back(BytesValue(e));
    j["host_errors"] = errors;
    j["checks"] = ChecksValue(r.checks);
    json warnings = json::array();
    for (const RunWarning &w : r.warnings)
        warnings.push_back({{"name", BytesValue(w.name)}, {"frame", w.frame}, {"message", BytesValue(w.message)}});
    j["warnings"] = warnings;
    AddMissingLayers(r, &j);
    // Without an indent dump() gives a single line, since line breaks inside strings are escaped.
    // It throws on a string that is not valid UTF-8; free text goes in through BytesValue and
    // comes back through BytesOf or ReadBytesValue.
    return j.dump();
}

bool ReadReportRecord(const std::string &text, const std::string &name, RunReport *report,
                      std::string *error) {
    // The false turns off parse exceptions: bad text gives a discarded value, tested next, instead
    // of a throw outside the try below.
    const json j = json::parse(text, nullptr, false);
    if (j.is_discarded()) return *error = name + ": not JSON", false;
    // Checked before any field is read, so a record of another format is refused for its format
    // rather than for whichever key differs first.
    if (!CheckFileFormat(j, kReportRecordFormat, name, error)) return false;
    // Filled locally and moved out only at the end, so a refusal halfway leaves *report untouched.
    RunReport r;
    // Missing keys and wrong types surface as exceptions, and both kinds caught below give the
    // same message; unknown result or status texts and out-of-range indexes return messages of
    // their own.
    try {
        r.deliverable = BytesOf(j, "deliverable");
        r.scenario = BytesOf(j, "scenario");
        r.source = BytesOf(j, "source");
        r.title = BytesOf(j, "title");
        r.frame_rate = WholeOf<int32_t>(j, "frame_rate");
        r.simulated_ms = WholeOf<int64_t>(j, "simulated_ms");
        r.frames = WholeOf<int64_t>(j, "frames");
        r.host_calls = WholeOf<uint64_t>(j, "host_calls");
        r.memory = MemoryOf(j.at("memory"));
        r.memory_after_terminate = MemoryOf(j.at("memory_after_terminate"));
        r.failed = WholeOf<int32_t>(j, "failed");
        r.result = RunResultOfText(j.at("result").get<std::string>());
        if (r.result < 0) return *error = name + ": an unknown \"result\"", false;
        if (!ReadLists(j, name, &r, error)) return false;
    } catch (const json::exception &) {
        return *error = name + ": not the report of a run", false;
    } catch (const BadField &) {
        return *error = name + ": not the report of a run", false;
    }
    *report = std::move(r);
    return true;
}
