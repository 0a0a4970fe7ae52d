// Excerpts, counts with nouns, masked host messages and printf-style text.
#include "sim/text/message_text.h"

#include <stdarg.h>
#include <stdio.h>

#include <regex>

#include "sim/text/utf8.h"

// Builds message pieces from raw text, counts and printf arguments. An excerpt is decoded one code
// point at a time, each either copied with its original bytes or escaped, so the limit never
// splits a sequence. An ill-formed byte counts as one character, and an escape counts as the one
// character it stands for.
std::string TextExcerpt(const std::string &text, size_t max_chars) {
    std::string out;
    size_t chars = 0, at = 0;
    while (at < text.size() && chars < max_chars) {
        const size_t start = at;
        const uint32_t c = DecodeUtf8(text, &at);
        ++chars;
        if (c == kBadUtf8 || c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) {
            char escaped[8];
            if (c == kBadUtf8 || c >= 0x80) {
                // U+0085 is two bytes in UTF-8 and shows as \xC2\x85; an ill-formed byte shows as
                // one escape.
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

std::string CountText(uint64_t count, const char *noun) {
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

std::string MaskAddresses(const std::string &text) {
    // The word boundaries keep a run of 20 hexadecimal digits from being masked in part.
    static const std::regex address("0x[0-9a-fA-F]+|\\b[0-9A-Fa-f]{8,16}\\b");
    return std::regex_replace(text, address, "@address");
}

void AppendFormat(std::string *text, const char *format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    // The measuring call uses up args, so the writing call needs its own copy.
    va_copy(again, args);
    const int n = vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (n > 0) {
        const size_t at = text->size();
        // The extra byte holds the NUL that vsnprintf writes and is cut off afterwards.
        text->resize(at + size_t(n) + 1);
        vsnprintf(&(*text)[at], size_t(n) + 1, format, again);
        text->resize(at + size_t(n));
    }
    va_end(again);
}
