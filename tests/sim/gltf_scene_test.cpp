// glTF models as scenes: the layer tree, pivots, rests and levels a small model gives; what a
// bad model is told; the built-in models carrying every layer their deliverable looks up and
// playing a scenario cleanly.
#include <gtest/gtest.h>

#include <math.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "sim/scene/builtin_models.h"
#include "sim/scene/gltf_scene.h"
#include "tests/sim/sim_support.h"

namespace {

using nlohmann::json;

// 36 bytes: one triangle's three positions, as a data URI.
const char kTriangleUri[] =
    "data:application/octet-stream;base64,AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAgD8AAAAA";

// A small model: the aircraft "jet" 2 m up, its wing turned 90 degrees about y and scaled,
// a flap under the wing, a lamp with a level, and scenery outside any object.
json SmallModel() {
    // The sine and cosine of 45 degrees, half the wing's turn: the quaternion (0, s, 0, s), in
    // glTF's order x, y, z, w, turns by 90 degrees about y.
    const double s = sqrt(0.5);
    // The tests below change nodes by index, so their order matters: 0 jet, 1 wing, 2 flap, 3
    // lamp, 4 unused, 5 hangar. The scene's roots are 0 and 5, and node 4 hangs under nothing
    // until a test gives it a parent. The one buffer holds three positions of three 4-byte floats,
    // 36 bytes, and its view and accessor use all of them, so any growth in a count, offset or
    // length runs past an end.
    return json{
        {"asset", {{"version", "2.0"}}},
        {"scene", 0},
        {"scenes", json::array({{{"nodes", {0, 5}}}})},
        {"nodes", json::array({
            {{"name", "jet"}, {"translation", {0, 2, 0}}, {"children", {1, 3}},
             {"extras", {{"krta", {{"role", "aircraft"}}}}}},
            {{"name", "wing"}, {"translation", {1, 0, 0}}, {"rotation", {0, s, 0, s}},
             {"scale", {2, 2, 2}}, {"children", {2}}, {"mesh", 0}},
            {{"name", "flap"}, {"translation", {0, 0, 2}}, {"mesh", 0}},
            {{"name", "lamp"}, {"translation", {0, 1, -3}}, {"extras", {{"krta", {{"level", 2.5}}}}}},
            {{"name", "unused"}},
            {{"name", "hangar"}, {"translation", {50, 0, 0}}},
        })},
        {"meshes", json::array({{{"primitives", json::array({{{"attributes", {{"POSITION", 0}}}}})}}})},
        {"accessors", json::array({{{"bufferView", 0}, {"componentType", 5126}, {"count", 3},
                                    {"type", "VEC3"}, {"min", {0, 0, 0}}, {"max", {1, 1, 0}}}})},
        {"bufferViews", json::array({{{"buffer", 0}, {"byteLength", 36}}})},
        {"buffers", json::array({{{"byteLength", 36}, {"uri", kTriangleUri}}})},
    };
}

// Writes text to a fresh folder as name; returns the path.
std::string WriteModel(const std::string &folder, const std::string &name, const std::string &text) {
    const std::string path = FreshFolder("gltf-" + folder) + "/" + name;
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before its path is handed out. Binary mode keeps the bytes as given on Windows too.
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// A buffer file beside the test's model folders, as a name relative to their parent folder.
std::string OutsideBuffer() {
    // As long as the 36 bytes the small model's buffer declares, so that the file's place, not its
    // size, is what the loader has to object to.
    const std::filesystem::path file =
        std::filesystem::u8path(WriteModel("outside", "outside.bin", std::string(36, '\0')));
    // Only the last folder and the file name; the case that uses it puts "../" in front to climb
    // out of the model's own folder.
    return (file.parent_path().filename() / file.filename()).u8string();
}

// The first object of that name, or null. The pointer reaches into plan, so it holds only while
// the plan lives and its objects stay unchanged.
const SceneObjectPlan *ObjectNamed(const ScenePlan &plan, const std::string &name) {
    for (const SceneObjectPlan &o : plan.objects)
        if (o.name == name) return &o;
    return nullptr;
}

// The first layer of that name, or null. An object's layers are one flat list in which each names
// its parent, so nested layers are found without walking a tree.
const SceneLayerPlan *LayerNamed(const SceneObjectPlan &object, const std::string &name) {
    for (const SceneLayerPlan &l : object.layers)
        if (l.name == name) return &l;
    return nullptr;
}

TEST(GltfScene, ASmallModelGivesItsLayerTreePivotsRestsAndLevels) {
    const std::string path = WriteModel("small", "small.gltf", SmallModel().dump());
    ScenePlan plan;
    std::string error;
    ASSERT_TRUE(LoadGltfScene(path, GltfOptions(), &plan, &error)) << error;
    // The carrier, the aircraft, then the default tug and Slip; scenery outside objects is left out.
    ASSERT_EQ(plan.objects.size(), 4u);
    EXPECT_EQ(plan.objects[0].name, "approach");
    const SceneObjectPlan &jet = plan.objects[1];
    EXPECT_EQ(jet.name, "jet");
    EXPECT_EQ(jet.role, ROLE_AIRCRAFT);
    EXPECT_EQ(jet.parent, "approach");
    // The jet's own translation becomes the object's position and stays out of its layers' pivots:
    // the wing's pivot below has y = 0, not 2.
    EXPECT_EQ(jet.position[1], 2.0f);
    EXPECT_EQ(jet.self.node, 0);
    EXPECT_NE(jet.model.find("small.gltf"), std::string::npos);
    ASSERT_NE(ObjectNamed(plan, "atl"), nullptr);
    EXPECT_EQ(ObjectNamed(plan, "atl")->role, ROLE_TUG);
    ASSERT_NE(ObjectNamed(plan, "Slip"), nullptr);
    // The hangar is a root of the scene, but has no role and lies in no object.
    EXPECT_EQ(ObjectNamed(plan, "hangar"), nullptr);

    struct Expect {
        const char *name;
        // Empty for a layer directly under the object.
        const char *parent;
        // Measured from the parent's pivot along the aircraft's axes. For the flap, the wing's
        // scale makes (0, 0, 2) into (0, 0, 4) and its turn makes that (4, 0, 0); the wing's own 1
        // m is not added, or x would be 5.
        float pivot[3];
        int32_t node;
        // 1 for the wing and for the flap under it; 0 for the lamp, which has no mesh and no turn
        // or scale on it or above it.
        int32_t has_rest;
        // 0 where the node gives none. 2.5 is exact in a float, so it can be compared without a
        // tolerance.
        float level;
    };
    // The flap's (0, 0, 2) lies in the wing's turned and scaled frame: 4 m along +x of the
    // aircraft; the flap's mesh keeps the wing's rest.
    const Expect expected[] = {
        {"wing", "", {1, 0, 0}, 1, 1, 0},
        {"flap", "wing", {4, 0, 0}, 2, 1, 0},
        {"lamp", "", {0, 1, -3}, 3, 0, 2.5f},
    };
    // Guards the indexing below. The order is checked as well: a parent comes before its child,
    // and the flap before the lamp.
    ASSERT_EQ(jet.layers.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        const Expect &e = expected[i];
        SCOPED_TRACE(e.name);
        const SceneLayerPlan &l = jet.layers[i];
        EXPECT_EQ(l.name, e.name);
        EXPECT_EQ(l.parent, e.parent);
        // A tolerance is needed because the square root of 0.5 is rounded, so the turned values
        // are not exact.
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(l.pivot[k], e.pivot[k], 1e-6f) << k;
        EXPECT_EQ(l.node, e.node);
        EXPECT_EQ(l.has_rest, e.has_rest);
        EXPECT_EQ(l.level, e.level);
    }
    // The wing's rest: x turned to -z, times 2 (column by column).
    const float rest[9] = {0, 0, -2, 0, 2, 0, 2, 0, 0};
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(jet.layers[0].rest[k], rest[k], 1e-6f) << k;
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(jet.layers[1].rest[k], rest[k], 1e-6f) << k;
}

TEST(GltfScene, TheAircraftMayBeNamedAndATugInTheModelReplacesTheDefault) {
    json model = SmallModel();
    // The jet's extras hold the model's only aircraft role; without them just the option can say
    // which node is the aircraft.
    model["nodes"][0].erase("extras");
    model["nodes"][5]["name"] = "atl";
    model["nodes"][5]["extras"] = {{"krta", {{"role", "tug"}}}};
    // Node 4 was outside the scene until now; as a child of node 5 it becomes the tug's one layer.
    model["nodes"][5]["children"] = {4};
    model["nodes"][4]["name"] = "atl_all";
    const std::string path = WriteModel("named", "named.gltf", model.dump());
    ScenePlan plan;
    std::string error;
    GltfOptions options;
    // The same file is loaded twice and only aircraft_node differs, so the option alone turns the
    // refusal into a scene.
    EXPECT_FALSE(LoadGltfScene(path, options, &plan, &error));
    EXPECT_NE(error.find("no aircraft"), std::string::npos) << error;
    options.aircraft_node = "jet";
    ASSERT_TRUE(LoadGltfScene(path, options, &plan, &error)) << error;
    const SceneObjectPlan *tug = ObjectNamed(plan, "atl");
    ASSERT_NE(tug, nullptr);
    // The translation the node had as the hangar, which shows that this tug is the model's.
    EXPECT_EQ(tug->position[0], 50.0f);
    ASSERT_EQ(tug->layers.size(), 1u);
    EXPECT_EQ(tug->layers[0].node, 4);
    // The tugs are counted by role because the default one is named "atl" too: ObjectNamed stops
    // at the first and would not show a second.
    int32_t tugs = 0;
    for (const SceneObjectPlan &o : plan.objects) tugs += o.role == ROLE_TUG;
    EXPECT_EQ(tugs, 1);
}

TEST(GltfScene, BadModelsAreToldTheFileTheNodeAndWhatIsWrong) {
    struct Case {
        const char *intent;
        // A plain function pointer, so the lambdas can capture nothing; what they need beyond the
        // model they get from constants or from a free function such as OutsideBuffer.
        void (*change)(json *);
        const char *message_part;
    };
    // The sizes miss by little: a view of 36 bytes from offset 24 ends at 60 in a buffer of 36,
    // and four positions of 12 bytes need 48 of the view's 36. 257 characters is one over the
    // limit, and 1e39 is beyond a float's largest value, about 3.4e38. The name with a NUL is
    // built with its length, since a plain literal would end at "la". Making the wing a child of
    // the flap both closes a loop and gives the wing a second parent.
    const Case cases[] = {
        {"no asset version", [](json *m) { m->erase("asset"); }, "not a glTF 2.0 model"},
        {"buffer shorter than it says",
         [](json *m) { (*m)["buffers"][0]["byteLength"] = 64; }, "not a glTF 2.0 model"},
        {"view past the buffer's end",
         [](json *m) { (*m)["bufferViews"][0]["byteOffset"] = 24; }, "buffer view 0 reaches past the end of buffer 0"},
        {"accessor past its view",
         [](json *m) { (*m)["accessors"][0]["count"] = 4; }, "accessor 0 reaches past the end of buffer view 0"},
        {"buffer file missing",
         [](json *m) { (*m)["buffers"][0]["uri"] = "nowhere.bin"; }, "buffer 0 (URI \"nowhere.bin\") does not exist"},
        {"buffer file outside the model's folder",
         [](json *m) { (*m)["buffers"][0]["uri"] = "../" + OutsideBuffer(); }, "outside the model's folder"},
        {"no aircraft", [](json *m) { (*m)["nodes"][0].erase("extras"); }, "no aircraft"},
        {"two aircraft",
         [](json *m) { (*m)["nodes"][5]["extras"] = {{"krta", {{"role", "aircraft"}}}}; },
         "node 5 (\"hangar\") is a second node with the role aircraft (node 0 is one too)"},
        {"unknown role",
         [](json *m) { (*m)["nodes"][5]["extras"] = {{"krta", {{"role", "boat"}}}}; },
         "node 5 (\"hangar\") has the role \"boat\""},
        {"a role inside an object",
         [](json *m) { (*m)["nodes"][3]["extras"] = {{"krta", {{"role", "slip"}}}}; },
         "node 3 (\"lamp\") has a role but lies inside the object \"jet\""},
        {"two layers of a looked-up name",
         [](json *m) { (*m)["nodes"][3]["name"] = "flap"; },
         "node 3 (\"flap\") has the same name as node 2"},
        {"a repeated name with children",
         [](json *m) { (*m)["nodes"][1]["name"] = (*m)["nodes"][3]["name"] = "panel"; },
         "node 1 (\"panel\") shares its name with another node and has children"},
        {"an unnamed layer", [](json *m) { (*m)["nodes"][3].erase("name"); }, "node 3 (\"\") has no name"},
        {"a name longer than the host holds",
         [](json *m) { (*m)["nodes"][3]["name"] = std::string(257, 'x'); }, "longer than 256 characters"},
        {"a NUL in a name",
         [](json *m) { (*m)["nodes"][3]["name"] = std::string("la\0mp", 5); }, "holds a NUL character"},
        {"a control character in a name",
         [](json *m) { (*m)["nodes"][3]["name"] = "la\tmp"; }, "control character"},
        {"a node that is its own child",
         [](json *m) { (*m)["nodes"][2]["children"] = {1}; }, "more than one parent, or is its own child"},
        {"a child that does not exist",
         [](json *m) { (*m)["nodes"][2]["children"] = {17}; }, "node 2 (\"flap\") names a child node that does not exist"},
        {"a position a float cannot hold",
         [](json *m) { (*m)["nodes"][3]["translation"] = {0, 1e39, 0}; }, "node 3 (\"lamp\") has a position that a float cannot hold"},
        {"a rotation of length zero",
         [](json *m) { (*m)["nodes"][1]["rotation"] = {0, 0, 0, 0}; }, "node 1 (\"wing\") has a transform that is not finite"},
        {"a level that is text",
         [](json *m) { (*m)["nodes"][3]["extras"] = {{"krta", {{"level", "bright"}}}}; }, "has a \"level\" that is not a number"},
    };
    // "flap" is in this set and "panel" is not, which is why the two cases of repeated names
    // expect different messages. The options hold only a pointer to the set, so it has to outlive
    // every load below.
    const std::set<std::string> looked_up = {"wing", "flap", "lamp"};
    GltfOptions options;
    options.looked_up = &looked_up;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.intent);
        // A new model each time, so that a case's damage does not carry over into the next.
        json model = SmallModel();
        c.change(&model);
        const std::string path = WriteModel("bad", "bad.gltf", model.dump());
        ScenePlan plan;
        std::string error;
        EXPECT_FALSE(LoadGltfScene(path, options, &plan, &error));
        // Every refusal has to open with the path just as the caller gave it; the part peculiar to
        // the case may stand anywhere after that.
        EXPECT_EQ(error.rfind(path + ": ", 0), 0u) << error;
        EXPECT_NE(error.find(c.message_part), std::string::npos) << error;
    }
}

TEST(GltfScene, FilesThatAreNotModelsAreRefused) {
    struct Case {
        const char *intent;
        std::string bytes;
        const char *message_part;
    };
    // The binary headers hold NULs, so their length of 12 is given outright. Their last four
    // bytes, lowest first, state the whole file's length: 0x0c is 12, a file that ends after its
    // header, and 0xffff is 65535, far more than the 12 bytes there are.
    const Case cases[] = {
        {"empty file", "", "not a glTF 2.0 model"},
        {"text", "hello, aircraft", "not a glTF 2.0 model"},
        {"binary header only", std::string("glTF\x02\0\0\0\x0c\0\0\0", 12), "not a glTF 2.0 model"},
        {"binary of a wrong length", std::string("glTF\x02\0\0\0\xff\xff\0\0", 12), "not a glTF 2.0 model"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.intent);
        ScenePlan plan;
        std::string error;
        // The bytes come from memory, so there is no folder to give, and the name passed in stands
        // where a path would at the head of the message.
        EXPECT_FALSE(ReadGltfScene(reinterpret_cast<const unsigned char *>(c.bytes.data()), c.bytes.size(),
                                   std::string(), "thing.glb", GltfOptions(), &plan, &error));
        EXPECT_EQ(error.rfind("thing.glb: ", 0), 0u) << error;
        EXPECT_NE(error.find(c.message_part), std::string::npos) << error;
    }
}

// Reads a built-in model as its deliverable's scene.
ScenePlan BuiltinModelScene(const std::string &deliverable) {
    size_t size = 0;
    const unsigned char *bytes = BuiltinModel((deliverable + ".glb").c_str(), &size);
    // The EXPECT form, here and below, because gtest's ASSERT macros return without a value and
    // cannot be used in a function that returns a plan.
    EXPECT_NE(bytes, nullptr);
    ScenePlan plan;
    std::string error;
    // The names the schematic aircraft carries stand for those the plug-in looks up. The options
    // only point at the set, so it is kept in a variable until the read is done.
    const std::set<std::string> looked_up = SchematicLayerNames(deliverable.c_str());
    GltfOptions options;
    options.looked_up = &looked_up;
    EXPECT_TRUE(ReadGltfScene(bytes, size, std::string(), deliverable + ".glb", options, &plan, &error)) << error;
    return plan;
}

// The parameter is a deliverable's name, which also names its model file and the aircraft object
// in it.
class BuiltinAircraftModel : public ::testing::TestWithParam<const char *> {};

// Every layer the deliverable's schematic aircraft carries is a node of its model, and the
// tyres stand on the ground (y = 0) under the aircraft.
TEST_P(BuiltinAircraftModel, CarriesEveryLayerAndPlaysTheGearRunCleanly) {
    const std::string deliverable = GetParam();
    const ScenePlan plan = BuiltinModelScene(deliverable);
    const SceneObjectPlan *aircraft = ObjectNamed(plan, deliverable);
    ASSERT_NE(aircraft, nullptr);
    for (const std::string &name : SchematicLayerNames(deliverable.c_str())) {
        SCOPED_TRACE(name);
        // Does not stop at the first failure, so one run lists all the layers the model lacks.
        EXPECT_NE(LayerNamed(*aircraft, name), nullptr);
    }
    RunOptions options;
    options.deliverable = deliverable;
    options.plugin_path = BuiltPlugin(deliverable);
    // Only a pointer is kept, so the plan must outlive the three runs, which all start from it.
    options.scene = &plan;
    // The towed path also needs a tug, which the plan has from the defaults, since the model is
    // read with them on.
    for (const char *scenario : {"gear", "flaps", "path-towed"}) {
        SCOPED_TRACE(scenario);
        RunReport report;
        std::string error;
        ASSERT_TRUE(RunScenario(ParsedBuiltin(scenario), options, {}, &report, &error)) << error;
        // RunScenario returning true does not settle how the run went; the report's verdict and
        // the host's errors are checked separately.
        EXPECT_FALSE(report.failed);
        EXPECT_TRUE(report.host_errors.empty());
    }
}

// The built-in scene, read without looking its model's JSON over first, is what the model
// gives when it is read as any model is.
TEST_P(BuiltinAircraftModel, TheBuiltInSceneIsTheModelReadInFull) {
    const std::string deliverable = GetParam();
    // Not const, because the aircraft's model name is replaced before the comparison.
    ScenePlan read = BuiltinModelScene(deliverable);
    // Objects 1 and 2, the aircraft and the tug, are used by index below.
    ASSERT_GE(read.objects.size(), 3u);
    // It names its models as the built-in scene names them.
    read.objects[1].model = "builtin:" + deliverable + ".glb";
    size_t size = 0;
    const unsigned char *bytes = BuiltinModel("atl.glb", &size);
    ScenePlan tug;
    std::string error;
    GltfOptions objects_only;
    // Without the defaults the tug's model gives its own object alone, and having no aircraft is
    // no error.
    objects_only.with_defaults = 0;
    // Gives the tug read alone the model name that the tug in the full scene carries.
    objects_only.model_label = "builtin:atl.glb";
    ASSERT_TRUE(ReadGltfScene(bytes, size, std::string(), "atl.glb", objects_only, &tug, &error)) << error;
    ASSERT_EQ(tug.objects.size(), 1u);
    EXPECT_EQ(read.objects[2].model, "builtin:atl.glb");
    ExpectSamePlan(DefaultScenePlan(deliverable.c_str()), read);
    // Each tug is wrapped in a plan of its own so that ExpectSamePlan can compare just the two: a
    // tug must come out the same read alone or as part of a scene.
    ExpectSamePlan(ScenePlan{{tug.objects[0]}}, ScenePlan{{read.objects[2]}});
}

// Both tests above run once for each name here. A further deliverable has to be added to this
// list, and to the loop over default scenes in the test below.
INSTANTIATE_TEST_SUITE_P(Deliverables, BuiltinAircraftModel, ::testing::Values("pellan", "durro"));

TEST(GltfScene, TheBuiltInTugModelHasTheTugsLayersAndStandsInTheDefaultScene) {
    size_t size = 0;
    const unsigned char *bytes = BuiltinModel("atl.glb", &size);
    ASSERT_NE(bytes, nullptr);
    ScenePlan plan;
    std::string error;
    // Alone it is no scene (there is no aircraft), but its objects can be read.
    EXPECT_FALSE(ReadGltfScene(bytes, size, std::string(), "atl.glb", GltfOptions(), &plan, &error));
    EXPECT_NE(error.find("no aircraft"), std::string::npos) << error;
    GltfOptions objects_only;
    objects_only.with_defaults = 0;
    ASSERT_TRUE(ReadGltfScene(bytes, size, std::string(), "atl.glb", objects_only, &plan, &error)) << error;
    // Exactly one: no carrier and no Slip are added when the defaults are off.
    ASSERT_EQ(plan.objects.size(), 1u);
    EXPECT_EQ(plan.objects[0].role, ROLE_TUG);
    ASSERT_EQ(plan.objects[0].layers.size(), 2u);
    EXPECT_EQ(plan.objects[0].layers[0].name, "atl_all");
    EXPECT_EQ(plan.objects[0].layers[1].name, "tbr_L");
    // The default scene: carrier, the deliverable's model, the tug's model, Slip.
    for (const char *deliverable : {"pellan", "durro"}) {
        SCOPED_TRACE(deliverable);
        const ScenePlan scene = DefaultScenePlan(deliverable);
        // The same four places as in the small model's scene, so the indexes below mean the same
        // objects there and here.
        ASSERT_EQ(scene.objects.size(), 4u);
        EXPECT_EQ(scene.objects[1].model, std::string("builtin:") + deliverable + ".glb");
        EXPECT_EQ(scene.objects[2].model, "builtin:atl.glb");
        EXPECT_EQ(scene.objects[3].role, ROLE_SLIP);
    }
}

}  // namespace
