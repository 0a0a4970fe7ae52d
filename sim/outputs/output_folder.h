// The output folder of one simulator call, as the outputs room keeps it: either whole or saying
// what happened (the lock file, the whole files and the file system are the platform room's).
//
// A call holds the folder's lock file for its whole length, so that a second call into the same
// folder is refused at once, naming the first. Each run is written into a staging folder beside
// its final place and moved into place when it is whole; index.json is written by rename, never
// left empty or half-written. What an earlier call wrote into the folder (its index, its runs,
// its report) is removed before this call's runs start, so that nothing of it mixes in.
//
// Run folder names made from scenario or plug-in file names are made safe here: no separators,
// no "." or "..", no names Windows reserves (CON, NUL, COM1, ...), no trailing dots or spaces;
// the folder of a run never leaves the output folder.
#ifndef KRTA_SIM_OUTPUT_FOLDER_H
#define KRTA_SIM_OUTPUT_FOLDER_H

#include <stdint.h>

#include <set>
#include <string>
#include <vector>

// Name of the lock file inside the output folder while a call holds it; it holds the process id
// and command line of that call and goes when the call ends.
extern const char *const kOutputLockName;

// A name usable as one folder on every platform, equal to name when name already is one: empty
// becomes "_"; separators, characters Windows refuses in names, control characters and bytes
// that are not well-formed UTF-8 become '_'; leading dots and trailing dots or spaces become '_';
// a name Windows reserves (CON, PRN, AUX, NUL, COM1-9, LPT1-9, with any extension) gets a '_' in
// front; a name longer than 100 bytes is cut at a character boundary.
std::string SafeFolderName(const std::string &name);

// A folder for a run, DELIVERABLE/NAME of safe names, or DELIVERABLE/NAME-2, -3, ... when an
// earlier run of this call took that one. Names that differ only in ASCII case count as taken
// (they are one folder on Windows), and so do the names the folder's own files use at its top
// (index.json, index.html, _report, the lock file). used holds the folders taken so far.
std::string MakeRunFolder(std::set<std::string> *used, const std::string &deliverable,
                          const std::string &name);

// Where a run that will end up in OUT/FOLDER is written while it is being played: the same
// folder inside the hidden OUT/.partial, on the same disk as its final place, so that moving it
// there is one rename.
std::string StagingRunDir(const std::string &out_dir, const std::string &folder);

// The output folder held by this call.
struct OutputFolder {
    std::string dir;                 // as the call named it
    intptr_t lock = -1;              // the open lock file (a descriptor or a handle); -1: none
    std::vector<std::string> runs;   // the run folders of the call (DELIVERABLE/NAME)
};

// Makes the folder when it is missing and takes its lock, writing this process's id and
// command into the lock file. When another call holds it, false with a message naming that
// call (its process id and command as it wrote them). Then removes what an earlier call left:
// the folders its index.json lists, its index.json and report files, the staging folder, and the
// run folders this call is going to write (runs). False with a message when the folder cannot
// be made, locked or cleared.
bool OpenOutputFolder(const std::string &dir, const std::string &command,
                      const std::vector<std::string> &runs, OutputFolder *folder,
                      std::string *error);

// Takes the folder's lock as OpenOutputFolder does, for a call that only adds to the folder and
// clears nothing of it (the live stand: each of its runs gets a folder of a new name).
bool LockOutputFolder(const std::string &dir, const std::string &command, OutputFolder *folder,
                      std::string *error);

// Whether the folder's lock is held by the process whose id is pid, as its lock file names it
// (the live stand's server holds its runs' folder for all its pages). False with a message
// otherwise: no call holds it, or another call does (named).
bool FolderHeldBy(const std::string &dir, const std::string &pid, std::string *error);

// This process's id as lock files name it.
std::string OwnProcessId();

// Moves the whole run from its staging folder into its final place. False with a message when
// it cannot (the staging folder is then removed).
bool CommitRun(const OutputFolder &folder, const std::string &run_folder, std::string *error);

// Removes the staging folder of a run that did not finish.
void DiscardRun(const OutputFolder &folder, const std::string &run_folder);

// Writes index.json (or another file name of the folder's top) whole: into a temporary file
// beside it, then renamed over it. False with a message, and nothing left behind (no empty or
// cut file; an earlier file of that name kept), when it cannot be written whole.
bool WriteFolderFile(const OutputFolder &folder, const std::string &name, const std::string &text,
                     std::string *error);

// Removes the staging folder and the lock file, and releases the lock.
void CloseOutputFolder(OutputFolder *folder);

#endif  // KRTA_SIM_OUTPUT_FOLDER_H
