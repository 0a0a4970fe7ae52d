// Counting the sines, cosines, arc cosines and square roots that the plug-in code evaluates.
//
// The counted copies of the plug-ins (pellan_counted.so, durro_counted.so) are built from the
// same sources as the deliverables with sin, cos, acos and sqrt renamed to the functions below,
// which note each call and its argument and then return exactly what the plug-ins' own maths
// functions (core/maths.h) return.
// They behave like the deliverables to the bit; the benchmarks load them only to learn which
// evaluations a stretch of frames prescribes, never to time them.
#ifndef KRTA_BENCH_MATH_COUNT_H
#define KRTA_BENCH_MATH_COUNT_H

#include <stddef.h>
#include <stdint.h>

// Which function a noted call was.
enum MathFunction { MATH_SIN = 1, MATH_COS, MATH_ACOS, MATH_SQRT };

// One noted evaluation: the function and the double argument it was given.
struct MathCall {
    int32_t function;  // MathFunction
    double argument;
};

// Reads the calls noted since the last clear: the address of the first and their number.
// Exported by a counted plug-in; looked up with dlsym under this name.
typedef const MathCall *(*ReadMathCallsFn)(size_t *count);
// Forgets the calls noted so far. Exported under this name.
typedef void (*ClearMathCallsFn)(void);

#define KRTA_READ_MATH_CALLS "krta_bench_read_math_calls"
#define KRTA_CLEAR_MATH_CALLS "krta_bench_clear_math_calls"

#endif  // KRTA_BENCH_MATH_COUNT_H
