// "Slip": the object that receives the touchdown notice; it records each one.
#include <string.h>

#include <map>
#include <vector>

#include "host/peers/peers.h"

namespace {

// Notices by host handle. Host handles are never reused, so a destroyed host's notices cannot
// be mistaken for a new host's.
std::map<uint32_t, std::vector<SlipNotice>> &Notices() {
    static std::map<uint32_t, std::vector<SlipNotice>> notices;
    return notices;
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
    try {
        Notices()[host].push_back(notice);
    } catch (...) {
        return 0;
    }
    return 1;
}

size_t slip_notice_count(uint32_t host) {
    if (Notices().empty()) return 0;  // the usual case, asked after every command
    auto found = Notices().find(host);
    return found == Notices().end() ? 0 : found->second.size();
}

const SlipNotice *slip_notice_at(uint32_t host, size_t i) {
    auto found = Notices().find(host);
    if (found == Notices().end() || i >= found->second.size()) return nullptr;
    return &found->second[i];
}

void slip_clear_notices(uint32_t host) { Notices().erase(host); }
