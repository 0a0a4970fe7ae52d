// Frame numbers beyond 32 bits: a run whose frames are counted on from near 2^31 or 2^32 (the
// options skip that many frames after frame 0) writes, reports and checks exactly what the same
// run numbered from 0 does, every frame number moved on by the frames skipped; and the frame
// numbers that reach the trace's listener are those of the trace's lines.
#include <gtest/gtest.h>

#include <string.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/sim/sim_support.h"

namespace {

using nlohmann::ordered_json;

// Frames counted after frame 0 so that the run crosses each width a frame count could wrap at.
struct Start {
    int64_t skip;
    const char *intent;
};
const Start kStarts[] = {
    {(int64_t(1) << 31) - 3, "crosses 2^31: a signed 32-bit count turns negative"},
    {(int64_t(1) << 32) - 3, "crosses 2^32: an unsigned 32-bit count starts again at 0"},
    {int64_t(1) << 40, "far beyond 32 bits"},
};

// A run to compare: what it plays, on what, at what rate.
struct Played {
    const char *scenario;   // a built-in scenario's name, or scenario text (it has a newline)
    const char *deliverable;
    int32_t frame_rate;
    const char *intent;
};
const Played kPlayed[] = {
    {"landing-run", "pellan", 60, "a touchdown notice to Slip, a command that plays to its end"},
    {"illumination", "durro", 7, "flashes no frame shows: warnings naming frames"},
    {"beacons on\nlanding-run 300 1\nwait-idle 42 max 2s\ngear up\n", "pellan", 60,
     "a wait-idle that runs out (a warning) and a command last (a closing frame)"},
};

Scenario ScenarioOf(const Played &p) {
    if (!strchr(p.scenario, '\n')) return ParsedBuiltin(p.scenario);
    Scenario scenario;
    scenario.name = "frames";
    scenario.source = "frames.scn";
    ScenarioError error;
    EXPECT_TRUE(ParseScenario(p.scenario, "frames.scn", &scenario, &error))
        << FormatScenarioError(error);
    return scenario;
}

// Every frame number a listener of the run heard, of the frames and of the calls.
struct Tapped {
    std::vector<int64_t> frames, calls;
};

void HearFrame(void *context, const FrameView &view) {
    static_cast<Tapped *>(context)->frames.push_back(view.frame);
}
void HearCall(void *context, int64_t frame, int32_t, const KrtaCall &) {
    static_cast<Tapped *>(context)->calls.push_back(frame);
}

// A listener of every call and frame that notes their frame numbers.
RunObservers ListenersOf(Tapped *tapped) {
    if (!tapped) return {};
    RunObserver o;
    o.context = tapped;
    o.listens = RUN_HEARS_EVERY_CALL;
    o.frame = HearFrame;
    o.call = HearCall;
    return {o};
}

// A run played with skip frames counted after frame 0; run_dir empty writes no trace.
RunReport Play(const Played &p, int64_t skip, const std::string &run_dir, Tapped *tapped) {
    RunOptions options;
    options.deliverable = p.deliverable;
    options.plugin_path = BuiltPlugin(p.deliverable);
    options.frame_rate = p.frame_rate;
    options.skip_frames = skip;
    RunFilesOptions files;
    files.dir = run_dir;
    RunReport report;
    std::string error;
    EXPECT_TRUE(RunScenarioWithFiles(ScenarioOf(p), options, files, &report, &error, ListenersOf(tapped)))
        << error;
    return report;
}

// A frame number of the run numbered from 0 as the run that skipped frames numbers it.
int64_t Moved(int64_t frame, int64_t skip) { return frame > 0 ? frame + skip : frame; }

// Moves the frame number under key of value on, when it is a number.
void MoveField(ordered_json *value, const char *key, int64_t skip) {
    if (value->contains(key) && (*value)[key].is_number())
        (*value)[key] = Moved((*value)[key].get<int64_t>(), skip);
}

// The lines of a JSON Lines file, each frame number moved on by skip.
std::vector<ordered_json> MovedLines(const std::string &path, int64_t skip) {
    std::vector<ordered_json> lines;
    std::istringstream text(ReadFile(path));
    for (std::string line; std::getline(text, line);) {
        lines.push_back(ordered_json::parse(line));
        MoveField(&lines.back(), "frame", skip);
    }
    return lines;
}

// A message with each "frame N" in it moved on by skip.
std::string MovedMessage(const std::string &message, int64_t skip) {
    static const std::regex frame_number("frame ([0-9]+)");
    std::string out;
    std::sregex_iterator it(message.begin(), message.end(), frame_number), end;
    size_t at = 0;
    for (; it != end; ++it) {
        out.append(message, at, size_t(it->position(1)) - at);
        out += std::to_string(Moved(std::stoll(it->str(1)), skip));
        at = size_t(it->position(1) + it->length(1));
    }
    return out + message.substr(at);
}

// summary.json with every frame number in it (messages included) moved on by skip.
ordered_json MovedSummary(const std::string &path, int64_t skip) {
    ordered_json summary = ordered_json::parse(ReadFile(path));
    summary["frames"] = summary["frames"].get<int64_t>() + skip;
    for (const char *list : {"commands", "slip_notices", "warnings"})
        for (ordered_json &item : summary[list]) MoveField(&item, "frame", skip);
    for (ordered_json &check : summary["checks"]) MoveField(&check, "first_frame", skip);
    for (const char *list : {"checks", "warnings"})
        for (ordered_json &item : summary[list])
            item["message"] = MovedMessage(item["message"].get<std::string>(), skip);
    return summary;
}

// The frames of frames.jsonl and of the command lines of calls.jsonl, in order.
std::vector<int64_t> FramesOf(const std::vector<ordered_json> &lines) {
    std::vector<int64_t> frames;
    for (const ordered_json &line : lines)
        if (line.contains("frame")) frames.push_back(line["frame"].get<int64_t>());
    return frames;
}

TEST(FrameCount, TracesBeyondThirtyTwoBitsAreTheRunNumberedOnwards) {
    for (const Played &p : kPlayed) {
        SCOPED_TRACE(p.intent);
        const std::string base = FreshFolder("frame-count-base");
        const RunReport from_zero = Play(p, 0, base, nullptr);
        ASSERT_GT(from_zero.frames, 3) << "the run crosses the width it starts below";
        for (const Start &s : kStarts) {
            SCOPED_TRACE(s.intent);
            const std::string dir = FreshFolder("frame-count-skip");
            Tapped tapped;
            const RunReport r = Play(p, s.skip, dir, &tapped);
            EXPECT_EQ(r.frames, from_zero.frames + s.skip);
            const std::vector<ordered_json> frames = MovedLines(dir + "/frames.jsonl", 0);
            const std::vector<ordered_json> calls = MovedLines(dir + "/calls.jsonl", 0);
            EXPECT_TRUE(frames == MovedLines(base + "/frames.jsonl", s.skip));
            EXPECT_TRUE(calls == MovedLines(base + "/calls.jsonl", s.skip));
            const ordered_json summary = MovedSummary(dir + "/summary.json", 0);
            const ordered_json expected = MovedSummary(base + "/summary.json", s.skip);
            EXPECT_TRUE(summary == expected) << ordered_json::diff(expected, summary).dump();
            // The listener hears each frame line and each call with the frame it belongs to.
            EXPECT_EQ(tapped.frames, FramesOf(frames));
            ASSERT_FALSE(tapped.calls.empty());
            EXPECT_EQ(tapped.calls.front(), 0);
            EXPECT_EQ(tapped.calls.back(), FramesOf(calls).back());
            EXPECT_EQ(FramesOf(frames).back(), r.frames - 1);
        }
    }
}

TEST(FrameCount, ARunWithoutATraceReportsTheRunNumberedOnwards) {
    // The reader that watches a few layers compares with the frame before by frame number too.
    for (const Played &p : kPlayed) {
        SCOPED_TRACE(p.intent);
        const RunReport from_zero = Play(p, 0, std::string(), nullptr);
        for (const Start &s : kStarts) {
            SCOPED_TRACE(s.intent);
            const RunReport r = Play(p, s.skip, std::string(), nullptr);
            EXPECT_EQ(r.frames, from_zero.frames + s.skip);
            EXPECT_EQ(r.host_calls, from_zero.host_calls);
            ASSERT_EQ(r.checks.size(), from_zero.checks.size());
            for (size_t i = 0; i < r.checks.size(); ++i) {
                SCOPED_TRACE(r.checks[i].name);
                EXPECT_EQ(r.checks[i].status, from_zero.checks[i].status);
                EXPECT_EQ(r.checks[i].first_frame, Moved(from_zero.checks[i].first_frame, s.skip));
            }
            ASSERT_EQ(r.warnings.size(), from_zero.warnings.size());
            for (size_t i = 0; i < r.warnings.size(); ++i) {
                EXPECT_EQ(r.warnings[i].frame, Moved(from_zero.warnings[i].frame, s.skip));
                EXPECT_EQ(r.warnings[i].message, MovedMessage(from_zero.warnings[i].message, s.skip));
            }
            ASSERT_EQ(r.commands.size(), from_zero.commands.size());
            for (size_t i = 0; i < r.commands.size(); ++i)
                EXPECT_EQ(r.commands[i].frame, Moved(from_zero.commands[i].frame, s.skip));
            ASSERT_EQ(r.slip_notices.size(), from_zero.slip_notices.size());
            for (size_t i = 0; i < r.slip_notices.size(); ++i)
                EXPECT_EQ(r.slip_notices[i].frame, Moved(from_zero.slip_notices[i].frame, s.skip));
            ASSERT_EQ(r.final_layers.size(), from_zero.final_layers.size());
            EXPECT_EQ(memcmp(r.final_layers.data(), from_zero.final_layers.data(),
                             r.final_layers.size() * sizeof(KrtaLayerState)),
                      0);
        }
    }
}

TEST(FrameCount, TheOutputLimitNamesAFrameBeyondThirtyTwoBits) {
    const Played p = {"beacons on\nwait 600s\n", "pellan", 60, "a long wait"};
    for (const Start &s : kStarts) {
        SCOPED_TRACE(s.intent);
        RunOptions options;
        options.deliverable = p.deliverable;
        options.plugin_path = BuiltPlugin(p.deliverable);
        options.skip_frames = s.skip;
        RunFilesOptions files;
        files.dir = FreshFolder("frame-count-limit");
        files.max_output_bytes = 256 << 10;
        RunReport r;
        std::string error;
        ASSERT_TRUE(RunScenarioWithFiles(ScenarioOf(p), options, files, &r, &error)) << error;
        EXPECT_TRUE(r.failed);
        ASSERT_FALSE(r.warnings.empty());
        const RunWarning &w = r.warnings.back();
        EXPECT_EQ(w.name, "output-limit");
        EXPECT_GT(w.frame, s.skip);
        EXPECT_EQ(w.frame, r.frames - 1);
        EXPECT_NE(w.message.find("frame " + std::to_string(w.frame) + " "), std::string::npos)
            << w.message;
        const ordered_json summary = ordered_json::parse(ReadFile(files.dir + "/summary.json"));
        EXPECT_EQ(summary["frames"].get<int64_t>(), r.frames);
        EXPECT_EQ(summary["warnings"].back()["frame"].get<int64_t>(), w.frame);
        const std::vector<ordered_json> frames = MovedLines(files.dir + "/frames.jsonl", 0);
        ASSERT_GT(frames.size(), 2u);
        // frame 0, then the frames after those skipped, one by one
        for (size_t i = 1; i < frames.size(); ++i)
            EXPECT_EQ(frames[i]["frame"].get<int64_t>(), s.skip + int64_t(i)) << "line " << i + 1;
    }
}

}  // namespace
