// Scene files: what a bad one is told, and a good one playing like the default scene; runs that
// cannot start, and host errors failing a run.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "host/stand_in.h"
#include "sim/text/text.h"
#include "sim/scene/scene_plan.h"
#include "sim/scene/scene_info.h"
#include "sim/scene/builtin_models.h"
#include "sim/scene/gltf_scene.h"
#include "sim/scene/load_scene.h"

#include "tests/sim/sim_support.h"

namespace {

// Follows scene descriptions from text on disk to a built host and on to a played run. WriteScene
// puts a text into a file, LoadSceneFile or LoadScene turns the file into a ScenePlan, BuildScene
// makes layers in a host from the plan, and RunScenario plays a scenario on it. Each stage has its
// own refusals: the loader names the file and the field, the builder names the layer, and the run
// either does not start or ends with a report marked as failed. Tests that create a host
// themselves also destroy it, and a plan handed to a run by pointer has to stay alive until the
// run returns.
std::string WriteScene(const std::string &name, const std::string &text) {
    const std::string path = FreshFolder("scene-" + name) + "/scene.json";
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // a caller opens the path. Binary mode keeps the bytes as given, without turning newlines into
    // pairs on Windows.
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

TEST(SceneFile, BadFilesAreToldWhatIsWrong) {
    struct Case {
        const char *intent;
        const char *text;
        // Only a piece of the message. Several texts are also wrong in a second way, since they
        // have no aircraft, so the piece shows which mistake is reported first.
        const char *message_part;
    };
    // Mistakes inside an object come before the count of roles: the layer without a name belongs
    // to an object without a role, yet the message is about the layer and not about the absent
    // aircraft. Objects are counted from 1 in messages, so the first one is "object 1". An
    // aircraft is required exactly once, while a tug may be left out.
    const Case cases[] = {
        {"not JSON", "{\"objects\": [", "not valid JSON"},
        {"no objects array", "{\"things\": []}", "an \"objects\" array"},
        {"object without a name", "{\"objects\": [{\"role\": \"aircraft\"}]}", "object 1: each object needs a \"name\""},
        {"unknown role", "{\"objects\": [{\"name\": \"a\", \"role\": \"boat\"}]}", "\"role\" must be"},
        {"position of two numbers", "{\"objects\": [{\"name\": \"a\", \"position\": [1, 2]}]}", "\"position\" must be three numbers"},
        {"default layers for scenery", "{\"objects\": [{\"name\": \"a\", \"layers\": \"default\"}]}", "is for the aircraft and the tug"},
        {"layer without a name", "{\"objects\": [{\"name\": \"a\", \"layers\": [{\"pivot\": [0,0,0]}]}]}", "each layer needs a \"name\""},
        {"no aircraft", "{\"objects\": [{\"name\": \"atl\", \"role\": \"tug\"}]}", "exactly one object with the role aircraft, found 0"},
        {"two aircraft", "{\"objects\": [{\"name\": \"a\", \"role\": \"aircraft\"}, {\"name\": \"b\", \"role\": \"aircraft\"}]}", "exactly one object with the role aircraft, found 2"},
        {"two tugs", "{\"objects\": [{\"name\": \"a\", \"role\": \"aircraft\"}, {\"name\": \"t\", \"role\": \"tug\"}, {\"name\": \"u\", \"role\": \"tug\"}]}", "at most one object with the role tug, found 2"},
        {"level not a number", "{\"objects\": [{\"name\": \"a\", \"layers\": [{\"name\": \"l\", \"level\": \"hi\"}]}]}", "layer \"l\": \"level\" must be a number"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.intent);
        const std::string path = WriteScene("bad", c.text);
        ScenePlan plan;
        std::string error;
        EXPECT_FALSE(LoadSceneFile(path, "pellan", &plan, &error));
        // A prefix test: a backward search from position 0 can match only at the start. Every
        // refusal has to lead with the path, so that a user with several files knows which one is
        // meant.
        EXPECT_EQ(error.rfind(path + ": ", 0), 0u) << error;
        EXPECT_NE(error.find(c.message_part), std::string::npos) << error;
    }
}

// A scene file says its format; one without it is of format 1, as files written before the
// field was are. Any other is refused, naming the file, what it says and what is read.
TEST(SceneFile, TheFormatIsCheckedAndItsAbsenceReadsAsOne) {
    struct Case {
        const char *intent;
        // Pasted into the file as raw JSON, so the quotes belong to the value: 1 is a number and
        // "1" with its quotes is a string, which is refused.
        const char *format;   // the field as written; null: none
        const char *refused;  // what the message says after the path; null: accepted
    };
    // The same ending for every refused value, so each row holds only the part that differs and
    // the whole message can be compared.
    const char *const reads = ", but this krta-sim reads scene files of format 1 (a file of another version)";
    // The type counts as well as the value: 1.0 equals one but is a real, and is refused.
    // 18446744073709551617 is 2 to the power 64 plus 1, more than a 64-bit integer holds, so it is
    // read as a double and comes back in the message as 1.8446744073709552e+19.
    const Case cases[] = {
        {"no format: an author's file from before", nullptr, nullptr},
        {"format 1", "1", nullptr},
        {"a later format", "2", "\"format\" 2"},
        {"the number as a string", "\"1\"", "\"format\" \"1\""},
        {"a negative number", "-1", "\"format\" -1"},
        {"zero", "0", "\"format\" 0"},
        {"a real that equals one", "1.0", "\"format\" 1.0"},
        {"beyond any integer", "18446744073709551617", "\"format\" 1.8446744073709552e+19"},
        {"an object", "{\"major\": 1}", "\"format\" of type object"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.intent);
        // With a null format nothing is added and the file simply starts with "objects"; otherwise
        // the field comes first, followed by its comma.
        const std::string field = c.format ? std::string("\"format\": ") + c.format + ", " : "";
        const std::string path = WriteScene("format", "{" + field + R"("objects": [
            {"name": "pellan", "role": "aircraft", "layers": "default"}]})");
        ScenePlan plan;
        std::string error;
        const bool read = LoadSceneFile(path, "pellan", &plan, &error);
        if (!c.refused) {
            EXPECT_TRUE(read) << error;
            EXPECT_EQ(plan.objects.size(), 1u);
            // An accepted row has no message to compare, and its null refused text must not reach
            // the string built below.
            continue;
        }
        EXPECT_FALSE(read);
        EXPECT_EQ(error, path + ": " + c.refused + reads);
    }
    // A file of another format is told so even when the rest is not what format 1 holds.
    const std::string path = WriteScene("format", R"({"format": 3, "scene": {}})");
    ScenePlan plan;
    std::string error;
    EXPECT_FALSE(LoadSceneFile(path, "pellan", &plan, &error));
    EXPECT_EQ(error, path + ": \"format\" 3" + reads);
}

// The names of a plan's objects, in order.
std::vector<std::string> ObjectNames(const ScenePlan &plan) {
    std::vector<std::string> names;
    for (const SceneObjectPlan &object : plan.objects) names.push_back(object.name);
    return names;
}

// One LoadScene for every kind of scene: the file's name chooses the reader, and what the
// source says reaches it.
TEST(LoadScene, TheFileChoosesTheReader) {
    const std::string dir = FreshFolder("load-scene");
    size_t size = 0;
    const unsigned char *model = BuiltinModel("pellan.glb", &size);
    // Fatal, because the next line writes from this pointer.
    ASSERT_NE(model, nullptr);
    // The length is passed on because a binary model can hold zero bytes, where writing it as a
    // string would stop. The extension is in capitals on purpose, for the row that checks that
    // case does not matter.
    std::ofstream(dir + "/pellan.GLB", std::ios::binary).write(reinterpret_cast<const char *>(model), size);
    std::ofstream(dir + "/scene.json", std::ios::binary)
        << "{\"objects\": [{\"name\": \"plane\", \"role\": \"aircraft\"}]}";
    // The same text as scene.json under a model's name. One is accepted and the other refused,
    // which shows that the name chooses the reader and not the content.
    std::ofstream(dir + "/scene.gltf", std::ios::binary)
        << "{\"objects\": [{\"name\": \"plane\", \"role\": \"aircraft\"}]}";
    const ScenePlan builtin = DefaultScenePlan("pellan");
    // Calls the model reader directly to get the expected objects, so the row below checks that
    // LoadScene gives the same result by way of the file name. The lambda returns a plan, and
    // ASSERT macros work only in functions that return nothing, hence EXPECT.
    const ScenePlan from_model = [&] {
        ScenePlan plan;
        std::string error;
        GltfOptions options;
        EXPECT_TRUE(LoadGltfScene(dir + "/pellan.GLB", options, &plan, &error)) << error;
        return plan;
    }();
    struct Case {
        const char *intent;
        std::string file, aircraft_node;
        // Doubles as the verdict: an empty list means that the load must fail, so a row can't
        // expect an accepted scene without objects.
        std::vector<std::string> objects;   // empty: refused
        const char *message_part;           // for a refusal
    };
    // An empty file name is not an error but asks for the built-in scene. The row with
    // "no-such-node" fails only if the node name gets through to the model reader, which repeats
    // it in its message.
    const Case cases[] = {
        {"no file: the built-in scene", "", "", ObjectNames(builtin), ""},
        {"a JSON scene file", dir + "/scene.json", "", {"plane"}, ""},
        {"a glTF model, its extension in any case", dir + "/pellan.GLB", "", ObjectNames(from_model), ""},
        {"a .gltf name is read as a model, not as a scene file", dir + "/scene.gltf", "", {}, "scene.gltf"},
        {"the aircraft node named reaches the model reader", dir + "/pellan.GLB", "no-such-node", {},
         "or name it \"no-such-node\""},
        {"a missing file is named", dir + "/absent.json", "", {}, "absent.json"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.intent);
        SceneSource source;
        source.file = c.file;
        source.aircraft_node = c.aircraft_node;
        ScenePlan plan;
        std::string error;
        const bool ok = LoadScene(source, "pellan", &plan, &error);
        // Compares success with what the row expects in both directions, so a wrongly accepted
        // file fails as well as a wrongly refused one.
        EXPECT_EQ(ok, !c.objects.empty()) << error;
        if (ok) EXPECT_EQ(ObjectNames(plan), c.objects);
        else EXPECT_NE(error.find(c.message_part), std::string::npos) << error;
    }
}

TEST(SceneFile, ScenesThatCannotBeBuiltAreRefused) {
    struct Case {
        const char *intent;
        const char *text;
        const char *message_part;
    };
    // Layer x names y as its parent, but y comes after it. Layers are made in file order, so the
    // parent has to be there already.
    const Case cases[] = {
        {"parent not earlier", "{\"objects\": [{\"name\": \"a\", \"role\": \"aircraft\", \"layers\": [{\"name\": \"x\", \"parent\": \"y\"}, {\"name\": \"y\"}]}]}", "its parent \"y\" is not an earlier layer"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.intent);
        ScenePlan plan;
        std::string error;
        // Loading must succeed here: the order of parents is checked when the scene is built, not
        // when the file is read, so the refusal has to come from BuildScene.
        ASSERT_TRUE(LoadSceneFile(WriteScene("unbuildable", c.text), "pellan", &plan, &error)) << error;
        const uint32_t host = krta_host_create();
        SceneHandles handles;
        EXPECT_FALSE(BuildScene(host, plan, &handles, &error));
        EXPECT_NE(error.find(c.message_part), std::string::npos) << error;
        // Reached even when the checks above fail, since they are EXPECTs and do not leave the
        // loop.
        krta_host_destroy(host);
    }
}

// A scene file of one aircraft object with the given layers (JSON array text).
std::string AircraftWithLayers(const std::string &layers) {
    return "{\"objects\": [{\"name\": \"a\", \"role\": \"aircraft\", \"layers\": " + layers + "}]}";
}

// Hostile scene files: numbers a float cannot hold, names the host cannot hold, and text that
// a message must not echo whole. Each is refused with a message naming the field or layer.
TEST(SceneFile, HostileFilesAreRefusedNamingThePlace) {
    struct Case {
        const char *intent;
        std::string text;
        const char *message_part;
    };
    // Well over the 256 characters allowed, and long enough to show whether a message repeats the
    // whole name.
    const std::string long_name(10000, 'n');
    const Case cases[] = {
        {"pivot beyond a float", AircraftWithLayers(R"([{"name": "l", "pivot": [0, 1e39, 0]}])"),
         "layer \"l\": \"pivot\"[1] is beyond the range of a single-precision real"},
        {"position beyond a float", R"({"objects": [{"name": "a", "position": [1e308, 0, 0]}]})",
         "\"position\"[0] is beyond the range"},
        {"negative size beyond a float", AircraftWithLayers(R"([{"name": "l", "size": [1, 1, -4e38]}])"),
         "\"size\"[2] is beyond the range"},
        {"level beyond a float", AircraftWithLayers(R"([{"name": "l", "level": 3.5e38}])"),
         "\"level\" is beyond the range"},
        {"NUL in a layer name", AircraftWithLayers(R"([{"name": "a\u0000b"}])"),
         "\"name\" \"a\\x00b\" holds a NUL character"},
        {"NUL in an object name", R"({"objects": [{"name": "x\u0000"}]})",
         "object 1: \"name\" \"x\\x00\" holds a NUL character"},
        {"name too long", AircraftWithLayers("[{\"name\": \"" + long_name + "\"}]"),
         "is longer than 256 characters"},
        {"empty name", AircraftWithLayers(R"([{"name": ""}])"), "\"name\" \"\" is empty"},
        {"parent name with a NUL", AircraftWithLayers(R"([{"name": "l", "parent": "p\u0000"}])"),
         "layer \"l\": \"parent\" \"p\\x00\" holds a NUL character"},
        {"unpaired surrogate escape", AircraftWithLayers(R"([{"name": "\ud83d"}])"),
         "not valid JSON"},
        {"a number beyond a double", AircraftWithLayers(R"([{"name": "l", "level": 444444e444}])"),
         "not valid JSON: [json.exception.out_of_range.406] number overflow"},
        {"bytes that are not UTF-8", AircraftWithLayers("[{\"name\": \"\xff\xfe\"}]"),
         "not valid JSON"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.intent);
        const std::string path = WriteScene("hostile", c.text);
        ScenePlan plan;
        std::string error;
        EXPECT_FALSE(LoadSceneFile(path, "pellan", &plan, &error));
        EXPECT_EQ(error.rfind(path + ": ", 0), 0u) << error;
        EXPECT_NE(error.find(c.message_part), std::string::npos) << error;
        // The path is left out of the limit because its length depends on where the test folder
        // lies. The name of 10000 characters fails this if it is quoted whole.
        EXPECT_LT(error.size(), path.size() + 400) << "a message quotes only an excerpt";
    }
}

// Names beyond 7-bit text keep every byte through the host's wide names and back, on the
// 16-bit wide text of Windows (surrogate pairs) as on the 32-bit one of Linux.
TEST(SceneFile, NamesRoundTripThroughTheHost) {
    // The first two are U+1F6E9 and U+1F680. In 16-bit wide text both start with the same
    // surrogate, D83D, and differ only in the second, so a conversion that loses half a pair would
    // mix them up. U+10FFFF is the last code point there is, and the final name holds a quote and
    // a backslash.
    const char *names[] = {"\xF0\x9F\x9B\xA9", "\xF0\x9F\x9A\x80", "caf\xC3\xA9", "\xE2\x82\xAC",
                           "\xF4\x8F\xBF\xBF", "a\"b\\c"};
    std::string layers = "[";
    for (const char *name : names) {
        std::string quoted;
        for (const char *c = name; *c; ++c) {
            // Quote and backslash need a backslash in front inside a JSON string; the other bytes
            // go in unchanged, UTF-8 included.
            if (*c == '"' || *c == '\\') quoted += '\\';
            quoted += *c;
        }
        // The text starts as "[", so a length above 1 means that a layer is already there and a
        // comma is due.
        layers += std::string(layers.size() > 1 ? "," : "") + "{\"name\": \"" + quoted + "\"}";
    }
    const std::string path = WriteScene("names", AircraftWithLayers(layers + "]"));
    ScenePlan plan;
    std::string error;
    ASSERT_TRUE(LoadSceneFile(path, "pellan", &plan, &error)) << error;
    const uint32_t host = krta_host_create();
    SceneHandles handles;
    ASSERT_TRUE(BuildScene(host, plan, &handles, &error)) << error;
    std::vector<uint32_t> found;
    for (const char *name : names) {
        SCOPED_TRACE(name);
        const std::wstring wide = WideText(name);
        const uint32_t layer = krta_find_layer(host, 0, wide.c_str());
        ASSERT_NE(layer, 0u);
        // Finding some layer is not enough: two names that became alike on the way would both lead
        // to the first of them.
        for (uint32_t other : found) EXPECT_NE(layer, other) << "each name finds its own layer";
        found.push_back(layer);
        wchar_t back[64] = {};
        ASSERT_EQ(krta_layer_name(host, layer, back, 64), 1);
        // Compares the bytes with the ones the file was written from, which closes the circle from
        // UTF-8 to wide text and back.
        EXPECT_EQ(NarrowText(back), name);
    }
    krta_host_destroy(host);
}

// Limits on nesting: a layer deeper than SCENE_MAX_DEPTH is refused by name, and a chain just
// within it builds (in a time linear in its length; a benchmark script measures it).
// Trace ids stay unique when a layer's own name looks like the id of a repeated name.
TEST(SceneFile, LayerIdsStayUniqueWhereANameLooksLikeARepeat) {
    struct Case {
        const char *intent;
        std::vector<std::string> names;  // layers of the aircraft, in order
        std::vector<std::string> ids;    // the ids they get
    };
    // The first layer of a name keeps it, and each repeat gets # and a number, passing over any id
    // that is a layer's own name. In the last row the second x becomes x#2, and the third finds
    // x#3 taken by the layer after it and becomes x#4. A name later in the list counts too, so all
    // names have to be known before the first repeat gets its id.
    const Case cases[] = {
        {"a plain repeat", {"x", "x"}, {"x", "x#2"}},
        {"a later layer named like the repeat", {"x", "x", "x#2"}, {"x", "x#3", "x#2"}},
        {"an earlier layer named like the repeat", {"x#2", "x", "x"}, {"x#2", "x", "x#3"}},
        {"three of a name beside one like the second repeat",
         {"x", "x", "x", "x#3"},
         {"x", "x#2", "x#4", "x#3"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.intent);
        std::string layers = "[";
        for (const std::string &name : c.names)
            layers += (layers.size() > 1 ? ", " : "") + std::string("{\"name\": \"") + name + "\"}";
        ScenePlan plan;
        std::string error;
        ASSERT_TRUE(LoadSceneFile(WriteScene("repeats", AircraftWithLayers(layers + "]")),
                                  "pellan", &plan, &error))
            << error;
        const uint32_t host = krta_host_create();
        SceneHandles handles;
        ASSERT_TRUE(BuildScene(host, plan, &handles, &error)) << error;
        SceneInfo info;
        ReadSceneInfo(host, handles, &info);
        // The names and ids are read after this, so SceneInfo has to hold its own copies.
        krta_host_destroy(host);
        std::vector<std::string> ids;
        // Leaves out the aircraft object "a" and any other layer whose name does not start with x,
        // so only the ids of the row's own layers are compared. Names and ids share one index.
        for (size_t i = 0; i < info.names.size(); ++i)
            if (info.names[i].rfind("x", 0) == 0) ids.push_back(info.ids[i]);
        EXPECT_EQ(ids, c.ids);
    }
}

TEST(SceneFile, NestingBeyondTheLimitIsRefused) {
    ScenePlan plan;
    SceneObjectPlan aircraft;
    aircraft.name = "a";
    aircraft.role = ROLE_AIRCRAFT;
    // Builds one long chain, each layer the child of the one before. The plan is made in memory,
    // so only BuildScene is tested and no huge file has to be parsed.
    for (int i = 0; i < SCENE_MAX_DEPTH; ++i) {
        SceneLayerPlan layer;
        layer.name = "L" + std::to_string(i);
        if (i > 0) layer.parent = "L" + std::to_string(i - 1);
        aircraft.layers.push_back(layer);
    }
    plan.objects.push_back(aircraft);
    std::string error;
    const uint32_t host = krta_host_create();
    SceneHandles handles;
    EXPECT_FALSE(BuildScene(host, plan, &handles, &error));
    // The object takes one level itself, so of the 100000 layers L0 to L99999 just the last lies
    // too deep. The numbers are written out here, so a change of SCENE_MAX_DEPTH needs a change of
    // this text.
    EXPECT_NE(error.find("layer \"L99999\" would lie more than 100000 levels"), std::string::npos)
        << error;
    krta_host_destroy(host);

    // One layer fewer brings the chain exactly to the limit, so the two builds test both sides of
    // it.
    plan.objects[0].layers.pop_back();
    // A new host, so that the count below comes from this build alone and not from anything the
    // refused one left behind.
    const uint32_t again = krta_host_create();
    EXPECT_TRUE(BuildScene(again, plan, &handles, &error)) << error;
    // 99999 layers, the aircraft object and the root make 100001, which is the limit plus 1.
    EXPECT_EQ(krta_layer_count(again), uint32_t(SCENE_MAX_DEPTH + 1)) << "root, object, layers";
    krta_host_destroy(again);
}

// A scene file that spells out the schematic scene, plus scenery, plays the gear run exactly as
// the schematic scene does.
TEST(SceneFile, DefaultLayersInAFilePlayLikeTheSchematicScene) {
    // The hangar comes last on purpose: its three extra layers then follow the shared ones, and
    // the same index means the same layer in both reports.
    const std::string path = WriteScene("default-like", R"({"objects": [
        {"name": "approach"},
        {"name": "durro", "role": "aircraft", "parent": "approach", "layers": "default"},
        {"name": "atl", "role": "tug", "layers": "default"},
        {"name": "Slip", "role": "slip"},
        {"name": "hangar", "position": [40, 0, -60],
         "layers": [{"name": "roof", "pivot": [0, 12, 0], "size": [50, 1, 40]},
                    {"name": "lamp", "parent": "roof", "level": 2.5}]}]})");
    ScenePlan plan;
    std::string error;
    ASSERT_TRUE(LoadSceneFile(path, "durro", &plan, &error)) << error;
    RunOptions options;
    options.deliverable = "durro";
    options.plugin_path = BuiltPlugin("durro");
    // Only the address is kept in the options, so the plan must outlive the run. The same options
    // are used again below with just this pointer changed, which leaves the scene as the only
    // difference between the two runs.
    options.scene = &plan;
    RunReport from_file;
    ASSERT_TRUE(RunScenario(ParsedBuiltin("gear"), options, {}, &from_file, &error)) << error;
    const ScenePlan schematic = SchematicScenePlan("durro");
    options.scene = &schematic;
    RunReport builtin;
    ASSERT_TRUE(RunScenario(ParsedBuiltin("gear"), options, {}, &builtin, &error)) << error;
    EXPECT_FALSE(from_file.failed);
    // The extra scenery must not add a single host call during the run.
    EXPECT_EQ(from_file.host_calls, builtin.host_calls);
    // Fatal, because the loop uses one index for both reports.
    ASSERT_EQ(from_file.layer_ids.size(), builtin.layer_ids.size() + 3);  // hangar, roof, lamp
    for (size_t i = 0; i < builtin.layer_ids.size(); ++i) {
        SCOPED_TRACE(builtin.layer_ids[i]);
        EXPECT_EQ(from_file.layer_ids[i], builtin.layer_ids[i]);
        // Compares the three floats bit for bit, which is stricter than ==: even 0 and -0 would
        // count as different.
        EXPECT_EQ(0, memcmp(from_file.final_layers[i].rotation, builtin.final_layers[i].rotation,
                            sizeof(float) * 3));
    }
    EXPECT_EQ(from_file.final_layers.back().level, 2.5f);
    // The lamp gives no pivot of its own, so its height is that of the hangar, 0, plus that of its
    // parent, the roof, 12.
    EXPECT_EQ(from_file.final_layers.back().world[1], 12.0f);
}

// Names beyond U+FFFF, and a long one, keep every byte from the scene file through the host and
// a @layer: lookup to the trace, on either build: the landing run moves the layer the token
// names, not another whose name a lossy conversion would make the same.
TEST(SimRun, NamesRoundTripFromSceneFileToTrace) {
    const std::string plane = "\xF0\x9F\x9B\xA9", rocket = "\xF0\x9F\x9A\x80";
    std::string long_name;
    // Chosen to lie between two ways of counting: 250 characters stay within the limit of 256, but
    // 500 bytes would not, so a limit counted in bytes would refuse this file.
    for (int i = 0; i < 250; ++i) long_name += "\xC3\xA9";  // 250 characters, 500 bytes
    // The plane stands before the rocket in the list, so a lookup that took the two names for the
    // same would find the plane first and move the wrong layer.
    const std::string path = WriteScene("unicode", R"({"objects": [
        {"name": "pellan", "role": "aircraft", "layers": "default"},
        {"name": "Slip", "role": "slip"},
        {"name": "props", "layers": [{"name": ")" + plane + R"("}, {"name": ")" + rocket +
                                                   R"("}, {"name": ")" + long_name + R"("}]}]})");
    ScenePlan plan;
    std::string error;
    ASSERT_TRUE(LoadSceneFile(path, "pellan", &plan, &error)) << error;
    Scenario scenario;
    ScenarioError parse_error;
    // Param1 is 1, the layer token is param2 and 300 is param3. The wait gives the run time in
    // which to move the layer.
    ASSERT_TRUE(ParseScenario("send 42 1 @layer:" + rocket + " 300\nwait 1s\n", "names.scn",
                              &scenario, &parse_error))
        << FormatScenarioError(parse_error);
    scenario.name = "names";
    scenario.source = "names.scn";
    RunOptions options;
    options.deliverable = "pellan";
    options.plugin_path = BuiltPlugin("pellan");
    options.scene = &plan;
    RunFilesOptions files;
    files.dir = FreshFolder("unicode-run");
    RunReport report;
    ASSERT_TRUE(RunScenarioWithFiles(scenario, options, files, &report, &error)) << error;
    // -1 stands for not found. The ASSERTs after the loop rule it out before the values are used
    // as indices, where -1 would turn into a huge number.
    int plane_at = -1, rocket_at = -1, long_at = -1;
    for (size_t i = 0; i < report.layer_ids.size(); ++i) {
        if (report.layer_ids[i] == plane) plane_at = int(i);
        if (report.layer_ids[i] == rocket) rocket_at = int(i);
        if (report.layer_ids[i] == long_name) long_at = int(i);
    }
    ASSERT_GE(plane_at, 0);
    ASSERT_GE(rocket_at, 0);
    ASSERT_GE(long_at, 0) << "a long name is kept whole";
    EXPECT_NE(report.final_layers[size_t(rocket_at)].translation[2], 0.0f) << "the run moved it";
    EXPECT_EQ(report.final_layers[size_t(plane_at)].translation[2], 0.0f) << "not this one";
    const std::string summary = ReadFile(files.dir + "/summary.json");
    for (const std::string &name : {plane, rocket, long_name})
        EXPECT_NE(summary.find("\"" + name + "\""), std::string::npos) << "written byte for byte";
}

TEST(SimRun, APluginThatDoesNotLoadIsReported) {
    RunOptions options;
    options.deliverable = "pellan";
    // Nothing is written to this folder, so the file does not exist there and loading it must
    // fail.
    options.plugin_path = FreshFolder("no-plugin") + "/absent.so";
    RunReport report;
    std::string error;
    // A plug-in that can't be loaded means that there is no run at all, so the call itself returns
    // false. This differs from a run that plays and then counts as failed, as in the next test.
    EXPECT_FALSE(RunScenario(ParsedBuiltin("flaps"), options, {}, &report, &error));
    EXPECT_NE(error.find("cannot load the plug-in"), std::string::npos) << error;
}

// The landing run moves whatever layer param2 names; handle 999 is none, and the host records
// an error for every move of it: the run fails.
TEST(SimRun, HostErrorsFailTheRun) {
    Scenario scenario;
    ScenarioError parse_error;
    // The parser takes 999 as a plain number, because it does not know which handles exist. Only
    // the host can find out, once the run moves the layer during the wait.
    ASSERT_TRUE(ParseScenario("send 42 1 999 1000\nwait 100ms\n", "bad-layer.scn", &scenario,
                              &parse_error));
    scenario.name = "bad-layer";
    const RunReport report = PlayScenario(scenario, "durro", 60);
    // Fatal, because the next line reads the first error.
    ASSERT_FALSE(report.host_errors.empty());
    EXPECT_NE(report.host_errors[0].find("999"), std::string::npos) << report.host_errors[0];
    EXPECT_TRUE(report.failed);
}

}  // namespace
