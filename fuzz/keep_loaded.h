// Keeping the plug-ins a fuzz target drives loaded for the life of the program.
#ifndef KRTA_FUZZ_KEEP_LOADED_H
#define KRTA_FUZZ_KEEP_LOADED_H

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

// Opens each of the count files once for the life of the program and never closes them. A
// host opens and closes its own reference per input; this one keeps the modules (and the
// coverage counters a fuzzing run registers for them) in place between inputs.
inline void KeepPluginsLoaded(const char *const *files, int count) {
    static bool done = false;
    if (done) return;
    done = true;
    for (int i = 0; i < count; ++i) {
#ifdef _WIN32
        LoadLibraryA(files[i]);
#else
        dlopen(files[i], RTLD_NOW | RTLD_LOCAL);
#endif
    }
}

#endif  // KRTA_FUZZ_KEEP_LOADED_H
