// The null host: a library (libkrta_null.so) that exports the whole host interface of
// core/host_api.h and, in its null mode, does nothing a plug-in would not notice missing:
//   KRTAL_MoveAction with CMD_GET_RECORD answers the object's record (registered beforehand),
//   KRTA_Set3D and KRTA_Copy3D write their four reals (their whole contract: without it a
//   plug-in would compute on vectors never set),
//   every other function returns 0 at once.
// In its forwarding mode every call goes to the stand-in host's function instead, so that a
// plug-in bound to the null host can be initialised and commanded in an ordinary stand-in scene
// and then timed against the null host.
//
// Copies of the plug-ins linked against it (pellan_null_host.so, durro_null_host.so: the
// deliverables' own object code) are opened with RTLD_DEEPBIND, so that their host calls bind
// to it and not to the stand-in host already loaded in the program.
#ifndef KRTA_BENCH_NULL_HOST_H
#define KRTA_BENCH_NULL_HOST_H

#include <stdint.h>

#include <string>

#include "bench/host_functions.h"

enum NullHostMode {
    NULL_HOST_FORWARD = 0,   // every call goes to the stand-in host
    NULL_HOST_NULL = 1,      // the null behaviour above
    NULL_HOST_COUNT = 2      // the null behaviour, and each call counted by KrtaFunction
};

// Control functions of the library, looked up by name.
struct NullHostLibrary {
    void *module = nullptr;
    // Where NULL_HOST_FORWARD sends the calls.
    void (*forward_to)(const HostFunctions *functions) = nullptr;
    void (*set_mode)(int32_t mode) = nullptr;
    // The record CMD_GET_RECORD answers for the object (null forgets it).
    void (*set_record)(uint32_t object, tagKRTAFILE *record) = nullptr;
    // Calls counted in NULL_HOST_COUNT, indexed by KrtaFunction; and their reset.
    const uint64_t *(*counts)(void) = nullptr;
    void (*clear_counts)(void) = nullptr;
    // The library's own host functions, for replays.
    const HostFunctions *functions = nullptr;
};

// Opens libkrta_null.so beside the program and sets it to forward to the stand-in host.
bool OpenNullHost(NullHostLibrary *out, std::string *error);
void CloseNullHost(NullHostLibrary *library);
// The library opened once for the whole program (and kept open); null with a message when it
// cannot be opened.
const NullHostLibrary *SharedNullHost(std::string *error);
// Opens the deliverable's copy bound to the null host and returns its entry point; null with a
// message on failure. *module receives the library handle to close.
KrtaEntryFn OpenNullHostPlugin(const char *deliverable, void **module, std::string *error);

#endif  // KRTA_BENCH_NULL_HOST_H
