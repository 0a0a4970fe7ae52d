// The text room: a value is written the same bytes by the document writer (JsonOut) and the
// trace's line writer (LineText), and every use of UTF-8 reads it one way.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "sim/text/text.h"

namespace {

// The bytes of a line writer's text.
std::string TextOf(const LineText &t) { return std::string(t.bytes.data(), t.used); }

// Each row goes through the document writer, the line writer and the key writer, and all three are
// held to the one expected text, so a change to the escaping in one of them alone shows up here.
TEST(JsonText, BothWritersWriteAStringTheSameBytes) {
    struct Row {
        const char *intent;
        // Both are std::string so that a row can hold a NUL byte; json includes the surrounding
        // quotes.
        std::string value, json;
    };
    const Row rows[] = {
        {"plain text as it is", "flap_L", "\"flap_L\""},
        {"empty", "", "\"\""},
        {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
        {"line ends and tab by their letters", "a\nb\rc\td", "\"a\\nb\\rc\\td\""},
        {"other control characters as \\u00xx", std::string("\x01\x1f\0z", 4), "\"\\u0001\\u001f\\u0000z\""},
        {"DEL and UTF-8 pass through", "\x7f\xc3\xa9\xf0\x9f\x9b\xac", "\"\x7f\xc3\xa9\xf0\x9f\x9b\xac\""},
        {"bytes that are not UTF-8 pass through", "\xff\xfe", "\"\xff\xfe\""},
        {"every byte escaped", std::string(300, '\x02'), "\"" + [] {
             // Each input byte grows to six characters: 300 bytes become 1800, or 1802 with the
             // quotes, so room counted from the input's length would not be enough.
             std::string s;
             for (int i = 0; i < 300; ++i) s += "\\u0002";
             return s;
         }() + "\""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.intent);
        JsonOut document;
        WriteString(&document, row.value);
        EXPECT_EQ(document.text, row.json);
        LineText line;
        AppendQuoted(&line, row.value.data(), row.value.size());
        EXPECT_EQ(TextOf(line), row.json);
        // A key is quoted the same way.
        JsonOut keyed;
        BeginObject(&keyed);
        WriteKey(&keyed, row.value.c_str());
        WriteNull(&keyed);
        EndObject(&keyed);
        // WriteKey is given a C string, which ends at the first NUL, so the row with an embedded
        // NUL cannot give its full text as a key and is left out of this check.
        if (row.value.find('\0') == std::string::npos) {
            EXPECT_EQ(keyed.text, "{" + row.json + ":null}");
        }
    }
}

TEST(JsonText, BothWritersWriteNumbersTheSameBytes) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The values cover the sign of zero, the exponent form, a whole number written without a
    // fraction, and a float's short form (0.1, not the digits of its double). JSON has no number
    // for NaN or the infinities, so those are expected as quoted strings.
    const float reals[] = {0.1f, -0.0f, 0.0f, 1e-07f, 16777216.0f, nan, inf, -inf, 3.1415927f};
    const int32_t n = int32_t(sizeof reals / sizeof reals[0]);
    const std::string expected = "[0.1,-0,0,1e-07,16777216,\"NaN\",\"Infinity\",\"-Infinity\",3.1415927]";
    JsonOut document;
    WriteReals(&document, reals, n);
    EXPECT_EQ(document.text, expected);
    // An array, then each real alone.
    LineText line;
    AppendReals(&line, reals, n);
    AppendChar(&line, ' ');
    for (const float v : reals) AppendReal(&line, v);
    // AppendReal puts nothing between values, so the reals run together: 0.1, -0 and 0 give
    // "0.1-00", then 1e-07 and 16777216 give "1e-0716777216".
    EXPECT_EQ(TextOf(line), expected + " " + "0.1-00" + "1e-0716777216\"NaN\"\"Infinity\"\"-Infinity\"3.1415927");

    JsonOut integers;
    BeginArray(&integers);
    // The smallest int64 has no positive counterpart in its type, so a writer that simply negates
    // it would overflow; the largest uint64 does not fit an int64 at all.
    WriteInt(&integers, std::numeric_limits<int64_t>::min());
    WriteUnsigned(&integers, std::numeric_limits<uint64_t>::max());
    EndArray(&integers);
    LineText line_integers;
    AppendInt(&line_integers, std::numeric_limits<int64_t>::min());
    EXPECT_EQ(integers.text, "[-9223372036854775808,18446744073709551615]");
    EXPECT_EQ(TextOf(line_integers), "-9223372036854775808");
}

// Each row's text goes through the finder, the replacer, the wide conversion and back, the name
// check and the message excerpt, and they must agree on which bytes are bad.
TEST(Utf8, EveryUseReadsTextOneWay) {
    struct Row {
        const char *intent;
        std::string text;
        size_t first_bad;        // std::string::npos: well-formed
        std::string replaced;    // each bad byte as U+FFFD
    };
    // The same value stands for "no bad byte" in the table and in what FindBadUtf8 returns.
    const size_t ok = std::string::npos;
    // U+FFFD in UTF-8. One stands for each bad byte, not for each bad sequence: "ab\xe2\x82"
    // becomes "ab" and two of them, and the three bytes of an encoded surrogate become three.
    const std::string r = "\xEF\xBF\xBD";
    const Row rows[] = {
        {"ASCII", "gear up", ok, "gear up"},
        {"two, three and four bytes", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x9b\xac", ok, "\xc3\xa9\xe2\x82\xac\xf0\x9f\x9b\xac"},
        {"the last code point", "\xf4\x8f\xbf\xbf", ok, "\xf4\x8f\xbf\xbf"},
        {"a stray continuation byte", "a\x80z", 1, "a" + r + "z"},
        {"a sequence cut at the end", "ab\xe2\x82", 2, "ab" + r + r},
        {"a lead byte before a plain one", "\xc3z", 0, r + "z"},
        {"an overlong two-byte form", "\xc0\x80", 0, r + r},
        {"an overlong three-byte form", "\xe0\x80\x80", 0, r + r + r},
        {"an encoded surrogate", "x\xed\xa0\x80", 1, "x" + r + r + r},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80", 0, r + r + r + r},
        {"a byte that leads nothing", "\xf8\xff", 0, r + r},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.intent);
        EXPECT_EQ(FindBadUtf8(row.text), row.first_bad);
        EXPECT_EQ(ReplaceBadUtf8(row.text), row.replaced);
        // The wide strings read it the same way: a bad byte is the one replacement character.
        EXPECT_EQ(NarrowText(WideText(row.text).c_str()), row.replaced);
        std::wstring wide;
        std::string why;
        // Unlike the conversion above, which replaces bad bytes, WideName refuses the text and
        // gives the reason in why.
        const bool named = WideName(row.text, &wide, &why);
        EXPECT_EQ(named, row.first_bad == ok) << why;
        if (!named) {
            // first_bad counts from 0 and the message from 1, so the sequence cut after "ab" has
            // first_bad 2 and is reported as byte 3.
            EXPECT_EQ(why, "is not well-formed UTF-8 (byte " + std::to_string(row.first_bad + 1) + ")");
        }
        // A message escapes the bad bytes and keeps the good ones.
        const std::string excerpt = TextExcerpt(row.text, 100);
        // The excerpt has to be well-formed even when the text is not. The limit of 100 is longer
        // than any row, so well-formed text must come back unchanged; for bad text the exact form
        // of the escape is not checked.
        EXPECT_EQ(FindBadUtf8(excerpt), ok) << excerpt;
        if (row.first_bad == ok) {
            EXPECT_EQ(excerpt, row.text);
        }
    }
}

}  // namespace
