// Angle and plane-vector helpers.
#include "core/geometry.h"

#include <math.h>

#include "core/maths.h"

// From this magnitude on (2^33) one turn is less than half a unit in the last place: adding or
// subtracting 360 no longer changes the value, so the turn-at-a-time wrap would never end.
static const float kWrapStuckMagnitude = 8589934592.0f;

float WrapDegreesOutside(float angle) {
    if (isinf(angle)) return 0.0f;
    if (fabsf(angle) >= kWrapStuckMagnitude) {
        // A whole number of turns there: the exact remainder, never a negative zero.
        angle = fmodf(angle, 360.0f);
        if (angle == 0.0f) return 0.0f;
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
