// Every built-in scenario, played for both deliverables through the real plug-ins: no host
// error, no failed check, the checks a scenario names apply, and nothing left running past a
// wait-idle limit.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <tuple>

#include "tests/sim/sim_support.h"

namespace {

// Each test instance gets one scenario name and one deliverable name as a tuple, so a failure
// points at a single pairing.
class BuiltinScenarioTest
    : public ::testing::TestWithParam<ScenarioForDeliverable> {};

TEST_P(BuiltinScenarioTest, PlaysCleanlyAndItsChecksPass) {
    const std::string name = std::get<0>(GetParam());
    const char *deliverable = std::get<1>(GetParam());
    const Scenario scenario = ParsedBuiltin(name);
    const RunReport report = PlayScenario(scenario, deliverable, 60);
    EXPECT_EQ(report.host_errors, std::vector<std::string>());
    // A check that did not apply is accepted here; only an outright failure counts. The loop over
    // the steps below is stricter.
    for (const CheckResult &check : report.checks)
        EXPECT_NE(check.status, CHECK_FAILED)
            << check.name << " first fails in frame " << check.first_frame << ": " << check.message;
    // A scenario that names a check in a step must really exercise it, so that check has to be
    // passed, and "not applicable" is no longer enough.
    for (const ScenarioStep &step : scenario.steps) {
        if (step.kind != STEP_CHECK) continue;
        for (const CheckResult &check : report.checks) {
            if (check.name == step.check) {
                EXPECT_EQ(check.status, CHECK_PASSED) << check.name;
            }
        }
    }
    // Warnings are kept apart from check results, so without this loop a run could warn and still
    // satisfy the check loops above.
    for (const RunWarning &warning : report.warnings)
        ADD_FAILURE() << "warning " << warning.name << ": " << warning.message;
    EXPECT_FALSE(report.failed);
    EXPECT_EQ(report.memory_after_terminate.blocks_in_use, 0u);
    // Guards against an empty run, in which the checks would have had next to nothing to observe.
    EXPECT_GT(report.frames, 1);
}

// Combine pairs every name in the built-in list with both deliverables, so a scenario added to
// that list is played here without editing this file.
INSTANTIATE_TEST_SUITE_P(
    Sim, BuiltinScenarioTest,
    ::testing::Combine(::testing::ValuesIn(BuiltinScenarioNames()),
                       ::testing::Values("pellan", "durro")),
    ScenarioTestName);

// What the peers and the caller-owned records bring back into the report.
class ScenarioOutcomeTest : public ::testing::TestWithParam<const char *> {
  protected:
    // Finds a layer's last state by id; layer_ids and final_layers run in parallel. The result
    // refers into the report, so the report must outlive it.
    const KrtaLayerState &Final(const RunReport &r, const std::string &id) {
        for (size_t i = 0; i < r.layer_ids.size(); ++i)
            if (r.layer_ids[i] == id) return r.final_layers[i];
        ADD_FAILURE() << "no layer " << id;
        // Static, so the returned reference stays valid; its zeroed state lets the test carry on
        // after the recorded failure.
        static KrtaLayerState none;
        return none;
    }
};

TEST_P(ScenarioOutcomeTest, LandingRunNotifiesSlipOnceAndStopsOnTheGround) {
    const RunReport r = PlayScenario(ParsedBuiltin("landing-run"), GetParam(), 60);
    // Asserted rather than expected, because the next line indexes the first notice.
    ASSERT_EQ(r.slip_notices.size(), 1u);
    const SlipNotice &notice = r.slip_notices[0].notice;
    EXPECT_EQ(notice.heading, 180.0f);
    EXPECT_EQ(notice.has_position, 1);
    EXPECT_EQ(notice.position[1], 0.0f);
    const KrtaLayerState &aircraft = Final(r, GetParam());
    EXPECT_EQ(notice.sender, aircraft.handle);
    // The run flies the aircraft's carrier; the aircraft itself only pitches inside it.
    const KrtaLayerState &carrier = Final(r, "approach");
    EXPECT_EQ(carrier.translation[1], 0.0f);   // on the ground
    EXPECT_LT(carrier.translation[2], -300.0f); // past the braking point
    EXPECT_EQ(aircraft.translation[2], 0.0f);
    EXPECT_EQ(aircraft.world[2], carrier.world[2]);
}

TEST_P(ScenarioOutcomeTest, PathRunsEndNearTheLastWaypoint) {
    for (const char *name : {"path-self", "path-towed"}) {
        SCOPED_TRACE(name);
        const RunReport r = PlayScenario(ParsedBuiltin(name), GetParam(), 60);
        const KrtaLayerState &aircraft = Final(r, GetParam());
        // Ground distance in x and z to the point (-200, -100). An aircraft at (-170, -60) gives
        // hypot(30, 40) = 50, inside the limit of 60.
        const double to_end = hypot(aircraft.world[0] + 200.0, aircraft.world[2] + 100.0);
        EXPECT_LT(to_end, 60.0) << aircraft.world[0] << ", " << aircraft.world[2];
        const KrtaLayerState &tug = Final(r, "atl_all");
        if (std::string(name) == "path-towed") {
            EXPECT_GT(hypot(tug.world[0], tug.world[2]), 100.0);  // the tug drove the path
        } else {
            EXPECT_EQ(tug.world[0], 0.0f);                         // the tug stayed put
        }
    }
}

TEST_P(ScenarioOutcomeTest, GeometryQueryFillsTheSimulatorsRecord) {
    const RunReport r = PlayScenario(ParsedBuiltin("geometry"), GetParam(), 60);
    // Without this flag the test would pass when no command with the code was sent, since the loop
    // body would never check anything.
    bool found = false;
    for (const SentCommand &c : r.commands) {
        if (c.code != 38) continue;
        found = true;
        EXPECT_EQ(c.has_geometry, 1);
        EXPECT_EQ(c.geometry.point_count, 2);
        EXPECT_GT(c.geometry.scalar, 0.0f);
    }
    EXPECT_TRUE(found);
}

INSTANTIATE_TEST_SUITE_P(Sim, ScenarioOutcomeTest, ::testing::Values("pellan", "durro"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                             // The deliverable's name serves as the test suffix; gtest needs
                             // suffixes that are unique and free of spaces and punctuation.
                             return std::string(info.param);
                         });

}  // namespace
