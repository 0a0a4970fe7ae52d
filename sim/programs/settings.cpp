// The call's settings and what follows from them.
#include "sim/programs/settings.h"

#include "sim/platform/platform.h"
#include "sim/programs/plugin_table.h"

// Turns the settings into the names of the run targets, the plug-in file behind a name and the
// options that pass one target to a child. Files given by --plugin replace the aircraft choice
// altogether. PluginFor finds a file again by comparing PluginName of each one with the name, so
// the names made here must reach it unchanged.
std::vector<std::string> Deliverables(const Settings &s) {
    if (!s.plugins.empty()) {
        std::vector<std::string> names;
        for (const std::string &file : s.plugins) names.push_back(PluginName(file));
        return names;
    }
    if (s.aircraft == "both") return {"pellan", "durro"};
    return {s.aircraft};
}

std::string PluginFor(const Settings &s, const std::string &plugin_dir, const std::string &name) {
    for (const std::string &file : s.plugins)
        if (PluginName(file) == name) return file;
    return PluginFile(plugin_dir, name);
}

std::string PluginDirOf(const Settings &s) { return s.plugin_dir.empty() ? ProgramFolder() : s.plugin_dir; }

std::vector<std::string> TargetArgs(const Settings &s, const std::string &target) {
    const std::string plugin_dir = PluginDirOf(s);
    std::vector<std::string> args;
    // Passes the one target, not s.aircraft: a call for "both" can start a child for "pellan"
    // alone.
    if (s.plugins.empty()) args.insert(args.end(), {"--aircraft", target});
    else args.push_back("--plugin=" + PluginFor(s, plugin_dir, target));
    // The resolved folder is passed even when the setting was empty, so the child need not work it
    // out.
    args.insert(args.end(), {"--plugin-dir", plugin_dir});
    if (!s.scene_file.empty()) args.push_back("--scene=" + s.scene_file);
    if (!s.aircraft_node.empty()) args.push_back("--aircraft-node=" + s.aircraft_node);
    args.push_back("--watchdog=" + std::to_string(s.watchdog_s));
    return args;
}
