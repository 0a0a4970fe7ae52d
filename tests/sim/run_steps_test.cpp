// A run played step by step and its listeners: they hear it in order and only what they ask
// for, one that cannot open or can take no more stops it, the frame changes a listener reads
// are what frames.jsonl records, a step naming a missing layer is refused before anything is
// sent, the simulator's own queries stay out of the trace, the beacon and strobe flashes are
// followed as a host sees them, and the wheelbase the tow checks hold the plug-in to comes from
// the scene.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "sim/scene/default_scene.h"
#include "tests/sim/sim_support.h"

namespace {

RunOptions OptionsFor(const std::string &deliverable, int32_t frame_rate = 60) {
    RunOptions options;
    options.deliverable = deliverable;
    options.plugin_path = BuiltPlugin(deliverable);
    options.frame_rate = frame_rate;
    return options;
}

Scenario Parsed(const std::string &text) {
    Scenario scenario;
    scenario.name = "steps";
    scenario.source = "steps.scn";
    ScenarioError error;
    EXPECT_TRUE(ParseScenario(text, "steps.scn", &scenario, &error)) << FormatScenarioError(error);
    return scenario;
}

// The lines of a JSON Lines file.
std::vector<nlohmann::ordered_json> ReadLines(const std::string &path) {
    std::vector<nlohmann::ordered_json> lines;
    std::istringstream text(ReadFile(path));
    for (std::string line; std::getline(text, line);)
        lines.push_back(nlohmann::ordered_json::parse(line));
    return lines;
}

// The changes a listener saw in a frame: its number, the layer ids and the lights.
struct SeenFrame {
    int64_t frame;
    std::vector<std::string> layers;
    std::vector<std::string> lights;
};

// What one listener heard of a run, in order: each event as a word ("opened", "send 5",
// "answer 1", "frame 3", "report", "closed"), and the frames' changed layers and calls heard.
struct Heard {
    uint32_t listens = 0;
    const char *open_error = nullptr;   // non-null: the listener cannot open, with this message
    int64_t full_at = -1;               // the frame from which it can take no more; -1: never
    std::vector<std::string> events;
    std::vector<SeenFrame> frames;      // with RUN_READS_EVERY_LAYER: what each frame changed
    std::vector<int32_t> calls_during;  // the command each heard call served
    const SceneInfo *scene = nullptr;
    int64_t last_frame = 0;
};

Heard *HeardOf(void *context) { return static_cast<Heard *>(context); }

bool HearOpened(void *context, const RunOpening &run, std::string *error) {
    Heard *h = HeardOf(context);
    h->events.push_back("opened");
    h->scene = run.scene;
    if (h->open_error) *error = h->open_error;
    return h->open_error == nullptr;
}
void HearSending(void *context, int64_t, int32_t code) {
    HeardOf(context)->events.push_back("send " + std::to_string(code));
}
void HearCall(void *context, int64_t, int32_t during, const KrtaCall &) {
    HeardOf(context)->calls_during.push_back(during);
}
void HearAnswered(void *context, const SentCommand &sent) {
    HeardOf(context)->events.push_back("answer " + std::to_string(sent.code));
}
// The layers a frame changed, as frames.jsonl lists them (SameWrittenState), and its lights.
void HearFrame(void *context, const FrameView &view) {
    Heard *h = HeardOf(context);
    h->events.push_back("frame " + std::to_string(view.frame));
    h->last_frame = view.frame;
    if (!(h->listens & RUN_READS_EVERY_LAYER)) return;
    const FrameSource *s = view.source;
    const KrtaLayerState *now = s->all_layers(s->context), *before = s->all_layers_before(s->context);
    const uint8_t *lights = s->lights_changed(s->context);
    SeenFrame seen{view.frame, {}, {}};
    for (size_t i = 0; i < h->scene->ids.size(); ++i)
        if (!before || !SameWrittenState(now[i], before[i], (h->listens & RUN_READS_WORLD) != 0))
            seen.layers.push_back(h->scene->ids[i]);
    for (int32_t i = 0; i < KRTA_LIGHT_SLOTS; ++i)
        if (lights[i]) seen.lights.push_back(std::to_string(i));
    h->frames.push_back(seen);
}
const char *HearFull(void *context) {
    Heard *h = HeardOf(context);
    return h->full_at >= 0 && h->last_frame >= h->full_at ? "the listener is full" : nullptr;
}
void HearReport(void *context, RunReport *) { HeardOf(context)->events.push_back("report"); }
bool HearClosed(void *context, const RunReport &, std::string *) {
    HeardOf(context)->events.push_back("closed");
    return true;
}

RunObserver ListenerOf(Heard *h) {
    RunObserver o;
    o.context = h;
    o.listens = h->listens;
    o.opened = HearOpened;
    o.sending = HearSending;
    o.call = HearCall;
    o.answered = HearAnswered;
    o.frame = HearFrame;
    o.full = HearFull;
    o.report = HearReport;
    o.closed = HearClosed;
    return o;
}

TEST(RunListeners, HearTheRunInTheOrderItHappens) {
    Heard h;
    RunReport report;
    std::string error;
    ASSERT_TRUE(RunScenario(Parsed("flaps 100\nadvance 16\n"), OptionsFor("pellan"), {ListenerOf(&h)},
                            &report, &error)) << error;
    const std::string init = std::to_string(CMD_INIT), flaps = std::to_string(SLOT_FLAPS),
                      advance = std::to_string(CMD_ADVANCE), lighting = std::to_string(CMD_LIGHTING),
                      terminate = std::to_string(CMD_TERMINATE);
    const std::vector<std::string> expected = {
        "opened", "send " + init, "answer " + init, "frame 0", "send " + flaps, "answer " + flaps,
        "send " + advance, "send " + lighting, "frame 1", "send " + terminate, "answer " + terminate,
        "report", "closed"};
    EXPECT_EQ(h.events, expected);
}

TEST(RunListeners, HearTheCallsTheyAskFor) {
    // The plug-in's calls in every frame, only those of CMD_INIT and the scenario's commands,
    // or none; a run's call count is the same whoever listens.
    const Scenario scenario = Parsed("flaps 100\nwait 200ms\n");
    struct Case {
        const char *intent;
        uint32_t listens;
        bool frames_heard, commands_heard;
    };
    const Case cases[] = {
        {"every call", RUN_HEARS_EVERY_CALL, true, true},
        {"the commands' calls", RUN_HEARS_COMMAND_CALLS, false, true},
        {"no calls", 0, false, false},
    };
    uint64_t calls = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.intent);
        Heard h;
        h.listens = c.listens;
        RunReport report;
        std::string error;
        ASSERT_TRUE(RunScenario(scenario, OptionsFor("pellan"), {ListenerOf(&h)}, &report, &error)) << error;
        auto heard = [&h](int32_t code) { return std::count(h.calls_during.begin(), h.calls_during.end(), code) > 0; };
        EXPECT_EQ(heard(CMD_ADVANCE) || heard(CMD_LIGHTING), c.frames_heard);
        EXPECT_EQ(heard(CMD_INIT), c.commands_heard);
        EXPECT_FALSE(heard(CMD_REMAINING)) << "the simulator's own questions are not heard";
        if (calls) {
            EXPECT_EQ(report.host_calls, calls);
        }
        calls = report.host_calls;
    }
}

TEST(RunListeners, AListenerThatCannotOpenStopsTheRunWithItsMessage) {
    Heard first, refusing, after;
    refusing.open_error = "cannot open the listener";
    RunReport report;
    std::string error;
    EXPECT_FALSE(RunScenario(Parsed("flaps 100\n"), OptionsFor("durro"),
                             {ListenerOf(&first), ListenerOf(&refusing), ListenerOf(&after)}, &report,
                             &error));
    EXPECT_EQ(error, "cannot open the listener");
    EXPECT_EQ(first.events, std::vector<std::string>{"opened"}) << "nothing sent, nothing closed";
    EXPECT_TRUE(after.events.empty());
}

TEST(RunListeners, AFullListenerStopsTheRunThatThenFails) {
    Heard h;
    h.full_at = 5;
    RunReport report;
    std::string error;
    ASSERT_TRUE(RunScenario(Parsed("gear up\nwait 2s\n"), OptionsFor("pellan"), {ListenerOf(&h)}, &report,
                            &error)) << error;
    EXPECT_EQ(report.frames, 6) << "frames 0 to 5, then nothing more";
    EXPECT_TRUE(report.failed);
    ASSERT_FALSE(report.warnings.empty());
    EXPECT_EQ(report.warnings[0].name, "output-limit");
    EXPECT_NE(report.warnings[0].message.find("the run stopped at frame 5 (0 s): the listener is full"),
              std::string::npos) << report.warnings[0].message;
}

TEST(RunSteps, FrameChangesAreWhatTheTraceRecords) {
    // With and without world positions in frames.jsonl: a listener reading every layer sees, in
    // each frame a run played step by step, the changes the trace lists.
    for (const int32_t with_world : {0, 1}) {
        SCOPED_TRACE(with_world ? "with world positions" : "without world positions");
        const Scenario scenario = Parsed(
            "flaps 100\nwait 200ms\nbeacons on\nillumination on\nadvance 50\nfinish\ngear up\n");
        RunFilesOptions options;
        options.dir = FreshFolder(with_world ? "run-steps-world" : "run-steps") + "/run";
        options.with_world = with_world;
        RunFiles *files = MakeRunFiles(options);
        Heard h;
        h.listens = RUN_READS_EVERY_LAYER | (with_world ? RUN_READS_WORLD : 0u);
        std::string error;
        SimRun *run = OpenRun(OptionsFor("pellan"), &scenario, {ObserverOfRunFiles(files), ListenerOf(&h)}, &error);
        ASSERT_NE(run, nullptr) << error;
        for (const ScenarioStep &step : scenario.steps)
            ASSERT_TRUE(PlayRunStep(run, step, "steps.scn", &error)) << error;
        AdvanceRun(run, 3);
        RunReport report;
        ASSERT_TRUE(CloseRun(run, &report, &error)) << error;
        FreeRunFiles(files);

        const std::vector<nlohmann::ordered_json> frames = ReadLines(options.dir + "/frames.jsonl");
        ASSERT_EQ(int64_t(frames.size()), report.frames);
        ASSERT_EQ(h.frames.size(), frames.size());
        for (const SeenFrame &s : h.frames) {
            SCOPED_TRACE("frame " + std::to_string(s.frame));
            const nlohmann::ordered_json &line = frames[size_t(s.frame)];
            std::vector<std::string> layers, lights;
            for (const auto &entry : line["layers"].items()) layers.push_back(entry.key());
            if (line.contains("lights"))
                for (const auto &entry : line["lights"].items()) lights.push_back(entry.key());
            EXPECT_EQ(s.layers, layers);
            EXPECT_EQ(s.lights, lights);
        }
        // The last frames are the three AdvanceRun played at the frame rate: 16, 17, 17 ms.
        EXPECT_EQ(h.frames.back().frame, report.frames - 1);
        EXPECT_EQ(frames.back()["step_ms"], 17);
    }
}

TEST(RunSteps, SinksTakeTheLinesTheTraceFilesHold) {
    const Scenario scenario = ParsedBuiltin("illumination");
    const std::string dir = FreshFolder("run-steps-sinks");
    RunFilesOptions files;
    files.dir = dir + "/run";
    RunReport traced, streamed;
    std::string error;
    ASSERT_TRUE(RunScenarioWithFiles(scenario, OptionsFor("durro", 30), files, &traced, &error)) << error;
    files.dir.clear();
    files.calls_sink = fopen((dir + "/calls").c_str(), "wb");
    files.frames_sink = fopen((dir + "/frames").c_str(), "wb");
    ASSERT_TRUE(files.calls_sink && files.frames_sink);
    ASSERT_TRUE(RunScenarioWithFiles(scenario, OptionsFor("durro", 30), files, &streamed, &error)) << error;
    fclose(files.calls_sink);
    fclose(files.frames_sink);
    EXPECT_EQ(ReadFile(dir + "/calls"), ReadFile(dir + "/run/calls.jsonl"));
    EXPECT_EQ(ReadFile(dir + "/frames"), ReadFile(dir + "/run/frames.jsonl"));
    EXPECT_EQ(streamed.host_calls, traced.host_calls);
}

TEST(RunSteps, AStepNamingAMissingLayerIsRefusedBeforeItIsSent) {
    const Scenario scenario = Parsed("landing-run 500 0\n");
    ScenarioStep step = scenario.steps[0];
    step.p2.kind = PARAM_LAYER;
    step.p2.layer = "no_such_layer";
    step.p2.column = 17;
    std::string error;
    SimRun *run = OpenRun(OptionsFor("pellan"), nullptr, {}, &error);
    ASSERT_NE(run, nullptr) << error;
    EXPECT_FALSE(PlayRunStep(run, step, "live", &error));
    EXPECT_NE(error.find("live:1:17:"), std::string::npos) << error;
    EXPECT_NE(error.find("no_such_layer"), std::string::npos) << error;
    RunReport report;
    EXPECT_TRUE(CloseRun(run, &report, &error)) << error;
    ASSERT_EQ(report.commands.size(), 2u) << "only CMD_INIT and CMD_TERMINATE were sent";
    EXPECT_EQ(report.commands[0].code, CMD_INIT);
    EXPECT_EQ(report.commands[1].code, CMD_TERMINATE);
}

TEST(RunSteps, EachNamedLayerIsSentAsItsOwnHandle) {
    // Two layers whose names the scene holds once each: a step may name them in any order, a
    // name the opened scenario did not name included, and each is sent as its own handle.
    std::string error;
    const Scenario scenario = Parsed("landing-run 500 0\n");
    SimRun *run = OpenRun(OptionsFor("pellan"), nullptr, {}, &error);
    ASSERT_NE(run, nullptr) << error;
    const SceneInfo &scene = SceneOfRun(run);
    std::vector<size_t> picked;
    for (size_t i = 0; i < scene.names.size() && picked.size() < 2; ++i) {
        if (scene.roles[i] != -1) continue;
        if (std::count(scene.names.begin(), scene.names.end(), scene.names[i]) == 1) picked.push_back(i);
    }
    ASSERT_EQ(picked.size(), 2u);
    const size_t order[] = {picked[0], picked[1], picked[0]};
    for (const size_t i : order) {
        ScenarioStep step = scenario.steps[0];
        step.p2.kind = PARAM_LAYER;
        step.p2.layer = scene.names[i];
        ASSERT_TRUE(PlayRunStep(run, step, "live", &error)) << error;
    }
    const std::vector<uint32_t> handles = {scene.handles[order[0]], scene.handles[order[1]],
                                           scene.handles[order[2]]};
    RunReport report;
    ASSERT_TRUE(CloseRun(run, &report, &error)) << error;
    ASSERT_EQ(report.commands.size(), 5u) << "CMD_INIT, the three steps, CMD_TERMINATE";
    for (size_t k = 0; k < 3; ++k) EXPECT_EQ(report.commands[k + 1].p2, intptr_t(handles[k])) << k;
}

// The final state of the layer named id in a closed run's report.
const KrtaLayerState *FinalState(const RunReport &report, const std::string &id) {
    for (size_t i = 0; i < report.layer_ids.size(); ++i)
        if (report.layer_ids[i] == id) return &report.final_layers[i];
    return nullptr;
}

// aircraft-height before the first command holds the carrier there from frame 0 on and tells
// the plug-in nothing; a run that has started (the live stand's) refuses one, moving nothing.
TEST(RunSteps, AHeightWhereTheRunStartsHoldsTheAircraftThere) {
    const Scenario scenario = Parsed("aircraft-height 100\ncheck gear-doors\nflaps 30\nwait 100ms\n");
    std::string error;
    RunFilesOptions options;
    options.dir = FreshFolder("run-steps-height") + "/run";
    RunFiles *files = MakeRunFiles(options);
    SimRun *run = OpenRun(OptionsFor("pellan"), &scenario, {ObserverOfRunFiles(files)}, &error);
    ASSERT_NE(run, nullptr) << error;
    for (const ScenarioStep &step : scenario.steps)
        ASSERT_TRUE(PlayRunStep(run, step, "steps.scn", &error)) << error;
    RunReport report;
    ASSERT_TRUE(CloseRun(run, &report, &error)) << error;
    FreeRunFiles(files);
    const KrtaLayerState *carrier = FinalState(report, "approach");
    ASSERT_NE(carrier, nullptr);
    EXPECT_EQ(carrier->translation[1], 100.0f) << "the carrier is held 100 m up";
    EXPECT_EQ(carrier->translation[0], 0.0f);
    const std::vector<nlohmann::ordered_json> frames = ReadLines(options.dir + "/frames.jsonl");
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames[0]["layers"]["approach"]["t"][1], 100) << "from the first frame on";
    ASSERT_EQ(report.commands.size(), 3u) << "CMD_INIT, the flaps and CMD_TERMINATE only";

    SimRun *live = OpenRun(OptionsFor("pellan"), nullptr, {}, &error);
    ASSERT_NE(live, nullptr) << error;
    EXPECT_FALSE(PlayRunStep(live, Parsed("aircraft-height 50\n").steps[0], "live", &error));
    EXPECT_NE(error.find("this run has started"), std::string::npos) << error;
    RunReport live_report;
    ASSERT_TRUE(CloseRun(live, &live_report, &error)) << error;
    EXPECT_EQ(FinalState(live_report, "approach")->translation[1], 0.0f) << "nothing moved";
}

// The call lines of calls.jsonl made while the host command code was served (the command
// lines, {"frame", "during"} or {"during"}, say which).
size_t LinesDuring(const std::vector<nlohmann::ordered_json> &lines, int32_t code) {
    size_t n = 0;
    bool serving = false;
    for (const nlohmann::ordered_json &line : lines) {
        if (line.contains("during")) serving = line["during"] == code;
        else n += serving;
    }
    return n;
}

// The number of call lines (the lines that are not command lines).
size_t CallLines(const std::vector<nlohmann::ordered_json> &lines) {
    size_t n = 0;
    for (const nlohmann::ordered_json &line : lines) n += !line.contains("during");
    return n;
}

TEST(RunSteps, OwnQueriesStayOutOfTheTraceButTheScenariosAreLogged) {
    struct Case {
        const char *intent;
        const char *text;
        bool remaining_logged;
    };
    const Case cases[] = {
        {"wait-idle asks CMD_REMAINING every frame", "gear up\nwait-idle 27\n", false},
        {"commands are followed by a strobe query", "strobes on\nwait 100ms\nstrobes off\n", false},
        {"the scenario's own remaining command", "gear up\nremaining 27\nwait 100ms\n", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.intent);
        const std::string dir = FreshFolder("run-steps-queries") + "/run";
        const RunReport report = PlayScenario(Parsed(c.text), "durro", 60, dir);
        const std::vector<nlohmann::ordered_json> calls = ReadLines(dir + "/calls.jsonl");
        EXPECT_EQ(report.host_calls, CallLines(calls));
        EXPECT_EQ(LinesDuring(calls, CMD_REMAINING) > 0, c.remaining_logged);
        const RunReport untraced = PlayScenario(Parsed(c.text), "durro", 60);
        EXPECT_EQ(untraced.host_calls, report.host_calls);
    }
}

TEST(RunSteps, WaitIdleEndsWhenTheSlotReportsNoTimeLeft) {
    // The gear takes 12 s; wait-idle plays frames until then and no longer.
    const RunReport report = PlayScenario(Parsed("gear up\nwait-idle 27 max 20s\n"), "pellan", 50);
    EXPECT_EQ(report.simulated_ms, 12000);
    EXPECT_TRUE(report.warnings.empty());
    const RunReport limited = PlayScenario(Parsed("gear up\nwait-idle 27 max 3s\n"), "pellan", 50);
    EXPECT_EQ(limited.simulated_ms, 3000);
    ASSERT_EQ(limited.warnings.size(), 1u);
    EXPECT_EQ(limited.warnings[0].name, "wait-idle-limit");
}

// The flash kinds the warnings name, in the order the report gives them.
std::vector<std::string> MissedFlashes(const RunReport &report) {
    std::vector<std::string> kinds;
    for (const RunWarning &w : report.warnings) {
        if (w.name != "flash-not-shown") continue;
        const size_t space = w.message.find(' ');
        kinds.push_back(w.message.substr(space + 1, w.message.find(" flash") - space - 1));
    }
    return kinds;
}

TEST(RunSteps, FlashesAreFollowedAsTheHostSeesThem) {
    // At 5 frames per second each frame steps 200 ms from the cycle's start: both beacon flashes
    // and the left strobe's (500 to 600 ms) fall between frames; the right strobe's starts on a
    // frame (600 ms) and is shown. At 10 frames per second frames on 0, 100, 200 ms miss both
    // beacon flashes, frames on 50, 150, 250 ms miss none.
    struct Case {
        const char *intent;
        int32_t frame_rate;
        const char *text;
        std::vector<std::string> missed;
    };
    const std::vector<std::string> beacons = {"upper beacon", "lower beacon"};
    const std::vector<std::string> all = {"upper beacon", "lower beacon", "left strobe"};
    const Case cases[] = {
        {"beacons alone", 5, "beacons on\nwait 3s\n", beacons},
        {"strobes lighting the scene", 5,
         "illumination on\nbeacons on\nwing-lights on\nstrobes on\nwait 3s\n", all},
        {"strobes without the illumination", 5,
         "beacons on\nwing-lights on\nstrobes on\nwait 3s\n", beacons},
        {"strobes with the wing lights off", 5,
         "illumination on\nbeacons on\nstrobes on\nwait 3s\n", beacons},
        {"strobes, beacons and wing lights from a sequence", 5,
         "illumination on\nsequence 8 1\nwait 3s\n", all},
        {"beacons stopped by the reset", 5, "beacons on\nreset\nwait 3s\n", {}},
        {"frames 50 ms into the cycle", 10, "beacons on\nadvance 50\nwait 3s\n", {}},
        {"the cycle restarted 50 ms in: frames on its 100 ms marks", 10,
         "beacons on\nadvance 50\nbeacons on\nwait 3s\n", beacons},
        {"a sequence restarting the cycle", 10,
         "beacons on\nadvance 50\nsequence 3\nwait 3s\n", beacons},
        {"a finish-at-once ends a cycle: frames on its 100 ms marks again", 10,
         "beacons on\nadvance 50\nfinish\nwait 3s\n", beacons},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.intent);
        for (const char *d : {"pellan", "durro"}) {
            SCOPED_TRACE(d);
            EXPECT_EQ(MissedFlashes(PlayScenario(Parsed(c.text), d, c.frame_rate)), c.missed);
        }
    }
}

TEST(RunSteps, TheWheelbaseIsTakenFromTheScene) {
    // The model's nose strut stands a metre further forward than the plug-in's wheelbase: the
    // towed run keeps the plug-in's wheelbase, so the tow checks find the nose gear off the bar.
    for (const char *d : {"pellan", "durro"}) {
        SCOPED_TRACE(d);
        ScenePlan scene = DefaultScenePlan(d);
        for (SceneObjectPlan &object : scene.objects)
            for (SceneLayerPlan &layer : object.layers)
                if (object.role == ROLE_AIRCRAFT && layer.name == "nosegear")
                    layer.pivot[2] -= 1.0f;
        RunOptions options = OptionsFor(d);
        options.scene = &scene;
        RunReport report;
        std::string error;
        ASSERT_TRUE(RunScenario(ParsedBuiltin("path-towed"), options, {}, &report, &error)) << error;
        for (const CheckResult &r : report.checks) {
            if (r.name == "tow-nose-at-bar-end" || r.name == "tow-wheelbase") {
                SCOPED_TRACE(r.name);
                EXPECT_EQ(r.status, CHECK_FAILED);
            }
        }
    }
}

}  // namespace
