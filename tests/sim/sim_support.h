// Running the simulator's scenarios from tests.
#ifndef KRTA_TESTS_SIM_SUPPORT_H
#define KRTA_TESTS_SIM_SUPPORT_H

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "sim/outputs/outputs.h"

// Every field of every object and layer of two scenes' plans the same, each real to the bit.
void ExpectSamePlan(const ScenePlan &a, const ScenePlan &b);

// Path of a built plug-in ("pellan" or "durro").
std::string BuiltPlugin(const std::string &deliverable);
// The built-in scenario of that name, parsed (fails the test when it does not parse).
Scenario ParsedBuiltin(const std::string &name);
// Names of every built-in scenario.
std::vector<std::string> BuiltinScenarioNames();
// A scenario played for one deliverable: the parameter of the tests run on every built-in one.
typedef std::tuple<std::string, const char *> ScenarioForDeliverable;
// Test name of such a parameter: scenario and deliverable joined by '_', dashes made '_'.
std::string ScenarioTestName(const ::testing::TestParamInfo<ScenarioForDeliverable> &info);
// Plays the scenario for the deliverable at the frame rate; run_dir empty writes no files;
// with_world 1 writes world positions into frames.jsonl.
RunReport PlayScenario(const Scenario &scenario, const std::string &deliverable,
                       int32_t frame_rate, const std::string &run_dir = std::string(),
                       int32_t with_world = 0);
// A fresh empty folder for a test's files, in the build tree's output folder for this program.
std::string FreshFolder(const std::string &name);
std::string ReadFile(const std::string &path);

#endif  // KRTA_TESTS_SIM_SUPPORT_H
