// Pieces of the simulator's messages: excerpts of a user's text, counts with their nouns,
// host messages with their addresses masked so that every build words them the same, and
// printf-style text.
#ifndef KRTA_SIM_MESSAGE_TEXT_H
#define KRTA_SIM_MESSAGE_TEXT_H

#include <stddef.h>
#include <stdint.h>

#include <string>

// Longest excerpt of a user's text that a message quotes, characters.
enum { kExcerptChars = 40 };
// Text of a user's to quote in a message: at most max_chars characters of it, then "... (N bytes
// in all)" when it was longer; control characters, a backslash and bytes that are not
// well-formed UTF-8 are escaped (\x1B, \\), so that the message stays one short line that
// a terminal shows as it is.
std::string TextExcerpt(const std::string &text, size_t max_chars = kExcerptChars);

// Replaces the addresses in a host message by "@address": 0x with its hexadecimal digits, and
// any word of 8 to 16 hexadecimal digits.
std::string MaskAddresses(const std::string &text);
// "1 block", "2 blocks": a count with its noun, which takes an s unless the count is one.
std::string CountText(uint64_t count, const char *noun);

// Appends printf-style text.
void AppendFormat(std::string *text, const char *format, ...)
#if defined(__MINGW32__)
    __attribute__((format(gnu_printf, 2, 3)))
#elif defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

#endif  // KRTA_SIM_MESSAGE_TEXT_H
