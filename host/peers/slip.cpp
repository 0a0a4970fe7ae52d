// "Slip": the object that receives the touchdown notice; it records each one.
#include <string.h>

#include <new>
#include <vector>

#include "host/peers/peers.h"

namespace {

// The notices one host delivered, kept with that host (krta_set_host_data), so that hosts on
// different threads share nothing and a host's notices go with it.
struct SlipState {
    std::vector<SlipNotice> notices;
};

// The key the state is kept under: the address of this object.
const char kSlipStateKey = 0;

void ReleaseSlipState(void *data) { delete static_cast<SlipState *>(data); }

// The host's state, or null when it has none yet.
SlipState *FindState(uint32_t host) {
    return static_cast<SlipState *>(krta_host_data(host, &kSlipStateKey));
}

// The host's state, made when it has none; null when out of memory or the host is unknown.
SlipState *StateOf(uint32_t host) {
    SlipState *state = FindState(host);
    if (state) return state;
    state = new (std::nothrow) SlipState;
    if (!state) return nullptr;
    if (!krta_set_host_data(host, &kSlipStateKey, state, ReleaseSlipState)) {
        delete state;
        return nullptr;
    }
    return state;
}

}  // namespace

uint32_t KRTA_CALL slip_entry(uint32_t host, uint32_t object, tagKRTAFILE *record) {
    if (!record || record->command != PEER_CMD_TOUCHDOWN_NOTICE) return 0;
    SlipNotice notice = {};
    notice.host = host;
    notice.slip_object = object;
    notice.sender = uint32_t(record->param1);
    // The vector lives only during this call: copy it now.
    const float *position = reinterpret_cast<const float *>(record->param2);
    notice.has_position = position != nullptr;
    if (position) memcpy(notice.position, position, sizeof notice.position);
    notice.heading = record->param3;
    notice.speed = record->param4;
    SlipState *state = StateOf(host);
    if (!state) return 0;
    try {
        state->notices.push_back(notice);
    } catch (...) {
        return 0;
    }
    return 1;
}

size_t slip_notice_count(uint32_t host) {
    const SlipState *state = FindState(host);
    return state ? state->notices.size() : 0;
}

const SlipNotice *slip_notice_at(uint32_t host, size_t i) {
    const SlipState *state = FindState(host);
    if (!state || i >= state->notices.size()) return nullptr;
    return &state->notices[i];
}

const std::vector<SlipNotice> *slip_notices(uint32_t host) {
    const SlipState *state = StateOf(host);
    return state ? &state->notices : nullptr;
}

void slip_clear_notices(uint32_t host) {
    SlipState *state = FindState(host);
    if (state) state->notices.clear();
}
