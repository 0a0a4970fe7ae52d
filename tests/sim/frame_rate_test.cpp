// The same scenario at 30 and at 60 frames per second ends in the same state, bit for bit,
// wherever the behaviour does not depend on the step: every command then lands at the same
// clock time, and timed runs that have ended stand at their end poses. What integrates over
// the steps (fan angles, free-rolling tyres, the movement runs) is listed with its reason.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <tuple>

#include "tests/sim/sim_support.h"

namespace {

// Layers of a scenario whose end state depends on the frame step, and why. A scenario that is
// not listed must end identically.
struct StepDependence {
    const char *scenario;
    const char *reason;
    const char *layers[16];   // null-terminated; "*" means every layer
};

const StepDependence kStepDependent[] = {
    {"fans", "fan angles advance by speed times each step and the ramp adds up per step",
     {"Z_e1low", "Z_e2low", nullptr}},
    {"reset", "the fans run down at a rate integrated per step and keep their angles",
     {"Z_e1low", "Z_e2low", nullptr}},
    {"wheels", "free rolling turns the tyres by the sum of the steps' distances, in floats",
     {"tire001", "tire002", "tire003", "tire004", "tire005", "tire006", "tire007", "tire008",
      "tire009", "tire010", nullptr}},
    {"landing-run", "the run integrates distance, speed and rocking per step", {"*"}},
    {"path-self", "the path step integrates position, heading and steering per step", {"*"}},
    {"path-towed", "the tug and the towed aircraft integrate per step", {"*"}},
};

const StepDependence *DependenceOf(const std::string &scenario) {
    for (const StepDependence &d : kStepDependent)
        if (scenario == d.scenario) return &d;
    return nullptr;
}

bool Excluded(const StepDependence *d, const std::string &layer) {
    if (!d || getenv("KRTA_SHOW_STEP_DEPENDENCE")) return false;
    for (const char *name : d->layers) {
        if (!name) break;
        if (std::string(name) == "*" || layer == name) return true;
    }
    return false;
}

bool SameState(const KrtaLayerState &a, const KrtaLayerState &b) {
    return memcmp(a.translation, b.translation, sizeof a.translation) == 0 &&
           memcmp(a.rotation, b.rotation, sizeof a.rotation) == 0 &&
           memcmp(a.world, b.world, sizeof a.world) == 0 && a.visible == b.visible &&
           a.transparency == b.transparency && memcmp(&a.level, &b.level, sizeof a.level) == 0;
}

class FrameRateTest : public ::testing::TestWithParam<ScenarioForDeliverable> {};

TEST_P(FrameRateTest, EndStateIsTheSameAt30And60FramesPerSecond) {
    const std::string name = std::get<0>(GetParam());
    const Scenario scenario = ParsedBuiltin(name);
    const RunReport slow = PlayScenario(scenario, std::get<1>(GetParam()), 30);
    const RunReport fast = PlayScenario(scenario, std::get<1>(GetParam()), 60);
    const StepDependence *d = DependenceOf(name);
    const bool whole_scene = d && std::string(d->layers[0]) == "*";
    if (!whole_scene) {
        EXPECT_EQ(slow.simulated_ms, fast.simulated_ms);
    }
    ASSERT_EQ(slow.layer_ids, fast.layer_ids);
    for (size_t i = 0; i < slow.layer_ids.size(); ++i) {
        if (Excluded(d, slow.layer_ids[i])) continue;
        const KrtaLayerState &a = slow.final_layers[i], &b = fast.final_layers[i];
        EXPECT_TRUE(SameState(a, b))
            << slow.layer_ids[i] << ": rotation " << a.rotation[0] << " " << a.rotation[1] << " "
            << a.rotation[2] << " vs " << b.rotation[0] << " " << b.rotation[1] << " "
            << b.rotation[2] << "; level " << a.level << " vs " << b.level << "; transparency "
            << a.transparency << " vs " << b.transparency << "; world " << a.world[0] << " "
            << a.world[1] << " " << a.world[2] << " vs " << b.world[0] << " " << b.world[1] << " "
            << b.world[2];
    }
    if (!whole_scene) {
        EXPECT_EQ(slow.final_light.present, fast.final_light.present);
        if (slow.final_light.present && fast.final_light.present) {
            EXPECT_EQ(0, memcmp(&slow.final_light.record, &fast.final_light.record,
                                sizeof(LightRecord)));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sim, FrameRateTest,
    ::testing::Combine(::testing::ValuesIn(BuiltinScenarioNames()),
                       ::testing::Values("pellan", "durro")),
    ScenarioTestName);

}  // namespace
