// summary.json, the run as a whole (docs/trace-format.md), the lists it shares with the live
// stand, and the file writing the simulator's outputs share.
#ifndef KRTA_SIM_SUMMARY_H
#define KRTA_SIM_SUMMARY_H

#include <string>

#include "sim/run/run.h"
#include "sim/scene/scene.h"
#include "sim/trace/trace.h"

// Writes summary.json into dir.
bool WriteSummary(const std::string &dir, const RunReport &report, const SceneInfo &scene,
                  const TraceFiles *trace, std::string *error);
// Writes a file in binary mode.
bool WriteTextFile(const std::string &path, const std::string &text, std::string *error);
// Writes "checks": an array of each check's name, status, first failing frame (null when none)
// and message, as summary.json and the live stand's events list them.
void WriteCheckList(JsonOut *out, const std::vector<CheckResult> &checks);
// {"scene": ...} as summary.json holds it.
std::string SceneText(const SceneInfo &scene);
#endif  // KRTA_SIM_SUMMARY_H
