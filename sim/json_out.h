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

// Longest text FormatReal and FormatInt write, bytes.
enum { kMaxNumberText = 32 };
// Writes the text AppendReal appends at out; returns the end.
char *FormatReal(char *out, float value);
// Writes the decimal text of value at out; returns the end.
char *FormatInt(char *out, int64_t value);

// The text of a real as FormatReal writes it, kept for the next time the same bits come.
struct RealText {
    uint32_t bits;                    // the float's bits
    uint8_t size;                     // bytes of text; 0: the entry is empty
    char text[kMaxNumberText - 5];
};

// Text of compact JSON lines built from ready-made pieces: the caller writes the punctuation
// and the quoted keys as literals; numbers, strings and arrays of reals come out as JsonOut
// writes them on one line, byte for byte. No allocation once the buffer has grown to its
// working size.
struct LineText {
    std::vector<char> bytes;          // bytes.size() is the capacity
    size_t used = 0;                  // bytes of text so far
    std::vector<RealText> reals;      // texts of reals met, by a hash of their bits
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
// The real as FormatReal writes it (the same bytes; a real met before is copied, not worked
// out again).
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

// UTF-8 text of a wide string.
std::string NarrowText(const wchar_t *text);
// Wide string of UTF-8 text (plain 7-bit text and 2- and 3-byte sequences).
std::wstring WideText(const std::string &text);

#endif  // KRTA_SIM_JSON_OUT_H
