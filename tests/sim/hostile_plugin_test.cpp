// The simulator against plug-ins that crash, end the process, hang, print or call the host from
// a thread of their own (tests/sim/hostile_plugin.cpp): whichever way the simulator is used, the
// process that keeps the results lives on and says what happened and where. Each plug-in is a
// row of one table; each test plays every row one way. The krta-sim program of this build runs
// them (the DLLs with krta-sim.exe under Wine), with a watchdog of one second.
#include <gtest/gtest.h>

#include <ctype.h>

#include <regex>
#include <string>
#include <vector>

#include "sim/platform/child_process.h"
#include "tests/sim/sim_support.h"

namespace {

// What one hostile plug-in must give.
struct Hostile {
    const char *name;            // hostile_NAME is its file
    const char *run;             // the tally's word for its run: "crashed", "hung", "clean", or
                                 // "could not start" (the platform's loader refused it)
    const char *where;           // the part of the message that says where ("" for a clean run)
    const char *cause;           // the part that says why, on this platform
    const char *calls;           // the host calls the message names last, each once ("": none)
    int32_t check_only_exit;     // exit status of --check-only (1: it failed when probed)
    int32_t layers_exit;         // of layers (it fails on the built-in scenarios too)
    int32_t check_scene_exit;    // of check-scene (1: it failed when probed; 2: not loadable)
};

#ifdef _WIN32
const char *const kNullWrite = "access violation (0xC0000005)";
const char *const kAbort = "exit status 3";
#else
const char *const kNullWrite = "SIGSEGV (segmentation fault)";
const char *const kAbort = "SIGABRT (abort)";
#endif
const char *const kHung = "no answer within 1 s (--watchdog)";
const char *const kInCommand = "in command 27 (gear) at frame 1, sent at hostile.scn:1";

// Every hostile plug-in looks up one layer at CMD_INIT; one that fails later names that call.
const char *const kInitCall = "SearchLayer";

const Hostile kHostile[] = {
#ifdef _WIN32
    // The Windows loader catches a fault in a DLL's initialisers and refuses the DLL.
    {"crash_at_load", "could not start", "LoadLibrary failed, error 998", "cannot load the plug-in", "", 0, 1, 2},
#else
    {"crash_at_load", "crashed", "while the plug-in was loaded", kNullWrite, "", 1, 1, 1},
#endif
    {"crash_at_init", "crashed", "in command -1 (init) of the probe", kNullWrite, "", 1, 1, 1},
    {"crash_in_command", "crashed", kInCommand, kNullWrite, kInitCall, 0, 1, 0},
    // Its CMD_INIT's call is named once, though the probe's host log still holds it.
    {"crash_in_teardown", "crashed", "in command -2 (terminate) of the probe", kNullWrite, kInitCall, 1, 1, 1},
    {"abort_in_command", "crashed", kInCommand, kAbort, kInitCall, 0, 1, 0},
    {"exit_in_command", "crashed", kInCommand, "exit", kInitCall, 0, 1, 0},
    {"quick_exit_in_command", "crashed", kInCommand, "exit status 0", kInitCall, 0, 1, 0},
    {"loop_in_command", "hung", kInCommand, kHung, kInitCall, 0, 1, 0},
    {"sleep_in_command", "hung", kInCommand, kHung, kInitCall, 0, 1, 0},
    {"overflow_in_command", "crashed", kInCommand, "stack overflow", kInitCall, 0, 1, 0},
    // Sound in all a host sees: its prints reach nobody, its thread's call is a host call.
    {"prints", "clean", "", "", "", 0, 0, 0},
    {"thread_calls_host", "clean", "", "", "", 0, 0, 0},
};

// The plug-in file of a row.
std::string PluginOf(const Hostile &h) {
#ifdef _WIN32
    return std::string(KRTA_HOSTILE_DIR) + "\\hostile_" + h.name + ".dll";
#else
    return std::string(KRTA_HOSTILE_DIR) + "/hostile_" + h.name + ".so";
#endif
}

// What a call of krta-sim gave: its exit status and all it printed (standard error too).
struct Call {
    int status = -1;
    std::string output;
};

Call Simulate(std::vector<std::string> args, const std::string &input = std::string()) {
    args.push_back("--watchdog=1");
    Call c;
    std::string error;
    EXPECT_TRUE(RunChildProcess(KRTA_SIM_PROGRAM, args, &c.output, &c.status, &error, input, true)) << error;
    return c;
}

// A scenario file that sends command 27 in its first line.
std::string ScenarioFile(const std::string &folder, const std::string &name) {
    const std::string path = folder + "/" + name + ".scn";
    FILE *f = fopen(path.c_str(), "wb");
    fputs("send 27 0 0 45\nwait 100ms\n", f);
    fclose(f);
    return path;
}

// The tally line a call of runs of the row must print, e.g. "1 run: 0 clean, 0 failed, 1 crashed".
std::string Tally(const Hostile &h, int32_t runs, int32_t sound_runs) {
    const int32_t bad = std::string(h.run) == "clean" ? 0 : runs - sound_runs;
    std::string t = std::to_string(runs) + (runs == 1 ? " run: " : " runs: ") +
                    std::to_string(runs - bad) + " clean, 0 failed";
    if (bad) t += ", " + std::to_string(bad) + " " + h.run;
    return t;
}

// The row's run said where and why it stopped (nothing for a clean one), and nothing the
// plug-in printed came through.
void ExpectVerdict(const Hostile &h, const Call &c) {
    EXPECT_EQ(c.output.find("forged"), std::string::npos) << c.output;
    if (std::string(h.run) == "clean") return;
    EXPECT_NE(c.output.find(h.where), std::string::npos) << c.output;
    EXPECT_NE(c.output.find(h.cause), std::string::npos) << c.output;
    if (h.calls[0]) {
        // The calls end the message's line (CR LF on a Windows console stream).
        const std::string calls = std::string("; last host calls: ") + h.calls;
        const size_t at = c.output.find(calls);
        ASSERT_NE(at, std::string::npos) << c.output;
        EXPECT_TRUE(c.output.compare(at + calls.size(), 1, "\n") == 0 || c.output.compare(at + calls.size(), 2, "\r\n") == 0)
            << c.output;
    } else {
        EXPECT_EQ(c.output.find("last host calls"), std::string::npos) << c.output;
    }
}

// The --plugin table's row of the row's first run: its state as the table writes it.
void ExpectTableRow(const Hostile &h, const Call &c) {
    std::string state = std::string(h.run) == "clean" ? "ok" : h.run;
    if (state != "ok")
        for (char &ch : state) ch = char(toupper(static_cast<unsigned char>(ch)));
    const std::regex row(std::string("\nhostile_") + h.name + " +hostile +" + state + " ");
    EXPECT_TRUE(std::regex_search(c.output, row)) << "no table row " << state << " in\n" << c.output;
}

// Runs of every row, as one run or several (jobs 0: the default), with the sound tiny plug-in
// beside it when sound_beside.
void PlayRows(const std::string &name, int32_t jobs, int32_t scenarios, bool sound_beside) {
    const std::string folder = FreshFolder(name);
    for (const Hostile &h : kHostile) {
        SCOPED_TRACE(h.name);
        std::vector<std::string> args = {"--plugin=" + PluginOf(h), "-o", folder + "/" + h.name};
        if (sound_beside) args.push_back(std::string("--plugin=") + KRTA_TINY_PLUGIN);
        for (int32_t k = 0; k < scenarios; ++k)
            args.push_back("--file=" + ScenarioFile(folder, k ? "hostile-" + std::to_string(k) : "hostile"));
        if (jobs) args.push_back("--jobs=" + std::to_string(jobs));
        const Call c = Simulate(args);
        const int32_t runs = scenarios * (sound_beside ? 2 : 1);
        EXPECT_EQ(c.status, std::string(h.run) == "clean" ? 0 : 1) << c.output;
        EXPECT_NE(c.output.find(Tally(h, runs, sound_beside ? scenarios : 0)), std::string::npos) << c.output;
        ExpectVerdict(h, c);
        ExpectTableRow(h, c);
        const std::string index = ReadFile(folder + "/" + h.name + "/index.json");
        if (std::string(h.run) == "crashed" || std::string(h.run) == "hung") {
            EXPECT_NE(index.find(std::string("\"result\":\"") + h.run + "\""), std::string::npos) << index;
        }
    }
}

TEST(HostilePlugin, OneRunIsReportedWhereItStopped) { PlayRows("hostile-one", 0, 1, false); }

TEST(HostilePlugin, RunsOneAfterAnotherGoOnPastIt) { PlayRows("hostile-serial", 1, 1, true); }

TEST(HostilePlugin, RunsSideBySideGoOnPastIt) { PlayRows("hostile-parallel", 4, 2, true); }

TEST(HostilePlugin, CheckOnlySaysWhenItFailsToStart) {
    const std::string folder = FreshFolder("hostile-check");
    const std::string scenario = ScenarioFile(folder, "hostile");
    for (const Hostile &h : kHostile) {
        SCOPED_TRACE(h.name);
        const Call c = Simulate({"--plugin=" + PluginOf(h), "--check-only", "--file=" + scenario});
        EXPECT_EQ(c.status, h.check_only_exit) << c.output;
        EXPECT_NE(c.output.find("1 scenario(s) read without errors"), std::string::npos) << c.output;
        if (h.check_only_exit) ExpectVerdict(h, c);
    }
}

TEST(HostilePlugin, LayersNamesThePluginThatFailed) {
    for (const Hostile &h : kHostile) {
        SCOPED_TRACE(h.name);
        const Call c = Simulate({"layers", "--plugin=" + PluginOf(h)});
        EXPECT_EQ(c.status, h.layers_exit) << c.output;
        if (h.layers_exit) {
            EXPECT_NE(c.output.find(std::string("hostile_") + h.name), std::string::npos) << c.output;
            EXPECT_NE(c.output.find(h.cause), std::string::npos) << c.output;
        } else {
            EXPECT_NE(c.output.find("1 layer names looked up"), std::string::npos) << c.output;
        }
    }
}

TEST(HostilePlugin, CheckSceneNamesThePluginThatFailed) {
    const std::string model = std::string(KRTA_SOURCE_DIR) + "/sim/models/pellan.glb";
    for (const Hostile &h : kHostile) {
        SCOPED_TRACE(h.name);
        const Call c = Simulate({"check-scene", model, "--plugin=" + PluginOf(h)});
        EXPECT_EQ(c.status, h.check_scene_exit) << c.output;
        if (h.check_scene_exit) ExpectVerdict(h, c);
        else EXPECT_NE(c.output.find("1 layer names looked up, 0 missing"), std::string::npos) << c.output;
    }
}

TEST(HostilePlugin, TheLiveStandEndsWithWhatHappened) {
    const std::string folder = FreshFolder("hostile-live");
    for (const Hostile &h : kHostile) {
        SCOPED_TRACE(h.name);
        const Call c = Simulate({"--live", "--plugin=" + PluginOf(h), "-o", folder, "--name=hostile"},
                                "send 27 0 0 4\n!frames 3\n!end\n");
        const std::string run = h.run;
        // A clean stand ends with its end event; any other never gets there.
        EXPECT_EQ(c.output.find("{\"event\":\"end\",\"result\":\"ok\"") != std::string::npos, run == "clean") << c.output;
        EXPECT_EQ(c.output.find("forged"), std::string::npos) << c.output;
        const size_t crash = c.output.find("{\"event\":\"crash\"");
        if (run == "clean") {
            EXPECT_EQ(crash, std::string::npos) << c.output;
            EXPECT_EQ(c.status, 0) << c.output;
            continue;
        }
        EXPECT_EQ(c.status, 1) << c.output;
        if (run == "could not start") {
            EXPECT_NE(c.output.find("{\"event\":\"fatal\""), std::string::npos) << c.output;
            continue;
        }
        // The stand's own process tells the crash of the plug-in's, as the last event.
        ASSERT_NE(crash, std::string::npos) << c.output;
        const std::string event = c.output.substr(crash, c.output.find('\n', crash) - crash);
        EXPECT_NE(event.find("\"result\":\"" + run + "\""), std::string::npos) << event;
        EXPECT_NE(event.find(h.cause), std::string::npos) << event;
        if (std::string(h.where) == kInCommand) {  // the title is the text's line 1
            EXPECT_NE(event.find("in command 27 (gear) at frame 1, sent at hostile.scn:2"), std::string::npos) << event;
            // The text in the run's folder holds that line: it replays to the crash.
            const std::string text = ReadFile(folder + "/hostile_" + h.name + "/hostile/hostile.scn");
            EXPECT_NE(text.find("\nsend 27 0 0 4\n"), std::string::npos) << text;
        }
        EXPECT_EQ(c.output.find("{\"event\"", crash + 1), std::string::npos) << "events after the crash:\n" << c.output;
    }
}

}  // namespace
