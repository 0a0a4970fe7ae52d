// The table of results of several plug-ins' runs.
#include "sim/programs/plugin_table.h"

#include <ctype.h>
#include <stdio.h>

#include <algorithm>
#include <filesystem>

#include "sim/text/text.h"


namespace {

// The text in capitals.
std::string ToUpper(std::string text) {
    // The cast keeps a char with its high bit set from reaching toupper as a negative value, which
    // is undefined.
    for (char &c : text) c = char(toupper(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

std::string PluginName(const std::string &path) {
    // Only the last extension goes: "out/a.b.dll" gives "a.b".
    return std::filesystem::u8path(path).stem().u8string();
}

std::string SceneDeliverableOf(const std::string &name) {
    return name == "durro" ? "durro" : "pellan";
}

std::string PluginTableText(const std::vector<PluginRunRow> &rows) {
    // Minimum widths, each longer than its heading; the loop only widens them. They are int
    // because printf's * takes an int.
    int plugin_width = 9, scenario_width = 16, result_width = 7;
    for (const PluginRunRow &r : rows) {
        plugin_width = std::max(plugin_width, int(r.plugin.size()));
        scenario_width = std::max(scenario_width, int(r.scenario.size()));
        // Measured before the capitals are made, which holds because ToUpper changes bytes in
        // place and keeps the length.
        result_width = std::max(result_width, int(r.result.size()));
    }
    std::string text;
    AppendFormat(&text, "\n%-*s  %-*s %-*s %11s  %s\n", plugin_width, "plug-in", scenario_width, "scenario",
                 result_width, "result", "host errors", "checks failed");
    for (const PluginRunRow &r : rows) {
        const std::string result = r.result == "ok" ? r.result : ToUpper(r.result);
        // Zero is a known count and prints as "0"; only a negative one becomes "-".
        const std::string errors = r.host_errors < 0 ? "-" : std::to_string(r.host_errors);
        std::string checks = r.checks_failed < 0 ? "-" : std::to_string(r.checks_failed);
        // With 2 failed and names "a,b" the cell reads "2 (a,b)". It stands last and unpadded, so
        // its length shifts no other column.
        if (!r.failed_checks.empty()) checks += " (" + r.failed_checks + ")";
        AppendFormat(&text, "%-*s  %-*s %-*s %11s  %s\n", plugin_width, r.plugin.c_str(), scenario_width,
                     r.scenario.c_str(), result_width, result.c_str(), errors.c_str(), checks.c_str());
    }
    return text;
}
