// Plug-ins of this host made only for the tests of the simulator's own safety: each does one
// hostile thing, chosen by the KRTA_HOSTILE macro it is built with, and is otherwise the tiny
// sound plug-in (it looks up "nosegear" at CMD_INIT and answers 0). Command 27 is where the
// ones that misbehave in a command do it.
#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <thread>

#include "core/host_api.h"

#ifdef _WIN32
#include <process.h>
#define KRTA_QUICK_EXIT(status) _exit(status)
#else
#include <unistd.h>
#define KRTA_QUICK_EXIT(status) _exit(status)
#endif

namespace {

enum Hostility {
    CRASH_AT_LOAD = 1,     // a write through a null address while the module is loaded
    CRASH_AT_INIT,         // ... in CMD_INIT
    CRASH_IN_COMMAND,      // ... in command 27
    CRASH_IN_TEARDOWN,     // ... in CMD_TERMINATE
    ABORT_IN_COMMAND,      // abort() in command 27
    EXIT_IN_COMMAND,       // exit(0) in command 27
    QUICK_EXIT_IN_COMMAND, // _exit(0) in command 27
    LOOP_IN_COMMAND,       // never returns from command 27
    SLEEP_IN_COMMAND,      // returns from command 27 after 30 s
    PRINTS,                // writes event-like lines to its standard output on every command
    THREAD_CALLS_HOST,     // a thread of its own calls the host while CMD_INIT waits for it
    OVERFLOW_IN_COMMAND,   // recursion without end in command 27 (a stack overflow)
};

int *volatile g_nowhere = nullptr;  // volatile: the write through it stays in the code
uint32_t g_strut;

// Writes through a null address.
void Crash() { *g_nowhere = 1; }

// Recurses until the stack is gone: the endless recursion is the fault this plug-in plays.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winfinite-recursion"
int Recurse(volatile int depth) {
    volatile char room[4096];
    room[0] = char(depth);
    return Recurse(depth + 1) + room[0];
}
#pragma GCC diagnostic pop

#if KRTA_HOSTILE == 1  // CRASH_AT_LOAD (the preprocessor sees no enumerators)
struct CrashWhenLoaded {
    CrashWhenLoaded() { Crash(); }
} g_crash_when_loaded;
#endif

// What the plug-in does on a command of its hostility; the sound answer otherwise.
void Misbehave(uint32_t host, uint32_t object, int32_t command) {
    const int hostility = KRTA_HOSTILE;
    if (hostility == PRINTS) {
        printf("{\"event\":\"end\",\"forged\":1}\n");
        fflush(stdout);
    }
    if (command == CMD_INIT && hostility == CRASH_AT_INIT) Crash();
    if (command == CMD_TERMINATE && hostility == CRASH_IN_TEARDOWN) Crash();
    if (command == CMD_INIT && hostility == THREAD_CALLS_HOST) {
        std::thread([host, object] { KRTAL_SearchLayer(host, object, L"nosegear"); }).join();
    }
    if (command != 27) return;
    switch (hostility) {
    case CRASH_IN_COMMAND: Crash(); break;
    case ABORT_IN_COMMAND: abort();
    case EXIT_IN_COMMAND: exit(0);
    case QUICK_EXIT_IN_COMMAND: KRTA_QUICK_EXIT(0);
    case LOOP_IN_COMMAND:
        for (volatile int spin = 0;; spin = spin + 1) {
        }
    case SLEEP_IN_COMMAND: std::this_thread::sleep_for(std::chrono::seconds(30)); break;
    case OVERFLOW_IN_COMMAND: Recurse(0); break;
    default: break;
    }
}

}  // namespace

extern "C" KRTA_EXPORT uint32_t KRTA_CALL KRTAACTIONINTERFACE(uint32_t host, uint32_t object,
                                                              tagKRTAFILE *record) {
    Misbehave(host, object, record->command);
    if (record->command == CMD_INIT) g_strut = KRTAL_SearchLayer(host, object, L"nosegear");
    return record->command == CMD_INIT ? 1u : 0u;
}
