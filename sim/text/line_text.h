// The simulator's JSON writer for the trace's lines: compact lines built from ready-made
// pieces. The caller writes the punctuation and the quoted keys as literals; numbers, strings
// and arrays of reals come out through json_text.h, as JsonOut writes them on one line, byte
// for byte. No allocation once the buffer has grown to its working size.
#ifndef KRTA_SIM_LINE_TEXT_H
#define KRTA_SIM_LINE_TEXT_H

#include <stdint.h>
#include <string.h>

#include <vector>

#include "sim/text/json_text.h"

// Text of lines being built.
struct LineText {
    std::vector<char> bytes;          // bytes.size() is the capacity
    size_t used = 0;                  // bytes of text so far
};

// Room for n more bytes at the end of the text; the caller advances used by what it wrote.
inline char *RoomFor(LineText *t, size_t n) {
    if (t->used + n > t->bytes.size()) t->bytes.resize((t->used + n) * 2);
    return t->bytes.data() + t->used;
}
inline void AppendBytes(LineText *t, const char *text, size_t n) {
    char *at = RoomFor(t, n);
    memcpy(at, text, n);
    t->used += n;
}
// A literal piece, without its terminating NUL.
template <size_t N>
inline void AppendLiteral(LineText *t, const char (&text)[N]) {
    AppendBytes(t, text, N - 1);
}
inline void AppendChar(LineText *t, char c) {
    *RoomFor(t, 1) = c;
    ++t->used;
}
inline void AppendInt(LineText *t, int64_t value) {
    char *at = RoomFor(t, kMaxNumberText);
    t->used = size_t(FormatInt(at, value) - t->bytes.data());
}
// The real as FormatReal writes it.
void AppendReal(LineText *t, float value);
// A JSON string literal of the n bytes at value, as FormatQuoted writes it.
void AppendQuoted(LineText *t, const char *value, size_t n);
// An array of count reals as JsonOut's WriteReals writes it on one line, or null when values
// is null.
void AppendReals(LineText *t, const float *values, int32_t count);

#endif  // KRTA_SIM_LINE_TEXT_H
