// Looking up the built-in scenarios.
#include "sim/scenario/builtin_scenarios.h"

#include <string.h>

const BuiltinScenario *FindBuiltinScenario(const std::string &name) {
    uint32_t n = 0;
    const BuiltinScenario *all = BuiltinScenarios(&n);
    for (uint32_t i = 0; i < n; ++i)
        if (name == all[i].name) return &all[i];
    return nullptr;
}

std::string ScenarioTitle(const char *text) {
    const char *line = text;
    while (*line) {
        const char *end = strchr(line, '\n');
        if (!end) end = line + strlen(line);
        const char *c = line;
        while (c < end && (*c == ' ' || *c == '\t')) ++c;
        // Lines that do not start with '#' after blanks are passed over. "  # Taxi out" gives
        // "Taxi out", and a bare "#" gives an empty title.
        if (c < end && *c == '#') {
            ++c;
            while (c < end && *c == ' ') ++c;
            return std::string(c, end);
        }
        // The last line may end at the terminator instead of a newline; stepping past it would
        // read beyond the text.
        if (!*end) break;
        line = end + 1;
    }
    return std::string();
}
