// Control interface of the stand-in host: what a test, the simulator or a benchmark uses to
// build a scene, load plug-ins, send them commands as the real host would, and read back what
// they did. The plug-ins never see this header; they use core/host_api.h only.
//
// Everything here is exported from the host library (libkrta.so / krta.dll) so that the state
// the plug-ins change through the krta functions is the state these functions read. Only plain
// types cross the library boundary, and nothing here throws.
#ifndef KRTA_STAND_IN_H
#define KRTA_STAND_IN_H

#include <stddef.h>
#include <stdint.h>

#include "core/host_api.h"

#if defined(KRTA_BUILDING_HOST)
#define KRTA_STAND_IN_API KRTA_EXPORT
#else
#define KRTA_STAND_IN_API KRTA_IMPORT
#endif

extern "C" {

// Every host function a plug-in can call, as recorded in the call log.
enum KrtaFunction {
    KRTA_FN_MOVE_ACTION = 1,
    KRTA_FN_MOVE_LAYER,
    KRTA_FN_SWITCH_LAYER,
    KRTA_FN_SEARCH_LAYER,
    KRTA_FN_GET_MOVE_LAYER,
    KRTA_FN_EXT_FUNCTION,
    KRTA_FN_EXT_RECALL_FUNCTION,
    KRTA_FN_ALLOC_MEMORY,
    KRTA_FN_RESIZE_MEMORY,
    KRTA_FN_FREE_MEMORY,
    KRTA_FN_SET_3D,
    KRTA_FN_COPY_3D,
    KRTA_FN_SET_LIGHT
};

enum { KRTA_LOG_NAME_CHARS = 64 };
// Longest layer name the host holds, in wide characters (UTF-16 code units where wchar_t has 16
// bits, code points where it has 32).
enum { KRTA_MAX_NAME_CHARS = 1024 };

// Host lights that KRTA_SetLight accepts: indexes 0 .. KRTA_LIGHT_SLOTS - 1.
enum { KRTA_LIGHT_SLOTS = 8 };
// Reals in a layer's property-41 block; the first is the light level, the others stay 0.
enum { KRTA_LEVEL_REALS = 8 };
// Deepest nesting of entry-point calls; a command that would go deeper is refused (result 0)
// and recorded as an error, so a plug-in that commands itself without end cannot overflow the
// stack.
enum { KRTA_MAX_DEPTH = 200 };

// Layout of the placement block (property 203), indexes of reals. The world position at 8..10
// is what plug-ins rely on; the rest is this host's choice.
enum {
    KRTA_PLACEMENT_TRANSLATION = 0,  // 0..3: the layer's translation as last placed
    KRTA_PLACEMENT_ROTATION = 4,     // 4..7: its rotation, degrees about x, y, z (and w)
    KRTA_PLACEMENT_WORLD = 8,        // 8..10: world position
    KRTA_PLACEMENT_VISIBLE = 11,     // 11: 1.0 shown, 0.0 hidden
    KRTA_PLACEMENT_FORWARD = 12,     // 12..14: the layer's +z axis in the world (unit)
    KRTA_PLACEMENT_UP = 15           // 15..17: the layer's +y axis in the world (unit)
};

// One call a plug-in made, with its arguments as passed. Which fields are meaningful depends on
// the function; vectors that were passed as null are flagged in has_a / has_b.
//   MOVE_ACTION        handle object, code, int_args p1 p2, real_args p3 p4, result
//   MOVE_LAYER         handle layer, vector_a translation, vector_b rotation, result 1/0
//   SWITCH_LAYER       handle layer, code visible
//   SEARCH_LAYER       handle parent, name, result the layer found
//   GET_MOVE_LAYER     handle layer, vector_a / vector_b what was filled in
//   EXT_FUNCTION       handle layer, code property, int_args[0] buffer address, has_a buffer
//                      given; property 41: real_args[0] the level; property 203: vector_a the
//                      world position (reals 8..10); result
//   EXT_RECALL_FUNCTION handle layer, code property, int_args[0] value; property 41:
//                      real_args[0] the level passed by address
//   ALLOC_MEMORY       int_args[0] size, result the block
//   RESIZE_MEMORY      int_args[0] block, int_args[1] size, result the block
//   FREE_MEMORY        int_args[0] block
//   SET_3D             vector_a the values written (has_a: the vector was given)
//   COPY_3D            vector_a destination after the call, vector_b source
//   SET_LIGHT          code index, has_a record given; vector_a position x y z and range,
//                      int_args[0] colour (first word), int_args[1] kind
// KRTA_Set3D and KRTA_Copy3D take no host: they are logged against the host whose entry-point
// call is in progress, and not at all outside such a call.
struct KrtaCall {
    int32_t function;          // KrtaFunction
    uint32_t host;             // host handle passed
    uint32_t handle;           // object or layer handle passed (0 when the call takes none)
    int32_t code;              // MoveAction code, property number, light index, visibility
    intptr_t int_args[2];      // MoveAction p1, p2; RecallFunction value; sizes; addresses
    float real_args[2];        // MoveAction p3, p4
    int32_t has_a;             // vector a was passed (translation / destination / record)
    int32_t has_b;             // vector b was passed (rotation / source)
    float vector_a[4];         // translation, Set3D result, Copy3D destination after the call
    float vector_b[4];         // rotation
    wchar_t name[KRTA_LOG_NAME_CHARS];  // SearchLayer name, truncated; empty for a null name;
                                        // what follows its terminator is not cleared
    intptr_t result;           // what the host returned (0 for functions without a result)
    int32_t depth;             // nesting depth of entry-point calls when the call was made
};

// Current state of one layer.
struct KrtaLayerState {
    uint32_t handle;
    uint32_t parent;           // 0 for the scene root
    float pivot[3];            // position relative to the parent, model units
    float translation[4];      // as last placed
    float rotation[4];         // degrees about x, y, z
    int32_t visible;           // 1 shown, 0 hidden
    int32_t transparency;      // property 23: 0 opaque .. 255 invisible
    float level;               // property 41: first real, starts at the authored level
    float world[3];            // world position through the layer tree
};

// Current state of one host light.
struct KrtaLightState {
    int32_t present;           // 1 while a record is set
    LightRecord record;        // the last record set
};

// --- Hosts and scenes -------------------------------------------------------------------------

// A new empty host with its scene root; returns its handle (never 0).
KRTA_STAND_IN_API uint32_t krta_host_create(void);
// Releases the host and everything in it. Plug-ins loaded from files are unloaded. No command
// is sent to the objects (send CMD_TERMINATE first). A destroy from inside one of the host's own
// entry-point calls is refused and recorded as an error.
KRTA_STAND_IN_API void krta_host_destroy(uint32_t host);
// The scene root's layer handle.
KRTA_STAND_IN_API uint32_t krta_scene_root(uint32_t host);
// A new object (a root layer with its own tagKRTAFILE) under parent (0: the scene root), with
// its pivot relative to the parent and authored level 0. Returns its handle, 0 on failure.
KRTA_STAND_IN_API uint32_t krta_add_object(uint32_t host, uint32_t parent, const wchar_t *name,
                                           float x, float y, float z);
// A new layer under parent (0: the scene root) with its pivot relative to the parent and its
// authored light level (the first real of its property-41 block). Returns its handle, or 0 (and
// records an error) for an unknown parent, or a null name or one the host cannot hold: longer
// than KRTA_MAX_NAME_CHARS, or not well-formed (an unpaired surrogate; in 32-bit wide text a
// surrogate or a value beyond U+10FFFF). krta_add_object refuses the same names.
KRTA_STAND_IN_API uint32_t krta_add_layer(uint32_t host, uint32_t parent, const wchar_t *name,
                                          float x, float y, float z, float authored_level);
// Number of layers in the scene (root included) and the handle of the i-th in creation order.
KRTA_STAND_IN_API uint32_t krta_layer_count(uint32_t host);
KRTA_STAND_IN_API uint32_t krta_layer_at(uint32_t host, uint32_t i);
// Copies the layer's name into out (capacity in characters); returns 0 for an unknown handle.
KRTA_STAND_IN_API int32_t krta_layer_name(uint32_t host, uint32_t layer, wchar_t *out,
                                          uint32_t capacity);
// Fills out with the layer's state; returns 0 (and records an error) for an unknown handle.
KRTA_STAND_IN_API int32_t krta_layer_state(uint32_t host, uint32_t layer, KrtaLayerState *out);
// The states of count layers at once: out[i] for the handle layers[i], as krta_layer_state
// fills it, or with with_world 0 without working out the world position (world left at 0), for
// tools that read placements, visibility and levels on every frame and a world position only
// now and then (krta_layer_world). A handle 0 leaves its out entry as it is, so that a caller
// can read a few layers straight into an array indexed like all of them. Returns the number of
// entries gone through: all of them, or those before the first unknown handle (an error is
// recorded); 0 for null addresses with count > 0.
KRTA_STAND_IN_API uint32_t krta_layer_states(uint32_t host, const uint32_t *layers,
                                             uint32_t count, int32_t with_world,
                                             KrtaLayerState *out);
// Change stamps of count layers: out[i] for the handle layers[i] tells when that layer's
// placement, visibility or transparency last changed bit for bit, on a clock of the host that
// only moves forward (0: never since the layer was made; 0 for handle 0). Two reads that give
// the same stamp mean those parts did not change in between. The light level is not covered
// (a plug-in may write it through the address property 41 gives). Returns the number of
// entries gone through, as krta_layer_states does.
KRTA_STAND_IN_API uint32_t krta_layer_stamps(uint32_t host, const uint32_t *layers,
                                             uint32_t count, uint64_t *out);
// Light levels of count layers (the level of krta_layer_state; 0 for handle 0), what the
// stamps do not cover. Returns the number of entries gone through, as krta_layer_states does.
KRTA_STAND_IN_API uint32_t krta_layer_levels(uint32_t host, const uint32_t *layers,
                                             uint32_t count, float *out);
// What changed of count layers since the caller last read them, in one pass: stamps[i] and
// out[i] hold what the caller read of the handle layers[i] before (stamps[i] a change stamp of
// krta_layer_stamps, or UINT64_MAX to read the layer whatever it holds). A layer whose stamp
// moved is read again into out[i] as krta_layer_states reads it without the world position and
// its stamp kept in stamps[i]; one that kept its stamp but whose light level differs bit for bit
// from out[i].level takes its level alone (what the stamps do not cover). Handle 0 has the
// stamp 0 and the level 0 and leaves out[i] as it is. Each such i is written to changed, in
// ascending order (room for count entries); returns how many. Stops at the first unknown
// handle, with an error recorded and the changes before it; 0 for null addresses.
KRTA_STAND_IN_API uint32_t krta_layer_changes(uint32_t host, const uint32_t *layers,
                                              uint32_t count, uint64_t *stamps,
                                              KrtaLayerState *out, uint32_t *changed);
// The host's watch list: up to 64 layers, layers[i] holding bit i, whose changes of placement,
// visibility or transparency the host notes as they happen (as their stamps move), so that a
// tool that reads a few layers every frame learns which to read again without going through
// them. A new list replaces the one before; count 0 ends watching. Every bit starts as changed.
// Returns 1; 0 for more than 64 layers, a null address or an unknown handle (an error
// recorded, the list then empty). Handle 0 holds its bit but never changes.
KRTA_STAND_IN_API int32_t krta_watch_layers(uint32_t host, const uint32_t *layers,
                                            uint32_t count);
// The bits of the watched layers that changed since the last call (or since the list was made),
// and none changed from then on; 0 for an unknown host.
KRTA_STAND_IN_API uint64_t krta_take_watched_changes(uint32_t host);
// The layer's world position, the world of krta_layer_state; returns 0 (and records an error)
// for an unknown handle or a null address.
KRTA_STAND_IN_API int32_t krta_layer_world(uint32_t host, uint32_t layer, float out[3]);
KRTA_STAND_IN_API int32_t krta_light_state(uint32_t host, int32_t index, KrtaLightState *out);
// KRTA_SetLight calls a plug-in made for the light index since the host was made, placing or
// removing it, whether logging was on or off (0 for a bad index): a tool tells from it whether a
// command touched the light, even when the call left the light as it was.
KRTA_STAND_IN_API uint64_t krta_light_sets(uint32_t host, int32_t index);

// --- Plug-ins ---------------------------------------------------------------------------------

// Loads a plug-in from a file (dlopen / LoadLibrary) and attaches its KRTAACTIONINTERFACE to
// the object. Returns 1, or 0 with an error recorded (file missing, no export).
KRTA_STAND_IN_API int32_t krta_load_plugin(uint32_t host, uint32_t object, const char *path);
// Attaches an in-process entry function to the object (peers, tests). Returns 1.
KRTA_STAND_IN_API int32_t krta_attach_entry(uint32_t host, uint32_t object, KrtaEntryFn entry);
// Sends a command to the object as the host does: fills its record and calls its entry point.
// Returns the entry point's result; 0 for an object without a plug-in. The same path as
// KRTAL_MoveAction, but not logged: it is the host's own call.
KRTA_STAND_IN_API uint32_t krta_send(uint32_t host, uint32_t object, int32_t code, intptr_t p1,
                                     intptr_t p2, float p3, float p4);
// The object's record (null for an unknown object).
KRTA_STAND_IN_API tagKRTAFILE *krta_record(uint32_t host, uint32_t object);
// 1 when the layer is an object (has its own record), else 0.
KRTA_STAND_IN_API int32_t krta_is_object(uint32_t host, uint32_t layer);

// --- Control-side scene access (never logged) -------------------------------------------------

// As KRTAL_SearchLayer, for tests and tools: first layer of that name below parent (0: the
// scene root), depth-first in creation order; 0 if absent.
KRTA_STAND_IN_API uint32_t krta_find_layer(uint32_t host, uint32_t parent, const wchar_t *name);
// As KRTAL_MoveLayer, for tests and tools: four components each (a null vector leaves that
// part). Returns 1, or 0 for an unknown layer.
KRTA_STAND_IN_API int32_t krta_place_layer(uint32_t host, uint32_t layer,
                                           const float *translation, const float *rotation);

// --- Memory accounting and fault injection ----------------------------------------------------

struct KrtaMemoryStats {
    uint64_t blocks_in_use;    // blocks handed out and not yet freed
    uint64_t bytes_in_use;
    uint64_t allocations;      // KRTA_AllocMemory calls that returned a block
    uint64_t resizes;          // KRTA_ResizeMemory calls that returned a block
    uint64_t frees;            // KRTA_FreeMemory calls on a live block
    uint64_t peak_bytes_in_use;
    uint64_t refusals;         // allocations or resizes refused by fault injection
};
KRTA_STAND_IN_API void krta_memory_stats(uint32_t host, KrtaMemoryStats *out);
// After n more successful allocations or resizes, every further one fails (returns null) until
// the limit is lifted with n = -1. Fault injection for tests.
KRTA_STAND_IN_API void krta_fail_memory_after(uint32_t host, int64_t n);
// After n more successful allocations or resizes, exactly one fails (returns null) and the
// ones after it succeed again: memory that runs out for a moment and comes back. n = -1 lifts
// it before it struck. Fault injection for tests and fuzzing.
KRTA_STAND_IN_API void krta_fail_memory_once(uint32_t host, int64_t n);
// The host's stated limits, bytes: one block may be at most block_bytes, and all live blocks
// together at most total_bytes. A request beyond them gets a null address and a recorded error
// that names the size asked for and the limit. A new host starts with the defaults, far above
// what an aircraft holds (a few KiB). 0 for either keeps that limit as it is.
#define KRTA_DEFAULT_MAX_BLOCK_BYTES (UINT64_C(64) << 20)
#define KRTA_DEFAULT_MAX_TOTAL_BYTES (UINT64_C(1) << 30)
KRTA_STAND_IN_API void krta_set_memory_limits(uint32_t host, uint64_t block_bytes,
                                              uint64_t total_bytes);

// --- Errors: bad use by a plug-in, recorded, never a crash ------------------------------------

KRTA_STAND_IN_API uint32_t krta_error_count(uint32_t host);
// The i-th error as text (null past the end); valid until the host is destroyed.
KRTA_STAND_IN_API const char *krta_error_text(uint32_t host, uint32_t i);
KRTA_STAND_IN_API void krta_clear_errors(uint32_t host);

// --- Call log ---------------------------------------------------------------------------------

// Logging is on for a new host. Only calls into the host interface are logged, never calls to
// this control interface; while logging is off a call costs no log work at all.
KRTA_STAND_IN_API void krta_set_logging(uint32_t host, int32_t on);
KRTA_STAND_IN_API int32_t krta_logging(uint32_t host);
KRTA_STAND_IN_API uint32_t krta_call_count(uint32_t host);
// The i-th logged call (null past the end); valid until the log is cleared.
KRTA_STAND_IN_API const KrtaCall *krta_call_at(uint32_t host, uint32_t i);
KRTA_STAND_IN_API void krta_clear_log(uint32_t host);
// Calls into the host interface made on this host since it was created, whether logging was on
// or off: with logging on and the log never cleared, what krta_call_count reports. Tools that
// need only the number of calls can switch logging off and read this instead.
KRTA_STAND_IN_API uint64_t krta_calls_made(uint32_t host);
// The host's counts of the calls into its interface, as krta_calls_made, krta_call_count and
// krta_logging report them, in a record the host keeps up to date: for a tool that asks after
// every command, without a call each time. The address stays the same, and the record the
// host's own (read it, never write it), until the host is destroyed; read it on the thread that
// uses the host. Null for an unknown host.
struct KrtaCallCounts {
    uint64_t calls_made;    // krta_calls_made
    uint64_t logged;        // krta_call_count: the entries in the call log
    int32_t logging;        // krta_logging: 1 on, 0 off
    int32_t unused;         // 0
};
static_assert(sizeof(KrtaCallCounts) == 24 && offsetof(KrtaCallCounts, logged) == 8 &&
                  offsetof(KrtaCallCounts, logging) == 16,
              "the same record in every build");
KRTA_STAND_IN_API const KrtaCallCounts *krta_call_counts(uint32_t host);

// --- State kept per host by in-process entry functions (the peers) ---------------------------

// Releases data kept with krta_set_host_data.
typedef void (*KrtaReleaseFn)(void *data);
// Keeps data for the host under key (an address of the caller's that tells its kind of data
// from others'), so that state of an in-process entry function lives and dies with its host and
// hosts on different threads share nothing. Data already kept under key is released first.
// release(data), when given, runs once: when the host is destroyed or the data replaced.
// Returns 1, or 0 (nothing kept, release not called) for an unknown host, a null key or when
// out of memory.
KRTA_STAND_IN_API int32_t krta_set_host_data(uint32_t host, const void *key, void *data,
                                             KrtaReleaseFn release);
// The data kept under key for the host, or null.
KRTA_STAND_IN_API void *krta_host_data(uint32_t host, const void *key);

}  // extern "C"

#endif  // KRTA_STAND_IN_H
