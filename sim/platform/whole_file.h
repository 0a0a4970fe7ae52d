// A file written whole or not at all: into a temporary file beside it, flushed to the disk,
// then renamed over it.
#ifndef KRTA_SIM_WHOLE_FILE_H
#define KRTA_SIM_WHOLE_FILE_H

#include <stdint.h>

#include <filesystem>
#include <string>

// What became of a whole file.
enum WholeFileResult : int32_t {
    WHOLE_FILE_WRITTEN = 0,
    WHOLE_FILE_NOT_OPENED = 1,    // the temporary file could not be made
    WHOLE_FILE_NOT_WRITTEN = 2,   // it could not be written, flushed or renamed (a full disk)
};
// Writes text into temporary (removed if it was there) and renames it over target. Unless
// WHOLE_FILE_WRITTEN, nothing is left behind: no temporary file, and an earlier target as it
// was.
int32_t WriteWholeFile(const std::filesystem::path &target, const std::filesystem::path &temporary,
                       const std::string &text);

#endif  // KRTA_SIM_WHOLE_FILE_H
