// Inner model of the stand-in host: hosts, the layer tree, objects, lights, memory blocks, the
// error list and the call log. Private to the host library; tests and tools use stand_in.h.
//
// Threading: a host is used from one thread at a time (the thread that calls into it); the
// registry of hosts is shared and locked. The host whose entry-point call is in progress on a
// thread is that thread's current host; host-less services (KRTA_Set3D, KRTA_Copy3D) and calls
// that name an unknown host are accounted to it.
#ifndef KRTA_HOST_ENGINE_H
#define KRTA_HOST_ENGINE_H

#include <stdint.h>
#include <string.h>

#include <atomic>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "host/stand_in.h"

namespace krta {

// Index value meaning "no layer".
constexpr uint32_t kNoLayer = UINT32_MAX;
// Handle of the layer with index 0 (the scene root); layer i has handle kLayerHandleBase + i.
// Small integers are never valid handles, so a count or a flag passed as a handle is caught.
constexpr uint32_t kLayerHandleBase = 0x1000;
// Error texts kept per host over its life; later errors are counted but their text is not kept.
constexpr size_t kKeptErrorTexts = 10000;

// One node of the layer tree. Children are linked in creation order, so among siblings the
// lower index comes first in a depth-first walk.
struct Layer {
    uint32_t index;                 // the layer's own index
    uint32_t name_id;               // index into the host's name table
    uint32_t parent;                // layer index, kNoLayer for the scene root
    uint32_t first_child;           // kNoLayer when the layer has no children
    uint32_t last_child;
    uint32_t next_sibling;
    uint32_t depth;                 // 0 for the scene root
    uint32_t object;                // index into the host's objects, kNoLayer if not an object
    float pivot[3];                 // position relative to the parent, model units
    float translation[4];           // as last placed, model units
    float rotation[4];              // degrees about x, y, z
    int32_t visible;                // 1 shown, 0 hidden
    int32_t transparency;           // property 23: 0 opaque .. 255 invisible
    float reals[KRTA_LEVEL_REALS];  // property 41 block; reals[0] is the light level
    // Memo of the transform relative to the parent (column-major), valid while local_valid is
    // set; every write of the placement clears the flag.
    mutable double local[16];
    mutable int32_t local_valid;
    // When the placement was last written, on the host's placement clock (0: never).
    uint64_t placed_at;
    // The bits of the host's watch list this layer holds (krta_watch_layers; 0: not watched).
    uint64_t watch_bits;
};

// World transforms of every layer, worked out in one pass in index order. A parent is always
// made before its children, so index order is tree order with parents first: each transform is
// the parent's times the layer's own, once per pass. A pass runs when a world transform is asked
// for and a layer was placed or added since the last one; it composes again only the layers
// placed since and those below them.
struct WorldTransforms {
    std::vector<double> matrices;   // 16 per layer index, column-major
    std::vector<uint8_t> moved;     // by layer index, during a pass: composed again in it
    uint64_t at = 0;                // placement clock when the last pass ran
    size_t count = 0;               // layers the last pass covered
    // Between passes a transform asked for alone is composed along its chain of ancestors,
    // while the steps so taken at one placement clock stay within an eighth of the number of
    // layers; past that, a pass runs. So a few asked for cost their depth (the checks of an
    // untraced run ask a few each frame), and every one asked for about one pass more.
    std::vector<uint32_t> chain;    // scratch: layer indexes from the asked one up to the top
    uint64_t chain_at = ~uint64_t(0);  // placement clock chain_steps counts at
    size_t chain_steps = 0;         // ancestors walked at chain_at
};

// Depth-first order of the layer tree in creation order, worked out in one pass when a search
// needs it and layers were added since.
struct TreeOrder {
    std::vector<uint32_t> rank;     // by layer index: position in the depth-first walk
    std::vector<uint32_t> size;     // by layer index: layers in its subtree, itself included
    size_t count = 0;               // layers the last pass covered
};

// An object: a root layer with the record its entry point receives.
struct Object {
    uint32_t layer;                 // the object's handle (its root layer's handle)
    KrtaEntryFn entry;              // null: the object has no plug-in
    tagKRTAFILE record;
    uint8_t host_part[sizeof(((tagKRTAFILE *)0)->host_part)];  // what the host part must hold
};

// A plug-in library opened for this host; closed when the host is destroyed.
struct Module {
    void *handle;
    std::string path;
};

struct LightSlot {
    int32_t present;
    LightRecord record;
    uint64_t sets;            // KRTA_SetLight calls for this index, placing or removing
};

// Wide layer names, each stored once; every layer refers to its name by id.
struct NameTable {
    std::unordered_map<std::wstring, uint32_t> ids;
    std::vector<std::wstring> texts;                   // by id
    std::vector<std::vector<uint32_t>> layers;         // by id: layer indexes in creation order
};

// The call log: entries in chunks that never move, so that an entry's address stays valid while
// the log grows, until it is cleared; a clear keeps the chunks for the entries to come.
struct CallLog {
    static constexpr size_t kChunk = 256;                    // entries per chunk
    std::vector<std::unique_ptr<KrtaCall[]>> chunks;         // the entries in use: the host's
                                                             // counts.logged
    KrtaCall &at(size_t i) { return chunks[i / kChunk][i % kChunk]; }
};

// Data an in-process entry function keeps for one host (krta_set_host_data).
struct HostData {
    const void *key;                // the caller's address that names the kind of data
    void *data;
    KrtaReleaseFn release;          // null: nothing to release
};

// A live memory block: its size in bytes and its allocation number.
struct BlockEntry {
    uint32_t size;
    uint64_t number;
};

struct Host {
    uint32_t handle = 0;
    std::deque<Layer> layers;                          // by index; addresses stay put
    std::vector<Layer *> layer_index;                  // by index: &layers[i], for the lookup
                                                       // of every host call
    std::vector<std::unique_ptr<Object>> objects;
    NameTable names;
    LightSlot lights[KRTA_LIGHT_SLOTS] = {};
    // Memory: every live block with its size and number, and the numbers of addresses released
    // since they were given. A block is named in errors by its number (1 for the first block
    // granted, a resize keeps it), never by its address, so that errors are the same in every
    // process and build.
    std::unordered_map<void *, BlockEntry> blocks;
    std::unordered_map<void *, uint64_t> released;
    uint64_t next_block_number = 1;
    KrtaMemoryStats stats = {};
    uint64_t max_block_bytes = KRTA_DEFAULT_MAX_BLOCK_BYTES;   // one block may be at most this
    uint64_t max_total_bytes = KRTA_DEFAULT_MAX_TOTAL_BYTES;   // all live blocks together
    int64_t grants_left = -1;                          // fault injection; negative: no limit
    int32_t refuse_one_only = 0;                       // 1: after the refusal, no limit again
    // Errors: texts kept in order; count since the last clear is recorded - cleared.
    std::vector<std::string> error_texts;
    uint64_t errors_recorded = 0;
    uint64_t errors_cleared = 0;
    // Placement clock: counts writes of any layer's placement (see Layer::placed_at).
    uint64_t placement_clock = 0;
    mutable WorldTransforms worlds;
    mutable TreeOrder order;
    // By layer index: when the layer's placement, visibility or transparency last changed, on
    // state_clock, which counts such changes (0: never).
    std::vector<uint64_t> state_stamps;
    uint64_t state_clock = 0;
    // The watch list (krta_watch_layers): its layer indexes, and the bits of those whose
    // placement, visibility or transparency changed since the list was last asked.
    std::vector<uint32_t> watched;
    uint64_t watched_changes = 0;
    // Call log; counts.calls_made counts every call into the host interface, logged or not,
    // counts.logged the log's entries, counts.logging whether it is on (krta_call_counts).
    KrtaCallCounts counts = {0, 0, 1, 0};
    CallLog log;
    uint64_t log_epoch = 0;                            // counts clears of the log
    // Nesting depth of entry-point calls now in progress on this host.
    int32_t depth = 0;
    std::vector<Module> modules;
    std::vector<HostData> kept_data;                   // few entries: one per kind of peer
};

// --- Registry and current host (engine.cpp) ------------------------------------------------

// Marks a function kept out of line: the checked and logging paths of the hot host calls, so that
// the common case they leave stays small enough to inline and keeps to a few registers.
#if defined(__GNUC__)
#define KRTA_OUT_OF_LINE __attribute__((noinline))
#else
#define KRTA_OUT_OF_LINE
#endif

// The host whose entry-point call is in progress on this thread, or null. Every host call reads
// it, so on ELF platforms it lives in the static TLS block (initial-exec): a plain load instead
// of a call into the dynamic linker. The library is loaded with the program or its first
// plug-in, and the little it keeps per thread fits the space the loader keeps for libraries
// opened later. With GCC and Clang it is a __thread variable: constant-initialised, so a read is
// one load, without the check for a thread-local initialiser that C++'s thread_local asks of
// every use outside its own file.
#if defined(__ELF__)
#define KRTA_TLS_INITIAL_EXEC __attribute__((tls_model("initial-exec")))
#else
#define KRTA_TLS_INITIAL_EXEC
#endif
#if defined(__GNUC__)
#define KRTA_THREAD_LOCAL __thread
#else
#define KRTA_THREAD_LOCAL thread_local
#endif
extern KRTA_THREAD_LOCAL Host *t_current KRTA_TLS_INITIAL_EXEC;

// The last host this thread looked up in the registry, valid while no host has left the
// registry since (g_departures unchanged): control calls from outside an entry-point call then
// find their host without taking the lock. The handle is compared before the pointer is used,
// so a host destroyed by another thread is never read through a stale entry.
struct LookupMemo {
    uint32_t handle;
    uint64_t departures;
    Host *host;
};
extern KRTA_THREAD_LOCAL LookupMemo t_lookup KRTA_TLS_INITIAL_EXEC;
extern std::atomic<uint64_t> g_departures;  // hosts removed from the registry so far

// LookupHost past the thread's current host and memo: the registry under its lock.
Host *LookupRegistered(uint32_t handle);
// The host with that handle when it is the thread's current host or the one it looked up last
// (and still registered), without the registry; null otherwise, handle 0 included.
inline Host *RememberedHost(uint32_t handle) {
    if (handle == 0) return nullptr;
    Host *current = t_current;
    if (current && current->handle == handle) return current;
    const LookupMemo &memo = t_lookup;
    if (memo.handle == handle && memo.departures == g_departures.load(std::memory_order_acquire))
        return memo.host;
    return nullptr;
}
// The host with that handle, or null. Handle 0 and unknown handles give null without an error.
// Inline: every control call starts with it.
inline Host *LookupHost(uint32_t handle) {
    if (handle == 0) return nullptr;
    Host *host = RememberedHost(handle);
    return host ? host : LookupRegistered(handle);
}
// HostForCall for a handle other than the current host's.
Host *HostForOtherCall(uint32_t handle, const char *fn);
// The host for a call named fn: null for handle 0; null with an error recorded on the current
// host for an unknown handle.
inline Host *HostForCall(uint32_t handle, const char *fn) {
    Host *current = t_current;
    if (current && handle != 0 && current->handle == handle) return current;
    return HostForOtherCall(handle, fn);
}
inline Host *CurrentHost() { return t_current; }
// Makes host current for the duration of an entry-point call; returns the previous one.
inline Host *EnterCall(Host *host) {
    Host *previous = t_current;
    t_current = host;
    ++host->depth;
    return previous;
}
inline void LeaveCall(Host *host, Host *previous) {
    --host->depth;
    t_current = previous;
}

// Appends a formatted error text to the host's error list. Never throws.
void RecordError(Host *host, const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

// Appends a zeroed call-log entry; null when the log can grow no more (logging is then off).
KrtaCall *AppendCall(Host *host, int32_t function, uint32_t host_handle,
                     uint32_t handle);
// A new zeroed call-log entry for function, or null while logging is off: then the call costs a
// flag test. The pointer stays valid until the log is cleared.
inline KrtaCall *LogCall(Host *host, int32_t function, uint32_t host_handle,
                        uint32_t handle) {
    ++host->counts.calls_made;
    return host->counts.logging ? AppendCall(host, function, host_handle, handle) : nullptr;
}

// --- Scene (scene.cpp) ---------------------------------------------------------------------

// Marks the layer's placement as changed: its local transform is worked out again when asked,
// and so is the world transform of the layer and of every layer below it.
inline void NotePlacementChanged(Host *host, Layer *layer) {
    layer->local_valid = 0;
    layer->placed_at = ++host->placement_clock;
    host->state_stamps[layer->index] = ++host->state_clock;
    host->watched_changes |= layer->watch_bits;
}

// Marks a change of the layer's visibility or transparency.
inline void NoteStateChanged(Host *host, const Layer *layer) {
    host->state_stamps[layer->index] = ++host->state_clock;
    host->watched_changes |= layer->watch_bits;
}

// LayerForCall for a handle outside the host's layers: records an error naming fn, gives null.
Layer *UnknownLayer(Host *host, uint32_t handle, const char *fn);
// The layer with that handle, or null. Handle 0 gives null silently; an unknown handle gives
// null with an error naming fn. Inline: nearly every host call starts with it.
inline Layer *LayerForCall(Host *host, uint32_t handle, const char *fn) {
    if (handle == 0) return nullptr;
    const uint32_t index = handle - kLayerHandleBase;
    if (handle < kLayerHandleBase || index >= host->layer_index.size())
        return UnknownLayer(host, handle, fn);
    return host->layer_index[index];
}
// ObjectForCall for a layer that is no object: records an error naming fn, gives null.
Object *NotAnObject(Host *host, uint32_t handle, const char *fn);
// The object with that handle, or null; like LayerForCall, and a layer that is not an object
// is an error too.
inline Object *ObjectForCall(Host *host, uint32_t handle, const char *fn) {
    Layer *layer = LayerForCall(host, handle, fn);
    if (!layer) return nullptr;
    if (layer->object == kNoLayer) return NotAnObject(host, handle, fn);
    return host->objects[layer->object].get();
}
// Adds a layer under the parent's index; returns its index, or kNoLayer when out of memory.
uint32_t AddLayer(Host *host, uint32_t parent, const wchar_t *name, const float pivot[3],
                  float level);
// Whether four reals differ in any bit.
inline bool FourDiffer(const float *a, const float *b) {
    uint64_t x[2], y[2];
    memcpy(x, a, sizeof x);
    memcpy(y, b, sizeof y);
    return ((x[0] ^ y[0]) | (x[1] ^ y[1])) != 0;
}
// Writes the layer's translation and rotation (a null vector leaves that part, four reals
// each). A write that changes no bit keeps the memos of the layer's local and world transforms
// and of those below it, since they would be worked out to the same bits. Inline: the plug-ins
// place layers more often than they make any other call.
inline void PlaceLayer(Host *host, Layer *layer, const float *translation,
                       const float *rotation) {
    const bool moved = (translation && FourDiffer(layer->translation, translation)) ||
                       (rotation && FourDiffer(layer->rotation, rotation));
    if (!moved) return;
    if (translation) memcpy(layer->translation, translation, sizeof layer->translation);
    if (rotation) memcpy(layer->rotation, rotation, sizeof layer->rotation);
    NotePlacementChanged(host, layer);
}
// First layer named name strictly below the parent, depth-first in creation order; kNoLayer.
uint32_t SearchBelow(const Host *host, uint32_t parent, const wchar_t *name);
// World position of the layer through the tree.
void WorldPosition(const Host *host, const Layer *layer, float out[3]);
// Fills the KRTA_PLACEMENT_REALS reals of the layer's placement block.
void FillPlacement(const Host *host, const Layer *layer, float out[KRTA_PLACEMENT_REALS]);

// --- Memory (memory.cpp) -------------------------------------------------------------------

void *AllocateBlock(Host *host, uint32_t size);
void *ResizeBlock(Host *host, void *block, uint32_t size);
void ReleaseBlock(Host *host, void *block);
void ReleaseAllBlocks(Host *host);

// --- Command path and modules (commands.cpp) -----------------------------------------------

// Writes code and parameters into the object's record and calls its entry point; 0 for an
// object without a plug-in or when the nesting limit is reached.
uint32_t SendCommand(Host *host, Object *object, int32_t code, intptr_t p1, intptr_t p2,
                     float p3, float p4);
// Fills the host part of a new object's record and keeps a copy to check it against.
void InitRecord(Host *host, Object *object);
void CloseModules(Host *host);

}  // namespace krta

#endif  // KRTA_HOST_ENGINE_H
