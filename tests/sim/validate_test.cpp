// krta-sim validate as a plug-in author runs it: the simulator program on plug-in files, its
// exit status, its JSON, and the replay files of its findings played back by krta-sim itself.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/platform/child_process.h"
#include "tests/sim/sim_support.h"

namespace {

struct Outcome {
    int status = -1;
    std::string output;
};

// Runs the simulator program with args; its standard output and exit status.
Outcome RunSim(const std::vector<std::string> &args) {
    Outcome o;
    std::string error;
    EXPECT_TRUE(RunChildProcess(KRTA_SIM_PROGRAM, args, &o.output, &o.status, &error)) << error;
    return o;
}

// validate at every level on one plug-in, small budgets, seeded; the JSON of its only plug-in.
nlohmann::json Validate(const std::string &plugin, const std::string &out, const std::string &timeout,
                        Outcome *outcome) {
    *outcome = RunSim({"validate", plugin, "--level", "5", "--seconds", "1", "--seed", "1", "--timeout",
                       timeout, "--json", "-o", out});
    try {
        return nlohmann::json::parse(outcome->output).at("plugins").at(0);
    } catch (const nlohmann::json::exception &e) {
        ADD_FAILURE() << e.what() << "\n" << outcome->output;
        return nlohmann::json::object();
    }
}

TEST(Validate, EachPlantedFaultIsCaughtAtTheLowestLevelThatSeesItWithItsReplay) {
    struct Case {
        const char *intent;
        const char *plugin;
        int32_t level;              // where it must be caught; 0: sound at every level
        const char *invariant;
        const char *timeout;        // the watchdog's seconds
        int32_t replay_fails;       // 1: krta-sim --plugin P -f REPLAY fails too (it sees that kind)
        int32_t code;               // the command the finding names; kAnyCode: not checked
        const char *says;           // what its line must say (where, or the cure); "": not checked
    };
    const int32_t kAnyCode = 1000;
#ifdef _WIN32
    // Wine's loader takes an exception in a library's initialisers as a failed load.
    const Case crash_at_load = {"a crash while the module loads", KRTA_FAULTY_CRASH_AT_LOAD, 1, "loads", "20", 0,
                                -1, "cannot be loaded"};
#else
    const Case crash_at_load = {"a crash while the module loads", KRTA_FAULTY_CRASH_AT_LOAD, 1, "no-crash", "20", 0,
                                0, "while the plug-in was loaded: crashed"};
#endif
    const Case cases[] = {
        {"a sound plug-in passes every level", KRTA_FAULTY_SOUND, 0, "", "20", 0, kAnyCode, ""},
        {"an entry point with a C++ name", KRTA_FAULTY_CXX_ENTRY, 1, "has-export", "20", 0, -1, "extern \"C\""},
        {"an entry point exported under another name", KRTA_FAULTY_OTHER_ENTRY, 1, "has-export", "20", 0, -1,
         "no export KRTAACTIONINTERFACE"},
        crash_at_load,
        {"CMD_INIT answered with 0", KRTA_FAULTY_INIT_ANSWER, 1, "init-answers", "20", 0, -1, "at CMD_INIT"},
        {"CMD_TERMINATE answered with 0", KRTA_FAULTY_TERMINATE_ANSWER, 1, "terminate-answers", "20", 0, -2,
         "at CMD_TERMINATE"},
        {"a crash in CMD_INIT", KRTA_FAULTY_CRASH_AT_INIT, 1, "no-crash", "20", 0, -1, "at CMD_INIT: crashed"},
        {"a block kept past CMD_TERMINATE", KRTA_FAULTY_LEAK, 1, "memory-released", "20", 1, -2, ""},
        {"a block taken on a command", KRTA_FAULTY_LATE_ALLOCATION, 2, "no-allocation-after-init", "20", 1, 27, ""},
        {"an unknown handle on a command", KRTA_FAULTY_UNKNOWN_HANDLE, 2, "unknown-handle", "20", 1, 31, ""},
        {"a crash on a command", KRTA_FAULTY_CRASH, 2, "no-crash", "20", 0, 13, "command 13 (sequence 13) at frame 0: crashed"},
        {"a command that never returns", KRTA_FAULTY_HANG, 2, "returns", "4", 0, 14, "command 14 (sequence 14) at frame 0: hung"},
        {"a NaN from finite input that takes two steps", KRTA_FAULTY_NAN, 3, "finite-reals", "20", 0, kAnyCode, ""},
        {"state shared by every aircraft of the module", KRTA_FAULTY_SHARED_STATE, 4, "separate-aircraft", "20", 0,
         kAnyCode, ""},
        {"an answer that depends on the time", KRTA_FAULTY_NONDETERMINISTIC, 4, "deterministic", "20", 0, kAnyCode, ""},
        {"a leak when host memory runs out", KRTA_FAULTY_STARVED_LEAK, 5, "memory-released", "20", 0, kAnyCode, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.intent);
        const std::string out = FreshFolder("validate-" + std::filesystem::path(c.plugin).stem().string());
        Outcome o;
        const nlohmann::json p = Validate(c.plugin, out, c.timeout, &o);
        ASSERT_EQ(o.status, c.level ? 1 : 0) << o.output;
        ASSERT_EQ(p.at("sound").get<bool>(), c.level == 0);
        if (c.level == 0) {
            EXPECT_EQ(p.at("passed_level"), 5);
            continue;
        }
        EXPECT_EQ(p.at("passed_level"), c.level - 1);
        const nlohmann::json &f = p.at("findings").at(0);
        EXPECT_EQ(f.at("level"), c.level);
        EXPECT_EQ(f.at("invariant"), c.invariant) << f.dump();
        if (c.code != kAnyCode) {
            EXPECT_EQ(f.at("code"), c.code) << f.dump();
        }
        if (*c.says) {
            // The one line a person reads, from the same call without --json.
            const Outcome text = RunSim({"validate", c.plugin, "--level", std::to_string(c.level), "--seconds", "1",
                                         "--timeout", c.timeout, "-o", out + "/text"});
            EXPECT_NE(text.output.find(c.says), std::string::npos) << text.output;
        }
        const std::string replay = ReadFile(f.at("replay").get<std::string>());
        const std::string shortest = ReadFile(f.at("shortest").get<std::string>());
        EXPECT_EQ(replay.rfind("# validate level ", 0), 0u) << replay;
        EXPECT_LE(shortest.size(), replay.size());
        if (c.level == 3 || c.level == 4) {
            EXPECT_NE(shortest.find('\n', shortest.find('\n') + 1), std::string::npos) << "a step is kept";
        }
        // The replay is a scenario the simulator plays; where its own checks see the fault it fails.
        if (c.level == 2 && std::string(c.invariant) == "returns") continue;  // it would hang
        const Outcome replayed = RunSim({"--plugin", c.plugin, "-f", f.at("replay").get<std::string>(), "-o",
                                         out + "/replay", "-j", "2"});
        if (c.replay_fails) {
            EXPECT_EQ(replayed.status, 1) << replayed.output;
        }
    }
}

TEST(Validate, TheDeliverablesAreSoundAtEveryLevel) {
    for (const char *plugin : {KRTA_PELLAN_PATH, KRTA_DURRO_PATH}) {
        SCOPED_TRACE(plugin);
        Outcome o;
        const nlohmann::json p = Validate(plugin, FreshFolder("validate-deliverable"), "60", &o);
        EXPECT_EQ(o.status, 0) << o.output;
        EXPECT_EQ(p.value("passed_level", 0), 5) << o.output;
    }
}

TEST(Validate, TheSameSeedGivesTheSameFindingAndTheSameReplay) {
    std::string replays[2];
    for (std::string &replay : replays) {
        Outcome o;
        const nlohmann::json p = Validate(KRTA_FAULTY_NAN, FreshFolder("validate-seed"), "20", &o);
        ASSERT_EQ(o.status, 1) << o.output;
        replay = ReadFile(p.at("findings").at(0).at("replay").get<std::string>());
    }
    EXPECT_EQ(replays[0], replays[1]);
}

TEST(Validate, BadUseExitsTwoWithAMessage) {
    struct Case {
        const char *intent;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"no plug-in", {"validate"}},
        {"a plug-in file that is not there", {"validate", "no-such-plugin.so"}},
        {"a level above 5", {"validate", KRTA_FAULTY_SOUND, "--level", "6"}},
        {"a level of 0", {"validate", KRTA_FAULTY_SOUND, "--level", "0"}},
        {"seconds that are no number", {"validate", KRTA_FAULTY_SOUND, "--seconds", "soon"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.intent);
        EXPECT_EQ(RunSim(c.args).status, 2);
    }
}

}  // namespace
