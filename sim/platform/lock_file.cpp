// Lock files: flock on POSIX, LockFileEx on Windows.
#include "sim/platform/lock_file.h"

#include <errno.h>
#include <string.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

#ifdef _WIN32

namespace {

// The byte range locked: one byte far beyond the text, so that the text stays readable to the
// call that is refused (a Windows lock also stops reads of the bytes it covers).
const DWORD kLockOffsetHigh = 1;

// True when the file is marked to be removed once its last handle closes.
bool DeletePending(HANDLE file) {
    FILE_STANDARD_INFO info = {};
    return GetFileInformationByHandleEx(file, FileStandardInfo, &info, sizeof info) &&
           info.DeletePending;
}

}  // namespace

int TakeLock(const fs::path &path, intptr_t *handle, std::string *error) {
    for (int attempt = 0; attempt < 200; ++attempt) {
        HANDLE file = CreateFileW(path.wstring().c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            const DWORD why = GetLastError();
            if (why == ERROR_ACCESS_DENIED) {  // being removed by the call that held it
                Sleep(10);
                continue;
            }
            *error = "cannot open the lock file " + path.u8string() + " (Windows error " +
                     std::to_string(why) + ")";
            return -1;
        }
        *handle = intptr_t(file);
        OVERLAPPED at = {};
        at.OffsetHigh = kLockOffsetHigh;
        if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
            if (!DeletePending(file)) return 1;
            UnlockFileEx(file, 0, 1, 0, &at);
            CloseHandle(file);
            Sleep(10);
            continue;
        }
        const DWORD why = GetLastError();
        if (why == ERROR_LOCK_VIOLATION || why == ERROR_IO_PENDING) return 0;
        *error = "cannot lock " + path.u8string() + " (Windows error " + std::to_string(why) + ")";
        CloseHandle(file);
        *handle = -1;
        return -1;
    }
    *error = "cannot take the lock file " + path.u8string() + ": it keeps being removed";
    return -1;
}

std::string ReadLockText(intptr_t handle) {
    char buffer[4096];
    DWORD got = 0;
    OVERLAPPED at = {};
    if (!ReadFile(HANDLE(handle), buffer, sizeof buffer, &got, &at)) return std::string();
    return std::string(buffer, got);
}

void WriteLockText(intptr_t handle, const std::string &text) {
    HANDLE file = HANDLE(handle);
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    SetEndOfFile(file);
    DWORD written = 0;
    WriteFile(file, text.data(), DWORD(text.size()), &written, nullptr);
}

void CloseLock(intptr_t handle) {
    OVERLAPPED at = {};
    at.OffsetHigh = kLockOffsetHigh;
    UnlockFileEx(HANDLE(handle), 0, 1, 0, &at);
    CloseHandle(HANDLE(handle));
}

void RemoveLock(const fs::path &path, intptr_t handle) {
    DeleteFileW(path.wstring().c_str());
    CloseLock(handle);
}

#else

namespace {

// True when the open file is still the one at path.
bool StillAt(int fd, const fs::path &path) {
    struct stat open_file = {}, at_path = {};
    return fstat(fd, &open_file) == 0 && stat(path.c_str(), &at_path) == 0 &&
           open_file.st_dev == at_path.st_dev && open_file.st_ino == at_path.st_ino;
}

}  // namespace

int TakeLock(const fs::path &path, intptr_t *handle, std::string *error) {
    for (int attempt = 0; attempt < 200; ++attempt) {
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) {
            *error = "cannot open the lock file " + path.u8string() + ": " + strerror(errno);
            return -1;
        }
        *handle = fd;
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            if (StillAt(fd, path)) return 1;
            close(fd);  // its holder removed it before it let go: take the one there now
            continue;
        }
        if (errno == EWOULDBLOCK) return 0;
        *error = "cannot lock " + path.u8string() + ": " + strerror(errno);
        close(fd);
        *handle = -1;
        return -1;
    }
    *error = "cannot take the lock file " + path.u8string() + ": it keeps being removed";
    return -1;
}

std::string ReadLockText(intptr_t handle) {
    char buffer[4096];
    const ssize_t got = pread(int(handle), buffer, sizeof buffer, 0);
    return got > 0 ? std::string(buffer, size_t(got)) : std::string();
}

void WriteLockText(intptr_t handle, const std::string &text) {
    if (ftruncate(int(handle), 0) != 0) return;
    if (pwrite(int(handle), text.data(), text.size(), 0) < 0) return;
}

void CloseLock(intptr_t handle) { close(int(handle)); }

void RemoveLock(const fs::path &path, intptr_t handle) {
    unlink(path.c_str());
    CloseLock(handle);
}

#endif
