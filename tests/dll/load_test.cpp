// Loading each built plug-in with the platform's own loader (dlopen / LoadLibrary), as the real
// host does, and calling its export by the undecorated name KRTAACTIONINTERFACE.
//
// A plug-in whose imports do not resolve against the host library, whose load notification
// fails, or (on Windows) whose manifest the loader rejects, does not load at all; one whose
// export is decorated or missing is not found by name. Both faults show here before any test
// of behaviour runs.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "core/host_api.h"

namespace {

struct Deliverable {
    const char *name;
    const char *path;  // as built, see tests/CMakeLists.txt
};

const Deliverable kDeliverables[] = {
    {"pellan", KRTA_PELLAN_PATH},
    {"durro", KRTA_DURRO_PATH},
};

// A loaded plug-in file; unloads on destruction.
class LoadedPlugin {
  public:
    explicit LoadedPlugin(const char *path) {
#ifdef _WIN32
        module_ = LoadLibraryA(path);
        if (!module_) error_ = "LoadLibrary failed, error " + std::to_string(GetLastError());
#else
        module_ = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (!module_) error_ = dlerror();
#endif
    }
    ~LoadedPlugin() {
#ifdef _WIN32
        if (module_) FreeLibrary(module_);
#else
        if (module_) dlclose(module_);
#endif
    }
    LoadedPlugin(const LoadedPlugin &) = delete;
    LoadedPlugin &operator=(const LoadedPlugin &) = delete;

    bool loaded() const { return module_ != nullptr; }
    const std::string &error() const { return error_; }
    // The export of that exact name, or null.
    KrtaEntryFn Entry(const char *symbol) const {
#ifdef _WIN32
        return reinterpret_cast<KrtaEntryFn>(
            reinterpret_cast<void *>(GetProcAddress(module_, symbol)));
#else
        return reinterpret_cast<KrtaEntryFn>(dlsym(module_, symbol));
#endif
    }

  private:
#ifdef _WIN32
    HMODULE module_ = nullptr;
#else
    void *module_ = nullptr;
#endif
    std::string error_;
};

class PluginLoadTest : public ::testing::TestWithParam<Deliverable> {};

TEST_P(PluginLoadTest, LoadsAndExportsTheEntryPointUndecorated) {
    LoadedPlugin plugin(GetParam().path);
    ASSERT_TRUE(plugin.loaded()) << GetParam().path << ": " << plugin.error();
    EXPECT_NE(plugin.Entry("KRTAACTIONINTERFACE"), nullptr);
    // The stdcall decoration must not leak into the export name.
    EXPECT_EQ(plugin.Entry("KRTAACTIONINTERFACE@12"), nullptr);
    EXPECT_EQ(plugin.Entry("_KRTAACTIONINTERFACE@12"), nullptr);
}

// Before CMD_INIT there is no table: a null record, and every code that is not a lifecycle
// command, answer 0 and leave the record as it was.
TEST_P(PluginLoadTest, CommandsBeforeInitAnswerZeroAndTouchNothing) {
    LoadedPlugin plugin(GetParam().path);
    ASSERT_TRUE(plugin.loaded()) << GetParam().path << ": " << plugin.error();
    KrtaEntryFn entry = plugin.Entry("KRTAACTIONINTERFACE");
    ASSERT_NE(entry, nullptr);

    EXPECT_EQ(entry(1, 2, nullptr), 0u) << "null record";

    struct Case {
        const char *intent;
        int32_t command;
    } const cases[] = {
        {"a code past every slot", 9999},
        {"slot 20 (body pitch) without a table", 20},
        {"the rest-state reset without a table", 0},
        {"a negative code no host sends", -99},
        {"the host's own record query sent to the plug-in", CMD_GET_RECORD},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.intent);
        tagKRTAFILE record;
        memset(&record, 0xA5, sizeof record);
        record.command = c.command;
        record.param1 = 7;
        record.param2 = 8;
        record.param3 = 9.0f;
        record.param4 = 10.0f;
        record.actions = nullptr;
        tagKRTAFILE before;
        memcpy(&before, &record, sizeof record);

        EXPECT_EQ(entry(0, 0, &record), 0u);
        EXPECT_EQ(memcmp(&record, &before, sizeof record), 0) << "record changed";
    }
}

INSTANTIATE_TEST_SUITE_P(Deliverables, PluginLoadTest, ::testing::ValuesIn(kDeliverables),
                         [](const ::testing::TestParamInfo<Deliverable> &info) {
                             return std::string(info.param.name);
                         });

}  // namespace
