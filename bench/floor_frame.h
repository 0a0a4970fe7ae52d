// The floor of one frame, as straight-line code generated at build time by krta_bench_record
// (bench/record_floor.cpp) from the frame the advance benchmarks time: every host call that
// frame made, in order, with its arguments, and every sine, cosine, arc cosine and square root
// it evaluated, on the same argument. Generated into the build tree as floor_frames.cpp.
#ifndef KRTA_BENCH_FLOOR_FRAME_H
#define KRTA_BENCH_FLOOR_FRAME_H

#include <stdint.h>

#include "bench/host_functions.h"
#include "bench/math_count.h"

// Where the replayed calls write what the plug-in's own vectors and blocks received.
struct FloorScratch {
    float translation[4];
    float rotation[4];
    float vector[4];
    float placement[KRTA_PLACEMENT_REALS];
};

struct FloorFrame {
    const char *deliverable;
    // Makes the frame's host calls through host on the host handle given.
    void (*replay_calls)(const HostFunctions &functions, uint32_t host, FloorScratch *scratch);
    // Makes the frame's evaluations again; returns the sum of their single-precision results.
    float (*replay_math)(void);
    uint32_t object;                                      // the aircraft's handle when logged
    uint32_t calls_by_function[KRTA_FUNCTION_SLOTS];      // by KrtaFunction
    uint32_t math_by_function[MATH_SQRT + 1];             // by MathFunction
    int32_t stand_in_replayable;  // 0: the frame commanded an object or used memory, which a
                                  // replay against the stand-in host cannot repeat
};

// One frame per deliverable that could be recorded, in the order of kBenchDeliverables.
extern const FloorFrame kFloorFrames[];
extern const uint32_t kFloorFrameCount;
// Why a deliverable's frame could not be recorded; empty when every one was.
extern const char kFloorRecordErrors[];

#endif  // KRTA_BENCH_FLOOR_FRAME_H
