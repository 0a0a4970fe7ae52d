// Fuzz target fuzz_export: one deliverable, loaded by the stand-in host from its built file onto
// the built-in schematic aircraft with the peers "atl" and "Slip", driven through its export by
// an arbitrary sequence of commands.
//
// Input, read front to back (past its end every read gives 0, so any byte string is an input):
//   byte 0      bit 0: the deliverable (0 pellan, 1 durro); bit 1: a second aircraft of the
//               same deliverable in the scene (the two share the loaded module's path record);
//               bit 2: host memory runs out, after as many more blocks as the next byte says
//   then up to kMaxCommands commands, each:
//     byte      bit 7: send to the second aircraft (when there is one); bits 0..6 = c:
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
// plug-in), when host memory is still in use, or when a torn-down aircraft still has a table.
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
#include "host/stand_in.h"
#include "sim/default_scene.h"

namespace {

// Most commands one input sends, so that one input stays short.
enum { kMaxCommands = 64 };
// Slots whose parameters carry an address or a handle.
enum { kGeometrySlot = 38, kPathStepSlot = 40, kLandingRunSlot = 42 };

const char *const kDeliverables[2] = {"pellan", "durro"};
const char *const kPluginFiles[2] = {KRTA_PELLAN_PATH, KRTA_DURRO_PATH};

// The scene of one input.
struct FuzzScene {
    uint32_t host;
    uint32_t aircraft[2];      // the aircraft objects; [1] is 0 without a second aircraft
    uint32_t aircraft_count;
};

// Opens both plug-ins once for the life of the program and never closes them. The host opens
// and closes its own reference per input; this one keeps the modules (and the coverage
// counters a fuzzing run registers for them) in place between inputs.
void KeepPluginsLoaded() {
    static bool done = false;
    if (done) return;
    done = true;
    for (const char *file : kPluginFiles) {
#ifdef _WIN32
        LoadLibraryA(file);
#else
        dlopen(file, RTLD_NOW | RTLD_LOCAL);
#endif
    }
}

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
    uint32_t objects[8];
    uint32_t count = 0;
    const uint32_t layers = krta_layer_count(host);
    for (uint32_t i = 0; i < layers && count < 8; ++i)
        if (krta_is_object(host, krta_layer_at(host, i))) objects[count++] = krta_layer_at(host, i);
    return count ? objects[uint32_t(pick - 1) % count] : 0;
}

// Content of the PathState passed to slot 40, chosen by one byte: 0 all zero; otherwise the
// record's 200 bytes from the input, with its handle fields replaced by handles of the scene:
// layers for the vehicle, the tug body and the bar, an object for the tug object. Its reals may be anything, NaN and infinities too.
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

// Reads one command from the input and sends it to one of the aircraft.
void SendOneCommand(ByteReader *r, const FuzzScene &scene) {
    const uint8_t selector = TakeByte(r);
    const uint32_t object =
        (selector & 0x80) && scene.aircraft_count > 1 ? scene.aircraft[1] : scene.aircraft[0];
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
            FillPathState(r, scene.host, path);
        }
        p1 = geometry ? reinterpret_cast<intptr_t>(geometry) : reinterpret_cast<intptr_t>(path);
    } else {
        p1 = TakeInt(r);
    }
    p2 = code == kLandingRunSlot ? intptr_t(TakeHandle(r, scene.host)) : intptr_t(TakeInt(r));
    const float p3 = TakeReal(r);
    const float p4 = TakeReal(r);
    krta_send(scene.host, object, code, p1, p2, p3, p4);
    free(geometry);
    free(path);
}

// Tears every aircraft down and checks what the host saw; fails the input on any fault.
void CheckAndRelease(const FuzzScene &scene, const char *deliverable) {
    for (uint32_t i = 0; i < scene.aircraft_count; ++i) {
        if (krta_send(scene.host, scene.aircraft[i], CMD_TERMINATE, 0, 0, 0.0f, 0.0f) != 1)
            FailInput(scene.host, deliverable, "CMD_TERMINATE did not answer 1");
        if (krta_record(scene.host, scene.aircraft[i])->actions != nullptr)
            FailInput(scene.host, deliverable, "a table is still hung from the record");
    }
    if (krta_error_count(scene.host) != 0)
        FailInput(scene.host, deliverable, "the host recorded errors");
    KrtaMemoryStats memory = {};
    krta_memory_stats(scene.host, &memory);
    if (memory.blocks_in_use != 0 || memory.bytes_in_use != 0) {
        char why[160];
        snprintf(why, sizeof why, "%llu host blocks (%llu bytes) still in use after CMD_TERMINATE",
                 (unsigned long long)memory.blocks_in_use, (unsigned long long)memory.bytes_in_use);
        FailInput(scene.host, deliverable, why);
    }
    slip_clear_notices(scene.host);
    krta_host_destroy(scene.host);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    KeepPluginsLoaded();
    ByteReader reader = {data, size, 0};
    const uint8_t setup = TakeByte(&reader);
    const int which = setup & 1;
    const char *deliverable = kDeliverables[which];

    FuzzScene scene = {};
    scene.host = krta_host_create();
    scene.aircraft_count = (setup & 2) ? 2 : 1;
    for (uint32_t i = 0; i < scene.aircraft_count; ++i) {
        scene.aircraft[i] = AddDefaultAircraft(scene.host, deliverable);
        if (!scene.aircraft[i] || !krta_load_plugin(scene.host, scene.aircraft[i],
                                                    kPluginFiles[which]))
            FailInput(scene.host, deliverable, "the scene or the plug-in could not be set up");
    }
    krta_add_peers(scene.host);
    if (setup & 4) krta_fail_memory_after(scene.host, TakeByte(&reader));

    for (int n = 0; n < kMaxCommands && !ReaderDone(&reader); ++n)
        SendOneCommand(&reader, scene);
    CheckAndRelease(scene, deliverable);
    return 0;
}
