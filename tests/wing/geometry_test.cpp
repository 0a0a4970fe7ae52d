// The angle and plane-vector helpers, linked in from their object code: they are compiled into
// the plug-ins but not exported.
#include <gtest/gtest.h>

#include <math.h>

#include <stdint.h>
#include <string.h>

#include <limits>
#include <string>
#include <vector>

#include "core/geometry.h"
#include "tests/wing/wrap_reference.h"

namespace {

struct WrapCase {
    const char *intent;
    float angle;
    float expected;
};

TEST(WrapDegreesTest, BringsAnglesIntoOneTurn) {
    const WrapCase cases[] = {
        {"a whole turn is 0", 360.0f, 0.0f},
        {"minus a whole turn is 0", -360.0f, 0.0f},
        {"a negative angle comes up by one turn", -90.0f, 270.0f},
        {"an angle inside the turn is kept", 359.5f, 359.5f},
        {"three turns and a quarter degree", 1080.25f, 0.25f},
        {"two turns and 5 degrees", 725.0f, 5.0f},
        {"a tiny negative angle rounds to 360 on the way up, then to 0", -0.000001f, 0.0f},
        {"0 stays 0", 0.0f, 0.0f},
        {"just below a turn is kept", 359.99997f, 359.99997f},
    };
    for (const WrapCase &c : cases) {
        SCOPED_TRACE(c.intent);
        const float wrapped = WrapDegrees(c.angle);
        EXPECT_EQ(wrapped, c.expected);
        EXPECT_FALSE(signbit(wrapped)) << "no negative zero";
    }
}

TEST(WrapDegreesTest, NaNPassesThrough) {
    EXPECT_TRUE(isnan(WrapDegrees(std::numeric_limits<float>::quiet_NaN())));
}

// Far outside the callers' range a turn-at-a-time wrap would not end (adding 360 no longer
// changes the value); the helper still returns an angle in [0, 360).
TEST(WrapDegreesTest, HugeAndInfiniteAnglesEndInsideOneTurn) {
    const float cases[] = {1.0e10f, -1.0e10f, 3.0e38f, -3.0e38f,
                           std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity()};
    for (float angle : cases) {
        SCOPED_TRACE(std::to_string(angle));
        const float wrapped = WrapDegrees(angle);
        EXPECT_GE(wrapped, 0.0f);
        EXPECT_LT(wrapped, 360.0f);
    }
}

// Far out the per-turn rounding drifts away from the exact remainder; the wrap follows the turns.
TEST(WrapDegreesTest, ManyTurnsOutEachTurnIsRounded) {
    const WrapCase cases[] = {
        {"2^28: each turn rounds to 352, not the remainder 16", 268435456.0f, 136.0f},
        {"minus a whole number of turns past 64 turns is +0", -23400.0f, 0.0f},
        {"minus 65 turns and 10 degrees", -23410.0f, 350.0f},
        {"65 turns and 10 degrees", 23410.0f, 10.0f},
    };
    for (const WrapCase &c : cases) {
        SCOPED_TRACE(c.intent);
        const float wrapped = WrapDegrees(c.angle);
        EXPECT_EQ(wrapped, c.expected);
        EXPECT_FALSE(signbit(wrapped)) << "no negative zero";
    }
}

// Bit for bit the turn-at-a-time result, both signs: every float within 4096 units in the last
// place of 64 turns, every 512th float of the two binades around it, and a spread of magnitudes
// up to 1e9 (some 4e6 turns).
TEST(WrapDegreesTest, GivesTheTurnAtATimeBitsFarOut) {
    std::vector<float> angles;
    float near = 23040.0f;
    for (int k = 0; k < 4096; ++k) near = nextafterf(near, 0.0f);
    for (int k = 0; k < 8192; ++k, near = nextafterf(near, INFINITY)) angles.push_back(near);
    for (uint32_t bits = BitsOf(16384.0f); bits < BitsOf(65536.0f); bits += 512) {
        float f;
        memcpy(&f, &bits, sizeof f);
        angles.push_back(f);
    }
    for (int k = 0; k <= 64; ++k) angles.push_back(ldexpf(1.0f + float(k) / 64.0f, 26));
    for (float f : {134217728.0f, 268435456.0f, 1.0e9f}) angles.push_back(f);
    uint32_t mismatches = 0;
    for (float angle : angles) {
        for (float signed_angle : {angle, -angle}) {
            const float wrapped = WrapDegrees(signed_angle);
            const float expected = WrapOneTurnAtATime(signed_angle);
            if (BitsOf(wrapped) != BitsOf(expected) && ++mismatches <= 5)
                ADD_FAILURE() << "angle " << signed_angle << ": " << wrapped << ", turn at a time "
                              << expected;
        }
    }
    EXPECT_EQ(mismatches, 0u);
}

// Every float of whole binades against the loop, both signs: the binade of 2^27, where the
// turns first round (to 352 or 368, 360 being a tie at unit 16), and every 64th float of the
// binade of 2^32, the last before a turn no longer changes the value.
TEST(WrapDegreesTest, GivesTheTurnAtATimeBitsOverWholeBinades) {
    struct Binade {
        const char *intent;
        float low, high;
        uint32_t stride;
    };
    const Binade binades[] = {
        {"2^27 to 2^28", 134217728.0f, 268435456.0f, 1},
        {"2^32 to 2^33", 4294967296.0f, 8589934592.0f, 64},
    };
    for (const Binade &b : binades) {
        SCOPED_TRACE(b.intent);
        uint64_t shown = 0;
        const uint64_t mismatches =
            CompareWithTheLoop(b.low, b.high, b.stride, [&](float angle, float got, float expected) {
                if (++shown <= 5)
                    ADD_FAILURE() << "angle " << angle << ": " << got << ", turn at a time "
                                  << expected;
            });
        EXPECT_EQ(mismatches, 0u);
    }
}

TEST(NormalizePlaneVectorTest, ScalesToUnitLength) {
    PlaneVector v = {3.0f, 4.0f};
    NormalizePlaneVector(&v);
    EXPECT_EQ(v.x, 0.6f);
    EXPECT_EQ(v.z, 0.8f);

    PlaneVector w = {-5.0f, 0.0f};
    NormalizePlaneVector(&w);
    EXPECT_EQ(w.x, -1.0f);
    EXPECT_EQ(w.z, 0.0f);
}

struct AngleCase {
    const char *intent;
    PlaneVector from;
    PlaneVector to;
    float expected;
};

TEST(SignedPlaneAngleTest, HeadingDifferencesBetweenAxes) {
    const AngleCase cases[] = {
        {"+z to +x turns right by 90", {0, 1}, {1, 0}, 90.0f},
        {"+z to -x turns left by 90", {0, 1}, {-1, 0}, -90.0f},
        {"+z to -z is +180", {0, 1}, {0, -1}, 180.0f},
        {"+x to +z turns left by 90", {1, 0}, {0, 1}, -90.0f},
        {"-z to +z is -180", {0, -1}, {0, 1}, -180.0f},
        {"-x to +x is -180", {-1, 0}, {1, 0}, -180.0f},
        {"+x to -x is +180", {1, 0}, {-1, 0}, 180.0f},
        {"equal directions give 0", {0, 1}, {0, 1}, 0.0f},
        {"-x to -z turns left by 90", {-1, 0}, {0, -1}, -90.0f},
    };
    for (const AngleCase &c : cases) {
        SCOPED_TRACE(c.intent);
        EXPECT_EQ(SignedPlaneAngle(c.from, c.to), c.expected);
    }
}

TEST(SignedPlaneAngleTest, DiagonalIsHalfARightAngle) {
    PlaneVector diagonal = {1.0f, 1.0f};
    NormalizePlaneVector(&diagonal);
    EXPECT_FLOAT_EQ(SignedPlaneAngle({0, 1}, diagonal), 45.0f);
    EXPECT_FLOAT_EQ(SignedPlaneAngle(diagonal, {0, 1}), -45.0f);
}

// Unit vectors made by the normaliser whose rounded self-dot comes out at 1.0000001: without
// the clamp the arc cosine would give a NaN.
TEST(SignedPlaneAngleTest, SelfAngleIsZeroWhenTheDotRoundsAboveOne) {
    const PlaneVector raw[] = {{1, 4}, {1, 11}, {1, 13}, {1, 22}};
    for (PlaneVector v : raw) {
        SCOPED_TRACE("(" + std::to_string(v.x) + ", " + std::to_string(v.z) + ")");
        NormalizePlaneVector(&v);
        const float dot = v.x * v.x + v.z * v.z;
        ASSERT_GT(dot, 1.0f) << "the case must exercise the clamp";
        EXPECT_EQ(SignedPlaneAngle(v, v), 0.0f);
    }
}

}  // namespace
