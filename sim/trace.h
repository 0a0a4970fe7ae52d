// The run's files: calls.jsonl, frames.jsonl and summary.json (docs/trace-format.md).
#ifndef KRTA_SIM_TRACE_H
#define KRTA_SIM_TRACE_H

#include <stdint.h>
#include <stdio.h>

#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/stand_in.h"
#include "sim/json_out.h"
#include "sim/run.h"

// The scene's layers as the trace names them (index = the layer's place in creation order,
// the scene root left out).
struct SceneInfo {
    std::vector<std::string> ids;          // unique ids: the name, NAME#2 for repeats
    std::vector<std::string> names;
    std::vector<uint32_t> handles;
    std::vector<int32_t> parents;          // parent's index, -1 under the scene root
    std::vector<int32_t> roles;            // SceneRole for objects, -1 for plain layers
    std::vector<KrtaLayerState> authored;  // state before the plug-in ran (pivots, levels)
    std::vector<int32_t> has_size;
    std::vector<std::vector<float>> sizes;
    std::vector<int32_t> nodes;            // the model's node drawn for the layer; -1: none
    std::vector<std::vector<float>> rests; // rest beneath the layer (9 reals), empty: identity
    std::vector<std::string> models;       // model file of an object; empty: none
    std::unordered_map<uint32_t, int32_t> index_of;  // handle -> index
    std::string plugin;                    // deliverable loaded onto the aircraft
};

// Reads the scene's layers from the host.
void ReadSceneInfo(uint32_t host, const SceneHandles &handles, SceneInfo *out);

// A host memory block the trace names by its number.
struct TraceBlock {
    int32_t id;
    uint32_t size;
};

// Open trace files and what is needed to name addresses.
struct TraceFiles {
    FILE *calls = nullptr;
    FILE *frames = nullptr;
    const SceneInfo *scene = nullptr;
    std::map<uintptr_t, TraceBlock> blocks;               // live blocks by address
    int32_t next_block = 1;
    std::vector<std::pair<uintptr_t, std::string>> records;  // record address -> object id
    uintptr_t geometry = 0;                               // the simulator's GeometryRecord
    int32_t with_sizes = 0;                               // 1: write byte sizes (they follow the
                                                          // address width of the build)
    // Text of each file not yet handed to it, and what names layers in the lines.
    LineText calls_text, frames_text;
    std::vector<std::string> quoted_ids;                  // by scene index: the id as a string
    std::vector<int32_t> index_by_handle;                 // scene index by handle - first_handle
    uint32_t first_handle = 0;
    std::string token;                                    // reused address token
};

// Opens calls.jsonl and frames.jsonl in dir (made if missing). False with a message on failure.
bool OpenTrace(const std::string &dir, uint32_t host, const SceneInfo *scene,
               uintptr_t geometry, int32_t with_sizes, TraceFiles *trace, std::string *error);
void CloseTrace(TraceFiles *trace);
// Names an integer that may be an address: a token such as "@block:3", or empty when it is a
// plain number.
std::string AddressToken(const TraceFiles *trace, intptr_t value);
// The same into token; false (token empty) for a plain number.
bool AddressTokenInto(const TraceFiles *trace, intptr_t value, std::string *token);

// Appends one call to calls.jsonl and keeps the block numbering up to date.
void WriteCall(TraceFiles *trace, int32_t frame, int32_t during, const KrtaCall &call);
// Appends one frame: the layers whose state differs from before, with only the fields that
// differ (every layer and field when before is null), and the lights that changed (lights[i]
// for each i with light_changed[i]).
void WriteFrame(TraceFiles *trace, int32_t frame, int64_t time_ms, int32_t has_step,
                int32_t step_ms, const std::vector<KrtaLayerState> &layers,
                const std::vector<KrtaLayerState> *before, const KrtaLightState *lights,
                const uint8_t *light_changed);
// Writes summary.json into dir.
bool WriteSummary(const std::string &dir, const RunReport &report, const SceneInfo &scene,
                  const TraceFiles *trace, std::string *error);
// Writes a file in binary mode.
bool WriteTextFile(const std::string &path, const std::string &text, std::string *error);
// Replaces hexadecimal addresses (0x followed by five or more digits) in a host message.
std::string MaskAddresses(const std::string &text);

#endif  // KRTA_SIM_TRACE_H
