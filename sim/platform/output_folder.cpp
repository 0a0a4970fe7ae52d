// The output folder of one call: its lock, the staging of runs, whole files by rename, the
// clearing of an earlier call's output, safe run folder names, and the interrupt watch.
#include "sim/platform/output_folder.h"

#include "sim/platform/child_process.h"

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "sim/text/text.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

const char *const kOutputLockName = ".krta-sim.lock";

namespace fs = std::filesystem;

namespace {

// The files of an output folder's top that are the folder's own, not a run's: the index, the
// report's index page and assets, the lock file, the index while it is written.
const char *const kTopFiles[] = {"index.json", "index.html", "_report", ".krta-sim.lock",
                                 ".index.json.tmp", ".partial"};

// The folder that holds the runs being played, each at its own folder's name inside.
const char *const kStagingFolder = ".partial";

// Longest safe folder name, bytes: with "-NNN" and the output folder's path it stays well
// within every platform's limits (255 bytes a name).
const size_t kMaxFolderBytes = 100;

// ASCII lower case of text (other bytes as they are).
std::string LowerAscii(std::string text) {
    for (char &c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

// True for a name Windows keeps for a device, with or without an extension (con, nul.txt).
bool IsReservedDeviceName(const std::string &name) {
    std::string stem = LowerAscii(name.substr(0, name.find('.')));
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    static const char *const kDevices[] = {"con", "prn", "aux", "nul"};
    for (const char *device : kDevices)
        if (stem == device) return true;
    return stem.size() == 4 && (stem.compare(0, 3, "com") == 0 || stem.compare(0, 3, "lpt") == 0) &&
           stem[3] >= '1' && stem[3] <= '9';
}

// True for a byte that no folder name may hold on some platform.
bool IsRefusedByte(unsigned char c) {
    return c < 0x20 || c == 0x7F || strchr("/\\:*?\"<>|", c) != nullptr;
}

// The path of a name inside the output folder (UTF-8 names).
fs::path InFolder(const std::string &dir, const std::string &relative) {
    return fs::u8path(dir) / fs::u8path(relative);
}

// True when folder is DELIVERABLE/NAME of two safe names: a run folder an index may name
// without leading outside the output folder.
bool IsRunFolder(const std::string &folder) {
    const size_t slash = folder.find('/');
    if (slash == std::string::npos || folder.find('/', slash + 1) != std::string::npos) return false;
    const std::string top = folder.substr(0, slash), name = folder.substr(slash + 1);
    return !top.empty() && !name.empty() && SafeFolderName(top) == top && SafeFolderName(name) == name;
}

// The run folders an earlier call's index.json lists (only those that are run folders).
std::vector<std::string> FoldersOfEarlierIndex(const std::string &dir) {
    std::vector<std::string> folders;
    std::ifstream file(InFolder(dir, "index.json"), std::ios::binary);
    if (!file) return folders;
    std::stringstream text;
    text << file.rdbuf();
    try {
        const nlohmann::json index = nlohmann::json::parse(text.str());
        for (const auto &run : index.at("runs")) {
            const std::string folder = run.at("folder").get<std::string>();
            if (IsRunFolder(folder)) folders.push_back(folder);
        }
    } catch (const nlohmann::json::exception &) {
        // An index that cannot be read names no folders; its own files still go.
    }
    return folders;
}

// Removes path and everything below it; false with a message when something stays.
bool RemoveTree(const fs::path &path, std::string *error) {
    std::error_code ec;
    fs::remove_all(path, ec);
    if (!ec) return true;
    *error = "cannot remove " + path.u8string() + " (from an earlier call): " + ec.message();
    return false;
}

// Removes what an earlier call left in dir (see OpenOutputFolder).
bool ClearEarlierOutput(const std::string &dir, const std::vector<std::string> &runs,
                        std::string *error) {
    std::vector<std::string> folders = FoldersOfEarlierIndex(dir);
    folders.insert(folders.end(), runs.begin(), runs.end());
    std::set<std::string> tops;
    for (const std::string &folder : folders) {
        tops.insert(folder.substr(0, folder.find('/')));
        if (!RemoveTree(InFolder(dir, folder), error)) return false;
    }
    for (const std::string &top : tops) {
        std::error_code ec;
        fs::remove(InFolder(dir, top), ec);  // only when it is left empty
    }
    for (const char *name : kTopFiles)
        if (strcmp(name, kOutputLockName) != 0 && !RemoveTree(InFolder(dir, name), error)) return false;
    // The report's page of each deliverable's layers (layers-NAME.html).
    std::error_code ec;
    std::vector<fs::path> pages;
    for (const fs::directory_entry &entry : fs::directory_iterator(fs::u8path(dir), ec)) {
        const std::string name = entry.path().filename().u8string();
        if (name.rfind("layers-", 0) == 0 && name.size() > 12 &&
            name.compare(name.size() - 5, 5, ".html") == 0)
            pages.push_back(entry.path());
    }
    for (const fs::path &page : pages)
        if (!RemoveTree(page, error)) return false;
    return true;
}

// --- The lock file: flock on Linux, LockFileEx on Windows ------------------------------------

// Opens and locks the lock file without waiting. Returns 1 locked (handle set), 0 held by another
// call (handle set, open, unlocked: its text can be read), -1 on an error (message set). A file
// that its holder removed while this call opened it is not taken: it opens the path again.
int TakeLock(const fs::path &path, intptr_t *handle, std::string *error);
// The text of the lock file through the open handle (at most 4 KiB).
std::string ReadLockText(intptr_t handle);
// Replaces the lock file's text.
void WriteLockText(intptr_t handle, const std::string &text);
void CloseLock(intptr_t handle);
// Removes the lock file (while it is still locked) and closes it: a call that opened it in the
// meantime sees that it was removed and opens the path again.
void RemoveLock(const fs::path &path, intptr_t handle);
// This process's id.
long ProcessId();

#ifdef _WIN32

// The byte range locked: one byte far beyond the text, so that the text stays readable to the
// call that is refused (a Windows lock also stops reads of the bytes it covers).
const DWORD kLockOffsetHigh = 1;

// True when the file is marked to be removed once its last handle closes.
bool DeletePending(HANDLE file) {
    FILE_STANDARD_INFO info = {};
    return GetFileInformationByHandleEx(file, FileStandardInfo, &info, sizeof info) &&
           info.DeletePending;
}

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

long ProcessId() { return long(GetCurrentProcessId()); }

#else

// True when the open file is still the one at path.
bool StillAt(int fd, const fs::path &path) {
    struct stat open_file = {}, at_path = {};
    return fstat(fd, &open_file) == 0 && stat(path.c_str(), &at_path) == 0 &&
           open_file.st_dev == at_path.st_dev && open_file.st_ino == at_path.st_ino;
}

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

long ProcessId() { return long(getpid()); }

#endif

// --- Interrupts ---------------------------------------------------------------------------

// The interrupt the call ended by (0: none), whether this process received it or a child died of it.
std::atomic<int> g_interrupt_signal{0};
// Interrupts this process received.
std::atomic<int> g_interrupts_received{0};

#ifdef _WIN32

BOOL WINAPI NoteConsoleInterrupt(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
    // A second interrupt: not handled here, so the process ends as it would have.
    if (g_interrupts_received.fetch_add(1) != 0) return FALSE;
    int expected = 0;
    g_interrupt_signal.compare_exchange_strong(expected, SIGINT);
    EndChildrenForInterruption(SIGINT);
    return TRUE;
}

#else

void NoteInterrupt(int signal_number) {
    if (g_interrupts_received.fetch_add(1) == 0) {
        int expected = 0;
        g_interrupt_signal.compare_exchange_strong(expected, signal_number);
        EndChildrenForInterruption(signal_number);   // each run's process ends with it
        return;
    }
    // A second interrupt ends the process as the signal would have.
    ::signal(signal_number, SIG_DFL);
    raise(signal_number);
}

#endif

}  // namespace

std::string SafeFolderName(const std::string &name) {
    std::string safe;
    for (size_t at = 0; at < name.size();) {
        const size_t bad = FindBadUtf8(name.substr(at, 4));
        if (bad == 0) {
            safe.push_back('_');
            ++at;
            continue;
        }
        const unsigned char c = static_cast<unsigned char>(name[at]);
        size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        if (safe.size() + length > kMaxFolderBytes) break;
        if (length == 1 && IsRefusedByte(c)) safe.push_back('_');
        else safe.append(name, at, length);
        at += length;
    }
    for (size_t i = 0; i < safe.size() && safe[i] == '.'; ++i) safe[i] = '_';
    for (size_t i = safe.size(); i > 0 && (safe[i - 1] == '.' || safe[i - 1] == ' '); --i)
        safe[i - 1] = '_';
    if (safe.empty()) safe = "_";
    if (IsReservedDeviceName(safe)) safe.insert(0, "_");
    return safe;
}

std::string MakeRunFolder(std::set<std::string> *used, const std::string &deliverable,
                          const std::string &name) {
    if (used->empty())
        for (const char *top : kTopFiles) used->insert(LowerAscii(top));
    std::string top = SafeFolderName(deliverable);
    for (int32_t n = 2; used->count(LowerAscii(top)) && !used->count(LowerAscii(top) + "/"); ++n)
        top = SafeFolderName(deliverable) + "-" + std::to_string(n);
    used->insert(LowerAscii(top) + "/");
    const std::string base = top + "/" + SafeFolderName(name);
    std::string folder = base;
    for (int32_t n = 2; used->count(LowerAscii(folder)); ++n) folder = base + "-" + std::to_string(n);
    used->insert(LowerAscii(folder));
    return folder;
}

std::string StagingRunDir(const std::string &out_dir, const std::string &folder) {
    return (fs::u8path(out_dir) / kStagingFolder / fs::u8path(folder)).u8string();
}

namespace {

// The refusal of a call into the folder that another call holds, naming it by its lock file's text.
std::string HeldMessage(const std::string &dir, std::string other) {
    while (!other.empty() && (other.back() == '\n' || other.back() == '\r')) other.pop_back();
    return "the output folder " + dir + " is being written by another call (" +
           (other.empty() ? std::string("which has not yet written its name") : TextExcerpt(other, 300)) +
           "); wait for it to end, or give this call another folder with --out";
}

// The first words of a lock file's text: the holder's process id.
std::string HolderWords(const std::string &pid) { return "pid " + pid + ": "; }

}  // namespace

bool LockOutputFolder(const std::string &dir, const std::string &command, OutputFolder *folder,
                      std::string *error) {
    std::error_code ec;
    fs::create_directories(fs::u8path(dir), ec);
    if (!fs::is_directory(fs::u8path(dir), ec)) {
        *error = "cannot make the output folder " + dir + (ec ? ": " + ec.message() : "");
        return false;
    }
    intptr_t handle = -1;
    const int taken = TakeLock(InFolder(dir, kOutputLockName), &handle, error);
    if (taken < 0) return false;
    if (taken == 0) {
        *error = HeldMessage(dir, ReadLockText(handle));
        CloseLock(handle);
        return false;
    }
    WriteLockText(handle, HolderWords(OwnProcessId()) + command + "\n");
    folder->dir = dir;
    folder->lock = handle;
    return true;
}

bool OpenOutputFolder(const std::string &dir, const std::string &command,
                      const std::vector<std::string> &runs, OutputFolder *folder,
                      std::string *error) {
    if (!LockOutputFolder(dir, command, folder, error)) return false;
    folder->runs = runs;
    if (!ClearEarlierOutput(dir, runs, error)) {
        CloseOutputFolder(folder);
        return false;
    }
    return true;
}

bool FolderHeldBy(const std::string &dir, const std::string &pid, std::string *error) {
    const fs::path lock_path = InFolder(dir, kOutputLockName);
    intptr_t handle = -1;
    const int taken = TakeLock(lock_path, &handle, error);
    if (taken < 0) return false;
    if (taken == 1) {
        RemoveLock(lock_path, handle);
        *error = "the output folder " + dir + " is not held by process " + pid + ", which was to hold it";
        return false;
    }
    const std::string text = ReadLockText(handle);
    CloseLock(handle);
    if (text.rfind(HolderWords(pid), 0) == 0) return true;
    *error = HeldMessage(dir, text);
    return false;
}

std::string OwnProcessId() { return std::to_string(ProcessId()); }

bool CommitRun(const OutputFolder &folder, const std::string &run_folder, std::string *error) {
    const fs::path staged = fs::u8path(StagingRunDir(folder.dir, run_folder));
    const fs::path final_place = InFolder(folder.dir, run_folder);
    std::error_code ec;
    fs::remove_all(final_place, ec);
    fs::create_directories(final_place.parent_path(), ec);
    fs::rename(staged, final_place, ec);
    if (!ec) return true;
    *error = "cannot move the run into " + final_place.u8string() + ": " + ec.message();
    DiscardRun(folder, run_folder);
    return false;
}

void DiscardRun(const OutputFolder &folder, const std::string &run_folder) {
    std::error_code ec;
    fs::remove_all(fs::u8path(StagingRunDir(folder.dir, run_folder)), ec);
}

bool WriteFolderFile(const OutputFolder &folder, const std::string &name, const std::string &text,
                     std::string *error) {
    const fs::path target = InFolder(folder.dir, name);
    const fs::path temporary = InFolder(folder.dir, "." + name + ".tmp");
    FILE *file = nullptr;
#ifdef _WIN32
    file = _wfopen(temporary.wstring().c_str(), L"wb");
#else
    file = fopen(temporary.c_str(), "wb");
#endif
    bool ok = file != nullptr;
    if (file) {
        ok = fwrite(text.data(), 1, text.size(), file) == text.size();
        ok = fflush(file) == 0 && ok;
#ifndef _WIN32
        ok = fsync(fileno(file)) == 0 && ok;
#endif
        ok = fclose(file) == 0 && ok;
    }
    std::error_code ec;
    if (ok) fs::rename(temporary, target, ec);
    if (ok && !ec) return true;
    fs::remove(temporary, ec);
    *error = "cannot write " + target.u8string() + (file ? " (the disk may be full)" : "") +
             "; nothing of it was left";
    return false;
}

void CloseOutputFolder(OutputFolder *folder) {
    if (folder->lock == -1) return;
    std::error_code ec;
    fs::remove_all(InFolder(folder->dir, kStagingFolder), ec);
    RemoveLock(InFolder(folder->dir, kOutputLockName), folder->lock);
    folder->lock = -1;
}

void WatchInterrupts() {
#ifdef _WIN32
    SetConsoleCtrlHandler(NoteConsoleInterrupt, TRUE);
#else
    struct sigaction action = {};
    action.sa_handler = NoteInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &action, nullptr);
#endif
}

bool Interrupted() { return g_interrupt_signal.load() != 0; }

int InterruptedStatus() { return 128 + g_interrupt_signal.load(); }

bool NoteChildInterrupt(int status) {
#ifdef _WIN32
    const int signal_number = SIGINT;
    if (DWORD(status) != DWORD(STATUS_CONTROL_C_EXIT)) return false;
#else
    const int signal_number = status - 128;
#ifdef _WIN32
    if (signal_number != SIGINT) return false;   // no SIGHUP there; a console's Ctrl-C only
#else
    if (signal_number != SIGINT && signal_number != SIGTERM && signal_number != SIGHUP) return false;
#endif
#endif
    int expected = 0;
    g_interrupt_signal.compare_exchange_strong(expected, signal_number);
    return true;
}
