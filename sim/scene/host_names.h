// The names the simulator's outputs give the stand-in host's functions: calls.jsonl's first key
// of each line, and the newest host calls a crashed run's report lists.
#ifndef KRTA_SIM_HOST_NAMES_H
#define KRTA_SIM_HOST_NAMES_H

#include <stdint.h>

// The name of a host function (a KrtaFunction: "MoveLayer", "AllocMemory", ...); "unknown" for
// any other number.
const char *HostFunctionName(int32_t function);

#endif  // KRTA_SIM_HOST_NAMES_H
