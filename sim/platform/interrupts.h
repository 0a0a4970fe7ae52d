// The interrupt watch of a call: SIGINT, SIGTERM, SIGHUP on POSIX, a console's Ctrl-C,
// Ctrl-Break or close on Windows.
#ifndef KRTA_SIM_INTERRUPTS_H
#define KRTA_SIM_INTERRUPTS_H

// From now on an interrupt is noted instead of ending the process at once, and every child
// process is ended with it (EndChildrenForInterruption); the call then starts no new run,
// marks the runs that did not finish as interrupted and ends with InterruptedStatus(). A
// second interrupt ends the process at once.
void WatchInterrupts();
// True once an interrupt arrived.
bool Interrupted();
// The exit status of an interrupted call: 128 plus the signal number (130 for SIGINT).
int InterruptedStatus();
// True when a child's exit status (as RunChildProcess gives it) says an interrupt ended it
// (SIGINT, SIGTERM or SIGHUP; on Windows a console's Ctrl-C), which is then noted as this
// call's interrupt too: a terminal's Ctrl-C reaches the whole process group, and a child may end
// before this process has run its handler.
bool NoteChildInterrupt(int status);

#endif  // KRTA_SIM_INTERRUPTS_H
