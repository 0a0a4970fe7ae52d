// One run of a call as one record: everything the process that plays it needs, made once from
// the call's settings and what the call loaded. The record is played by PlayDescribedRun, and
// it travels to a run's own process as text (RunDescriptionText, read back by
// ReadRunDescription, which checks its format), through the status channel: the child's
// command line holds only the run's folder as a label (RunFolderLabel), which it checks.
#ifndef KRTA_SIM_RUN_DESCRIPTION_H
#define KRTA_SIM_RUN_DESCRIPTION_H

#include <stdint.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/outputs/outputs.h"
#include "sim/programs/plugin_process.h"
#include "sim/programs/settings.h"
#include "sim/run/run.h"
#include "sim/scenario/scenario.h"
#include "sim/scene/scene.h"

// The version of the description's text (2: the scene travels as its plan, built by the call).
enum { kRunDescriptionFormat = 2 };

struct RunDescription {
    std::string target;              // the run target: a deliverable, or a --plugin file's name
    std::string plugin_path;         // the plug-in file the run loads
    int32_t check_teardown = 0;      // 1: the teardown check too (a plug-in not built here)
    // The scenario: the names the outputs give it, and its text (parsed again where it plays).
    std::string scenario_name, scenario_source, scenario_file, scenario_title;
    std::string scenario_text;
    ScenarioLayers layers;           // its layer names resolved against the scene by the
                                     // call's check (CheckAgainstScenes)
    ScenePlan scene;                 // the scene as the call read it (built-in, scene file or
                                     // model): the run's process reads no scene or model again
    Coverage coverage;               // the scene's coverage of the names the plug-in looks up,
                                     // with what moves each missing layer (learned by the call)
    int32_t frame_rate = 60;         // frames per second of clock time, 1 to 1000
    std::string out_dir;             // the output folder the call holds
    std::string folder;              // the run's folder inside it (DELIVERABLE/NAME[-N]): a
                                     // relative path of plain names, never .. nor a root
    int32_t with_sizes = 0;          // 1: byte sizes of host memory in the trace
    int32_t with_world = 0;          // 1: world positions in frames.jsonl
    int32_t no_trace = 0;            // 1: summary.json only
    int32_t flush_each_command = 0;  // 1: the trace handed to its files before every command
    uint64_t max_output_bytes = RUN_DEFAULT_MAX_OUTPUT_MIB << 20;  // limit on the trace
    uint64_t max_block_bytes = 0;    // the host's limits on one block and on all; 0: its defaults
    uint64_t max_memory_bytes = 0;
    int32_t strict_model = 0;        // 1: a run on an incomplete model fails
    int32_t watchdog_s = kDefaultWatchdogSeconds;  // limit on one command or frame, s
};

// What the call learned of a run target's scene and a scenario on it before its runs.
struct SceneKnowledge {
    const ScenePlan *scene = nullptr;                     // the scene (LoadScenes); null: the
                                                          // target's built-in scene
    const Coverage *coverage = nullptr;                   // the scene's coverage; null: none
    const ScenarioLayers *layers = nullptr;               // the scenario's names on the scene
                                                          // (CheckAgainstScenes); null: none
};

// The description of the run of scenario (its text as read) on target into folder, as the
// call's settings ask, with what the call learned of the scene.
RunDescription DescribeRun(const Settings &s, const std::string &target, const Scenario &scenario,
                           const std::string &scenario_text, const SceneKnowledge &known,
                           const std::string &folder);

// The description as text (one line of JSON), and back: false with a message when the text is
// not a description of this format, or its folder would leave the output folder. scene_text,
// when given, is ScenePlanText(d.scene), made once for the descriptions of many runs.
std::string RunDescriptionText(const RunDescription &d, const std::string *scene_text = nullptr);
bool ReadRunDescription(const std::string &text, RunDescription *d, std::string *error);

// The run's folder as a list of processes shows it: OUT/FOLDER, the output folder as the call
// was given it.
std::string RunFolderLabel(const RunDescription &d);

// Plays the described run in this process: the scenario parsed, the scene built, the run's
// files written into its staging folder. False with a message when it cannot start.
bool PlayDescribedRun(const RunDescription &d, RunReport *report, std::string *error);

// A scene's plan as JSON text, every real as the hexadecimal digits of its bits or a letter for
// 0 and 1 (so that it reads back to the bit), and back from its JSON; false when the value is not a plan a scene could have given: a name the
// host cannot hold, a real that is not finite, a role, flag or node out of range, more than
// SCENE_MAX_LAYERS objects and layers, or role counts BuildScene refuses.
std::string ScenePlanText(const ScenePlan &plan);
bool ReadScenePlanValue(const nlohmann::json &value, ScenePlan *plan);

// A scene's coverage as JSON (what moves each missing layer included), and back; false when
// the value is not a coverage.
nlohmann::json CoverageValue(const Coverage &c);
bool ReadCoverageValue(const nlohmann::json &value, Coverage *c);

#endif  // KRTA_SIM_RUN_DESCRIPTION_H
