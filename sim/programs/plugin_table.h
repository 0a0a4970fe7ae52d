// Runs of plug-ins that were not built here (krta-sim --plugin FILE ...): their names, the scene
// they play on, and the one table of results for all of them.
#ifndef KRTA_SIM_PLUGIN_TABLE_H
#define KRTA_SIM_PLUGIN_TABLE_H

#include <string>
#include <vector>

#include "sim/run/run.h"

// The name a plug-in file's runs go by: its file name without the extension.
std::string PluginName(const std::string &path);
// The deliverable whose built-in scene a plug-in of that name plays on: its own for pellan and
// durro, pellan's for any other (the aircraft-specific checks then find nothing to apply to).
std::string SceneDeliverableOf(const std::string &name);
// One run in the table.
struct PluginRunRow {
    std::string plugin, scenario;
    std::string result;          // what the run came to, as index.json and the tally name it:
                                 // "ok", "failed", "incomplete_model", "crashed", "hung",
                                 // "interrupted" or "could not start"
    int64_t host_errors = -1, checks_failed = -1;  // -1: none known (the run did not end)
    std::string failed_checks;   // their names, comma-separated; empty when none failed
};
// The table: a header, then one line per run (plug-in, scenario, result in capitals but for
// "ok", host errors, checks failed with their names; "-" for a count not known), its columns as
// wide as their longest entry; a blank line first.
std::string PluginTableText(const std::vector<PluginRunRow> &rows);

#endif  // KRTA_SIM_PLUGIN_TABLE_H
