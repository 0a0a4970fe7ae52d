/* Stands in for newlib's own fdlibm.h when the fdlibm sources are compiled for the plug-ins
 * (maths.cmake copies them into the build tree, where this header is found first).
 *
 * It gives the sources what they need without any C runtime header of the platform, so that
 * they compile the same way for every build: the 32-bit word types, the little-endian word
 * access macros, and names. The public functions are renamed to the plug-ins' own (krta_sin,
 * krta_cos, krta_acos; see core/maths.h) and every internal one to a krta_fdlibm_ name, so that
 * nothing clashes with, or is taken from, the platform's maths library. fabs and copysign are
 * the compiler's exact built-ins; the square root is the processor's (compiled without errno,
 * so it never calls the library). */
#ifndef KRTA_FDLIBM_COMPAT_H
#define KRTA_FDLIBM_COMPAT_H

#include <stdint.h>

typedef int32_t __int32_t;
typedef uint32_t __uint32_t;

#define __IEEE_LITTLE_ENDIAN
#undef __P
#define __P(p) p

#define sin krta_sin
#define cos krta_cos
#define __ieee754_acos krta_acos
#define __ieee754_rem_pio2 krta_fdlibm_rem_pio2
#define __kernel_rem_pio2 krta_fdlibm_kernel_rem_pio2
#define __kernel_sin krta_fdlibm_kernel_sin
#define __kernel_cos krta_fdlibm_kernel_cos
#define floor krta_fdlibm_floor
#define scalbn krta_fdlibm_scalbn
#define fabs(x) __builtin_fabs(x)
#define copysign(x, y) __builtin_copysign((x), (y))
#define __ieee754_sqrt(x) __builtin_sqrt(x)

double krta_sin(double x);
double krta_cos(double x);
double krta_acos(double x);
__int32_t krta_fdlibm_rem_pio2(double x, double *y);
int krta_fdlibm_kernel_rem_pio2(double *x, double *y, int e0, int nx, int prec,
                                const __int32_t *ipio2);
double krta_fdlibm_kernel_sin(double x, double y, int iy);
double krta_fdlibm_kernel_cos(double x, double y);
double krta_fdlibm_floor(double x);
double krta_fdlibm_scalbn(double x, int n);

/* A double and its two 32-bit words (little-endian: the low word first). */
typedef union {
    double value;
    struct {
        __uint32_t lsw;
        __uint32_t msw;
    } parts;
} ieee_double_shape_type;

#define EXTRACT_WORDS(ix0, ix1, d)     \
    do {                               \
        ieee_double_shape_type ew_u;   \
        ew_u.value = (d);              \
        (ix0) = ew_u.parts.msw;        \
        (ix1) = ew_u.parts.lsw;        \
    } while (0)

#define GET_HIGH_WORD(i, d)            \
    do {                               \
        ieee_double_shape_type gh_u;   \
        gh_u.value = (d);              \
        (i) = gh_u.parts.msw;          \
    } while (0)

#define GET_LOW_WORD(i, d)             \
    do {                               \
        ieee_double_shape_type gl_u;   \
        gl_u.value = (d);              \
        (i) = gl_u.parts.lsw;          \
    } while (0)

#define INSERT_WORDS(d, ix0, ix1)      \
    do {                               \
        ieee_double_shape_type iw_u;   \
        iw_u.parts.msw = (ix0);        \
        iw_u.parts.lsw = (ix1);        \
        (d) = iw_u.value;              \
    } while (0)

#define SET_HIGH_WORD(d, v)            \
    do {                               \
        ieee_double_shape_type sh_u;   \
        sh_u.value = (d);              \
        sh_u.parts.msw = (v);          \
        (d) = sh_u.value;              \
    } while (0)

#define SET_LOW_WORD(d, v)             \
    do {                               \
        ieee_double_shape_type sl_u;   \
        sl_u.value = (d);              \
        sl_u.parts.lsw = (v);          \
        (d) = sl_u.value;              \
    } while (0)

#endif /* KRTA_FDLIBM_COMPAT_H */
