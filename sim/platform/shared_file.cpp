// Shared files on POSIX (mmap of a file) and on Windows (a file mapping).
#include "sim/platform/shared_file.h"

#include <filesystem>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#ifdef _WIN32

namespace {

// Maps size bytes of the open file for writing into out; closes the file.
void MapOpenFile(HANDLE file, size_t size, SharedFile *out) {
    // The mapping is made over the handle's whole file, and size gives its length.
    HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READWRITE, 0, DWORD(size), nullptr);
    // The mapping object keeps the file open by itself, so the handle can go here whether or not
    // the mapping was made.
    CloseHandle(file);
    out->view = mapping ? MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, size) : nullptr;
    // A mapping without a view is of no use to the caller, so it is closed here, and the next line
    // leaves both fields null together.
    if (!out->view && mapping) CloseHandle(mapping);
    out->mapping = out->view ? mapping : nullptr;
}

}  // namespace

int32_t MapSharedFile(const std::string &path, size_t size, SharedFile *out) {
    *out = SharedFile();
    out->size = size;
    HANDLE file = CreateFileW(std::filesystem::u8path(path).wstring().c_str(),
                              GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    // OPEN_EXISTING makes a missing file end here instead of creating one. The caller's out then
    // has size set but no view.
    if (file == INVALID_HANDLE_VALUE) return SHARED_FILE_NOT_OPENED;
    MapOpenFile(file, size, out);
    return out->view ? SHARED_FILE_OK : SHARED_FILE_NOT_MAPPED;
}

int32_t CreateSharedFile(const std::string &path, const void *initial, size_t size, SharedFile *out) {
    *out = SharedFile();
    out->size = size;
    HANDLE file = CreateFileW(std::filesystem::u8path(path).wstring().c_str(),
                              GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (file == INVALID_HANDLE_VALUE) return SHARED_FILE_NOT_OPENED;
    DWORD wrote = 0;
    // A write that stops short counts as a failure, as does one that reports an error; the file
    // itself stays in place.
    if (!WriteFile(file, initial, DWORD(size), &wrote, nullptr) || wrote != DWORD(size)) {
        CloseHandle(file);
        return SHARED_FILE_NOT_MAPPED;
    }
    MapOpenFile(file, size, out);
    return out->view ? SHARED_FILE_OK : SHARED_FILE_NOT_MAPPED;
}

void UnmapSharedFile(SharedFile *file) {
    // Both fields are cleared afterwards, so a second call on the same SharedFile does nothing.
    if (file->view) UnmapViewOfFile(file->view);
    if (file->mapping) CloseHandle(file->mapping);
    file->view = nullptr;
    file->mapping = nullptr;
}

#else

namespace {

// Maps size bytes of the open descriptor for reading and writing into out; closes it.
void MapOpenFile(int fd, size_t size, SharedFile *out) {
    // MAP_SHARED makes writes visible to the other processes that map the file; a private mapping
    // would keep them here.
    void *view = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    // A mapping outlives the descriptor it was made from, so closing it here leaks nothing and
    // leaves the view usable.
    close(fd);
    // mmap reports failure as MAP_FAILED, which is not null, while callers test view against null.
    out->view = view == MAP_FAILED ? nullptr : view;
}

}  // namespace

int32_t MapSharedFile(const std::string &path, size_t size, SharedFile *out) {
    *out = SharedFile();
    out->size = size;
    // O_CLOEXEC keeps the descriptor out of a program started by exec in the short time before it
    // is closed.
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return SHARED_FILE_NOT_OPENED;
    // A shorter file would fault at the first read past its end.
    struct stat status = {};
    if (fstat(fd, &status) != 0 || uint64_t(status.st_size) < uint64_t(size)) {
        close(fd);
        return SHARED_FILE_NOT_MAPPED;
    }
    MapOpenFile(fd, size, out);
    return out->view ? SHARED_FILE_OK : SHARED_FILE_NOT_MAPPED;
}

int32_t CreateSharedFile(const std::string &path, const void *initial, size_t size, SharedFile *out) {
    *out = SharedFile();
    out->size = size;
    // O_TRUNC empties an earlier file, so its contents come from initial alone.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return SHARED_FILE_NOT_OPENED;
    // The write must come before the mapping: it gives the emptied file its length, and pages past
    // the end could not be touched.
    if (write(fd, initial, size) != ssize_t(size)) {
        close(fd);
        return SHARED_FILE_NOT_MAPPED;
    }
    MapOpenFile(fd, size, out);
    return out->view ? SHARED_FILE_OK : SHARED_FILE_NOT_MAPPED;
}

void UnmapSharedFile(SharedFile *file) {
    // munmap needs the length that was mapped, so size must not change between mapping and
    // unmapping.
    if (file->view) munmap(file->view, file->size);
    file->view = nullptr;
    file->mapping = nullptr;
}

#endif
