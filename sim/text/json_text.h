// The JSON text of one value: the one way the simulator turns a real, an integer or a string
// into JSON, which both of its JSON writers use (JsonOut for documents, LineText for the
// trace's lines), so that a value is written the same bytes wherever it goes. Reals are
// written as the shortest text that reads back to the same float, so that every build writes
// the same bytes.
#ifndef KRTA_SIM_JSON_TEXT_H
#define KRTA_SIM_JSON_TEXT_H

#include <stddef.h>
#include <stdint.h>

#include <string>

// Longest text FormatReal, FormatInt and FormatUnsigned write, bytes.
enum { kMaxNumberText = 32 };
// Writes the shortest round-trip text of a float at out (NaN and the infinities as the JSON
// strings "NaN", "Infinity", "-Infinity"); returns the end.
char *FormatReal(char *out, float value);
// Writes the decimal text of value at out; returns the end.
char *FormatInt(char *out, int64_t value);
char *FormatUnsigned(char *out, uint64_t value);

// Most bytes FormatQuoted writes for n bytes of text (every byte a \u00XX escape, and the
// quotes).
inline size_t QuotedRoom(size_t n) { return 6 * n + 2; }
// Whether the n bytes at value need no escape inside a JSON string (no quote, backslash or
// control character).
bool IsPlainForJson(const char *value, size_t n);
// Writes the n bytes at value as a JSON string literal at out: the quote, the backslash, \n,
// \r and \t escaped by their letters, other control characters as \u00xx, every other byte as
// it is (UTF-8 passes through); returns the end. out has room for QuotedRoom(n) bytes.
char *FormatQuoted(char *out, const char *value, size_t n);

// The same, appended to text.
void AppendReal(std::string *text, float value);
void AppendQuoted(std::string *text, const std::string &value);
void AppendQuoted(std::string *text, const char *value, size_t n);

#endif  // KRTA_SIM_JSON_TEXT_H
