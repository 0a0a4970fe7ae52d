// The trace's formatter thread: a ring of slots of raw records between the run's thread and the
// trace's text.
#include "sim/outputs/trace_formatter.h"

#include <string.h>

#include <chrono>

#include "sim/platform/platform.h"

namespace {

TraceFormatter *FormatterOf(void *context) { return static_cast<TraceFormatter *>(context); }

// The slot number and the offset in it of a position.
uint64_t SlotOf(uint64_t position) { return position / kTraceRecordSlotBytes; }
size_t OffsetOf(uint64_t position) { return size_t(position % kTraceRecordSlotBytes); }

// Longest the formatter sleeps between looks at what it is asked for, ms: a crash handler's
// drain, which wakes no one, is taken within it.
const int32_t kFormatterNapMs = 5;

// Wakes the threads waiting on one of the formatter's conditions; the lock taken and let go
// between the change and the wake-up keeps a waiter from missing it.
void Wake(TraceFormatter *f, std::condition_variable *condition) {
    { std::lock_guard<std::mutex> lock(f->mutex); }
    condition->notify_all();
}

// How far the formatter is to go now: to the end of every slot the run's thread has left, and
// within the slot it fills only as far as a drain or the stop asks (so that the formatter reads
// whole slots, each once the run's thread is done with it, not each record as it is made).
uint64_t TargetOf(const TraceFormatter *f) {
    const uint64_t published = f->published.load(std::memory_order_acquire);
    if (f->stopping.load(std::memory_order_acquire)) return published;
    const uint64_t wanted = f->wanted.load(std::memory_order_acquire);
    const uint64_t left = SlotOf(published) * kTraceRecordSlotBytes;
    return wanted > left ? wanted : left;
}

// Writes the lines of the records of one slot from offset to end, then says how far the
// formatter got (to next) and what the text took.
void FormatRecords(TraceFormatter *f, uint64_t slot, size_t offset, size_t end, uint64_t next) {
    const unsigned char *bytes = f->slots[slot % kTraceRecordSlots].data();
    while (offset < end) offset += WriteTraceRecord(f->trace, bytes + offset);
    f->text_formatted.store(TraceTextSoFar(f->trace), std::memory_order_release);
    f->formatted.store(next, std::memory_order_release);
}

// The formatter's thread: writes the lines of the records published, in order, until it is
// stopped with none left.
void FormatPublishedRecords(void *context) {
    TraceFormatter *f = FormatterOf(context);
    for (;;) {
        const uint64_t at = f->formatted.load(std::memory_order_relaxed);
        const uint64_t target = TargetOf(f);
        if (target <= at) {
            if (f->stopping.load(std::memory_order_acquire)) return;  // stopped, all written
            Wake(f, &f->room);  // a drain may wait for this
            std::unique_lock<std::mutex> lock(f->mutex);
            f->work.wait_for(lock, std::chrono::milliseconds(kFormatterNapMs), [f, at] {
                return TargetOf(f) > at || f->stopping.load(std::memory_order_acquire);
            });
            continue;
        }
        const uint64_t slot = SlotOf(at);
        if (SlotOf(target) == slot) {
            FormatRecords(f, slot, OffsetOf(at), OffsetOf(target), target);
            continue;
        }
        // The run's thread has left this slot: all of it, and the slot is free again.
        FormatRecords(f, slot, OffsetOf(at), f->slot_end[slot % kTraceRecordSlots],
                      (slot + 1) * kTraceRecordSlotBytes);
        Wake(f, &f->room);
    }
}

// Moves the run's thread on to the next slot, waiting while the formatter still reads it.
void MoveToNextSlot(TraceFormatter *f) {
    f->slot_end[f->filling % kTraceRecordSlots] = f->fill;
    const uint64_t next = f->filling + 1;
    // The slot's last use was slot next - kTraceRecordSlots: free once the formatter is past it.
    if (next >= kTraceRecordSlots) {
        const uint64_t free_from = (next - kTraceRecordSlots + 1) * kTraceRecordSlotBytes;
        if (f->formatted.load(std::memory_order_acquire) < free_from) {
            std::unique_lock<std::mutex> lock(f->mutex);
            f->room.wait(lock, [f, free_from] {
                return f->formatted.load(std::memory_order_acquire) >= free_from;
            });
        }
    }
    f->filling = next;
    f->fill = 0;
    f->slot_bound[next % kTraceRecordSlots] = 0;
    f->published.store(next * kTraceRecordSlotBytes, std::memory_order_release);
    Wake(f, &f->work);
}

// TraceRecordSink::room: room at the end of the slot being filled, or at the start of the next.
unsigned char *RecordRoom(void *context, size_t n) {
    TraceFormatter *f = FormatterOf(context);
    if (f->fill + n > kTraceRecordSlotBytes) MoveToNextSlot(f);
    return f->slots[f->filling % kTraceRecordSlots].data() + f->fill;
}

// TraceRecordSink::made: the record counted, and published with the ones before it when whole.
void RecordMade(void *context, size_t n, uint64_t text_bound, int32_t whole) {
    TraceFormatter *f = FormatterOf(context);
    f->slot_bound[f->filling % kTraceRecordSlots] += text_bound;
    f->fill += n;
    if (whole)
        f->published.store(f->filling * kTraceRecordSlotBytes + f->fill, std::memory_order_release);
}

}  // namespace

TraceRecordSink StartTraceFormatter(TraceFormatter *formatter, TraceFiles *trace) {
    formatter->trace = trace;
    for (std::vector<unsigned char> &slot : formatter->slots) slot.resize(kTraceRecordSlotBytes);
    formatter->text_formatted.store(TraceTextSoFar(trace));
    formatter->thread = StartThreadApart(FormatPublishedRecords, formatter);
    TraceRecordSink sink;
    sink.context = formatter;
    sink.room = RecordRoom;
    sink.made = RecordMade;
    return sink;
}

bool TraceMayPassLimit(const TraceFormatter *f, uint64_t limit) {
    // The position first: the text read after it is at least what the lines before it took.
    const uint64_t formatted = f->formatted.load(std::memory_order_acquire);
    const uint64_t text = f->text_formatted.load(std::memory_order_acquire);
    if (text > limit) return true;
    // Every slot from the one the formatter is in counts whole.
    uint64_t pending = 0;
    for (uint64_t slot = SlotOf(formatted); slot <= f->filling; ++slot)
        pending += f->slot_bound[slot % kTraceRecordSlots];
    return pending > limit - text;
}

void DrainTraceFormatter(TraceFormatter *f) {
    const uint64_t published = f->published.load(std::memory_order_relaxed);
    if (f->formatted.load(std::memory_order_acquire) == published) return;
    f->wanted.store(published, std::memory_order_release);
    Wake(f, &f->work);
    std::unique_lock<std::mutex> lock(f->mutex);
    f->room.wait(lock, [f, published] {
        return f->formatted.load(std::memory_order_acquire) == published;
    });
}

bool DrainTraceFormatterLockFree(TraceFormatter *f, int32_t timeout_ms) {
    const uint64_t published = f->published.load(std::memory_order_relaxed);
    f->wanted.store(published, std::memory_order_release);  // taken within the formatter's nap
    for (int32_t waited = 0; f->formatted.load(std::memory_order_acquire) != published; ++waited) {
        if (timeout_ms >= 0 && waited >= timeout_ms) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void StopTraceFormatter(TraceFormatter *f) {
    if (!f->thread.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(f->mutex);
        f->stopping.store(1, std::memory_order_release);
    }
    f->work.notify_all();
    f->thread.join();
}
