// The turn-at-a-time angle wrap written out plainly, and a check of WrapDegrees against it over
// whole binades of floats, made affordable by memoising the loop: from x the loop's next value
// is the rounded x - 360 (from -x the rounded -x + 360, of the same magnitude while that is not
// below 360), so the result for x is the result for that value, already known when the floats
// are walked upward.
#ifndef KRTA_TESTS_WING_WRAP_REFERENCE_H
#define KRTA_TESTS_WING_WRAP_REFERENCE_H

#include <stdint.h>
#include <string.h>

#include <functional>
#include <map>
#include <vector>

#include "core/geometry.h"

// Each sum rounded to single precision, one turn at a time (for |angle| below 2^33).
inline float WrapOneTurnAtATime(float angle) {
    volatile float value = angle;
    while (value < 0.0f) value = value + 360.0f;
    while (value >= 360.0f) value = value - 360.0f;
    return value;
}

inline uint32_t BitsOf(float f) {
    uint32_t bits;
    memcpy(&bits, &f, sizeof bits);
    return bits;
}

inline float FloatOf(uint32_t bits) {
    float f;
    memcpy(&f, &bits, sizeof f);
    return f;
}

// Compares WrapDegrees(x) and WrapDegrees(-x) with the loop, bit for bit, for the floats x from
// low (360 or more) up to but not including high (at most 2^33), every stride-th one compared
// (every one is walked). Calls mismatch(angle, got, expected) for each difference; returns how
// many there were.
inline uint64_t CompareWithTheLoop(float low, float high, uint32_t stride,
                                   const std::function<void(float, float, float)> &mismatch) {
    const uint32_t first = BitsOf(low), end = BitsOf(high);
    std::vector<float> up(end - first), down(end - first);
    std::map<uint32_t, float> below_up, below_down;  // loop results under low, by bits
    uint64_t mismatches = 0;
    for (uint32_t bits = first; bits < end; ++bits) {
        const float x = FloatOf(bits);
        volatile float next_up = x - 360.0f, next_down = -x + 360.0f;
        const float y = next_up, y_down = next_down;
        float result_up, result_down;
        if (y >= low) {
            result_up = up[BitsOf(y) - first];
            result_down = down[BitsOf(y) - first];
        } else {
            // Here the two may differ in more than sign: -360 + 360 is +0, not -(360 - 360).
            const uint32_t key = BitsOf(y);
            if (!below_up.count(key)) {
                below_up[key] = WrapOneTurnAtATime(y);
                below_down[key] = WrapOneTurnAtATime(y_down);
            }
            result_up = below_up[key];
            result_down = below_down[key];
        }
        up[bits - first] = result_up;
        down[bits - first] = result_down;
        if ((bits - first) % stride != 0) continue;
        const float got_up = WrapDegrees(x), got_down = WrapDegrees(-x);
        if (BitsOf(got_up) != BitsOf(result_up)) {
            ++mismatches;
            mismatch(x, got_up, result_up);
        }
        if (BitsOf(got_down) != BitsOf(result_down)) {
            ++mismatches;
            mismatch(-x, got_down, result_down);
        }
    }
    return mismatches;
}

#endif  // KRTA_TESTS_WING_WRAP_REFERENCE_H
