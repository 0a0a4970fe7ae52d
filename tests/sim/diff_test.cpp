// krta-sim diff as a plug-in author runs it: two output folders of the simulator (one made by
// the simulator, the other a copy with one planted change), and two plug-ins played on the
// same scenario.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/platform/child_process.h"
#include "tests/sim/sim_support.h"

namespace {

using nlohmann::json;

struct Outcome {
    int status = -1;
    std::string output;
};

Outcome RunSim(const std::vector<std::string> &args) {
    Outcome o;
    std::string error;
    EXPECT_TRUE(RunChildProcess(KRTA_SIM_PROGRAM, args, &o.output, &o.status, &error)) << error;
    return o;
}

// The lines of a file, and the file written back from them.
std::vector<std::string> Lines(const std::string &path) {
    std::vector<std::string> lines;
    std::ifstream file(path, std::ios::binary);
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
}
void WriteLines(const std::string &path, const std::vector<std::string> &lines) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    for (const std::string &line : lines) file << line << '\n';
}

// Two pellan runs (door, gear) made once in each test program (CTest runs each test in a process
// of its own, so each test's folder is named after it), and a fresh copy of them for each case.
std::string BaseFolder() {
    static const std::string base = [] {
        const std::string dir = FreshFolder(std::string("diff-base-") +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        const Outcome o = RunSim({"-a", "pellan", "-o", dir, "-q", "--no-progress", "door", "gear"});
        EXPECT_EQ(o.status, 0) << o.output;
        return dir;
    }();
    return base;
}
std::string CopyOfBase(const std::string &name) {
    const std::string dir = FreshFolder(name);
    std::filesystem::remove(dir);  // copy makes it (mingw's copy refuses an existing folder)
    std::filesystem::copy(BaseFolder(), dir, std::filesystem::copy_options::recursive);
    return dir;
}

// The comparison's JSON and exit status.
json Diff(const std::vector<std::string> &extra, const std::string &a, const std::string &b, int *status) {
    std::vector<std::string> args = {"diff", a, b, "--json"};
    args.insert(args.end(), extra.begin(), extra.end());
    const Outcome o = RunSim(args);
    *status = o.status;
    try {
        return json::parse(o.output);
    } catch (const json::exception &e) {
        ADD_FAILURE() << e.what() << "\n" << o.output;
        return json::object();
    }
}

// The run of that name in a comparison.
json RunNamed(const json &diff, const std::string &name) {
    for (const json &run : diff.value("runs", json::array()))
        if (run.at("run") == name) return run;
    ADD_FAILURE() << "no run " << name << " in " << diff.dump();
    return json::object();
}

// Adds delta to the first real of the first field of the first layer frame `frame` changes;
// returns that layer and field.
std::pair<std::string, std::string> ShiftState(const std::string &frames_path, int64_t frame, double delta) {
    std::vector<std::string> lines = Lines(frames_path);
    for (std::string &line : lines) {
        json j = json::parse(line);
        if (j.at("frame") != frame || j.at("layers").empty()) continue;
        auto layer = j.at("layers").begin();
        auto field = layer.value().begin();
        json &value = field.value();
        if (value.is_array()) value[0] = value[0].get<double>() + delta;
        else value = value.get<double>() + delta;
        const std::pair<std::string, std::string> where{layer.key(), field.key()};
        line = j.dump();
        WriteLines(frames_path, lines);
        return where;
    }
    ADD_FAILURE() << "frame " << frame << " changes no layer";
    return {};
}

TEST(Diff, FindsWhereTwoOutputFoldersPart) {
    const std::string a = BaseFolder();
    int status = 0;

    // Identical folders: every run identical, exit 0.
    json d = Diff({}, a, CopyOfBase("diff-same"), &status);
    EXPECT_EQ(status, 0);
    ASSERT_EQ(d.at("runs").size(), 2u);
    for (const json &run : d.at("runs")) EXPECT_TRUE(run.at("identical").get<bool>()) << run.dump();

    // One frame changed: the frame, the layer, the quantity, both values and the difference.
    const std::string shifted = CopyOfBase("diff-frame");
    const auto where = ShiftState(shifted + "/pellan/gear/frames.jsonl", 120, 0.25);
    d = Diff({}, a, shifted, &status);
    EXPECT_EQ(status, 1);
    const json gear = RunNamed(d, "pellan/gear");
    EXPECT_FALSE(gear.at("identical").get<bool>());
    EXPECT_EQ(gear.at("states").at("frame"), 120);
    EXPECT_EQ(gear.at("states").at("layer"), where.first);
    EXPECT_EQ(gear.at("states").at("quantity").get<std::string>().rfind(where.second, 0), 0u);
    EXPECT_NEAR(gear.at("states").at("difference").get<double>(), 0.25, 1e-4);
    EXPECT_TRUE(gear.at("calls").is_null()) << "the call logs are the same";
    EXPECT_TRUE(RunNamed(d, "pellan/door").at("identical").get<bool>());
    // Within a tolerance the change is no change.
    Diff({"--tolerance", "0.5"}, a, shifted, &status);
    EXPECT_EQ(status, 0);

    // A changed call: its line, with the calls around it on both sides.
    const std::string called = CopyOfBase("diff-call");
    std::vector<std::string> calls = Lines(called + "/pellan/door/calls.jsonl");
    ASSERT_GT(calls.size(), 12u);
    calls[9] = "{\"SwitchLayer\":\"planted\",\"visible\":7}";
    WriteLines(called + "/pellan/door/calls.jsonl", calls);
    d = Diff({}, a, called, &status);
    EXPECT_EQ(status, 1);
    const json door = RunNamed(d, "pellan/door").at("calls");
    EXPECT_EQ(door.at("line"), 10);
    EXPECT_EQ(door.at("context_first"), 8);
    ASSERT_EQ(door.at("b").size(), 5u);
    EXPECT_EQ(door.at("b").at(2), calls[9]);
    EXPECT_EQ(door.at("a").at(1), calls[8]);
    EXPECT_TRUE(RunNamed(d, "pellan/door").at("states").is_null());

    // A run in one folder only is listed, and makes the folders differ.
    const std::string fewer = CopyOfBase("diff-fewer");
    std::ifstream index_file(fewer + "/index.json");
    json index = json::parse(index_file);
    index_file.close();
    index.at("runs").erase(0);
    std::ofstream(fewer + "/index.json", std::ios::trunc) << index.dump(2);
    d = Diff({}, a, fewer, &status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(d.at("only_a"), json::array({"pellan/door"}));
    EXPECT_EQ(d.at("only_b"), json::array());
    EXPECT_TRUE(RunNamed(d, "pellan/gear").at("identical").get<bool>());
}

TEST(Diff, ComparesTwoPluginsOnTheSameScenario) {
    const std::string dir = FreshFolder("diff-plugins");
    const std::string scenario = dir + "/turn.scn";
    std::ofstream(scenario) << "# turn the strut\nsend 27 0 0 45\nwait 100ms\nsend 27 0 0 10\nwait 100ms\n";
    // The same plug-in twice: identical.
    Outcome o = RunSim({"diff", "--plugin", KRTA_FAULTY_SOUND, "--plugin", KRTA_FAULTY_SOUND, "-f", scenario,
                        "-o", dir + "/same"});
    EXPECT_EQ(o.status, 0) << o.output;
    EXPECT_NE(o.output.find("turn: identical"), std::string::npos) << o.output;
    // Two plug-ins of other names: matched by scenario; they part where their calls do.
    o = RunSim({"diff", "--plugin", KRTA_TINY_PLUGIN, "--plugin", KRTA_FAULTY_SOUND, "-f", scenario, "-o",
                dir + "/other"});
    EXPECT_EQ(o.status, 1) << o.output;
    EXPECT_NE(o.output.find("turn: differs"), std::string::npos) << o.output;
    EXPECT_NE(o.output.find("the calls part at line"), std::string::npos) << o.output;
}

TEST(Diff, BadUseExitsTwo) {
    struct Case {
        const char *intent;
        std::vector<std::string> args;
    };
    const std::string empty = FreshFolder("diff-empty");
    const Case cases[] = {
        {"one folder", {"diff", BaseFolder()}},
        {"a folder without an index", {"diff", BaseFolder(), empty}},
        {"one plug-in", {"diff", "--plugin", KRTA_FAULTY_SOUND}},
        {"a tolerance below zero", {"diff", BaseFolder(), BaseFolder(), "--tolerance", "-1"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.intent);
        EXPECT_EQ(RunSim(c.args).status, 2);
    }
    // An index of another version (or of none) is refused, not misread.
    for (const json &format : {json(1), json("2"), json()}) {
        SCOPED_TRACE(format.dump());
        const std::string other = CopyOfBase("diff-format");
        std::ifstream index_file(other + "/index.json");
        json index = json::parse(index_file);
        index_file.close();
        if (format.is_null()) index.erase("format");
        else index["format"] = format;
        std::ofstream(other + "/index.json", std::ios::trunc) << index.dump(2);
        // Read as an index, the same runs would compare identical (exit 0).
        EXPECT_EQ(RunSim({"diff", BaseFolder(), other}).status, 2);
    }
}

}  // namespace
