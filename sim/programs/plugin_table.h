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
    std::string result;          // "ok", "failed", "crashed", "hung"
    int64_t host_errors, checks_failed;
    std::string failed_checks;   // their names, comma-separated; empty when none failed
};
// Prints one line per run (plug-in, scenario, result, host errors, checks failed
// with their names) under a header.
void PrintPluginTable(const std::vector<PluginRunRow> &rows);

#endif  // KRTA_SIM_PLUGIN_TABLE_H
