// Shortest round-trip text of a float: the digits and decimal exponent from fmt's Dragonbox
// (Debian's libfmt-dev, used header-only so that both builds compile the same source), laid out
// as std::to_chars lays out its plain form.
#include "sim/text/shortest_real.h"

#include <stdint.h>
#include <string.h>

#define FMT_HEADER_ONLY
#include <fmt/format.h>

namespace {

// "00" to "99", two characters each.
const char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Number of decimal digits of value (at least 1).
int CountDigits(uint64_t value) {
    int n = 1;
    for (uint64_t limit = 10; n < 20 && value >= limit; limit *= 10) ++n;
    return n;
}

// Writes the n decimal digits of value (value < 10^n) at out, most significant first.
void WriteDigits(char *out, uint64_t value, int n) {
    char *at = out + n;
    while (value >= 100) {
        at -= 2;
        memcpy(at, kDigitPairs + 2 * (value % 100), 2);
        value /= 100;
    }
    if (value >= 10) {
        at -= 2;
        memcpy(at, kDigitPairs + 2 * value, 2);
    } else {
        *--at = char('0' + value);
    }
}

// Writes "e+XX" or "e-XX" (two digits: |exponent| < 100) at out; returns the end.
char *WriteExponent(char *out, int exponent) {
    out[0] = 'e';
    out[1] = exponent < 0 ? '-' : '+';
    memcpy(out + 2, kDigitPairs + 2 * (exponent < 0 ? -exponent : exponent), 2);
    return out + 4;
}

}  // namespace

char *FormatShortestFloat(char *out, float value) {
    uint32_t bits = 0;
    memcpy(&bits, &value, sizeof bits);
    if (bits >> 31) *out++ = '-';
    const uint32_t magnitude_bits = bits & 0x7fffffffu;
    if (magnitude_bits == 0) {
        *out = '0';
        return out + 1;
    }
    float magnitude = 0;
    memcpy(&magnitude, &magnitude_bits, sizeof magnitude);
    const auto decimal = fmt::detail::dragonbox::to_decimal(magnitude);
    // magnitude = digits x 10^exponent, the digits without trailing zeros.
    const uint32_t digits = decimal.significand;
    const int exponent = decimal.exponent;
    const int n = CountDigits(digits);
    const int scientific_size = n + (n > 1 ? 1 : 0) + 4;  // d[.ddd]e+XX
    const int point = n + exponent;  // digits before the decimal point in the fixed form
    const int fixed_size = exponent >= 0 ? point : point > 0 ? n + 1 : 2 - exponent;
    if (fixed_size > scientific_size) {
        // d.ddd: the digits written one place on, the first moved before the point.
        WriteDigits(out + 1, digits, n);
        out[0] = out[1];
        if (n == 1) return WriteExponent(out + 1, point - 1);
        out[1] = '.';
        return WriteExponent(out + n + 1, point - 1);
    }
    if (exponent >= 0) {
        // A whole number: std::to_chars writes its exact value, which past 2^24 may differ from
        // the shortest digits followed by zeros (67108968, not 67108970). It has as many digits
        // as the fixed form (point), and is below 10^15 here.
        WriteDigits(out, uint64_t(magnitude), point);
    } else if (point > 0) {  // ddd.ddd
        WriteDigits(out + 1, digits, n);
        memmove(out, out + 1, size_t(point));
        out[point] = '.';
    } else {  // 0.000ddd
        memcpy(out, "0.000000000000000000000000000000000000000000000", size_t(2 - point));
        WriteDigits(out + 2 - point, digits, n);
    }
    return out + fixed_size;
}
