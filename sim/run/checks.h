// Checks over a run: named invariants evaluated on every frame, each reported as passed, failed
// (with the first frame that breaks it) or not applicable, plus warnings a host author needs.
#ifndef KRTA_SIM_CHECKS_H
#define KRTA_SIM_CHECKS_H

#include <stdint.h>

#include <string>
#include <vector>

#include "host/stand_in.h"
#include "sim/aircraft/aircraft.h"
#include "sim/run/frame_source.h"

// A check is not checkable when the scene lacks a layer it watches and the run exercised it or
// requires it (and nothing it did watch failed): the run cannot tell whether the plug-in keeps it.
enum CheckStatus { CHECK_NOT_APPLICABLE = 0, CHECK_PASSED, CHECK_FAILED, CHECK_NOT_CHECKABLE };

struct CheckResult {
    std::string name;
    int32_t status = CHECK_NOT_APPLICABLE;   // CheckStatus
    int64_t first_frame = -1;                // first frame that breaks it; -1: none
    std::string message;
};

struct RunWarning {
    std::string name;
    int64_t frame = 0;                       // first frame it concerns
    std::string message;
};

const char *CheckStatusText(int32_t status);

// The scene as the checks see it: layer names by scene index and the aircraft's facts.
struct CheckScene {
    const AircraftFacts *facts = nullptr;    // null: a plug-in the simulator knows nothing of
    std::vector<std::string> layer_names;    // by scene index
    int32_t aircraft_index = -1;             // scene index of the aircraft object
    int32_t tug_body_index = -1;             // the tug's body layer, -1 without a tug
    int32_t tow_bar_index = -1;              // the tow-bar layer, -1 without a tug
};

// The beacon cycle around one frame's clock step, as the host followed it: from the clock
// time since the beacons were commanded on and what the host saw of the lamps and the light.
struct FlashSample {
    int32_t valid = 0;                        // 1: the fields below were followed
    int32_t beacon_running_before = 0;        // the beacons flashed before the advance
    int32_t beacon_elapsed_before = 0;        // ms into the cycle before the advance
    int32_t beacon_running_after = 0;
    int32_t beacon_elapsed_after = 0;
    int32_t beacon_cycle_ms = 0;              // one cycle, ms
    int32_t strobe_live = 0;                  // strobe flashes light the scene this frame
};

// One sampled frame: its clock, the scene read through source, the host's memory and the
// beacon cycle.
struct FrameView {
    int64_t frame = 0;
    int64_t time_ms = 0;
    int32_t step_ms = 0;                      // the advance's step; meaningful when advanced
    int32_t advanced = 0;                     // 1: the frame had a clock step
    const FrameSource *source = nullptr;
    KrtaMemoryStats memory = {};
    FlashSample flash;
};

struct CheckRun;

// Starts the checks for a scene; memory_after_init is the baseline for allocation checks. The
// checks declare the layers they compare with the frame before to source (before frame 0).
CheckRun *StartChecks(const CheckScene &scene, const KrtaMemoryStats &memory_after_init,
                      const FrameSource *source);
void ObserveFrame(CheckRun *run, const FrameView &view);
// Notes the memory left after CMD_TERMINATE, at the last frame.
void ObserveTermination(CheckRun *run, int64_t last_frame, const KrtaMemoryStats &memory);
// Notes a warning found outside the checks (a wait-idle limit reached, for example).
void AddRunWarning(CheckRun *run, const RunWarning &warning);
// Results so far in the fixed order, without deciding on required checks (the run goes on).
void PeekChecks(const CheckRun *run, std::vector<CheckResult> *results);
// Results in a fixed order. A check named in required that did not apply is failed.
void FinishChecks(CheckRun *run, const std::vector<std::string> &required,
                  std::vector<CheckResult> *results, std::vector<RunWarning> *warnings);
void EndChecks(CheckRun *run);

#endif  // KRTA_SIM_CHECKS_H
