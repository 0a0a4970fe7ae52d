// Test fixture: one deliverable loaded from its built file into a stand-in host, on the
// built-in schematic aircraft. Tests drive it only through the export, as the host would.
#ifndef KRTA_AIRCRAFT_FIXTURE_H
#define KRTA_AIRCRAFT_FIXTURE_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/action_table.h"
#include "host/stand_in.h"

// Path of a built plug-in ("pellan" or "durro"), beside the running test program.
std::string PluginPath(const char *deliverable);
// Handle of the first layer of that name in the host's scene; 0 when absent.
uint32_t FindLayer(uint32_t host, const wchar_t *name);

// Parameterised by deliverable name; a fresh host and aircraft per test. The plug-in is loaded
// but not initialised: call Init() (CMD_INIT) first unless the test is about what comes before.
class AircraftTest : public ::testing::TestWithParam<const char *> {
  protected:
    void SetUp() override;
    void TearDown() override;

    const char *Deliverable() const { return GetParam(); }
    bool IsPellan() const;
    // Sends a command through the host, as the host does.
    uint32_t Send(int32_t code, intptr_t p1 = 0, intptr_t p2 = 0, float p3 = 0, float p4 = 0);
    uint32_t Init() { return Send(CMD_INIT); }
    uint32_t Advance(int32_t step_ms) { return Send(CMD_ADVANCE, step_ms); }
    int32_t Remaining(int32_t slot) { return int32_t(Send(CMD_REMAINING, slot)); }

    tagKRTAFILE *Record() const { return krta_record(host_, aircraft_); }
    ActionTable *Table() const { return Record()->actions; }
    // The slot record, or null.
    ActionSlot *Slot(uint32_t index) const;
    // Layer handle by name (fails the test when the scene lacks it).
    uint32_t Layer(const wchar_t *name) const;
    KrtaLayerState State(const wchar_t *name) const;
    KrtaMemoryStats Memory() const;
    // Calls logged since the last MarkLog().
    void MarkLog() { log_mark_ = krta_call_count(host_); }
    std::vector<KrtaCall> CallsSinceMark() const;
    // Host errors recorded so far, as text.
    std::vector<std::string> HostErrors() const;

    uint32_t host_ = 0;
    uint32_t aircraft_ = 0;
    uint32_t log_mark_ = 0;
    // Leave the host's error list unchecked at teardown (tests of misuse).
    bool expect_host_errors_ = false;
};

// Instantiates an AircraftTest-derived suite for both deliverables.
#define INSTANTIATE_FOR_BOTH_AIRCRAFT(suite)                                               \
    INSTANTIATE_TEST_SUITE_P(Aircraft, suite, ::testing::Values("pellan", "durro"),        \
                             [](const ::testing::TestParamInfo<const char *> &info) {      \
                                 return std::string(info.param);                           \
                             })

#endif  // KRTA_AIRCRAFT_FIXTURE_H
