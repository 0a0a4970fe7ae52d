// The live stand's simulator side: the wait lines that stand for the frames played between two
// scenario lines, and the stand played through its input and output streams, whose scenario
// file must replay to the trace the stand wrote, byte for byte.
#include <gtest/gtest.h>

#include <stdio.h>

#include <algorithm>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/scenario/builtin_scenarios.h"
#include "sim/programs/live.h"
#include "tests/sim/sim_support.h"

namespace {

// The CMD_ADVANCE steps a scenario's clock steps play at the frame rate, in order.
std::vector<int32_t> StepsOf(const Scenario &scenario, int32_t frame_rate) {
    // Clock steps give their own duration and waits are cut into frames. Other kinds of step add
    // nothing, so the list holds clock time alone and can be compared with the stand's frame steps
    // one to one.
    std::vector<int32_t> steps;
    for (const ScenarioStep &step : scenario.steps) {
        if (step.kind == STEP_ADVANCE) steps.push_back(step.duration_ms);
        if (step.kind != STEP_WAIT) continue;
        // A wait shares its milliseconds out over its own n frames, counting from i = 0 again. So
        // the place where time is cut into waits changes the steps: 76 frames at 60 fps come out
        // differently as 1250 ms and 16 ms than as one wait of 1266 ms.
        const int64_t n = FramesForStretch(step.duration_ms, frame_rate);
        for (int64_t i = 0; i < n; ++i) steps.push_back(StepOfFrame(step.duration_ms, n, i));
    }
    return steps;
}

// Checks a round trip: the lines are parsed as a scenario, expanded by StepsOf, and compared with
// the steps LiveFrameStep gives for the same frames. A right total is not enough, because the
// plug-in is sent the single steps.
TEST(LiveWaitLines, PlayExactlyTheFramesTheStandPlayed) {
    struct Case {
        int32_t frame_rate;
        int64_t frames;
        const char *intent;
    };
    // A period is the fewest frames that fill a whole number of milliseconds: 3 at 60 fps (50 ms),
    // 18 at 144 fps (125 ms), 999 at 999 fps (one second). The counts fall below, on and just past
    // a period. For example, 3601 frames at 60 fps are 60000 ms and one frame over.
    const Case cases[] = {
        {60, 1, "one frame: less than a period of three frames"},
        {60, 2, "two frames: the rest after no whole period"},
        {60, 3, "one whole period (50 ms)"},
        {60, 4, "a period and one frame more"},
        {60, 3601, "a minute and one frame"},
        {30, 7, "30 fps: periods of three frames (100 ms)"},
        {7, 13, "7 fps: a period of seven frames is one second"},
        {24, 25, "24 fps: periods of three frames (125 ms)"},
        {144, 145, "144 fps: periods of eighteen frames"},
        {999, 1500, "999 fps: a period of 999 frames"},
        {1000, 17, "1000 fps: every frame is 1 ms"},
        {1, 86401, "more than a day at one frame a second: no wait may exceed a day"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.intent);
        std::string text;
        for (const std::string &line : LiveWaitLines(c.frame_rate, c.frames)) text += line + "\n";
        Scenario scenario;
        ScenarioError error;
        // ASSERT leaves the whole test, not just this case, so the cases after a line that does
        // not parse are not run.
        ASSERT_TRUE(ParseScenario(text, "waits.scn", &scenario, &error))
            << FormatScenarioError(error) << "\n" << text;
        std::vector<int32_t> expected;
        // Frame k is counted from the start of the stretch and not from the start of a line, so a
        // stretch split over several waits must still give one unbroken run of steps.
        for (int64_t k = 0; k < c.frames; ++k) expected.push_back(LiveFrameStep(c.frame_rate, k));
        EXPECT_EQ(StepsOf(scenario, c.frame_rate), expected) << text;
    }
    EXPECT_TRUE(LiveWaitLines(60, 0).empty()) << "no frames, no line";
}

// A split wait says why on its rest's first line; time one wait plays as the stand did is one
// line; and the comment leaves the frames played as they were (above).
TEST(LiveWaitLines, SayWhyTheTimeIsSplit) {
    // 75 of the 76 frames are 25 periods of three, exactly 1250 ms. The one left over lasts 16 ms,
    // which gives the 1266 ms named in the comment.
    const std::vector<std::string> pair = LiveWaitLines(60, 76);
    ASSERT_EQ(pair.size(), 2u);
    EXPECT_EQ(pair[0], "wait 1250ms");
    EXPECT_EQ(pair[1], "wait 16ms  # with the wait above: the 76 frames (1266 ms) the stand played, timed as it "
                       "timed them; one \"wait 1266ms\" would time them otherwise");
    EXPECT_EQ(LiveWaitLines(60, 75), std::vector<std::string>{"wait 1250ms"}) << "whole periods: one line";
    EXPECT_EQ(LiveWaitLines(60, 1), std::vector<std::string>{"wait 16ms"}) << "a rest alone needs no comment";
}

// The stand played on a deliverable with the given input; its events, one parsed JSON line
// each, and the folder its run wrote.
struct StandRun {
    // Events are in the order the stand wrote them, which the tests rely on when they look at the
    // first and last one or pair them by index.
    std::vector<nlohmann::json> events;
    // The raw text is kept because nlohmann::json sorts an object's keys, so a parsed event could
    // no longer be compared byte for byte with frames.jsonl.
    std::vector<std::string> frame_texts;   // the "frame" events' lines as written
    // Taken from the "ready" event; it stays empty if the stand never sent one.
    std::string run_dir;
    // Stays -1 when the stand was never started, which neither 0 (a run that ended well) nor 1
    // (one that could not start) can be mistaken for.
    int status = -1;
};

// A scratch file for the stand's input or output, in a fresh folder of the test's own (tmpfile()
// makes its files in the drive's root under Wine, where parallel tests may fail to make one).
FILE *OpenScratch(const std::string &folder, const char *file) {
    // The stream is open for both writing and reading, and in binary so that line ends and
    // non-ASCII bytes pass unchanged. The caller checks for null and closes it.
    return fopen((FreshFolder(folder) + "/" + file).c_str(), "w+b");
}

// Plays a whole session in one call: the input is written out in full first, RunLiveStand reads it
// until !end or the end of the file, and only then is the output read back. A max_frames of 0 does
// not mean that no frame may be played: the flight below runs with it.
StandRun PlayStand(const std::string &deliverable, const std::string &input, const std::string &name,
                   int64_t max_frames = 0, int64_t skip_frames = 0) {
    StandRun run;
    LiveOptions options;
    options.run.deliverable = deliverable;
    options.run.plugin_path = BuiltPlugin(deliverable);
    options.run.frame_rate = 60;
    // The folder's name holds both the run's name and the deliverable, so tests that run in
    // parallel do not write into one another's output.
    options.out_dir = FreshFolder("live-" + name + "-" + deliverable);
    options.name = name;
    options.max_frames = max_frames;
    options.run.skip_frames = skip_frames;
    FILE *in = OpenScratch("live-io-" + name + "-" + deliverable, "in.txt");
    FILE *out = OpenScratch("live-io-" + name + "-" + deliverable + "-out", "out.jsonl");
    if (!in || !out) {
        // ADD_FAILURE records the failure but does not return, hence the explicit return with
        // status still -1.
        ADD_FAILURE() << "no scratch file";
        return run;
    }
    fwrite(input.data(), 1, input.size(), in);
    // Needed between writing and reading the same stream: it flushes the input and puts the stand
    // at its first byte. The output is rewound below for the same reason.
    rewind(in);
    run.status = RunLiveStand(options, in, out);
    rewind(out);
    std::string line;
    // Reading by character puts no bound on the length of an event, which matters for "calls"
    // events that carry a whole frame's calls.
    for (int c = getc(out); c != EOF; c = getc(out)) {
        if (c != '\n') {
            line.push_back(char(c));
            continue;
        }
        // With exceptions turned off, bad text gives a discarded value, so the check below can
        // show the start of the offending line.
        nlohmann::json event = nlohmann::json::parse(line, nullptr, false);
        EXPECT_FALSE(event.is_discarded()) << "not JSON: " << line.substr(0, 200);
        if (event.value("event", "") == "frame") run.frame_texts.push_back(line);
        if (event.value("event", "") == "ready") run.run_dir = event.value("run_dir", "");
        run.events.push_back(event);
        line.clear();
    }
    // Text left over here means that the output did not end in a newline. Such a line was never
    // added to the events.
    EXPECT_TRUE(line.empty()) << "the last event has no line end";
    fclose(in);
    fclose(out);
    return run;
}

// The events of one kind.
std::vector<nlohmann::json> EventsOf(const StandRun &run, const char *kind) {
    std::vector<nlohmann::json> out;
    // An event without an "event" field reads as an empty string and so matches none of the kinds
    // asked for.
    for (const nlohmann::json &e : run.events)
        if (e.value("event", "") == kind) out.push_back(e);
    return out;
}

// Hand-flown input: commands at frames that do and do not end a whole period, bad lines of
// each kind in between, typed clock steps and a check.
const char kFlight[] =
    "gear up\n"
    "!frames 37\n"
    "flaps 300\n"
    "flaps 30\n"
    "send 27 1 0 nan\n"
    "!frames 1\n"
    "steer 20 # by hand\n"
    "geometry\n"
    "send 23 @layer:no_such_layer\n"
    "!frames 5\n"
    "wait 250ms\n"
    "finish\n"
    "check gear-doors\n"
    "fans 60 together\n"
    "!frames 130\n"
    "!end\n"
    "flaps 0\n";

class LiveStandTest : public ::testing::TestWithParam<const char *> {};

// Plays the flight live, then parses the scenario file the stand wrote and plays that as an
// ordinary run. The two runs' output files must be identical, and the events sent while flying
// must agree with the files.
TEST_P(LiveStandTest, ScenarioFileReplaysToTheStandsTrace) {
    const std::string deliverable = GetParam();
    const StandRun stand = PlayStand(deliverable, kFlight, "flight");
    ASSERT_EQ(stand.status, 0);
    ASSERT_FALSE(stand.run_dir.empty());
    ASSERT_EQ(stand.events.front().value("event", ""), "ready");
    EXPECT_EQ(stand.events.back().value("event", ""), "end") << "the line after !end is not read";

    const std::string text = ReadFile(stand.run_dir + "/flight.scn");
    Scenario scenario;
    ScenarioError error;
    ASSERT_TRUE(ParseScenario(text, "flight.scn", &scenario, &error)) << FormatScenarioError(error);
    // The parser is given just the text and a file name, so the replay's name, source and title
    // are set here to match the live run, which PlayStand called "flight".
    scenario.name = "flight";
    scenario.source = "flight.scn";
    scenario.title = ScenarioTitle(text.c_str());  // as krta-sim -f takes it
    const std::string replay_dir = FreshFolder("live-replay-" + deliverable);
    // The 60 must be the frame rate PlayStand uses; at another rate the waits would be cut into
    // different frames and the traces would differ.
    PlayScenario(scenario, deliverable, 60, replay_dir);
    for (const char *file : {"calls.jsonl", "frames.jsonl", "summary.json"}) {
        SCOPED_TRACE(file);
        const std::string live = ReadFile(stand.run_dir + "/" + file);
        // Guards against two empty files counting as a match. The comparison below uses
        // EXPECT_TRUE so that a difference does not print both files in full.
        EXPECT_FALSE(live.empty());
        EXPECT_TRUE(live == ReadFile(replay_dir + "/" + file)) << "the replay differs\n" << text;
    }

    // Each command event names its parameters as summary.json does (the geometry query's
    // "@geometry", the numbers as numbers).
    const nlohmann::json summary = nlohmann::json::parse(ReadFile(stand.run_dir + "/summary.json"));
    const std::vector<nlohmann::json> commands = EventsOf(stand, "command");
    // Stops here if the counts differ, since the loop uses one index for both lists.
    ASSERT_EQ(commands.size() + 1, summary["commands"].size()) << "all but CMD_TERMINATE";
    // Without this flag the test would still pass if the geometry line had left no command to
    // compare.
    bool geometry_seen = false;
    for (size_t i = 0; i < commands.size(); ++i) {
        SCOPED_TRACE(summary["commands"][i].dump());
        for (const char *p : {"code", "p1", "p2"}) EXPECT_EQ(commands[i][p], summary["commands"][i][p]) << p;
        geometry_seen = geometry_seen || commands[i]["p1"] == "@geometry";
    }
    EXPECT_TRUE(geometry_seen) << "the geometry line's record is named";

    // Each frame event carries its frames.jsonl line's fields, in order.
    std::string frames;
    // Cuts the event's opening off and puts the brace back: {"event":"frame","x":1} becomes
    // {"x":1}. This relies on "event" being the first field, and the comparison as text makes the
    // order of the others count too.
    for (const std::string &line : stand.frame_texts)
        frames += "{" + line.substr(std::string("{\"event\":\"frame\",").size()) + "\n";
    EXPECT_TRUE(frames == ReadFile(stand.run_dir + "/frames.jsonl"));
}

// Plays the same flight and looks at its refused lines: the events must name them and say where
// they went wrong, and the scenario file must not hold them.
TEST_P(LiveStandTest, BadLinesGetTheParsersMessageAndChangeNothing) {
    const StandRun stand = PlayStand(GetParam(), kFlight, "bad-lines");
    const std::vector<nlohmann::json> errors = EventsOf(stand, "error");
    struct Expected {
        const char *input;
        int32_t column;
        const char *message_part;
    };
    // Columns count from 1 and point at the bad word: in "flaps 300" the number starts at column
    // 7. The count checked below is exact, so "send 27 1 0 nan" must be accepted.
    const Expected expected[] = {
        {"flaps 300", 7, "expected a flap setting from 0 to 100"},
        {"send 23 @layer:no_such_layer", 9, "expected a layer of the scene"},
    };
    ASSERT_EQ(errors.size(), sizeof expected / sizeof expected[0]);
    for (size_t i = 0; i < errors.size(); ++i) {
        SCOPED_TRACE(expected[i].input);
        EXPECT_EQ(errors[i].value("input", ""), expected[i].input);
        EXPECT_NE(errors[i].value("text", "").find(expected[i].message_part), std::string::npos)
            << errors[i].dump();
        EXPECT_NE(errors[i].value("text", "").find("bad-lines.scn:"), std::string::npos);
        if (expected[i].column) {
            EXPECT_NE(errors[i].value("text", "").find(":" + std::to_string(expected[i].column) + ":"),
                      std::string::npos) << errors[i].dump();
        }
    }
    const std::string text = ReadFile(stand.run_dir + "/bad-lines.scn");
    EXPECT_EQ(text.find("flaps 300"), std::string::npos) << text;
    EXPECT_EQ(text.find("no_such_layer"), std::string::npos) << text;
    // The newline is part of the search so that "flaps 300" could not pass for the line after it.
    EXPECT_NE(text.find("flaps 30\n"), std::string::npos) << "the line after a bad one is played";
}

INSTANTIATE_TEST_SUITE_P(BothDeliverables, LiveStandTest, ::testing::Values("pellan", "durro"));

TEST(LiveStand, BadRequestsAreRefusedAndTheStandGoesOn) {
    struct Case {
        const char *request;
        const char *intent;
    };
    const Case cases[] = {
        {"!frames 0", "no frame is not a request"},
        {"!frames -3", "a negative count"},
        {"!frames 100001", "more frames than one request may ask for"},
        {"!frames 99999999999999999999", "a count beyond 64 bits"},
        {"!frames 2x", "trailing text"},
        {"!calls 5000", "a frame not played yet"},
        {"!save now", "an argument to !save"},
        {"!stop", "an unknown request"},
        {"!", "a bare mark"},
    };
    std::string input;
    // A good request follows each bad one, so the number of frames played shows that the stand
    // went on after each refusal.
    for (const Case &c : cases) input += std::string(c.request) + "\n!frames 1\n";
    input += std::string(LIVE_MAX_LINE_BYTES + 10, 'x') + "\n!frames 1\n";
    const StandRun stand = PlayStand("pellan", input, "requests");
    const std::vector<nlohmann::json> errors = EventsOf(stand, "error");
    const size_t n = sizeof cases / sizeof cases[0];
    // One more than the table holds, for the overlong line. That error comes last, at index n, and
    // is checked by the limit its message names.
    ASSERT_EQ(errors.size(), n + 1);
    for (size_t i = 0; i < n; ++i) {
        SCOPED_TRACE(cases[i].intent);
        EXPECT_EQ(errors[i].value("input", ""), cases[i].request);
    }
    EXPECT_NE(errors[n].value("message", "").find(std::to_string(LIVE_MAX_LINE_BYTES)), std::string::npos)
        << "an overlong line is refused as a whole";
    // Every "!frames 1" after a refused request played its frame.
    EXPECT_EQ(stand.frame_texts.size(), n + 2);
    EXPECT_EQ(stand.status, 0) << "the input ended without !end: the stand closes the run";
}

TEST(LiveStand, LinesThatAreNotUtf8AreRefusedAndEchoedAsUtf8) {
    struct Case {
        const char *line;
        const char *intent;
    };
    const Case cases[] = {
        {"flaps 3\xff", "a byte that starts no sequence"},
        {"# caf\xe9", "a Latin-1 comment"},
        {"gear up \xe2\x82", "a sequence cut short"},
        {"# \xc0\xaf", "an overlong form"},
        {"# \xed\xa0\x80", "a surrogate"},
        {"!frames 1\xff", "a stand request"},
    };
    std::string input;
    for (const Case &c : cases) input += std::string(c.line) + "\n";
    // Valid sequences of two, three and four bytes. They must bring no error, so the count below
    // stays that of the table.
    input += "# caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x9b\xab\n";
    const StandRun stand = PlayStand("pellan", input, "utf8");
    const std::vector<nlohmann::json> errors = EventsOf(stand, "error");
    ASSERT_EQ(errors.size(), sizeof cases / sizeof cases[0]) << "every event parsed as JSON";
    for (size_t i = 0; i < errors.size(); ++i) {
        SCOPED_TRACE(cases[i].intent);
        // These three bytes are U+FFFD, the replacement character. The parser used in PlayStand
        // rejects invalid UTF-8, so an event that echoed the raw bytes would already have failed
        // there.
        EXPECT_NE(errors[i].value("input", "").find("\xef\xbf\xbd"), std::string::npos) << errors[i].dump();
    }
    EXPECT_NE(errors[0].value("text", "").find("UTF-8"), std::string::npos) << errors[0].dump();
    const std::string text = ReadFile(stand.run_dir + "/utf8.scn");
    EXPECT_NE(text.find("# caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x9b\xab\n"), std::string::npos)
        << "a UTF-8 comment is taken as it is";
}

// The lines share one budget, and a refused line must use none of it. After 30 frames, 20 more
// would reach 50 and are refused, yet the later 5 still fit and end at 35.
TEST(LiveStand, LinesAndRequestsBeyondTheFrameLimitAreRefused) {
    struct Case {
        const char *line;
        bool refused;
        const char *intent;
    };
    // With a limit of 40 frames: frame 0, then what each line plays.
    const Case cases[] = {
        {"!frames 30", false, "30 frames fit"},
        {"wait 1s", true, "a wait of 60 frames does not"},
        {"!frames 20", true, "nor 20 more frames"},
        {"wait-idle 27 max 10s", true, "nor a wait-idle that may take 600"},
        {"gear up", false, "a command fits (with its closing frame)"},
        {"!frames 5", false, "5 more frames fit"},
    };
    std::string input;
    for (const Case &c : cases) input += std::string(c.line) + "\n";
    const StandRun stand = PlayStand("pellan", input, "limit", 40);
    std::vector<std::string> refused;
    for (const nlohmann::json &e : EventsOf(stand, "error")) refused.push_back(e.value("input", ""));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.intent);
        // Counting, rather than just finding, also catches a line that is refused twice.
        EXPECT_EQ(std::count(refused.begin(), refused.end(), c.line), c.refused ? 1 : 0);
    }
    EXPECT_EQ(stand.frame_texts.size(), 36u) << "frame 0, 30 and 5 frames";
}

// Asks for two frames' calls while the stand runs, then rebuilds the same lists from calls.jsonl.
// The line typed after frame 0 puts its commands in frame 1, so that frame holds more than the
// clock's step.
TEST(LiveStand, CallsOfAFrameAreThoseOfTheTrace) {
    const StandRun stand = PlayStand("pellan", "flaps 100\n!frames 3\n!calls 1\n!calls 2\n!end\n", "calls");
    const std::vector<nlohmann::json> answers = EventsOf(stand, "calls");
    ASSERT_EQ(answers.size(), 2u);
    // calls.jsonl: a command line ({"frame","during"}, or {"during"} within a frame) before the
    // calls it serves; the stand gives each call with the command it served.
    std::vector<std::string> trace_lines[4];
    const std::string calls = ReadFile(stand.run_dir + "/calls.jsonl");
    int32_t frame = -1, during = 0;
    for (size_t at = 0; at < calls.size();) {
        const size_t end = calls.find('\n', at);
        nlohmann::json line = nlohmann::json::parse(calls.substr(at, end - at));
        at = end + 1;
        if (line.contains("during")) {
            // A "during" line within a frame has no "frame" field, so the last number seen carries
            // on.
            frame = line.value("frame", frame);
            during = line.value("during", 0);
            continue;
        }
        // The trace names the command once for a group of calls, while the stand names it in each
        // call. Adding it here makes the two alike, and dump() sorts the keys on both sides, so
        // the order they were written in does not matter.
        line["during"] = during;
        // The range keeps the index inside the array of four and leaves out frame 0 and whatever
        // is called after frame 3.
        if (frame >= 1 && frame <= 3) trace_lines[frame].push_back(line.dump());
    }
    for (const nlohmann::json &answer : answers) {
        frame = answer.value("frame", -1);
        SCOPED_TRACE(frame);
        // Must hold before the frame number is used as an index below; -1 stands for an answer
        // without one.
        ASSERT_TRUE(frame == 1 || frame == 2);
        EXPECT_TRUE(answer.value("kept", false));
        std::vector<std::string> got;
        for (const nlohmann::json &call : answer["calls"]) got.push_back(call.dump());
        EXPECT_FALSE(got.empty());
        EXPECT_EQ(got, trace_lines[frame]);
    }
}

TEST(LiveStand, FramesBeyondThirtyTwoBitsAreNamedAsTheyAre) {
    // Frames counted from near 2^32 after frame 0: the frames played cross it.
    const int64_t skip = (int64_t(1) << 32) - 2;
    const std::string input = "flaps 100\n!frames 3\n!calls " + std::to_string(skip + 2) +
                              "\n!calls " + std::to_string(skip + 3) + "\n!end\n";
    const StandRun stand = PlayStand("pellan", input, "far-frames", 0, skip);
    ASSERT_EQ(stand.status, 0);
    const std::vector<nlohmann::json> accepted = EventsOf(stand, "accepted");
    ASSERT_EQ(accepted.size(), 1u);
    // The line comes right after frame 0, but the skipped frames count as past, so it is accepted
    // at skip and its command falls in skip + 1.
    EXPECT_EQ(accepted[0]["frame"].get<int64_t>(), skip) << "the line is taken after the last frame";
    const std::vector<nlohmann::json> commands = EventsOf(stand, "command");
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.back()["frame"].get<int64_t>(), skip + 1) << commands.back().dump();
    std::vector<int64_t> frames;
    for (const nlohmann::json &e : EventsOf(stand, "frame")) frames.push_back(e["frame"].get<int64_t>());
    EXPECT_EQ(frames, (std::vector<int64_t>{0, skip + 1, skip + 2, skip + 3}));
    const std::vector<nlohmann::json> answers = EventsOf(stand, "calls");
    ASSERT_EQ(answers.size(), 2u);
    for (size_t i = 0; i < answers.size(); ++i) {
        SCOPED_TRACE(answers[i].dump().substr(0, 200));
        EXPECT_EQ(answers[i]["frame"].get<int64_t>(), skip + 2 + int64_t(i));
        EXPECT_TRUE(answers[i].value("kept", false));
        EXPECT_FALSE(answers[i]["calls"].empty()) << "each frame's advance made calls";
    }
}

// A plug-in that cannot be loaded must still be told to whoever reads the output: the first line
// is a "fatal" event in JSON, and the return value is 1.
TEST(LiveStand, ARunThatCannotStartIsReported) {
    LiveOptions options;
    options.run.deliverable = "pellan";
    options.run.plugin_path = "/no/such/plugin.so";
    options.out_dir = FreshFolder("live-no-plugin");
    FILE *in = OpenScratch("live-no-plugin-io", "in.txt");
    FILE *out = OpenScratch("live-no-plugin-io-out", "out.jsonl");
    ASSERT_TRUE(in && out);
    EXPECT_EQ(RunLiveStand(options, in, out), 1);
    rewind(out);
    char line[4096] = {};
    ASSERT_NE(fgets(line, sizeof line, out), nullptr);
    const nlohmann::json event = nlohmann::json::parse(line);
    EXPECT_EQ(event.value("event", ""), "fatal");
    EXPECT_NE(event.value("message", "").find("cannot load the plug-in"), std::string::npos);
    fclose(in);
    fclose(out);
}

TEST(LiveStand, RunNames) {
    struct Case {
        const char *name;
        bool ok;
    };
    // A dot is allowed inside a name but not at its start, and both kinds of slash are refused, so
    // a name cannot lead out of its folder. The digits of the two long names count their
    // characters: 64 are accepted and 65 are not.
    const Case cases[] = {
        {"live-1", true}, {"a.b_c", true}, {"", false}, {".hidden", false}, {"-x", false},
        {"../up", false}, {"a/b", false}, {"a b", false}, {"a\\b", false},
        {"x234567890123456789012345678901234567890123456789012345678901234", true},
        {"x2345678901234567890123456789012345678901234567890123456789012345", false},
    };
    for (const Case &c : cases) EXPECT_EQ(IsLiveRunName(c.name), c.ok) << "\"" << c.name << "\"";
}

}  // namespace
