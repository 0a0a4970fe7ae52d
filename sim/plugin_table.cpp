// The table of results of several plug-ins' runs.
#include "sim/plugin_table.h"

#include <stdio.h>

#include <algorithm>
#include <filesystem>

#include "sim/checks.h"

// Turns a plug-in's path into its bare name, so dir/durro.so gives durro, and prints one aligned
// row of check counts for each run report.
std::string PluginName(const std::string &path) {
    return std::filesystem::u8path(path).stem().u8string();
}

// Every name but durro, an empty one included, gives pellan.
std::string SceneDeliverableOf(const std::string &name) {
    return name == "durro" ? "durro" : "pellan";
}

void PrintPluginTable(const std::vector<RunReport> &reports) {
    // The first column is at least 9 wide and grows to the longest deliverable.
    size_t width = 9;
    for (const RunReport &r : reports) width = std::max(width, r.deliverable.size());
    printf("\n%-*s  %-16s %-7s %11s  %s\n", int(width), "plug-in", "scenario", "result", "host errors",
           "checks passed / failed / not applicable");
    for (const RunReport &r : reports) {
        int32_t counts[3] = {0, 0, 0};
        // A status that is neither passed nor failed lands in the third count.
        for (const CheckResult &c : r.checks)
            ++counts[c.status == CHECK_PASSED ? 0 : c.status == CHECK_FAILED ? 1 : 2];
        printf("%-*s  %-16s %-7s %11zu  %d / %d / %d\n", int(width), r.deliverable.c_str(),
               r.scenario.c_str(), r.failed ? "FAILED" : "ok", r.host_errors.size(), counts[0],
               counts[1], counts[2]);
    }
}
