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
    TraceFileSet files = TRACE_BOTH;                 // the files whose lines it makes
    std::vector<unsigned char> slots[kTraceRecordSlots];
    size_t slot_end[kTraceRecordSlots] = {};         // bytes of records in a slot the run's
                                                     // thread has left (set before it moves on)
    // The run's thread's own: the slot its sink fills, and the sum of the text bounds of the
    // records in each slot it has left.
    uint64_t filling = 0;
    uint64_t slot_bound[kTraceRecordSlots] = {};
    // Records up to published may be written, and a drain wants the lines of those up to
    // wanted (only the run's thread raises these; the formatter writes whole slots only,
    // otherwise). The formatter has written the lines of the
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
// lines of the trace's files (the whole trace, or one file while another formatter makes the
// other's: each touches only its file's part of the trace), which from then on only that
// thread touches until it is stopped; returns the sink the run's thread puts the records in.
TraceRecordSink StartTraceFormatter(TraceFormatter *formatter, TraceFiles *trace, TraceFileSet files);
// Lets the formatter write every record made in the sink so far, when asked to (at a point
// where they make whole lines: before a command goes to the plug-in, so that a crash handler
// finds them published).
void PublishTraceRecords(TraceFormatter *formatter, const TraceRecordSink &sink);
// The most bytes the formatter's files can hold once it has written every record made so
// far: the text already made and the bounds of the records not yet written.
uint64_t TraceTextBound(const TraceFormatter *formatter, const TraceRecordSink &sink);
// Publishes the sink's records and waits, without a lock (for a crash handler on the run's
// thread), until the formatter has written their lines; false after about timeout_ms without
// that.
bool DrainTraceFormatterLockFree(TraceFormatter *formatter, const TraceRecordSink &sink,
                                 int32_t timeout_ms);
// Publishes the sink's records, stops the thread once it has written them, and joins it (the
// trace is then the caller's). Safe to call twice.
void StopTraceFormatter(TraceFormatter *formatter, const TraceRecordSink &sink);

#endif  // KRTA_SIM_OUTPUTS_TRACE_FORMATTER_H
