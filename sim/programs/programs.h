// The simulator's programs room: krta-sim's commands. The command line (main.cpp) with its
// settings, the loading of a call's scenarios and scenes, its runs each in a process of its own
// (run_pool.h, plugin_process.h) and what it prints of them (tally.h), the live stand (live.h),
// the model tools with the layer contract (model_tools.h, layer_contract.h), validate and diff,
// and the table of runs of outside plug-ins. The krta-sim program is built from this room; no
// room uses it.
//
// May use: every room below it (text, platform, scenario, scene, aircraft, trace, run, outputs).
#ifndef KRTA_SIM_PROGRAMS_PROGRAMS_H
#define KRTA_SIM_PROGRAMS_PROGRAMS_H

#include "sim/programs/diff.h"
#include "sim/programs/layer_contract.h"
#include "sim/programs/live.h"
#include "sim/programs/loading.h"
#include "sim/programs/model_tools.h"
#include "sim/programs/plugin_process.h"
#include "sim/programs/plugin_table.h"
#include "sim/programs/run_pool.h"
#include "sim/programs/settings.h"
#include "sim/programs/tally.h"
#include "sim/programs/validate.h"
#include "sim/programs/validate_case.h"

#endif  // KRTA_SIM_PROGRAMS_PROGRAMS_H
