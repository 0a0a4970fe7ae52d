// Fuzz target fuzz_gltf: the simulator's glTF model reader on arbitrary bytes (a .glb, or the
// JSON of a .gltf). The model's folder is one the target makes once: it holds tri.bin (36 bytes),
// a folder sub/ and a symlink up/ to the folder above, which holds a tri.bin of its own, so
// that names inside, above and through a link can all be tried.
//
// The reader must either accept the model, with exactly one aircraft hung under the carrier,
// every layer's parent an earlier layer of its object, every name one the host can hold (the
// scene then builds in a stand-in host), or refuse it with a message that starts with the
// model's name. Any other outcome aborts with the reason; the sanitizers of the fuzz build
// catch crashes, leaks and undefined behaviour.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "host/stand_in.h"
#include "sim/scene/gltf_scene.h"

namespace {

const char kLabel[] = "fuzz.glb";

// The model's folder, made on the first call.
const std::string &ModelFolder() {
    static const std::string folder = [] {
        namespace fs = std::filesystem;
        std::error_code ec;
        const fs::path root = fs::temp_directory_path(ec) / "krta-fuzz-gltf";
        fs::create_directories(root / "model" / "sub", ec);
        for (const fs::path &file : {root / "tri.bin", root / "model" / "tri.bin"})
            if (!fs::exists(file, ec)) std::ofstream(file, std::ios::binary) << std::string(36, '\0');
        fs::create_directory_symlink("..", root / "model" / "up", ec);
        return (root / "model").u8string();
    }();
    return folder;
}

[[noreturn]] void FailInput(const char *why, const std::string &detail) {
    fprintf(stderr, "fuzz_gltf: %s\n  %s\n", why, detail.c_str());
    abort();
}

// An accepted plan keeps the reader's promises, and the host can build it.
void CheckAccepted(const ScenePlan &plan) {
    int32_t aircraft = 0;
    for (const SceneObjectPlan &object : plan.objects) {
        if (object.name.empty()) FailInput("an object has no name", object.name);
        if (object.role == ROLE_AIRCRAFT && ++aircraft && object.parent != plan.objects[0].name)
            FailInput("the aircraft is not under the carrier", object.name);
        std::set<std::string> earlier;
        for (const SceneLayerPlan &layer : object.layers) {
            if (layer.name.empty()) FailInput("a layer has no name", object.name);
            if (!layer.parent.empty() && !earlier.count(layer.parent))
                FailInput("a layer's parent is not an earlier layer", layer.name);
            earlier.insert(layer.name);
        }
    }
    if (aircraft != 1) FailInput("an accepted model without exactly one aircraft", std::to_string(aircraft));
    const uint32_t host = krta_host_create();
    SceneHandles handles;
    std::string error;
    if (!BuildScene(host, plan, &handles, &error)) FailInput("an accepted model does not build", error);
    if (krta_error_count(host)) FailInput("building an accepted model recorded a host error", krta_error_text(host, 0));
    krta_host_destroy(host);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    ScenePlan plan;
    std::string error;
    const std::set<std::string> looked_up = {"nosegear", "tire001", "Z_1slat"};
    GltfOptions options;
    options.looked_up = &looked_up;
    if (ReadGltfScene(data, size, ModelFolder(), kLabel, options, &plan, &error)) {
        CheckAccepted(plan);
    } else if (error.rfind(std::string(kLabel) + ": ", 0) != 0 || error.size() <= sizeof kLabel + 1) {
        FailInput("the error does not start with the model's name and say what is wrong", error);
    }
    return 0;
}
