// Reading a fuzz input front to back: bytes, little-endian words, and integers and reals that
// are mostly small but can be any value. Past the end of the input every read gives zeros, so
// any byte string is a complete input.
#ifndef KRTA_FUZZ_BYTE_READER_H
#define KRTA_FUZZ_BYTE_READER_H

#include <float.h>
#include <limits.h>
#include <math.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

struct ByteReader {
    const uint8_t *data;   // the input
    size_t size;           // its length, bytes
    size_t at;             // bytes read so far
};

// True once every byte has been read.
inline bool ReaderDone(const ByteReader *r) { return r->at >= r->size; }

// The next byte, or 0 past the end.
inline uint8_t TakeByte(ByteReader *r) { return r->at < r->size ? r->data[r->at++] : 0; }

// The next four bytes as a little-endian word (missing bytes are 0).
inline uint32_t TakeWord(ByteReader *r) {
    uint32_t word = 0;
    for (int i = 0; i < 4; ++i) word |= uint32_t(TakeByte(r)) << (8 * i);
    return word;
}

// Fills n bytes from the input (zeros past the end).
inline void TakeBytes(ByteReader *r, void *out, size_t n) {
    uint8_t *bytes = static_cast<uint8_t *>(out);
    for (size_t i = 0; i < n; ++i) bytes[i] = TakeByte(r);
}

// The small number a selector byte stands for: 0, -1, 1, -2, 2, ... (zigzag order), so that
// byte 0 is 0.
inline int32_t ZigZag(uint8_t selector) {
    return (selector & 1) ? -int32_t(selector / 2) - 1 : int32_t(selector / 2);
}

// A signed 32-bit number chosen by one selector byte: below 0xD0 a small number (ZigZag:
// -104 .. 103, so percentages, short steps and slot numbers), 0xD0..0xEF an edge value from a
// table, from 0xF0 on the next four bytes as they are.
inline int32_t TakeInt(ByteReader *r) {
    static const int32_t kEdges[32] = {
        INT_MIN,     INT_MIN + 1, -86400000,   -1000000,    -1000,       -105,
        104,         255,         256,         999,         1000,        1001,
        2000,        4000,        12000,       20000,       60000,       65535,
        65536,       3600000,     16777216,    16777217,    86400000,    86400001,
        1000000000,  0x40000000,  -0x40000000, 2147483000,  INT_MAX - 1, INT_MAX,
        0x7fff,      -0x8000};
    const uint8_t selector = TakeByte(r);
    if (selector < 0xD0) return ZigZag(selector);
    if (selector < 0xF0) return kEdges[selector - 0xD0];
    return int32_t(TakeWord(r));
}

// A single-precision real chosen by one selector byte: below 0xC0 a small whole number
// (ZigZag: -96 .. 95), 0xC0..0xDF an edge value from a table (NaN, infinities, extremes,
// values just outside the 32-bit integers), from 0xE0 on the next four bytes as the real's bits.
inline float TakeReal(ByteReader *r) {
    static const float kEdges[32] = {
        NAN,      -NAN,      INFINITY,       -INFINITY,       FLT_MAX,      -FLT_MAX,
        FLT_MIN,  -FLT_MIN,  1.0e-45f,       -0.0f,           0.5f,         -0.5f,
        1.0e-30f, 1.0e10f,   -1.0e10f,       2147483648.0f,   -2147483904.0f, 4294967296.0f,
        1.0e30f,  -1.0e30f,  360.0f,         -360.0f,         720.5f,       16777217.0f,
        0.1f,     99.99f,    100.01f,        1.0e-7f,         1.0e20f,      -1.0e20f,
        500.0f,   -500.0f};
    const uint8_t selector = TakeByte(r);
    if (selector < 0xC0) return float(ZigZag(selector));
    if (selector < 0xE0) return kEdges[selector - 0xC0];
    const uint32_t bits = TakeWord(r);
    float value;
    memcpy(&value, &bits, sizeof value);
    return value;
}

#endif  // KRTA_FUZZ_BYTE_READER_H
