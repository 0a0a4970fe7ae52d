// The tug "atl": a small two-axle vehicle that drives itself one step toward a target.
//
// Model: a front (steered) point a wheelbase ahead of the rear reference point along the
// heading. The steering turns toward the target's bearing at a limited rate and up to a limit;
// the front point moves along the steered direction and drags the rear point after it at the
// wheelbase. Headings are degrees, heading phi meaning the direction (sin phi, cos phi) in (x, z);
// the body layer faces -z, so it is rotated to the yaw H - 180. Single precision throughout,
// with sines, cosines and square roots taken in double on single-precision arguments.
#include <math.h>
#include <string.h>

#include "host/peers/peers.h"

const TugConstants kTugConstants = {3.0f, 30.0f, 40.0f, 1.0f};

namespace {

const float kPi = 3.1415927f;

float SinDeg(float deg) { return float(sin(double(deg / 180.0f * kPi))); }
float CosDeg(float deg) { return float(cos(double(deg / 180.0f * kPi))); }
float Length(float x, float z) { return float(sqrt(double(x * x + z * z))); }

// Heading in degrees, [0, 360), of the plane direction (x, z).
float HeadingOf(float x, float z) {
    float h = float(atan2(double(x), double(z)) * 180.0 / 3.14159265358979323846);
    if (h < 0.0f) h += 360.0f;
    if (h >= 360.0f) h -= 360.0f;
    return h;
}

// An angle in degrees brought into [-180, 180).
float WrapSigned(float deg) {
    float a = float(fmod(double(deg) + 180.0, 360.0));
    if (a < 0.0f) a += 360.0f;
    return a - 180.0f;
}

float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Turns the steering toward the target's bearing by at most the step's share of the rate.
float Steer(float steer, float heading, float to_x, float to_z, float dt) {
    const TugConstants &c = kTugConstants;
    const float wanted = Clamp(WrapSigned(HeadingOf(to_x, to_z) - heading), -c.steer_limit,
                               c.steer_limit);
    const float turn = c.steer_rate * dt;
    return Clamp(wanted, steer - turn, steer + turn);
}

}  // namespace

int32_t tug_step(uint32_t host, PathState *state, uint32_t step_ms) {
    const float wheelbase = kTugConstants.wheelbase;
    const float speed = state->speed > 0.0f ? state->speed : 0.0f;  // NaN and negative: 0
    const float heading = state->rotation[1];
    float *front = state->front_point;
    front[0] = state->position[0] + wheelbase * SinDeg(heading);
    front[1] = state->position[1];
    front[2] = state->position[2] + wheelbase * CosDeg(heading);
    const float to_x = state->target[0] - front[0], to_z = state->target[2] - front[2];
    const float dist = Length(to_x, to_z);
    const float reach = 2.0f * speed > kTugConstants.min_reach ? 2.0f * speed
                                                               : kTugConstants.min_reach;
    if (dist <= reach) return 0;
    if (step_ms == 0) return 1;
    const float dt = float(step_ms) / 1000.0f;
    const float step = speed * dt;
    if (step >= dist) return 0;

    const float steer = Steer(state->steer_angle, heading, to_x, to_z, dt);
    front[0] += step * SinDeg(heading + steer);
    front[2] += step * CosDeg(heading + steer);
    const float ex = state->position[0] - front[0], ez = state->position[2] - front[2];
    const float k = wheelbase / Length(ex, ez);  // the rear point stays behind the front one
    state->position[0] = front[0] + k * ex;
    state->position[2] = front[2] + k * ez;
    const float new_heading = HeadingOf(front[0] - state->position[0],
                                        front[2] - state->position[2]);
    state->rotation[1] = new_heading;
    state->steer_angle = steer;

    const float rotation[4] = {state->rotation[0], new_heading - 180.0f, state->rotation[2], 0.0f};
    KRTAL_MoveLayer(host, state->vehicle_layer, state->position, rotation, 0, 0, 0);
    return 1;
}

uint32_t KRTA_CALL tug_entry(uint32_t host, uint32_t, tagKRTAFILE *record) {
    if (!record || record->command != PEER_CMD_TUG_STEP) return 0;
    PathState *state = reinterpret_cast<PathState *>(record->param1);
    if (!state) return 0;
    return uint32_t(tug_step(host, state, uint32_t(record->param2)));
}
