// Angle and plane-vector helpers.
#include "core/geometry.h"

#include <math.h>
#include <stdint.h>
#include <string.h>

#include "core/maths.h"

// From this magnitude on (2^33) one turn is less than half a unit in the last place: adding or
// subtracting 360 no longer changes the value, so the turn-at-a-time wrap would never end.
static const float kWrapStuckMagnitude = 8589934592.0f;
// Below this magnitude (2^27) every turn taken off a magnitude of 720 or more is exact.
static const float kWrapExactMagnitude = 134217728.0f;

// What one rounded turn takes off a magnitude in the binade [2^e, 2^(e+1)), e = 27 .. 32, while
// the difference stays in that binade: 360 rounded to the binade's unit (in the binade of 2^27,
// whose unit 16 makes 360 a tie, after a first turn has left the magnitude an even number of
// units).
static const int64_t kRoundedTurn[] = {352, 352, 384, 384, 256, 512};

// One turn taken off a magnitude as a rounded single-precision difference.
static float TakeOneTurn(float magnitude) { return magnitude - 360.0f; }

// Bulk turns off a magnitude of at least 2^27 (and below 2^33), each as it would be rounded
// one at a time, for as long as every difference stays in the magnitude's binade. The
// magnitude is a whole number there, so the sum is kept exactly in 64 bits.
static float TakeRoundedTurns(float magnitude) {
    uint32_t bits;
    memcpy(&bits, &magnitude, sizeof bits);
    const int e = int(bits >> 23) - 127;
    const int64_t whole = int64_t(magnitude);
    const int64_t low = int64_t(1) << e;
    if (whole - 360 < low) return TakeOneTurn(magnitude);
    // A tie at unit 16 rounds to an even count of units: an odd count turns once first.
    if (e == 27 && ((whole >> 4) & 1)) return TakeOneTurn(magnitude);
    const int64_t turn = kRoundedTurn[e - 27];
    const int64_t turns = (whole - low - 360) / turn + 1;
    return float(whole - turns * turn);
}

// A magnitude of 720 or more (below 2^33) brought to what the turn-at-a-time wrap reaches on
// its way down once the magnitude is below 720: in [360, 720), every bit the same.
static float ReduceMagnitude(float magnitude) {
    while (magnitude >= kWrapExactMagnitude) magnitude = TakeRoundedTurns(magnitude);
    if (magnitude >= 720.0f) {
        // Every turn is exact here: all but the last whole turn at once. The quotient is never
        // within rounding of a whole number unless it is one.
        const double turns = double(int64_t(double(magnitude) / 360.0)) - 1.0;
        magnitude = float(double(magnitude) - turns * 360.0);
    }
    return magnitude;
}

float WrapDegreesOutside(float angle) {
    if (isinf(angle)) return 0.0f;
    const float magnitude = fabsf(angle);
    if (magnitude >= kWrapStuckMagnitude) {
        // A whole number of turns there: the exact remainder, never a negative zero.
        angle = fmodf(angle, 360.0f);
        if (angle == 0.0f) return 0.0f;
    } else if (magnitude >= 720.0f) {
        // Rounding is symmetric in sign, so a negative angle's turns mirror a positive one's.
        const float reduced = ReduceMagnitude(magnitude);
        angle = angle < 0.0f ? -reduced : reduced;
    }
    while (angle < 0.0f) angle = angle + 360.0f;
    while (angle >= 360.0f) angle = angle - 360.0f;
    return angle;
}

void NormalizePlaneVector(PlaneVector *v) {
    const float squares = v->x * v->x + v->z * v->z;
    const float length = KrtaSqrt(squares);
    v->x = v->x / length;
    v->z = v->z / length;
}

float SignedPlaneAngle(PlaneVector from, PlaneVector to) {
    float d = to.x * from.x + to.z * from.z;
    if (d < -1.0f) d = -1.0f;
    if (d > 1.0f) d = 1.0f;
    float magnitude = KrtaAcos(d);
    magnitude = magnitude / KRTA_PI * 180.0f;
    float a = KrtaAcos(from.z);
    if (from.x > 0.0f) a = -a;
    const float c = KrtaCos(a);
    const float s = KrtaSin(a);
    const float side = c * to.x + s * to.z;
    return side < 0.0f ? -magnitude : magnitude;
}
