// Angle and plane-vector helpers, single precision.
//
// A plane vector is the horizontal part (x, z) of a scene position or direction; y is height.
// The heading of a plane direction is the angle phi in degrees with (sin phi, cos phi) equal to
// the unit vector: 0 along +z, 90 along +x.
#ifndef KRTA_GEOMETRY_H
#define KRTA_GEOMETRY_H

struct PlaneVector {
    float x;
    float z;
};

// Single-precision pi.
#define KRTA_PI 3.1415927f

// WrapDegrees for an angle outside [0, 360), a NaN or an infinity.
float WrapDegreesOutside(float angle);
// The angle brought into [0, 360) by adding or subtracting 360 one turn at a time, each sum
// rounded to single precision; 360 and -360 give 0 and a NaN passes unchanged. Below 2^33 in
// magnitude the result has the bits of that loop, the many turns far out taken in bulk as each
// would have rounded; from 2^33 on, where a turn no longer changes the value, it is the exact
// remainder. An infinite angle gives 0; no angle gives a negative zero. An angle already in
// range, the common case, is returned at once.
inline float WrapDegrees(float angle) {
    if (angle >= 0.0f && angle < 360.0f) return angle;
    return WrapDegreesOutside(angle);
}
// Scales v to unit length in place. v must not be of zero length.
void NormalizePlaneVector(PlaneVector *v);
// Signed angle in degrees, in [-180, 180], from the unit direction from to the unit direction
// to: the heading of to minus the heading of from. Positive when the heading grows.
float SignedPlaneAngle(PlaneVector from, PlaneVector to);

#endif  // KRTA_GEOMETRY_H
