// A listener given every line of a run's trace as it is written, for a program that shows the
// run while it plays.
#ifndef KRTA_SIM_TRACE_TAP_H
#define KRTA_SIM_TRACE_TAP_H

#include <stddef.h>
#include <stdint.h>

// Which file a trace line belongs to.
enum TraceFile { TRACE_CALLS = 1, TRACE_FRAMES = 2 };

// Called with one whole line (its '\n' included) of frames.jsonl, or one call line of
// calls.jsonl (without the command line before it), the frame it belongs to and, for a call,
// the host command it served; the text lives only for the call.
typedef void (*TraceTap)(void *context, int32_t file, int64_t frame, int32_t during,
                         const char *text, size_t size);

#endif  // KRTA_SIM_TRACE_TAP_H
