// Loading a plug-in from its file and driving it through the host, and loading failures.
#include <string.h>

#include <gmock/gmock.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "tests/host/host_fixture.h"

namespace {

// Loads plug-in libraries onto an object, drives them with the initialise and terminate commands,
// and checks what they leave behind: records, memory, the call log and the library itself. The
// object in aircraft_ is made anew for each test and carries the plug-in. Loading must come before
// the commands, and terminate must follow initialise for the memory counts to return to zero.
// Failed loads are expected to leave the object without an entry.
class PluginTest : public HostTest {
  protected:
    void SetUp() override {
        HostTest::SetUp();
        aircraft_ = AddObject(L"aircraft");
    }
    uint32_t aircraft_ = 0;
};

// True while the library at path is loaded in this process.
bool IsLoaded(const char *path) {
#if defined(_WIN32)
    // Wine and Windows accept the path form the build gives; the module is found by file name.
    const char *name = strrchr(path, '/');
    // GetModuleHandleA takes no reference, so unlike the other branch there is nothing to give
    // back.
    return GetModuleHandleA(name ? name + 1 : path) != nullptr;
#else
    // RTLD_NOLOAD yields a handle only if the library is already loaded, but that handle holds a
    // reference. Without the dlclose the check itself would keep the library loaded and the unload
    // test would fail.
    void *module = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    if (module) dlclose(module);
    return module != nullptr;
#endif
}

TEST_F(PluginTest, BuiltPlugInLoadsInitialisesAndReleasesEverything) {
    ASSERT_EQ(krta_load_plugin(host_, aircraft_, KRTA_PELLAN_PATH), 1) << KRTA_PELLAN_PATH;
    EXPECT_EQ(krta_send(host_, aircraft_, CMD_INIT, 0, 0, 0, 0), 1u);
    EXPECT_NE(krta_record(host_, aircraft_)->actions, nullptr);
    EXPECT_GT(Memory().blocks_in_use, 0u);

    // It looked its layers up under its own object, through the host, while logged.
    bool searched_own_object = false;
    // A depth of 1 or more means the search was made from inside a call to the plug-in, not by the
    // test.
    for (const KrtaCall &c : Calls())
        if (c.function == KRTA_FN_SEARCH_LAYER && c.handle == aircraft_ && c.depth >= 1)
            searched_own_object = true;
    EXPECT_TRUE(searched_own_object);

    EXPECT_EQ(krta_send(host_, aircraft_, CMD_TERMINATE, 0, 0, 0, 0), 1u);
    EXPECT_EQ(krta_record(host_, aircraft_)->actions, nullptr);
    const KrtaMemoryStats s = Memory();
    EXPECT_EQ(s.blocks_in_use, 0u);
    EXPECT_EQ(s.bytes_in_use, 0u);
}

TEST_F(PluginTest, TwoHostsShareTheLoadedLibraryAndUnloadItWhenBothAreGone) {
    const uint32_t other = krta_host_create();
    const uint32_t other_aircraft = krta_add_object(other, 0, L"aircraft", 0, 0, 0);
    ASSERT_EQ(krta_load_plugin(host_, aircraft_, KRTA_PELLAN_PATH), 1);
    ASSERT_EQ(krta_load_plugin(other, other_aircraft, KRTA_PELLAN_PATH), 1);
    EXPECT_EQ(krta_send(other, other_aircraft, CMD_INIT, 0, 0, 0, 0), 1u);
    EXPECT_EQ(krta_send(other, other_aircraft, CMD_TERMINATE, 0, 0, 0, 0), 1u);
    krta_host_destroy(other);
    EXPECT_TRUE(IsLoaded(KRTA_PELLAN_PATH)) << "still loaded for the first host";
    EXPECT_EQ(krta_send(host_, aircraft_, CMD_INIT, 0, 0, 0, 0), 1u);
    EXPECT_EQ(krta_send(host_, aircraft_, CMD_TERMINATE, 0, 0, 0, 0), 1u);
    krta_host_destroy(host_);
    // A new host lets teardown read errors and destroy a valid handle. aircraft_ still names an
    // object of the old host and must not be used past this point.
    host_ = krta_host_create();  // for the fixture's teardown
    EXPECT_FALSE(IsLoaded(KRTA_PELLAN_PATH)) << "unloaded with the last host";
}

TEST_F(PluginTest, LoadFailuresAreRecordedAndLeaveTheObjectAsItWas) {
    struct Row {
        const char *intent;
        const char *path;
        const char *error;
    };
    // The second row names a real library that loads, so the failure comes from the missing export
    // and not from the file.
    const Row rows[] = {
        {"no such file", "/nonexistent/plugin.so", "cannot load"},
        {"a library without the entry point", KRTA_HOST_LIBRARY_PATH, "has no export"},
        {"no path", nullptr, "null path"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.intent);
        EXPECT_EQ(krta_load_plugin(host_, aircraft_, row.path), 0);
        ExpectOneError(row.error);
        EXPECT_EQ(krta_send(host_, aircraft_, CMD_INIT, 0, 0, 0, 0), 0u) << "still no plug-in";
    }
    // The path is good here; what is refused is the target, since the scene root is a layer but
    // not an object.
    EXPECT_EQ(krta_load_plugin(host_, krta_scene_root(host_), KRTA_PELLAN_PATH), 0);
    ExpectOneError("not an object");
}

uint32_t KRTA_CALL AnswerSeven(uint32_t, uint32_t, tagKRTAFILE *) { return 7; }

TEST_F(PluginTest, InProcessEntryReplacesALoadedOne) {
    ASSERT_EQ(krta_load_plugin(host_, aircraft_, KRTA_PELLAN_PATH), 1);
    ASSERT_EQ(krta_attach_entry(host_, aircraft_, AnswerSeven), 1);
    // The 7 can only come from AnswerSeven, which leaves the record alone.
    EXPECT_EQ(krta_send(host_, aircraft_, CMD_INIT, 0, 0, 0, 0), 7u);
    EXPECT_EQ(krta_record(host_, aircraft_)->actions, nullptr) << "the plug-in was not called";
}

}  // namespace
