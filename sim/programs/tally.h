// What a call prints of its runs on the terminal: each run's summary, a crashed or hung run's
// words, and the tally of the call with where its output is.
#ifndef KRTA_SIM_TALLY_H
#define KRTA_SIM_TALLY_H

#include <string>
#include <vector>

#include "sim/outputs/outputs.h"
#include "sim/programs/run_pool.h"
#include "sim/programs/settings.h"

// The run's summary on the terminal: times, counts, memory, checks, warnings, host errors;
// the folder is named when it is not DELIVERABLE/SCENARIO.
std::string ReportText(const RunReport &r, const std::string &folder);

// The words of a crashed or hung run on the terminal, red on a terminal.
std::string CrashText(const IndexEntry &e, bool colour);

// Prints the tally of the call (with --plugin the table of every run first, each job's row named
// by its deliverable and scenario when the run did not end) and where its output is; returns
// the exit status.
int PrintTally(const Settings &s, const std::vector<RunJob> &jobs, const std::vector<Scenario> &scenarios,
               const std::vector<std::string> &deliverables, const std::vector<RunOutcome> &outcomes);

#endif  // KRTA_SIM_TALLY_H
