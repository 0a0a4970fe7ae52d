// The command path between objects, the objects' records, and plug-in loading.
#include <string.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "host/engine.h"

namespace krta {

namespace {

const char kEntryName[] = "KRTAACTIONINTERFACE";
const uint8_t kHostPartMark[4] = {'K', 'R', 'T', 'A'};

// --- Platform seam: opening a library and finding its entry point ----------------------------

#if defined(_WIN32)

// Opens the library at path as given, never searched for: a relative path is taken from the
// current folder (LoadLibrary would search the program's folder, the system's and PATH for it).
void *OpenLibrary(const char *path, std::string *why) {
    char full[32768];
    const DWORD n = GetFullPathNameA(path, sizeof full, full, nullptr);
    if (n == 0 || n >= sizeof full) {
        *why = "not a usable path, error " + std::to_string(GetLastError());
        return nullptr;
    }
    HMODULE module = LoadLibraryExA(full, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module) *why = "LoadLibrary failed, error " + std::to_string(GetLastError());
    return reinterpret_cast<void *>(module);
}

// The address of an exported name; null when the library exports no such name.
void *FindSymbol(void *module, const char *name) {
    FARPROC address = GetProcAddress(static_cast<HMODULE>(module), name);
    return reinterpret_cast<void *>(reinterpret_cast<uintptr_t>(address));
}

void CloseLibrary(void *module) { FreeLibrary(static_cast<HMODULE>(module)); }

#else

// Opens the library at path as given, never searched for: a name without a folder is taken
// from the current folder (dlopen would search the library path for it).
void *OpenLibrary(const char *path, std::string *why) {
    const std::string given = strchr(path, '/') ? std::string(path) : "./" + std::string(path);
    void *module = dlopen(given.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char *text = dlerror();
        *why = text ? text : "dlopen failed";
    }
    return module;
}

// The address of an exported name; null when the library exports no such name.
void *FindSymbol(void *module, const char *name) { return dlsym(module, name); }

void CloseLibrary(void *module) { dlclose(module); }

#endif

KrtaEntryFn FindEntry(void *module) {
    return reinterpret_cast<KrtaEntryFn>(reinterpret_cast<uintptr_t>(FindSymbol(module, kEntryName)));
}

// The forms an entry point takes when its export went wrong, and what to do about each.
struct NearEntry {
    const char *name;
    const char *cure;
};
const NearEntry kNearEntries[] = {
    {"_KRTAACTIONINTERFACE@12", "its stdcall decoration is left on: export it undecorated (a .def file and -Wl,--kill-at)"},
    {"KRTAACTIONINTERFACE@12", "its stdcall decoration is left on: export it undecorated (-Wl,--kill-at)"},
    {"_KRTAACTIONINTERFACE", "a leading underscore: export it undecorated"},
    {"_Z19KRTAACTIONINTERFACEjjP11tagKRTAFILE", "a C++ name: declare the entry extern \"C\""},
    {"_Z19KRTAACTIONINTERFACEjjP11tagKRTAFILE@12", "a C++ name: declare the entry extern \"C\""},
    {"krtaactioninterface", "the name is in the wrong case"},
    {"KrtaActionInterface", "the name is in the wrong case"},
};

// Why a library without the entry point lacks it, as far as its exports tell.
std::string MissingEntryText(void *module) {
    for (const NearEntry &slip : kNearEntries)
        if (FindSymbol(module, slip.name))
            return std::string("it exports ") + slip.name + " instead: " + slip.cure;
    return "declare it extern \"C\" and export it under exactly that name";
}

// Puts back the host part of the record if the plug-in wrote into it, and records that.
void CheckHostPart(Host *host, Object *object) {
    uint8_t *part = object->record.host_part;
    if (memcmp(part, object->host_part, sizeof object->host_part) == 0) return;
    RecordError(host, "object %u: the plug-in wrote into the host part of its record",
                object->layer);
    memcpy(part, object->host_part, sizeof object->host_part);
}

}  // namespace

void InitRecord(Host *host, Object *object) {
    uint8_t *part = object->host_part;
    memset(part, 0, sizeof object->host_part);
    memcpy(part, kHostPartMark, sizeof kHostPartMark);
    memcpy(part + 4, &host->handle, sizeof host->handle);
    memcpy(part + 8, &object->layer, sizeof object->layer);
    memset(&object->record, 0, sizeof object->record);
    memcpy(object->record.host_part, part, sizeof object->host_part);
}

uint32_t SendCommand(Host *host, Object *object, int32_t code, intptr_t p1, intptr_t p2,
                     float p3, float p4) {
    if (!object->entry) return 0;
    if (host->depth >= KRTA_MAX_DEPTH) {
        RecordError(host, "object %u: command %d refused: calls nested %d deep", object->layer,
                    code, host->depth);
        return 0;
    }
    tagKRTAFILE *record = &object->record;
    record->command = code;
    record->param1 = p1;
    record->param2 = p2;
    record->param3 = p3;
    record->param4 = p4;
    Host *previous = EnterCall(host);
    const uint32_t result = object->entry(host->handle, object->layer, record);
    LeaveCall(host, previous);
    CheckHostPart(host, object);
    return result;
}

void CloseModules(Host *host) {
    for (auto it = host->modules.rbegin(); it != host->modules.rend(); ++it)
        CloseLibrary(it->handle);
    host->modules.clear();
}

// Opens the library at path and returns its entry point; null with an error recorded.
static KrtaEntryFn LoadEntry(Host *host, const char *path) {
    std::string why;
    void *module = OpenLibrary(path, &why);
    if (!module) {
        RecordError(host, "krta_load_plugin: cannot load %s: %s", path, why.c_str());
        return nullptr;
    }
    KrtaEntryFn entry = FindEntry(module);
    if (!entry) {
        RecordError(host, "krta_load_plugin: %s has no export %s (%s)", path, kEntryName,
                    MissingEntryText(module).c_str());
        CloseLibrary(module);
        return nullptr;
    }
    host->modules.push_back(Module{module, path});
    return entry;
}

}  // namespace krta

using namespace krta;

extern "C" {

int32_t krta_load_plugin(uint32_t handle, uint32_t object, const char *path) {
    Host *host = LookupHost(handle);
    if (!host) return 0;
    Object *o = ObjectForCall(host, object, "krta_load_plugin");
    if (!o) return 0;
    if (!path) {
        RecordError(host, "krta_load_plugin: null path");
        return 0;
    }
    try {
        KrtaEntryFn entry = LoadEntry(host, path);
        if (!entry) return 0;
        o->entry = entry;
        return 1;
    } catch (...) {
        RecordError(host, "krta_load_plugin: out of memory");
        return 0;
    }
}

int32_t krta_attach_entry(uint32_t handle, uint32_t object, KrtaEntryFn entry) {
    Host *host = LookupHost(handle);
    if (!host) return 0;
    Object *o = ObjectForCall(host, object, "krta_attach_entry");
    if (!o) return 0;
    o->entry = entry;
    return 1;
}

// krta_send through every check: the registry searched, an unknown or non-object handle
// recorded as an error.
KRTA_OUT_OF_LINE
static uint32_t SendChecked(uint32_t handle, uint32_t object, int32_t code, intptr_t p1,
                            intptr_t p2, float p3, float p4) {
    Host *host = LookupHost(handle);
    if (!host) return 0;
    Object *o = ObjectForCall(host, object, "krta_send");
    return o ? SendCommand(host, o, code, p1, p2, p3, p4) : 0;
}

uint32_t krta_send(uint32_t handle, uint32_t object, int32_t code, intptr_t p1, intptr_t p2,
                   float p3, float p4) {
    // The common case, an object of the host this thread called last, with no call but the
    // tail call; everything else takes the checked path.
    Host *host = RememberedHost(handle);
    const uint32_t index = object - kLayerHandleBase;
    if (!host || object < kLayerHandleBase || index >= host->layer_index.size())
        return SendChecked(handle, object, code, p1, p2, p3, p4);
    const Layer *layer = host->layer_index[index];
    if (layer->object == kNoLayer) return SendChecked(handle, object, code, p1, p2, p3, p4);
    return SendCommand(host, host->objects[layer->object].get(), code, p1, p2, p3, p4);
}

tagKRTAFILE *krta_record(uint32_t handle, uint32_t object) {
    Host *host = LookupHost(handle);
    if (!host) return nullptr;
    Object *o = ObjectForCall(host, object, "krta_record");
    return o ? &o->record : nullptr;
}

}  // extern "C"
