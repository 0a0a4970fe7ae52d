// A run closed into its folder: the run finished and, when it writes files, its summary.json
// written beside the trace.
#ifndef KRTA_SIM_RUN_FOLDER_H
#define KRTA_SIM_RUN_FOLDER_H

#include <string>

#include "sim/run/run.h"

// Ends the run: FinishRun, then summary.json into the run's folder when it writes one; the host
// is destroyed. Fills report; false with a message when the trace or summary.json cannot be
// written. The run is gone afterwards either way.
bool CloseRun(SimRun *run, RunReport *report, std::string *error);

// Plays the scenario: OpenRun, PlayScenario, CloseRun. Returns false with a message when the
// run cannot start (the plug-in does not load, the scene cannot be built, a scenario line names
// a layer the scene lacks: the message then names the file, line and column); the report is
// filled only on true.
bool RunScenario(const Scenario &scenario, const RunOptions &options, RunReport *report,
                 std::string *error);

#endif  // KRTA_SIM_RUN_FOLDER_H
