// The counting stand-ins for sin, cos, acos and sqrt linked into the counted plug-ins. This file
// is compiled without the renaming, so the calls below reach the plug-ins' own maths functions
// (core/maths.h, the krta_maths library), exactly as the deliverables do.
#include "bench/math_count.h"

#include "core/maths.h"

#include <vector>

namespace {

// The calls noted since the last clear. A counted plug-in serves one benchmark thread.
std::vector<MathCall> g_calls;

double Note(int32_t function, double argument, double result) {
    g_calls.push_back(MathCall{function, argument});
    return result;
}

}  // namespace

extern "C" {

double krta_counted_sin(double x) { return Note(MATH_SIN, x, krta_sin(x)); }
double krta_counted_cos(double x) { return Note(MATH_COS, x, krta_cos(x)); }
double krta_counted_acos(double x) { return Note(MATH_ACOS, x, krta_acos(x)); }
double krta_counted_sqrt(double x) { return Note(MATH_SQRT, x, krta_sqrt(x)); }

__attribute__((visibility("default"))) const MathCall *krta_bench_read_math_calls(size_t *count) {
    *count = g_calls.size();
    return g_calls.data();
}

__attribute__((visibility("default"))) void krta_bench_clear_math_calls(void) { g_calls.clear(); }

}  // extern "C"
