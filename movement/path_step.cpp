// The path step (slot 40): one clock step of a two-axle ground vehicle on a PathState record,
// self-steered or towed through a tow bar by a tug object.
//
// The vehicle is two points a wheelbase L apart: the front (steered) point and the rear
// reference point, whose position and heading the moved layer takes. Single precision
// throughout: every intermediate is rounded where it is stored, and sines, cosines and square
// roots are taken in double on single-precision arguments.
#include <math.h>
#include <string.h>

#include "core/geometry.h"
#include "core/maths.h"
#include "gear/gear.h"
#include "movement/movement.h"

namespace {

// Full speed straight ahead, half speed at 60 degrees of steering: v = speed (K - |S|) / K.
const float kSteerSlowdownDeg = 120.0f;
// The default arrival radius is this many seconds of travel.
const float kDefaultReachSeconds = 2.0f;
// The plane direction of heading 0 (+z), from which headings are measured.
const PlaneVector kNorth = {0.0f, 1.0f};

// sin and cos of an angle in degrees, turned into radians as deg / 180 x pi.
float SinDeg(float deg) { return KrtaSin(deg / 180.0f * KRTA_PI); }
float CosDeg(float deg) { return KrtaCos(deg / 180.0f * KRTA_PI); }

// Length of the plane vector (x, z); the sum of squares is rounded before the root.
float PlaneLength(float x, float z) {
    const float squares = x * x + z * z;
    return KrtaSqrt(squares);
}

// The unit direction of (x, z), or fallback when (x, z) has no length (or no number for one).
PlaneVector UnitOr(float x, float z, PlaneVector fallback) {
    if (!(PlaneLength(x, z) > 0.0f)) return fallback;
    PlaneVector v = {x, z};
    NormalizePlaneVector(&v);
    return v;
}

// The direction opposite to heading deg.
PlaneVector Behind(float deg) { return {-SinDeg(deg), -CosDeg(deg)}; }

// front_point = position + L (sin H, 0, cos H) with H the record's heading; w is kept.
void RefreshFrontPoint(PathState *state, float wheelbase) {
    const float heading = state->rotation[1];
    state->front_point[0] = state->position[0] + wheelbase * SinDeg(heading);
    state->front_point[1] = state->position[1];
    state->front_point[2] = state->position[2] + wheelbase * CosDeg(heading);
}

// Moves the record's layer to its position, turned to the yaw heading - 180.
void MoveVehicle(uint32_t host, const PathState *state, float heading) {
    float rotation[4];
    KRTA_Set3D(rotation, state->rotation[0], heading - 180.0f, state->rotation[2], 0.0f);
    KRTAL_MoveLayer(host, state->vehicle_layer, state->position, rotation, 0, 0, 0);
}

// The steering angle after one step of dt seconds: turned by the full rate toward the side the
// target lies on (ang > 0: right), capped at the limit on that side; unchanged for ang 0.
float TurnSteering(float steer, float ang, const ActionSlot *slot, float dt) {
    const float limit = slot->real_c;
    const float turn = limit / (slot->real_d / 1000.0f) * dt;
    if (ang > 0.0f) {
        steer = steer + turn;
        if (steer > limit) steer = limit;
    } else if (ang < 0.0f) {
        steer = steer - turn;
        if (steer < -limit) steer = -limit;
    }
    return steer;
}

// Drags the rear point after the front point so that they are wheelbase apart again. Should the
// front point land on the rear point, the rear point goes back behind it along the old heading.
void DragRearPoint(PathState *state, float wheelbase, float old_heading) {
    const float *front = state->front_point;
    float *position = state->position;
    const float ex = position[0] - front[0], ez = position[2] - front[2];
    const float length = PlaneLength(ex, ez);
    if (length > 0.0f) {
        const float k = wheelbase / length;
        position[0] = front[0] + k * ex;
        position[2] = front[2] + k * ez;
    } else {
        const PlaneVector back = Behind(old_heading);
        position[0] = front[0] + wheelbase * back.x;
        position[2] = front[2] + wheelbase * back.z;
    }
}

// Heading from the rear point to the front point in [0, 360); the old heading when they
// coincide (a vehicle without wheelbase).
float VehicleHeading(const PathState *state, float old_heading) {
    const float dx = state->front_point[0] - state->position[0];
    const float dz = state->front_point[2] - state->position[2];
    if (!(PlaneLength(dx, dz) > 0.0f)) return old_heading;
    PlaneVector d = {dx, dz};
    NormalizePlaneVector(&d);
    return WrapDegrees(SignedPlaneAngle(kNorth, d));
}

// Slot 40's links to the nose-wheel steering (slot 25) and tyre (slot 26) records; null when
// the table had none at registration.
ActionSlot *SteeringRecord(const ActionSlot *slot) {
    return reinterpret_cast<ActionSlot *>(slot->value);
}
ActionSlot *WheelsRecord(const ActionSlot *slot) {
    return reinterpret_cast<ActionSlot *>(slot->prior_value);
}

// Rolls the tyres by distance through slot 26's start operation, when the record is there.
void RollTyres(uint32_t host, uint32_t object, const ActionSlot *slot, float distance) {
    ActionSlot *wheels = WheelsRecord(slot);
    if (wheels) RollWheels(host, object, wheels, 0, 0, distance, 0.0f);
}

// One self-steered step of step_ms (> 0). See PathStep.
int32_t SteerStep(uint32_t host, uint32_t object, ActionSlot *slot, PathState *state,
                  uint32_t step_ms, float radius) {
    const float wheelbase = slot->real_b;
    const float heading = state->rotation[1];
    const float dt = float(step_ms) / 1000.0f;
    float *front = state->front_point;
    const float to_x = state->target[0] - front[0], to_z = state->target[2] - front[2];
    const float dist = PlaneLength(to_x, to_z);
    float steer = state->steer_angle;
    const float speed = state->speed * (kSteerSlowdownDeg - fabsf(steer)) / kSteerSlowdownDeg;
    const float step = speed * dt;
    // Reached when the step would reach the target. A step or distance that is not a number
    // (a NaN speed or record), or a front point on the target, counts as reached too: nothing
    // moves rather than a NaN or a zero-length direction entering the record.
    if (!(step < dist) || !(dist > 0.0f)) return 0;
    const float reach = radius != 0.0f ? radius : kDefaultReachSeconds * speed;
    if (reach >= dist) return 0;

    const PlaneVector steered = {SinDeg(steer + heading), CosDeg(steer + heading)};
    PlaneVector aim = {to_x, to_z};
    NormalizePlaneVector(&aim);
    steer = TurnSteering(steer, SignedPlaneAngle(steered, aim), slot, dt);
    state->steer_angle = steer;
    front[0] = front[0] + step * SinDeg(steer + heading);
    front[2] = front[2] + step * CosDeg(steer + heading);
    DragRearPoint(state, wheelbase, heading);
    const float new_heading = VehicleHeading(state, heading);
    state->rotation[1] = new_heading;

    MoveVehicle(host, state, new_heading);
    ActionSlot *steering = SteeringRecord(slot);
    if (steering) SteerNoseWheel(host, object, steering, 0, 0, steer, 0.0f);
    RollTyres(host, object, slot, step);
    return 1;
}

// The tug's copy of the aircraft's record: zero but for its body, speed, placement, target and
// steering, so that the tug's own step is self-steered.
void FillTugCopy(PathState *tug, const PathState *state) {
    memset(tug, 0, sizeof *tug);
    tug->vehicle_layer = state->tug_body;
    tug->speed = state->speed;
    KRTA_Copy3D(tug->position, state->tug_position);
    KRTA_Copy3D(tug->rotation, state->tug_rotation);
    KRTA_Copy3D(tug->target, state->target);
    tug->steer_angle = state->tug_steer_angle;
}

// Places the hook hook_offset behind the tug's reference point and swings the bar about it
// toward where its far end was, keeping its length; moves the bar layer. Returns the bar yaw.
float TrailBar(uint32_t host, PathState *state) {
    const float tug_heading = state->tug_rotation[1];
    float *hook = state->hook_point;
    hook[0] = state->tug_position[0] - state->hook_offset * SinDeg(tug_heading);
    hook[2] = state->tug_position[2] - state->hook_offset * CosDeg(tug_heading);
    // Should the far end sit on the hook, the bar trails straight behind the tug.
    const PlaneVector b = UnitOr(state->bar_end[0] - hook[0], state->bar_end[2] - hook[2],
                                 Behind(tug_heading));
    const float bar_yaw = SignedPlaneAngle(kNorth, b) - 180.0f;
    KRTA_Set3D(state->bar_rotation, 0.0f, bar_yaw, 0.0f, 0.0f);
    state->bar_end[0] = hook[0] + state->bar_length * b.x;
    state->bar_end[2] = hook[2] + state->bar_length * b.z;
    KRTA_Copy3D(state->bar_position, state->bar_end);
    KRTAL_MoveLayer(host, state->bar_layer, state->bar_position, state->bar_rotation, 0, 0, 0);
    return bar_yaw;
}

// Heading (degrees, at most 360) of the direction opposite to the unit vector u. u's heading is
// in [-180, 180], so one or two turns bring the difference up to 0 or above.
float HeadingOpposite(PlaneVector u) {
    float heading = SignedPlaneAngle(kNorth, u) - 180.0f;
    while (heading < 0.0f) heading = heading + 360.0f;
    return heading;
}

}  // namespace

int32_t TowedPathStep(uint32_t host, ActionSlot *slot, PathState *state, intptr_t step_ms) {
    PathState tug;
    FillTugCopy(&tug, state);
    const intptr_t answer = KRTAL_MoveAction(host, state->tug_object, CMD_TUG_STEP,
                                             reinterpret_cast<intptr_t>(&tug), step_ms, 0.0f,
                                             0.0f);
    if (int32_t(answer) == 0) return 0;
    state->tug_steer_angle = tug.steer_angle;
    KRTA_Copy3D(state->tug_position, tug.position);
    KRTA_Copy3D(state->tug_rotation, tug.rotation);

    const float bar_yaw = TrailBar(host, state);
    float *front = state->front_point;
    const float moved = PlaneLength(state->bar_end[0] - front[0], state->bar_end[2] - front[2]);
    KRTA_Copy3D(front, state->bar_end);
    // Should the nose gear be pulled onto the rear point, the aircraft keeps its heading.
    const PlaneVector u = UnitOr(state->position[0] - front[0], state->position[2] - front[2],
                                 Behind(state->rotation[1]));
    const float heading = HeadingOpposite(u);
    state->rotation[1] = heading;
    const float wheelbase = slot->real_b;
    state->position[0] = front[0] + wheelbase * u.x;
    state->position[2] = front[2] + wheelbase * u.z;
    const float steer = bar_yaw - heading;
    state->steer_angle = steer;

    MoveVehicle(host, state, heading);
    const ActionSlot *steering = SteeringRecord(slot);
    if (steering) {
        float rotation[4];
        KRTA_Set3D(rotation, 0.0f, steer, 0.0f, 0.0f);
        KRTAL_MoveLayer(host, steering->layers[0], nullptr, rotation, 0, 0, 0);
    }
    RollTyres(host, state->vehicle_layer, slot, moved);
    return 1;
}

int32_t PathStep(uint32_t host, uint32_t object, ActionSlot *slot, intptr_t param1,
                 intptr_t param2, float param3, float) {
    PathState *state = reinterpret_cast<PathState *>(param1);
    if (!state || !slot) return 0;
    RefreshFrontPoint(state, slot->real_b);
    const uint32_t step_ms = uint32_t(param2);
    if (step_ms == 0) return 1;
    if (state->towing_tug) return TowedPathStep(host, slot, state, param2);
    return SteerStep(host, object, slot, state, step_ms, param3);
}
