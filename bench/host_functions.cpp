// The stand-in host's function table and call-log copy.
#include "bench/host_functions.h"

// Fills the host table by position, so entries must keep the member order of HostFunctions, and
// copies logged calls out by value.
const HostFunctions kStandInHostFunctions = {
    KRTAL_MoveAction,   KRTAL_MoveLayer,    KRTAL_SwitchLayer,        KRTAL_SearchLayer,
    KRTAL_GetMoveLayer, KRTAL_EXT_Function, KRTAL_EXT_RecallFunction, KRTA_AllocMemory,
    KRTA_ResizeMemory,  KRTA_FreeMemory,    KRTA_Set3D,               KRTA_Copy3D,
    KRTA_SetLight,
};

std::vector<KrtaCall> CopyCallLog(uint32_t host, uint32_t first) {
    std::vector<KrtaCall> calls;
    const uint32_t n = krta_call_count(host);
    // With first 3 and n 5 this copies entries 3 and 4; a first at or past n gives an empty
    // vector.
    for (uint32_t i = first; i < n; ++i) calls.push_back(*krta_call_at(host, i));
    return calls;
}
