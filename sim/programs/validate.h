// krta-sim validate PLUGIN... [--level 1..5] [--seconds N] [--seed S] [--json] [--out DIR]
//
// Whether a plug-in is sound for this host, in levels that add work:
//   1  it loads, has the export, answers CMD_INIT and CMD_TERMINATE with 1, releases its memory
//   2  every code a host may send, with zero and with boundary parameters, between CMD_INIT and
//      CMD_TERMINATE; a slot's CMD_REMAINING answers agree with what the clock then does
//   3  seeded random command sequences for N seconds, each in a process of its own under a
//      watchdog: no host error, no unknown handle, no allocation after CMD_INIT, every real
//      handed to the host finite while every real sent was finite, memory released
//   4  the same sequence twice gives the same calls; two aircraft of one loaded module driven
//      interleaved each get the calls they get alone
//   5  level 4 on several hosts on several threads at once, and with each grant of host memory
//      refused in turn
// Each finding is one line (level, invariant, command, frame) plus a scenario file that replays
// it (krta-sim --plugin P -f FILE) and a shorter one that still fails. Exit status 0 sound,
// 1 findings, 2 bad use.
#ifndef KRTA_SIM_VALIDATE_H
#define KRTA_SIM_VALIDATE_H

// Runs `validate` (or the hidden `validate-case` of its child processes) when argv[1] names
// it, and returns its exit status; -1 (doing nothing) for any other command line.
int RunValidateTool(int argc, char **argv);

#endif  // KRTA_SIM_VALIDATE_H
