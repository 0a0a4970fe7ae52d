// The check names and their lookups.
#include "sim/scenario/check_names.h"

// Indexed by CheckId, so a new check needs its name at the same position as its enumerator. An
// entry left out would leave a null pointer at the end, which both loops below would read.
const char *const kCheckNames[CHECK_COUNT] = {
    "gear-doors",          "tow-nose-at-bar-end",      "tow-wheelbase",   "tow-bar-length",
    "fan-transparency",    "light-at-flash",           "no-allocation-after-init",
    "memory-released",
};

bool IsCheckName(const std::string &name) {
    for (const char *check : kCheckNames)
        if (name == check) return true;
    return false;
}

std::string CheckNameList() {
    std::string list;
    for (const char *check : kCheckNames) list += (list.empty() ? "" : ", ") + std::string(check);
    return list;
}
