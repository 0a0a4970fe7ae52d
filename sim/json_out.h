// A streaming JSON writer for the simulator's traces. Reals are written as the shortest text
// that reads back to the same float, so that every build writes the same bytes.
#ifndef KRTA_SIM_JSON_OUT_H
#define KRTA_SIM_JSON_OUT_H

#include <stdint.h>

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
