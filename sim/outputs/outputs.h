// The simulator's outputs room: what a finished run leaves behind beside its trace.
// summary.json (docs/trace-format.md), the lists it shares with the live stand (checks, command
// names, the scene), a run closed into its folder, index.json's entries, and the format check
// every reader of these files makes.
//
// May use: text, platform, scenario, scene, trace and run.
#ifndef KRTA_SIM_OUTPUTS_OUTPUTS_H
#define KRTA_SIM_OUTPUTS_OUTPUTS_H

#include "sim/outputs/file_format.h"
#include "sim/outputs/index.h"
#include "sim/outputs/run_folder.h"
#include "sim/outputs/summary.h"

#endif  // KRTA_SIM_OUTPUTS_OUTPUTS_H
