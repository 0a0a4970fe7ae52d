// What a call loads before its runs: the scenarios it names, the scene of each run target with
// its coverage of the names the plug-in looks up (probed in a process of its own), and the
// check of every scenario against every scene.
#ifndef KRTA_SIM_LOADING_H
#define KRTA_SIM_LOADING_H

#include <stdint.h>

#include <string>
#include <vector>

#include "sim/programs/settings.h"
#include "sim/run/run.h"
#include "sim/scenario/scenario.h"
#include "sim/scene/scene.h"

// The whole file as it is on disk; false when it cannot be read.
bool ReadWholeFile(const std::string &path, std::string *text);

// Parses every scenario the settings name; prints the first error of each bad one. texts gets
// the text of each, as it was read (a run's own process parses it again).
bool LoadScenarios(const Settings &s, std::vector<Scenario> *out, std::vector<std::string> *texts);

// Prints each built-in scenario with its title.
void ListScenarios();

// What the probe of one target learned: the names its plug-in looks up on its built-in scene
// (for a glTF model; on the scene the call handed it otherwise), and the coverage of the chosen
// scene by them.
struct Probe {
    int32_t ok = 0;                  // 0: the probe failed (crash says why when it crashed)
    std::vector<std::string> names;
    Coverage coverage;
    int32_t scene_read = 0;          // 1: the probe read the scene (0: a model it could not read;
                                     // the call says why when it reads it)
    CrashReport crash;
    int32_t crashed = 0;
};

// The scene of each chosen deliverable: the default, or the scene file or model read for it;
// and its coverage of the names the plug-in looks up (printed when something is missing, by
// the call that starts the runs). The plug-in is loaded only in a plug-in's own process: any
// other process has it probed in one (probes gets what each probe found), handing it the scene
// when it was read first (the built-in scene or a scene file). A scene that cannot be read is
// told once, on standard error.
bool LoadScenes(const Settings &s, std::vector<ScenePlan> *scenes, std::vector<Coverage> *coverages,
                std::vector<Probe> *probes = nullptr);

// The probe's own process (--probe): what the target's plug-in looks up on the scene its work
// names (or on a glTF model it reads with them), as its answer.
int AnswerProbe(const Settings &s);

// Every scenario against every scene, before any run starts: each scenario's layer names
// resolved once, layers[k][i] the table of scenarios[i] on scenes[k] (what a run of it takes);
// false with each message printed when a scene cannot be built or lacks a layer one names.
bool CheckAgainstScenes(const std::vector<Scenario> &scenarios, const std::vector<ScenePlan> &scenes,
                        std::vector<std::vector<ScenarioLayers>> *layers);

#endif  // KRTA_SIM_LOADING_H
