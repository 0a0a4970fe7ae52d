// Registry of hosts, the current host of a thread, the error list and the call log, and the
// control functions that create and destroy hosts and read their errors and logs.
#include "host/engine.h"

#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include <atomic>
#include <mutex>

namespace krta {

KRTA_THREAD_LOCAL Host *t_current KRTA_TLS_INITIAL_EXEC = nullptr;
KRTA_THREAD_LOCAL LookupMemo t_lookup KRTA_TLS_INITIAL_EXEC = {0, 0, nullptr};
std::atomic<uint64_t> g_departures{0};

namespace {

std::mutex g_registry_mutex;
std::unordered_map<uint32_t, Host *> g_hosts;  // guarded by g_registry_mutex
uint32_t g_next_handle = 1;                    // host handles are never reused

const char kErrorTextNotKept[] = "(error text not kept: too many errors recorded)";

}  // namespace

KRTA_OUT_OF_LINE
Host *LookupRegistered(uint32_t handle) {
    std::lock_guard<std::mutex> lock(g_registry_mutex);
    auto it = g_hosts.find(handle);
    Host *host = it == g_hosts.end() ? nullptr : it->second;
    if (host) t_lookup = {handle, g_departures.load(std::memory_order_relaxed), host};
    return host;
}

Host *HostForOtherCall(uint32_t handle, const char *fn) {
    if (handle == 0) return nullptr;
    Host *host = LookupHost(handle);
    if (!host && t_current) RecordError(t_current, "%s: unknown host %u", fn, handle);
    return host;
}

void RecordError(Host *host, const char *format, ...) {
    if (!host) return;
    ++host->errors_recorded;
    if (host->error_texts.size() >= kKeptErrorTexts) return;
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    try {
        host->error_texts.emplace_back(text);
    } catch (...) {
        // The count above still tells that an error happened.
    }
}

KrtaCall *AppendCall(Host *host, int32_t function, uint32_t host_handle, uint32_t handle) {
    CallLog &log = host->log;
    if (host->counts.logged == log.chunks.size() * CallLog::kChunk) {
        try {
            log.chunks.emplace_back(new KrtaCall[CallLog::kChunk]());
        } catch (...) {
            host->counts.logging = 0;
            RecordError(host, "call log: out of memory; logging switched off");
            return nullptr;
        }
    }
    KrtaCall *call = &log.at(host->counts.logged++);
    // Every field zeroed but the name, which is read up to its terminator: a reused entry keeps
    // stale characters past it (the name is most of the entry's bytes).
    memset(call, 0, offsetof(KrtaCall, name));
    call->name[0] = L'\0';
    memset(&call->result, 0, sizeof *call - offsetof(KrtaCall, result));
    call->function = function;
    call->host = host_handle;
    call->handle = handle;
    call->depth = host->depth;
    return call;
}

// Builds a new host with its scene root; null when out of memory.
static Host *BuildHost() {
    try {
        std::unique_ptr<Host> host(new Host);
        const float origin[3] = {0.0f, 0.0f, 0.0f};
        if (AddLayer(host.get(), kNoLayer, L"", origin, 0.0f) == kNoLayer) return nullptr;
        return host.release();
    } catch (...) {
        return nullptr;
    }
}

// Removes the host from the registry; returns it, or null for an unknown handle.
static Host *UnregisterHost(uint32_t handle) {
    std::lock_guard<std::mutex> lock(g_registry_mutex);
    auto it = g_hosts.find(handle);
    if (it == g_hosts.end()) return nullptr;
    Host *host = it->second;
    g_hosts.erase(it);
    g_departures.fetch_add(1, std::memory_order_release);
    return host;
}

}  // namespace krta

using namespace krta;

extern "C" {

uint32_t krta_host_create(void) {
    Host *host = BuildHost();
    if (!host) return 0;
    try {
        std::lock_guard<std::mutex> lock(g_registry_mutex);
        host->handle = g_next_handle++;
        g_hosts.emplace(host->handle, host);
    } catch (...) {
        delete host;
        return 0;
    }
    return host->handle;
}

void krta_host_destroy(uint32_t handle) {
    Host *host = LookupHost(handle);
    if (!host) return;
    if (host->depth > 0) {
        RecordError(host, "krta_host_destroy: host %u is inside an entry-point call", handle);
        return;
    }
    UnregisterHost(handle);
    for (const HostData &kept : host->kept_data)
        if (kept.release) kept.release(kept.data);
    ReleaseAllBlocks(host);
    CloseModules(host);
    delete host;
}

uint32_t krta_error_count(uint32_t handle) {
    Host *host = LookupHost(handle);
    return host ? uint32_t(host->errors_recorded - host->errors_cleared) : 0;
}

const char *krta_error_text(uint32_t handle, uint32_t i) {
    Host *host = LookupHost(handle);
    if (!host || i >= host->errors_recorded - host->errors_cleared) return nullptr;
    const uint64_t index = host->errors_cleared + i;
    return index < host->error_texts.size() ? host->error_texts[size_t(index)].c_str()
                                            : kErrorTextNotKept;
}

void krta_clear_errors(uint32_t handle) {
    // Texts already handed out stay valid until the host is destroyed, so they are kept.
    Host *host = LookupHost(handle);
    if (host) host->errors_cleared = host->errors_recorded;
}

void krta_set_logging(uint32_t handle, int32_t on) {
    Host *host = LookupHost(handle);
    if (host) host->counts.logging = on ? 1 : 0;
}

int32_t krta_logging(uint32_t handle) {
    Host *host = LookupHost(handle);
    return host ? host->counts.logging : 0;
}

uint32_t krta_call_count(uint32_t handle) {
    Host *host = LookupHost(handle);
    return host ? uint32_t(host->counts.logged) : 0;
}

const KrtaCall *krta_call_at(uint32_t handle, uint32_t i) {
    Host *host = LookupHost(handle);
    if (!host || i >= host->counts.logged) return nullptr;
    return &host->log.at(i);
}

uint64_t krta_calls_made(uint32_t handle) {
    Host *host = LookupHost(handle);
    return host ? host->counts.calls_made : 0;
}

const KrtaCallCounts *krta_call_counts(uint32_t handle) {
    Host *host = LookupHost(handle);
    return host ? &host->counts : nullptr;
}

int32_t krta_set_host_data(uint32_t handle, const void *key, void *data,
                           KrtaReleaseFn release) {
    Host *host = LookupHost(handle);
    if (!host || !key) return 0;
    for (HostData &kept : host->kept_data) {
        if (kept.key != key) continue;
        const HostData old = kept;
        kept = {key, data, release};
        if (old.release) old.release(old.data);
        return 1;
    }
    try {
        host->kept_data.push_back({key, data, release});
    } catch (...) {
        return 0;
    }
    return 1;
}

void *krta_host_data(uint32_t handle, const void *key) {
    Host *host = LookupHost(handle);
    if (!host) return nullptr;
    for (const HostData &kept : host->kept_data)
        if (kept.key == key) return kept.data;
    return nullptr;
}

void krta_clear_log(uint32_t handle) {
    Host *host = LookupHost(handle);
    if (!host) return;
    host->counts.logged = 0;
    ++host->log_epoch;
}

}  // extern "C"
