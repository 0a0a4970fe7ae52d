// The process pool of a call and the run of one process.
#include "sim/programs/run_pool.h"

#include <stdio.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "sim/platform/platform.h"
#include "sim/programs/plugin_process.h"
#include "sim/programs/run_description.h"
#include "sim/programs/tally.h"

namespace {

// Exit status of a run process whose run could not start.
enum { kNotStartedStatus = 3 };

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

// The entry and terminal words of a crashed or hung run: what the call knew of it and where
// its process stopped.
void NoteCrash(const RunDescription &d, const CrashReport &crash, RunOutcome *outcome) {
    IndexEntry &e = outcome->entry;
    e.deliverable = d.target;
    e.scenario = d.scenario_name;
    e.title = d.scenario_title;
    e.source = d.scenario_source;
    e.folder = d.folder;
    e.failed = 1;
    e.result = RUN_FAILED;
    e.state = crash.state;
    e.crash = crash;
    e.frames = crash.frame + 1;
    outcome->text = CrashText(e, OnTerminal());
    outcome->started = 1;
}

// Plays the described run in a process of its own and makes its index entry and terminal
// words from the report it answers, or from what became of it when it crashed or hung.
RunOutcome PlayInProcess(const Settings &s, const OutputFolder &folder, const RunDescription &d,
                         const std::string &scene_text, int64_t planned_frames, bool progress) {
    RunOutcome outcome;
    std::string error;
    DiscardRun(folder, d.folder);
    ProgressBar bar;
    bar.label = d.target + " " + d.scenario_name;
    bar.planned_frames = planned_frames;
    const PluginProcessResult r = RunPluginProcess({"--one-run=" + RunFolderLabel(d)}, 0, d.watchdog_s,
                                                   progress ? DrawProgressOf : nullptr, &bar,
                                                   RunDescriptionText(d, &scene_text));
    ClearProgress(&bar);
    if (r.end == PLUGIN_PROCESS_INTERRUPTED) {
        DiscardRun(folder, d.folder);
        outcome.interrupted = 1;
        return outcome;
    }
    if (r.end == PLUGIN_PROCESS_NOT_STARTED) {
        if (!r.error.empty()) fprintf(stderr, "krta-sim: %s: %s\n", d.folder.c_str(), r.error.c_str());
        return outcome;
    }
    if (r.end == PLUGIN_PROCESS_CRASHED) {
        // What it wrote before the command in flight is kept: the trace ends with a whole line.
        if (!CommitRun(folder, d.folder, &error))
            fprintf(stderr, "krta-sim: %s: %s\n", d.folder.c_str(), error.c_str());
        NoteCrash(d, r.crash, &outcome);
        return outcome;
    }
    if (r.exit_code == kNotStartedStatus) {
        DiscardRun(folder, d.folder);
        return outcome;
    }
    if (r.exit_code != 0 && r.exit_code != 1) {
        fprintf(stderr, "krta-sim: %s: the run's process ended with status %d and no report\n", d.folder.c_str(),
                r.exit_code);
        return outcome;
    }
    RunReport report;
    if (!CommitRun(folder, d.folder, &error) || !ReadReportRecord(r.answer, "the run's report", &report, &error)) {
        fprintf(stderr, "krta-sim: %s: %s\n", d.folder.c_str(), error.c_str());
        return outcome;
    }
    outcome.entry = EntryOfReport(report, d.folder);
    if (!s.quiet || report.failed) outcome.text = ReportText(report, d.folder);
    outcome.started = 1;
    return outcome;
}

// Plays every job on up to `workers` processes at once; prints each run's summary in the
// order of the jobs as soon as it and every run before it are done. scene_texts[target] is the
// text of the target's scene in its runs' descriptions.
std::vector<RunOutcome> PlayInProcesses(const Settings &s, const OutputFolder &folder,
                                        const std::vector<RunDescription> &runs,
                                        const std::vector<std::string> &scene_texts,
                                        const std::vector<RunJob> &jobs, const std::vector<Scenario> &scenarios,
                                        int32_t workers) {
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
            else outcome = PlayInProcess(s, folder, runs[k], scene_texts[jobs[k].deliverable],
                                         PlannedFramesOf(scenarios[jobs[k].scenario], s.frame_rate), progress);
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

int RunAll(const Settings &s, const std::vector<Scenario> &scenarios, const std::vector<std::string> &texts,
           const std::vector<ScenePlan> &scenes, const std::vector<Coverage> &coverages,
           const std::vector<std::vector<ScenarioLayers>> &layers) {
    const std::vector<std::string> deliverables = Deliverables(s);
    std::vector<RunJob> jobs;
    std::vector<RunDescription> runs;
    std::vector<std::string> folders;
    std::set<std::string> used;
    for (size_t d = 0; d < deliverables.size(); ++d)
        for (size_t k = 0; k < scenarios.size(); ++k) {
            jobs.push_back({d, k, MakeRunFolder(&used, deliverables[d], scenarios[k].name)});
            folders.push_back(jobs.back().folder);
            SceneKnowledge known;
            known.scene = &scenes[d];
            known.coverage = &coverages[d];
            known.layers = &layers[d][k];
            runs.push_back(DescribeRun(s, deliverables[d], scenarios[k], texts[k], known, jobs.back().folder));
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
    std::vector<std::string> scene_texts;
    for (const ScenePlan &scene : scenes) scene_texts.push_back(ScenePlanText(scene));
    outcomes = PlayInProcesses(s, folder, runs, scene_texts, jobs, scenarios, workers);
    const bool written =
        WriteFolderFile(folder, "index.json", CallIndexText(s, jobs, scenarios, deliverables, outcomes), &error);
    CloseOutputFolder(&folder);
    if (!written) {
        fprintf(stderr, "krta-sim: %s\n", error.c_str());
        return 1;
    }
    return PrintTally(s, jobs, scenarios, deliverables, outcomes);
}

int PlayOneRun(const std::string &label) {
    std::string text, error;
    RunDescription d;
    if (!HasRunStatus()) {
        fprintf(stderr, "krta-sim: --one-run plays one run for the process that started it\n");
        return 2;
    }
    if (!ReadParentWork(&text, &error) || !ReadRunDescription(text, &d, &error)) {
        fprintf(stderr, "krta-sim: %s\n", error.c_str());
        return kNotStartedStatus;
    }
    if (label != RunFolderLabel(d)) {
        fprintf(stderr, "krta-sim: --one-run=%s: the run's description is of %s\n", label.c_str(),
                RunFolderLabel(d).c_str());
        return kNotStartedStatus;
    }
    RunReport report;
    if (!PlayDescribedRun(d, &report, &error)) {
        fprintf(stderr, "krta-sim: %s / %s: %s\n", d.target.c_str(), d.scenario_name.c_str(), error.c_str());
        return kNotStartedStatus;
    }
    if (!AnswerParent(ReportRecordText(report), &error)) {
        fprintf(stderr, "krta-sim: %s\n", error.c_str());
        return kNotStartedStatus;
    }
    return report.failed ? 1 : 0;
}
