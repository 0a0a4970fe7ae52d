// Reals, integers and string literals as JSON text.
#include "sim/text/json_text.h"

#include <math.h>
#include <string.h>

#include <charconv>

#include "sim/text/shortest_real.h"

namespace {

// Copies the literal text (without its NUL) to out; returns the end.
template <size_t N>
char *CopyLiteral(char *out, const char (&text)[N]) {
    // N counts the terminating NUL of the literal, so N - 1 bytes are copied: "\\n" has N = 3 and
    // writes two bytes.
    memcpy(out, text, N - 1);
    return out + N - 1;
}

}  // namespace

char *FormatReal(char *out, float value) {
    // JSON has no number for NaN or the infinities, so they become quoted strings here, before
    // FormatShortestFloat, which takes finite floats only.
    if (isnan(value)) return CopyLiteral(out, "\"NaN\"");
    if (isinf(value)) return value > 0 ? CopyLiteral(out, "\"Infinity\"") : CopyLiteral(out, "\"-Infinity\"");
    return FormatShortestFloat(out, value);
}

char *FormatInt(char *out, int64_t value) { return std::to_chars(out, out + kMaxNumberText, value).ptr; }

char *FormatUnsigned(char *out, uint64_t value) {
    return std::to_chars(out, out + kMaxNumberText, value).ptr;
}

bool IsPlainForJson(const char *value, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        // Where char is signed, a UTF-8 byte such as 0xC3 would be negative without the cast,
        // compare below 0x20 and pass for a control character.
        const unsigned char c = static_cast<unsigned char>(value[i]);
        if (c == '"' || c == '\\' || c < 0x20) return false;
    }
    return true;
}

char *FormatQuoted(char *out, const char *value, size_t n) {
    static const char kHex[] = "0123456789abcdef";
    *out++ = '"';
    for (size_t i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(value[i]);
        switch (c) {
        case '"': out = CopyLiteral(out, "\\\""); break;
        case '\\': out = CopyLiteral(out, "\\\\"); break;
        case '\n': out = CopyLiteral(out, "\\n"); break;
        case '\r': out = CopyLiteral(out, "\\r"); break;
        case '\t': out = CopyLiteral(out, "\\t"); break;
        default:
            if (c < 0x20) {
                out = CopyLiteral(out, "\\u00");
                *out++ = kHex[c >> 4];
                *out++ = kHex[c & 0xF];
            } else {
                *out++ = char(c);
            }
        }
    }
    *out++ = '"';
    return out;
}

void AppendReal(std::string *text, float value) {
    char buffer[kMaxNumberText];
    text->append(buffer, FormatReal(buffer, value));
}

void AppendQuoted(std::string *text, const char *value, size_t n) {
    if (IsPlainForJson(value, n)) {
        *text += '"';
        text->append(value, n);
        *text += '"';
        return;
    }
    const size_t at = text->size();
    // Grows to the worst case, then cuts back to what was written: "a", newline, "b" reserves 20
    // bytes and keeps 6. The start pointer is taken after this resize, which may move the buffer.
    text->resize(at + QuotedRoom(n));
    char *start = &(*text)[0];
    text->resize(size_t(FormatQuoted(start + at, value, n) - start));
}

void AppendQuoted(std::string *text, const std::string &value) {
    AppendQuoted(text, value.data(), value.size());
}
