// The host's allocator: zero-filled blocks, each accounted for and numbered, within stated
// limits, with fault injection. Misuse (a block released twice, one never given) and a request
// beyond the limits are recorded as errors and otherwise ignored.
#include <stdlib.h>
#include <string.h>

#include <string>

#include "host/engine.h"

namespace krta {

// True when fault injection refuses the next grant; counts the refusal.
static bool RefuseGrant(Host *host) {
    if (host->grants_left != 0) return false;
    ++host->stats.refusals;
    if (host->refuse_one_only) {  // memory comes back after this one refusal
        host->refuse_one_only = 0;
        host->grants_left = -1;
    }
    return true;
}

// Counts one granted allocation or resize against the fault-injection limit.
static void CountGrant(Host *host) {
    if (host->grants_left > 0) --host->grants_left;
}

static void AddBytes(Host *host, uint64_t bytes) {
    host->stats.bytes_in_use += bytes;
    if (host->stats.bytes_in_use > host->stats.peak_bytes_in_use)
        host->stats.peak_bytes_in_use = host->stats.bytes_in_use;
}

// Enters a block in the table under its number; false (block not entered) when out of memory.
static bool EnterBlock(Host *host, void *block, uint32_t size, uint64_t number) {
    try {
        host->blocks.emplace(block, BlockEntry{size, number});
    } catch (...) {
        return false;
    }
    host->released.erase(block);
    return true;
}

// Notes an address that no longer names a block, with the block's number, so that a later use
// is told apart from an address the host never gave.
static void NoteReleased(Host *host, void *block, uint64_t number) {
    try {
        host->released[block] = number;
    } catch (...) {
        // Only the wording of a later error depends on this.
    }
}

// Records the misuse of an address that is not a live block of this host. The address itself
// is never written: it differs from process to process.
static void RecordBadBlock(Host *host, const char *fn, const void *block) {
    auto found = host->released.find(const_cast<void *>(block));
    if (found != host->released.end())
        RecordError(host, "%s: block %llu was already released", fn,
                    (unsigned long long)found->second);
    else
        RecordError(host, "%s: an address that was never given by host %u", fn, host->handle);
}

// A byte count with its thousands grouped (4,294,967,295): easy to read, and never taken for
// an address by a reader that hides long runs of hex digits.
static std::string Grouped(uint64_t bytes) {
    std::string digits = std::to_string(bytes);
    for (size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
    return digits;
}

// True when a block of size bytes may be held in place of one of old_size bytes within the
// host's limits; otherwise records an error naming the size and the limit, from fn.
static bool WithinLimits(Host *host, uint32_t size, uint32_t old_size, const char *fn) {
    if (size > host->max_block_bytes) {
        RecordError(host, "%s: %s bytes refused: one block may hold at most %s bytes", fn,
                    Grouped(size).c_str(), Grouped(host->max_block_bytes).c_str());
        return false;
    }
    const uint64_t held = host->stats.bytes_in_use - old_size;
    if (held + size > host->max_total_bytes) {
        RecordError(host,
                    "%s: %s bytes refused: with the %s bytes in use the host's limit of %s bytes "
                    "for all blocks would be passed",
                    fn, Grouped(size).c_str(), Grouped(held).c_str(),
                    Grouped(host->max_total_bytes).c_str());
        return false;
    }
    return true;
}

// A new zero-filled block of size bytes (at least one byte is reserved, so size 0 still gives a
// block of its own); null when refused or out of memory.
static void *NewBlock(Host *host, uint32_t size, const char *fn) {
    if (RefuseGrant(host)) return nullptr;
    if (!WithinLimits(host, size, 0, fn)) return nullptr;
    void *block = calloc(1, size ? size_t(size) : 1);
    if (block && !EnterBlock(host, block, size, host->next_block_number)) {
        free(block);
        block = nullptr;
    }
    if (!block) {
        RecordError(host, "%s: out of memory for %u bytes", fn, size);
        return nullptr;
    }
    CountGrant(host);
    ++host->next_block_number;
    ++host->stats.blocks_in_use;
    AddBytes(host, size);
    return block;
}

void *AllocateBlock(Host *host, uint32_t size) {
    void *block = NewBlock(host, size, "KRTA_AllocMemory");
    if (block) ++host->stats.allocations;
    return block;
}

// Moves a live block of old_size bytes to a new block of size bytes, contents kept and growth
// zero-filled; null (the old block kept) when out of memory. The new block always lies at a new
// address, so a plug-in that goes on using the old address is caught.
static void *MoveBlock(Host *host, void *block, BlockEntry old, uint32_t size) {
    const uint32_t old_size = old.size;
    void *moved = malloc(size ? size_t(size) : 1);
    if (!moved) return nullptr;
    memcpy(moved, block, size < old_size ? size : old_size);
    if (size > old_size) memset(static_cast<char *>(moved) + old_size, 0, size - old_size);
    if (!EnterBlock(host, moved, size, old.number)) {
        free(moved);
        return nullptr;
    }
    host->blocks.erase(block);
    NoteReleased(host, block, old.number);
    free(block);
    host->stats.bytes_in_use -= old_size;
    AddBytes(host, size);
    return moved;
}

void *ResizeBlock(Host *host, void *block, uint32_t size) {
    if (!block) {
        void *fresh = NewBlock(host, size, "KRTA_ResizeMemory");
        if (fresh) ++host->stats.resizes;
        return fresh;
    }
    auto found = host->blocks.find(block);
    if (found == host->blocks.end()) {
        RecordBadBlock(host, "KRTA_ResizeMemory", block);
        return nullptr;
    }
    if (RefuseGrant(host)) return nullptr;
    if (!WithinLimits(host, size, found->second.size, "KRTA_ResizeMemory")) return nullptr;
    void *moved = MoveBlock(host, block, found->second, size);
    if (!moved) {
        RecordError(host, "KRTA_ResizeMemory: out of memory for %u bytes", size);
        return nullptr;
    }
    CountGrant(host);
    ++host->stats.resizes;
    return moved;
}

void ReleaseBlock(Host *host, void *block) {
    if (!block) return;  // like free(): releasing nothing is allowed
    auto found = host->blocks.find(block);
    if (found == host->blocks.end()) {
        RecordBadBlock(host, "KRTA_FreeMemory", block);
        return;
    }
    host->stats.bytes_in_use -= found->second.size;
    --host->stats.blocks_in_use;
    ++host->stats.frees;
    const uint64_t number = found->second.number;
    host->blocks.erase(found);
    NoteReleased(host, block, number);
    free(block);
}

void ReleaseAllBlocks(Host *host) {
    for (auto &entry : host->blocks) free(entry.first);
    host->blocks.clear();
    host->released.clear();
    host->stats.blocks_in_use = 0;
    host->stats.bytes_in_use = 0;
}

}  // namespace krta

using namespace krta;

extern "C" {

void krta_memory_stats(uint32_t handle, KrtaMemoryStats *out) {
    Host *host = LookupHost(handle);
    if (!out) return;
    if (!host) {
        memset(out, 0, sizeof *out);
        return;
    }
    *out = host->stats;
}

void krta_fail_memory_after(uint32_t handle, int64_t n) {
    Host *host = LookupHost(handle);
    if (!host) return;
    host->grants_left = n < 0 ? -1 : n;
    host->refuse_one_only = 0;
}

void krta_set_memory_limits(uint32_t handle, uint64_t block_bytes, uint64_t total_bytes) {
    Host *host = LookupHost(handle);
    if (!host) return;
    if (block_bytes) host->max_block_bytes = block_bytes;
    if (total_bytes) host->max_total_bytes = total_bytes;
}

void krta_fail_memory_once(uint32_t handle, int64_t n) {
    Host *host = LookupHost(handle);
    if (!host) return;
    host->grants_left = n < 0 ? -1 : n;
    host->refuse_one_only = n < 0 ? 0 : 1;
}

}  // extern "C"
