// The host's allocator: zero fill, accounting, resizing, misuse and fault injection.
#include <stdio.h>
#include <string.h>

#include <functional>

#include <gmock/gmock.h>

#include "tests/host/host_fixture.h"

namespace {

using MemoryTest = HostTest;

// Exercises the host's allocator through its allocate, resize and free calls and judges the
// outcome by the returned pointer, the counters from Memory() and the error list. AllBytesAre
// checks block contents, both for zero fill and for patterns written beforehand to show that a
// block was left alone. Tests that provoke errors take them off the list themselves, because the
// fixture's teardown fails on what remains. The table-driven tests compare the counters before and
// after a row, so a row must give back whatever it allocates.
bool AllBytesAre(const void *block, size_t size, unsigned char value) {
    const unsigned char *p = static_cast<const unsigned char *>(block);
    for (size_t i = 0; i < size; ++i)
        if (p[i] != value) return false;
    return true;
}

TEST_F(MemoryTest, BlocksArriveZeroFilledAndAreAccounted) {
    void *a = KRTA_AllocMemory(host_, 100);
    void *b = KRTA_AllocMemory(host_, 0);
    void *c = KRTA_AllocMemory(host_, 0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr) << "size 0 gives a block";
    ASSERT_NE(c, nullptr);
    EXPECT_NE(b, c) << "each size-0 block is a block of its own";
    EXPECT_TRUE(AllBytesAre(a, 100, 0));

    KrtaMemoryStats s = Memory();
    // Size-0 blocks count as blocks but add no bytes: three blocks, 100 + 0 + 0 bytes.
    EXPECT_EQ(s.blocks_in_use, 3u);
    EXPECT_EQ(s.bytes_in_use, 100u);
    EXPECT_EQ(s.allocations, 3u);

    KRTA_FreeMemory(host_, a);
    KRTA_FreeMemory(host_, b);
    KRTA_FreeMemory(host_, nullptr);  // releasing nothing is allowed
    s = Memory();
    EXPECT_EQ(s.blocks_in_use, 1u);
    EXPECT_EQ(s.bytes_in_use, 0u);
    // Three free calls were made, but the one on null is not counted, which leaves a and b.
    EXPECT_EQ(s.frees, 2u);
    EXPECT_EQ(s.peak_bytes_in_use, 100u);
    KRTA_FreeMemory(host_, c);
    EXPECT_EQ(Memory().blocks_in_use, 0u);
}

TEST_F(MemoryTest, ResizeKeepsContentsAndZeroFillsGrowth) {
    unsigned char *block = static_cast<unsigned char *>(KRTA_AllocMemory(host_, 8));
    ASSERT_NE(block, nullptr);
    memset(block, 0xAB, 8);

    // From here on the block is reached through the returned pointer, as a resize may move it and
    // the old address then counts as released.
    unsigned char *grown = static_cast<unsigned char *>(KRTA_ResizeMemory(host_, block, 64));
    ASSERT_NE(grown, nullptr);
    EXPECT_TRUE(AllBytesAre(grown, 8, 0xAB));
    EXPECT_TRUE(AllBytesAre(grown + 8, 56, 0)) << "growth is zero-filled";
    EXPECT_EQ(Memory().bytes_in_use, 64u);

    unsigned char *shrunk = static_cast<unsigned char *>(KRTA_ResizeMemory(host_, grown, 4));
    ASSERT_NE(shrunk, nullptr);
    EXPECT_TRUE(AllBytesAre(shrunk, 4, 0xAB));
    // Cutting to 4 drops bytes 4 to 7, which held 0xAB. Growing to 12 must then show zeros in
    // bytes 4 to 11, so the old pattern may not reappear even if the block stayed in place.
    shrunk = static_cast<unsigned char *>(KRTA_ResizeMemory(host_, shrunk, 12));
    EXPECT_TRUE(AllBytesAre(shrunk + 4, 8, 0)) << "what a shrink cut off comes back as zeros";

    void *empty = KRTA_ResizeMemory(host_, shrunk, 0);
    ASSERT_NE(empty, nullptr) << "resizing to 0 keeps a block";

    const KrtaMemoryStats s = Memory();
    EXPECT_EQ(s.blocks_in_use, 1u);
    EXPECT_EQ(s.bytes_in_use, 0u);
    // The four resizes are to 64, 4, 12 and 0 bytes. None of them changes the block count, which
    // stays at the one block allocated at the start.
    EXPECT_EQ(s.resizes, 4u);
    KRTA_FreeMemory(host_, empty);
}

TEST_F(MemoryTest, ResizingNullAllocates) {
    void *block = KRTA_ResizeMemory(host_, nullptr, 16);
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(AllBytesAre(block, 16, 0));
    EXPECT_EQ(Memory().blocks_in_use, 1u);
    KRTA_FreeMemory(host_, block);
}

TEST_F(MemoryTest, MisuseIsRecordedAndLeavesLiveBlocksAlone) {
    const uint32_t other = krta_host_create();
    // Live in the other host from the start, so this host can never have had its address.
    void *theirs = KRTA_AllocMemory(other, 4);
    struct Row {
        const char *intent;
        std::function<void(uint32_t host)> misuse;
        const char *error;
    };
    // An address in this process that no allocator handed out; the rows below pass it to the host
    // as if it were a block.
    int on_stack = 0;
    const Row rows[] = {
        {"a block freed twice",
         [](uint32_t h) {
             void *b = KRTA_AllocMemory(h, 4);
             KRTA_FreeMemory(h, b);
             KRTA_FreeMemory(h, b);
         },
         "already released"},
        {"an address the host never gave",
         [&](uint32_t h) { KRTA_FreeMemory(h, &on_stack); }, "never given"},
        {"another host's block", [&](uint32_t h) { KRTA_FreeMemory(h, theirs); }, "never given"},
        {"resizing a released block",
         [](uint32_t h) {
             void *b = KRTA_AllocMemory(h, 4);
             KRTA_FreeMemory(h, b);
             EXPECT_EQ(KRTA_ResizeMemory(h, b, 8), nullptr);
         },
         "already released"},
        {"resizing an address the host never gave",
         [&](uint32_t h) { EXPECT_EQ(KRTA_ResizeMemory(h, &on_stack, 8), nullptr); },
         "never given"},
        {"freeing the old address of a resized block",
         [](uint32_t h) {
             // Growing from 4 to 400 bytes must retire the old address. Freeing b is then the one
             // error of the row, and freeing moved gives the real block back, so the counters end
             // where they began.
             void *b = KRTA_AllocMemory(h, 4);
             void *moved = KRTA_ResizeMemory(h, b, 400);
             KRTA_FreeMemory(h, b);
             KRTA_FreeMemory(h, moved);
         },
         "already released"},
    };
    // A bystander that is in use throughout all rows; its pattern is compared after the loop to
    // show that no misuse wrote into it or released it.
    void *live = KRTA_AllocMemory(host_, 32);
    memset(live, 0x5A, 32);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.intent);
        const KrtaMemoryStats before = Memory();
        row.misuse(host_);
        // This also empties the list, so the next row is again judged on exactly one error of its
        // own.
        ExpectOneError(row.error);
        const KrtaMemoryStats after = Memory();
        EXPECT_EQ(after.blocks_in_use, before.blocks_in_use);
        EXPECT_EQ(after.bytes_in_use, before.bytes_in_use);
    }
    EXPECT_TRUE(AllBytesAre(live, 32, 0x5A));
    // The misuse of theirs is charged to the host that received the call, not to the host that
    // owns the block.
    EXPECT_EQ(krta_error_count(other), 0u);
    KrtaMemoryStats theirs_stats = {};
    krta_memory_stats(other, &theirs_stats);
    EXPECT_EQ(theirs_stats.blocks_in_use, 1u) << "the other host's block is still its own";
    KRTA_FreeMemory(other, theirs);
    KRTA_FreeMemory(host_, live);
    krta_host_destroy(other);
}

TEST_F(MemoryTest, FaultInjectionRefusesAfterTheGivenNumberOfGrants) {
    // Allocations and resizes draw on the same allowance: a takes the first grant and b, a resize,
    // the second. The three requests that follow are refused, which gives the 3 refusals counted
    // below.
    krta_fail_memory_after(host_, 2);
    void *a = KRTA_AllocMemory(host_, 4);
    memset(a, 0x11, 4);
    void *b = KRTA_ResizeMemory(host_, a, 8);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);

    EXPECT_EQ(KRTA_AllocMemory(host_, 4), nullptr);
    EXPECT_EQ(KRTA_ResizeMemory(host_, b, 16), nullptr);
    EXPECT_EQ(KRTA_ResizeMemory(host_, nullptr, 16), nullptr);
    EXPECT_TRUE(AllBytesAre(b, 4, 0x11)) << "a refused resize keeps the block";
    KrtaMemoryStats s = Memory();
    EXPECT_EQ(s.refusals, 3u);
    EXPECT_EQ(s.blocks_in_use, 1u);
    // Still the 8 bytes of b; the refused resize to 16 must not be booked.
    EXPECT_EQ(s.bytes_in_use, 8u);
    EXPECT_EQ(krta_error_count(host_), 0u) << "an injected fault is not a plug-in error";

    krta_fail_memory_after(host_, -1);
    void *c = KRTA_AllocMemory(host_, 4);
    EXPECT_NE(c, nullptr);
    // The allowance counts from this call, not from the start of the host, so 0 refuses the next
    // request although earlier ones were granted.
    krta_fail_memory_after(host_, 0);
    EXPECT_EQ(KRTA_AllocMemory(host_, 4), nullptr) << "0: the very next one fails";
    KRTA_FreeMemory(host_, b);
    KRTA_FreeMemory(host_, c);
    EXPECT_EQ(Memory().blocks_in_use, 0u) << "frees are never refused";
}

TEST_F(MemoryTest, OneRefusalThenMemoryComesBack) {
    krta_fail_memory_once(host_, 1);
    void *a = KRTA_AllocMemory(host_, 4);
    ASSERT_NE(a, nullptr) << "the grant before the refusal";
    EXPECT_EQ(KRTA_ResizeMemory(host_, a, 8), nullptr) << "the one refusal";
    // The refused resize left a valid and in use, so the same address can be tried again. Once
    // this succeeds b stands for the block and a must not be freed, which is why a is absent from
    // the list at the end.
    void *b = KRTA_ResizeMemory(host_, a, 8);
    EXPECT_NE(b, nullptr) << "memory is back";
    void *c = KRTA_AllocMemory(host_, 4);
    EXPECT_NE(c, nullptr);
    EXPECT_EQ(Memory().refusals, 1u);
    krta_fail_memory_once(host_, 0);
    krta_fail_memory_once(host_, -1);
    void *d = KRTA_AllocMemory(host_, 4);
    EXPECT_NE(d, nullptr) << "-1 lifts the refusal before it struck";
    // A single refusal is armed and then overridden by a lasting limit of one grant. If the first
    // were still in force, e would be null; instead e is granted and the two requests after it are
    // both refused.
    krta_fail_memory_once(host_, 0);
    krta_fail_memory_after(host_, 1);
    void *e = KRTA_AllocMemory(host_, 4);
    EXPECT_NE(e, nullptr);
    EXPECT_EQ(KRTA_AllocMemory(host_, 4), nullptr);
    EXPECT_EQ(KRTA_AllocMemory(host_, 4), nullptr) << "a later limit for good replaces it";
    krta_fail_memory_after(host_, -1);
    for (void *block : {b, c, d, e}) KRTA_FreeMemory(host_, block);
    EXPECT_EQ(Memory().blocks_in_use, 0u);
}

// Requests beyond the host's stated limits get null and an error naming the size; the blocks
// already held are left as they were, and a request within the limits still succeeds.
TEST_F(MemoryTest, RequestsBeyondTheLimitsAreRefusedNamingTheSize) {
    void *held = KRTA_AllocMemory(host_, 16);
    ASSERT_NE(held, nullptr);
    memset(held, 0x3C, 16);
    struct Row {
        const char *intent;
        uint64_t block_limit, total_limit;   // 0: the default
        std::function<void *(void *held)> request;
        const char *error;
    };
    // The lower four rows sit just past a limit. A block of 101 exceeds 100; 49 beside the 16 held
    // makes 65 against a total of 64; and a resize to 65 exceeds 64 on its own, since the new size
    // takes the place of the 16.
    const Row rows[] = {
        {"a 4 GiB block under the default limits", 0, 0,
         [&](void *) { return KRTA_AllocMemory(host_, UINT32_MAX); }, "4,294,967,295 bytes refused"},
        {"a 4 GiB resize under the default limits", 0, 0,
         [&](void *b) { return KRTA_ResizeMemory(host_, b, UINT32_MAX); },
         "KRTA_ResizeMemory: 4,294,967,295 bytes refused"},
        {"a 4 GiB resize of null", 0, 0,
         [&](void *) { return KRTA_ResizeMemory(host_, nullptr, UINT32_MAX); },
         "KRTA_ResizeMemory: 4,294,967,295 bytes refused"},
        {"one byte over a lowered block limit", 100, 0,
         [&](void *) { return KRTA_AllocMemory(host_, 101); }, "at most 100 bytes"},
        {"a block that fits alone but not beside the ones held", 0, 64,
         [&](void *) { return KRTA_AllocMemory(host_, 49); }, "with the 16 bytes in use"},
        {"a resize that would pass the total", 0, 64,
         [&](void *b) { return KRTA_ResizeMemory(host_, b, 65); }, "limit of 64 bytes"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.intent);
        // Both limits are set again for each row, with 0 standing for the default, so a lowered
        // limit does not carry over into the next row.
        krta_set_memory_limits(host_, row.block_limit ? row.block_limit : KRTA_DEFAULT_MAX_BLOCK_BYTES,
                               row.total_limit ? row.total_limit : KRTA_DEFAULT_MAX_TOTAL_BYTES);
        const KrtaMemoryStats before = Memory();
        EXPECT_EQ(row.request(held), nullptr);
        ExpectOneError(row.error);
        const KrtaMemoryStats after = Memory();
        EXPECT_EQ(after.bytes_in_use, before.bytes_in_use);
        EXPECT_EQ(after.blocks_in_use, before.blocks_in_use);
        EXPECT_TRUE(AllBytesAre(held, 16, 0x3C)) << "a refused resize keeps the block";
    }
    krta_set_memory_limits(host_, 100, 64);
    // Only the new size counts toward the total. Adding the 16 bytes being replaced would give 80
    // and break the limit of 64.
    void *fits = KRTA_ResizeMemory(host_, held, 64);
    EXPECT_NE(fits, nullptr) << "exactly at the total limit is allowed";
    EXPECT_EQ(krta_error_count(host_), 0u);
    KRTA_FreeMemory(host_, fits);
}

// Errors name a block by its allocation number, never by its address: the same misuse gives
// the same text in every process.
TEST_F(MemoryTest, ErrorsNameBlocksByNumberNotAddress) {
    // Takes number 1, so the block misused below is number 2 and the expected text can tell the
    // two apart.
    void *first = KRTA_AllocMemory(host_, 4);
    void *second = KRTA_AllocMemory(host_, 4);
    void *moved = KRTA_ResizeMemory(host_, second, 40);  // keeps number 2
    KRTA_FreeMemory(host_, moved);
    KRTA_FreeMemory(host_, moved);
    ExpectOneError("KRTA_FreeMemory: block 2 was already released");
    int on_stack = 0;
    KRTA_FreeMemory(host_, &on_stack);
    // The text itself is needed here to show what it does not contain, so the list is read
    // directly and cleared by hand instead of through ExpectOneError.
    ASSERT_EQ(krta_error_count(host_), 1u);
    const std::string text = krta_error_text(host_, 0);
    char address[32];
    snprintf(address, sizeof address, "%p", static_cast<void *>(&on_stack));
    EXPECT_EQ(text.find(address), std::string::npos) << text;
    EXPECT_THAT(text, testing::HasSubstr("never given by host"));
    krta_clear_errors(host_);
    KRTA_FreeMemory(host_, first);
}

TEST_F(MemoryTest, HostsAccountSeparately) {
    const uint32_t other = krta_host_create();
    void *mine = KRTA_AllocMemory(host_, 10);
    void *theirs = KRTA_AllocMemory(other, 20);
    KrtaMemoryStats s = {};
    krta_memory_stats(other, &s);
    EXPECT_EQ(s.bytes_in_use, 20u);
    EXPECT_EQ(Memory().bytes_in_use, 10u);
    KRTA_FreeMemory(other, theirs);
    krta_host_destroy(other);  // blocks still in use go with the host
    KRTA_FreeMemory(host_, mine);
}

}  // namespace
