// The simulator's UTF-8 codec: the one reading of UTF-8 that every check, conversion and
// message of the simulator uses, and its conversion to and from the platform's wide strings.
// Well-formed means: no stray continuation byte, no truncated or overlong sequence, no encoded
// surrogate, nothing beyond U+10FFFF.
#ifndef KRTA_SIM_UTF8_H
#define KRTA_SIM_UTF8_H

#include <stddef.h>
#include <stdint.h>

#include <string>

// What DecodeUtf8 gives for a byte that starts no well-formed sequence.
enum : uint32_t { kBadUtf8 = 0xFFFFFFFFu };
// The code point of the UTF-8 text at *at (< text.size()), moving *at past it; kBadUtf8, and
// *at moved by one byte, for a byte that starts no well-formed sequence.
uint32_t DecodeUtf8(const std::string &text, size_t *at);
// Appends the UTF-8 bytes of code point c (at most U+10FFFF, not a surrogate).
void AppendUtf8(std::string *out, uint32_t c);
// Appends code point c as wide characters: one where wchar_t has 32 bits, a surrogate pair
// beyond U+FFFF where wchar_t holds UTF-16.
void AppendWide(std::wstring *out, uint32_t c);

// Byte offset of the first byte of text that starts no well-formed sequence; std::string::npos
// when all of it is well-formed.
size_t FindBadUtf8(const std::string &text);
// text with every byte that starts no well-formed sequence replaced by U+FFFD (well-formed
// text comes back as it is), for an output that must be UTF-8 (JSON events).
std::string ReplaceBadUtf8(const std::string &text);

// UTF-8 text of a wide string: UTF-16 where wchar_t has 16 bits (surrogate pairs joined),
// UTF-32 where it has 32. An unpaired surrogate or a value beyond U+10FFFF becomes U+FFFD.
std::string NarrowText(const wchar_t *text);
// Wide string of UTF-8 text (UTF-16 with surrogate pairs beyond U+FFFF where wchar_t has 16
// bits, UTF-32 where it has 32); NarrowText gives the same bytes back for well-formed text.
// A byte that starts no well-formed sequence becomes U+FFFD.
std::wstring WideText(const std::string &text);

#endif  // KRTA_SIM_UTF8_H
