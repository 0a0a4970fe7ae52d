// summary.json, the run as a whole (docs/trace-format.md), and the file helpers the simulator's
// outputs share.
#ifndef KRTA_SIM_SUMMARY_H
#define KRTA_SIM_SUMMARY_H

#include <string>

#include "sim/run.h"
#include "sim/scene_info.h"
#include "sim/trace.h"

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
// Replaces the addresses in a host message by "@address": 0x with its hexadecimal digits, and
// any word of 8 to 16 hexadecimal digits.
std::string MaskAddresses(const std::string &text);
// "1 block", "2 blocks": a count with its noun, which takes an s unless the count is one.
std::string CountText(uint64_t count, const char *noun);

#endif  // KRTA_SIM_SUMMARY_H
