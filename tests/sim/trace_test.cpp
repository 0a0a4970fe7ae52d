// The run folder's files: replaying frames.jsonl gives the run's end state, every call line is
// one JSON object, the same run writes the same bytes twice, and the traces carry no address.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "sim/run/run_status.h"
#include "tests/sim/sim_support.h"

#ifndef _WIN32
#include <signal.h>
#include <unistd.h>
#endif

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
    triple("t", s->translation);
    triple("r", s->rotation);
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
    // The reset scenario moves nearly every kind of layer state; the world positions are in the
    // trace only when asked for, and a layer is listed only for a field the trace writes.
    for (const int32_t with_world : {0, 1}) {
        SCOPED_TRACE(with_world ? "with world positions" : "without world positions");
        const std::string dir = FreshFolder(std::string("replay-") + GetParam() + (with_world ? "-world" : ""));
        const RunReport r = PlayScenario(ParsedBuiltin("reset"), GetParam(), 60, dir, with_world);
        const std::vector<json> frames = ReadLines(dir + "/frames.jsonl");
        ASSERT_EQ(int32_t(frames.size()), r.frames);
        std::map<std::string, KrtaLayerState> state;
        int32_t expected_frame = 0, world_fields = 0;
        for (const json &frame : frames) {
            ASSERT_EQ(frame["frame"].get<int32_t>(), expected_frame++);
            for (auto it = frame["layers"].begin(); it != frame["layers"].end(); ++it) {
                EXPECT_FALSE(it.value().empty()) << it.key() << " listed with nothing in frame " << frame["frame"];
                world_fields += it.value().contains("world");
                ApplyFields(it.value(), &state[it.key()]);
            }
        }
        EXPECT_EQ(world_fields > 0, with_world != 0);
        ASSERT_EQ(frames.back()["time_ms"].get<int64_t>(), r.simulated_ms);
        ASSERT_EQ(state.size(), r.layer_ids.size());
        for (size_t i = 0; i < r.layer_ids.size(); ++i) {
            SCOPED_TRACE(r.layer_ids[i]);
            const KrtaLayerState &want = r.final_layers[i], &got = state[r.layer_ids[i]];
            EXPECT_TRUE(SameReals(want.translation, got.translation, 3));
            EXPECT_TRUE(SameReals(want.rotation, got.rotation, 3));
            if (with_world) { EXPECT_TRUE(SameReals(want.world, got.world, 3)); }
            EXPECT_EQ(want.visible, got.visible);
            EXPECT_EQ(want.transparency, got.transparency);
            EXPECT_TRUE(SameReals(&want.level, &got.level, 1));
        }
    }
}

TEST_P(TraceTest, CallLinesAndSummaryDescribeTheRun) {
    const std::string dir = FreshFolder(std::string("calls-") + GetParam());
    const RunReport r = PlayScenario(ParsedBuiltin("illumination"), GetParam(), 60, dir);
    const std::vector<json> lines = ReadLines(dir + "/calls.jsonl");
    // Command lines ({"frame", "during"}, or {"during"} within a frame) stand before each
    // stretch of calls; a call line's first key is its function.
    uint64_t calls = 0;
    int32_t frame = -1, during = 0, lights_set = 0, allocations = 0;
    bool after_command = false;
    for (const json &line : lines) {
        ASSERT_TRUE(line.is_object() && !line.empty());
        if (line.contains("frame") || line.contains("during")) {
            ASSERT_FALSE(after_command) << "two command lines in a row: " << line;
            if (line.contains("frame")) {
                ASSERT_GT(line["frame"].get<int32_t>(), frame) << "frames in order, each once";
                frame = line["frame"].get<int32_t>();
            } else {
                ASSERT_NE(line["during"].get<int32_t>(), during) << "a command line for a change";
            }
            ASSERT_GE(frame, 0);
            during = line["during"].get<int32_t>();
            after_command = true;
            continue;
        }
        after_command = false;
        ++calls;
        const std::string fn = line.begin().key();
        if (line.contains("depth")) { EXPECT_GE(line["depth"].get<int32_t>(), 2) << line; }
        if (fn == "SetLight" && !line["record"].is_null()) {
            ++lights_set;
            EXPECT_EQ(during, CMD_LIGHTING);
            EXPECT_EQ(line["SetLight"].get<int32_t>(), 7);
        }
        if (fn == "AllocMemory") {
            ++allocations;
            EXPECT_EQ(during, CMD_INIT);
            EXPECT_TRUE(line["AllocMemory"].get<std::string>().rfind("@block:", 0) == 0) << line;
        }
        if (fn == "MoveLayer") {
            EXPECT_TRUE(line["MoveLayer"].is_string()) << "every layer of this run is in the scene";
            EXPECT_FALSE(line.contains("handle"));
            for (const char *v : {"t", "r"})
                if (line.contains(v)) {
                    EXPECT_TRUE(line[v].size() == 3 || line[v].size() == 4) << line;
                }
        }
    }
    EXPECT_EQ(calls, r.host_calls);
    EXPECT_GT(lights_set, 0);
    EXPECT_GT(allocations, 0);
    const json summary = json::parse(ReadFile(dir + "/summary.json"));
    EXPECT_EQ(summary["format"], 2);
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

// The short forms of call lines: what is left out, and what stands in for it.
TEST_P(TraceTest, CallLinesTakeTheirShortForms) {
    Scenario bad;
    ScenarioError error;
    // A landing run of a handle that is no layer: the plug-in moves it from inside its commands.
    ASSERT_TRUE(ParseScenario("send 42 1 999 1000\nwait 100ms\n", "bad-handle.scn", &bad, &error));
    bad.name = "bad-handle";
    bad.source = "bad-handle.scn";
    struct Case {
        const char *intent;
        const char *scenario;      // built-in, or "bad-handle"
        const char *line_start;    // the start of a line that must be in calls.jsonl
    };
    const std::string me = GetParam();
    const std::string record = "{\"MoveAction\":\"" + me + "\",\"code\":-4,\"result\":\"@record:" + me + "\"}";
    const std::string nested = "{\"MoveAction\":\"" + me + "\",\"depth\":2,\"code\":-4,\"result\":\"@record:" + me + "\"}";
    const std::string phase = "{\"MoveAction\":\"" + me + "\",\"code\":11,\"p1\":1,\"p4\":";
    const Case cases[] = {
        {"a call inside the host's own call names no depth", "landing-run", record.c_str()},
        {"a call inside a command sent through the host names its depth", "bad-handle", nested.c_str()},
        {"parameters that are 0 are left out, the others kept", "landing-run", phase.c_str()},
        {"a handle outside the scene is null, with the handle beside it", "bad-handle",
         "{\"MoveLayer\":null,\"handle\":999,\"depth\":2,\"t\":["},
        {"a vector whose w is 0 has three reals", "landing-run", "{\"Set3D\":[0,0,0]}"},
        {"the first command line names the frame and the command", "landing-run", "{\"frame\":0,\"during\":-1}"},
        {"a command within a frame names only the command", "landing-run", "{\"during\":-6}"},
        {"a light removed", "illumination", "{\"SetLight\":7,\"record\":null}"},
        {"a block allocated is named by the allocation", "landing-run", "{\"AllocMemory\":\"@block:1\"}"},
    };
    std::map<std::string, std::string> logs;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.intent);
        std::string &log = logs[c.scenario];
        if (log.empty()) {
            const std::string dir = FreshFolder(std::string("short-") + c.scenario + "-" + me);
            const Scenario scenario = std::string(c.scenario) == "bad-handle" ? bad : ParsedBuiltin(c.scenario);
            PlayScenario(scenario, me, 60, dir);
            log = "\n" + ReadFile(dir + "/calls.jsonl");
        }
        EXPECT_NE(log.find(std::string("\n") + c.line_start), std::string::npos) << c.line_start;
    }
    // Never in any line: a handle beside an id, depth 1, a parameter 0, a vector of four reals
    // whose w is +0, the long vector names.
    const std::regex never[] = {std::regex("[^l],\"handle\":"), std::regex("\"depth\":1[,}]"),
                                std::regex("\"p[1-4]\":0[,}]"),
                                std::regex("\\[[^\\[\\],]+,[^\\[\\],]+,[^\\[\\],]+,0\\]"),
                                std::regex("\"(translation|rotation)\"")};
    for (const auto &entry : logs) {
        SCOPED_TRACE(entry.first);
        for (size_t k = 0; k < sizeof never / sizeof never[0]; ++k) {
            std::smatch found;
            EXPECT_FALSE(std::regex_search(entry.second, found, never[k])) << "pattern " << k << ": " << found.str();
        }
    }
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

// A run whose trace would grow without bound (a day of beacons at 1000 frames a second) stops
// at the output limit: it fails with the warning that says why, and both files hold whole JSON
// lines only, together within the limit. Limits that a run stays under change nothing.
TEST(OutputLimit, ARunawayRunStopsCleanlyAtTheLimit) {
    struct Case {
        const char *intent;
        const char *text;
        uint64_t limit;
        bool stops;
    };
    const Case cases[] = {
        {"a day of beacons", "beacons on\nwait 24h\n", uint64_t(3) << 20, true},
        {"wait-idle on a slot that never idles", "beacons on\nwait-idle 30 max 24h\n", uint64_t(1) << 20,
         true},
        {"a limit a short run stays under", "gear up\nwait 2s\n", uint64_t(64) << 20, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.intent);
        Scenario scenario;
        ScenarioError parse_error;
        ASSERT_TRUE(ParseScenario(c.text, "limit.scn", &scenario, &parse_error));
        scenario.name = "limit";
        const std::string dir = FreshFolder("output-limit");
        RunOptions options;
        options.deliverable = "pellan";
        options.plugin_path = BuiltPlugin("pellan");
        options.frame_rate = 1000;
        RunFilesOptions files;
        files.dir = dir;
        files.max_output_bytes = c.limit;
        RunReport report;
        std::string error;
        ASSERT_TRUE(RunScenarioWithFiles(scenario, options, files, &report, &error)) << error;
        bool warned = false;
        for (const RunWarning &w : report.warnings) warned = warned || w.name == "output-limit";
        EXPECT_EQ(warned, c.stops);
        EXPECT_EQ(report.failed != 0, c.stops);
        uint64_t bytes = 0;
        for (const char *file : {"/calls.jsonl", "/frames.jsonl"}) {
            const std::string text = ReadFile(dir + file);
            bytes += text.size();
            ASSERT_FALSE(text.empty());
            EXPECT_EQ(text.back(), '\n') << file << " ends with a whole line";
            EXPECT_NO_THROW(ReadLines(dir + file)) << file << " holds JSON lines only";
        }
        EXPECT_LE(bytes, c.limit);
        if (c.stops) {
            EXPECT_LT(report.simulated_ms, 86400000) << "stopped long before the end";
        }
    }
}

// The trace's lines made on a thread of their own from raw copies of the calls and frames are
// the lines the run's thread makes: the same bytes, and the run stopped at the same frame, with
// world positions and sizes, and cut by the output limit (where the run must wait for the
// formatter to know whether the trace is full).
TEST(TraceFormatter, WritesWhatTheRunsThreadWrites) {
    struct Case {
        const char *intent;
        const char *scenario;   // a built-in one's name, or a scenario's text
        int32_t frame_rate, with_world, with_sizes;
        uint64_t limit;
    };
    const Case cases[] = {
        {"a whole flight: every kind of call, blocks and records named", "full-flight", 60, 0, 0,
         RUN_DEFAULT_MAX_OUTPUT_MIB << 20},
        {"world positions and sizes at another frame rate", "full-flight", 25, 1, 1,
         RUN_DEFAULT_MAX_OUTPUT_MIB << 20},
        {"cut by the limit after many slots of records", "beacons on\nwait 24h\n", 1000, 0, 0,
         uint64_t(3) << 20},
        {"cut by the limit before the first slot of records is full", "beacons on\nwait 24h\n", 1000,
         0, 0, uint64_t(40) << 10},
        {"cut by the limit with world positions", "full-flight", 60, 1, 0, uint64_t(1) << 20},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.intent);
        Scenario scenario;
        if (strchr(c.scenario, '\n')) {
            ScenarioError parse_error;
            ASSERT_TRUE(ParseScenario(c.scenario, "formatter.scn", &scenario, &parse_error));
            scenario.name = "formatter";
        } else {
            scenario = ParsedBuiltin(c.scenario);
        }
        struct Written {
            std::string calls, frames, summary;
            RunReport report;
        } written[2];
        for (const int32_t apart : {1, 0}) {
            RunOptions options;
            options.deliverable = "pellan";
            options.plugin_path = BuiltPlugin("pellan");
            options.frame_rate = c.frame_rate;
            RunFilesOptions files;
            files.dir = FreshFolder("formatter-" + std::to_string(apart));
            files.with_world = c.with_world;
            files.with_sizes = c.with_sizes;
            files.max_output_bytes = c.limit;
            files.lines_apart = apart;
            std::string error;
            ASSERT_TRUE(RunScenarioWithFiles(scenario, options, files, &written[apart].report, &error))
                << error;
            written[apart].calls = ReadFile(files.dir + "/calls.jsonl");
            written[apart].frames = ReadFile(files.dir + "/frames.jsonl");
            written[apart].summary = ReadFile(files.dir + "/summary.json");
        }
        const Written &apart = written[1], &on_run_thread = written[0];
        ASSERT_FALSE(apart.calls.empty());
        EXPECT_TRUE(apart.calls == on_run_thread.calls)
            << apart.calls.size() << " bytes of calls against " << on_run_thread.calls.size();
        EXPECT_TRUE(apart.frames == on_run_thread.frames)
            << apart.frames.size() << " bytes of frames against " << on_run_thread.frames.size();
        EXPECT_TRUE(apart.summary == on_run_thread.summary);
        EXPECT_EQ(apart.report.frames, on_run_thread.report.frames);
        EXPECT_EQ(apart.report.failed, on_run_thread.report.failed);
    }
}

#ifndef _WIN32
// The lines of text whose frame number (a line's leading "frame" key; a line without one
// belongs to the frame before it) lies below frame.
std::string LinesBeforeFrame(const std::string &text, int64_t frame) {
    static const std::regex leading_frame("^\\{\"frame\":([0-9]+)");
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        std::smatch m;
        const std::string line = text.substr(at, end - at);
        if (std::regex_search(line, m, leading_frame) && std::stoll(m[1]) >= frame) break;
        at = end + 1;
    }
    return text.substr(0, at);
}

// What the crash handler of a run's process hands to the trace's files: a process that ends by
// a fatal signal as a command is about to go to the plug-in leaves every line before that
// command on disk, in order and whole, though most of them were still raw records for the
// formatter's thread (which takes a slot of them once it is full), text with the writer's
// thread, or text not yet handed to it. The lines are those of the same run played to its end.
TEST(CrashedRun, TheTraceHoldsEveryLineBeforeTheCommandInFlight) {
    struct Case {
        const char *intent;
        int64_t crash_frame;
        size_t least_bytes, most_bytes;  // of the calls before the crash: where the text is
    };
    const Case cases[] = {
        {"right after the start: every line still a raw record", 1, 1, (size_t(64) << 10) - 1},
        {"before the first buffer of 64 KiB is handed over", 30, 1, (size_t(64) << 10) - 1},
        {"past more buffers than the writer's eight slots hold", 2400, size_t(1) << 20, SIZE_MAX},
    };
    const std::string whole = FreshFolder("crash-whole");
    PlayScenario(ParsedBuiltin("full-flight"), "pellan", 60, whole);
    const std::string whole_calls = ReadFile(whole + "/calls.jsonl");
    const std::string whole_frames = ReadFile(whole + "/frames.jsonl");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.intent);
        const size_t expected_calls = LinesBeforeFrame(whole_calls, c.crash_frame).size();
        ASSERT_GE(expected_calls, c.least_bytes);
        ASSERT_LE(expected_calls, c.most_bytes);
        const std::string dir = FreshFolder("crash-" + std::to_string(c.crash_frame));
        RunStatusFile status;
        std::string error;
        ASSERT_TRUE(CreateRunStatus(&status, &error)) << error;
        auto play_and_crash = [&] {
            std::string attach_error;
            if (!AttachRunStatus(status.path, &attach_error)) _exit(3);
            RunObserver crasher;
            crasher.context = const_cast<Case *>(&c);
            crasher.sending = [](void *context, int64_t frame, int32_t) {
                if (frame >= static_cast<const Case *>(context)->crash_frame) raise(SIGSEGV);
            };
            RunOptions options;
            options.deliverable = "pellan";
            options.plugin_path = BuiltPlugin("pellan");
            options.frame_rate = 60;
            RunFilesOptions files;
            files.dir = dir;
            RunReport report;
            RunScenarioWithFiles(ParsedBuiltin("full-flight"), options, files, &report, &attach_error,
                                 {crasher});
            _exit(4);  // not reached: the run crashes first
        };
        EXPECT_EXIT(play_and_crash(), ::testing::KilledBySignal(SIGSEGV), "");
        RemoveRunStatus(&status);
        const std::string calls = ReadFile(dir + "/calls.jsonl");
        const std::string frames = ReadFile(dir + "/frames.jsonl");
        ASSERT_FALSE(calls.empty());
        EXPECT_TRUE(calls == LinesBeforeFrame(whole_calls, c.crash_frame))
            << calls.size() << " bytes of calls, "
            << LinesBeforeFrame(whole_calls, c.crash_frame).size() << " expected";
        EXPECT_TRUE(frames == LinesBeforeFrame(whole_frames, c.crash_frame))
            << frames.size() << " bytes of frames, "
            << LinesBeforeFrame(whole_frames, c.crash_frame).size() << " expected";
    }
}
#endif

}  // namespace
