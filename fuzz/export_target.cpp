// Fuzz target fuzz_export: one deliverable, loaded by the stand-in host from its built file onto
// the built-in schematic aircraft (some of its layers perhaps missing), with or without the
// peers "atl" and "Slip", driven through its export by an arbitrary sequence of commands.
//
// Input, read front to back (past its end every read gives 0, so any byte string is an input):
//   byte 0      bit 0: the deliverable (0 pellan, 1 durro); bits 1 and 4: the number of
//               aircraft of that deliverable in the scene, 1 + bit 1 + 2 * bit 4 (they share
//               the loaded module's path record); bit 2: host memory runs out after as many more
//               blocks as the next byte says, for good, or with bit 3 for that one block only
//               (it comes back at once); bit 5: no tug in the scene; bit 6: no "Slip"; bit 7:
//               layers of the aircraft are missing, those whose row index modulo 8 is a bit set
//               in the next byte (after the memory byte)
//   then up to kMaxCommands commands, each:
//     byte      bit 7: send to another aircraft (when there is one; with more than two, the
//               next byte picks which); bits 0..6 = c:
//               c < 56: code c - 8 (-8 .. 47: every host command, the reset, every slot);
//               56..111: CMD_ADVANCE; from 112: the code read as an integer (any code)
//     param1    an integer (TakeInt: the step of CMD_ADVANCE, the slot of CMD_REMAINING, ...);
//               for slot 38 and slot 40 an address instead: one byte, odd = a buffer of the
//               right size that this program owns (GeometryRecord / PathState), even = null;
//               a PathState's content follows (see FillPathState)
//     param2    an integer; for slot 42 a layer handle (see TakeHandle)
//     param3, param4   reals (TakeReal: NaN, infinities and extremes included)
//
// After the commands every aircraft gets CMD_TERMINATE. The input fails (the program aborts
// with the reason) when the host recorded an error (misuse of a handle or of host memory by the
// plug-in), when host memory is still in use, when a torn-down aircraft still has a table, or
// when a real that is not finite (NaN or infinity) reached the host (a placement, a level, a
// light, a vector filled or copied, a command's reals) while every real the input had sent lay
// within +-kModerate (beyond that, a product or a square in the animation formulas may overflow
// as single precision does, and an infinity less an infinity is a NaN). Once a real beyond
// that was sent, a slot may keep it and show it on later advances, and so may every operation
// that runs on an advance; but a command of moderate reals to one slot still fails the input
// when a call its operation made itself (not one of an operation it had the host run) handed
// the host a real that is not finite before the host handed the operation one: a NaN sent
// once must not live on in the slot that kept it. The call log is read for those checks only: once the input has sent a real beyond
// +-kModerate, logging is on only around such a command.
// AddressSanitizer and UndefinedBehaviorSanitizer catch the rest in the fuzz build.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "fuzz/byte_reader.h"
#include "host/peers/peers.h"
#include "fuzz/keep_loaded.h"
#include "host/stand_in.h"
#include "sim/scene/default_scene.h"

namespace {

// Most commands one input sends, so that one input stays short.
enum { kMaxCommands = 64 };
// Largest magnitude of a real sent for which no infinity may reach the host.
const float kModerate = 1.0e6f;
// Most aircraft in one scene.
enum { kMaxAircraft = 4 };
// Slots whose parameters carry an address or a handle.
enum { kGeometrySlot = 38, kPathStepSlot = 40, kLandingRunSlot = 42 };
// One past the highest slot number of either aircraft.
enum { kSlotCodeEnd = 48 };
// Bits of the setup byte.
enum {
    SETUP_DURRO = 1,
    SETUP_SECOND_AIRCRAFT = 2,
    SETUP_MEMORY_RUNS_OUT = 4,
    SETUP_MEMORY_COMES_BACK = 8,
    SETUP_TWO_MORE_AIRCRAFT = 16,
    SETUP_NO_TUG = 32,
    SETUP_NO_SLIP = 64,
    SETUP_MISSING_LAYERS = 128
};

const char *const kDeliverables[2] = {"pellan", "durro"};
const char *const kPluginFiles[2] = {KRTA_PELLAN_PATH, KRTA_DURRO_PATH};

// The scene of one input.
struct FuzzScene {
    uint32_t host;
    uint32_t aircraft[kMaxAircraft];   // the aircraft objects, aircraft_count of them
    uint32_t aircraft_count;
    bool reals_moderate;               // every real the input sent so far lay within
                                       // +-kModerate (NaN and infinities do not)
};

// Reports why the input failed, with the host's errors, and aborts so that the fuzzer keeps
// the input (and a replay test fails).
[[noreturn]] void FailInput(uint32_t host, const char *deliverable, const char *why) {
    fprintf(stderr, "fuzz_export (%s): %s\n", deliverable, why);
    const uint32_t errors = krta_error_count(host);
    for (uint32_t i = 0; i < errors && i < 20; ++i)
        fprintf(stderr, "  host error %u: %s\n", i + 1, krta_error_text(host, i));
    if (errors > 20) fprintf(stderr, "  ... %u host errors in all\n", errors);
    abort();
}

// The deliverable's schematic aircraft at the scene root without the rows whose index modulo 8
// is a bit set in missing; a child of a missing row hangs from the object instead. missing 0
// is the scene AddDefaultAircraft builds.
uint32_t AddAircraftWithout(uint32_t host, const char *deliverable, uint8_t missing) {
    if (missing == 0) return AddDefaultAircraft(host, deliverable);
    const int32_t who = SceneAircraftOf(deliverable);
    wchar_t name[16] = {};
    for (size_t i = 0; deliverable[i] && i + 1 < 16; ++i) name[i] = wchar_t(deliverable[i]);
    const uint32_t object = krta_add_object(host, 0, name, 0, 0, 0);
    if (!object) return 0;
    uint32_t count = 0;
    const SceneLayerRow *rows = SceneLayerRows(&count);
    for (uint32_t i = 0; i < count; ++i) {
        if (!(rows[i].aircraft & who) || (missing >> (i % 8) & 1)) continue;
        const uint32_t found = rows[i].parent ? krta_find_layer(host, object, rows[i].parent) : 0;
        krta_add_layer(host, found ? found : object, rows[i].name, rows[i].pivot[0],
                       rows[i].pivot[1], rows[i].pivot[2], rows[i].authored_level);
    }
    return object;
}

// A layer handle of the scene chosen by one byte: 0 for byte 0, else one of the scene's layers
// (objects included), so that a handle passed on by the plug-in is always one the host knows.
uint32_t TakeHandle(ByteReader *r, uint32_t host) {
    const uint8_t pick = TakeByte(r);
    if (pick == 0) return 0;
    return krta_layer_at(host, uint32_t(pick - 1) % krta_layer_count(host));
}

// An object handle of the scene chosen by one byte: 0 for byte 0, else one of the scene's
// objects (the aircraft and the peers), so that a command the plug-in sends there reaches one.
uint32_t TakeObject(ByteReader *r, uint32_t host) {
    const uint8_t pick = TakeByte(r);
    if (pick == 0) return 0;
    uint32_t objects[kMaxAircraft + 2];
    uint32_t count = 0;
    const uint32_t layers = krta_layer_count(host);
    for (uint32_t i = 0; i < layers && count < kMaxAircraft + 2; ++i)
        if (krta_is_object(host, krta_layer_at(host, i))) objects[count++] = krta_layer_at(host, i);
    return count ? objects[uint32_t(pick - 1) % count] : 0;
}

// Whether every real field of the record passes ok.
bool PathStateRealsAre(const PathState &s, bool (*ok)(float)) {
    const float singles[] = {s.speed, s.steer_angle, s.hook_offset, s.tug_steer_angle,
                             s.bar_length};
    const float *quads[] = {s.position,     s.rotation,     s.target,       s.front_point,
                            s.tug_position, s.tug_rotation, s.bar_position, s.bar_rotation,
                            s.hook_point,   s.bar_end};
    for (float v : singles)
        if (!ok(v)) return false;
    for (const float *q : quads)
        for (int i = 0; i < 4; ++i)
            if (!ok(q[i])) return false;
    return true;
}

bool IsFinite(float v) { return isfinite(v); }
bool IsModerate(float v) { return fabsf(v) <= kModerate; }  // false for NaN

// Content of the PathState passed to slot 40, chosen by one byte: 0 all zero; otherwise the
// record's 200 bytes from the input, with its handle fields replaced by handles of the scene:
// layers for the vehicle, the tug body and the bar, an object for the tug object. Its reals
// may be anything, NaN and infinities too.
void FillPathState(ByteReader *r, uint32_t host, PathState *state) {
    memset(state, 0, sizeof *state);
    if (TakeByte(r) == 0) return;
    TakeBytes(r, state, sizeof *state);
    state->vehicle_layer = TakeHandle(r, host);
    state->tug_object = TakeObject(r, host);
    state->tug_body = TakeHandle(r, host);
    state->bar_layer = TakeHandle(r, host);
}

// The command code that selector bits c (0..127) stand for.
int32_t CodeFor(ByteReader *r, uint32_t c) {
    if (c < 56) return int32_t(c) - 8;
    if (c < 112) return CMD_ADVANCE;
    return TakeInt(r);
}

// The aircraft a command selector names: the first, or with bit 7 another one (the second, or
// with more than two the one the next byte picks).
uint32_t AircraftFor(ByteReader *r, const FuzzScene &scene, uint8_t selector) {
    if (!(selector & 0x80) || scene.aircraft_count < 2) return scene.aircraft[0];
    if (scene.aircraft_count == 2) return scene.aircraft[1];
    return scene.aircraft[1 + TakeByte(r) % (scene.aircraft_count - 1)];
}

// Whether n reals pass ok.
bool AllAre(const float *v, int n, bool (*ok)(float)) {
    for (int i = 0; i < n; ++i)
        if (!ok(v[i])) return false;
    return true;
}

// Whether every real a logged call handed to the host passes ok: the reals of a command, a
// placement, a light level, a vector filled or copied, a light's position and range.
bool CallRealsAre(const KrtaCall &call, bool (*ok)(float)) {
    switch (call.function) {
    case KRTA_FN_MOVE_ACTION: return AllAre(call.real_args, 2, ok);
    case KRTA_FN_MOVE_LAYER:
    case KRTA_FN_COPY_3D:
        return (!call.has_a || AllAre(call.vector_a, 4, ok)) &&
               (!call.has_b || AllAre(call.vector_b, 4, ok));
    case KRTA_FN_SET_3D:
    case KRTA_FN_SET_LIGHT: return !call.has_a || AllAre(call.vector_a, 4, ok);
    case KRTA_FN_EXT_RECALL_FUNCTION: return call.code != KRTA_PROP_LIGHT_LEVEL || AllAre(call.real_args, 1, ok);
    default: return true;
    }
}

// Whether a host function that hands the plug-in reals (a layer's placement, its level, its
// placement block) handed it one that is not finite.
bool ReadNonFinite(const KrtaCall &call) {
    switch (call.function) {
    case KRTA_FN_GET_MOVE_LAYER:
        return call.result && ((call.has_a && !AllAre(call.vector_a, 4, IsFinite)) ||
                               (call.has_b && !AllAre(call.vector_b, 4, IsFinite)));
    case KRTA_FN_EXT_FUNCTION:
        return (call.code == KRTA_PROP_LIGHT_LEVEL && !IsFinite(call.real_args[0])) ||
               (call.code == KRTA_PROP_PLACEMENT && !AllAre(call.vector_a, 3, IsFinite));
    default: return false;
    }
}

// Fails the input when a call logged since the last look handed the host a real that is not
// finite, then empties the log. own_calls_only: a real beyond +-kModerate was sent before, so
// only the calls the command's own operation made (entry-point depth 1) are looked at, and
// only until the host hands it a real that is not finite (one that another operation placed).
void CheckLoggedReals(const FuzzScene &scene, const char *deliverable, int32_t code,
                      bool own_calls_only) {
    const uint32_t calls = krta_call_count(scene.host);
    for (uint32_t i = 0; i < calls; ++i) {
        const KrtaCall *call = krta_call_at(scene.host, i);
        if (own_calls_only && call->depth != 1) continue;
        if (own_calls_only && ReadNonFinite(*call)) break;
        if (CallRealsAre(*call, IsFinite)) continue;
        char why[320];
        snprintf(why, sizeof why,
                 own_calls_only
                     ? "host function %d (call %u of command %d) got a real that is not finite "
                       "from the slot's own operation, though the command's reals lay within "
                       "+-%g (a real sent before lives on in the slot)"
                     : "host function %d (call %u of command %d) got a real that is not finite, "
                       "though every real sent was finite and within +-%g",
                 call->function, i + 1, code, double(kModerate));
        FailInput(scene.host, deliverable, why);
    }
    krta_clear_log(scene.host);
}

// Whether code is a command of one slot that reads no caller's record: such a command runs
// that slot's own operation, not every running one as CMD_ADVANCE does.
bool IsOneSlotCommand(int32_t code) {
    return code > CMD_RESET && code < kSlotCodeEnd && code != kGeometrySlot &&
           code != kPathStepSlot;
}

// Reads one command from the input and sends it to one of the aircraft.
void SendOneCommand(ByteReader *r, FuzzScene *scene, const char *deliverable) {
    const uint8_t selector = TakeByte(r);
    const uint32_t object = AircraftFor(r, *scene, selector);
    const int32_t code = CodeFor(r, selector & 0x7fu);

    // Owned buffers of exactly the record's size, so that the sanitizers see any access
    // beyond them; released right after the command, as a caller's record would be.
    GeometryRecord *geometry = nullptr;
    PathState *path = nullptr;
    intptr_t p1, p2;
    if (code == kGeometrySlot || code == kPathStepSlot) {
        const bool valid = TakeByte(r) & 1;
        if (valid && code == kGeometrySlot) {
            geometry = static_cast<GeometryRecord *>(malloc(sizeof(GeometryRecord)));
            memset(geometry, 0xA5, sizeof *geometry);
        } else if (valid) {
            path = static_cast<PathState *>(malloc(sizeof(PathState)));
            FillPathState(r, scene->host, path);
        }
        p1 = geometry ? reinterpret_cast<intptr_t>(geometry) : reinterpret_cast<intptr_t>(path);
    } else {
        p1 = TakeInt(r);
    }
    p2 = code == kLandingRunSlot ? intptr_t(TakeHandle(r, scene->host)) : intptr_t(TakeInt(r));
    const float p3 = TakeReal(r);
    const float p4 = TakeReal(r);
    const bool moderate =
        IsModerate(p3) && IsModerate(p4) && (!path || PathStateRealsAre(*path, IsModerate));
    if (scene->reals_moderate && !moderate) {
        scene->reals_moderate = false;
        krta_set_logging(scene->host, 0);  // read again only around a command of one slot
        krta_clear_log(scene->host);
    }
    // Past the first real beyond the check, a command of moderate reals to one slot is still
    // checked, as far as its own operation goes.
    const bool checked_anyway = !scene->reals_moderate && moderate && IsOneSlotCommand(code);
    if (checked_anyway) krta_set_logging(scene->host, 1);
    krta_send(scene->host, object, code, p1, p2, p3, p4);
    free(geometry);
    free(path);
    if (scene->reals_moderate || checked_anyway)
        CheckLoggedReals(*scene, deliverable, code, checked_anyway);
    if (checked_anyway) krta_set_logging(scene->host, 0);
}

// Tears every aircraft down and checks what the host saw; fails the input on any fault.
void CheckAndRelease(FuzzScene *scene, const char *deliverable) {
    for (uint32_t i = 0; i < scene->aircraft_count; ++i) {
        if (krta_send(scene->host, scene->aircraft[i], CMD_TERMINATE, 0, 0, 0.0f, 0.0f) != 1)
            FailInput(scene->host, deliverable, "CMD_TERMINATE did not answer 1");
        if (krta_record(scene->host, scene->aircraft[i])->actions != nullptr)
            FailInput(scene->host, deliverable, "a table is still hung from the record");
    }
    if (scene->reals_moderate) CheckLoggedReals(*scene, deliverable, CMD_TERMINATE, false);
    if (krta_error_count(scene->host) != 0)
        FailInput(scene->host, deliverable, "the host recorded errors");
    KrtaMemoryStats memory = {};
    krta_memory_stats(scene->host, &memory);
    if (memory.blocks_in_use != 0 || memory.bytes_in_use != 0) {
        char why[160];
        snprintf(why, sizeof why, "%llu host blocks (%llu bytes) still in use after CMD_TERMINATE",
                 (unsigned long long)memory.blocks_in_use, (unsigned long long)memory.bytes_in_use);
        FailInput(scene->host, deliverable, why);
    }
    krta_host_destroy(scene->host);
}

// Builds the scene the setup byte describes and loads the plug-in onto every aircraft.
void BuildScene(ByteReader *r, uint8_t setup, FuzzScene *scene) {
    const int which = setup & SETUP_DURRO;
    const char *deliverable = kDeliverables[which];
    const uint8_t memory_after = (setup & SETUP_MEMORY_RUNS_OUT) ? TakeByte(r) : 0;
    const uint8_t missing = (setup & SETUP_MISSING_LAYERS) ? TakeByte(r) : 0;
    scene->host = krta_host_create();
    scene->aircraft_count = 1 + ((setup & SETUP_SECOND_AIRCRAFT) ? 1 : 0) +
                            ((setup & SETUP_TWO_MORE_AIRCRAFT) ? 2 : 0);
    for (uint32_t i = 0; i < scene->aircraft_count; ++i) {
        scene->aircraft[i] = AddAircraftWithout(scene->host, deliverable, missing);
        if (!scene->aircraft[i] ||
            !krta_load_plugin(scene->host, scene->aircraft[i], kPluginFiles[which]))
            FailInput(scene->host, deliverable, "the scene or the plug-in could not be set up");
    }
    if (!(setup & SETUP_NO_TUG)) krta_add_tug(scene->host, 0, nullptr, nullptr);
    if (!(setup & SETUP_NO_SLIP)) krta_add_slip(scene->host, 0);
    if (setup & SETUP_MEMORY_RUNS_OUT) {
        if (setup & SETUP_MEMORY_COMES_BACK)
            krta_fail_memory_once(scene->host, memory_after);
        else
            krta_fail_memory_after(scene->host, memory_after);
    }
    scene->reals_moderate = true;
    krta_clear_log(scene->host);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    KeepPluginsLoaded(kPluginFiles, 2);
    ByteReader reader = {data, size, 0};
    const uint8_t setup = TakeByte(&reader);
    const char *deliverable = kDeliverables[setup & SETUP_DURRO];
    FuzzScene scene = {};
    BuildScene(&reader, setup, &scene);
    for (int n = 0; n < kMaxCommands && !ReaderDone(&reader); ++n)
        SendOneCommand(&reader, &scene, deliverable);
    CheckAndRelease(&scene, deliverable);
    return 0;
}
