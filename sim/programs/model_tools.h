// The simulator's commands for modellers:
//
//   krta-sim layers [-a pellan|durro|both] [--json]
//       every layer name the deliverable looks up (learned from its own lookups at CMD_INIT)
//       and what it does to each over the built-in scenarios
//   krta-sim check-scene FILE [-a ...] [--aircraft-node NAME] [--json]
//       the looked-up layers a model (glTF or scene file) lacks, near misses, duplicates and the
//       model's layers no lookup names; exit status 1 when a looked-up layer is missing
#ifndef KRTA_SIM_MODEL_TOOLS_H
#define KRTA_SIM_MODEL_TOOLS_H

#include <set>
#include <string>
#include <vector>

#include "sim/programs/layer_contract.h"
#include "sim/scene/scene.h"

// The built plug-in file of a deliverable.
typedef std::string (*PluginFileFn)(const std::string &plugin_dir, const std::string &deliverable);

// Runs the command named by argv[1] when it is one of the above and returns its exit status;
// returns -1 (doing nothing) for any other command line.
int RunModelTool(int argc, char **argv, PluginFileFn plugin_file, const std::string &default_dir);

// The names the deliverable's plug-in looks up, learned on its default scene; the schematic
// layer names when the plug-in cannot be loaded (the error then says why).
std::set<std::string> LookedUpNames(const std::string &plugin_path, const std::string &deliverable,
                                    std::string *error);

// The scene's coverage of the names the plug-in looks up when it starts on it; empty when the
// plug-in cannot be loaded (its runs then say why).
Coverage SceneCoverage(const std::string &plugin_path, const ScenePlan &scene);

// The coverage findings as summary lines ("missing: a, b"); none for a full coverage.
std::vector<std::string> CoverageLines(const Coverage &c);

// Fills coverage->missing_uses from the layer contract: what the plug-in does to each missing
// layer over the built-in scenarios on the deliverable's default scene (target names the
// plug-in's facts). Nothing to do for a full coverage. False with a message when a run cannot
// start.
bool LearnMissingUses(const std::string &plugin_path, const std::string &target,
                      const std::string &deliverable, Coverage *coverage, std::string *error);

// What moves a layer, in words: "flaps (23), sequences 8, 9, 10, the reset and the clock";
// "nothing in the built-in scenarios" when nothing did.
std::string MovedByText(const LayerUse &use);

// A command code's name: "flaps (23)", "sequence 8", "the reset".
std::string CommandLabel(int32_t code);

#endif  // KRTA_SIM_MODEL_TOOLS_H
