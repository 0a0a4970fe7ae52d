// Fixture of the host tests: a fresh stand-in host per test, whose error list must be empty at
// the end unless the test says it expects errors; and an entry point that runs a script the test
// sets, for objects whose plug-in the test plays itself.
#ifndef KRTA_TESTS_HOST_FIXTURE_H
#define KRTA_TESTS_HOST_FIXTURE_H

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "host/stand_in.h"

class HostTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    std::vector<std::string> Errors() const;
    // Expects exactly one error recorded since the last check, containing text; clears it.
    void ExpectOneError(const std::string &text);
    // Calls logged so far.
    std::vector<KrtaCall> Calls() const;
    KrtaLayerState State(uint32_t layer) const;
    KrtaMemoryStats Memory() const;
    // A new object under the scene root with its pivot at the origin.
    uint32_t AddObject(const wchar_t *name);

    uint32_t host_ = 0;
};

// What a scripted object's plug-in does when called.
using EntryScript = std::function<uint32_t(uint32_t host, uint32_t object, tagKRTAFILE *record)>;
// Sets the script run by ScriptEntry (for every object it is attached to).
void SetEntryScript(EntryScript script);
uint32_t KRTA_CALL ScriptEntry(uint32_t host, uint32_t object, tagKRTAFILE *record);

#endif  // KRTA_TESTS_HOST_FIXTURE_H
