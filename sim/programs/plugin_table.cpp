// The table of results of several plug-ins' runs.
#include "sim/programs/plugin_table.h"

#include <ctype.h>
#include <stdio.h>

#include <algorithm>
#include <filesystem>


namespace {

// The text in capitals.
std::string ToUpper(std::string text) {
    for (char &c : text) c = char(toupper(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

std::string PluginName(const std::string &path) {
    return std::filesystem::u8path(path).stem().u8string();
}

std::string SceneDeliverableOf(const std::string &name) {
    return name == "durro" ? "durro" : "pellan";
}

void PrintPluginTable(const std::vector<PluginRunRow> &rows) {
    size_t width = 9;
    for (const PluginRunRow &r : rows) width = std::max(width, r.plugin.size());
    printf("\n%-*s  %-16s %-7s %11s  %s\n", int(width), "plug-in", "scenario", "result", "host errors",
           "checks failed");
    for (const PluginRunRow &r : rows)
        printf("%-*s  %-16s %-7s %11lld  %lld%s%s%s\n", int(width), r.plugin.c_str(), r.scenario.c_str(),
               r.result == "ok" ? "ok" : ToUpper(r.result).c_str(), (long long)r.host_errors, (long long)r.checks_failed,
               r.failed_checks.empty() ? "" : " (", r.failed_checks.c_str(),
               r.failed_checks.empty() ? "" : ")");
}
