// The runs of a call, each played in a process of its own, up to --jobs at once, into the
// output folder the call holds; and the one run such a process plays (--one-run): the call
// hands it the run's description, and it answers with the run's report.
#ifndef KRTA_SIM_RUN_POOL_H
#define KRTA_SIM_RUN_POOL_H

#include <stdint.h>

#include <string>
#include <vector>

#include "sim/outputs/outputs.h"
#include "sim/programs/settings.h"
#include "sim/run/run.h"
#include "sim/scenario/scenario.h"
#include "sim/scene/scene.h"

// One run of the call: which run target and scenario, and its folder inside the output.
struct RunJob {
    size_t deliverable = 0;          // index into Deliverables()
    size_t scenario = 0;             // index into the scenarios
    std::string folder;              // DELIVERABLE/NAME[-N]
};

// What became of a run.
struct RunOutcome {
    int32_t started = 0;             // 0: it could not start (the message went to stderr)
    int32_t interrupted = 0;         // 1: the call was interrupted before it finished
    IndexEntry entry;                // when started
    std::string text;                // its terminal words (printed or not as the call asks)
};

// The number of processes -j 0 stands for: one for each processor.
int32_t DefaultJobs();

// Runs every scenario for every chosen deliverable into the output folder, which it holds for
// the call: an index marking every run interrupted first, each run moved into place when whole,
// index.json again at the end; prints the tally. texts are the scenarios' texts as read;
// scenes and coverages what LoadScenes read and learned of each target's scene, layers[target][i]
// scenario i's layer names on it (CheckAgainstScenes). Returns the exit status.
int RunAll(const Settings &s, const std::vector<Scenario> &scenarios, const std::vector<std::string> &texts,
           const std::vector<ScenePlan> &scenes, const std::vector<Coverage> &coverages,
           const std::vector<std::vector<ScenarioLayers>> &layers);

// Plays the one run of a process that RunAll started (--one-run=LABEL), as the description
// handed over with its status file says (label, the run's folder as RunFolderLabel names it,
// must agree with it): its files, and its report as the answer, nothing else. Exit status 0
// clean, 1 failed, 3 when the run could not start (2 when no call started it).
int PlayOneRun(const std::string &label);

#endif  // KRTA_SIM_RUN_POOL_H
