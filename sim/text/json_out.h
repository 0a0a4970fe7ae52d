// The simulator's JSON writer for documents (summary.json, index.json, the live stand's events,
// the tools' --json output): containers, keys and values streamed into text, compact on one
// line or indented. Every value comes out through json_text.h, the same bytes LineText writes
// for the trace's lines.
#ifndef KRTA_SIM_JSON_OUT_H
#define KRTA_SIM_JSON_OUT_H

#include <stdint.h>

#include <string>
#include <vector>

#include "sim/text/json_text.h"

// Text being built, with the nesting state needed to place commas and indentation.
struct JsonOut {
    std::string text;                 // output so far
    std::vector<uint8_t> has_items;   // per open container: 1 once it holds an element
    int32_t indent = 0;               // spaces per level; 0: everything on one line
    bool after_key = false;           // the next value completes a key: value pair
};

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
// An array of count reals, or null when values is null; on one line even when indented
// (", " between the reals then).
void WriteReals(JsonOut *out, const float *values, int32_t count);

// Shorthands for a key followed by a value.
void WriteIntField(JsonOut *out, const char *key, int64_t value);
void WriteRealField(JsonOut *out, const char *key, float value);
void WriteStringField(JsonOut *out, const char *key, const std::string &value);
void WriteRealsField(JsonOut *out, const char *key, const float *values, int32_t count);

#endif  // KRTA_SIM_JSON_OUT_H
