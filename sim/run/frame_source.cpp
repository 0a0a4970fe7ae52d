// The two frame readers behind FrameSource.
#include "sim/run/frame_source.h"

#include <string.h>

#include <algorithm>

struct FrameReader {
    FrameSource source = {};
    uint32_t host = 0;
    std::vector<uint32_t> handles;          // by scene index
    int64_t frame = -1;                     // the frame last sampled; -1: none yet
    int32_t with_world = 0;                 // whole-scene reader: read every world each frame
    // Whole-scene reader without world: each layer's change stamp when last read and its level
    // now; the layers that may differ from the frame before (the others are the same).
    std::vector<uint64_t> stamps, stamps_new;
    std::vector<float> levels;
    std::vector<int32_t> candidates;
    std::vector<KrtaLayerState> states, previous;
    KrtaLightState lights[KRTA_LIGHT_SLOTS] = {};
    KrtaLightState previous_lights[KRTA_LIGHT_SLOTS] = {};
    uint8_t light_changed[KRTA_LIGHT_SLOTS] = {};
    // Watching reader: the watched layers by scene index and handle, ascending, each one's
    // group bits, its change stamp when last read and whether it was read anew in the frame
    // before; which scene indexes are watched; the groups some layer of which was read anew.
    std::vector<std::vector<int32_t>> groups;
    std::vector<uint32_t> watched, watched_handles, watched_groups;
    std::vector<uint64_t> stamps_read, stamps_now;
    std::vector<uint8_t> read_before, is_watched;
    uint32_t read_before_count = 0;         // entries of read_before that are set
    uint32_t changed_groups = 0;
};

namespace {

// --- Both readers -----------------------------------------------------------------------------

int32_t Watch(void *context, const int32_t *layers, uint32_t count) {
    FrameReader *r = static_cast<FrameReader *>(context);
    r->groups.emplace_back(layers, layers + count);
    return int32_t(r->groups.size() - 1);
}

const KrtaLayerState *LayerBefore(void *context, int32_t index) {
    const FrameReader *r = static_cast<const FrameReader *>(context);
    return r->frame > 0 ? &r->previous[size_t(index)] : nullptr;
}

// --- The whole-scene reader -------------------------------------------------------------------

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
// the frame before are brought into it, then a layer whose change stamp moved is read again and
// one that kept its stamp takes its level alone (the one part the stamp does not cover); those
// read again or with another level are the candidates of this frame.
void SampleLayersByStamp(FrameReader *r) {
    const uint32_t n = uint32_t(r->handles.size());
    if (r->frame == 0) {
        krta_layer_states(r->host, r->handles.data(), n, 0, r->states.data());
        r->stamps.assign(n, 0);
        krta_layer_stamps(r->host, r->handles.data(), n, r->stamps.data());
        r->stamps_new.assign(n, 0);
        r->levels.assign(n, 0.0f);
        r->candidates.clear();
        for (uint32_t i = 0; i < n; ++i) r->candidates.push_back(int32_t(i));
        return;
    }
    for (const int32_t i : r->candidates) r->previous[size_t(i)] = r->states[size_t(i)];
    r->candidates.clear();
    krta_layer_stamps(r->host, r->handles.data(), n, r->stamps_new.data());
    krta_layer_levels(r->host, r->handles.data(), n, r->levels.data());
    const uint64_t *stamps_new = r->stamps_new.data();
    uint64_t *stamps = r->stamps.data();
    const float *levels = r->levels.data();
    KrtaLayerState *states = r->states.data();
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t level_bits, held_bits;
        memcpy(&level_bits, &levels[i], sizeof level_bits);
        memcpy(&held_bits, &states[i].level, sizeof held_bits);
        const bool restamped = stamps_new[i] != stamps[i];
        if (!restamped && level_bits == held_bits) continue;
        if (restamped) {
            stamps[i] = stamps_new[i];
            krta_layer_states(r->host, &r->handles[i], 1, 0, &states[i]);
        } else {
            states[i].level = levels[i];
        }
        r->candidates.push_back(int32_t(i));
    }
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
    KrtaLayerState *state = &r->states[size_t(index)];
    if (!r->is_watched[size_t(index)])
        krta_layer_states(r->host, &r->handles[size_t(index)], 1, 0, state);
    return state;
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

// Every layer read now (the watched ones' entries then hold their world position too).
const KrtaLayerState *ReadAllLayers(void *context) {
    FrameReader *r = static_cast<FrameReader *>(context);
    krta_layer_states(r->host, r->handles.data(), uint32_t(r->states.size()), 1, r->states.data());
    return r->states.data();
}

const int32_t *HeldCandidates(void *context, uint32_t *count) {
    const FrameReader *r = static_cast<const FrameReader *>(context);
    *count = uint32_t(r->candidates.size());
    return r->candidates.data();
}

const int32_t *AnyLayer(void *, uint32_t *) { return nullptr; }

const KrtaLayerState *NoLayers(void *) { return nullptr; }
const uint8_t *NoLightChanges(void *) { return nullptr; }

// The union of the watched groups, ascending, with each layer's group bits.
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
    for (const uint32_t i : r->watched) {
        r->watched_handles.push_back(r->handles[i]);
        r->is_watched[i] = 1;
    }
    r->stamps_read.assign(r->watched.size(), 0);
    r->stamps_now.assign(r->watched.size(), 0);
    r->read_before.assign(r->watched.size(), 0);
}

// Brings the watched layers up to date, and the frame before with them: a layer whose change
// stamp moved is read again (the frame before keeps what it held), one that did not move keeps
// its state, and the frame before takes it over in the frame after it was read. Returns the
// group bits of the layers read again (0: each holds what it held in the frame before).
uint32_t ReadWatchedLayers(FrameReader *r) {
    const uint32_t n = uint32_t(r->watched.size());
    if (n == 0) return 0;
    uint32_t changed = 0;
    krta_layer_stamps(r->host, r->watched_handles.data(), n, r->stamps_now.data());
    const bool first = r->frame == 0;
    // No stamp moved and the frame before already holds what this one holds: nothing to do.
    if (!first && r->read_before_count == 0 &&
        memcmp(r->stamps_now.data(), r->stamps_read.data(), n * sizeof(uint64_t)) == 0)
        return 0;
    for (uint32_t k = 0; k < n; ++k) {
        const uint32_t i = r->watched[k];
        if (first || r->stamps_now[k] != r->stamps_read[k]) {
            r->previous[i] = r->states[i];
            krta_layer_states(r->host, &r->watched_handles[k], 1, 0, &r->states[i]);
            r->stamps_read[k] = r->stamps_now[k];
            r->read_before_count += r->read_before[k] ? 0 : 1;
            r->read_before[k] = 1;
            changed |= r->watched_groups[k];
        } else if (r->read_before[k]) {
            r->previous[i] = r->states[i];
            r->read_before[k] = 0;
            --r->read_before_count;
        }
    }
    return changed;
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
    r->is_watched.assign(handles.size(), 0);
    FrameSource &s = r->source;
    s.context = r;
    s.watch = Watch;
    s.layer_before = LayerBefore;
    if (every_layer) {
        s.may_differ = AlwaysMayDiffer;
        s.layer = HeldLayer;
        s.world = r->with_world ? HeldWorld : ReadWorld;
        s.light = HeldLight;
        s.all_layers = HeldLayers;
        s.all_layers_before = HeldLayersBefore;
        s.lights_changed = HeldLightChanges;
        s.candidates = r->with_world ? AnyLayer : HeldCandidates;
    } else {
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
