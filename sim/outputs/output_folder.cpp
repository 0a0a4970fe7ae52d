// The output folder of one call: its lock, the staging of runs, its whole files, the clearing
// of an earlier call's output, and safe run folder names.
#include "sim/outputs/output_folder.h"

#include <string.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "sim/platform/platform.h"
#include "sim/text/text.h"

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

std::string OwnProcessId() { return std::to_string(ThisProcessId()); }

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
    const int32_t result = WriteWholeFile(target, temporary, text);
    if (result == WHOLE_FILE_WRITTEN) return true;
    *error = "cannot write " + target.u8string() +
             (result == WHOLE_FILE_NOT_WRITTEN ? " (the disk may be full)" : "") + "; nothing of it was left";
    return false;
}

void CloseOutputFolder(OutputFolder *folder) {
    if (folder->lock == -1) return;
    std::error_code ec;
    fs::remove_all(InFolder(folder->dir, kStagingFolder), ec);
    RemoveLock(InFolder(folder->dir, kOutputLockName), folder->lock);
    folder->lock = -1;
}
