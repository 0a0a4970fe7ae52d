// Angle and plane-vector helpers.
#include "core/geometry.h"

#include <math.h>

#include "core/maths.h"

// Beyond this many degrees the one-turn-at-a-time wrap is replaced by an exact remainder.
static const float kWrapLoopLimit = 360.0f * 64.0f;

float WrapDegreesOutside(float angle) {
    if (isinf(angle)) return 0.0f;
    if (fabsf(angle) > kWrapLoopLimit) angle = fmodf(angle, 360.0f);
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
