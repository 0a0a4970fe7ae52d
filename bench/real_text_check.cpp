// A one-off check, run by hand: the trace's formatter of reals (FormatShortestFloat) writes the
// same bytes as std::to_chars for every finite float, all 2^32 bit patterns, split over threads.
//
//     build/bench/bench/krta_real_text_check [THREADS]
//
// Prints the number of finite patterns compared and the first mismatches; exits 1 on any.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <charconv>
#include <cmath>
#include <thread>
#include <vector>

#include "sim/text/shortest_real.h"

namespace {

std::atomic<uint64_t> g_compared{0};
std::atomic<uint64_t> g_mismatches{0};

// Compares the patterns first, first + stride, ... below 2^32; prints the first few mismatches.
void CheckStride(uint64_t first, uint64_t stride) {
    uint64_t compared = 0;
    for (uint64_t b = first; b < (uint64_t(1) << 32); b += stride) {
        const uint32_t bits = uint32_t(b);
        float value = 0;
        memcpy(&value, &bits, sizeof value);
        if (!std::isfinite(value)) continue;
        char expected[64], got[64];
        const char *expected_end = std::to_chars(expected, expected + sizeof expected, value).ptr;
        const char *got_end = FormatShortestFloat(got, value);
        ++compared;
        const size_t n = size_t(expected_end - expected);
        if (size_t(got_end - got) != n || memcmp(expected, got, n) != 0) {
            if (g_mismatches.fetch_add(1) < 20)
                printf("%08x: to_chars \"%.*s\", formatter \"%.*s\"\n", bits, int(n), expected,
                       int(got_end - got), got);
        }
    }
    g_compared += compared;
}

}  // namespace

int main(int argc, char **argv) {
    const unsigned threads = argc > 1 ? unsigned(atoi(argv[1])) : 8;
    if (threads == 0) return fprintf(stderr, "usage: krta_real_text_check [THREADS]\n"), 2;
    std::vector<std::thread> workers;
    for (unsigned i = 0; i < threads; ++i) workers.emplace_back(CheckStride, i, threads);
    for (std::thread &t : workers) t.join();
    printf("%llu finite floats compared, %llu mismatches\n",
           static_cast<unsigned long long>(g_compared.load()),
           static_cast<unsigned long long>(g_mismatches.load()));
    return g_mismatches.load() ? 1 : 0;
}
