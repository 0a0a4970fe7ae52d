// krta-sim: plays scenarios on the plug-ins in the stand-in host and writes what happened.
//
//   krta-sim                          every built-in scenario for both deliverables
//   krta-sim flaps gear -a durro      two built-in scenarios for durro
//   krta-sim -f my.scn -r 30 -o out   a scenario file at 30 frames per second
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "sim/platform/platform.h"
#include "sim/programs/diff.h"
#include "sim/programs/live.h"
#include "sim/programs/live_process.h"
#include "sim/programs/loading.h"
#include "sim/programs/model_tools.h"
#include "sim/programs/run_pool.h"
#include "sim/programs/settings.h"
#include "sim/programs/validate.h"
#include "sim/run/run.h"

namespace {

// A whole number from low to high for option `what`; says "not a whole number" or "out of
// range" otherwise.
CLI::Validator WholeNumberValidator(long low, long high, const std::string &unit) {
    return CLI::Validator(
        [=](std::string &text) -> std::string {
            char *end = nullptr;
            errno = 0;
            const long value = text.empty() ? 0 : strtol(text.c_str(), &end, 10);
            if (text.empty() || *end != '\0' || errno == ERANGE)
                return "not a whole number: \"" + text + "\"";
            if (value < low || value > high)
                return text + " is out of range: from " + std::to_string(low) + " to " +
                       std::to_string(high) + unit;
            return std::string();
        },
        std::to_string(low) + ".." + std::to_string(high));
}

// The live stand itself, in a plug-in's own process: the scenes read (the plug-in probed for them
// here), then the stand on standard input and the events' stream; returns the exit status.
int PlayLiveStand(const Settings &s) {
    ReadStandardInputAsBytes();
    // The events get a stream of their own before any plug-in is loaded: a plug-in's prints
    // cannot reach or forge them.
    FILE *events = DetachStandardOutput();
    if (!events) {
        fprintf(stderr, "krta-sim: cannot set standard output apart for the events\n");
        return 1;
    }
    std::vector<ScenePlan> scenes;
    std::vector<Coverage> coverages;
    if (!LoadScenes(s, &scenes, &coverages)) return 2;
    LiveOptions options;
    options.run.deliverable = Deliverables(s)[0];
    options.run.plugin_path = PluginFor(s, PluginDirOf(s), options.run.deliverable);
    options.run.frame_rate = s.frame_rate;
    options.run.scene = &scenes[0];
    options.run.coverage = &coverages[0];
    options.with_sizes = s.with_sizes;
    options.with_world = s.with_world;
    options.run.max_block_bytes = s.max_block_mib << 20;
    options.run.max_memory_bytes = s.max_memory_mib << 20;
    options.out_dir = s.out_dir;
    options.name = s.live_name;
    options.scene_file = s.scene_file;
    options.aircraft_node = s.aircraft_node;
    options.run.strict_model = s.strict_model;
    const int status = RunLiveStand(options, stdin, events);
    if (fflush(events) == 0 && !ferror(events)) return status;
    fprintf(stderr, "krta-sim: cannot write to standard output: %s\n", strerror(errno));
    return status ? status : 1;
}

// The live stand as its server starts it: the output folder held (by the server, checked; or
// taken here), the stand played in a process of its own with this call's options, its events
// passed on; returns the exit status.
int RunLive(const Settings &s, int argc, char **argv) {
    WriteStandardOutputAsBytes();
    OutputFolder folder;
    std::string error;
    const bool held = s.folder_held_by.empty() ? LockOutputFolder(s.out_dir, s.command, &folder, &error)
                                               : FolderHeldBy(s.out_dir, s.folder_held_by, &error);
    if (!held) {
        const std::string event = LiveFatalEvent(error);
        fwrite(event.data(), 1, event.size(), stdout);
        fprintf(stderr, "krta-sim: %s\n", error.c_str());
        return 1;
    }
    const int status = RelayLiveStand(std::vector<std::string>(argv + 1, argv + argc), s.watchdog_s, stdout);
    CloseOutputFolder(&folder);
    return status;
}

// The live server's hold of its runs' folder (--hold-folder): the folder's lock taken as a call
// that writes it takes it, "holding DIR as pid N" printed, and held until standard input ends.
int HoldFolder(const Settings &s) {
    OutputFolder folder;
    std::string error;
    if (!LockOutputFolder(s.out_dir, s.command, &folder, &error)) {
        fprintf(stderr, "krta-sim: %s\n", error.c_str());
        return 2;
    }
    printf("holding %s as pid %s\n", s.out_dir.c_str(), OwnProcessId().c_str());
    fflush(stdout);
    while (getchar() != EOF) {
    }
    CloseOutputFolder(&folder);
    return 0;
}

// A run's own process as its call starts it, "--status-file=PATH --one-run=LABEL" and nothing
// else: the run played without building the command line's parser, which would find only those
// two values (a process of each run of a call pays for it otherwise). -1 for any other command
// line.
int PlayOwnRun(int argc, char **argv) {
    const std::string status = std::string(kStatusFileOption) + "=";
    const std::string run = "--one-run=";
    if (argc != 3 || strncmp(argv[1], status.c_str(), status.size()) != 0 || !argv[1][status.size()] ||
        strncmp(argv[2], run.c_str(), run.size()) != 0 || !argv[2][run.size()])
        return -1;
    std::string error;
    if (!AttachRunStatus(argv[1] + status.size(), &error)) {
        fprintf(stderr, "krta-sim: %s\n", error.c_str());
        return 2;
    }
    return PlayOneRun(argv[2] + run.size());
}

}  // namespace

// The words of the command line joined by blanks, as the output folder's lock file names the call.
std::string CommandLine(int argc, char **argv) {
    std::string line;
    for (int i = 0; i < argc; ++i) line += (i ? " " : "") + std::string(argv[i]);
    return line;
}

// The whole call; returns its exit status.
int RunMain(int argc, char **argv) {
    const int own_run = PlayOwnRun(argc, argv);
    if (own_run >= 0) return own_run;
    const int tool = RunModelTool(argc, argv, PluginFile, ProgramFolder());
    if (tool >= 0) return tool;
    const int workbench = RunValidateTool(argc, argv);
    if (workbench >= 0) return workbench;
    const int compared = RunDiffTool(argc, argv);
    if (compared >= 0) return compared;
    Settings s;
    s.command = CommandLine(argc, argv);
    CLI::App app{"Plays scenarios on the pellan and durro plug-ins in the stand-in host and writes "
                 "the call log, the per-frame layer states and a summary of each run."};
    // Options are -x and --long only: on Windows too, a path such as /tmp/x (Wine's view of a
    // Unix file) is an argument, not an option.
    app.allow_windows_style_options(false);
    app.footer("Commands (before any option; each has its own --help):\n"
               "  layers [-a pellan|durro] [--json]       every layer name the plug-in looks up, and "
               "what it does to each\n"
               "  check-scene FILE [-a pellan|durro]      the looked-up layers a scene or model lacks, "
               "misspells or places where the plug-in does not expect it\n"
               "  validate PLUGIN... [--level 1..5]       whether plug-ins are sound for this host "
               "(docs/plugins.md)\n"
               "  diff A B | diff --plugin OLD --plugin NEW   where two output folders (or two "
               "plug-ins' runs) part\n\n"
               "Scenario command words (docs/scenarios.md; send CODE ... sends any code):\n" +
               CommandUsageText());
    app.add_option("scenarios", s.names, "Built-in scenarios to run (default: all of them)");
    app.add_option("-f,--file", s.files, "Scenario file to run (may be given more than once)")
        ->allow_extra_args(false);
    app.add_option("-a,--aircraft", s.aircraft, "Deliverable: pellan, durro or both")
        ->check(CLI::IsMember({"pellan", "durro", "both"}))
        ->capture_default_str();
    app.add_option("-r,--frame-rate", s.frame_rate, "Frames per second of clock time, 1 to 1000")
        ->check(WholeNumberValidator(1, 1000, " frames per second"))
        ->capture_default_str();
    app.add_option("-o,--out", s.out_dir, "Output folder (one folder per run inside)")
        ->capture_default_str();
    app.add_option("--scene", s.scene_file,
                   "Scene file (JSON) or glTF 2.0 model (.glb, .gltf) to use instead of the default scene");
    app.add_option("--aircraft-node", s.aircraft_node,
                   "Name of the glTF node that is the aircraft (default: the node whose extras give it the role)");
    app.add_option("--plugin", s.plugins,
                   "Plug-in file of this host to run instead of the deliverables (may be given more "
                   "than once; pellan's built-in scene unless --scene)")
        ->check(CLI::ExistingFile)
        ->allow_extra_args(false);
    app.add_option("--plugin-dir", s.plugin_dir,
                   "Folder of the built plug-ins (default: the program's own folder)");
    app.add_option("-j,--jobs", s.jobs,
                   "Runs played at once, each in a process of its own (default: one per processor)")
        ->check(WholeNumberValidator(1, 1024, " runs at once"));
    app.add_option("--one-run", s.one_run, "")->group("");
    app.add_option(kStatusFileOption, s.status_file, "")->group("");
    app.add_flag("--probe", s.probe, "")->group("");
    app.add_flag("--hold-folder", s.hold_folder, "")->group("");
    app.add_option("--folder-held-by", s.folder_held_by, "")->group("");
    app.add_option("--watchdog", s.watchdog_s,
                   "Most seconds of wall time one command or frame of a plug-in may take; past it "
                   "the run is hung and its process killed")
        ->check(WholeNumberValidator(1, 86400, " seconds"))
        ->capture_default_str();
    app.add_flag("--strict-model", s.strict_model,
                 "A run on a model that lacks a layer the plug-in looks up fails (by default it is "
                 "marked incomplete model and the exit status stays 0), for CI");
    app.add_flag("-l,--list", s.list, "List the built-in scenarios and stop");
    app.add_flag("--check-only", s.check_only, "Only read the scenarios and report bad lines");
    app.add_flag("-q,--quiet", s.quiet, "Print only runs that failed, and where the output is");
    app.add_flag("--no-progress", s.no_progress, "Never draw a progress bar");
    CLI::Option *world = app.add_flag("--with-world", s.with_world,
                 "Write each layer's world position into frames.jsonl (a reader can compose them "
                 "from the layers' states and the scene)");
    CLI::Option *no_trace = app.add_flag("--no-trace", s.no_trace,
                 "Write no calls.jsonl or frames.jsonl: each run's summary.json and the index "
                 "only, with the same checks, results and counts (the fastest way to play runs "
                 "over and over)")
        ->excludes(world);
    app.add_option("--max-output", s.max_output_mib,
                   "Most MiB each run's trace files may take together; at the limit the run stops, "
                   "says so and fails, and the files end with the last whole line")
        ->check(CLI::Range(uint64_t(1), uint64_t(1) << 24))
        ->capture_default_str();
    app.add_option("--max-host-block", s.max_block_mib,
                   "Most MiB the stand-in host grants a plug-in in one block (default 64); a "
                   "request beyond it gets a null address and a host error naming its size")
        ->check(CLI::Range(uint64_t(1), uint64_t(1) << 20));
    app.add_option("--max-host-memory", s.max_memory_mib,
                   "Most MiB the stand-in host lets a plug-in hold in all its blocks together "
                   "(default 1024); a request beyond it is refused as for --max-host-block")
        ->check(CLI::Range(uint64_t(1), uint64_t(1) << 20));
    app.add_flag("--with-sizes", s.with_sizes,
                 "Write byte sizes of host memory into the trace (they follow the build's address "
                 "width, so traces of different builds then differ)");
    app.add_flag("--live", s.live,
                 "Live stand: read scenario lines and stand requests from standard input, write "
                 "the run's events as JSON lines on standard output (docs/live.md)")
        ->excludes(no_trace);
    app.add_option("--name", s.live_name, "Name of the live run and of its scenario file")
        ->needs("--live");
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp &e) {
        return app.exit(e);
    } catch (const CLI::ParseError &e) {
        fprintf(stderr, "krta-sim: %s\nkrta-sim: --help lists the options\n", e.what());
        return 2;
    }
    // Before the interrupt watch: a signal ends the holder, and its lock with it.
    if (s.hold_folder) return HoldFolder(s);
    if (!s.status_file.empty()) {
        std::string error;
        if (!AttachRunStatus(s.status_file, &error)) {
            fprintf(stderr, "krta-sim: %s\n", error.c_str());
            return 2;
        }
    } else {
        ForwardInterruptions();
    }
    // A run's own process: all it plays is in the description that came with its status file.
    if (!s.one_run.empty()) return PlayOneRun(s.one_run);
    if (s.probe) return HasRunStatus() ? AnswerProbe(s) : 2;

    if (s.live) {
        if (s.aircraft == "both" && app.count("--aircraft") == 0) s.aircraft = "pellan";
        if ((s.aircraft == "both" && s.plugins.empty()) || s.plugins.size() > 1 || !s.names.empty() ||
            !s.files.empty() || s.list || s.check_only) {
            fprintf(stderr, "krta-sim: --live plays one deliverable (-a pellan or -a durro) and takes "
                            "its scenario lines from standard input, not from names or files\n");
            return 2;
        }
        // The plug-in plays in a process of its own; this one passes its events on.
        return HasRunStatus() ? PlayLiveStand(s) : RunLive(s, argc, argv);
    }

    if (s.list) {
        ListScenarios();
        return 0;
    }
    std::vector<Scenario> scenarios;
    std::vector<ScenePlan> scenes;
    std::vector<std::string> texts;
    std::vector<Coverage> coverages;
    std::vector<Probe> probes;
    std::vector<std::vector<ScenarioLayers>> layers;
    if (!LoadScenarios(s, &scenarios, &texts) || !LoadScenes(s, &scenes, &coverages, &probes) ||
        !CheckAgainstScenes(scenarios, scenes, &layers))
        return 2;
    if (s.check_only) {
        int32_t crashed = 0;
        for (const Probe &p : probes) crashed += p.crashed;
        printf("%zu scenario(s) read without errors%s\n", scenarios.size(),
               crashed ? "; a plug-in crashed or hung when it was loaded (above)" : "");
        return crashed ? 1 : 0;
    }
    return RunAll(s, scenarios, texts, scenes, coverages, layers);
}

// Everything a call prints on standard output is part of what it gives: when that cannot be
// written (a full disk, a closed pipe), the call says so and fails.
int main(int argc, char **argv) {
    const int status = RunMain(argc, argv);
    // Whatever ends the program from here on is not a plug-in's doing.
    NoteStatusDone();
    if (fflush(stdout) == 0 && !ferror(stdout)) return status;
    fprintf(stderr, "krta-sim: cannot write to standard output: %s\n", strerror(errno));
    return status ? status : 1;
}
