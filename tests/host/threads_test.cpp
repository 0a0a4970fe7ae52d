// Independent hosts on independent threads: each thread builds its own host with the schematic
// aircraft, loads a plug-in from its file, adds the peers and flies a landing run to the
// touchdown notice that "Slip" records. Nothing may cross from one host to another: every
// thread must see exactly what a lone run sees. Built also with ThreadSanitizer (preset tsan),
// which reports any state the hosts share without a lock.
#include <string.h>

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "host/peers/peers.h"
#include "host/stand_in.h"
#include "sim/scene/default_scene.h"

namespace {

// What one landing run ends with.
struct RunOutcome {
    std::string failure;          // empty when every step went as expected
    uint32_t aircraft = 0;
    size_t notices = 0;           // Slip notices recorded on the run's own host
    SlipNotice notice = {};       // the first one
    uint32_t frames = 0;          // advances until it arrived
    uint64_t blocks_left = 0;     // host blocks in use after CMD_TERMINATE
    uint32_t errors = 0;          // host errors recorded
};

enum { kFrameMs = 20, kMaxFrames = 2000, kLandingRunSlot = 42 };

// One landing run from 300 m on a host of its own, up to the touchdown notice and a second
// beyond it, then CMD_TERMINATE.
RunOutcome FlyLandingRun(const char *deliverable, const char *plugin_file) {
    RunOutcome out;
    const uint32_t host = krta_host_create();
    if (!host) return out.failure = "no host", out;
    out.aircraft = AddDefaultAircraft(host, deliverable);
    const PeerObjects peers = krta_add_peers(host);
    if (!out.aircraft || !peers.slip || !krta_load_plugin(host, out.aircraft, plugin_file)) {
        krta_host_destroy(host);
        return out.failure = "the scene or the plug-in could not be set up", out;
    }
    krta_set_logging(host, 0);
    krta_send(host, out.aircraft, CMD_INIT, 0, 0, 0.0f, 0.0f);
    krta_send(host, out.aircraft, kLandingRunSlot, 0, intptr_t(out.aircraft), 300.0f, 0.0f);
    uint32_t after = 0;
    for (uint32_t frame = 1; frame <= kMaxFrames && after < 1000 / kFrameMs; ++frame) {
        krta_send(host, out.aircraft, CMD_ADVANCE, kFrameMs, 0, 0.0f, 0.0f);
        if (slip_notice_count(host) == 0) continue;
        if (!out.frames) out.frames = frame;
        ++after;
    }
    out.notices = slip_notice_count(host);
    if (out.notices) out.notice = *slip_notice_at(host, 0);
    krta_send(host, out.aircraft, CMD_TERMINATE, 0, 0, 0.0f, 0.0f);
    KrtaMemoryStats memory = {};
    krta_memory_stats(host, &memory);
    out.blocks_left = memory.blocks_in_use;
    out.errors = krta_error_count(host);
    krta_host_destroy(host);
    return out;
}

// Whether two notices hold the same bits (the sending object and the host aside).
bool SameNotice(const SlipNotice &a, const SlipNotice &b) {
    return a.has_position == b.has_position &&
           memcmp(a.position, b.position, sizeof a.position) == 0 &&
           memcmp(&a.heading, &b.heading, sizeof a.heading) == 0 &&
           memcmp(&a.speed, &b.speed, sizeof a.speed) == 0;
}

struct ThreadCase {
    const char *intent;
    int threads;
    int runs_per_thread;
};

class IndependentHosts : public ::testing::TestWithParam<ThreadCase> {};

TEST_P(IndependentHosts, EachThreadSeesALoneRun) {
    const ThreadCase &c = GetParam();
    SCOPED_TRACE(c.intent);
    const char *deliverables[2] = {"pellan", "durro"};
    const char *files[2] = {KRTA_PELLAN_PATH, KRTA_DURRO_PATH};
    const RunOutcome lone[2] = {FlyLandingRun(deliverables[0], files[0]),
                                FlyLandingRun(deliverables[1], files[1])};
    for (const RunOutcome &o : lone) {
        ASSERT_EQ(o.failure, "");
        ASSERT_EQ(o.notices, 1u) << "a lone run gets one touchdown notice";
    }

    std::vector<std::vector<RunOutcome>> outcomes(size_t(c.threads));
    std::vector<std::thread> threads;
    for (int t = 0; t < c.threads; ++t)
        threads.emplace_back([&, t] {
            for (int r = 0; r < c.runs_per_thread; ++r)
                outcomes[size_t(t)].push_back(FlyLandingRun(deliverables[t % 2], files[t % 2]));
        });
    for (std::thread &thread : threads) thread.join();

    for (int t = 0; t < c.threads; ++t) {
        const RunOutcome &expected = lone[t % 2];
        for (size_t r = 0; r < outcomes[size_t(t)].size(); ++r) {
            const RunOutcome &o = outcomes[size_t(t)][r];
            SCOPED_TRACE("thread " + std::to_string(t) + ", run " + std::to_string(r));
            EXPECT_EQ(o.failure, "");
            ASSERT_EQ(o.notices, 1u) << "exactly the run's own notice, none of another host's";
            EXPECT_EQ(o.notice.sender, o.aircraft);
            EXPECT_TRUE(SameNotice(o.notice, expected.notice));
            EXPECT_EQ(o.frames, expected.frames);
            EXPECT_EQ(o.blocks_left, 0u);
            EXPECT_EQ(o.errors, 0u);
        }
    }
}

const ThreadCase kThreadCases[] = {
    {"two hosts, one of each deliverable", 2, 2},
    {"four hosts, several runs each, hosts made and destroyed while others run", 4, 3},
};

std::string CaseName(const ::testing::TestParamInfo<ThreadCase> &info) {
    return std::to_string(info.param.threads) + "threads";
}

INSTANTIATE_TEST_SUITE_P(Threads, IndependentHosts, ::testing::ValuesIn(kThreadCases), CaseName);

// A notice is kept with its host: a new host starts without one, and destroying a host that
// holds notices releases them (the memory checks of the test runs see no leak).
TEST(SlipState, NoticesLiveAndDieWithTheirHost) {
    const uint32_t first = krta_host_create();
    const PeerObjects peers = krta_add_peers(first);
    const float position[4] = {1.0f, 2.0f, 3.0f, 0.0f};
    ASSERT_EQ(krta_send(first, peers.slip, PEER_CMD_TOUCHDOWN_NOTICE, 7,
                        reinterpret_cast<intptr_t>(position), 180.0f, 20.0f), 1u);
    const uint32_t second = krta_host_create();
    EXPECT_EQ(slip_notice_count(first), 1u);
    EXPECT_EQ(slip_notice_count(second), 0u);
    krta_host_destroy(first);
    EXPECT_EQ(slip_notice_count(first), 0u) << "a destroyed host has no notices";
    EXPECT_EQ(slip_notice_at(first, 0), nullptr);
    krta_host_destroy(second);
}

// Data kept per host: found under its own key only, released once when replaced or when the
// host goes, and refused for an unknown host or a null key.
int g_released[3];
void CountRelease(void *data) { ++g_released[*static_cast<int *>(data)]; }

TEST(HostData, KeptUnderItsKeyAndReleasedOnce) {
    static const char key_a = 0, key_b = 0;
    int ids[3] = {0, 1, 2};
    memset(g_released, 0, sizeof g_released);
    const uint32_t host = krta_host_create();
    EXPECT_EQ(krta_host_data(host, &key_a), nullptr);
    ASSERT_EQ(krta_set_host_data(host, &key_a, &ids[0], CountRelease), 1);
    ASSERT_EQ(krta_set_host_data(host, &key_b, &ids[1], CountRelease), 1);
    EXPECT_EQ(krta_host_data(host, &key_a), &ids[0]);
    EXPECT_EQ(krta_host_data(host, &key_b), &ids[1]);
    ASSERT_EQ(krta_set_host_data(host, &key_a, &ids[2], CountRelease), 1);
    EXPECT_EQ(g_released[0], 1) << "replaced data is released";
    EXPECT_EQ(krta_host_data(host, &key_a), &ids[2]);
    EXPECT_EQ(krta_set_host_data(host, nullptr, &ids[0], CountRelease), 0);
    EXPECT_EQ(krta_set_host_data(host + 1000, &key_a, &ids[0], CountRelease), 0);
    EXPECT_EQ(g_released[0], 1) << "refused data is not released";
    krta_host_destroy(host);
    EXPECT_EQ(g_released[0], 1);
    EXPECT_EQ(g_released[1], 1);
    EXPECT_EQ(g_released[2], 1);
}

}  // namespace
