// WrapDegrees against the turn-at-a-time loop for every float of magnitude 360 to 2^33, both
// signs (below 360 the helper runs the loop itself). Not a test of the suite: it walks some
// 2e8 floats and takes a minute or so. Run by hand after a change to the wrap:
//     build/native/bin/wrap_degrees_exhaustive   (and the .exe of the Windows build under Wine)
// Prints the first differences and exits 1 if there is any.
#include <math.h>
#include <stdio.h>

#include "tests/wing/wrap_reference.h"

int main() {
    uint64_t shown = 0, mismatches = 0;
    const auto report = [&](float angle, float got, float expected) {
        if (++shown <= 10)
            printf("angle %.9g: %.9g, turn at a time %.9g\n", double(angle), double(got),
                   double(expected));
    };
    // One stretch up to 2^14, then binade by binade, so that a 32-bit build has room for the
    // memo.
    float low = 360.0f;
    for (int e = 14; e <= 33; ++e) {
        const float high = ldexpf(1.0f, e);
        mismatches += CompareWithTheLoop(low, high, 1, report);
        low = high;
    }
    const uint32_t floats = BitsOf(8589934592.0f) - BitsOf(360.0f);
    printf("%u floats of each sign compared, %llu differences\n", floats,
           static_cast<unsigned long long>(mismatches));
    return mismatches == 0 ? 0 : 1;
}
