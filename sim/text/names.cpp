// Names as the host holds them.
#include "sim/text/names.h"

#include "sim/text/utf8.h"

// Checks and converts a name in a single pass, so the fault reported is the first one met from the
// start of the text. The byte number in the message counts from 1. On failure out keeps the
// characters converted before the fault.
bool WideName(const std::string &text, std::wstring *out, std::string *why) {
    out->clear();
    size_t points = 0;
    for (size_t at = 0; at < text.size();) {
        const size_t start = at;
        const uint32_t c = DecodeUtf8(text, &at);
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
