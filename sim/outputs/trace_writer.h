// The trace's files written on a thread of their own: the run's thread fills buffers of text
// and hands each one over whole; the writer writes them to their files in the order they came.
// At most kTraceWriterSlots buffers wait at once, and a run that fills them faster than the
// files take them waits for a free one, so that the memory stays bounded.
#ifndef KRTA_SIM_OUTPUTS_TRACE_WRITER_H
#define KRTA_SIM_OUTPUTS_TRACE_WRITER_H

#include <stdint.h>
#include <stdio.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "sim/trace/trace.h"

// Buffers that may wait for the writer at once.
enum { kTraceWriterSlots = 8 };

// One buffer handed over: the text, how many of its bytes to write, and to which file.
struct TraceWriterSlot {
    std::vector<char> bytes;
    size_t used = 0;
    FILE *file = nullptr;
};

struct TraceWriter {
    TraceWriterSlot slots[kTraceWriterSlots];
    // Buffers handed over and buffers written since the start; the handed - written waiting
    // ones are in the slots from written % kTraceWriterSlots on. Only a thread that holds
    // handing raises handed (one file's text is handed by one thread, so each file's buffers
    // keep their order), only the writer raises written.
    std::atomic<uint64_t> handed{0};
    std::atomic<uint64_t> written{0};
    std::atomic<int32_t> stopping{0};
    std::atomic<int32_t> write_errno{0};   // errno of the first write that failed; 0: none did
    std::mutex handing;                    // held while a buffer is handed over
    std::mutex mutex;                      // only for the two waits below
    std::condition_variable work;          // the writer waits for a buffer or the stop
    std::condition_variable room;          // the run's thread waits for a free slot
    std::thread thread;
};

// Starts the writer's thread (one the fatal signals never reach: StartThreadApart) and
// returns the hand-off that gives it the trace's text.
TraceHandOff StartTraceWriter(TraceWriter *writer);
// Stops the thread once it has written everything handed over, and joins it; returns the
// errno of the first write that failed (0: none did). Safe to call twice.
int32_t StopTraceWriter(TraceWriter *writer);

#endif  // KRTA_SIM_OUTPUTS_TRACE_WRITER_H
