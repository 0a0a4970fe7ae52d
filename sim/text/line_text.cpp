// Trace lines from pieces, with a cache of the texts of reals.
#include "sim/text/line_text.h"

namespace {

// Texts of reals kept, a power of two: 8,192 of 32 bytes, a quarter of a core's L2 cache.
const uint32_t kRealTextBits = 13;
const size_t kRealTexts = size_t(1) << kRealTextBits;

// Writes the text of value at out through the cache of texts; returns the end.
char *FormatRealKept(std::vector<RealText> *reals, char *out, float value) {
    if (reals->empty()) reals->assign(kRealTexts, RealText());
    uint32_t bits;
    memcpy(&bits, &value, sizeof bits);
    RealText &kept = (*reals)[(bits * 2654435761u) >> (32 - kRealTextBits)];
    if (kept.size && kept.bits == bits) {
        // The whole text field, a copy of fixed size: every caller's room holds kMaxNumberText
        // bytes, and what follows the text is overwritten by whatever comes next.
        memcpy(out, kept.text, sizeof kept.text);
        return out + kept.size;
    }
    char *end = FormatReal(out, value);
    const size_t n = size_t(end - out);
    if (n <= sizeof kept.text) {
        kept.bits = bits;
        kept.size = uint8_t(n);
        memcpy(kept.text, out, n);
    }
    return end;
}

}  // namespace

void AppendReal(LineText *t, float value) {
    char *at = RoomFor(t, kMaxNumberText);
    t->used = size_t(FormatRealKept(&t->reals, at, value) - t->bytes.data());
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
    char *at = RoomFor(t, size_t(count) * (kMaxNumberText + 1) + 2);
    *at++ = '[';
    for (int32_t i = 0; i < count; ++i) {
        if (i) *at++ = ',';
        at = FormatRealKept(&t->reals, at, values[i]);
    }
    *at++ = ']';
    t->used = size_t(at - t->bytes.data());
}
