// Shared files, fatal handlers and signal names, on POSIX and on Windows.
#include "sim/platform/process_end.h"

#include <signal.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>
#endif

namespace {

// Shares a fixed-size record between processes through a mapped file, and gets word out of a
// process that is about to die. One process makes the file with CreateSharedFile, another maps it
// by path with MapSharedFile, and each lets go with UnmapSharedFile. InstallFatalHandlers keeps
// the caller's note function in this pointer; the handlers call it without a null check, so it is
// set before they go in.
FatalNote g_note = nullptr;

#ifdef _WIN32

LONG WINAPI NoteException(EXCEPTION_POINTERS *info) {
    // The unsigned code is kept bit for bit, so an access violation, 0xC0000005, is noted as
    // -1073741819.
    g_note(int32_t(info->ExceptionRecord->ExceptionCode));
    return EXCEPTION_EXECUTE_HANDLER;   // end the process with the exception's code, no dialog
}

#else

// A fatal signal: noted, then the default action (the parent sees the signal itself).
void NoteSignal(int number) {
    g_note(number);
    signal(number, SIG_DFL);
    // The signal is blocked while its handler runs, so this one stays pending and ends the process
    // once the handler returns.
    raise(number);
}

#endif

}  // namespace

uint32_t ThisProcessId() {
#ifdef _WIN32
    return uint32_t(GetCurrentProcessId());
#else
    return uint32_t(getpid());
#endif
}

int32_t MapSharedFile(const std::string &path, size_t size, SharedFile *out) {
    *out = SharedFile();
    out->size = size;
#ifdef _WIN32
    const std::wstring wide = std::filesystem::u8path(path).wstring();
    HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return SHARED_FILE_NOT_OPENED;
    HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READWRITE, 0, DWORD(size), nullptr);
    CloseHandle(file);
    out->view = mapping ? MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, size) : nullptr;
    // Kept even when the view failed, so UnmapSharedFile still has to close it after
    // SHARED_FILE_NOT_MAPPED.
    out->mapping = mapping;
#else
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return SHARED_FILE_NOT_OPENED;
    void *view = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    // The mapping outlives the descriptor, so nothing but the view needs releasing later.
    close(fd);
    out->view = view == MAP_FAILED ? nullptr : view;
#endif
    return out->view ? SHARED_FILE_OK : SHARED_FILE_NOT_MAPPED;
}

int32_t CreateSharedFile(const std::string &path, const void *initial, size_t size, SharedFile *out) {
    *out = SharedFile();
    out->size = size;
#ifdef _WIN32
    HANDLE handle = CreateFileW(std::filesystem::u8path(path).wstring().c_str(),
                                GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return SHARED_FILE_NOT_OPENED;
    DWORD wrote = 0;
    WriteFile(handle, initial, DWORD(size), &wrote, nullptr);
    HANDLE mapping = CreateFileMappingW(handle, nullptr, PAGE_READWRITE, 0, DWORD(size), nullptr);
    CloseHandle(handle);
    out->view = mapping ? MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, size) : nullptr;
    out->mapping = mapping;
#else
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return SHARED_FILE_NOT_OPENED;
    // A short write is not mapped: the file was just emptied, and touching a page wholly past its
    // end would raise SIGBUS.
    const bool wrote = write(fd, initial, size) == ssize_t(size);
    void *view = wrote ? mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
    close(fd);
    out->view = view == MAP_FAILED ? nullptr : view;
#endif
    return out->view ? SHARED_FILE_OK : SHARED_FILE_NOT_MAPPED;
}

void UnmapSharedFile(SharedFile *file) {
#ifdef _WIN32
    if (file->view) UnmapViewOfFile(file->view);
    if (file->mapping) CloseHandle(file->mapping);
#else
    if (file->view) munmap(file->view, file->size);
#endif
    // Cleared so that a second call does nothing.
    file->view = nullptr;
    file->mapping = nullptr;
}

void InstallFatalHandlers(FatalNote note, void (*at_exit)(), bool with_term) {
    g_note = note;
#ifdef _WIN32
    (void)with_term;
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(NoteException);
#else
    // Static because the kernel uses it long after this function returns. sigaltstack sets it for
    // the calling thread only.
    static char alternate[1 << 16];
    stack_t stack = {};
    stack.ss_sp = alternate;
    stack.ss_size = sizeof alternate;
    sigaltstack(&stack, nullptr);
    struct sigaction action = {};
    action.sa_handler = NoteSignal;
    action.sa_flags = SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int number : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGSYS, SIGTRAP})
        sigaction(number, &action, nullptr);
    // Without with_term, SIGTERM keeps whatever action it had.
    if (with_term) sigaction(SIGTERM, &action, nullptr);
#endif
    // Runs on a normal exit only; a process ended by a signal skips it, so the note must record
    // all that such an end needs.
    atexit(at_exit);
}

bool FatalNotesAreSignals() {
#ifdef _WIN32
    return false;
#else
    return true;
#endif
}

bool EndWithParent(uint32_t parent_pid) {
#ifdef _WIN32
    (void)parent_pid;
    return true;
#else
    // Asked for before the parent is checked: a parent that died earlier sends no signal, but the
    // child then has a new parent, so getppid differs from parent_pid and the result is false. In
    // the other order, a death between the two steps would go unseen.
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
        // The abbreviation comes without its prefix: SIGHUP gives "HUP". A number with no name
        // gives null, so 200 reads "signal 200".
        const char *name = sigabbrev_np(number);
        return name ? std::string("SIG") + name : "signal " + std::to_string(number);
    }
    }
#endif
}
