// The layer contract of a plug-in, learned as a host learns it: the names it looks up when it
// starts, and what it does to each layer over a set of scenarios; and the coverage of a model
// against those names.
#ifndef KRTA_SIM_LAYER_CONTRACT_H
#define KRTA_SIM_LAYER_CONTRACT_H

#include <stdint.h>

#include <set>
#include <string>
#include <vector>

#include "sim/run/run.h"
#include "sim/scenario/scenario.h"
#include "sim/scene/scene.h"

// Loads the plug-in onto the scene's aircraft in a fresh stand-in host, sends CMD_INIT and
// CMD_TERMINATE, and lists the names it looked up in between, first lookup first. False with a
// message when the scene cannot be built or the plug-in does not load.
bool LearnLookups(const std::string &plugin_path, const ScenePlan &scene,
                  std::vector<LayerLookup> *out, std::string *error);

// Plays the scenarios for the deliverable on the scene and gathers, as they play, what the
// plug-in did to every layer of the aircraft (the layer states a trace would list, the commands
// whose calls changed a layer): each of the aircraft's own layers, named as the plan names it,
// even where an earlier layer of the scene carries its name. False with a message when a run
// cannot start.
bool LearnUses(const std::string &deliverable, const std::string &plugin_path,
               const ScenePlan &scene, const std::vector<Scenario> &scenarios,
               std::vector<LayerUse> *out, std::string *error);

// How a model's layer name differs from a looked-up one, most likely mistake first.
enum NearMissKind {
    NEAR_NONE = 0,              // not a near miss (or the same name)
    NEAR_CASE_OR_SPACING,       // only in case and spacing (space, '_', '-')
    NEAR_ONE_LETTER,            // besides those, one letter dropped, one extra, or two swapped
    NEAR_DIGITS,                // besides case and spacing, only in digits
};
// The kind of near miss the model's name in_model is for the looked-up name.
int32_t NearMissKindOf(const std::string &looked_up, const std::string &in_model);
// Whether two names are a near miss of each other (of any kind).
bool IsNearMiss(const std::string &a, const std::string &b);
// The coverage of the aircraft object of plan (its layers) by the looked-up names. Each missing
// name is paired with at most one model layer no lookup names, and each such layer with at most
// one missing name: the nearest kind first, then the lookup order, then the model's order.
Coverage CheckCoverage(const ScenePlan &plan, const std::vector<LayerLookup> &lookups);

#endif  // KRTA_SIM_LAYER_CONTRACT_H
