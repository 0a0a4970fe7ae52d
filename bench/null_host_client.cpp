// Opening the null host library and the plug-in copies bound to it.
#include <dlfcn.h>

#include "bench/busy_aircraft.h"
#include "bench/null_host.h"

namespace {

// The folder of the running program, with its trailing slash.
std::string ProgramFolder() {
    // The four characters cut off are "x.so": a path such as /a/x.so leaves /a/.
    const std::string any = BenchPluginPath("x");
    return any.substr(0, any.size() - 4);
}

template <typename Fn>
bool Find(void *module, const char *name, Fn *out, std::string *error) {
    *out = reinterpret_cast<Fn>(dlsym(module, name));
    // The message names the missing symbol, so a library that does not match the header is easy to
    // tell from one that did not open.
    if (!*out) *error = std::string("libkrta_null.so lacks ") + name;
    return *out != nullptr;
}

}  // namespace

bool OpenNullHost(NullHostLibrary *out, std::string *error) {
    const std::string path = ProgramFolder() + "libkrta_null.so";
    out->module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!out->module) {
        // dlerror clears its message when read and may return null, so it is called once and
        // checked.
        const char *why = dlerror();
        *error = "cannot open " + path + ": " + (why ? why : "?");
        return false;
    }
    const HostFunctions *(*functions)(void) = nullptr;
    // The chain stops at the first missing symbol. The module then stays open, and the caller
    // closes it, as SharedNullHost does.
    if (!Find(out->module, "krta_null_forward_to", &out->forward_to, error) ||
        !Find(out->module, "krta_null_set_mode", &out->set_mode, error) ||
        !Find(out->module, "krta_null_set_record", &out->set_record, error) ||
        !Find(out->module, "krta_null_counts", &out->counts, error) ||
        !Find(out->module, "krta_null_clear_counts", &out->clear_counts, error) ||
        !Find(out->module, "krta_null_functions", &functions, error))
        return false;
    out->functions = functions();
    // The target table goes in before any plug-in can call through the library.
    out->forward_to(&kStandInHostFunctions);
    out->set_mode(NULL_HOST_FORWARD);
    return true;
}

void CloseNullHost(NullHostLibrary *library) {
    if (library->module) dlclose(library->module);
    // Makes a second close harmless; the function pointers are not reset, so they must not be used
    // after this.
    library->module = nullptr;
}

const NullHostLibrary *SharedNullHost(std::string *error) {
    static NullHostLibrary library;
    static std::string open_error;
    static bool opened = false;
    if (!opened) {
        // Set before the attempt, so a failed open is not retried: later callers get null and the
        // same stored message.
        opened = true;
        if (!OpenNullHost(&library, &open_error)) CloseNullHost(&library);
    }
    *error = open_error;
    // A null module marks the failed open, since CloseNullHost has reset it.
    return library.module ? &library : nullptr;
}

KrtaEntryFn OpenNullHostPlugin(const char *deliverable, void **module, std::string *error) {
    const std::string path = BenchPluginPath((std::string(deliverable) + "_null_host").c_str());
    *module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
    if (!*module) {
        const char *why = dlerror();
        *error = "cannot open " + path + ": " + (why ? why : "?");
        return nullptr;
    }
    void *entry = dlsym(*module, "KRTAACTIONINTERFACE");
    // The module stays open here too, so the caller closes *module even when the returned entry is
    // null.
    if (!entry) *error = path + " has no entry point";
    return reinterpret_cast<KrtaEntryFn>(entry);
}
