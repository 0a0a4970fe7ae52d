// The action clock.
#include "core/clock.h"

// Moves one running slot on by step (or to its end for CLOCK_FINISH_AT_ONCE).
// Returns 1 when the run is finished by this step.
static int32_t StepRun(ActionSlot *slot, int32_t step) {
    const int32_t d = slot->duration_ms;
    if (step == CLOCK_FINISH_AT_ONCE) {
        slot->step_ms = d;
        slot->elapsed_ms = d;
        return !slot->looping;
    }
    // Summed in 64 bits: an elapsed time near the 32-bit limit plus a long step must not wrap.
    const int64_t elapsed = int64_t(slot->elapsed_ms) + step;
    slot->step_ms = step;
    if (elapsed < d) {
        slot->elapsed_ms = int32_t(elapsed);
        return 0;
    }
    if (slot->looping) {
        // Whole cycles the step spans are dropped; no tick runs for them.
        slot->elapsed_ms = d > 0 ? int32_t(elapsed % d) : 0;
        return 0;
    }
    slot->elapsed_ms = d;
    return 1;
}

static void SetProgress(ActionSlot *slot) {
    const int32_t d = slot->duration_ms;
    slot->progress = d == 0 ? 0.0f : float(slot->elapsed_ms) / float(d);
    if (slot->direction < 0) slot->progress = 1.0f - slot->progress;
}

int32_t AdvanceClock(uint32_t host, uint32_t object, tagKRTAFILE *record, int32_t step) {
    if (!record || step < CLOCK_FINISH_AT_ONCE) return 0;
    // The table and its count are read again before each slot: a tick may command others.
    for (uint32_t i = 0; record->actions && i < record->actions->count; ++i) {
        ActionSlot *slot = FindSlot(record->actions, i);
        if (!slot || !slot->span || !slot->running) continue;
        const int32_t finished = StepRun(slot, step);
        SetProgress(slot);
        if (slot->tick_op) slot->tick_op(host, object, slot);
        if (finished) slot->running = 0;
    }
    return 0;
}

int32_t RemainingTime(uint32_t host, uint32_t object, int32_t index) {
    const ActionSlot *slot = GetSlot(host, object, uint32_t(index));
    if (!slot || !slot->span || !slot->running) return 0;
    if (slot->looping) return -1;
    return int32_t(int64_t(slot->duration_ms) - slot->elapsed_ms);
}
