// The contract between a plug-in and the host library krta.
//
// This header is the only place where the host's types, records and calling convention are
// written down. The plug-ins call these functions; the stand-in host in host/ implements exactly
// this header. All functions have C linkage. On 32-bit Windows every host function and the
// plug-in export use __stdcall and are exported undecorated; elsewhere the platform's default
// convention applies.
#ifndef KRTA_HOST_API_H
#define KRTA_HOST_API_H

#include <stddef.h>
#include <stdint.h>
#include <wchar.h>

#include "core/commands.h"

#if defined(_WIN32) && defined(__i386__)
#define KRTA_CALL __stdcall
#else
#define KRTA_CALL
#endif

// An import is called through its address slot at once (as a Windows import is), not through a
// lazy-binding stub: one indirection per host call.
#if defined(_WIN32)
#define KRTA_EXPORT __declspec(dllexport)
#define KRTA_IMPORT __declspec(dllimport)
#elif defined(__GNUC__) && !defined(__clang__) && (defined(__x86_64__) || defined(__i386__))
#define KRTA_EXPORT __attribute__((visibility("default")))
#define KRTA_IMPORT __attribute__((noplt))
#else
#define KRTA_EXPORT __attribute__((visibility("default")))
#define KRTA_IMPORT
#endif

// The host library marks its functions for export while it is built and for import elsewhere.
#if defined(KRTA_BUILDING_HOST)
#define KRTA_HOST_FN KRTA_EXPORT
#else
#define KRTA_HOST_FN KRTA_IMPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Host light index that the illumination source occupies.
enum { KRTA_FLASH_LIGHT = 7 };

// Layer properties used with KRTAL_EXT_Function / KRTAL_EXT_RecallFunction.
enum {
    KRTA_PROP_TRANSPARENCY = 23,  // by value: 0 opaque .. 255 invisible
    KRTA_PROP_LIGHT_LEVEL = 41,   // a real by address; Function returns the layer's reals
    KRTA_PROP_PLACEMENT = 203     // Function fills 18 reals; reals 8..10 are the world position
};

enum { KRTA_PLACEMENT_REALS = 18 };

struct ActionTable;

// The host's record for one object. The first 404 bytes belong to the host; the plug-in uses
// the six fields that follow. Both integer parameters are address-wide because each carries an
// address somewhere; as numbers they are read as signed 32-bit values.
typedef struct tagKRTAFILE {
    uint8_t host_part[404];        // owned by the host; never read or written by a plug-in
    int32_t command;               // code of the current call
    intptr_t param1;               // first integer parameter, or an address
    intptr_t param2;               // second integer parameter, or an address
    float param3;                  // first real parameter
    float param4;                  // second real parameter
    struct ActionTable *actions;   // the object's action table; null outside INIT..TERMINATE
} tagKRTAFILE;

// Record handed to another object's plug-in with command 40 (the path step). 200 bytes,
// little-endian, the same layout on every platform. Vectors are four reals x, y, z, w; y is up.
typedef struct PathState {
    uint32_t vehicle_layer;     // layer the step moves: the aircraft object, or the tug body
    float speed;                // commanded speed, m/s
    float position[4];          // rear reference point, m; the moved layer's translation
    float rotation[4];          // x, z: rotation about those axes, deg; y: heading H, deg
    float target[4];            // current target point (x, 0, z, 0), m
    float front_point[4];       // front (steered) point, m
    float steer_angle;          // steering angle S, deg
    uint32_t towing_tug;        // nonzero: towed mode (the tug object's handle)
    uint32_t tug_object;        // object that receives the tug's step
    uint32_t tug_body;          // the tug's body layer
    float tug_position[4];      // the tug's rear reference point, m
    float tug_rotation[4];      // the tug's rotation; y is the tug's heading, deg
    float hook_offset;          // from the tug's reference point back to its hook, m
    float tug_steer_angle;      // the tug's steering angle, deg
    uint32_t bar_layer;         // the tow-bar layer
    float bar_position[4];      // translation given to the bar layer, m
    float bar_rotation[4];      // rotation given to the bar layer: (0, bar yaw, 0, 0), deg
    float bar_length;           // tow-bar length, m
    float hook_point[4];        // the tug's hook; only x and z are written, m
    float bar_end[4];           // the bar's far end, where the nose gear is held, m
} PathState;

// Host light record for KRTA_SetLight. 56 bytes, little-endian; every byte not named is zero.
typedef struct LightRecord {
    int32_t kind;               // always 3
    float position[3];          // world position x, y, z
    uint8_t reserved_a[20];     // zero
    float range;                // reach of the light, model units
    uint8_t reserved_b[4];      // zero
    int32_t colour[3];          // the colour word, repeated three times
} LightRecord;

// Caller-owned record that slot 38 fills: two points grouped by axis. 40 bytes, little-endian.
typedef struct GeometryRecord {
    int32_t point_count;        // always 2
    float scalar;               // aircraft scale factor
    float x[2];                 // x of the two points
    float y[2];                 // y of the two points
    float z[2];                 // z of the two points
    int32_t reserved[2];        // zero
} GeometryRecord;

// The plug-in's single export.
typedef uint32_t(KRTA_CALL *KrtaEntryFn)(uint32_t host, uint32_t object, tagKRTAFILE *record);

// code CMD_GET_RECORD: returns the object's record address; otherwise the target's result,
// its 32 bits sign-extended; an object without a plug-in answers 0.
KRTA_HOST_FN intptr_t KRTA_CALL KRTAL_MoveAction(uint32_t host, uint32_t object, int32_t code,
                                                 intptr_t p1, intptr_t p2, float p3, float p4);
// Places the layer; rotation in degrees about x, y, z; a null vector leaves that part unchanged.
KRTA_HOST_FN int32_t KRTA_CALL KRTAL_MoveLayer(uint32_t host, uint32_t layer,
                                               const float *translation, const float *rotation,
                                               int32_t, int32_t, int32_t);
// Shows (visible nonzero) or hides the layer.
KRTA_HOST_FN int32_t KRTA_CALL KRTAL_SwitchLayer(uint32_t host, uint32_t layer, int32_t visible);
// First layer of that name in the parent's subtree, 0 if absent; parent 0 with a null name
// gives the scene root.
KRTA_HOST_FN uint32_t KRTA_CALL KRTAL_SearchLayer(uint32_t host, uint32_t parent,
                                                  const wchar_t *name);
// Fills the vectors (either may be null) with the layer's current placement.
KRTA_HOST_FN int32_t KRTA_CALL KRTAL_GetMoveLayer(uint32_t host, uint32_t layer,
                                                  float *translation_out, float *rotation_out,
                                                  int32_t, int32_t, int32_t);
// Property 41 (buffer null): address of the layer's reals, the first its light level.
// Property 203: fills the caller's 18 reals; reals 8, 9, 10 are the world position.
KRTA_HOST_FN intptr_t KRTA_CALL KRTAL_EXT_Function(uint32_t host, uint32_t layer,
                                                   int32_t property, void *buffer, int32_t,
                                                   int32_t, int32_t, int32_t, int32_t);
// Property 23: transparency by value. Property 41: value is the address of the new level.
KRTA_HOST_FN int32_t KRTA_CALL KRTAL_EXT_RecallFunction(uint32_t host, uint32_t layer,
                                                        int32_t property, intptr_t value,
                                                        int32_t, int32_t);
// Zero-filled block; size 0 allowed.
KRTA_HOST_FN void *KRTA_CALL KRTA_AllocMemory(uint32_t host, uint32_t size);
// Block of the new size, old contents kept, growth zero-filled.
KRTA_HOST_FN void *KRTA_CALL KRTA_ResizeMemory(uint32_t host, void *block, uint32_t size);
KRTA_HOST_FN void KRTA_CALL KRTA_FreeMemory(uint32_t host, void *block);
KRTA_HOST_FN void KRTA_CALL KRTA_Set3D(float *vector, float x, float y, float z, float w);
KRTA_HOST_FN void KRTA_CALL KRTA_Copy3D(float *destination, const float *source);
// Sets host light index from the record; a null record removes it.
KRTA_HOST_FN int32_t KRTA_CALL KRTA_SetLight(uint32_t host, int32_t index, const void *record);

#ifdef __cplusplus
}  // extern "C"
#endif

// Record layouts shared with the host and with other plug-ins.
#ifdef __cplusplus
#define KRTA_STATIC_ASSERT static_assert
#else
#define KRTA_STATIC_ASSERT _Static_assert
#endif

KRTA_STATIC_ASSERT(sizeof(float) == 4, "reals are 32-bit");
KRTA_STATIC_ASSERT(offsetof(tagKRTAFILE, command) == 404, "command follows the host part");
KRTA_STATIC_ASSERT(offsetof(tagKRTAFILE, param1) == 408, "param1 at 408");
#if defined(__i386__) || defined(_M_IX86)
KRTA_STATIC_ASSERT(offsetof(tagKRTAFILE, param1) == 408, "param1 at 408 on i686");
KRTA_STATIC_ASSERT(offsetof(tagKRTAFILE, param2) == 412, "param2 at 412 on i686");
KRTA_STATIC_ASSERT(offsetof(tagKRTAFILE, param3) == 416, "param3 at 416 on i686");
KRTA_STATIC_ASSERT(offsetof(tagKRTAFILE, param4) == 420, "param4 at 420 on i686");
KRTA_STATIC_ASSERT(offsetof(tagKRTAFILE, actions) == 424, "actions at 424 on i686");
KRTA_STATIC_ASSERT(sizeof(tagKRTAFILE) == 428, "host record size on i686");
#endif

KRTA_STATIC_ASSERT(sizeof(PathState) == 200, "PathState is 200 bytes");
KRTA_STATIC_ASSERT(offsetof(PathState, speed) == 4, "PathState.speed");
KRTA_STATIC_ASSERT(offsetof(PathState, position) == 8, "PathState.position");
KRTA_STATIC_ASSERT(offsetof(PathState, rotation) == 24, "PathState.rotation");
KRTA_STATIC_ASSERT(offsetof(PathState, target) == 40, "PathState.target");
KRTA_STATIC_ASSERT(offsetof(PathState, front_point) == 56, "PathState.front_point");
KRTA_STATIC_ASSERT(offsetof(PathState, steer_angle) == 72, "PathState.steer_angle");
KRTA_STATIC_ASSERT(offsetof(PathState, towing_tug) == 76, "PathState.towing_tug");
KRTA_STATIC_ASSERT(offsetof(PathState, tug_object) == 80, "PathState.tug_object");
KRTA_STATIC_ASSERT(offsetof(PathState, tug_body) == 84, "PathState.tug_body");
KRTA_STATIC_ASSERT(offsetof(PathState, tug_position) == 88, "PathState.tug_position");
KRTA_STATIC_ASSERT(offsetof(PathState, tug_rotation) == 104, "PathState.tug_rotation");
KRTA_STATIC_ASSERT(offsetof(PathState, hook_offset) == 120, "PathState.hook_offset");
KRTA_STATIC_ASSERT(offsetof(PathState, tug_steer_angle) == 124, "PathState.tug_steer_angle");
KRTA_STATIC_ASSERT(offsetof(PathState, bar_layer) == 128, "PathState.bar_layer");
KRTA_STATIC_ASSERT(offsetof(PathState, bar_position) == 132, "PathState.bar_position");
KRTA_STATIC_ASSERT(offsetof(PathState, bar_rotation) == 148, "PathState.bar_rotation");
KRTA_STATIC_ASSERT(offsetof(PathState, bar_length) == 164, "PathState.bar_length");
KRTA_STATIC_ASSERT(offsetof(PathState, hook_point) == 168, "PathState.hook_point");
KRTA_STATIC_ASSERT(offsetof(PathState, bar_end) == 184, "PathState.bar_end");

KRTA_STATIC_ASSERT(sizeof(LightRecord) == 56, "LightRecord is 56 bytes");
KRTA_STATIC_ASSERT(offsetof(LightRecord, position) == 4, "LightRecord.position");
KRTA_STATIC_ASSERT(offsetof(LightRecord, range) == 36, "LightRecord.range");
KRTA_STATIC_ASSERT(offsetof(LightRecord, colour) == 44, "LightRecord.colour");

KRTA_STATIC_ASSERT(sizeof(GeometryRecord) == 40, "GeometryRecord is 40 bytes");
KRTA_STATIC_ASSERT(offsetof(GeometryRecord, scalar) == 4, "GeometryRecord.scalar");
KRTA_STATIC_ASSERT(offsetof(GeometryRecord, x) == 8, "GeometryRecord.x");
KRTA_STATIC_ASSERT(offsetof(GeometryRecord, y) == 16, "GeometryRecord.y");
KRTA_STATIC_ASSERT(offsetof(GeometryRecord, z) == 24, "GeometryRecord.z");
KRTA_STATIC_ASSERT(offsetof(GeometryRecord, reserved) == 32, "GeometryRecord.reserved");

#endif  // KRTA_HOST_API_H
