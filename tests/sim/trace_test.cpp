// The run folder's files: replaying frames.jsonl gives the run's end state, every call line is
// one JSON object, the same run writes the same bytes twice, and the traces carry no address.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/sim/sim_support.h"

namespace {

using nlohmann::json;

std::vector<json> ReadLines(const std::string &path) {
    std::vector<json> lines;
    std::istringstream text(ReadFile(path));
    std::string line;
    while (std::getline(text, line)) lines.push_back(json::parse(line));
    return lines;
}

float RealOf(const json &value) {
    if (value.is_string()) {
        const std::string s = value.get<std::string>();
        return s == "NaN" ? NAN : (s == "Infinity" ? INFINITY : -INFINITY);
    }
    return value.get<float>();
}

// Applies one frame's fields to a layer state.
void ApplyFields(const json &fields, KrtaLayerState *s) {
    auto triple = [&fields](const char *key, float *out) {
        if (!fields.contains(key)) return;
        for (int k = 0; k < 3; ++k) out[k] = RealOf(fields[key][k]);
    };
    triple("translation", s->translation);
    triple("rotation", s->rotation);
    triple("world", s->world);
    if (fields.contains("visible")) s->visible = fields["visible"].get<int32_t>();
    if (fields.contains("transparency")) s->transparency = fields["transparency"].get<int32_t>();
    if (fields.contains("level")) s->level = RealOf(fields["level"]);
}

// Reals written as JSON compare bit for bit, except that a reader of "-0" may get +0.
bool SameReals(const float *a, const float *b, int n) {
    for (int i = 0; i < n; ++i)
        if (memcmp(&a[i], &b[i], sizeof(float)) != 0 && !(a[i] == 0.0f && b[i] == 0.0f))
            return false;
    return true;
}

class TraceTest : public ::testing::TestWithParam<const char *> {};

TEST_P(TraceTest, ReplayingTheFramesGivesTheEndState) {
    const std::string dir = FreshFolder(std::string("replay-") + GetParam());
    // The reset scenario moves nearly every kind of layer state.
    const RunReport r = PlayScenario(ParsedBuiltin("reset"), GetParam(), 60, dir);
    const std::vector<json> frames = ReadLines(dir + "/frames.jsonl");
    ASSERT_EQ(int32_t(frames.size()), r.frames);
    std::map<std::string, KrtaLayerState> state;
    int32_t expected_frame = 0;
    for (const json &frame : frames) {
        ASSERT_EQ(frame["frame"].get<int32_t>(), expected_frame++);
        for (auto it = frame["layers"].begin(); it != frame["layers"].end(); ++it)
            ApplyFields(it.value(), &state[it.key()]);
    }
    ASSERT_EQ(frames.back()["time_ms"].get<int64_t>(), r.simulated_ms);
    ASSERT_EQ(state.size(), r.layer_ids.size());
    for (size_t i = 0; i < r.layer_ids.size(); ++i) {
        SCOPED_TRACE(r.layer_ids[i]);
        const KrtaLayerState &want = r.final_layers[i], &got = state[r.layer_ids[i]];
        EXPECT_TRUE(SameReals(want.translation, got.translation, 3));
        EXPECT_TRUE(SameReals(want.rotation, got.rotation, 3));
        EXPECT_TRUE(SameReals(want.world, got.world, 3));
        EXPECT_EQ(want.visible, got.visible);
        EXPECT_EQ(want.transparency, got.transparency);
        EXPECT_TRUE(SameReals(&want.level, &got.level, 1));
    }
}

TEST_P(TraceTest, CallLinesAndSummaryDescribeTheRun) {
    const std::string dir = FreshFolder(std::string("calls-") + GetParam());
    const RunReport r = PlayScenario(ParsedBuiltin("illumination"), GetParam(), 60, dir);
    const std::vector<json> calls = ReadLines(dir + "/calls.jsonl");
    ASSERT_EQ(calls.size(), r.host_calls);
    int32_t last_frame = 0, lights_set = 0;
    for (const json &call : calls) {
        ASSERT_GE(call["frame"].get<int32_t>(), last_frame);  // in order
        last_frame = call["frame"].get<int32_t>();
        ASSERT_TRUE(call.contains("during") && call.contains("depth") && call.contains("fn"));
        if (call["fn"] == "SetLight" && !call["record"].is_null()) {
            ++lights_set;
            EXPECT_EQ(call["during"].get<int32_t>(), CMD_LIGHTING);
            EXPECT_EQ(call["index"].get<int32_t>(), 7);
        }
        if (call["fn"] == "AllocMemory") {
            EXPECT_EQ(call["during"].get<int32_t>(), CMD_INIT);
        }
    }
    EXPECT_GT(lights_set, 0);
    const json summary = json::parse(ReadFile(dir + "/summary.json"));
    EXPECT_EQ(summary["deliverable"], GetParam());
    EXPECT_EQ(summary["scenario"], "illumination");
    EXPECT_EQ(summary["frames"].get<int32_t>(), r.frames);
    EXPECT_EQ(summary["host_calls"].get<uint64_t>(), r.host_calls);
    EXPECT_EQ(summary["result"], "ok");
    EXPECT_EQ(summary["checks"].size(), 8u);
    EXPECT_EQ(summary["commands"].front()["code"].get<int32_t>(), CMD_INIT);
    EXPECT_EQ(summary["commands"].back()["code"].get<int32_t>(), CMD_TERMINATE);
    EXPECT_EQ(summary["scene"]["layers"].size(), r.layer_ids.size());
    EXPECT_FALSE(summary["memory"].contains("bytes_in_use"));
}

// Host and stack addresses differ from run to run; nothing of them may reach the files.
TEST_P(TraceTest, TheSameRunWritesTheSameBytes) {
    const std::string a = FreshFolder(std::string("twice-a-") + GetParam());
    const std::string b = FreshFolder(std::string("twice-b-") + GetParam());
    // The towed run hands a stack record to the tug; the geometry query a caller-owned one.
    for (const char *name : {"path-towed", "geometry"}) {
        SCOPED_TRACE(name);
        PlayScenario(ParsedBuiltin(name), GetParam(), 30, a + "/" + name);
        PlayScenario(ParsedBuiltin(name), GetParam(), 30, b + "/" + name);
        for (const char *file : {"calls.jsonl", "frames.jsonl", "summary.json"}) {
            SCOPED_TRACE(file);
            const std::string first = ReadFile(a + "/" + name + "/" + file);
            EXPECT_FALSE(first.empty());
            EXPECT_TRUE(first == ReadFile(b + "/" + name + "/" + file));
        }
        const std::string calls = ReadFile(a + "/" + name + "/calls.jsonl");
        if (std::string(name) == "path-towed") {
            EXPECT_NE(calls.find("\"p1\":\"@address\""), std::string::npos);
        } else {
            EXPECT_NE(ReadFile(a + "/" + name + "/summary.json").find("\"p1\":\"@geometry\""),
                      std::string::npos);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sim, TraceTest, ::testing::Values("pellan", "durro"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                             return std::string(info.param);
                         });

}  // namespace
