// Fatal handlers, the end with the parent and signal names, on POSIX and on Windows.
#include "sim/platform/fatal_end.h"

#include <signal.h>
#include <stdlib.h>
#include <string.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#include <sys/prctl.h>
#include <unistd.h>
#endif

namespace {

FatalNote g_note = nullptr;   // what the handlers call

#ifdef _WIN32

// The note of an exception, taken on a thread of its own: a stack overflow leaves too little
// stack for it.
DWORD WINAPI NoteApart(void *code) {
    g_note(int32_t(uintptr_t(code)), 0);
    return 0;
}

LONG WINAPI NoteException(EXCEPTION_POINTERS *info) {
    const DWORD code = info->ExceptionRecord->ExceptionCode;
    HANDLE apart = code == EXCEPTION_STACK_OVERFLOW
                       ? CreateThread(nullptr, 1 << 20, NoteApart,
                                      reinterpret_cast<void *>(uintptr_t(code)), 0, nullptr)
                       : nullptr;
    if (apart) {
        WaitForSingleObject(apart, INFINITE);
        CloseHandle(apart);
    } else {
        g_note(int32_t(code), 0);
    }
    return EXCEPTION_EXECUTE_HANDLER;   // end the process with the exception's code, no dialog
}

#else

// Bytes below the lowest address of the main thread's stack (its guard gap), and a sixteenth of
// that above it, where a fault is taken for the stack running out.
const uintptr_t kStackEndBytes = 1 << 20;
uintptr_t g_stack_low = 0;   // the lowest address of the main thread's stack; 0: not known

// Notes where the stack of the calling thread (the main one, which calls the plug-in) ends.
void NoteStackEnd() {
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0) return;
    void *low = nullptr;
    size_t size = 0;
    if (pthread_attr_getstack(&attributes, &low, &size) == 0) g_stack_low = uintptr_t(low);
    pthread_attr_destroy(&attributes);
}

// Whether a fault at that address is the main thread's stack running out.
bool AtStackEnd(const void *address) {
    const uintptr_t at = uintptr_t(address);
    return g_stack_low > kStackEndBytes && at + kStackEndBytes >= g_stack_low &&
           at < g_stack_low + kStackEndBytes / 16;
}

// A fatal signal: noted, then the default action (the parent sees the signal itself).
void NoteSignal(int number, siginfo_t *info, void *) {
    g_note(number, number == SIGSEGV && info && AtStackEnd(info->si_addr) ? 1 : 0);
    signal(number, SIG_DFL);
    raise(number);
}

#endif

}  // namespace

void InstallFatalHandlers(FatalNote note, void (*at_exit)()) {
    g_note = note;
#ifdef _WIN32
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(NoteException);
#else
    NoteStackEnd();
    static char alternate[1 << 16];
    stack_t stack = {};
    stack.ss_sp = alternate;
    stack.ss_size = sizeof alternate;
    sigaltstack(&stack, nullptr);
    struct sigaction action = {};
    action.sa_sigaction = NoteSignal;
    action.sa_flags = SA_ONSTACK | SA_RESETHAND | SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    for (int number : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGSYS, SIGTRAP, SIGTERM})
        sigaction(number, &action, nullptr);
#endif
    atexit(at_exit);
}

bool EndWithParent(uint32_t parent_pid) {
#ifdef _WIN32
    (void)parent_pid;
    return true;
#else
    // A death signal, and a check that the parent did not end before it was set.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    return getppid() == pid_t(parent_pid);
#endif
}

std::string SignalText(int32_t number) {
#ifdef _WIN32
    (void)number;
    return std::string();
#else
    switch (number) {
    case SIGSEGV: return "SIGSEGV (segmentation fault)";
    case SIGABRT: return "SIGABRT (abort)";
    case SIGBUS: return "SIGBUS (bus error)";
    case SIGILL: return "SIGILL (illegal instruction)";
    case SIGFPE: return "SIGFPE (arithmetic error)";
    case SIGKILL: return "SIGKILL";
    case SIGTERM: return "SIGTERM";
    case SIGSYS: return "SIGSYS (bad system call)";
    case SIGTRAP: return "SIGTRAP (trap)";
    default: {
        const char *name = sigabbrev_np(number);
        return name ? std::string("SIG") + name : "signal " + std::to_string(number);
    }
    }
#endif
}
