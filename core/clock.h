// The action clock: timed runs advanced by the host's steps, and the time they have left.
#ifndef KRTA_CLOCK_H
#define KRTA_CLOCK_H

#include "core/action_table.h"

// Step value that finishes every run at once.
enum { CLOCK_FINISH_AT_ONCE = -1 };

// Moves every running timed slot on by step ms, in ascending slot order, and ticks it.
// step -1 finishes every run at once; steps below -1 are ignored. Returns 0.
int32_t AdvanceClock(uint32_t host, uint32_t object, tagKRTAFILE *record, int32_t step);
// Milliseconds the slot's run has left; -1 for a looping run; 0 when idle or not timed.
int32_t RemainingTime(uint32_t host, uint32_t object, int32_t index);

#endif  // KRTA_CLOCK_H
