// The plug-ins' sine, cosine, arc cosine and square root (core/maths.h) give the same bits on
// every build, including where the platforms' own libraries disagree: each row's expected value
// is written here as a bit-exact literal and must come out on the native build and on the
// Windows build under Wine alike.
#include <math.h>
#include <string.h>

#include <gtest/gtest.h>

#include "core/maths.h"

namespace {

enum Function { SIN, COS, ACOS, SQRT };

struct FloatCase {
    const char *intent;
    Function function;
    float argument;
    float expected;  // NaN: any NaN
};

float Evaluate(Function function, float x) {
    switch (function) {
    case SIN: return KrtaSin(x);
    case COS: return KrtaCos(x);
    case ACOS: return KrtaAcos(x);
    case SQRT: return KrtaSqrt(x);
    }
    return 0.0f;
}

bool SameBits(float a, float b) { return memcmp(&a, &b, sizeof a) == 0; }

const FloatCase kFloatCases[] = {
    {"small angle", SIN, 0.5f, 0x1.eaee88p-2f},
    {"float pi: the sine is the residue of rounding pi", SIN, 3.1415927f, -0x1.777a5cp-24f},
    {"ten float pi, the largest argument of the built-in scenarios", SIN, 31.415928f,
     0x1.6aac7ap-20f},
    {"first float whose x87 sine (mingw-w64) rounds differently", SIN, 0x1.ab7974p+19f,
     0x1.d60a1ep-13f},
    {"x87 sine rounds differently", SIN, 0x1.8545ep+20f, -0x1.c86e7ap-5f},
    {"x87 cosine rounds differently", COS, 0x1.c4311p+21f, -0x1.9a0726p-12f},
    {"huge angle: exact reduction, not the x87's", SIN, 1e30f, -0x1.95136p-1f},
    {"huge angle, cosine", COS, 1e30f, -0x1.392444p-1f},
    {"infinite angle", SIN, INFINITY, NAN},
    {"arc cosine of -1 is float pi", ACOS, -1.0f, 3.1415927f},
    {"arc cosine of 1", ACOS, 1.0f, 0.0f},
    {"arc cosine of 0.5", ACOS, 0.5f, 0x1.0c1524p+0f},
    {"arc cosine near -1", ACOS, -0.999999285f, 0x1.91f884p+1f},
    {"arc cosine outside -1..1", ACOS, 2.0f, NAN},
    {"square root", SQRT, 2.0f, 0x1.6a09e6p+0f},
    {"square root below zero", SQRT, -1.0f, NAN},
};

TEST(MathsTest, FloatResultsAreTheSameBitsOnEveryBuild) {
    for (const FloatCase &c : kFloatCases) {
        SCOPED_TRACE(c.intent);
        const float got = Evaluate(c.function, c.argument);
        if (isnan(c.expected))
            EXPECT_TRUE(isnan(got)) << got;
        else
            EXPECT_TRUE(SameBits(got, c.expected)) << got << " expected " << c.expected;
    }
}

// The double results behind them, where x87 (mingw-w64's sin and cos) is far off: results
// near zero at multiples of pi / 2 in double, as the stand-in host's 90-degree rotations ask.
TEST(MathsTest, DoubleResultsNearZeroAreFdlibms) {
    struct DoubleCase {
        const char *intent;
        double (*function)(double);
        double argument;
        double expected;
    };
    const DoubleCase cases[] = {
        {"cosine of pi / 2 (x87: 0x1.1a6p-54)", krta_cos, 0x1.921fb54442d18p+0,
         0x1.1a62633145c07p-54},
        {"sine of -2 pi", krta_sin, -0x1.921fb54442d18p+2, 0x1.1a62633145c07p-52},
        {"cosine of 3 pi / 2", krta_cos, 0x1.2d97c7f3321d2p+2, -0x1.a79394c9e8a0ap-53},
    };
    for (const DoubleCase &c : cases) {
        SCOPED_TRACE(c.intent);
        const double got = c.function(c.argument);
        EXPECT_EQ(memcmp(&got, &c.expected, sizeof got), 0) << got << " expected " << c.expected;
    }
}

}  // namespace
