// This program's process id, place, terminal and clock, on POSIX and on Windows.
#include "sim/platform/this_program.h"

#include <stdio.h>

#include <filesystem>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>
#endif

// Wraps what differs between Windows and POSIX behind plain functions, each choosing its branch
// when it is compiled. The functions keep no state of their own, but the two byte-mode calls
// change a standard stream for the whole process, so they belong before the first use of that
// stream.
uint32_t ThisProcessId() {
#ifdef _WIN32
    return uint32_t(GetCurrentProcessId());
#else
    return uint32_t(getpid());
#endif
}

std::string ProgramFolder() {
#ifdef _WIN32
    char path[4096] = {};
    // One byte is held back for the terminator written next. A failed call returns 0, which makes
    // the path, and so the folder, empty.
    const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path - 1);
    path[n] = '\0';
    return std::filesystem::path(path).parent_path().string();
#else
    // With an error code the call does not throw when the link cannot be read; the result is then
    // an empty string.
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/self/exe", ec).parent_path().string();
#endif
}

std::string PluginFile(const std::string &dir, const std::string &deliverable) {
#ifdef _WIN32
    // The ending is added to the name as text, so a dot within deliverable stays: a.b gives
    // a.b.dll.
    return (std::filesystem::path(dir) / (deliverable + ".dll")).string();
#else
    return (std::filesystem::path(dir) / (deliverable + ".so")).string();
#endif
}

bool OnTerminal() {
#ifdef _WIN32
    return _isatty(_fileno(stdout)) != 0;
#else
    return isatty(fileno(stdout)) != 0;
#endif
}

void ReadStandardInputAsBytes() {
#ifdef _WIN32
    _setmode(_fileno(stdin), _O_BINARY);
#endif
}

void WriteStandardOutputAsBytes() {
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);
#endif
}

struct tm LocalTimeOf(time_t moment) {
    struct tm parts = {};
#ifdef _WIN32
    localtime_s(&parts, &moment);
#else
    localtime_r(&moment, &parts);
#endif
    return parts;
}

bool InterruptsReachChildren() {
#ifdef _WIN32
    return true;
#else
    return false;
#endif
}

bool ModuleOffset(uintptr_t address, std::string *module, uintptr_t *offset) {
#ifdef _WIN32
    HMODULE handle = nullptr;
    // The unchanged reference count means that the handle need not be released afterwards.
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<const char *>(address), &handle) ||
        !handle)
        return false;
    char path[1024] = {};
    GetModuleFileNameA(handle, path, sizeof path - 1);
    *module = std::filesystem::path(path).filename().string();
    *offset = address - reinterpret_cast<uintptr_t>(handle);
    return true;
#else
    Dl_info info = {};
    // dladdr returns 0 when the address lies in no loaded module; module and offset are then left
    // untouched.
    if (!dladdr(reinterpret_cast<void *>(address), &info) || !info.dli_fname || !info.dli_fbase)
        return false;
    *module = std::filesystem::path(info.dli_fname).filename().string();
    *offset = address - reinterpret_cast<uintptr_t>(info.dli_fbase);
    return true;
#endif
}

std::thread StartThreadApart(void (*work)(void *), void *context) {
#ifdef _WIN32
    return std::thread(work, context);
#else
    // The new thread takes the mask of the thread that starts it.
    sigset_t blocked, before;
    sigemptyset(&blocked);
    for (int number : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGSYS, SIGTRAP, SIGTERM, SIGINT})
        sigaddset(&blocked, number);
    // Blocking comes before the thread is made, so there is no moment at which the new thread
    // could take one of these signals. The caller's own mask is put back right after.
    pthread_sigmask(SIG_BLOCK, &blocked, &before);
    std::thread thread(work, context);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return thread;
#endif
}
