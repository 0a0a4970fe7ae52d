// Resolving a scenario's layer names against a scene.
#include "sim/run/scenario_layers.h"

#include <algorithm>

#include "host/stand_in.h"
#include "sim/text/text.h"

namespace {

// The message for a scenario line that names a layer the scene lacks.
std::string MissingLayerError(const std::string &file, const ScenarioStep &step,
                              const IntParam &param) {
    ScenarioError e;
    e.file = file;
    e.line = step.line;
    e.column = param.column;
    e.message = "expected a layer of the scene, found @layer:" + param.layer;
    return FormatScenarioError(e);
}

// The layer tokens of a step: its two integer parameters, or a path step's handles.
std::vector<const IntParam *> StepParams(const ScenarioStep &step) {
    // Returns pointers into step, so the step must outlive the list. The order (p1, p2, then the
    // path handles in sequence) decides which missing name is reported first.
    std::vector<const IntParam *> params = {&step.p1, &step.p2};
    for (const PathFieldValue &value : step.path_fields) params.push_back(&value.handle);
    return params;
}

// The place of handle among the build's layers; false when the build did not make it.
bool PlaceOfHandle(const SceneHandles &handles, uint32_t handle, uint32_t *place) {
    // The handle belongs to one host, while its index follows the build order, so the index is
    // what can be carried to another host.
    const auto found = std::find(handles.made.begin(), handles.made.end(), handle);
    if (found == handles.made.end()) return false;
    *place = uint32_t(found - handles.made.begin());
    return true;
}

}  // namespace

std::string ScenarioFileOf(const Scenario &scenario) {
    return scenario.source == "builtin" ? scenario.name + ".scn" : scenario.source;
}

bool ResolveStepLayers(uint32_t host, const SceneHandles &handles, const ScenarioStep &step,
                       const std::string &file, ScenarioLayers *layers, std::string *error) {
    for (const IntParam *param : StepParams(step)) {
        // Skips parameters that are not layer names, and names already in the table. A name used
        // in ten steps is looked up once, and entries from earlier calls stay as they are.
        if (param->kind != PARAM_LAYER || layers->place_of.count(param->layer)) continue;
        const uint32_t handle = krta_find_layer(host, 0, WideText(param->layer).c_str());
        uint32_t place = 0;
        // A lookup result of 0 fails before the search. A layer the host finds but this build did
        // not make counts as missing too, because it has no place to store.
        if (!handle || !PlaceOfHandle(handles, handle, &place))
            return *error = MissingLayerError(file, step, *param), false;
        layers->place_of[param->layer] = place;
    }
    return true;
}

bool ResolveLayersIn(uint32_t host, const SceneHandles &handles, const Scenario &scenario,
                     ScenarioLayers *layers, std::string *error) {
    const std::string file = ScenarioFileOf(scenario);
    for (const ScenarioStep &step : scenario.steps)
        if (!ResolveStepLayers(host, handles, step, file, layers, error)) return false;
    return true;
}

bool ResolveScenarioLayers(const std::vector<Scenario> &scenarios, const ScenePlan &plan,
                           std::vector<ScenarioLayers> *layers, std::vector<std::string> *errors) {
    // Sizes the result before anything can fail, so layers[i] exists for each scenario, as an
    // empty table if the scene cannot be built.
    layers->assign(scenarios.size(), ScenarioLayers());
    const uint32_t host = krta_host_create();
    SceneHandles handles;
    std::string error;
    if (!BuildScene(host, plan, &handles, &error)) {
        errors->push_back(error);
    } else {
        for (size_t i = 0; i < scenarios.size(); ++i)
            if (!ResolveLayersIn(host, handles, scenarios[i], &(*layers)[i], &error))
                errors->push_back(error);
    }
    // The tables hold places and not handles, so they stay usable once this host is gone.
    krta_host_destroy(host);
    // Looks at the whole list, so the caller must pass it in empty for the result to speak of this
    // call alone.
    return errors->empty();
}

bool FitsScene(const ScenarioLayers &layers, const SceneHandles &handles, std::string *error) {
    // Only the range is compared: with 5 layers made, place 4 passes and place 5 fails. An empty
    // table fits every scene.
    for (const auto &entry : layers.place_of)
        if (entry.second >= handles.made.size())
            return *error = "the layer \"" + TextExcerpt(entry.first) +
                            "\" was resolved against another scene", false;
    return true;
}

uint32_t LayerHandleOf(const ScenarioLayers &layers, const SceneHandles &handles,
                       const std::string &name) {
    const auto found = layers.place_of.find(name);
    // The range test keeps the index below valid even when FitsScene was not called first.
    if (found == layers.place_of.end() || found->second >= handles.made.size()) return 0;
    return handles.made[found->second];
}
