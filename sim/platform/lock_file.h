// A lock file that one process at a time holds, with a short text that names its holder:
// flock on POSIX, a byte-range lock on Windows (where the lock stops reads of the bytes it
// covers, so the byte locked lies far beyond the text).
#ifndef KRTA_SIM_LOCK_FILE_H
#define KRTA_SIM_LOCK_FILE_H

#include <stdint.h>

#include <filesystem>
#include <string>

// Opens (making it when missing) and locks the lock file at path without waiting. Returns 1
// locked (handle set), 0 held by another process (handle set, open, unlocked: its text can be
// read), -1 on an error (message set). A file that its holder removed while this call opened it
// is not taken: it opens the path again.
int TakeLock(const std::filesystem::path &path, intptr_t *handle, std::string *error);
// The text of the lock file through the open handle (at most 4 KiB).
std::string ReadLockText(intptr_t handle);
// Replaces the lock file's text.
void WriteLockText(intptr_t handle, const std::string &text);
// Releases the lock, when held, and closes the file.
void CloseLock(intptr_t handle);
// Removes the lock file (while it is still locked) and closes it: a process that opened it in
// the meantime sees that it was removed and opens the path again.
void RemoveLock(const std::filesystem::path &path, intptr_t handle);

#endif  // KRTA_SIM_LOCK_FILE_H
