// Whole files by rename, on POSIX (with fsync) and on Windows.
#include "sim/platform/whole_file.h"

#include <stdio.h>

#include <system_error>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

// Opens path for writing bytes, made anew.
FILE *OpenForWriting(const fs::path &path) {
#ifdef _WIN32
    return _wfopen(path.wstring().c_str(), L"wb");
#else
    return fopen(path.c_str(), "wb");
#endif
}

// Hands what file holds to the disk (not only to the system's cache); true when it did.
bool FlushToDisk(FILE *file) {
#ifdef _WIN32
    (void)file;
    return true;
#else
    return fsync(fileno(file)) == 0;
#endif
}

}  // namespace

int32_t WriteWholeFile(const fs::path &target, const fs::path &temporary, const std::string &text) {
    FILE *file = OpenForWriting(temporary);
    bool ok = file != nullptr;
    if (file) {
        ok = fwrite(text.data(), 1, text.size(), file) == text.size();
        ok = fflush(file) == 0 && ok;
        ok = FlushToDisk(file) && ok;
        ok = fclose(file) == 0 && ok;
    }
    std::error_code ec;
    if (ok) fs::rename(temporary, target, ec);
    if (ok && !ec) return WHOLE_FILE_WRITTEN;
    fs::remove(temporary, ec);
    return file ? WHOLE_FILE_NOT_WRITTEN : WHOLE_FILE_NOT_OPENED;
}
