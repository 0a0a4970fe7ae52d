// A process's end on its platform: a small file two processes map to share one record, the
// handlers that note a fatal signal (POSIX) or an unhandled exception (Windows) before the
// process ends, the end of a child with its parent, and the names of the signals.
#ifndef KRTA_SIM_PROCESS_END_H
#define KRTA_SIM_PROCESS_END_H

#include <stddef.h>
#include <stdint.h>

#include <string>

// This process's id.
uint32_t ThisProcessId();

// A file of size bytes mapped into this process's memory, shared with every process that maps
// it. view is null when it is not mapped; mapping is the platform's handle of the mapping
// (Windows), null elsewhere.
struct SharedFile {
    void *view = nullptr;
    void *mapping = nullptr;
    size_t size = 0;
};
// Why a shared file could not be had.
enum SharedFileFailure { SHARED_FILE_OK = 0, SHARED_FILE_NOT_OPENED, SHARED_FILE_NOT_MAPPED };

// Maps the existing file path (UTF-8), size bytes read and write. SHARED_FILE_OK, or why not.
int32_t MapSharedFile(const std::string &path, size_t size, SharedFile *out);
// Makes the file path (UTF-8) anew, writes the size bytes of initial into it and maps them.
// SHARED_FILE_OK, or why not (out then holds what must still be unmapped).
int32_t CreateSharedFile(const std::string &path, const void *initial, size_t size, SharedFile *out);
// Unmaps it (the file stays).
void UnmapSharedFile(SharedFile *file);

// Called by the fatal handlers with the signal's number (POSIX) or the exception's code
// (Windows); the process then ends as it would have without the handler.
typedef void (*FatalNote)(int32_t signal_or_code);
// Installs the fatal handlers on a stack of their own (a stack overflow is noted too):
// SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGSYS and SIGTRAP, SIGTERM as well when
// with_term (the watchdog's first word to a stuck child); on Windows the unhandled-exception
// filter, with the error dialogs off. at_exit is registered with atexit().
void InstallFatalHandlers(FatalNote note, void (*at_exit)(), bool with_term);
// Whether what the fatal handlers note is a signal number (POSIX) rather than an exception
// code (Windows).
bool FatalNotesAreSignals();
// Makes this process end when its parent parent_pid does (Linux: a death signal; on Windows
// the parent's job object does it). False when the parent has already gone.
bool EndWithParent(uint32_t parent_pid);
// A signal's name and meaning ("SIGSEGV (segmentation fault)"); empty on Windows, where an
// end has no signal.
std::string SignalText(int32_t number);

#endif  // KRTA_SIM_PROCESS_END_H
