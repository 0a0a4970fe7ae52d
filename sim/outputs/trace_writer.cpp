// The trace's writer thread: a ring of filled buffers between the run's thread and the files.
#include "sim/outputs/trace_writer.h"

#include <errno.h>

#include <chrono>

#include "sim/platform/platform.h"

namespace {

TraceWriter *WriterOf(void *context) { return static_cast<TraceWriter *>(context); }

// Wakes a thread waiting on one of the writer's conditions; the lock taken and let go between
// the change and the wake-up keeps a waiter from missing it.
void Wake(TraceWriter *w, std::condition_variable *condition) {
    { std::lock_guard<std::mutex> lock(w->mutex); }
    condition->notify_one();
}

// The writer's thread: writes the buffers handed over, in order, until it is stopped with none
// left.
void WriteHandedBuffers(void *context) {
    TraceWriter *w = WriterOf(context);
    for (;;) {
        const uint64_t next = w->written.load(std::memory_order_relaxed);
        if (w->handed.load(std::memory_order_acquire) == next) {
            std::unique_lock<std::mutex> lock(w->mutex);
            w->work.wait(lock, [w, next] {
                return w->handed.load(std::memory_order_acquire) != next ||
                       w->stopping.load(std::memory_order_acquire);
            });
            if (w->handed.load(std::memory_order_acquire) == next) return;  // stopped, all written
            continue;
        }
        TraceWriterSlot &slot = w->slots[next % kTraceWriterSlots];
        if (fwrite(slot.bytes.data(), 1, slot.used, slot.file) != slot.used) {
            int32_t none = 0;
            w->write_errno.compare_exchange_strong(none, errno ? errno : EIO);
        }
        w->written.store(next + 1, std::memory_order_release);
        Wake(w, &w->room);
    }
}

// TraceHandOff::hand: swaps the text into the next slot, waiting while every slot is taken.
void HandBuffer(void *context, FILE *file, std::vector<char> *text, size_t n) {
    TraceWriter *w = WriterOf(context);
    std::lock_guard<std::mutex> handing(w->handing);
    const uint64_t handed = w->handed.load(std::memory_order_relaxed);
    if (handed - w->written.load(std::memory_order_acquire) == kTraceWriterSlots) {
        std::unique_lock<std::mutex> lock(w->mutex);
        w->room.wait(lock, [w, handed] {
            return handed - w->written.load(std::memory_order_acquire) < kTraceWriterSlots;
        });
    }
    TraceWriterSlot &slot = w->slots[handed % kTraceWriterSlots];
    slot.bytes.swap(*text);
    slot.used = n;
    slot.file = file;
    w->handed.store(handed + 1, std::memory_order_release);
    Wake(w, &w->work);
}

// TraceHandOff::drain: polls, without a lock, until the writer has written every buffer.
bool DrainBuffers(void *context, int32_t timeout_ms) {
    TraceWriter *w = WriterOf(context);
    const uint64_t handed = w->handed.load(std::memory_order_acquire);
    for (int32_t waited = 0; w->written.load(std::memory_order_acquire) != handed; ++waited) {
        if (timeout_ms >= 0 && waited >= timeout_ms) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace

TraceHandOff StartTraceWriter(TraceWriter *writer) {
    // Each slot starts with room for a full buffer and its last line, as the run's text has.
    for (TraceWriterSlot &slot : writer->slots) slot.bytes.resize(size_t(1) << 17);
    writer->thread = StartThreadApart(WriteHandedBuffers, writer);
    TraceHandOff hand_off;
    hand_off.context = writer;
    hand_off.hand = HandBuffer;
    hand_off.drain = DrainBuffers;
    return hand_off;
}

int32_t StopTraceWriter(TraceWriter *w) {
    if (w->thread.joinable()) {
        {
            std::lock_guard<std::mutex> lock(w->mutex);
            w->stopping.store(1, std::memory_order_release);
        }
        w->work.notify_one();
        w->thread.join();
    }
    return w->write_errno.load();
}
