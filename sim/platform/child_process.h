// Starting a program as a child process and collecting what it prints: how the simulator plays
// its runs, each in a process of its own (a loaded plug-in module and the stand-in peers hold
// state per process, and a plug-in that crashes or hangs must take down only its own process).
// Every child started here ends with this process: an interrupting signal (SIGINT, SIGTERM,
// SIGHUP; a console event on Windows) is forwarded as a kill to each, and on Windows they sit
// in a job object that dies with us.
#ifndef KRTA_SIM_CHILD_PROCESS_H
#define KRTA_SIM_CHILD_PROCESS_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

// How a child ended, as the status record describes it.
struct ChildFate {
    int32_t exited = 0;     // 1: it ended by itself with exit status code
    int32_t code = 0;
    int32_t signal = 0;     // the signal that ended it (POSIX); 0: none
    int32_t killed = 0;     // 1: the watchdog killed it
    int32_t watchdog_s = 0; // the watchdog's limit (for its message)
    int32_t called_exit = 0; // 1: seen from inside: exit() was called (its status unknown)
};

// The running program's own file (UTF-8); empty when it cannot be found.
std::string OwnProgramPath();

// Called about every 50 ms while a child runs; returns 1 to have it killed.
typedef int32_t (*ChildTick)(void *context);

// Runs program with args (UTF-8, passed as they are, without a shell), its standard input
// empty, its standard output captured into output (null: read and thrown away) and its
// standard error shared with ours, in a process group of its own. Waits for it to end, calling
// tick meanwhile (may be null). Returns false with a message when it could not be started;
// otherwise true with how it ended in fate (killed set when tick or an interruption killed
// it). Safe to call from several threads at once; after an interruption no child starts.
bool RunWatchedChild(const std::string &program, const std::vector<std::string> &args,
                     ChildTick tick, void *context, std::string *output, ChildFate *fate,
                     std::string *error);
// Takes a piece of a child's standard output as it comes (pieces are cut anywhere, not at lines).
typedef void (*ChildOutputSink)(const char *data, size_t size, void *context);
// What a child is given beyond that: its standard input's whole text (tests), whether its
// standard error goes to the output too; or, for a child that talks while it works, this
// process's own standard input, and its standard output handed to on_output as it comes
// (within a few milliseconds; output is then unused).
struct ChildExtras {
    std::string input;
    bool with_errors = false;
    bool shares_input = false;
    ChildOutputSink on_output = nullptr;
    void *output_context = nullptr;
};
bool RunWatchedChild(const std::string &program, const std::vector<std::string> &args,
                     ChildTick tick, void *context, std::string *output, ChildFate *fate,
                     std::string *error, const ChildExtras &extras);

// As RunWatchedChild without a tick: status is the exit status (128 + the signal's number
// when a signal ended it). input (at most 64 KiB) is its standard input instead of nothing;
// with_errors: its standard error is captured into output too.
bool RunChildProcess(const std::string &program, const std::vector<std::string> &args,
                     std::string *output, int *status, std::string *error,
                     const std::string &input = std::string(), bool with_errors = false);

// Moves this process's standard output to a stream of its own and points standard output (the
// descriptor and, on Windows, the process's handle) at the null device, so that what a plug-in
// loaded later prints goes nowhere; returns that stream (binary), or null when it cannot.
FILE *DetachStandardOutput();

// Makes SIGINT, SIGTERM and SIGHUP (console events on Windows) kill every child and note the
// interruption instead of ending this process at once; the caller ends after the children.
void ForwardInterruptions();
// The interrupting signal received, 0 while none was.
int32_t InterruptionSignal();
// What the interruption watcher calls on the first interrupt: every child ended, none started
// from now on. Safe in a signal handler.
void EndChildrenForInterruption(int32_t signal_number);

#endif  // KRTA_SIM_CHILD_PROCESS_H
