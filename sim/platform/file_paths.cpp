// Resolving a path through its links, on POSIX and on Windows.
#include "sim/platform/file_paths.h"

#include <system_error>

#ifdef _WIN32
#include <windows.h>
#endif

namespace fs = std::filesystem;

bool ResolveFilePath(const fs::path &path, fs::path *out) {
#ifdef _WIN32
    // The file system's own final name of the open file: what every link, junction and (under
    // Wine) Unix symlink on the way leads to. Opened for no access, so nothing is read or waited on.
    const HANDLE file = CreateFileW(path.wstring().c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    std::wstring name(32768, L'\0');
    const DWORD length = GetFinalPathNameByHandleW(file, &name[0], DWORD(name.size()), FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    CloseHandle(file);
    if (length == 0 || length >= name.size()) return false;
    name.resize(length);
    if (name.compare(0, 8, L"\\\\?\\UNC\\") == 0) name = L"\\\\" + name.substr(8);
    else if (name.compare(0, 4, L"\\\\?\\") == 0) name = name.substr(4);
    *out = fs::path(name);
    return true;
#else
    std::error_code ec;
    *out = fs::canonical(path, ec);
    return !ec;
#endif
}
