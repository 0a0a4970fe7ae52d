// index.json, the list of a call's runs (docs/trace-format.md): each run's entry, made from its
// report, or from what the call knew of a run that did not end (crashed, hung, interrupted).
#ifndef KRTA_SIM_INDEX_H
#define KRTA_SIM_INDEX_H

#include <stdint.h>

#include <string>
#include <vector>

#include "sim/run/run.h"
#include "sim/scenario/scenario.h"
#include "sim/text/text.h"

// What index.json lists of a run.
struct IndexEntry {
    std::string deliverable, scenario, title, source, folder;
    int32_t failed = 0;              // host errors or a failed check
    int32_t result = RUN_OK;         // RunResult
    std::vector<std::string> missing_layers;  // layers the model lacks
    int64_t frames = 0, simulated_ms = 0, host_errors = 0, checks_failed = 0, warnings = 0;
    std::string failed_checks;       // the failed checks' names, comma-separated (not in index.json)
    std::string state;               // "crashed" or "hung"; empty: the run ended (result says how)
    CrashReport crash;               // where it crashed or hung, when it did
};

// The result index.json and the tables give a run.
std::string ResultOf(const IndexEntry &e);

// The index entry of a run from its report, the run's folder inside the output folder.
IndexEntry EntryOfReport(const RunReport &report, const std::string &folder);

// The run's line in index.json.
void AddIndexEntry(JsonOut *index, const IndexEntry &e);

// The index entry of a run the call did not finish: what the call knew of it beforehand.
IndexEntry InterruptedEntry(const Scenario &scenario, const std::string &deliverable,
                            const std::string &folder);

// index.json of a call played at frame_rate, listing entries in their order.
std::string IndexText(int32_t frame_rate, const std::vector<IndexEntry> &entries);

#endif  // KRTA_SIM_INDEX_H
