// The process pool of a call and the run of one process.
#include "sim/programs/run_pool.h"

#include <stdio.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include "sim/platform/platform.h"
#include "sim/programs/loading.h"
#include "sim/programs/model_tools.h"
#include "sim/programs/plugin_process.h"
#include "sim/programs/tally.h"

namespace {

// Exit status of a run process whose run could not start.
enum { kNotStartedStatus = 3 };

// Plays one run in this process (a run's own process); its summary text is the answer to the
// process that started it.
int32_t PlayHere(const Settings &s, const Scenario &scenario, const ScenePlan &scene,
                 const ScenarioLayers &layers, const Coverage &coverage,
                 const std::string &deliverable, const std::string &folder) {
    RunOptions options;
    options.layers = &layers;
    options.deliverable = deliverable;
    options.plugin_path = PluginFor(s, PluginDirOf(s), deliverable);
    options.coverage = &coverage;
    options.frame_rate = s.frame_rate;
    options.scene = &scene;
    options.check_teardown = !s.plugins.empty();
    options.strict_model = s.strict_model;
    options.max_block_bytes = s.max_block_mib << 20;
    options.max_memory_bytes = s.max_memory_mib << 20;
    RunFilesOptions files;
    files.dir = StagingRunDir(s.out_dir, folder);
    files.with_sizes = s.with_sizes;
    files.max_output_bytes = s.max_output_mib << 20;
    files.with_world = s.with_world;
    files.summary_only = s.no_trace;
    // A plug-in not built here has its trace handed to the files before every command; the
    // deliverables' runs keep theirs in memory between writes of 64 KiB (a crash handler and
    // the watchdog's first signal hand it over), which keeps the main job fast.
    files.flush_each_command = !s.plugins.empty();
    RunReport report;
    std::string error;
    if (!RunScenarioWithFiles(scenario, options, files, &report, &error)) {
        fprintf(stderr, "krta-sim: %s / %s: %s\n", deliverable.c_str(), scenario.name.c_str(),
                error.c_str());
        return kNotStartedStatus;
    }
    const std::string text = !s.quiet || report.failed ? ReportText(report, folder) : std::string();
    if (!AnswerParent(text, &error)) {
        fprintf(stderr, "krta-sim: %s\n", error.c_str());
        return kNotStartedStatus;
    }
    return report.failed ? 1 : 0;
}

// The command line of a process that plays one run exactly as this call would.
std::vector<std::string> RunProcessArgs(const Settings &s, const Coverage &coverage, const std::string &deliverable,
                                        const std::string &folder, const std::string &origin,
                                        const std::string &plugin_dir) {
    std::vector<std::string> args = {"--one-run", folder};
    if (s.plugins.empty()) {
        args.insert(args.end(), {"--aircraft", deliverable});
    } else {
        args.push_back("--plugin=" + PluginFor(s, plugin_dir, deliverable));
    }
    args.insert(args.end(), {"--frame-rate", std::to_string(s.frame_rate), "--out", s.out_dir,
                             "--plugin-dir", plugin_dir, "--no-progress"});
    if (!s.scene_file.empty()) args.push_back("--scene=" + s.scene_file);
    if (!s.aircraft_node.empty()) args.push_back("--aircraft-node=" + s.aircraft_node);
    if (s.with_sizes) args.push_back("--with-sizes");
    args.push_back("--max-output=" + std::to_string(s.max_output_mib));
    if (s.max_block_mib) args.push_back("--max-host-block=" + std::to_string(s.max_block_mib));
    if (s.max_memory_mib) args.push_back("--max-host-memory=" + std::to_string(s.max_memory_mib));
    if (s.with_world) args.push_back("--with-world");
    if (s.no_trace) args.push_back("--no-trace");
    if (s.quiet) args.push_back("--quiet");
    if (s.strict_model) args.push_back("--strict-model");
    args.push_back("--watchdog=" + std::to_string(s.watchdog_s));
    for (const LayerUse &use : coverage.missing_uses) args.push_back("--moved-by=" + UseWord(use));
    if (origin.rfind("--file=", 0) == 0) {
        args.push_back(origin);
    } else {
        args.push_back("--");
        args.push_back(origin);
    }
    return args;
}

// A progress bar drawn from a run's status record (one run at a time, on a terminal).
struct ProgressBar {
    std::string label;
    int64_t planned_frames = 0;
    int32_t shown = -1;              // last percentage drawn; -1: none
};

void DrawProgressOf(const RunStatusRecord &record, void *context) {
    ProgressBar *bar = static_cast<ProgressBar *>(context);
    if (bar->planned_frames < 1000) return;
    int64_t percent = record.frame * 100 / bar->planned_frames;
    if (percent > 100) percent = 100;
    if (percent < 0 || percent == bar->shown) return;
    bar->shown = int32_t(percent);
    const int32_t width = 40, filled = int32_t(percent * width / 100);
    printf("\r  %s [%s%s] %3d%%", bar->label.c_str(), std::string(size_t(filled), '#').c_str(),
           std::string(size_t(width - filled), '.').c_str(), int32_t(percent));
    fflush(stdout);
}

void ClearProgress(ProgressBar *bar) {
    if (bar->shown < 0) return;
    printf("\r%*s\r", 100, "");
    fflush(stdout);
}

// Plays the run in a process of its own and collects its summary text and index entry, or
// what became of it when it crashed or hung.
RunOutcome PlayInProcess(const Settings &s, const OutputFolder &folder, const Coverage &coverage,
                         const std::string &deliverable, const RunJob &job, const Scenario &scenario,
                         const std::string &origin, bool progress) {
    RunOutcome outcome;
    std::string error;
    DiscardRun(folder, job.folder);
    ProgressBar bar;
    bar.label = deliverable + " " + scenario.name;
    bar.planned_frames = PlannedFramesOf(scenario, s.frame_rate);
    const PluginProcessResult r =
        RunPluginProcess(RunProcessArgs(s, coverage, deliverable, job.folder, origin, PluginDirOf(s)), 0, s.watchdog_s,
                         progress ? DrawProgressOf : nullptr, &bar);
    ClearProgress(&bar);
    if (r.end == PLUGIN_PROCESS_INTERRUPTED) {
        DiscardRun(folder, job.folder);
        outcome.interrupted = 1;
        return outcome;
    }
    if (r.end == PLUGIN_PROCESS_NOT_STARTED) {
        if (!r.error.empty()) fprintf(stderr, "krta-sim: %s: %s\n", job.folder.c_str(), r.error.c_str());
        return outcome;
    }
    if (r.end == PLUGIN_PROCESS_CRASHED) {
        // What it wrote before the command in flight is kept: the trace ends with a whole line.
        if (!CommitRun(folder, job.folder, &error))
            fprintf(stderr, "krta-sim: %s: %s\n", job.folder.c_str(), error.c_str());
        IndexEntry &e = outcome.entry;
        e.deliverable = deliverable;
        e.scenario = scenario.name;
        e.title = scenario.title;
        e.source = scenario.source;
        e.folder = job.folder;
        e.failed = 1;
        e.result = RUN_FAILED;
        e.state = r.crash.state;
        e.crash = r.crash;
        e.frames = r.crash.frame + 1;
        outcome.text = CrashText(e, OnTerminal());
        outcome.started = 1;
        return outcome;
    }
    if (r.exit_code == kNotStartedStatus) {
        DiscardRun(folder, job.folder);
        return outcome;
    }
    if ((r.exit_code == 0 || r.exit_code == 1) && !CommitRun(folder, job.folder, &error)) {
        fprintf(stderr, "krta-sim: %s: %s\n", job.folder.c_str(), error.c_str());
        return outcome;
    }
    const std::string summary =
        (std::filesystem::u8path(s.out_dir) / std::filesystem::u8path(job.folder) / "summary.json").u8string();
    std::string summary_text;
    if ((r.exit_code != 0 && r.exit_code != 1) || !ReadWholeFile(summary, &summary_text)) {
        fprintf(stderr, "krta-sim: %s: the run's process ended with status %d and no summary\n",
                job.folder.c_str(), r.exit_code);
        return outcome;
    }
    if (!EntryFromSummary(summary_text, summary, job.folder, &outcome.entry, &error)) {
        fprintf(stderr, "krta-sim: %s: %s\n", job.folder.c_str(), error.c_str());
        return outcome;
    }
    outcome.text = r.answer;
    outcome.started = 1;
    return outcome;
}

// Plays every job on up to `workers` processes at once; prints each run's summary in the
// order of the jobs as soon as it and every run before it are done.
std::vector<RunOutcome> PlayInProcesses(const Settings &s, const OutputFolder &folder,
                                        const std::vector<Coverage> &coverages,
                                        const std::vector<RunJob> &jobs, const std::vector<Scenario> &scenarios,
                                        const std::vector<std::string> &origins, int32_t workers) {
    const std::vector<std::string> deliverables = Deliverables(s);
    const bool progress = workers == 1 && !s.no_progress && OnTerminal();
    std::vector<RunOutcome> outcomes(jobs.size());
    std::vector<uint8_t> done(jobs.size(), 0);
    std::mutex mutex;
    std::condition_variable finished;
    size_t next = 0;
    auto work = [&]() {
        for (;;) {
            size_t k;
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (next >= jobs.size()) return;
                k = next++;
            }
            RunOutcome outcome;
            if (Interrupted()) outcome.interrupted = 1;
            else outcome = PlayInProcess(s, folder, coverages[jobs[k].deliverable], deliverables[jobs[k].deliverable],
                                         jobs[k], scenarios[jobs[k].scenario], origins[jobs[k].scenario], progress);
            std::lock_guard<std::mutex> lock(mutex);
            outcomes[k] = std::move(outcome);
            done[k] = 1;
            finished.notify_one();
        }
    };
    std::vector<std::thread> threads;
    for (int32_t i = 0; i < workers; ++i) threads.emplace_back(work);
    for (size_t k = 0; k < jobs.size(); ++k) {
        std::unique_lock<std::mutex> lock(mutex);
        finished.wait(lock, [&] { return done[k] != 0; });
        fputs(outcomes[k].text.c_str(), stdout);
        fflush(stdout);
    }
    for (std::thread &t : threads) t.join();
    return outcomes;
}

// index.json of the call: every run that finished, and every run the call did not finish
// marked interrupted (a run that could not start is left out; its message went to stderr).
std::string CallIndexText(const Settings &s, const std::vector<RunJob> &jobs,
                          const std::vector<Scenario> &scenarios,
                          const std::vector<std::string> &deliverables,
                          const std::vector<RunOutcome> &outcomes) {
    std::vector<IndexEntry> entries;
    for (size_t k = 0; k < outcomes.size(); ++k) {
        const RunOutcome &o = outcomes[k];
        if (o.started) entries.push_back(o.entry);
        else if (o.interrupted)
            entries.push_back(InterruptedEntry(scenarios[jobs[k].scenario],
                                               deliverables[jobs[k].deliverable], jobs[k].folder));
    }
    return IndexText(s.frame_rate, entries);
}

}  // namespace

int32_t DefaultJobs() {
    const unsigned n = std::thread::hardware_concurrency();
    return n ? int32_t(n) : 1;
}

int RunAll(const Settings &s, const std::vector<Scenario> &scenarios,
           const std::vector<std::string> &origins, const std::vector<Coverage> &coverages) {
    const std::vector<std::string> deliverables = Deliverables(s);
    std::vector<RunJob> jobs;
    std::vector<std::string> folders;
    std::set<std::string> used;
    for (size_t d = 0; d < deliverables.size(); ++d)
        for (size_t k = 0; k < scenarios.size(); ++k) {
            jobs.push_back({d, k, MakeRunFolder(&used, deliverables[d], scenarios[k].name)});
            folders.push_back(jobs.back().folder);
        }
    OutputFolder folder;
    std::string error;
    WatchInterrupts();
    if (!OpenOutputFolder(s.out_dir, s.command, folders, &folder, &error)) {
        fprintf(stderr, "krta-sim: %s\n", error.c_str());
        return 2;
    }
    std::vector<RunOutcome> outcomes(jobs.size());
    for (RunOutcome &o : outcomes) o.interrupted = 1;
    if (!WriteFolderFile(folder, "index.json", CallIndexText(s, jobs, scenarios, deliverables, outcomes), &error)) {
        fprintf(stderr, "krta-sim: %s\n", error.c_str());
        CloseOutputFolder(&folder);
        return 1;
    }
    // Every run in a process of its own, one at a time included.
    const int32_t workers =
        std::max<int32_t>(1, std::min<int32_t>(s.jobs > 0 ? s.jobs : DefaultJobs(), int32_t(jobs.size())));
    outcomes = PlayInProcesses(s, folder, coverages, jobs, scenarios, origins, workers);
    const bool written =
        WriteFolderFile(folder, "index.json", CallIndexText(s, jobs, scenarios, deliverables, outcomes), &error);
    CloseOutputFolder(&folder);
    if (!written) {
        fprintf(stderr, "krta-sim: %s\n", error.c_str());
        return 1;
    }
    return PrintTally(s, jobs, scenarios, deliverables, outcomes);
}

int PlayOneRun(const Settings &s, const std::vector<Scenario> &scenarios,
               const std::vector<ScenePlan> &scenes, const std::vector<Coverage> &coverages,
               const std::vector<std::vector<ScenarioLayers>> &layers) {
    if (scenarios.size() != 1 || scenes.size() != 1 || layers.size() != 1 || !HasRunStatus()) {
        fprintf(stderr, "krta-sim: --one-run plays one scenario for one deliverable, for the "
                        "process that started it\n");
        return 2;
    }
    return PlayHere(s, scenarios[0], scenes[0], layers[0][0], coverages[0], Deliverables(s)[0], s.one_run);
}
