// Choosing the reader of a scene.
#include "sim/scene/load_scene.h"

#include "sim/scene/gltf_scene.h"

// Picks the reader from the file name alone, without looking at the content, and hands back that
// reader's result and message.
bool LoadScene(const SceneSource &source, const char *deliverable, ScenePlan *out,
               std::string *error) {
    if (source.file.empty()) {
        *out = DefaultScenePlan(deliverable);
        return true;
    }
    if (!IsGltfPath(source.file)) return LoadSceneFile(source.file, deliverable, out, error);
    // with_defaults stays 1, so an aircraft is required; deliverable is not used here.
    GltfOptions options;
    options.aircraft_node = source.aircraft_node;
    options.looked_up = source.looked_up;
    return LoadGltfScene(source.file, options, out, error);
}
