// The live stand's simulator side: scenario lines read one at a time from an input stream and
// played at once, clock time given frame by frame from outside, and each frame's changes, the
// commands, the checks' state and the host calls asked for written as JSON lines
// (docs/live.md). The run's folder gets the same files a batch run writes, and the scenario
// text of what was done, which replays to the same trace. It runs in a plug-in's own process;
// live_process.h is the side the server talks to.
#ifndef KRTA_SIM_LIVE_H
#define KRTA_SIM_LIVE_H

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "sim/run/run.h"

struct LiveOptions {
    RunOptions run;                  // deliverable, plug-in, frame rate, scene; run_dir is made
                                     // here as out_dir/<deliverable>/<name>
    std::string out_dir = "out";     // folder the run's folder goes into
    std::string name;                // the run's name (and its scenario file's stem); empty:
                                     // "live-" and the date and time
    int64_t max_frames = 0;          // frames the run may play in all; a line or request that
                                     // would play more is refused. 0: no limit
    std::string scene_file;          // the --scene the stand was given (for the replay line);
    std::string aircraft_node;       // empty: the default scene, the role in the extras
};

// The version of the stand's events, which the "ready" event carries: 2 since it lists the
// command words the page builds its controls from.
enum { kLiveFormat = 2 };
// Longest input line the stand reads, bytes; a longer one is refused as a whole.
enum { LIVE_MAX_LINE_BYTES = 4096 };
// Most frames one "!frames N" request may ask for.
enum { LIVE_MAX_FRAMES_PER_REQUEST = 100000 };
// Frames whose host calls the stand keeps for "!calls F" (the newest ones).
enum { LIVE_KEPT_CALL_FRAMES = 600 };
// Bytes of host-call text the stand keeps for "!calls F" at most.
enum { LIVE_KEPT_CALL_BYTES = 16 << 20 };

// Whether name may name a live run: 1 to 64 letters, digits, '.', '_' or '-', not starting
// with '.' or '-'.
bool IsLiveRunName(const std::string &name);

// The CMD_ADVANCE step of frame k (from 0) counted from the last scenario line, at the frame
// rate: the steps a "wait-idle" step plays, so that frames that add up to whole frame periods
// of 1000 ms are what one "wait" of their sum plays.
int32_t LiveFrameStep(int32_t frame_rate, int64_t k);

// Scenario lines ("wait 2350ms", or "advance 16" where no wait fits) that play exactly the
// frames LiveFrameStep gives for k = 0 .. frames - 1 at the frame rate, in order: one wait
// when one times them so, else waits of whole frame periods and the rest, whose first line
// carries a comment saying why the time is split.
std::vector<std::string> LiveWaitLines(int32_t frame_rate, int64_t frames);

// Plays the stand: reads lines from in until "!end" or the end of the input, writes events to
// out, closes the run and writes its files. Returns the exit status: 0 when the stand ended
// normally (whatever the checks found), 1 when the run could not start or a file could not be
// written.
int RunLiveStand(const LiveOptions &options, FILE *in, FILE *out);

#endif  // KRTA_SIM_LIVE_H
