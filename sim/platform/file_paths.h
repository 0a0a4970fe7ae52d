// Paths as the platform's file system resolves them.
#ifndef KRTA_SIM_FILE_PATHS_H
#define KRTA_SIM_FILE_PATHS_H

#include <filesystem>

// The path of the file or folder path names with every link on the way followed (on Windows,
// as the file system names the open file); false when it does not exist or cannot be opened.
bool ResolveFilePath(const std::filesystem::path &path, std::filesystem::path *out);

#endif  // KRTA_SIM_FILE_PATHS_H
