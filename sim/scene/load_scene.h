// The one way a scene is read: the built-in scene, a scene file (JSON) or a glTF model, chosen
// by the file named.
#ifndef KRTA_SIM_LOAD_SCENE_H
#define KRTA_SIM_LOAD_SCENE_H

#include <set>
#include <string>

#include "sim/scene/scene_plan.h"

// Where a scene comes from.
struct SceneSource {
    std::string file;                   // a scene file or a glTF model; empty: the built-in scene
    std::string aircraft_node;          // a model's aircraft node; empty: the role in its extras
    const std::set<std::string> *looked_up = nullptr;  // names the plug-in looks up: a model
                                                       // with two layers of one is refused
};

// The deliverable's scene from source: its built-in scene (DefaultScenePlan) when no file is
// named, the model when the file is a glTF model (.glb or .gltf), the scene file otherwise.
// False with a message naming the file and what is wrong.
bool LoadScene(const SceneSource &source, const char *deliverable, ScenePlan *out,
               std::string *error);

#endif  // KRTA_SIM_LOAD_SCENE_H
