// A streaming JSON writer for the simulator's traces. Reals are written as the shortest text
// that reads back to the same float, so that every build writes the same bytes.
#ifndef KRTA_SIM_JSON_OUT_H
#define KRTA_SIM_JSON_OUT_H

#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

// Text being built, with the nesting state needed to place commas and indentation.
struct JsonOut {
    std::string text;                 // output so far
    std::vector<uint8_t> has_items;   // per open container: 1 once it holds an element
    int32_t indent = 0;               // spaces per level; 0: everything on one line
    bool after_key = false;           // the next value completes a key: value pair
};

// Appends the shortest round-trip text of a float (NaN and infinities as JSON strings).
void AppendReal(std::string *text, float value);
// Appends value as a JSON string literal with the needed escapes.
void AppendQuoted(std::string *text, const std::string &value);
// Appends printf-style text.
void AppendFormat(std::string *text, const char *format, ...)
#if defined(__MINGW32__)
    __attribute__((format(gnu_printf, 2, 3)))
#elif defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

// Longest text FormatReal and FormatInt write, bytes.
enum { kMaxNumberText = 32 };
// Writes the text AppendReal appends at out; returns the end.
char *FormatReal(char *out, float value);
// Writes the decimal text of value at out; returns the end.
char *FormatInt(char *out, int64_t value);

// Text of compact JSON lines built from ready-made pieces: the caller writes the punctuation
// and the quoted keys as literals; numbers, strings and arrays of reals come out as JsonOut
// writes them on one line, byte for byte. No allocation once the buffer has grown to its
// working size.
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
// A JSON string literal of the n bytes at value, escaped as AppendQuoted escapes.
void AppendQuoted(LineText *t, const char *value, size_t n);
// An array of count reals as WriteReals writes it on one line, or null when values is null.
void AppendReals(LineText *t, const float *values, int32_t count);

// Containers. A key is written before a value inside an object.
void BeginObject(JsonOut *out);
void EndObject(JsonOut *out);
void BeginArray(JsonOut *out);
void EndArray(JsonOut *out);
void WriteKey(JsonOut *out, const char *key);

// Scalars.
void WriteInt(JsonOut *out, int64_t value);
void WriteUnsigned(JsonOut *out, uint64_t value);
void WriteReal(JsonOut *out, float value);
void WriteString(JsonOut *out, const std::string &value);
void WriteBool(JsonOut *out, bool value);
void WriteNull(JsonOut *out);
// An array of count reals, or null when values is null.
void WriteReals(JsonOut *out, const float *values, int32_t count);

// Shorthands for a key followed by a value.
void WriteIntField(JsonOut *out, const char *key, int64_t value);
void WriteRealField(JsonOut *out, const char *key, float value);
void WriteStringField(JsonOut *out, const char *key, const std::string &value);
void WriteRealsField(JsonOut *out, const char *key, const float *values, int32_t count);

// UTF-8 text of a wide string: UTF-16 where wchar_t has 16 bits (surrogate pairs joined),
// UTF-32 where it has 32. An unpaired surrogate or a value beyond U+10FFFF becomes U+FFFD.
std::string NarrowText(const wchar_t *text);
// Wide string of UTF-8 text (UTF-16 with surrogate pairs beyond U+FFFF where wchar_t has 16
// bits, UTF-32 where it has 32); NarrowText gives the same bytes back for well-formed text.
// A byte that starts no well-formed sequence becomes U+FFFD.
std::wstring WideText(const std::string &text);

// Byte offset of the first byte of text that starts no well-formed UTF-8 sequence (a stray
// continuation byte, a truncated or overlong sequence, an encoded surrogate, a value beyond
// U+10FFFF); std::string::npos when all of it is well-formed.
size_t FindBadUtf8(const std::string &text);

// Longest layer or object name a scene or scenario may give, in characters (code points); on
// either width of wchar_t it fits the host's KRTA_MAX_NAME_CHARS.
enum { kMaxNameChars = 256 };
// The wide string of a name as the host will hold it: false with why ("is not well-formed
// UTF-8 (byte N)", "holds a NUL character", "is longer than 256 characters", "is empty") for a
// name that cannot round-trip between UTF-8 and the host's wide names.
bool WideName(const std::string &text, std::wstring *out, std::string *why);

// Longest excerpt of a user's text that a message quotes, characters.
enum { kExcerptChars = 40 };
// Text of a user's to quote in a message: at most max_chars characters of it, then "... (N bytes
// in all)" when it was longer; control characters, a backslash and bytes that are not
// well-formed UTF-8 are escaped (\x1B, \\), so that the message stays one short line that
// a terminal shows as it is.
std::string TextExcerpt(const std::string &text, size_t max_chars = kExcerptChars);

#endif  // KRTA_SIM_JSON_OUT_H
