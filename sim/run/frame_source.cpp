// The two frame readers behind FrameSource.
#include "sim/run/frame_source.h"

#include <string.h>

#include <algorithm>

// A stamp no layer has: whatever a layer holds, it is read again (krta_layer_changes).
const uint64_t kNeverRead = UINT64_MAX;

struct FrameReader {
    FrameSource source = {};
    uint32_t host = 0;
    std::vector<uint32_t> handles;          // by scene index
    int64_t frame = -1;                     // the frame last sampled; -1: none yet
    int32_t with_world = 0;                 // whole-scene reader: read every world each frame
    // Whole-scene reader: every layer's state by scene index, in this frame and the frame
    // before; without world, each one's change stamp when last read and the layers that may
    // differ from the frame before (candidate_count of candidates; the others are the same).
    std::vector<KrtaLayerState> states, previous;
    std::vector<uint64_t> stamps;
    std::vector<uint32_t> candidates;
    uint32_t candidate_count = 0;
    KrtaLightState lights[KRTA_LIGHT_SLOTS] = {};
    KrtaLightState previous_lights[KRTA_LIGHT_SLOTS] = {};
    uint8_t light_changed[KRTA_LIGHT_SLOTS] = {};
    // Watching reader: the watched layers by position (scene indexes ascending), each one's
    // handle, group bits, change stamp when last read and state in this frame and the frame
    // before; each scene index's position (-1: not watched); the positions read anew in the
    // last frame (changed_count of changed); the groups some layer of which was read anew.
    std::vector<std::vector<int32_t>> groups;
    std::vector<uint32_t> watched, watched_handles, watched_groups;
    std::vector<uint64_t> watched_stamps;
    std::vector<KrtaLayerState> watched_states, watched_previous;
    std::vector<int32_t> position_of;
    std::vector<uint32_t> changed;
    uint32_t changed_count = 0;
    uint32_t changed_groups = 0;
    // 1: the host notes the changes of the watched layers as they happen (its watch list), so
    // that only those are read; 0: too many for the list, each frame goes through them all. The
    // handles read anew and what was read, by their place in changed.
    int32_t host_watches = 0;
    std::vector<uint32_t> fresh_handles;
    std::vector<KrtaLayerState> fresh;
};

namespace {

// --- Both readers -----------------------------------------------------------------------------

int32_t Watch(void *context, const int32_t *layers, uint32_t count) {
    FrameReader *r = static_cast<FrameReader *>(context);
    r->groups.emplace_back(layers, layers + count);
    return int32_t(r->groups.size() - 1);
}

// --- The whole-scene reader -------------------------------------------------------------------

const KrtaLayerState *LayerBefore(void *context, int32_t index) {
    const FrameReader *r = static_cast<const FrameReader *>(context);
    return r->frame > 0 ? &r->previous[size_t(index)] : nullptr;
}

int32_t AlwaysMayDiffer(void *, int32_t) { return 1; }

const KrtaLayerState *HeldLayer(void *context, int32_t index) {
    return &static_cast<const FrameReader *>(context)->states[size_t(index)];
}

void HeldWorld(void *context, int32_t index, float out[3]) {
    memcpy(out, static_cast<const FrameReader *>(context)->states[size_t(index)].world,
           3 * sizeof(float));
}

const KrtaLightState *HeldLight(void *context, int32_t index) {
    return &static_cast<const FrameReader *>(context)->lights[index];
}

const KrtaLayerState *HeldLayers(void *context) {
    return static_cast<const FrameReader *>(context)->states.data();
}

const KrtaLayerState *HeldLayersBefore(void *context) {
    const FrameReader *r = static_cast<const FrameReader *>(context);
    return r->frame > 0 ? r->previous.data() : nullptr;
}

const uint8_t *HeldLightChanges(void *context) {
    return static_cast<const FrameReader *>(context)->light_changed;
}

// Whether a host light differs; the record of a removed light does not count.
bool LightChanged(const KrtaLightState &a, const KrtaLightState &b) {
    if (a.present != b.present) return true;
    return a.present && memcmp(&a.record, &b.record, sizeof a.record) != 0;
}

// Every layer without its world position, the frame before kept: the layers that differed in
// the frame before are brought into it, then the host reads again each layer whose change stamp
// moved and the level alone of one that kept its stamp (the one part the stamp does not cover);
// those are the candidates of this frame (every layer in frame 0).
void SampleLayersByStamp(FrameReader *r) {
    const uint32_t n = uint32_t(r->handles.size());
    if (r->frame == 0) {
        r->stamps.assign(n, kNeverRead);
        r->candidates.assign(n, 0);
    } else {
        for (uint32_t k = 0; k < r->candidate_count; ++k) {
            const uint32_t i = r->candidates[k];
            r->previous[i] = r->states[i];
        }
    }
    r->candidate_count = krta_layer_changes(r->host, r->handles.data(), n, r->stamps.data(),
                                            r->states.data(), r->candidates.data());
}

// Every layer (with its world position when the reader was opened with world) and every light;
// the frame before is kept.
void SampleWholeScene(FrameReader *r) {
    if (r->with_world) {
        r->previous.swap(r->states);
        r->states.resize(r->handles.size());
        krta_layer_states(r->host, r->handles.data(), uint32_t(r->states.size()), 1,
                          r->states.data());
    } else {
        SampleLayersByStamp(r);
    }
    for (int32_t i = 0; i < KRTA_LIGHT_SLOTS; ++i) {
        r->previous_lights[i] = r->lights[i];
        krta_light_state(r->host, i, &r->lights[i]);
        r->light_changed[i] = r->frame == 0 || LightChanged(r->lights[i], r->previous_lights[i]);
    }
}

// --- The watching reader ----------------------------------------------------------------------

int32_t GroupMayDiffer(void *context, int32_t group) {
    return int32_t((static_cast<const FrameReader *>(context)->changed_groups >> group) & 1u);
}

// A watched layer as sampled; any other layer read now, without its world position.
const KrtaLayerState *ReadLayer(void *context, int32_t index) {
    FrameReader *r = static_cast<FrameReader *>(context);
    const int32_t k = r->position_of[size_t(index)];
    if (k >= 0) return &r->watched_states[size_t(k)];
    KrtaLayerState *state = &r->states[size_t(index)];
    krta_layer_states(r->host, &r->handles[size_t(index)], 1, 0, state);
    return state;
}

// A watched layer in the frame before; null in frame 0 and for a layer not watched.
const KrtaLayerState *WatchedBefore(void *context, int32_t index) {
    const FrameReader *r = static_cast<const FrameReader *>(context);
    const int32_t k = r->position_of[size_t(index)];
    return r->frame > 0 && k >= 0 ? &r->watched_previous[size_t(k)] : nullptr;
}

void ReadWorld(void *context, int32_t index, float out[3]) {
    const FrameReader *r = static_cast<const FrameReader *>(context);
    krta_layer_world(r->host, r->handles[size_t(index)], out);
}

const KrtaLightState *ReadLight(void *context, int32_t index) {
    FrameReader *r = static_cast<FrameReader *>(context);
    krta_light_state(r->host, index, &r->lights[index]);
    return &r->lights[index];
}

// Every layer read now, with its world position.
const KrtaLayerState *ReadAllLayers(void *context) {
    FrameReader *r = static_cast<FrameReader *>(context);
    krta_layer_states(r->host, r->handles.data(), uint32_t(r->states.size()), 1, r->states.data());
    return r->states.data();
}

const int32_t *HeldCandidates(void *context, uint32_t *count) {
    const FrameReader *r = static_cast<const FrameReader *>(context);
    *count = r->candidate_count;
    static_assert(sizeof(int32_t) == sizeof(uint32_t), "scene indexes read either way");
    return reinterpret_cast<const int32_t *>(r->candidates.data());
}

const int32_t *AnyLayer(void *, uint32_t *) { return nullptr; }

const KrtaLayerState *NoLayers(void *) { return nullptr; }
const uint8_t *NoLightChanges(void *) { return nullptr; }

// The union of the watched groups, ascending, with each layer's group bits; every one of them
// to be read in the first frame.
void ResolveWatched(FrameReader *r) {
    for (const std::vector<int32_t> &group : r->groups)
        for (const int32_t i : group) r->watched.push_back(uint32_t(i));
    std::sort(r->watched.begin(), r->watched.end());
    r->watched.erase(std::unique(r->watched.begin(), r->watched.end()), r->watched.end());
    r->watched_groups.assign(r->watched.size(), 0);
    for (size_t g = 0; g < r->groups.size(); ++g)
        for (const int32_t i : r->groups[g]) {
            const auto at = std::lower_bound(r->watched.begin(), r->watched.end(), uint32_t(i));
            r->watched_groups[size_t(at - r->watched.begin())] |= 1u << g;
        }
    for (size_t k = 0; k < r->watched.size(); ++k) {
        r->watched_handles.push_back(r->handles[r->watched[k]]);
        r->position_of[r->watched[k]] = int32_t(k);
    }
    const size_t n = r->watched.size();
    r->watched_stamps.assign(n, kNeverRead);
    r->watched_states.assign(n, KrtaLayerState());
    r->watched_previous.assign(n, KrtaLayerState());
    r->changed.assign(n, 0);
    r->fresh_handles.assign(n, 0);
    r->fresh.assign(n, KrtaLayerState());
    r->host_watches = n <= 64 && krta_watch_layers(r->host, r->watched_handles.data(), uint32_t(n));
}

// The lowest set bit's number (bits not 0).
uint32_t LowestBit(uint64_t bits) {
#if defined(__GNUC__)
    return uint32_t(__builtin_ctzll(bits));
#else
    uint32_t k = 0;
    while (!((bits >> k) & 1u)) ++k;
    return k;
#endif
}

// The watched layers the host noted as changed since the frame before (every one in the first
// frame), read again in one call: their positions into changed; returns how many.
uint32_t ReadNotedChanges(FrameReader *r) {
    // Only the reader's own bits: a list the host was given since by anyone else names no
    // position beyond the reader's.
    const uint32_t n = uint32_t(r->watched.size());
    const uint64_t own = n == 64 ? ~uint64_t(0) : (uint64_t(1) << n) - 1;
    uint32_t count = 0;
    for (uint64_t bits = krta_take_watched_changes(r->host) & own; bits; bits &= bits - 1) {
        const uint32_t k = LowestBit(bits);
        r->changed[count] = k;
        r->fresh_handles[count] = r->watched_handles[k];
        ++count;
    }
    if (count == 0) return 0;
    krta_layer_states(r->host, r->fresh_handles.data(), count, 0, r->fresh.data());
    for (uint32_t c = 0; c < count; ++c)
        if (r->fresh_handles[c]) r->watched_states[r->changed[c]] = r->fresh[c];
    return count;
}

// Brings the watched layers up to date, and the frame before with them: the layers read anew
// in the frame before are brought into it (every other one holds there what it holds now), then
// each layer whose placement, visibility or transparency changed is read again (as the host's
// watch list tells, or else its change stamp; a list too long for the host's also takes a moved
// level). Returns the group bits of the layers read again (0: each holds what it held in the
// frame before).
uint32_t ReadWatchedLayers(FrameReader *r) {
    const uint32_t n = uint32_t(r->watched.size());
    if (n == 0) return 0;
    for (uint32_t c = 0; c < r->changed_count; ++c) {
        const uint32_t k = r->changed[c];
        r->watched_previous[k] = r->watched_states[k];
    }
    r->changed_count = r->host_watches
                           ? ReadNotedChanges(r)
                           : krta_layer_changes(r->host, r->watched_handles.data(), n,
                                                r->watched_stamps.data(),
                                                r->watched_states.data(), r->changed.data());
    uint32_t groups = 0;
    for (uint32_t c = 0; c < r->changed_count; ++c) groups |= r->watched_groups[r->changed[c]];
    return groups;
}

}  // namespace

FrameReader *OpenFrameReader(uint32_t host, const std::vector<uint32_t> &handles,
                             int32_t every_layer, int32_t with_world) {
    FrameReader *r = new FrameReader;
    r->host = host;
    r->with_world = with_world ? 1 : 0;
    r->handles = handles;
    r->states.resize(handles.size());
    r->previous.resize(handles.size());
    r->position_of.assign(handles.size(), -1);
    FrameSource &s = r->source;
    s.context = r;
    s.watch = Watch;
    if (every_layer) {
        s.layer_before = LayerBefore;
        s.may_differ = AlwaysMayDiffer;
        s.layer = HeldLayer;
        s.world = r->with_world ? HeldWorld : ReadWorld;
        s.light = HeldLight;
        s.all_layers = HeldLayers;
        s.all_layers_before = HeldLayersBefore;
        s.lights_changed = HeldLightChanges;
        s.candidates = r->with_world ? AnyLayer : HeldCandidates;
    } else {
        s.layer_before = WatchedBefore;
        s.may_differ = GroupMayDiffer;
        s.layer = ReadLayer;
        s.world = ReadWorld;
        s.light = ReadLight;
        s.all_layers = ReadAllLayers;
        s.all_layers_before = NoLayers;
        s.lights_changed = NoLightChanges;
        s.candidates = AnyLayer;
    }
    return r;
}

void CloseFrameReader(FrameReader *reader) { delete reader; }

const FrameSource *SourceOf(FrameReader *reader) { return &reader->source; }

void SampleFrame(FrameReader *r, int64_t frame) {
    if (r->frame < 0 && r->source.may_differ == GroupMayDiffer) ResolveWatched(r);
    r->frame = frame;
    if (r->source.may_differ == AlwaysMayDiffer) SampleWholeScene(r);
    else r->changed_groups = ReadWatchedLayers(r);
}
