// Fuzz target fuzz_scene: the simulator's scene-file reader on arbitrary bytes, and the building
// of what it accepts in a stand-in host.
//
// The input is the scene file's content, written to a file of this process's own (the reader
// takes a path). The reader must accept it or refuse it with a message that starts with the
// file's path and stays short (an excerpt of the input at most, never the input whole). What it
// accepts is built in a fresh host (for the deliverable the input's length picks): building
// either succeeds with the aircraft found, or fails with a message, and leaves no host error
// behind when it succeeds. Any other outcome aborts with the reason; the sanitizers of the fuzz
// build catch crashes, leaks and undefined behaviour.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#ifdef _WIN32
#include <process.h>
#define KRTA_PID _getpid()
#else
#include <unistd.h>
#define KRTA_PID getpid()
#endif

#include "host/stand_in.h"
#include "sim/scene/scene_plan.h"

namespace {

// Longest message the reader or the builder may give for one input, bytes.
const size_t kMaxMessage = 2000;

[[noreturn]] void FailInput(const char *why, const std::string &message) {
    fprintf(stderr, "fuzz_scene: %s\n  message: %.300s\n", why, message.c_str());
    abort();
}

// The file the inputs are written to: one per process, removed at exit.
const std::string &InputPath() {
    static const std::string path = [] {
        const char *folder = getenv("TMPDIR");
        std::string p = std::string(folder && *folder ? folder : "/tmp") + "/fuzz_scene-" +
                        std::to_string(KRTA_PID) + ".json";
        return p;
    }();
    return path;
}

bool WriteInput(const uint8_t *data, size_t size) {
    FILE *file = fopen(InputPath().c_str(), "wb");
    if (!file) return false;
    const bool ok = fwrite(data, 1, size, file) == size;
    return fclose(file) == 0 && ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!WriteInput(data, size)) FailInput("the input could not be written", InputPath());
    const char *deliverable = size % 2 ? "durro" : "pellan";
    ScenePlan plan;
    std::string error;
    const bool read = LoadSceneFile(InputPath(), deliverable, &plan, &error);
    remove(InputPath().c_str());
    if (!read) {
        if (error.compare(0, InputPath().size() + 2, InputPath() + ": ") != 0)
            FailInput("the refusal does not start with the file's path", error);
        if (error.size() > kMaxMessage) FailInput("the refusal is longer than an excerpt", error);
        return 0;
    }
    const uint32_t host = krta_host_create();
    SceneHandles handles;
    if (BuildScene(host, plan, &handles, &error)) {
        if (!handles.aircraft) FailInput("a built scene has no aircraft", error);
        if (krta_error_count(host) != 0)
            FailInput("building the scene left host errors", krta_error_text(host, 0));
    } else {
        if (error.empty()) FailInput("a scene that cannot be built is not told why", error);
        if (error.size() > kMaxMessage) FailInput("the message is longer than an excerpt", error);
    }
    krta_host_destroy(host);
    return 0;
}
