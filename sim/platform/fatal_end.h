// The end of a process that runs a plug-in, on its platform: the handlers that note a fatal
// signal (POSIX) or an unhandled exception (Windows) before the process ends, its end with the
// process that started it, and the names of the signals.
#ifndef KRTA_SIM_FATAL_END_H
#define KRTA_SIM_FATAL_END_H

#include <stdint.h>

#include <string>

// Called by the fatal handlers, on a stack of their own, with the signal's number (POSIX) or
// the exception's code (Windows), and at_stack_end 1 when the fault lay at the end of the main
// thread's stack (a stack overflow told apart by its address; POSIX only, Windows names its own
// exception). The process then ends as it would have without the handler. It may only do what
// is safe in a signal handler.
typedef void (*FatalNote)(int32_t signal_or_code, int32_t at_stack_end);
// Installs the fatal handlers: SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGSYS, SIGTRAP and
// SIGTERM (the watchdog's first word to a stuck child) on POSIX, on an alternate stack so that
// a stack overflow is noted too; the unhandled-exception filter on Windows, with the error
// dialogs off (a stack overflow is noted on a thread of its own). at_exit is registered with
// atexit(). Called once, from the main thread (the one that calls the plug-in).
void InstallFatalHandlers(FatalNote note, void (*at_exit)());
// Makes this process end when the process parent_pid that started it does (Linux: a death
// signal; on Windows the parent's job object does it). False when that parent has already
// gone, so that the caller ends at once.
bool EndWithParent(uint32_t parent_pid);
// A signal's name and meaning ("SIGSEGV (segmentation fault)", "SIGRTMIN", "signal 99"); empty
// on Windows, where no process ends by a signal.
std::string SignalText(int32_t number);

#endif  // KRTA_SIM_FATAL_END_H
