// Checks over a run: named invariants evaluated on every frame, each reported as passed, failed
// (with the first frame that breaks it) or not applicable, plus warnings a host author needs.
#ifndef KRTA_SIM_CHECKS_H
#define KRTA_SIM_CHECKS_H

#include <stdint.h>

#include <string>
#include <vector>

#include "host/stand_in.h"

enum CheckStatus { CHECK_NOT_APPLICABLE = 0, CHECK_PASSED, CHECK_FAILED };

struct CheckResult {
    std::string name;
    int32_t status = CHECK_NOT_APPLICABLE;   // CheckStatus
    int32_t first_frame = -1;                // first frame that breaks it; -1: none
    std::string message;
};

struct RunWarning {
    std::string name;
    int32_t frame = 0;                       // first frame it concerns
    std::string message;
};

// True for the name of a check (what a scenario's "check NAME" may name).
bool IsCheckName(const std::string &name);
// The check names, comma-separated, for messages.
std::string CheckNameList();
const char *CheckStatusText(int32_t status);

// The scene as the checks see it: layer names by scene index and the deliverable.
struct CheckScene {
    int32_t aircraft_mask = 0;               // SCENE_PELLAN or SCENE_DURRO
    std::vector<std::string> layer_names;    // by scene index
    int32_t aircraft_index = -1;             // scene index of the aircraft object
    int32_t tug_body_index = -1;             // the tug's body layer, -1 without a tug
    int32_t tow_bar_index = -1;              // the tow-bar layer, -1 without a tug
};

// The beacon cycle as the plug-in's slots hold it, read around one frame's clock step.
struct FlashSample {
    int32_t valid = 0;                        // 1: the fields below were read
    int32_t beacon_running_before = 0;        // slot 30 running before the advance
    int32_t beacon_elapsed_before = 0;        // its elapsed_ms before the advance
    int32_t beacon_running_after = 0;
    int32_t beacon_elapsed_after = 0;
    int32_t beacon_cycle_ms = 0;              // its duration_ms
    int32_t strobe_live = 0;                  // strobe flashes light the scene this frame
};

// One sampled frame.
struct FrameView {
    int32_t frame = 0;
    int64_t time_ms = 0;
    int32_t step_ms = 0;                      // the advance's step; meaningful when advanced
    int32_t advanced = 0;                     // 1: the frame had a clock step
    const KrtaLayerState *layers = nullptr;   // by scene index
    const KrtaLayerState *previous = nullptr; // the frame before, by index; null in frame 0
    const KrtaLightState *flash_light = nullptr;  // host light 7
    KrtaMemoryStats memory = {};
    FlashSample flash;
    // When set, layers holds only the layers of ObservedLayers, without world positions: the
    // checks ask for any other layer's state (by scene index) through read_layer and for a
    // world position through read_world, and only where they use them.
    // 1: every layer of ObservedLayers is in layers bit for bit as in previous, the layers of
    // the frame before (which was observed); checks that read only those layers then skip.
    int32_t observed_unchanged = 0;
    // ObservedGroup bits of the groups of ObservedLayers some layer of which may differ from
    // previous; a check that reads only the layers of its groups skips a frame in which none
    // of them is set (it would decide what it decided in the frame before). All set: no claim.
    uint32_t observed_changed = ~0u;
    const KrtaLayerState *(*read_layer)(void *context, int32_t layer) = nullptr;
    void (*read_world)(void *context, int32_t layer, float out[3]) = nullptr;
    void *read_context = nullptr;
};

struct CheckRun;

// Starts the checks for a scene; memory_after_init is the baseline for allocation checks.
CheckRun *StartChecks(const CheckScene &scene, const KrtaMemoryStats &memory_after_init);
// Scene indexes of the layers whose state ObserveFrame reads on every frame (placements
// compared with the frame before, visibility, transparency), ascending, without repeats. A view
// needs valid layers and previous entries at these indexes; the other layers the checks read
// (the light level, the world position) are asked for through the view's readers when set.
std::vector<int32_t> ObservedLayers(const CheckRun *run);
// The checks that read each observed layer on every frame.
enum ObservedGroup : uint32_t {
    OBSERVED_GEAR = 1,   // struts and doors
    OBSERVED_FANS = 2,   // the fan layer pairs
    OBSERVED_TOW = 4,    // the tow bar
};
// For each entry of ObservedLayers, in the same order, the ObservedGroup bits of the checks
// that read it.
std::vector<uint32_t> ObservedLayerGroups(const CheckRun *run);
void ObserveFrame(CheckRun *run, const FrameView &view);
// Notes the memory left after CMD_TERMINATE, at the last frame.
void ObserveTermination(CheckRun *run, int32_t last_frame, const KrtaMemoryStats &memory);
// Notes a warning found outside the checks (a wait-idle limit reached, for example).
void AddRunWarning(CheckRun *run, const RunWarning &warning);
// Results so far in the fixed order, without deciding on required checks (the run goes on).
void PeekChecks(const CheckRun *run, std::vector<CheckResult> *results);
// Results in a fixed order. A check named in required that did not apply is failed.
void FinishChecks(CheckRun *run, const std::vector<std::string> &required,
                  std::vector<CheckResult> *results, std::vector<RunWarning> *warnings);
void EndChecks(CheckRun *run);

#endif  // KRTA_SIM_CHECKS_H
