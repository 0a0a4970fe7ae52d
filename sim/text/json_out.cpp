// Streaming JSON writer.
#include "sim/text/json_out.h"

#include "sim/text/shortest_real.h"

#include <stdarg.h>
#include <stdio.h>

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <wchar.h>

#include <charconv>

char *FormatReal(char *out, float value) {
    static const char kNaN[] = "\"NaN\"", kInf[] = "\"Infinity\"", kNegInf[] = "\"-Infinity\"";
    if (isnan(value)) return static_cast<char *>(memcpy(out, kNaN, sizeof kNaN - 1)) + sizeof kNaN - 1;
    if (isinf(value)) {
        if (value > 0) return static_cast<char *>(memcpy(out, kInf, sizeof kInf - 1)) + sizeof kInf - 1;
        return static_cast<char *>(memcpy(out, kNegInf, sizeof kNegInf - 1)) + sizeof kNegInf - 1;
    }
    return FormatShortestFloat(out, value);
}

char *FormatInt(char *out, int64_t value) {
    return std::to_chars(out, out + kMaxNumberText, value).ptr;
}

void AppendReal(std::string *text, float value) {
    char buffer[kMaxNumberText];
    text->append(buffer, FormatReal(buffer, value));
}

// Whether a character must be escaped inside a JSON string.
static bool NeedsEscape(char c) { return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20; }

// Appends the n characters at value as a JSON string literal.
static void AppendQuotedChars(std::string *text, const char *value, size_t n) {
    *text += '"';
    bool plain = true;
    for (size_t i = 0; i < n; ++i) plain = plain && !NeedsEscape(value[i]);
    if (plain) {
        text->append(value, n);
        *text += '"';
        return;
    }
    for (size_t i = 0; i < n; ++i) {
        const char c = value[i];
        switch (c) {
        case '"': *text += "\\\""; break;
        case '\\': *text += "\\\\"; break;
        case '\n': *text += "\\n"; break;
        case '\r': *text += "\\r"; break;
        case '\t': *text += "\\t"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[8];
                snprintf(escaped, sizeof escaped, "\\u%04x", unsigned(c));
                *text += escaped;
            } else {
                *text += c;
            }
        }
    }
    *text += '"';
}

void AppendQuoted(std::string *text, const std::string &value) {
    AppendQuotedChars(text, value.data(), value.size());
}

void AppendQuoted(LineText *t, const char *value, size_t n) {
    bool plain = true;
    for (size_t i = 0; i < n; ++i) plain = plain && !NeedsEscape(value[i]);
    if (!plain) {
        std::string escaped;
        AppendQuotedChars(&escaped, value, n);
        AppendBytes(t, escaped.data(), escaped.size());
        return;
    }
    char *at = RoomFor(t, n + 2);
    at[0] = '"';
    memcpy(at + 1, value, n);
    at[n + 1] = '"';
    t->used += n + 2;
}

void AppendReal(LineText *t, float value) {
    char *at = RoomFor(t, kMaxNumberText);
    t->used = size_t(FormatReal(at, value) - t->bytes.data());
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
        at = FormatReal(at, values[i]);
    }
    *at++ = ']';
    t->used = size_t(at - t->bytes.data());
}

// Line break and indentation for the current nesting depth (pretty output only).
static void BreakLine(JsonOut *out) {
    if (out->indent <= 0) return;
    out->text += '\n';
    out->text.append(out->has_items.size() * size_t(out->indent), ' ');
}

// Writes the separator that precedes a new element: a comma after a sibling, and the line
// break of pretty output. A value right after its key needs neither.
static void BeginElement(JsonOut *out) {
    if (out->after_key) {
        out->after_key = false;
        return;
    }
    if (out->has_items.empty()) return;
    if (out->has_items.back()) out->text += ',';
    out->has_items.back() = 1;
    BreakLine(out);
}

// Closes a container with its bracket, on its own line when pretty and not empty.
static void EndContainer(JsonOut *out, char bracket) {
    const bool had_items = !out->has_items.empty() && out->has_items.back();
    out->has_items.pop_back();
    if (had_items) BreakLine(out);
    out->text += bracket;
}

void BeginObject(JsonOut *out) {
    BeginElement(out);
    out->text += '{';
    out->has_items.push_back(0);
}

void EndObject(JsonOut *out) { EndContainer(out, '}'); }

void BeginArray(JsonOut *out) {
    BeginElement(out);
    out->text += '[';
    out->has_items.push_back(0);
}

void EndArray(JsonOut *out) { EndContainer(out, ']'); }

void WriteKey(JsonOut *out, const char *key) {
    BeginElement(out);
    AppendQuotedChars(&out->text, key, strlen(key));
    out->text += out->indent > 0 ? ": " : ":";
    out->after_key = true;
}

void WriteInt(JsonOut *out, int64_t value) {
    BeginElement(out);
    char buffer[kMaxNumberText];
    out->text.append(buffer, FormatInt(buffer, value));
}

void WriteUnsigned(JsonOut *out, uint64_t value) {
    BeginElement(out);
    out->text += std::to_string(value);
}

void WriteReal(JsonOut *out, float value) {
    BeginElement(out);
    AppendReal(&out->text, value);
}

void WriteString(JsonOut *out, const std::string &value) {
    BeginElement(out);
    AppendQuoted(&out->text, value);
}

void WriteBool(JsonOut *out, bool value) {
    BeginElement(out);
    out->text += value ? "true" : "false";
}

void WriteNull(JsonOut *out) {
    BeginElement(out);
    out->text += "null";
}

void WriteReals(JsonOut *out, const float *values, int32_t count) {
    if (!values) {
        WriteNull(out);
        return;
    }
    // Short arrays of reals stay on one line even in pretty output.
    BeginElement(out);
    out->text += '[';
    for (int32_t i = 0; i < count; ++i) {
        if (i) out->text += out->indent > 0 ? ", " : ",";
        AppendReal(&out->text, values[i]);
    }
    out->text += ']';
}

void WriteIntField(JsonOut *out, const char *key, int64_t value) {
    WriteKey(out, key);
    WriteInt(out, value);
}

void WriteRealField(JsonOut *out, const char *key, float value) {
    WriteKey(out, key);
    WriteReal(out, value);
}

void WriteStringField(JsonOut *out, const char *key, const std::string &value) {
    WriteKey(out, key);
    WriteString(out, value);
}

void WriteRealsField(JsonOut *out, const char *key, const float *values, int32_t count) {
    WriteKey(out, key);
    WriteReals(out, values, count);
}

// Appends the UTF-8 bytes of code point c (at most U+10FFFF, not a surrogate).
static void AppendUtf8(std::string *out, uint32_t c) {
    if (c < 0x80) {
        *out += char(c);
    } else if (c < 0x800) {
        *out += char(0xC0 | (c >> 6));
        *out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *out += char(0xE0 | (c >> 12));
        *out += char(0x80 | ((c >> 6) & 0x3F));
        *out += char(0x80 | (c & 0x3F));
    } else {
        *out += char(0xF0 | (c >> 18));
        *out += char(0x80 | ((c >> 12) & 0x3F));
        *out += char(0x80 | ((c >> 6) & 0x3F));
        *out += char(0x80 | (c & 0x3F));
    }
}

// Appends code point c as wide characters: one on a platform of 32-bit wchar_t, a surrogate
// pair beyond U+FFFF where wchar_t holds UTF-16.
static void AppendWide(std::wstring *out, uint32_t c) {
    if (sizeof(wchar_t) == 2 && c >= 0x10000) {
        c -= 0x10000;
        *out += wchar_t(0xD800 | (c >> 10));
        *out += wchar_t(0xDC00 | (c & 0x3FF));
    } else {
        *out += wchar_t(c);
    }
}

static bool IsSurrogate(uint32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// The code point of the wide text at *at, moving *at past it; an unpaired surrogate or a value
// beyond U+10FFFF gives kReplacement.
static const uint32_t kReplacement = 0xFFFD;
static uint32_t NextWide(const wchar_t *text, size_t n, size_t *at) {
    const uint32_t c = uint32_t(text[(*at)++]);
    if (sizeof(wchar_t) == 2 && c >= 0xD800 && c <= 0xDBFF && *at < n) {
        const uint32_t low = uint32_t(text[*at]);
        if (low >= 0xDC00 && low <= 0xDFFF) {
            ++*at;
            return 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        }
    }
    if (IsSurrogate(c) || c > 0x10FFFF) return kReplacement;
    return c;
}

// The code point of the UTF-8 text at *at, moving *at past it; 0xFFFFFFFF (and *at moved by one
// byte) for a byte that starts no well-formed sequence: a stray continuation byte, a truncated
// or overlong sequence, an encoded surrogate, a value beyond U+10FFFF.
static const uint32_t kBadUtf8 = 0xFFFFFFFFu;
static uint32_t NextUtf8(const std::string &text, size_t *at) {
    const unsigned char lead = static_cast<unsigned char>(text[*at]);
    size_t extra = 0;
    uint32_t c = 0, least = 0;
    if (lead < 0x80) return ++*at, lead;
    if ((lead & 0xE0) == 0xC0) extra = 1, c = lead & 0x1F, least = 0x80;
    else if ((lead & 0xF0) == 0xE0) extra = 2, c = lead & 0x0F, least = 0x800;
    else if ((lead & 0xF8) == 0xF0) extra = 3, c = lead & 0x07, least = 0x10000;
    else return ++*at, kBadUtf8;
    if (*at + extra >= text.size()) return ++*at, kBadUtf8;  // truncated
    for (size_t k = 1; k <= extra; ++k) {
        const unsigned char b = static_cast<unsigned char>(text[*at + k]);
        if ((b & 0xC0) != 0x80) return ++*at, kBadUtf8;
        c = (c << 6) | (b & 0x3F);
    }
    if (c < least || c > 0x10FFFF || IsSurrogate(c)) return ++*at, kBadUtf8;
    *at += extra + 1;
    return c;
}

size_t FindBadUtf8(const std::string &text) {
    for (size_t at = 0; at < text.size();) {
        const size_t start = at;
        if (NextUtf8(text, &at) == kBadUtf8) return start;
    }
    return std::string::npos;
}

std::string NarrowText(const wchar_t *text) {
    std::string narrow;
    if (!text) return narrow;
    const size_t n = wcslen(text);
    for (size_t at = 0; at < n;) AppendUtf8(&narrow, NextWide(text, n, &at));
    return narrow;
}

std::wstring WideText(const std::string &text) {
    std::wstring wide;
    for (size_t at = 0; at < text.size();) {
        const uint32_t c = NextUtf8(text, &at);
        AppendWide(&wide, c == kBadUtf8 ? kReplacement : c);
    }
    return wide;
}

bool WideName(const std::string &text, std::wstring *out, std::string *why) {
    out->clear();
    size_t points = 0;
    for (size_t at = 0; at < text.size();) {
        const size_t start = at;
        const uint32_t c = NextUtf8(text, &at);
        if (c == kBadUtf8)
            return *why = "is not well-formed UTF-8 (byte " + std::to_string(start + 1) + ")",
                   false;
        if (c == 0) return *why = "holds a NUL character", false;
        if (++points > kMaxNameChars)
            return *why = "is longer than " + std::to_string(kMaxNameChars) + " characters", false;
        AppendWide(out, c);
    }
    if (points == 0) return *why = "is empty", false;
    return true;
}

std::string TextExcerpt(const std::string &text, size_t max_chars) {
    std::string out;
    size_t chars = 0, at = 0;
    while (at < text.size() && chars < max_chars) {
        const size_t start = at;
        const uint32_t c = NextUtf8(text, &at);
        ++chars;
        if (c == kBadUtf8 || c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) {
            char escaped[8];
            if (c == kBadUtf8 || c >= 0x80) {
                for (size_t k = start; k < at; ++k) {
                    snprintf(escaped, sizeof escaped, "\\x%02X",
                             unsigned(static_cast<unsigned char>(text[k])));
                    out += escaped;
                }
            } else {
                snprintf(escaped, sizeof escaped, "\\x%02X", unsigned(c));
                out += escaped;
            }
        } else if (c == '\\') {
            out += "\\\\";
        } else {
            out.append(text, start, at - start);
        }
    }
    if (at < text.size())
        out += "... (" + std::to_string(text.size()) + " bytes in all)";
    return out;
}

void AppendFormat(std::string *text, const char *format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int n = vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (n > 0) {
        const size_t at = text->size();
        text->resize(at + size_t(n) + 1);
        vsnprintf(&(*text)[at], size_t(n) + 1, format, again);
        text->resize(at + size_t(n));
    }
    va_end(again);
}
