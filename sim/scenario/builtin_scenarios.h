// The built-in scenarios: scenario texts embedded from sim/scenarios/*.scn at build time.
#ifndef KRTA_SIM_BUILTIN_SCENARIOS_H
#define KRTA_SIM_BUILTIN_SCENARIOS_H

#include <stdint.h>

#include <string>

struct BuiltinScenario {
    const char *name;   // the file name without ".scn"
    const char *text;   // the whole file
};

// Every built-in scenario, in the order they run by default.
const BuiltinScenario *BuiltinScenarios(uint32_t *count);
// The one of that name, or null.
const BuiltinScenario *FindBuiltinScenario(const std::string &name);
// The scenario's first comment line, without the '#'.
std::string ScenarioTitle(const char *text);

#endif  // KRTA_SIM_BUILTIN_SCENARIOS_H
