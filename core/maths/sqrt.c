/* The square root of core/maths.h: the processor's correctly rounded one. Compiled without
 * errno (maths.cmake), so it is one instruction and never reaches the platform's library. */
double krta_sqrt(double x);

/* Square root of x; NaN below zero. */
double krta_sqrt(double x) { return __builtin_sqrt(x); }
