// One case of `krta-sim validate`, played in this process: a plug-in on a host of its own (or
// on two hosts at once, or on several threads), driven by a scenario as a host would drive it,
// and watched for what any sound plug-in of this host must never do. What a case's plug-in
// asked of the host is kept as a record of lines in which no address appears (addresses are
// named by what they point into), so that records of two processes compare line for line.
#ifndef KRTA_SIM_VALIDATE_CASE_H
#define KRTA_SIM_VALIDATE_CASE_H

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "sim/run/run.h"
#include "sim/scenario/scenario.h"
#include "sim/scene/scene.h"

// The frame rate a case's `wait` steps are split at: the simulator's default, so that a replay
// with `krta-sim --plugin P -f FILE` plays the same frames.
enum { CASE_FRAME_RATE = 60 };

// What broke, where. step is the index of the scenario step in flight (-1: loading and
// CMD_INIT, -2: CMD_TERMINATE and the release of memory, CASE_STEP_BY_RECORD: the command and
// frame were read from a record, CASE_STEP_LOADING: the module's own load); line its scenario
// line (0 for none).
enum { CASE_STEP_BY_RECORD = -3, CASE_STEP_LOADING = -4 };
struct CaseFinding {
    int32_t found = 0;
    std::string invariant;        // e.g. "host-error", "unknown-handle", "memory-released"
    std::string message;
    int32_t step = -1;
    int32_t line = 0;
    int32_t code = 0;             // the command in flight
    int64_t frame = 0;
};

// How a case is played.
struct CaseOptions {
    std::string plugin_path;
    const ScenePlan *scene = nullptr;
    const ScenarioLayers *layers = nullptr;  // the case's layer names resolved against scene
                                             // (ResolveScenarioLayers); null: it names none
    int32_t pad_layers = 0;             // empty layers made before the scene, so that its
                                        // handles differ from an unpadded host's
    int64_t fail_allocation_after = -1; // >= 0: that many grants, then exactly one refused
    int32_t check_allocations = 1;      // 1: an allocation after CMD_INIT is a finding
    int32_t note_status = 1;            // 1: each call into the plug-in is noted on the status
                                        // channel (the parent learns from it where a case that
                                        // crashed or never returned was); one thread only
};

// Plays the scenario on a fresh host and fills record (may be null) and finding (the first).
void PlayCase(const CaseOptions &options, const Scenario &scenario, std::vector<std::string> *record,
              CaseFinding *finding);

// Plays two scenarios on two hosts of one loaded module, a step of one then a step of the
// other (CMD_INIT of both first), each with its own options; fills each host's record.
void PlayCasePair(const CaseOptions &options_a, const Scenario &a, const CaseOptions &options_b,
                  const Scenario &b, std::vector<std::string> *record_a,
                  std::vector<std::string> *record_b, CaseFinding *finding);

// Plays the scenario on `threads` hosts at once, one thread each; fills one record per thread.
void PlayCaseThreads(const CaseOptions &options, const Scenario &scenario, int32_t threads,
                     std::vector<std::vector<std::string>> *records, CaseFinding *finding);

// Plays the scenario once for each grant the plug-in gets in it, with that grant refused:
// nothing may crash, no host error, no non-finite real, no memory left after CMD_TERMINATE.
// refused gets the number of grants let through before the refused one of a finding.
void PlayCaseStarved(const CaseOptions &options, const Scenario &scenario, CaseFinding *finding,
                     int64_t *refused);

// Every command code with zero and with boundary parameters, each on a fresh host: after the
// command, a slot's CMD_REMAINING answers must agree with what the clock then does. Case K's
// commands are noted on the status channel at line K + 1 (a parent learns from it which case
// crashed). replay gets the scenario text of the case of a finding.
void PlayCommandCodes(const CaseOptions &options, CaseFinding *finding, std::string *replay);

// The scenario text of case k of PlayCommandCodes (its command alone), for a case that never
// returned; empty past the last.
std::string CommandCodeCase(size_t k);

// The index of the first line where two records part, or -1 when they are the same.
int64_t FirstDifference(const std::vector<std::string> &a, const std::vector<std::string> &b);

// Places a finding at the host command (its code and frame) a record line lies in.
void PlaceDifference(const std::vector<std::string> &record, int64_t line, CaseFinding *finding);

// A command code as messages name it: "27 (gear)", "2 (sequence 2)", "-5 (remaining)".
std::string CommandCodeText(int32_t code);

#endif  // KRTA_SIM_VALIDATE_CASE_H
