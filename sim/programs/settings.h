// What a krta-sim call was asked to do, as its command line says it, and what follows from it
// alone: the run targets, their plug-in files and the options that choose one in a child.
#ifndef KRTA_SIM_SETTINGS_H
#define KRTA_SIM_SETTINGS_H

#include <stdint.h>

#include <string>
#include <vector>

#include "sim/programs/plugin_process.h"
#include "sim/outputs/outputs.h"
#include "sim/run/run.h"

struct Settings {
    std::vector<std::string> names;      // built-in scenarios to run
    std::vector<std::string> files;      // scenario files to run
    std::string aircraft = "both";
    int32_t frame_rate = 60;
    std::string out_dir = "out";
    std::string scene_file;
    std::string aircraft_node;           // the glTF node that is the aircraft; empty: by its role
    std::vector<std::string> plugins;    // plug-in files not built here; empty: the deliverables
    std::string plugin_dir;
    bool list = false;
    bool check_only = false;
    bool quiet = false;
    bool no_progress = false;
    bool with_sizes = false;
    bool with_world = false;
    bool no_trace = false;               // summary.json and index.json only
    int32_t jobs = 0;                    // runs played at once; 0: one per processor
    std::string one_run;                 // set in a run's own process: its run's folder in the
                                         // output folder, a label for a list of the processes
                                         // (what it plays comes with its status file)
    bool live = false;
    std::string live_name;
    uint64_t max_output_mib = RUN_DEFAULT_MAX_OUTPUT_MIB;  // limit on each run's trace
    bool strict_model = false;           // a run on an incomplete model fails
    uint64_t max_block_mib = 0;          // the host's limit on one block; 0: its default
    uint64_t max_memory_mib = 0;         // the host's limit on all blocks; 0: its default
    std::string command;                 // the call's command line, as the lock file names it
    int32_t watchdog_s = kDefaultWatchdogSeconds;  // limit on one command or frame, s
    std::string status_file;             // set in a plug-in's own process: its status channel
    bool probe = false;                  // set in the process that probes the scenes' layers
    bool hold_folder = false;            // only hold the output folder's lock (the live server's)
    std::string folder_held_by;          // --live: the process id that holds the output folder
                                         // for this stand (its server); empty: the stand takes it
};

// The deliverables an --aircraft value stands for, or the names of the --plugin files.
std::vector<std::string> Deliverables(const Settings &s);

// The plug-in file a run target of that name loads: its --plugin file, or the built one.
std::string PluginFor(const Settings &s, const std::string &plugin_dir, const std::string &name);

// The folder the built plug-ins are in.
std::string PluginDirOf(const Settings &s);

// The options that choose one run target and its scene, as a child's command line gives them.
std::vector<std::string> TargetArgs(const Settings &s, const std::string &target);

#endif  // KRTA_SIM_SETTINGS_H
