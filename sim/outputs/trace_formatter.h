// The trace's lines made on a thread of their own: the run's thread copies what each line says
// into raw records (the trace room's PutCall and PutFrame) in a fixed ring of slots, and the
// formatter writes the lines from them in the order they came, into the trace's text, which it
// hands to the writer as the run's thread did. At most kTraceRecordSlots slots of records wait
// at once; a run that makes them faster than the formatter takes them waits for a free one, so
// that the memory stays bounded.
#ifndef KRTA_SIM_OUTPUTS_TRACE_FORMATTER_H
#define KRTA_SIM_OUTPUTS_TRACE_FORMATTER_H

#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "sim/trace/trace.h"

// Slots of records, and the bytes of each.
enum : size_t { kTraceRecordSlots = 8, kTraceRecordSlotBytes = size_t(1) << 16 };

// Positions count bytes of an endless stream of slots: slot number s holds the positions from
// s * kTraceRecordSlotBytes on, in slots[s % kTraceRecordSlots].
struct TraceFormatter {
    TraceFiles *trace = nullptr;                     // what the formatter writes into
    std::vector<unsigned char> slots[kTraceRecordSlots];
    size_t slot_end[kTraceRecordSlots] = {};         // bytes of records in a slot the run's
                                                     // thread has left (set before it moves on)
    // The run's thread's own: the slot it fills, the bytes in it, and the sum of the text
    // bounds of the records in each slot.
    uint64_t filling = 0;
    size_t fill = 0;
    uint64_t slot_bound[kTraceRecordSlots] = {};
    // Records up to published make whole lines, and a drain wants the lines of those up to
    // wanted (only the run's thread raises these). The formatter has written the lines of the
    // records up to formatted, and the text took text_formatted bytes then (TraceTextSoFar;
    // stored before formatted). Only the formatter raises those.
    std::atomic<uint64_t> published{0};
    std::atomic<uint64_t> wanted{0};
    std::atomic<uint64_t> formatted{0};
    std::atomic<uint64_t> text_formatted{0};
    std::atomic<int32_t> stopping{0};
    std::mutex mutex;                                // only for the waits below
    std::condition_variable work;                    // the formatter waits for records
    std::condition_variable room;                    // the run's thread waits for a free slot
                                                     // or for the formatter to catch up
    std::thread thread;
};

// Starts the formatter's thread (one the fatal signals never reach: StartThreadApart) over the
// trace, which from then on only that thread touches until DrainTraceFormatter returns or the
// formatter is stopped; returns the sink the run's thread puts the records in.
TraceRecordSink StartTraceFormatter(TraceFormatter *formatter, TraceFiles *trace);
// Whether the text of every record made so far could pass limit bytes: an upper bound from
// the text already made and the bounds of the records not yet written. While it is false the
// trace cannot be full; while it is true, drain before asking.
bool TraceMayPassLimit(const TraceFormatter *formatter, uint64_t limit);
// Returns once the formatter has written the lines of every whole record made (the trace is
// then the caller's to read until the next record is made).
void DrainTraceFormatter(TraceFormatter *formatter);
// The same without a lock, for a crash handler: polls, and returns false after about
// timeout_ms without that.
bool DrainTraceFormatterLockFree(TraceFormatter *formatter, int32_t timeout_ms);
// Stops the thread once it has written every whole record, and joins it. Safe to call twice.
void StopTraceFormatter(TraceFormatter *formatter);

#endif  // KRTA_SIM_OUTPUTS_TRACE_FORMATTER_H
