// Starting a program as a child process and collecting what it prints: how the simulator plays
// its runs side by side, each in a process of its own (a loaded plug-in module and the stand-in
// peers hold state per process, so runs that shared one would not be independent).
#ifndef KRTA_SIM_CHILD_PROCESS_H
#define KRTA_SIM_CHILD_PROCESS_H

#include <stdint.h>

#include <string>
#include <vector>

// The running program's own file (UTF-8); empty when it cannot be found.
std::string OwnProgramPath();

// Runs program with args (UTF-8, passed as they are, without a shell), its standard input
// empty, its standard output captured into output and its standard error shared with ours.
// Waits for it to end. Returns false with a message when it could not be started; otherwise
// true with its exit status in status. Safe to call from several threads at once.
bool RunChildProcess(const std::string &program, const std::vector<std::string> &args,
                     std::string *output, int *status, std::string *error);

// As RunChildProcess, under a watchdog: a child still running limit_ms after it started is
// killed (timed_out then set, status meaningless). limit_ms <= 0: no limit.
bool RunChildProcessWithin(const std::string &program, const std::vector<std::string> &args,
                           int64_t limit_ms, std::string *output, int *status, bool *timed_out,
                           std::string *error);

#endif  // KRTA_SIM_CHILD_PROCESS_H
