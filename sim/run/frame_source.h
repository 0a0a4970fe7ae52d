// The one way the checks and the trace writer read a frame of the scene: a record of read
// functions over a context, filled by one of two readers. The whole-scene reader reads every
// layer (with its world position when asked to) and every host light in each frame and keeps
// the frame before (what the trace needs); the watching reader reads in each frame only the layers readers watch,
// and of those only the ones whose placement, visibility or transparency changed (the host's
// watch list tells which), and everything else when it is asked for (what a run without a
// trace needs). A reader of the frame never knows which one it has.
#ifndef KRTA_SIM_FRAME_SOURCE_H
#define KRTA_SIM_FRAME_SOURCE_H

#include <stdint.h>

#include <vector>

#include "host/stand_in.h"

struct FrameSource {
    void *context;
    // Declares layers (scene indexes) that a reader compares with the frame before on every
    // frame, as one group; returns the group's number (0 to 31). Called before frame 0.
    int32_t (*watch)(void *context, const int32_t *layers, uint32_t count);
    // 0 when no layer of the group can differ from the frame before, so that a decision made on
    // those layers alone comes out as it did then; 1 when one may differ (always in frame 0).
    int32_t (*may_differ)(void *context, int32_t group);
    // A layer's placement, visibility, transparency and light level in this frame; its world
    // position is read with world. Valid until the next read of the same layer. From the
    // watching reader, a watched layer's light level is the one it had when its state last
    // changed (the level is no part of what a group compares).
    const KrtaLayerState *(*layer)(void *context, int32_t index);
    // A watched layer's state in the frame before; null in frame 0 (and, from the watching
    // reader, for a layer no group watches).
    const KrtaLayerState *(*layer_before)(void *context, int32_t index);
    // A layer's world position in this frame, m.
    void (*world)(void *context, int32_t index, float out[3]);
    // A host light in this frame (0 .. KRTA_LIGHT_SLOTS - 1).
    const KrtaLightState *(*light)(void *context, int32_t index);
    // Every layer by scene index, in this frame and in the frame before: with its world
    // position from a watching reader and from a whole-scene reader opened with world (the
    // world left 0 otherwise). The frame before is there only from a whole-scene reader after
    // frame 0 (null otherwise); this frame is read on demand by the watching reader.
    const KrtaLayerState *(*all_layers)(void *context);
    const KrtaLayerState *(*all_layers_before)(void *context);
    // For each host light, 1 when it differs from the frame before (every light in frame 0),
    // from a whole-scene reader; null from the watching reader.
    const uint8_t *(*lights_changed)(void *context);
    // The layers (scene indexes, ascending) that may differ from the frame before, *count of
    // them, from a whole-scene reader without world; every other layer is the same bit for bit.
    // Null (count left alone) when any layer may differ.
    const int32_t *(*candidates)(void *context, uint32_t *count);
};

// A reader of one host's scene: its read functions and the frame it last sampled.
struct FrameReader;

// A reader over the layers of handles (scene index = position): whole-scene (every_layer 1) or
// watching. A whole-scene reader reads every layer's world position in each frame only with
// with_world 1 (what frames.jsonl then writes); otherwise a world is composed when asked for.
FrameReader *OpenFrameReader(uint32_t host, const std::vector<uint32_t> &handles,
                             int32_t every_layer, int32_t with_world);
void CloseFrameReader(FrameReader *reader);
// The read functions of the reader; valid while it is open.
const FrameSource *SourceOf(FrameReader *reader);
// Samples the host's scene as frame number frame (0 first, then ascending).
void SampleFrame(FrameReader *reader, int64_t frame);

#endif  // KRTA_SIM_FRAME_SOURCE_H
