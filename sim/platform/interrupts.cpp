// Interrupts noted, on POSIX and on Windows.
#include "sim/platform/interrupts.h"

#include <signal.h>

#include <atomic>

#include "sim/platform/child_process.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// The interrupt the call ended by (0: none), whether this process received it or a child died of it.
std::atomic<int> g_interrupt_signal{0};
// Interrupts this process received.
std::atomic<int> g_interrupts_received{0};

#ifdef _WIN32

BOOL WINAPI NoteConsoleInterrupt(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
    // A second interrupt: not handled here, so the process ends as it would have.
    if (g_interrupts_received.fetch_add(1) != 0) return FALSE;
    int expected = 0;
    g_interrupt_signal.compare_exchange_strong(expected, SIGINT);
    EndChildrenForInterruption(SIGINT);
    return TRUE;
}

#else

void NoteInterrupt(int signal_number) {
    if (g_interrupts_received.fetch_add(1) == 0) {
        int expected = 0;
        g_interrupt_signal.compare_exchange_strong(expected, signal_number);
        EndChildrenForInterruption(signal_number);   // each run's process ends with it
        return;
    }
    // A second interrupt ends the process as the signal would have.
    ::signal(signal_number, SIG_DFL);
    raise(signal_number);
}

#endif

}  // namespace

void WatchInterrupts() {
#ifdef _WIN32
    SetConsoleCtrlHandler(NoteConsoleInterrupt, TRUE);
#else
    struct sigaction action = {};
    action.sa_handler = NoteInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &action, nullptr);
#endif
}

bool Interrupted() { return g_interrupt_signal.load() != 0; }

int InterruptedStatus() { return 128 + g_interrupt_signal.load(); }

bool NoteChildInterrupt(int status) {
#ifdef _WIN32
    // No SIGHUP there: a console's Ctrl-C only.
    const int signal_number = SIGINT;
    if (DWORD(status) != DWORD(STATUS_CONTROL_C_EXIT)) return false;
#else
    const int signal_number = status - 128;
    if (signal_number != SIGINT && signal_number != SIGTERM && signal_number != SIGHUP) return false;
#endif
    int expected = 0;
    g_interrupt_signal.compare_exchange_strong(expected, signal_number);
    return true;
}
