// The status channel between a process that runs a plug-in and the process that started it: a
// small shared file the child rewrites before and after every call into the plug-in, so that
// the parent can tell where the child was when it crashed, and whether it still moves (the
// watchdog). The parent makes the file, the child maps it; both read one record.
#ifndef KRTA_SIM_RUN_STATUS_H
#define KRTA_SIM_RUN_STATUS_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "sim/platform/platform.h"

// Where the child is.
enum RunPhase : int32_t {
    RUN_PHASE_STARTING = 0,   // reading its scenario and scene; no plug-in code has run
    RUN_PHASE_LOADING = 1,    // the plug-in module is being loaded (its initialisers run)
    RUN_PHASE_COMMAND = 2,    // a command is in the plug-in (code, frame, line say which)
    RUN_PHASE_BETWEEN = 3,    // the simulator's own work between two commands
    RUN_PHASE_TEARDOWN = 4,   // the teardown check's command in the plug-in (code says which)
    RUN_PHASE_DONE = 5,       // the child's work is over; it only writes its answer and ends
    RUN_PHASE_PROBE = 6,      // the probe of the names the plug-in looks up: loading it, or
                              // its CMD_INIT or CMD_TERMINATE on a scratch host (code says which)
};

enum : uint32_t {
    kRunStatusMagic = 0x5453524bu,   // "KRST"
    kRunStatusFormat = 2,
    kRunStatusCalls = 6,             // newest host calls kept
    kRunStatusCallBytes = 24,
    kRunStatusFileBytes = 160,
    kRunStatusPluginBytes = 64,
};

// The shared record. Written by the child only (the parent sets magic, format and parent_pid
// before the child starts); beats changes at every change of place, so a beat that stays the
// same over the watchdog's limit means the child is stuck.
struct RunStatusRecord {
    uint32_t magic;
    uint32_t format;
    uint32_t parent_pid;             // the starting process (the child ends when it is gone)
    volatile uint32_t beats;
    volatile int32_t phase;          // RunPhase
    int32_t code;                    // command code in flight (or last sent)
    int64_t frame;                   // frame that command belongs to
    int64_t time_ms;                 // clock of the run at that command
    int32_t line;                    // scenario line of the command; 0: sent by the host itself
    int32_t signal;                  // signal or exception code the child's crash handler saw; 0: none
    int32_t calls_used;              // entries of calls that hold a name (newest last)
    int32_t stack_overflow;          // 1: the fault the crash handler saw was at the end of the
                                     // stack (Linux; Windows names its own exception)
    char file[kRunStatusFileBytes];  // scenario file that line is in
    char plugin[kRunStatusPluginBytes];  // file name of the plug-in loaded last
    char calls[kRunStatusCalls][kRunStatusCallBytes];  // newest host calls, oldest first
};
static_assert(sizeof(RunStatusRecord) ==
                  56 + kRunStatusFileBytes + kRunStatusPluginBytes + kRunStatusCalls * kRunStatusCallBytes,
              "the record is read by another process of another build: no padding");
static_assert(offsetof(RunStatusRecord, frame) == 24, "frame follows code");
static_assert(offsetof(RunStatusRecord, file) == 56, "the text fields follow the numbers");

// --- The child's side ---------------------------------------------------------------------------

// Maps the status file the parent made and checks its magic and format; installs the crash
// handlers that note the signal (a stack overflow told apart where the platform can tell) and
// the calls in flight, and ends this process when the parent is gone (Linux). False with a message when the file is not a status file.
bool AttachRunStatus(const std::string &path, std::string *error);
// Whether this process reports to a parent, and the status file it reports in.
bool HasRunStatus();
const std::string &RunStatusPath();
// The scenario file the following commands' lines are in.
void NoteStatusFile(const std::string &file);
// The host whose call log the crash handler reads (0: none; a new host starts its own list of
// newest calls), and the plug-in file it loads.
void NoteStatusHost(uint32_t host);
void NoteStatusPlugin(const std::string &path);
// What the crash handlers call first, before the process ends (the run's trace handed to its
// files); null: nothing.
typedef void (*CrashFlush)(void *context);
void NoteStatusFlush(CrashFlush flush, void *context);
// Before a call into the plug-in: its phase, command code, frame, clock and scenario line.
void NoteStatusEnter(int32_t phase, int32_t code, int64_t frame, int64_t time_ms, int32_t line);
// After it: back to the simulator's own work, the newest calls of the host's log that the call
// made kept (the log's entries from before it are not the call's).
void NoteStatusLeave(uint32_t host);
// The child's work is over (what ends the process from now on is not the plug-in's doing).
void NoteStatusDone();

// --- The parent's side --------------------------------------------------------------------------

// A status file made for one child, mapped.
struct RunStatusFile {
    std::string path;
    RunStatusRecord *record = nullptr;   // the mapped record; null: none
    SharedFile shared;                   // its mapping
};
// Makes a fresh status file in the temporary folder; false with a message when it cannot.
bool CreateRunStatus(RunStatusFile *file, std::string *error);
// Unmaps and removes it.
void RemoveRunStatus(RunStatusFile *file);

// What became of a plug-in's process that did not finish its work: "crashed" or "hung", why,
// and where.
struct CrashReport {
    std::string state;              // "crashed" or "hung"
    std::string plugin;             // file name of the plug-in it loaded last
    std::string cause;              // "SIGSEGV (segmentation fault)", "exit status 0", ...
    std::string where;              // "in command 27 (gear) at frame 181, sent at my.scn:3"
    int64_t frame = 0;
    int32_t code = 0;
    int32_t phase = 0;
    int32_t line = 0;               // scenario line of the command in flight; 0: none
    std::string command;            // the command's name ("gear", "sequence 3"); empty: none
    std::string at;                 // FILE:LINE of the command; empty when the host sent it
    std::vector<std::string> last_calls;
    std::string message;            // the whole of it in one sentence
};
// Whether the record says the child finished its work.
bool StatusSaysDone(const RunStatusRecord &record);
// The report of a child that did not finish, from its record and its end.
CrashReport DescribeCrash(const RunStatusRecord &record, const ChildFate &fate);
// The name of a command code as the tools write it ("gear", "sequence 3", "27").
std::string CommandNameOf(int32_t code);

#endif  // KRTA_SIM_RUN_STATUS_H
