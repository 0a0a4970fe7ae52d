// This program's place, terminal and clock, on POSIX and on Windows.
#include "sim/platform/this_program.h"

#include <stdio.h>

#include <filesystem>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

std::string ProgramFolder() {
#ifdef _WIN32
    char path[4096] = {};
    const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path - 1);
    path[n] = '\0';
    return std::filesystem::path(path).parent_path().string();
#else
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/self/exe", ec).parent_path().string();
#endif
}

std::string PluginFile(const std::string &dir, const std::string &deliverable) {
#ifdef _WIN32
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
