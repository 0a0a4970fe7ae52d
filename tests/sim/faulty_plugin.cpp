// Plug-ins of this host made only for the tests of `krta-sim validate`: a sound one that keeps
// its state per aircraft in a block of host memory (it turns "nosegear" about x by param3
// degrees on command 27), and, built with KRTA_FAULT set, the same with one planted fault:
//   1 leak             takes a second block at CMD_INIT and never gives it back
//   2 late-allocation  takes (and gives back) a block on command 27
//   3 nan              the advance after a slot command divides the time since it by the step
//                      (0/0 on an advance of 0 ms)
//   4 unknown-handle   shows a layer it never looked up on command 31
//   5 shared-state     keeps the strut's handle in one variable for every aircraft, and turns
//                      the strut by param3 on every slot command
//   6 non-deterministic answers command 28 with the clock's nanoseconds
//   7 crash            writes through a null address on command 13
//   8 hang             never returns from command 14
//   9 starved-leak     takes two blocks at CMD_INIT and keeps the first when the second is refused
//  10 cxx-entry        its entry point has a C++ name (not declared extern "C")
//  11 other-entry      its entry point is exported under another name
//  12 init-answer      answers CMD_INIT with 0
//  13 terminate-answer answers CMD_TERMINATE with 0
//  14 crash-at-init    writes through a null address in CMD_INIT
//  15 crash-at-load    writes through a null address while its module is loaded
#include <stdint.h>

#include <chrono>

#include "core/host_api.h"

#ifndef KRTA_FAULT
#define KRTA_FAULT 0
#endif

namespace {

// What the plug-in keeps for one aircraft, in a block of host memory the record points at.
struct AircraftState {
    uint32_t strut;            // "nosegear", 0 when the scene lacks it
    int32_t pending;           // a slot command came since the last advance
    float since_command_ms;    // clock time since the last slot command
    void *spare;               // the second block of the faults that take one
};

uint32_t g_shared_strut;       // the shared-state fault's one handle for every aircraft
volatile int32_t *volatile g_nowhere = nullptr;   // the crashes write through it

#if KRTA_FAULT == 15
struct CrashWhenLoaded {
    CrashWhenLoaded() { *g_nowhere = 1; }
} g_crash_when_loaded;
#endif

AircraftState *StateOf(tagKRTAFILE *record) { return reinterpret_cast<AircraftState *>(record->actions); }

// CMD_INIT: the state block, the strut looked up; 1.
uint32_t Start(uint32_t host, uint32_t object, tagKRTAFILE *record) {
    if (KRTA_FAULT == 14) *g_nowhere = 1;
    AircraftState *state = static_cast<AircraftState *>(KRTA_AllocMemory(host, sizeof(AircraftState)));
    if (!state) return 0;
    state->strut = KRTAL_SearchLayer(host, object, L"nosegear");
    g_shared_strut = state->strut;
    if (KRTA_FAULT == 1 || KRTA_FAULT == 9) {
        state->spare = KRTA_AllocMemory(host, 16);
        if (!state->spare && KRTA_FAULT == 9) return 0;
    }
    record->actions = reinterpret_cast<ActionTable *>(state);
    return KRTA_FAULT == 12 ? 0 : 1;
}

// CMD_TERMINATE: the state block given back; 1.
uint32_t Stop(uint32_t host, tagKRTAFILE *record) {
    AircraftState *state = StateOf(record);
    if (state && KRTA_FAULT == 9) KRTA_FreeMemory(host, state->spare);
    if (state) KRTA_FreeMemory(host, state);
    record->actions = nullptr;
    return KRTA_FAULT == 13 ? 0 : 1;
}

// Command 27: the strut turned about x by param3 degrees.
void TurnStrut(uint32_t host, const AircraftState *state, float degrees) {
    const float rotation[4] = {degrees, 0.0f, 0.0f, 0.0f};
    const uint32_t strut = KRTA_FAULT == 5 ? g_shared_strut : state->strut;
    if (strut) KRTAL_MoveLayer(host, strut, nullptr, rotation, 0, 0, 0);
}

// CMD_ADVANCE: after a slot command, the strut placed at the rate since it (the nan fault).
void Advance(uint32_t host, AircraftState *state, int32_t step_ms) {
    if (step_ms > 0) state->since_command_ms += float(step_ms);
    if (KRTA_FAULT == 3 && state->pending && step_ms >= 0) {
        const float rotation[4] = {state->since_command_ms / float(step_ms), 0.0f, 0.0f, 0.0f};
        if (state->strut) KRTAL_MoveLayer(host, state->strut, nullptr, rotation, 0, 0, 0);
    }
    state->pending = 0;
}

// A slot command (code >= 1).
uint32_t Command(uint32_t host, AircraftState *state, const tagKRTAFILE *record) {
    state->pending = 1;
    state->since_command_ms = 0.0f;
    if (KRTA_FAULT == 5) TurnStrut(host, state, record->param3);
    switch (record->command) {
    case 27:
        if (KRTA_FAULT == 2) KRTA_FreeMemory(host, KRTA_AllocMemory(host, 8));
        TurnStrut(host, state, record->param3);
        return 0;
    case 28:
        if (KRTA_FAULT == 6)
            return uint32_t(std::chrono::steady_clock::now().time_since_epoch().count());
        return 0;
    case 31:
        if (KRTA_FAULT == 4 && record->param1) KRTAL_SwitchLayer(host, 0x7FFF0000u, 1);
        return 0;
    case 13:
        if (KRTA_FAULT == 7) *g_nowhere = 1;
        return 0;
    case 14:
        if (KRTA_FAULT == 8)
            for (volatile int32_t forever = 1; forever;) {
            }
        return 0;
    default: return 0;
    }
}

}  // namespace

#if KRTA_FAULT == 10
KRTA_EXPORT uint32_t KRTA_CALL KRTAACTIONINTERFACE(uint32_t host, uint32_t object, tagKRTAFILE *record) {
#elif KRTA_FAULT == 11
extern "C" KRTA_EXPORT uint32_t KRTA_CALL ActionInterface(uint32_t host, uint32_t object, tagKRTAFILE *record) {
#else
extern "C" KRTA_EXPORT uint32_t KRTA_CALL KRTAACTIONINTERFACE(uint32_t host, uint32_t object,
                                                              tagKRTAFILE *record) {
#endif
    if (record->command == CMD_INIT) return Start(host, object, record);
    if (record->command == CMD_TERMINATE) return Stop(host, record);
    AircraftState *state = StateOf(record);
    if (!state) return 0;
    if (record->command == CMD_ADVANCE) {
        Advance(host, state, int32_t(record->param1));
        return 0;
    }
    if (record->command >= 1) return Command(host, state, record);
    return 0;
}
