// UTF-8 decoding and encoding, and wide strings of either width.
#include "sim/text/utf8.h"

#include <wchar.h>

namespace {

// Converts between UTF-8 and wide strings by way of single code points. DecodeUtf8 and NextWide
// read one and move the position on, AppendUtf8 and AppendWide write one, and the string functions
// loop over them. Both readers advance even on bad input, which is what ends those loops. NextWide
// substitutes the replacement character itself, while DecodeUtf8 reports kBadUtf8 and leaves the
// choice to its caller.
const uint32_t kReplacement = 0xFFFD;

bool IsSurrogate(uint32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// The code point of the wide text at *at, moving *at past it; an unpaired surrogate or a value
// beyond U+10FFFF gives kReplacement.
uint32_t NextWide(const wchar_t *text, size_t n, size_t *at) {
    const uint32_t c = uint32_t(text[(*at)++]);
    // Joins a UTF-16 pair: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600. A unit that is no
    // low surrogate stays unread for the next call.
    if (sizeof(wchar_t) == 2 && c >= 0xD800 && c <= 0xDBFF && *at < n) {
        const uint32_t low = uint32_t(text[*at]);
        if (low >= 0xDC00 && low <= 0xDFFF) {
            ++*at;
            return 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        }
    }
    if (IsSurrogate(c) || c > 0x10FFFF) return kReplacement;
    return c;
}

}  // namespace

uint32_t DecodeUtf8(const std::string &text, size_t *at) {
    const unsigned char lead = static_cast<unsigned char>(text[*at]);
    size_t extra = 0;
    uint32_t c = 0, least = 0;
    if (lead < 0x80) return ++*at, lead;
    if ((lead & 0xE0) == 0xC0) extra = 1, c = lead & 0x1F, least = 0x80;
    else if ((lead & 0xF0) == 0xE0) extra = 2, c = lead & 0x0F, least = 0x800;
    else if ((lead & 0xF8) == 0xF0) extra = 3, c = lead & 0x07, least = 0x10000;
    else return ++*at, kBadUtf8;
    if (*at + extra >= text.size()) return ++*at, kBadUtf8;  // truncated
    for (size_t k = 1; k <= extra; ++k) {
        const unsigned char b = static_cast<unsigned char>(text[*at + k]);
        // Only the lead byte is skipped, so good text after a broken sequence survives: in E2 41
        // the E2 is bad and the 41 is still read as "A".
        if ((b & 0xC0) != 0x80) return ++*at, kBadUtf8;
        c = (c << 6) | (b & 0x3F);
    }
    // least is the smallest code point that needs this many bytes: C0 80 decodes to 0, below 0x80,
    // and is refused as overlong.
    if (c < least || c > 0x10FFFF || IsSurrogate(c)) return ++*at, kBadUtf8;
    *at += extra + 1;
    return c;
}

void AppendUtf8(std::string *out, uint32_t c) {
    if (c < 0x80) {
        *out += char(c);
    } else if (c < 0x800) {
        *out += char(0xC0 | (c >> 6));
        *out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *out += char(0xE0 | (c >> 12));
        *out += char(0x80 | ((c >> 6) & 0x3F));
        *out += char(0x80 | (c & 0x3F));
    } else {
        *out += char(0xF0 | (c >> 18));
        *out += char(0x80 | ((c >> 12) & 0x3F));
        *out += char(0x80 | ((c >> 6) & 0x3F));
        *out += char(0x80 | (c & 0x3F));
    }
}

void AppendWide(std::wstring *out, uint32_t c) {
    if (sizeof(wchar_t) == 2 && c >= 0x10000) {
        // The subtraction leaves 20 bits, ten for each half: U+1F600 becomes 0xF600, split into
        // 0x3D and 0x200, giving D83D DE00.
        c -= 0x10000;
        *out += wchar_t(0xD800 | (c >> 10));
        *out += wchar_t(0xDC00 | (c & 0x3FF));
    } else {
        *out += wchar_t(c);
    }
}

size_t FindBadUtf8(const std::string &text) {
    for (size_t at = 0; at < text.size();) {
        const size_t start = at;
        if (DecodeUtf8(text, &at) == kBadUtf8) return start;
    }
    return std::string::npos;
}

std::string ReplaceBadUtf8(const std::string &text) {
    if (FindBadUtf8(text) == std::string::npos) return text;
    std::string out;
    for (size_t at = 0; at < text.size();) {
        const size_t start = at;
        // Bad bytes are replaced one by one, so a truncated E2 82 at the end becomes two U+FFFD.
        if (DecodeUtf8(text, &at) == kBadUtf8) AppendUtf8(&out, kReplacement);
        else out.append(text, start, at - start);
    }
    return out;
}

std::string NarrowText(const wchar_t *text) {
    std::string narrow;
    // A null pointer gives an empty string, and must be caught before wcslen reads it.
    if (!text) return narrow;
    const size_t n = wcslen(text);
    for (size_t at = 0; at < n;) AppendUtf8(&narrow, NextWide(text, n, &at));
    return narrow;
}

std::wstring WideText(const std::string &text) {
    std::wstring wide;
    for (size_t at = 0; at < text.size();) {
        const uint32_t c = DecodeUtf8(text, &at);
        AppendWide(&wide, c == kBadUtf8 ? kReplacement : c);
    }
    return wide;
}
