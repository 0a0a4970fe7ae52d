// Numbers and strings as the traces write them, and the splitting of clock time into frames.
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "sim/text/text.h"
#include "sim/run/run.h"
#include "sim/outputs/summary.h"

namespace {

std::string RealText(float value) {
    std::string text;
    AppendReal(&text, value);
    return text;
}

TEST(TraceNumbers, RealsAreTheShortestTextThatReadsBackToTheSameFloat) {
    struct Row {
        float value;
        const char *text;
    };
    const Row rows[] = {
        {0.1f, "0.1"},          {-130.0f, "-130"},       {1e-07f, "1e-07"},
        {-0.0f, "-0"},          {0.0f, "0"},             {3.1415927f, "3.1415927"},
        {16777216.0f, "16777216"}, {0.40000856f, "0.40000856"},
        {std::numeric_limits<float>::denorm_min(), "1e-45"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(RealText(row.value), row.text);
        // As floats -0 and 0 are equal, so this line cannot tell them apart; the text comparison
        // above is what holds the sign.
        EXPECT_EQ(strtof(row.text, nullptr), row.value);
    }
    // Every float of a sweep reads back to itself.
    for (float v = -1000.0f; v < 1000.0f; v += 0.37f) {
        // The rounding of the repeated 0.37 lets the sweep wander over values that need many
        // digits. ASSERT stops at the first mismatch instead of reporting thousands.
        const std::string text = RealText(v);
        ASSERT_EQ(strtof(text.c_str(), nullptr), v) << text;
    }
}

// The text std::to_chars gives a float: what every build wrote before the trace had a
// formatter of its own, and what it must still write.
std::string StandardText(float value) {
    // 64 characters are ample, as a long text such as -1.1754942e-38 takes 14. to_chars writes no
    // closing zero, so the string is built up to the end pointer it returns.
    char text[64];
    return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

float FloatOfBits(uint32_t bits) {
    float value;
    // Copying the bytes gives the exact pattern, the sign of zero included; reading through a cast
    // pointer would break the aliasing rule.
    memcpy(&value, &bits, sizeof value);
    return value;
}

TEST(TraceNumbers, RealsAreWrittenAsTheStandardLibraryWritesThem) {
    struct Row {
        uint32_t bits;
        const char *text;  // as std::to_chars writes it
        const char *intent;
    };
    // The shorter of the fixed and exponent forms wins, and a tie goes to fixed: 10000 and 1e+04
    // both take five characters, so 10000; 100000 is one longer than 1e+05, so 1e+05. Fixed whole
    // numbers are written exactly: 67108968, not the 67108970 that its shortest digits would give.
    const Row rows[] = {
        {0x00000000u, "0", "plus zero"},
        {0x80000000u, "-0", "minus zero keeps its sign"},
        {0x00000001u, "1e-45", "smallest denormal"},
        {0x007fffffu, "1.1754942e-38", "largest denormal"},
        {0x00800000u, "1.1754944e-38", "smallest normal"},
        {0x7f7fffffu, "3.4028235e+38", "largest float"},
        {0xff7fffffu, "-3.4028235e+38", "most negative float"},
        {0x3f800000u, "1", "one"},
        {0x461c4000u, "10000", "fixed and exponent forms equally long: fixed"},
        {0x47c35000u, "1e+05", "exponent form shorter"},
        {0x48127c00u, "150000", "fixed form shorter by one"},
        {0x3a83126fu, "0.001", "small, fixed and exponent forms equally long: fixed"},
        {0x38d1b717u, "1e-04", "small, exponent form shorter by one"},
        {0x3727c5acu, "1e-05", "small, exponent form shorter"},
        {0x3727c5adu, "1.0000001e-05", "nine digits, exponent form"},
        {0x4b800001u, "16777218", "whole number past 2^24"},
        {0x4c80000du, "67108968", "whole number whose shortest digits end in zeros: exact value"},
        {0x5368d4a5u, "1e+12", "power of ten far past 2^24"},
        {0x4e6e6b28u, "1e+09", "power of ten, shortest digits one"},
        {0x3dcccccdu, "0.1", "shortest of an inexact tenth"},
        {0xbe99999au, "-0.3", "negative inexact"},
        {0x3eaaaaabu, "0.33333334", "eight digits after the point"},
        {0x42f6e979u, "123.456", "point among the digits"},
        {0x4640e400u, "12345", "whole number, five digits"},
        {0x4e932c06u, "1234567936", "ten-digit whole number, written exactly"},
        {0x34210fb0u, "1.5e-07", "exponent form with a point"},
        {0x505f8476u, "1.5e+10", "large, exponent form with a point"},
        {0x2edbe6ffu, "1e-10", "negative two-digit exponent"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.intent);
        const float value = FloatOfBits(row.bits);
        EXPECT_EQ(RealText(value), row.text);
        EXPECT_EQ(StandardText(value), row.text);
    }
    // Every power of ten a float can come near, and its neighbours either side.
    for (int exponent = -45; exponent <= 38; ++exponent) {
        const float power = strtof(("1e" + std::to_string(exponent)).c_str(), nullptr);
        // The ends of the range are edge cases too: 1e-45 reads as the smallest denormal, whose
        // lower neighbour is 0, so its negative tests -0; 1e38 is well below the largest float, so
        // no neighbour is infinite.
        for (const float v : {power, std::nextafter(power, 0.0f), std::nextafter(power, INFINITY)}) {
            SCOPED_TRACE(exponent);
            EXPECT_EQ(RealText(v), StandardText(v));
            EXPECT_EQ(RealText(-v), StandardText(-v));
        }
    }
    // A strided sample of every bit pattern (the finite ones; the whole range is checked by
    // bench/real_text_check.cpp, by hand).
    for (uint64_t bits = 12345; bits < (uint64_t(1) << 32); bits += 20011) {
        // The counter is 64 bits wide because 2^32 does not fit in 32 bits, and a narrower one
        // would wrap and never end the loop. The stride gives about 214,600 patterns.
        const float value = FloatOfBits(uint32_t(bits));
        // RealText puts NaN and the infinities in quotes and to_chars does not, so they are left
        // out here.
        if (!std::isfinite(value)) continue;
        ASSERT_EQ(RealText(value), StandardText(value)) << std::hex << bits;
    }
}

// JSON has no number for these values, so they go out as quoted strings that a JSON parser can
// still read.
TEST(TraceNumbers, NonFiniteRealsBecomeStrings) {
    EXPECT_EQ(RealText(std::numeric_limits<float>::quiet_NaN()), "\"NaN\"");
    EXPECT_EQ(RealText(std::numeric_limits<float>::infinity()), "\"Infinity\"");
    EXPECT_EQ(RealText(-std::numeric_limits<float>::infinity()), "\"-Infinity\"");
}

TEST(TraceStrings, QuotesBackslashesAndControlCharactersAreEscaped) {
    std::string text;
    // A newline has a short escape; byte 1 has none and takes the four-digit form.
    AppendQuoted(&text, "a\"b\\c\nd\x01");
    EXPECT_EQ(text, "\"a\\\"b\\\\c\\nd\\u0001\"");
}

TEST(TraceWriter, CommasAndNestingCompose) {
    JsonOut out;
    BeginObject(&out);
    WriteIntField(&out, "a", -1);
    WriteKey(&out, "b");
    BeginArray(&out);
    WriteReal(&out, 0.5f);
    WriteNull(&out);
    BeginObject(&out);
    EndObject(&out);
    EndArray(&out);
    const float v[3] = {1, 2, 3};
    WriteRealsField(&out, "c", v, 3);
    // A null pointer gives null whatever the count, so no three reals are read from it.
    WriteRealsField(&out, "d", nullptr, 3);
    EndObject(&out);
    EXPECT_EQ(out.text, "{\"a\":-1,\"b\":[0.5,null,{}],\"c\":[1,2,3],\"d\":null}");
}

TEST(TraceText, HostMessagesLoseTheirAddresses) {
    // Two spellings of a pointer are masked: with 0x in front, and the bare eight capital hex
    // digits Windows prints. Short numbers such as 4097 or the host's 3 have to survive.
    EXPECT_EQ(MaskAddresses("KRTA_FreeMemory: block 0x55d0c1a2b3c0 was already released"),
              "KRTA_FreeMemory: block @address was already released");
    EXPECT_EQ(MaskAddresses("KRTA_FreeMemory: block 0022FE40 was never given by host 3"),
              "KRTA_FreeMemory: block @address was never given by host 3");
    EXPECT_EQ(MaskAddresses("object 4097: command 5 refused"), "object 4097: command 5 refused");
}

// A stretch splits into frames whose steps add up to it exactly and differ by at most 1 ms.
TEST(FrameSplit, StepsAddUpToTheStretchAtEveryFrameRate) {
    const int32_t durations[] = {1, 10, 16, 17, 100, 999, 1000, 1001, 2500, 12000, 86400000};
    const int32_t rates[] = {1, 7, 24, 30, 50, 60, 144, 1000};
    for (const int32_t d : durations) {
        for (const int32_t rate : rates) {
            SCOPED_TRACE("duration " + std::to_string(d) + " ms at " + std::to_string(rate) + " fps");
            const int64_t n = FramesForStretch(d, rate);
            ASSERT_GE(n, 1);
            // Rounded to the nearest frame, but at least one: 100 ms at 24 fps is 2.4 and gives 2,
            // while 1 ms at 1 fps still gives 1. The product needs 64 bits, since a day at 1000
            // fps makes it 86,400,000,000.
            EXPECT_EQ(n, std::max<int64_t>(1, (int64_t(d) * rate + 500) / 1000));
            if (n > 100000) continue;  // the sum is exact by construction; keep the loop short
            int64_t sum = 0;
            int32_t low = INT32_MAX, high = 0;
            for (int32_t i = 0; i < n; ++i) {
                const int32_t step = StepOfFrame(d, n, i);
                sum += step;
                low = std::min(low, step);
                high = std::max(high, step);
            }
            EXPECT_EQ(sum, d);
            EXPECT_LE(high - low, 1);
        }
    }
}

TEST(FrameSplit, SixtyFramesPerSecondAlternateSixteenAndSeventeen) {
    const int64_t n = FramesForStretch(1000, 60);
    ASSERT_EQ(n, 60);
    // The first frames end at 16.67, 33.33 and 50 ms; rounded down these are 16, 33 and 50, so the
    // steps are 16, 17 and 17.
    EXPECT_EQ(StepOfFrame(1000, n, 0), 16);
    EXPECT_EQ(StepOfFrame(1000, n, 1), 17);
    EXPECT_EQ(StepOfFrame(1000, n, 2), 17);
}

}  // namespace
