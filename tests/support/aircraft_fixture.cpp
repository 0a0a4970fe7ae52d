// Test fixture: a deliverable loaded into a stand-in host.
#include "tests/support/aircraft_fixture.h"

#include <string.h>
#include <wchar.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <limits.h>
#include <unistd.h>
#endif

#include "sim/scene/default_scene.h"

// Folder of the running test program, with a trailing separator.
static std::string ProgramFolder() {
    char path[4096] = {};
#ifdef _WIN32
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof path - 1);
    // On failure n is 0, so the path becomes empty; the size passed above leaves room for this
    // terminator.
    path[n] = '\0';
    const char *cut = strrchr(path, '\\');
#else
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    // readlink writes no terminator and returns -1 on failure, which ends the path at index 0
    // instead of indexing before the array.
    path[n > 0 ? n : 0] = '\0';
    const char *cut = strrchr(path, '/');
#endif
    // Keeps the separator: "/a/b/test" gives "/a/b/". With no separator the folder is empty and
    // PluginPath yields a bare file name.
    return cut ? std::string(path, size_t(cut + 1 - path)) : std::string();
}

std::string PluginPath(const char *deliverable) {
#ifdef _WIN32
    return ProgramFolder() + deliverable + ".dll";
#else
    return ProgramFolder() + deliverable + ".so";
#endif
}

// Scans in index order, so the first of several layers with the same name wins; 0 means no match,
// which Layer() reports as a test failure.
uint32_t FindLayer(uint32_t host, const wchar_t *name) {
    wchar_t buffer[KRTA_LOG_NAME_CHARS];
    const uint32_t n = krta_layer_count(host);
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t layer = krta_layer_at(host, i);
        if (krta_layer_name(host, layer, buffer, KRTA_LOG_NAME_CHARS) && wcscmp(buffer, name) == 0)
            return layer;
    }
    return 0;
}

// A failed ASSERT here skips the test body, but TearDown still runs.
void AircraftTest::SetUp() {
    host_ = krta_host_create();
    aircraft_ = AddDefaultAircraft(host_, Deliverable());
    ASSERT_NE(aircraft_, 0u);
    ASSERT_EQ(krta_load_plugin(host_, aircraft_, PluginPath(Deliverable()).c_str()), 1)
        << PluginPath(Deliverable());
}

void AircraftTest::TearDown() {
    // Sent before the error check so that errors raised while terminating count too; the guard
    // covers a SetUp that stopped early.
    if (Record() && Record()->actions) Send(CMD_TERMINATE);
    if (!expect_host_errors_) {
        EXPECT_EQ(HostErrors(), std::vector<std::string>());
    }
    krta_host_destroy(host_);
}

bool AircraftTest::IsPellan() const { return strcmp(Deliverable(), "pellan") == 0; }

uint32_t AircraftTest::Send(int32_t code, intptr_t p1, intptr_t p2, float p3, float p4) {
    return krta_send(host_, aircraft_, code, p1, p2, p3, p4);
}

ActionSlot *AircraftTest::Slot(uint32_t index) const { return FindSlot(Table(), index); }

uint32_t AircraftTest::Layer(const wchar_t *name) const {
    // The failure is not fatal: the caller goes on with handle 0.
    const uint32_t layer = FindLayer(host_, name);
    EXPECT_NE(layer, 0u) << "the scene has no layer " << ::testing::PrintToString(std::wstring(name));
    return layer;
}

KrtaLayerState AircraftTest::State(const wchar_t *name) const {
    KrtaLayerState state = {};
    krta_layer_state(host_, Layer(name), &state);
    return state;
}

KrtaMemoryStats AircraftTest::Memory() const {
    KrtaMemoryStats stats = {};
    krta_memory_stats(host_, &stats);
    return stats;
}

std::vector<KrtaCall> AircraftTest::CallsSinceMark() const {
    std::vector<KrtaCall> calls;
    const uint32_t n = krta_call_count(host_);
    // Copies entries from the mark to the end: mark 5 with 8 calls gives calls 5, 6 and 7, and a
    // mark at the count gives none.
    for (uint32_t i = log_mark_; i < n; ++i) calls.push_back(*krta_call_at(host_, i));
    return calls;
}

std::vector<std::string> AircraftTest::HostErrors() const {
    std::vector<std::string> errors;
    const uint32_t n = krta_error_count(host_);
    for (uint32_t i = 0; i < n; ++i) errors.emplace_back(krta_error_text(host_, i));
    return errors;
}
