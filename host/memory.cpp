// The host's allocator: zero-filled blocks, each accounted for, with fault injection. Misuse
// (a block released twice, one never given) is recorded as an error and otherwise ignored.
#include <stdlib.h>
#include <string.h>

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

// Enters a fresh block in the table; false (block not entered) when out of memory.
static bool EnterBlock(Host *host, void *block, uint32_t size) {
    try {
        host->blocks.emplace(block, size);
    } catch (...) {
        return false;
    }
    host->released.erase(block);
    return true;
}

// Notes an address that no longer names a block, so that a later use is told apart from an
// address the host never gave.
static void NoteReleased(Host *host, void *block) {
    try {
        host->released.insert(block);
    } catch (...) {
        // Only the wording of a later error depends on this.
    }
}

// Records the misuse of an address that is not a live block of this host.
static void RecordBadBlock(Host *host, const char *fn, const void *block) {
    if (host->released.count(const_cast<void *>(block)))
        RecordError(host, "%s: block %p was already released", fn, block);
    else
        RecordError(host, "%s: block %p was never given by host %u", fn, block, host->handle);
}

// A new zero-filled block of size bytes (at least one byte is reserved, so size 0 still gives a
// block of its own); null when refused or out of memory.
static void *NewBlock(Host *host, uint32_t size, const char *fn) {
    if (RefuseGrant(host)) return nullptr;
    void *block = calloc(1, size ? size_t(size) : 1);
    if (block && !EnterBlock(host, block, size)) {
        free(block);
        block = nullptr;
    }
    if (!block) {
        RecordError(host, "%s: out of memory for %u bytes", fn, size);
        return nullptr;
    }
    CountGrant(host);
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
static void *MoveBlock(Host *host, void *block, uint32_t old_size, uint32_t size) {
    void *moved = malloc(size ? size_t(size) : 1);
    if (!moved) return nullptr;
    memcpy(moved, block, size < old_size ? size : old_size);
    if (size > old_size) memset(static_cast<char *>(moved) + old_size, 0, size - old_size);
    if (!EnterBlock(host, moved, size)) {
        free(moved);
        return nullptr;
    }
    host->blocks.erase(block);
    NoteReleased(host, block);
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
    host->stats.bytes_in_use -= found->second;
    --host->stats.blocks_in_use;
    ++host->stats.frees;
    host->blocks.erase(found);
    NoteReleased(host, block);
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

void krta_fail_memory_once(uint32_t handle, int64_t n) {
    Host *host = LookupHost(handle);
    if (!host) return;
    host->grants_left = n < 0 ? -1 : n;
    host->refuse_one_only = n < 0 ? 0 : 1;
}

}  // extern "C"
