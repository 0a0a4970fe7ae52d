// Teardown after every command code: for each code a host may send, a fresh object gets
// CMD_INIT, that one command with zero parameters (a null address where one is read), then
// CMD_TERMINATE, and must leave no host memory in use and no host error.
#ifndef KRTA_SIM_TEARDOWN_CHECK_H
#define KRTA_SIM_TEARDOWN_CHECK_H

#include <string>

#include "sim/run/checks.h"
#include "sim/scene/scene.h"

// The check's name in a run's results.
extern const char *const kTeardownCheckName;

// Runs the plug-in file on the scene once per command code (one short host each, no trace) and
// returns the check's result: failed naming the first code that leaves memory behind or records
// a host error (or whose host cannot be set up), passed otherwise.
CheckResult CheckTeardownAfterEveryCode(const std::string &plugin_path, const ScenePlan &scene);

#endif  // KRTA_SIM_TEARDOWN_CHECK_H
