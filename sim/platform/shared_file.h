// A small file that two processes map to share one record (the status channel between a run's
// process and the process that started it).
#ifndef KRTA_SIM_SHARED_FILE_H
#define KRTA_SIM_SHARED_FILE_H

#include <stddef.h>
#include <stdint.h>

#include <string>

// A file of size bytes mapped into this process's memory, shared with every process that maps
// it. view is null while nothing is mapped; mapping is the platform's handle of the mapping
// (Windows), null elsewhere.
struct SharedFile {
    void *view = nullptr;
    void *mapping = nullptr;
    size_t size = 0;
};
// Why a shared file could not be had.
enum SharedFileFailure : int32_t {
    SHARED_FILE_OK = 0,
    SHARED_FILE_NOT_OPENED = 1,   // the file could not be opened (or made)
    SHARED_FILE_NOT_MAPPED = 2,   // it was opened but could not be written or mapped
};

// Maps the existing file path (UTF-8), size bytes, for reading and writing. SHARED_FILE_OK, or
// why not (nothing is then mapped; a file shorter than size is not mapped on POSIX, and grows
// to size on Windows).
int32_t MapSharedFile(const std::string &path, size_t size, SharedFile *out);
// Makes the file path (UTF-8) anew, readable by this user only, writes the size bytes at
// initial into it and maps them. SHARED_FILE_OK, or why not (nothing is then mapped; the file
// may stay, for the caller to remove).
int32_t CreateSharedFile(const std::string &path, const void *initial, size_t size, SharedFile *out);
// Unmaps it (the file stays); a file not mapped is left as it is.
void UnmapSharedFile(SharedFile *file);

#endif  // KRTA_SIM_SHARED_FILE_H
