// A scenario's layer names (@layer:NAME) resolved against a scene once, before it plays: each
// name to the place of the layer it finds among those the scene's build makes, which is the
// same in every host the scene is built in. The check before the runs makes the table, the run
// and `validate` take it, and a run given none (a live stand's lines, a test) makes it the same
// way in its own host.
#ifndef KRTA_SIM_RUN_SCENARIO_LAYERS_H
#define KRTA_SIM_RUN_SCENARIO_LAYERS_H

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include "sim/scenario/scenario.h"
#include "sim/scene/scene.h"

// The layers a scenario names, by name: the index into SceneHandles::made of the layer the
// host finds for the name under the scene root.
struct ScenarioLayers {
    std::map<std::string, uint32_t> place_of;
};

// The file name a scenario's messages give: NAME.scn for a built-in one, else its source.
std::string ScenarioFileOf(const Scenario &scenario);

// Adds to layers each name the step names that it does not hold yet, looked up in host (where
// the scene was built; handles is that build's). False with the message naming file, line and
// column of the first name the scene lacks ("expected a layer of the scene, found
// @layer:NAME"), that name not added.
bool ResolveStepLayers(uint32_t host, const SceneHandles &handles, const ScenarioStep &step,
                       const std::string &file, ScenarioLayers *layers, std::string *error);

// The same for every step of the scenario.
bool ResolveLayersIn(uint32_t host, const SceneHandles &handles, const Scenario &scenario,
                     ScenarioLayers *layers, std::string *error);

// Every scenario's names against one build of the plan: layers[i] is scenarios[i]'s table.
// False with the messages: one when the scene cannot be built, else one for each scenario that
// names a layer the scene lacks (its first such name).
bool ResolveScenarioLayers(const std::vector<Scenario> &scenarios, const ScenePlan &plan,
                           std::vector<ScenarioLayers> *layers, std::vector<std::string> *errors);

// Whether every place of the table lies among the layers of handles' build (a table made for
// this scene); false with a message otherwise.
bool FitsScene(const ScenarioLayers &layers, const SceneHandles &handles, std::string *error);

// The handle of a name the table holds, in the host of handles' build; 0 for any other name.
uint32_t LayerHandleOf(const ScenarioLayers &layers, const SceneHandles &handles,
                       const std::string &name);

#endif  // KRTA_SIM_RUN_SCENARIO_LAYERS_H
