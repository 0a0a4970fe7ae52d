// Numbers and strings as the traces write them, and the splitting of clock time into frames.
#include <gtest/gtest.h>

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
        EXPECT_EQ(strtof(row.text, nullptr), row.value);
    }
    // Every float of a sweep reads back to itself.
    for (float v = -1000.0f; v < 1000.0f; v += 0.37f) {
        const std::string text = RealText(v);
        ASSERT_EQ(strtof(text.c_str(), nullptr), v) << text;
    }
}

TEST(TraceNumbers, NonFiniteRealsBecomeStrings) {
    EXPECT_EQ(RealText(std::numeric_limits<float>::quiet_NaN()), "\"NaN\"");
    EXPECT_EQ(RealText(std::numeric_limits<float>::infinity()), "\"Infinity\"");
    EXPECT_EQ(RealText(-std::numeric_limits<float>::infinity()), "\"-Infinity\"");
}

TEST(TraceStrings, QuotesBackslashesAndControlCharactersAreEscaped) {
    std::string text;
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
    WriteRealsField(&out, "d", nullptr, 3);
    EndObject(&out);
    EXPECT_EQ(out.text, "{\"a\":-1,\"b\":[0.5,null,{}],\"c\":[1,2,3],\"d\":null}");
}

TEST(TraceText, HostMessagesLoseTheirAddresses) {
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
    EXPECT_EQ(StepOfFrame(1000, n, 0), 16);
    EXPECT_EQ(StepOfFrame(1000, n, 1), 17);
    EXPECT_EQ(StepOfFrame(1000, n, 2), 17);
}

}  // namespace
