// Trace lines from pieces.
#include "sim/text/line_text.h"

// Formats values straight into the line buffer: room is reserved before writing, and used then
// advances by only the bytes written, so an over-generous reservation leaves no gap in the line.
void AppendReal(LineText *t, float value) {
    char *at = RoomFor(t, kMaxNumberText);
    t->used = size_t(FormatReal(at, value) - t->bytes.data());
}

void AppendQuoted(LineText *t, const char *value, size_t n) {
    if (!IsPlainForJson(value, n)) {
        t->used = size_t(FormatQuoted(RoomFor(t, QuotedRoom(n)), value, n) - t->bytes.data());
        return;
    }
    char *at = RoomFor(t, n + 2);
    at[0] = '"';
    memcpy(at + 1, value, n);
    at[n + 1] = '"';
    t->used += n + 2;
}

void AppendReals(LineText *t, const float *values, int32_t count) {
    if (!values) {
        AppendLiteral(t, "null");
        return;
    }
    // Each real gets its longest text plus a comma; the last 2 bytes are the brackets.
    char *at = RoomFor(t, size_t(count) * (kMaxNumberText + 1) + 2);
    *at++ = '[';
    for (int32_t i = 0; i < count; ++i) {
        if (i) *at++ = ',';
        at = FormatReal(at, values[i]);
    }
    *at++ = ']';
    t->used = size_t(at - t->bytes.data());
}
