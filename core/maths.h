// Sine, cosine, arc cosine and square root for every animation quantity: a single-precision
// argument, evaluated in double and rounded back to float (float(sin(double(x)))).
//
// Every build evaluates them with the same code: fdlibm, compiled into each plug-in from the
// sources of newlib (core/maths/maths.cmake), never the C runtime the plug-in happens to run
// with. So the native build and the Windows DLLs agree to the bit, and a DLL gives the same
// results whichever msvcrt.dll a Windows installation (or Wine) supplies. The square root is
// the processor's correctly rounded one on every build.
#ifndef KRTA_CORE_MATHS_H
#define KRTA_CORE_MATHS_H

extern "C" {
// fdlibm's double-precision functions (radians; krta_acos's result in [0, pi]).
double krta_sin(double x);
double krta_cos(double x);
double krta_acos(double x);
// IEEE square root (correctly rounded; NaN below zero).
double krta_sqrt(double x);
}

// Sine of an angle in radians.
inline float KrtaSin(float radians) { return float(krta_sin(double(radians))); }
// Cosine of an angle in radians.
inline float KrtaCos(float radians) { return float(krta_cos(double(radians))); }
// Arc cosine in radians, 0..pi; NaN outside -1..1.
inline float KrtaAcos(float x) { return float(krta_acos(double(x))); }
// Square root; NaN below zero.
inline float KrtaSqrt(float x) { return float(krta_sqrt(double(x))); }

// The arguments are single precision by contract: a double argument is a mistake (it would be
// rounded to float first without notice), so it does not compile.
float KrtaSin(double) = delete;
float KrtaCos(double) = delete;
float KrtaAcos(double) = delete;
float KrtaSqrt(double) = delete;

#endif  // KRTA_CORE_MATHS_H
