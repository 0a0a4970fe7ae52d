// The live stand as the server meets it: the process the server talks to keeps the connection
// and passes the stand's events on, while the stand itself, and with it the plug-in, plays in a
// process of its own (a plug-in's process, watched through its status channel). When that
// process crashes or hangs, this one says so in a last "crash" event and ends (docs/live.md).
#ifndef KRTA_SIM_PROGRAMS_LIVE_PROCESS_H
#define KRTA_SIM_PROGRAMS_LIVE_PROCESS_H

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

// Longest event line passed on, bytes; a longer one (only a plug-in writing where it must not
// could make one) is dropped whole.
enum { LIVE_MAX_EVENT_BYTES = 64 << 20 };

// Plays the stand in a process of its own started with args (this program's options; the
// status file's option is put first), which reads this process's standard input, and passes
// each whole event line it writes to out. A crash or hang of that process ends with a "crash"
// event naming the cause, the frame, the command in flight and its line. Returns the exit
// status: the stand's own when it ended by itself, 1 after a crash or hang or when out could
// not be written, 128 + the signal when an interrupt ended it.
int RelayLiveStand(const std::vector<std::string> &args, int32_t watchdog_s, FILE *out);

// A "fatal" event line (with its line end): the stand cannot start, for the message's reason.
std::string LiveFatalEvent(const std::string &message);

#endif  // KRTA_SIM_PROGRAMS_LIVE_PROCESS_H
