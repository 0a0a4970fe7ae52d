// Forced into every source of the counted plug-ins (-include): the maths headers first, as they
// are, then the plug-ins' sin, cos, acos and sqrt (krta_sin, krta_cos, krta_acos and krta_sqrt
// of core/maths.h) renamed to the counting stand-ins of bench/math_count.cpp. The include
// guards keep the sources' own later includes from declaring them again.
#ifndef KRTA_BENCH_MATH_RENAME_H
#define KRTA_BENCH_MATH_RENAME_H

#include <math.h>

#include <cmath>

extern "C" {
double krta_counted_sin(double x);
double krta_counted_cos(double x);
double krta_counted_acos(double x);
double krta_counted_sqrt(double x);
}

#define krta_sin krta_counted_sin
#define krta_cos krta_counted_cos
#define krta_acos krta_counted_acos
#define krta_sqrt krta_counted_sqrt

#endif  // KRTA_BENCH_MATH_RENAME_H
