// The runs of a call, each played in a process of its own, up to --jobs at once, into the
// output folder the call holds; and the one run such a process plays (--one-run).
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

// One run of the call: which deliverable and scenario, and its folder inside the output.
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
    std::string text;                // its terminal summary (printed or not as the call asks)
};

// The number of processes -j 0 stands for: one for each processor.
int32_t DefaultJobs();

// Runs every scenario for every chosen deliverable into the output folder, which it holds for
// the call: an index marking every run interrupted first, each run moved into place when whole,
// index.json again at the end; prints the tally. Returns the exit status.
int RunAll(const Settings &s, const std::vector<Scenario> &scenarios,
           const std::vector<std::string> &origins, const std::vector<Coverage> &coverages);

// Plays the one run of a process that RunAll started (--one-run FOLDER): its files and its
// terminal summary, nothing else; layers is the check's table of its names (CheckAgainstScenes).
// Exit status 0 clean, 1 failed, kNotStartedStatus.
int PlayOneRun(const Settings &s, const std::vector<Scenario> &scenarios,
               const std::vector<ScenePlan> &scenes, const std::vector<Coverage> &coverages,
               const std::vector<std::vector<ScenarioLayers>> &layers);

#endif  // KRTA_SIM_RUN_POOL_H
