// Fixture of the host tests.
#include "tests/host/host_fixture.h"

#include <gmock/gmock.h>

// Gives a test its own host and empties the entry script before and after it, because the script
// sits in one static shared by the whole process. ScriptEntry looks the script up when it is
// called, so a test may attach the entry first and set the script afterwards. The reading helpers
// query the host through host_ and return copies, which stay valid after the host's lists are
// cleared.
static EntryScript &Script() {
    static EntryScript script;
    return script;
}

void SetEntryScript(EntryScript script) { Script() = std::move(script); }

uint32_t KRTA_CALL ScriptEntry(uint32_t host, uint32_t object, tagKRTAFILE *record) {
    return Script() ? Script()(host, object, record) : 0;
}

void HostTest::SetUp() {
    SetEntryScript(nullptr);
    host_ = krta_host_create();
    ASSERT_NE(host_, 0u);
}

void HostTest::TearDown() {
    // Read before the destroy, since the list is reached through host_. EXPECT, not ASSERT, so a
    // failure still lets the host be destroyed.
    EXPECT_EQ(Errors(), std::vector<std::string>()) << "host errors left unchecked";
    krta_host_destroy(host_);
    SetEntryScript(nullptr);
}

std::vector<std::string> HostTest::Errors() const {
    std::vector<std::string> errors;
    const uint32_t n = krta_error_count(host_);
    for (uint32_t i = 0; i < n; ++i) errors.emplace_back(krta_error_text(host_, i));
    return errors;
}

void HostTest::ExpectOneError(const std::string &text) {
    EXPECT_THAT(Errors(), ::testing::ElementsAre(::testing::HasSubstr(text)));
    krta_clear_errors(host_);
}

std::vector<KrtaCall> HostTest::Calls() const {
    std::vector<KrtaCall> calls;
    const uint32_t n = krta_call_count(host_);
    for (uint32_t i = 0; i < n; ++i) calls.push_back(*krta_call_at(host_, i));
    return calls;
}

KrtaLayerState HostTest::State(uint32_t layer) const {
    KrtaLayerState state = {};
    EXPECT_EQ(krta_layer_state(host_, layer, &state), 1) << "layer " << layer;
    return state;
}

KrtaMemoryStats HostTest::Memory() const {
    KrtaMemoryStats stats = {};
    krta_memory_stats(host_, &stats);
    return stats;
}

uint32_t HostTest::AddObject(const wchar_t *name) {
    const uint32_t object = krta_add_object(host_, 0, name, 0.0f, 0.0f, 0.0f);
    EXPECT_NE(object, 0u);
    return object;
}
