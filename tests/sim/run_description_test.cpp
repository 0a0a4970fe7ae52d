// The record a run's process is handed (its description) and the record it answers with (its
// report): each read back as it was written, whatever bytes its paths and texts hold; a
// description the process cannot trust refused with a message that says why; a described run
// played as the call's settings ask; and the call's terminal words and index entry the same
// from the answered report as from the report itself.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/platform/platform.h"
#include "sim/programs/model_tools.h"
#include "sim/programs/run_description.h"
#include "sim/programs/tally.h"
#include "tests/sim/sim_support.h"

namespace {

// The built-in scenario as a call reads it: named, cited by NAME.scn, with its title.
Scenario CallsScenario(const std::string &name) {
    Scenario scenario = ParsedBuiltin(name);
    scenario.file = name + ".scn";
    // The lookup can give null, so the title is set only for a name that is found. For an unknown
    // name the scenario keeps the title ParsedBuiltin gave it.
    const BuiltinScenario *builtin = FindBuiltinScenario(name);
    if (builtin) scenario.title = ScenarioTitle(builtin->text);
    return scenario;
}

// The scenario's layer names on the scene, as the call's check resolves them.
ScenarioLayers LayersOn(const Scenario &scenario, const ScenePlan &scene) {
    std::vector<ScenarioLayers> layers;
    std::vector<std::string> errors;
    // An EXPECT rather than an ASSERT, because an ASSERT may stand only in a function that returns
    // void. A failed resolve is therefore recorded and the function goes on, which is why both the
    // message and the return below allow for an empty list.
    EXPECT_TRUE(ResolveScenarioLayers({scenario}, scene, &layers, &errors)) << (errors.empty() ? "" : errors[0]);
    return layers.empty() ? ScenarioLayers() : layers[0];
}

// A description of a run of the scenario text on the deliverable's built-in scene, into folder.
RunDescription TextRun(const std::string &text, const std::string &deliverable, const std::string &out_dir,
                       const std::string &folder) {
    Settings s;
    s.out_dir = out_dir;
    // BuiltPlugin gives the path of the plug-in file, while the settings want the folder that
    // holds it, so the file name is cut off. The settings not touched here keep their defaults.
    s.plugin_dir = std::filesystem::path(BuiltPlugin(deliverable)).parent_path().string();
    Scenario scenario;
    scenario.name = "drive";
    scenario.source = scenario.file = "drive.scn";
    ScenarioError bad;
    // Parsing fills in the scenario named just above, and the file name goes in too so that an
    // error can cite it. The error is formatted only if the expectation fails.
    EXPECT_TRUE(ParseScenario(text, scenario.file, &scenario, &bad)) << FormatScenarioError(bad);
    const ScenarioLayers layers = LayersOn(scenario, DefaultScenePlan(deliverable.c_str()));
    SceneKnowledge known;
    // SceneKnowledge holds a pointer, not a copy, so layers must stay alive until DescribeRun
    // returns. Scene and coverage are left unset here; a run that names layers needs the table
    // alone.
    known.layers = &layers;
    return DescribeRun(s, deliverable, scenario, text, known, folder);
}

// A scenario that names a layer: the tug driven by its layer token.
const char *const kDrive = "path vehicle_layer @layer:atl speed 2 target 0 0 100\nsend 40 @path 1000\n";

// A description of a run of the built-in scenario on the deliverable, into folder.
RunDescription BuiltinRun(const std::string &scenario, const std::string &deliverable, const std::string &out_dir,
                          const std::string &folder) {
    Settings s;
    s.out_dir = out_dir;
    s.plugin_dir = std::filesystem::path(BuiltPlugin(deliverable)).parent_path().string();
    const BuiltinScenario *builtin = FindBuiltinScenario(scenario);
    // The empty SceneKnowledge passes no scene, coverage or layer table, which suits a scenario
    // that names no layers. An unknown scenario gives an empty text instead of a read through
    // null.
    return DescribeRun(s, deliverable, CallsScenario(scenario), builtin ? builtin->text : "", SceneKnowledge(),
                       folder);
}

// The test model with a modeller's mistakes, read as a call reads it for pellan.
ScenePlan JetScene() {
    const std::string plugin = BuiltPlugin("pellan");
    std::string error;
    const std::set<std::string> names = LookedUpNames(plugin, "pellan", &error);
    SceneSource source;
    source.file = std::string(KRTA_SOURCE_DIR) + "/tests/sim/models/jet-with-mistakes.gltf";
    // The source points at the names the plug-in looks up, so that set has to outlive the
    // LoadScene call. The names are gathered first because the loading of the model takes them as
    // input.
    source.looked_up = &names;
    ScenePlan scene;
    EXPECT_TRUE(LoadScene(source, "pellan", &scene, &error)) << error;
    return scene;
}

// A coverage with something in each of its lists.
Coverage SomeCoverage() {
    // The values are made up and match no model; they only have to survive the trip through text.
    // The command list mixes a negative number with positive ones, so a reader that took them as
    // unsigned would be caught, and the second use has no commands at all.
    Coverage c;
    c.missing = {"X_flap0301", "Z_e2high"};
    c.near_misses = {{"X_flap0301", "X_flap_0301"}};
    c.duplicates = {"fin"};
    c.untouched = {"fuselage", "cockpit"};
    LayerUse flap;
    flap.name = "X_flap0301";
    flap.commands = {-3, 23, 42};
    flap.on_clock = 1;
    LayerUse fan;
    fan.name = "Z_e2high";
    fan.on_clock = 1;
    c.missing_uses = {flap, fan};
    return c;
}

// Compares the uses member by member, in order. The ASSERT on the sizes keeps the loop from
// reading past the end of a shorter list; it leaves only this helper, so the calling test goes on
// to its next check.
void ExpectSameCoverage(const Coverage &a, const Coverage &b) {
    EXPECT_EQ(a.missing, b.missing);
    EXPECT_EQ(a.near_misses, b.near_misses);
    EXPECT_EQ(a.duplicates, b.duplicates);
    EXPECT_EQ(a.untouched, b.untouched);
    ASSERT_EQ(a.missing_uses.size(), b.missing_uses.size());
    for (size_t k = 0; k < a.missing_uses.size(); ++k) {
        EXPECT_EQ(a.missing_uses[k].name, b.missing_uses[k].name);
        EXPECT_EQ(a.missing_uses[k].commands, b.missing_uses[k].commands);
        EXPECT_EQ(a.missing_uses[k].on_clock, b.missing_uses[k].on_clock);
    }
}

// Goes through the description field by field. A field added to RunDescription must be added here
// as well, or the read-back test will pass even when that field is lost on the way.
void ExpectSameDescription(const RunDescription &a, const RunDescription &b) {
    EXPECT_EQ(a.target, b.target);
    EXPECT_EQ(a.plugin_path, b.plugin_path);
    EXPECT_EQ(a.check_teardown, b.check_teardown);
    EXPECT_EQ(a.scenario_name, b.scenario_name);
    EXPECT_EQ(a.scenario_source, b.scenario_source);
    EXPECT_EQ(a.scenario_file, b.scenario_file);
    EXPECT_EQ(a.scenario_title, b.scenario_title);
    EXPECT_EQ(a.scenario_text, b.scenario_text);
    EXPECT_EQ(a.layers.place_of, b.layers.place_of);
    ExpectSamePlan(a.scene, b.scene);
    ExpectSameCoverage(a.coverage, b.coverage);
    EXPECT_EQ(a.frame_rate, b.frame_rate);
    EXPECT_EQ(a.out_dir, b.out_dir);
    EXPECT_EQ(a.folder, b.folder);
    EXPECT_EQ(a.with_sizes, b.with_sizes);
    EXPECT_EQ(a.with_world, b.with_world);
    EXPECT_EQ(a.no_trace, b.no_trace);
    EXPECT_EQ(a.flush_each_command, b.flush_each_command);
    EXPECT_EQ(a.max_output_bytes, b.max_output_bytes);
    EXPECT_EQ(a.max_block_bytes, b.max_block_bytes);
    EXPECT_EQ(a.max_memory_bytes, b.max_memory_bytes);
    EXPECT_EQ(a.strict_model, b.strict_model);
    EXPECT_EQ(a.watchdog_s, b.watchdog_s);
}

TEST(RunDescription, ReadsBackAsItWasWritten) {
    struct Case {
        const char *intent;
        // Alters the good description of a flaps run that the loop below builds afresh for each
        // row, so a row states only what differs and no change carries over to the next.
        std::function<void(RunDescription *)> change;
    };
    const Case cases[] = {
        {"a deliverable's run on its built-in scene, as a call gives it by default", [](RunDescription *) {}},
        {"a plug-in of this host on a glTF model that lacks layers, every option set",
         [](RunDescription *d) {
             d->target = "tiny_plugin";
             d->plugin_path = "/plug-ins/tiny_plugin.so";
             d->check_teardown = 1;
             d->scene = JetScene();
             d->coverage = SomeCoverage();
             // The top of the range a description may ask for: the refusal test below expects the
             // message "not 1 to 1000" for a rate outside it.
             d->frame_rate = 1000;
             d->with_sizes = d->with_world = d->no_trace = d->flush_each_command = d->strict_model = 1;
             // These limits need 64 bits: 1 << 44 is 17592186044416, far beyond 32 bits.
             // UINT64_MAX also shows that the number is not carried as a double, which would round
             // it up to 2^64.
             d->max_output_bytes = uint64_t(1) << 44;
             d->max_block_bytes = uint64_t(1) << 40;
             d->max_memory_bytes = UINT64_MAX;
             d->watchdog_s = 86400;
         }},
        {"paths and names that are not UTF-8 (Linux allows any bytes in a file name)",
         [](RunDescription *d) {
             // A lone e9 opens a three-byte UTF-8 sequence that never comes, and the bytes ff and
             // fe of the next line occur nowhere in UTF-8. A JSON string cannot hold either as it
             // stands, so such paths need another form in the text.
             d->out_dir = "/tmp/caf\xe9";
             d->plugin_path = "/plug-ins/\xff\xfe.so";
             // The length is passed because the name holds a zero byte; built from the literal
             // alone, the string would end after "model". The reader must likewise not treat that
             // byte as an end.
             d->scene.objects[1].model = std::string("model\0\x80.glb", 10);
             d->scene.objects[1].deliverable = "\xc3";
             // These three bytes follow the pattern of a UTF-8 character but encode the surrogate
             // U+D800, which UTF-8 forbids. A check that looked only at lead and continuation
             // bytes would let them pass as text.
             d->coverage.missing = {"\xed\xa0\x80"};
         }},
        {"a scenario file's text with quotes, escapes and letters beyond ASCII",
         [](RunDescription *d) {
             d->scenario_name = d->scenario_file = "caf\xc3\xa9 \"au\" lait";
             d->scenario_source = "caf\xc3\xa9 \"au\" lait.scn";
             d->scenario_title = "tab\there, back\\slash";
             // The text must come back byte for byte, including the tab, the backslash and the mix
             // of \r\n and \n line ends, since the run's process parses the scenario again from
             // it.
             d->scenario_text = "# tab\there, back\\slash \xe2\x9c\x88\r\nflaps 30\nwait 1s\n";
         }},
        {"a scenario that names layers, with their places in the scene",
         [](RunDescription *d) { *d = TextRun(kDrive, "durro", "out", "durro/drive"); }},
        {"a layer table of names that are not UTF-8",
         [](RunDescription *d) { d->layers.place_of = {{"\xff", 0}, {"caf\xc3\xa9", 4294967295u}}; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.intent);
        RunDescription d = BuiltinRun("flaps", "pellan", "out", "pellan/flaps");
        c.change(&d);
        RunDescription read;
        std::string error;
        // Goes through the full text form, not a copy in memory. The ASSERT ends the test at a
        // refused description, as comparing an unfilled one would only add noise.
        ASSERT_TRUE(ReadRunDescription(RunDescriptionText(d), &read, &error)) << error;
        ExpectSameDescription(d, read);
    }
}

// The objects of a description's scene, and the aircraft's first layer.
nlohmann::json &Objects(nlohmann::json *j) { return (*j)["scene"]["plan"]["objects"]; }
// The non-const operator[] of the JSON library adds a missing key or element as null instead of
// failing. If the layout of the plan changes, these paths must change with it, or the rows below
// would spoil a new entry rather than the first layer.
nlohmann::json &Layer0(nlohmann::json *j) { return Objects(j)[1]["layers"][0]; }
// Sets the first layer's reals to first, then 20 zeros, then last (a zero when not given).
void Reals0(nlohmann::json *j, const std::string &first, const std::string &last = "z") {
    // A layer holds 22 reals in one string with no separators, so the count depends on how each is
    // written. With first "322bcc77" the string has 8 + 20 + 1 = 29 characters; an empty last
    // leaves 21 reals, and "zz" makes 23.
    Layer0(j)[6] = first + std::string(20, 'z') + last;
}

TEST(RunDescription, EveryKindOfSceneReadsBackToTheBit) {
    struct Case {
        const char *intent;
        std::function<ScenePlan()> scene;
    };
    const Case cases[] = {
        {"pellan's built-in scene: model nodes, rests and mesh boxes", [] { return DefaultScenePlan("pellan"); }},
        {"durro's built-in scene", [] { return DefaultScenePlan("durro"); }},
        {"the schematic scene: box sizes and authored levels", [] { return SchematicScenePlan("durro"); }},
        {"a model with a modeller's mistakes", JetScene},
        {"zeros and ones, written as letters, beside their neighbours",
         [] {
             ScenePlan plan = SchematicScenePlan("pellan");
             SceneLayerPlan &l = plan.objects[1].layers[0];
             l.pivot[0] = 0.0f;
             // Minus zero equals 0.0f under ==, but its bits are 80000000. Written with the letter
             // for zero it would lose its sign, so the writer has to choose the letter by bits and
             // not by comparing values.
             l.pivot[1] = -0.0f;
             l.pivot[2] = 1.0f;
             l.size[0] = -1.0f;
             // The next float above 1 has the bits 3f800001, and the one above 0 on the next line
             // has 00000001. Both lie one step from a value that has a letter, so a writer that
             // rounded or compared loosely would turn them into that letter.
             l.size[1] = std::nextafter(1.0f, 2.0f);
             l.size[2] = std::nextafter(0.0f, 1.0f);
             return plan;
         }},
        {"reals at the edges of a float's range",
         [] {
             ScenePlan plan = SchematicScenePlan("pellan");
             SceneLayerPlan &l = plan.objects[1].layers[0];
             l.pivot[0] = -0.0f;
             // The smallest float above zero, a subnormal. The values after it are the largest
             // finite float, its negative as a level, and the smallest normal float, so both ends
             // of the range are covered.
             l.pivot[1] = 1.4e-45f;
             l.pivot[2] = 3.4028235e38f;
             l.level = -3.4028235e38f;
             l.rest[4] = 1.17549435e-38f;
             return plan;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.intent);
        const ScenePlan plan = c.scene();
        ScenePlan read;
        // The plan is written and read by itself here, without the description around it, in the
        // same form that the description carries under its scene.
        ASSERT_TRUE(ReadScenePlanValue(nlohmann::json::parse(ScenePlanText(plan)), &read));
        ExpectSamePlan(plan, read);
    }
}

TEST(RunDescription, ARunsProcessRefusesADescriptionItCannotTrust) {
    struct Case {
        const char *intent;
        std::function<void(nlohmann::json *)> change;   // of the good description's JSON
        // A part of the message that must appear after the common opening. Most rows expect the
        // same general words; the rows on format, folder, frame rate and watchdog expect the
        // particular reason.
        const char *message;
    };
    const std::string name = "the run's description: ";
    // Some values are picked to slip past a careless check. The frame rate 4294967356 is 2^32 +
    // 60, so cut to 32 bits it would read as a valid 60; it must be checked before it is narrowed.
    // The byte list {256} is one above the largest byte. 8.9e121 is far above the largest 64-bit
    // count. The messages spell out formats 2 and 3, so a new kRunDescriptionFormat means changing
    // those rows too.
    const Case cases[] = {
        {"another format", [](nlohmann::json *j) { (*j)["format"] = kRunDescriptionFormat + 1; },
         "format 3, but this krta-sim reads format 2"},
        {"no format", [](nlohmann::json *j) { j->erase("format"); }, "no format, but this krta-sim reads format 2"},
        {"not an object", [](nlohmann::json *j) { *j = nlohmann::json::array({*j}); }, "not a JSON object"},
        {"a field missing", [](nlohmann::json *j) { j->erase("out_dir"); }, "not the description of a run"},
        {"a field of another kind", [](nlohmann::json *j) { (*j)["frame_rate"] = "sixty"; },
         "not the description of a run"},
        {"a limit given as a real beyond any count", [](nlohmann::json *j) { (*j)["max_output_bytes"] = 8.9e121; },
         "not the description of a run"},
        {"a limit below zero", [](nlohmann::json *j) { (*j)["max_block_bytes"] = -1; }, "not the description of a run"},
        {"a frame rate beyond its type", [](nlohmann::json *j) { (*j)["frame_rate"] = 4294967356ll; },
         "not the description of a run"},
        {"a path that is neither text nor bytes", [](nlohmann::json *j) { (*j)["plugin_path"] = {256}; },
         "not the description of a run"},
        {"a coverage that is not one", [](nlohmann::json *j) { (*j)["scene"]["coverage"] = {{"missing", 1}}; },
         "not the description of a run"},
        // The scene's plan, which the run's process builds without reading any scene again:
        // objects[1] is the aircraft, its layers[0] the first of its layers, [name, parent, node,
        // has_size, has_rest, has_mesh_box, its 22 reals: 8 hexadecimal digits each, z for 0, o
        // for 1]; Reals0 sets them as given (one hundred-millionth's bits, then 21 zeros).
        {"a layer without a name", [](nlohmann::json *j) { Layer0(j)[0] = ""; }, "not the description of a run"},
        {"a layer name that is not UTF-8", [](nlohmann::json *j) { Layer0(j)[0] = {255, 65}; },
         "not the description of a run"},
        {"a parent name the host cannot hold", [](nlohmann::json *j) { Layer0(j)[1] = std::string(300, 'x'); },
         "not the description of a run"},
        {"a model node below none", [](nlohmann::json *j) { Layer0(j)[2] = -2; }, "not the description of a run"},
        {"a flag that is neither 0 nor 1", [](nlohmann::json *j) { Layer0(j)[3] = 2; }, "not the description of a run"},
        {"a layer of six fields", [](nlohmann::json *j) { Layer0(j).erase(6); }, "not the description of a run"},
        {"a real that is not finite (the bits of a NaN)", [](nlohmann::json *j) { Reals0(j, "7fc00000"); },
         "not the description of a run"},
        {"an infinite real", [](nlohmann::json *j) { Reals0(j, "ff800000"); }, "not the description of a run"},
        {"a real of a digit that is not hexadecimal", [](nlohmann::json *j) { Reals0(j, "3f80000g"); },
         "not the description of a run"},
        {"a real in capital digits (never written)", [](nlohmann::json *j) { Reals0(j, "3F800000"); },
         "not the description of a run"},
        {"a real cut short at the end", [](nlohmann::json *j) { Reals0(j, "322bcc77", "3f80"); },
         "not the description of a run"},
        {"a real one short", [](nlohmann::json *j) { Reals0(j, "322bcc77", ""); }, "not the description of a run"},
        {"a real too many", [](nlohmann::json *j) { Reals0(j, "322bcc77", "zz"); }, "not the description of a run"},
        {"a letter for a real that is none of them", [](nlohmann::json *j) { Reals0(j, "x"); },
         "not the description of a run"},
        {"reals as numbers", [](nlohmann::json *j) { Layer0(j)[6] = nlohmann::json::array({0, 0, 0}); },
         "not the description of a run"},
        {"an object's rest of eight reals", [](nlohmann::json *j) { Objects(j)[1]["self"][2] = std::string(64, '0'); },
         "not the description of a run"},
        {"a role beyond the roles", [](nlohmann::json *j) { Objects(j)[1]["role"] = 4; },
         "not the description of a run"},
        {"two aircraft", [](nlohmann::json *j) { Objects(j)[2]["role"] = int(ROLE_AIRCRAFT); },
         "not the description of a run"},
        {"a position of two reals", [](nlohmann::json *j) { Objects(j)[0]["position"] = std::string(16, '0'); },
         "not the description of a run"},
        {"layers that are not a list", [](nlohmann::json *j) { Objects(j)[1]["layers"] = 7; },
         "not the description of a run"},
        {"no scene", [](nlohmann::json *j) { (*j)["scene"].erase("plan"); }, "not the description of a run"},
        {"a folder above the output folder", [](nlohmann::json *j) { (*j)["folder"] = "../elsewhere"; },
         "the run's folder \"../elsewhere\" is not a folder inside the output folder"},
        {"a folder that climbs out on its way", [](nlohmann::json *j) { (*j)["folder"] = "pellan/../../x"; },
         "is not a folder inside the output folder"},
        {"a folder from the root", [](nlohmann::json *j) { (*j)["folder"] = "/tmp/x"; },
         "is not a folder inside the output folder"},
        {"the output folder itself", [](nlohmann::json *j) { (*j)["folder"] = ""; },
         "is not a folder inside the output folder"},
        {"no frame rate", [](nlohmann::json *j) { (*j)["frame_rate"] = 0; }, "a frame rate of 0, not 1 to 1000"},
        {"no watchdog", [](nlohmann::json *j) { (*j)["watchdog_s"] = 0; }, "a watchdog of 0 s"},
    };
    const std::string good = RunDescriptionText(BuiltinRun("flaps", "pellan", "out", "pellan/flaps"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.intent);
        // Each row parses the good text again, so its change is the only thing wrong with the
        // description and the refusal can be put down to it.
        nlohmann::json j = nlohmann::json::parse(good);
        c.change(&j);
        RunDescription d;
        std::string error;
        EXPECT_FALSE(ReadRunDescription(j.dump(), &d, &error));
        // rfind with position 0 can match only at the start, so this checks that the message opens
        // with the common words; the next line accepts the reason anywhere after them.
        EXPECT_EQ(error.rfind(name, 0), 0u) << error;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
    RunDescription d;
    std::string error;
    // Half of the text leaves the outer object unclosed, so it fails as JSON before any field is
    // looked at. This message is compared whole.
    EXPECT_FALSE(ReadRunDescription(good.substr(0, good.size() / 2), &d, &error));
    EXPECT_EQ(error, name + "not JSON");
    // The reals the rows above spoil, as Reals0 writes them, are taken when sound.
    nlohmann::json sound = nlohmann::json::parse(good);
    // The counterpart of the refused rows: the same digits with the right count of reals are
    // accepted. Without it, those rows could pass merely because the reader disliked "322bcc77"
    // itself.
    Reals0(&sound, "322bcc77");
    ASSERT_TRUE(ReadRunDescription(sound.dump(), &d, &error)) << error;
    // An exact comparison is right here, since the eight digits are the bits of the float 1e-8f
    // and nothing is rounded on the way.
    EXPECT_EQ(d.scene.objects[1].layers[0].pivot[0], 1e-8f);
    EXPECT_EQ(d.scene.objects[1].layers[0].mesh_max[2], 0.0f);
}

// What a described run left in its staging folder and its report.
struct Played {
    // Tells whether the run could be played, not whether it went well: a run that hits its trace
    // limit has ok true and a report with RUN_FAILED.
    bool ok = false;
    RunReport report;
    std::string dir;
    std::string error;
};

Played PlayDescribed(const RunDescription &d) {
    Played p;
    // The run is played from the description read back from its text, not from d, so a field lost
    // in writing or reading shows up in how the run behaves.
    RunDescription read;
    EXPECT_TRUE(ReadRunDescription(RunDescriptionText(d), &read, &p.error)) << p.error;
    p.ok = PlayDescribedRun(read, &p.report, &p.error);
    // The files are looked for in the staging folder, as playing a described run leaves them
    // there; nothing here moves them to the run's final folder.
    p.dir = StagingRunDir(d.out_dir, d.folder);
    return p;
}

bool Exists(const std::string &path) {
    // With an error code, exists returns false on a file system error instead of throwing. The
    // path is taken as UTF-8 on every platform through u8path.
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::u8path(path), ec);
}

TEST(RunDescription, ADescribedRunPlaysAsTheCallsSettingsAsk) {
    // One output folder serves the whole test, and the five flaps rows share pellan/flaps inside
    // it. The no-trace row comes after the default row, so it also needs a new run to leave no
    // calls.jsonl behind from the one before.
    const std::string out = FreshFolder("described-runs");
    const std::string jet = std::string(KRTA_SOURCE_DIR) + "/tests/sim/models/jet-with-mistakes.gltf";
    struct Case {
        const char *intent;
        const char *scenario;
        std::function<void(Settings *)> settings;
        std::function<void(const Played &)> expect;
    };
    const Case cases[] = {
        {"the default: the trace and the summary", "flaps", [](Settings *) {},
         [](const Played &p) {
             EXPECT_EQ(p.report.frame_rate, 60);
             EXPECT_TRUE(Exists(p.dir + "/calls.jsonl"));
             EXPECT_TRUE(Exists(p.dir + "/summary.json"));
             EXPECT_EQ(p.report.result, RUN_OK);
         }},
        {"no trace, at 30 frames a second", "flaps",
         [](Settings *s) {
             s->no_trace = true;
             s->frame_rate = 30;
         },
         [](const Played &p) {
             EXPECT_EQ(p.report.frame_rate, 30);
             EXPECT_FALSE(Exists(p.dir + "/calls.jsonl"));
             EXPECT_FALSE(Exists(p.dir + "/frames.jsonl"));
             EXPECT_TRUE(Exists(p.dir + "/summary.json"));
         }},
        {"byte sizes and world positions in the trace", "flaps",
         [](Settings *s) {
             s->with_sizes = true;
             s->with_world = true;
         },
         [](const Played &p) {
             // The quotes are part of the search, so it finds a JSON key and not the same words
             // inside some message.
             EXPECT_NE(ReadFile(p.dir + "/summary.json").find("\"bytes_in_use\""), std::string::npos);
             EXPECT_NE(ReadFile(p.dir + "/frames.jsonl").find("\"world\""), std::string::npos);
         }},
        {"a trace limit the run reaches", "full-flight", [](Settings *s) { s->max_output_mib = 1; },
         [](const Played &p) {
             EXPECT_EQ(p.report.result, RUN_FAILED);
             // Calling back() on an empty list is undefined, so the check comes first. The ASSERT
             // returns from this lambda only.
             ASSERT_FALSE(p.report.warnings.empty());
             EXPECT_EQ(p.report.warnings.back().name, "output-limit");
         }},
        {"a model that lacks layers: the call's coverage says what would have moved them", "flaps",
         [&](Settings *s) { s->scene_file = jet; },
         [](const Played &p) {
             EXPECT_EQ(p.report.result, RUN_INCOMPLETE_MODEL);
             ASSERT_FALSE(p.report.missing_layers.empty());
             EXPECT_EQ(p.report.missing_layers[0].name, "X_flap0301");
             // These commands can come only from the coverage handed over in the description,
             // which LearnMissingUses filled before the run was described.
             EXPECT_FALSE(p.report.missing_layers[0].commands.empty());
         }},
        {"the same model, strictly", "flaps",
         [&](Settings *s) {
             s->scene_file = jet;
             s->strict_model = true;
         },
         [](const Played &p) { EXPECT_EQ(p.report.result, RUN_FAILED); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.intent);
        Settings s;
        s.out_dir = out;
        s.aircraft = "pellan";
        s.plugin_dir = std::filesystem::path(BuiltPlugin("pellan")).parent_path().string();
        c.settings(&s);
        // What the call learns of the scene before its runs, learned here.
        const std::string plugin = BuiltPlugin("pellan");
        std::string error;
        std::set<std::string> names;
        Coverage coverage;
        // Only rows with a scene file of their own need a coverage. The others hand over an empty
        // one, and names stays empty for them as well.
        if (!s.scene_file.empty()) {
            names = LookedUpNames(plugin, "pellan", &error);
            SceneSource source;
            source.file = s.scene_file;
            source.looked_up = &names;
            ScenePlan scene;
            ASSERT_TRUE(LoadScene(source, "pellan", &scene, &error)) << error;
            // The order matters: SceneCoverage finds which layers the model lacks, then
            // LearnMissingUses adds to that same coverage what would have moved them.
            coverage = SceneCoverage(plugin, scene);
            ASSERT_TRUE(LearnMissingUses(plugin, "pellan", "pellan", &coverage, &error)) << error;
        }
        const BuiltinScenario *builtin = FindBuiltinScenario(c.scenario);
        ASSERT_NE(builtin, nullptr);
        const Scenario scenario = CallsScenario(c.scenario);
        SceneSource source;
        source.file = s.scene_file;
        source.looked_up = &names;
        ScenePlan scene;
        ASSERT_TRUE(LoadScene(source, "pellan", &scene, &error)) << error;
        const ScenarioLayers layers = LayersOn(scenario, scene);
        SceneKnowledge known;
        // All three are pointers to locals of this pass of the loop, so they must be set before
        // DescribeRun and stay in scope until it returns.
        known.scene = &scene;
        known.coverage = &coverage;
        known.layers = &layers;
        const RunDescription d = DescribeRun(s, "pellan", scenario, builtin->text, known, std::string("pellan/") + c.scenario);
        const Played p = PlayDescribed(d);
        ASSERT_TRUE(p.ok) << p.error;
        c.expect(p);
    }
    // A scenario that names a layer plays with the table the call resolved.
    const Played drive = PlayDescribed(TextRun(kDrive, "pellan", out, "pellan/drive"));
    ASSERT_TRUE(drive.ok) << drive.error;
    EXPECT_EQ(drive.report.result, RUN_OK);
    // The 40 comes from the line "send 40 @path 1000" of kDrive, so finding it shows that the
    // scenario was played past the line that names the layer.
    EXPECT_NE(ReadFile(drive.dir + "/summary.json").find("\"code\":40"), std::string::npos);
}

TEST(RunDescription, ADescribedRunThatCannotStartSaysWhy) {
    const std::string out = FreshFolder("described-refused");
    struct Case {
        const char *intent;
        // The changed descriptions still read back without complaint, as PlayDescribed expects;
        // the refusal comes from PlayDescribedRun, when it parses the text, builds the scene or
        // loads the plug-in.
        std::function<void(RunDescription *)> change;
        const char *message;
    };
    const Case cases[] = {
        {"a scenario text that does not parse", [](RunDescription *d) { d->scenario_text = "flaps sideways\n"; },
         "flaps.scn:1:"},
        {"a scene whose layer hangs from a layer the object lacks",
         [](RunDescription *d) { d->scene.objects[1].layers[0].parent = "nowhere"; },
         "its parent \"nowhere\" is not an earlier layer of the object"},
        {"a plug-in that is not there", [](RunDescription *d) { d->plugin_path = "/nowhere/pellan.so"; },
         "/nowhere/pellan.so"},
        {"a layer table made for another scene",
         [&](RunDescription *d) {
             *d = TextRun(kDrive, "pellan", out, "pellan/drive");
             // Moves the layer to place 100000 while the scene stays as it was, so the table and
             // the scene no longer agree. TextRun has replaced the whole description first,
             // because the flaps run has no table to spoil.
             d->layers.place_of["atl"] = 100000;
         },
         "the layer \"atl\" was resolved against another scene"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.intent);
        RunDescription d = BuiltinRun("flaps", "pellan", out, "pellan/flaps");
        c.change(&d);
        const Played p = PlayDescribed(d);
        EXPECT_FALSE(p.ok);
        EXPECT_NE(p.error.find(c.message), std::string::npos) << p.error;
    }
}

// A report with every kind of finding the terminal shows: failed and not checkable checks,
// warnings, repeated host errors (one not UTF-8), missing layers with and without commands.
RunReport FindingsReport() {
    RunReport r;
    r.deliverable = "tiny_plugin";
    r.scenario = "caf\xc3\xa9";
    r.source = "caf\xc3\xa9.scn";
    r.title = "a \"title\"";
    r.frame_rate = 25;
    r.simulated_ms = 1234;
    r.frames = 32;
    // Above 2^32, so a count cut to 32 bits would come back as 705032704 and fail the comparison
    // in the test below.
    r.host_calls = 5000000000ull;
    // Both records are filled by position, so reordering the fields of the struct changes what the
    // numbers mean. They differ in their first, second and fifth values, which lets a reader that
    // mixed the two up be noticed.
    r.memory = {3, 4096, 9, 2, 6, 8192, 1};
    r.memory_after_terminate = {1, 64, 9, 2, 8, 8192, 1};
    r.host_errors = {"KRTA_FreeMemory: unknown block 0x10", "KRTA_FreeMemory: unknown block 0x10", "name \xff"};
    r.checks = {{"memory", CHECK_FAILED, 7, "1 block left"}, {"gear-travel", CHECK_PASSED, -1, ""},
                {"fan-transparency", CHECK_NOT_CHECKABLE, -1, "needs Z_e2high, which the model lacks"},
                {"beacon-period", CHECK_NOT_APPLICABLE, -1, ""}};
    r.warnings = {{"output-limit", 30, "the trace reached 1 MiB"}};
    SentCommand init;
    init.code = -1;
    SentCommand flaps;
    flaps.frame = 1;
    flaps.time_ms = 40;
    flaps.line = 2;
    flaps.text = "flaps 30";
    flaps.code = 23;
    flaps.result = 1;
    // Starts as a copy of flaps, so the result of 1 carries over; the lines below replace the
    // rest. At 25 frames a second a frame lasts 40 ms, which gives frame 1 the time 40 and frame 9
    // the time 360.
    SentCommand lights = flaps;
    lights.frame = 9;
    lights.time_ms = 360;
    lights.line = 4;
    lights.text = "front-lights on";
    lights.code = 34;
    r.commands = {init, flaps, flaps, lights};
    // The numbers in braces are places in r.commands: 1 is the first flaps 30 and 3 is
    // front-lights on. Z_e2high has no command but a clock count of 1, the case where no command
    // can be named. Changing the command list means changing these places.
    r.missing_layers = {{"X_flap0301", {1, 3}, 0}, {"Z_e2high", {}, 1}, {"ldlightml", {3}, 0}};
    // Has to agree with the checks above, where one is CHECK_FAILED; nothing here works it out
    // from them.
    r.failed = 1;
    r.result = RUN_FAILED;
    return r;
}

TEST(ReportRecord, TheCallsWordsAndIndexEntryAreTheSameFromTheAnsweredReport) {
    struct Case {
        const char *intent;
        std::function<RunReport()> report;
        const char *folder;
    };
    const Case cases[] = {
        {"a clean run of a deliverable", [] { return PlayScenario(ParsedBuiltin("gear"), "pellan", 60); },
         "pellan/gear"},
        {"a run in a folder of another name", [] { return PlayScenario(ParsedBuiltin("beacons"), "durro", 30); },
         "durro/beacons-2"},
        {"every kind of finding", FindingsReport, "tiny_plugin/caf\xc3\xa9"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.intent);
        const RunReport r = c.report();
        RunReport read;
        std::string error;
        ASSERT_TRUE(ReadReportRecord(ReportRecordText(r), "r", &read, &error)) << error;
        // What must match is the text the terminal shows, so the record is free to leave out parts
        // of the report that no output uses.
        EXPECT_EQ(ReportText(read, c.folder), ReportText(r, c.folder));
        EXPECT_EQ(IndexText(r.frame_rate, {EntryOfReport(read, c.folder)}),
                  IndexText(r.frame_rate, {EntryOfReport(r, c.folder)}));
        EXPECT_EQ(read.host_calls, r.host_calls);
        EXPECT_EQ(read.memory.peak_bytes_in_use, r.memory.peak_bytes_in_use);
        EXPECT_EQ(read.memory_after_terminate.frees, r.memory_after_terminate.frees);
        // The commands the missing layers name, each as it was sent.
        ASSERT_EQ(read.missing_layers.size(), r.missing_layers.size());
        for (size_t m = 0; m < r.missing_layers.size(); ++m) {
            ASSERT_EQ(read.missing_layers[m].commands.size(), r.missing_layers[m].commands.size());
            for (size_t k = 0; k < r.missing_layers[m].commands.size(); ++k) {
                // Each side is looked up through its own list of places. The answered report may
                // therefore number its commands differently, so long as each place leads to the
                // same command.
                const SentCommand &a = read.commands[read.missing_layers[m].commands[k]];
                const SentCommand &b = r.commands[r.missing_layers[m].commands[k]];
                EXPECT_EQ(a.frame, b.frame);
                EXPECT_EQ(a.time_ms, b.time_ms);
                EXPECT_EQ(a.line, b.line);
                EXPECT_EQ(a.text, b.text);
                EXPECT_EQ(a.code, b.code);
                EXPECT_EQ(a.result, b.result);
            }
        }
    }
    // The index entry of a failed run counts and names its failed checks.
    const IndexEntry e = EntryOfReport(FindingsReport(), "tiny_plugin/x");
    EXPECT_EQ(e.checks_failed, 1);
    // Only the failed check is named; fan-transparency, which could not be checked, stays out of
    // both the count and the names.
    EXPECT_EQ(e.failed_checks, "memory");
    // Repeats count: the same message given twice and the one with the byte ff make 3, though
    // there are only two different texts.
    EXPECT_EQ(e.host_errors, 3);
    // The order is that of the report. The extra parentheses keep the macro from taking the commas
    // inside the braces as breaks between its arguments.
    EXPECT_EQ(e.missing_layers, (std::vector<std::string>{"X_flap0301", "Z_e2high", "ldlightml"}));
}

}  // namespace
