// The simulator's outputs room: what a run leaves behind, written as a listener of it: the
// trace (calls.jsonl, frames.jsonl) and summary.json (docs/trace-format.md), the lists the
// summary shares with the live stand (checks, command names, the scene), index.json's entries,
// the output folder that holds them (its lock, run folders, the staging of runs), the run's
// report as its process answers it, and the format check every reader of these files makes.
//
// May use: text, platform, scenario, scene, trace and run.
#ifndef KRTA_SIM_OUTPUTS_OUTPUTS_H
#define KRTA_SIM_OUTPUTS_OUTPUTS_H

#include "sim/outputs/file_format.h"
#include "sim/outputs/index.h"
#include "sim/outputs/output_folder.h"
#include "sim/outputs/report_record.h"
#include "sim/outputs/run_files.h"
#include "sim/outputs/summary.h"

#endif  // KRTA_SIM_OUTPUTS_OUTPUTS_H
