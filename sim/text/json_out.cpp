// JSON documents, streamed.
#include "sim/text/json_out.h"

#include <string.h>

namespace {

// Line break and indentation for the current nesting depth (indented output only).
void BreakLine(JsonOut *out) {
    if (out->indent <= 0) return;
    out->text += '\n';
    out->text.append(out->has_items.size() * size_t(out->indent), ' ');
}

// Writes the separator that precedes a new element: a comma after a sibling, and the line
// break of indented output. A value right after its key needs neither.
void BeginElement(JsonOut *out) {
    if (out->after_key) {
        out->after_key = false;
        return;
    }
    if (out->has_items.empty()) return;
    if (out->has_items.back()) out->text += ',';
    out->has_items.back() = 1;
    BreakLine(out);
}

// Closes a container with its bracket, on its own line when indented and not empty.
void EndContainer(JsonOut *out, char bracket) {
    const bool had_items = !out->has_items.empty() && out->has_items.back();
    out->has_items.pop_back();
    if (had_items) BreakLine(out);
    out->text += bracket;
}

}  // namespace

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
    AppendQuoted(&out->text, key, strlen(key));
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
    char buffer[kMaxNumberText];
    out->text.append(buffer, FormatUnsigned(buffer, value));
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
