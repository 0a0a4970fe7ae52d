// The host functions' names.
#include "sim/scene/host_names.h"

#include "host/stand_in.h"

// Turns a function number into a string literal, so the caller gets a pointer that stays valid for
// the whole run and must not be freed.
const char *HostFunctionName(int32_t function) {
    switch (function) {
    case KRTA_FN_MOVE_ACTION: return "MoveAction";
    case KRTA_FN_MOVE_LAYER: return "MoveLayer";
    case KRTA_FN_SWITCH_LAYER: return "SwitchLayer";
    case KRTA_FN_SEARCH_LAYER: return "SearchLayer";
    case KRTA_FN_GET_MOVE_LAYER: return "GetMoveLayer";
    case KRTA_FN_EXT_FUNCTION: return "EXT_Function";
    case KRTA_FN_EXT_RECALL_FUNCTION: return "EXT_RecallFunction";
    case KRTA_FN_ALLOC_MEMORY: return "AllocMemory";
    case KRTA_FN_RESIZE_MEMORY: return "ResizeMemory";
    case KRTA_FN_FREE_MEMORY: return "FreeMemory";
    case KRTA_FN_SET_3D: return "Set3D";
    case KRTA_FN_COPY_3D: return "Copy3D";
    case KRTA_FN_SET_LIGHT: return "SetLight";
    // A number without a case still yields printable text, never null; a newly added function
    // reads as this until it gets its own case.
    default: return "unknown";
    }
}
