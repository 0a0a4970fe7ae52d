// The simulator's scene room: the scene a run plays on. The plan (objects, layers, lights, their
// roles), the built-in default and schematic plans, scenes read from scene files and glTF
// models with the files a model may name, the built-in models, the host builder, the scene as
// the outputs name it (SceneInfo), and the names the outputs give the host's functions.
//
// May use: text, platform and the stand-in host with its peers.
#ifndef KRTA_SIM_SCENE_SCENE_H
#define KRTA_SIM_SCENE_SCENE_H

#include "sim/scene/builtin_models.h"
#include "sim/scene/default_scene.h"
#include "sim/scene/gltf_bounds.h"
#include "sim/scene/gltf_scene.h"
#include "sim/scene/host_names.h"
#include "sim/scene/load_scene.h"
#include "sim/scene/model_files.h"
#include "sim/scene/scene_info.h"
#include "sim/scene/scene_plan.h"

#endif  // KRTA_SIM_SCENE_SCENE_H
