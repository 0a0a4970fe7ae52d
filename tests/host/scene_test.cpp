// The scene: layer search, placement, world positions through the tree, visibility.
#include <string.h>

#include <functional>
#include <string>

#include <gmock/gmock.h>

#include "tests/host/host_fixture.h"

namespace {

// A tree where creation order and depth-first order differ:
//   root
//   +- plane (object)
//   |  +- wing
//   |  |  +- flap            (flap_in_wing, created after flap_on_plane)
//   |  |  +- nav
//   |  |     +- nav          (nav_inner)
//   |  +- flap               (flap_on_plane)
//   |  +- gear
//   +- tail
//   +- many "bolt" layers under tail, and one bolt under gear
class SearchTest : public HostTest {
  protected:
    // The base set-up runs first, since every call below takes host_. A parent has to be added
    // before its children, because its handle is the argument that places them in the tree.
    void SetUp() override {
        HostTest::SetUp();
        plane_ = AddObject(L"plane");
        wing_ = krta_add_layer(host_, plane_, L"wing", 0, 0, 0, 0);
        flap_on_plane_ = krta_add_layer(host_, plane_, L"flap", 0, 0, 0, 0);
        gear_ = krta_add_layer(host_, plane_, L"gear", 0, 0, 0, 0);
        tail_ = krta_add_layer(host_, 0, L"tail", 0, 0, 0, 0);
        // Twenty bolts are made under tail before the one on gear. A search in creation order
        // would answer with one of these, while depth-first order reaches plane, gear and its bolt
        // before tail.
        for (int i = 0; i < 20; ++i) krta_add_layer(host_, tail_, L"bolt", 0, 0, 0, 0);
        bolt_on_gear_ = krta_add_layer(host_, gear_, L"bolt", 0, 0, 0, 0);
        // The second flap is made after the first but hangs from wing, the earlier sibling. Moving
        // this line up would make both orders agree, and the search test would no longer tell them
        // apart.
        flap_in_wing_ = krta_add_layer(host_, wing_, L"flap", 0, 0, 0, 0);
        nav_ = krta_add_layer(host_, wing_, L"nav", 0, 0, 0, 0);
        nav_inner_ = krta_add_layer(host_, nav_, L"nav", 0, 0, 0, 0);
    }

    uint32_t plane_ = 0, wing_ = 0, flap_on_plane_ = 0, gear_ = 0, tail_ = 0;
    uint32_t bolt_on_gear_ = 0, flap_in_wing_ = 0, nav_ = 0, nav_inner_ = 0;
};

// One table drives both search functions, so a row states the rule for the two of them. Expected
// value 0 stands for nothing found; the rows rely on the handles being distinct.
TEST_F(SearchTest, FindsFirstLayerDepthFirstInCreationOrder) {
    const uint32_t root = krta_scene_root(host_);
    // The intent is printed through SCOPED_TRACE when a row fails, so it should say which rule the
    // row checks.
    struct Row {
        const char *intent;
        uint32_t parent;
        const wchar_t *name;
        uint32_t expected;
    };
    const Row rows[] = {
        {"parent 0 and no name: the scene root", 0, nullptr, root},
        {"a child", plane_, L"wing", wing_},
        {"deeper in an earlier sibling beats a later-created shallower one", plane_, L"flap",
         flap_in_wing_},
        {"the same from the scene root", root, L"flap", flap_in_wing_},
        {"search limited to the subtree", wing_, L"flap", flap_in_wing_},
        {"an ancestor before its namesake descendant", plane_, L"nav", nav_},
        {"the parent itself is not part of the result", nav_, L"nav", nav_inner_},
        {"the parent itself is never found", plane_, L"plane", 0},
        {"from the root, the object is found", root, L"plane", plane_},
        {"a layer outside the subtree is not found", plane_, L"tail", 0},
        {"a name carried by many layers elsewhere", plane_, L"bolt", bolt_on_gear_},
        {"the first of many from the root", root, L"bolt", bolt_on_gear_},
        {"an unknown name", plane_, L"rudder", 0},
        {"names are case-sensitive", plane_, L"Wing", 0},
        {"parent 0 with a name gives nothing", 0, L"plane", 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.intent);
        EXPECT_EQ(KRTAL_SearchLayer(host_, row.parent, row.name), row.expected);
        // The two functions part ways at parent 0. KRTAL_SearchLayer gives the scene root without
        // a name and nothing with one, whereas krta_find_layer takes parent 0 as a place to search
        // from, as the name tests further down do.
        if (row.parent != 0) {
            EXPECT_EQ(krta_find_layer(host_, row.parent, row.name), row.expected);
        }
    }
}

// A failed search and a refused one both return 0, so only the error tells them apart.
// ExpectOneError leaves the error count at zero again, which lets several refusals follow each
// other in one test.
TEST_F(SearchTest, UnknownParentAndNullNameAreErrors) {
    EXPECT_EQ(KRTAL_SearchLayer(host_, 0x7777777u, L"wing"), 0u);
    ExpectOneError("unknown layer");
    EXPECT_EQ(KRTAL_SearchLayer(host_, plane_, nullptr), 0u);
    ExpectOneError("null name");
}

TEST_F(SearchTest, TreeAndNamesAreReadBack) {
    // Creation order: root, plane, wing, flap, gear, tail, ...
    EXPECT_EQ(krta_layer_at(host_, 0), krta_scene_root(host_));
    EXPECT_EQ(krta_layer_at(host_, 1), plane_);
    // The terms follow the set-up: the root, then plane, wing, flap and gear, then tail, its 20
    // bolts, the bolt on gear, and last the inner flap and the two navs, 30 layers in all.
    EXPECT_EQ(krta_layer_count(host_), 1u + 4u + 1u + 20u + 1u + 3u);
    // Valid indexes run from 0 to count - 1, so the count itself is the first one past the end and
    // gives 0.
    EXPECT_EQ(krta_layer_at(host_, krta_layer_count(host_)), 0u);
    EXPECT_EQ(State(flap_in_wing_).parent, wing_);
    EXPECT_EQ(State(plane_).parent, krta_scene_root(host_));
    // Layers added with parent 0 report the root's handle as their parent; the root alone has none
    // to report and shows 0.
    EXPECT_EQ(State(krta_scene_root(host_)).parent, 0u);
    EXPECT_EQ(krta_is_object(host_, plane_), 1);
    EXPECT_EQ(krta_is_object(host_, wing_), 0);

    // The capacity counts the terminating null: three places hold two characters and the null, and
    // the call still returns 1 for a name it had to cut.
    wchar_t name[3];
    ASSERT_EQ(krta_layer_name(host_, wing_, name, 3), 1);
    EXPECT_STREQ(name, L"wi") << "truncated to the capacity";
}

// World placement: an object at pivot (10, 0, 0) with three children one unit along each axis,
// so that the children's world positions show the object's whole rotation.
class PlacementTest : public HostTest {
  protected:
    // With the object unturned the children lie at (11, 0, 0), (10, 1, 0) and (10, 0, 1). Their
    // offsets from the object are the columns of its rotation, so three positions are enough to
    // check it.
    void SetUp() override {
        HostTest::SetUp();
        object_ = krta_add_object(host_, 0, L"body", 10.0f, 0.0f, 0.0f);
        along_x_ = krta_add_layer(host_, object_, L"x", 1, 0, 0, 0);
        along_y_ = krta_add_layer(host_, object_, L"y", 0, 1, 0, 0);
        along_z_ = krta_add_layer(host_, object_, L"z", 0, 0, 1, 0);
    }

    // Compares within 1e-5 because the sine and cosine of 90 degrees are not exact in float
    // arithmetic. Tests that need identical bits use memcmp instead.
    void ExpectWorld(uint32_t layer, float x, float y, float z) {
        const KrtaLayerState s = State(layer);
        EXPECT_NEAR(s.world[0], x, 1e-5f);
        EXPECT_NEAR(s.world[1], y, 1e-5f);
        EXPECT_NEAR(s.world[2], z, 1e-5f);
    }

    uint32_t object_ = 0, along_x_ = 0, along_y_ = 0, along_z_ = 0;
};

// A child's world position is the object's pivot plus its translation, plus the child's pivot
// turned by roll, then pitch, then heading. The rotation array holds pitch, heading and roll in
// that order, in degrees.
TEST_F(PlacementTest, WorldPositionComposesPivotTranslationAndRotationYXZ) {
    struct Row {
        const char *intent;
        float translation[4];
        float rotation[4];
        float x[3], y[3], z[3];  // expected world positions of the three children
    };
    // Rows with two angles fix the order. With pitch and heading both 90, the y child goes from +y
    // to +z by pitch and then to +x by heading, ending at (11, 0, 0); in the other order heading
    // would leave +y alone and it would end at (10, 0, 1).
    const Row rows[] = {
        {"pivots alone", {0, 0, 0, 0}, {0, 0, 0, 0}, {11, 0, 0}, {10, 1, 0}, {10, 0, 1}},
        {"translation adds to the pivot", {1, 2, 3, 0}, {0, 0, 0, 0}, {12, 2, 3}, {11, 3, 3},
         {11, 2, 4}},
        {"heading 90 turns +z into +x", {0, 0, 0, 0}, {0, 90, 0, 0}, {10, 0, -1}, {10, 1, 0},
         {11, 0, 0}},
        {"pitch 90 turns +y into +z", {0, 0, 0, 0}, {90, 0, 0, 0}, {11, 0, 0}, {10, 0, 1},
         {10, -1, 0}},
        {"roll 90 turns +x into +y", {0, 0, 0, 0}, {0, 0, 90, 0}, {10, 1, 0}, {9, 0, 0},
         {10, 0, 1}},
        {"yaw is applied after pitch", {0, 0, 0, 0}, {90, 90, 0, 0}, {10, 0, -1}, {11, 0, 0},
         {10, -1, 0}},
        {"pitch is applied after roll", {0, 0, 0, 0}, {90, 0, 90, 0}, {10, 0, 1}, {9, 0, 0},
         {10, -1, 0}},
        {"yaw is applied after roll", {0, 0, 0, 0}, {0, 90, 90, 0}, {10, 1, 0}, {10, 0, 1},
         {11, 0, 0}},
        {"translation is not rotated by the layer's own rotation", {1, 2, 3, 0}, {0, 90, 0, 0},
         {11, 2, 2}, {11, 3, 3}, {12, 2, 3}},
        {"heading 180", {0, 0, 0, 0}, {0, 180, 0, 0}, {9, 0, 0}, {10, 1, 0}, {10, 0, -1}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.intent);
        // Both parts are given in each row, so a row replaces the whole placement of the one
        // before and the rows do not depend on their order.
        ASSERT_EQ(KRTAL_MoveLayer(host_, object_, row.translation, row.rotation, 0, 0, 0), 1);
        ExpectWorld(along_x_, row.x[0], row.x[1], row.x[2]);
        ExpectWorld(along_y_, row.y[0], row.y[1], row.y[2]);
        ExpectWorld(along_z_, row.z[0], row.z[1], row.z[2]);
    }
}

TEST_F(PlacementTest, ThreeLevelsFollowEveryMove) {
    // object heading 90; child z at pivot (0,0,1) moved by (0,0,1) and turned by heading 90;
    // grandchild at pivot (0,0,1): turned 180 in all, so it lies one unit toward -z.
    const uint32_t grandchild = krta_add_layer(host_, along_z_, L"tip", 0, 0, 1, 0);
    // The child's local position is its pivot plus its translation, (0, 0, 2). The object's
    // heading turns that into (2, 0, 0), and the object's pivot adds 10, hence (12, 0, 0). The
    // child's own heading affects only what hangs below it.
    const float heading90[4] = {0, 90, 0, 0};
    const float forward1[4] = {0, 0, 1, 0};
    KRTAL_MoveLayer(host_, object_, nullptr, heading90, 0, 0, 0);
    KRTAL_MoveLayer(host_, along_z_, forward1, heading90, 0, 0, 0);
    ExpectWorld(along_z_, 12, 0, 0);
    ExpectWorld(grandchild, 12, 0, -1);

    // Moving the object moves the grandchild at once: no world position is left stale.
    const float raised[4] = {0, 5, 0, 0};
    // The null rotation must keep the heading of 90. If it were reset to zero, the child would lie
    // at (10, 5, 2) and the grandchild would not stay at x 12.
    KRTAL_MoveLayer(host_, object_, raised, nullptr, 0, 0, 0);
    ExpectWorld(grandchild, 12, 5, -1);
    EXPECT_EQ(State(object_).rotation[1], 90.0f) << "a null rotation keeps the rotation";
}

// A null address means leave this part alone, both when writing and when reading. The fourth value
// of each array is stored and given back too, although the positions use three.
TEST_F(PlacementTest, MoveAndGetMoveLayerKeepEachPartSeparately) {
    const float t[4] = {1, 2, 3, 4};
    const float r[4] = {5, 6, 7, 8};
    KRTAL_MoveLayer(host_, along_x_, t, nullptr, 0, 0, 0);
    // The rotation buffer starts at 9 so that the zeros expected below prove the call wrote it; a
    // buffer already at zero would pass even if nothing were written.
    float t_out[4] = {}, r_out[4] = {9, 9, 9, 9};
    ASSERT_EQ(KRTAL_GetMoveLayer(host_, along_x_, t_out, r_out, 0, 0, 0), 1);
    EXPECT_THAT(t_out, ::testing::ElementsAre(1, 2, 3, 4));
    EXPECT_THAT(r_out, ::testing::ElementsAre(0, 0, 0, 0));

    KRTAL_MoveLayer(host_, along_x_, nullptr, r, 0, 0, 0);
    // The translation address is null here, so the call has to fill the rotation alone and still
    // return 1.
    ASSERT_EQ(KRTAL_GetMoveLayer(host_, along_x_, nullptr, r_out, 0, 0, 0), 1);
    EXPECT_THAT(r_out, ::testing::ElementsAre(5, 6, 7, 8));
    EXPECT_THAT(State(along_x_).translation, ::testing::ElementsAre(1, 2, 3, 4));
}

// The state holds 0 or 1, not the number passed in: 7 is read back as 1.
TEST_F(PlacementTest, SwitchLayerShowsAndHides) {
    EXPECT_EQ(State(along_x_).visible, 1) << "a new layer is shown";
    KRTAL_SwitchLayer(host_, along_x_, 0);
    EXPECT_EQ(State(along_x_).visible, 0);
    KRTAL_SwitchLayer(host_, along_x_, 7);
    EXPECT_EQ(State(along_x_).visible, 1) << "any nonzero value shows";
}

// A chain of four layers placed step by step. After every step each layer's world position,
// read every way the host gives it, has the very bits of the same placements made at once in a
// fresh host: what the host keeps from earlier steps never leaves a position stale nor changes
// its rounding.
// With layers beside the chain a world position read alone between passes is composed along
// its ancestors; without them every read runs a pass. Both give the same bits as a fresh host.
TEST(WorldMemo, PositionsAreThoseOfAFreshHostAfterEveryStep) {
    for (const int32_t fillers : {0, 200}) {
        SCOPED_TRACE("layers beside the chain: " + std::to_string(fillers));
        struct Step {
            const char *intent;
            int32_t layer;           // 0 object .. 3 deepest
            float translation[4];
            float rotation[4];
            int32_t control;         // 1: placed with krta_place_layer
        };
        // The order matters, as each step changes a link whose descendants were already read in
        // the step before. One step repeats the object's placement unchanged, after a middle layer
        // has moved, and another goes through the control interface. The fractions and odd angles
        // make rounding differences show.
        const Step steps[] = {
            {"the object turned and moved", 0, {3.25f, -1.5f, 7.0f, 0}, {10.3f, 33.7f, -5.1f, 0}, 0},
            {"the deepest layer turned", 3, {0.1f, 0.2f, 0.3f, 0}, {-47.9f, 0, 12.25f, 0}, 0},
            {"a middle layer, which moves the deepest", 1, {0, 1.5f, 0, 0}, {0, -91.3f, 0.7f, 0}, 0},
            {"the object placed again with the same values", 0, {3.25f, -1.5f, 7.0f, 0},
             {10.3f, 33.7f, -5.1f, 0}, 0},
            {"the object moved by the control interface", 0, {-8, 2, 0.5f, 0}, {1, 2, 3, 0}, 1},
            {"the second layer", 2, {0.7f, 0, -0.2f, 0}, {15, 25, 35, 0}, 0},
            {"the object once more, after its children", 0, {100, 200, 300, 0}, {179.9f, -0.1f, 89, 0}, 0},
        };
        // Holds the latest placement of one link. Each step sets translation and rotation whole,
        // so the last values alone are enough to rebuild the same scene in another host.
        struct Placement {
            float translation[4];
            float rotation[4];
        };
        // Builds the chain in a host; returns its layers, object first.
        auto build = [fillers](uint32_t host, uint32_t layers[4]) {
            // Both hosts are built by the same calls with the same float expressions, so their
            // pivots have equal bits. For link 2 the pivot is 0.3f * 2, -1.7f, 2.9f / 2.
            layers[0] = krta_add_object(host, 0, L"body", 10.0f, 0.5f, -2.0f);
            for (int32_t i = 1; i < 4; ++i)
                layers[i] = krta_add_layer(host, layers[i - 1], L"part", 0.3f * i, -1.7f, 2.9f / i, 0);
            for (int32_t i = 0; i < fillers; ++i) krta_add_layer(host, 0, L"filler", 1.0f * i, 0, 0, 0);
        };
        const uint32_t host = krta_host_create();
        uint32_t layers[4];
        build(host, layers);
        // Starts at zero for every link, so a link no step has reached yet is placed in the fresh
        // host with no translation and no rotation, as it stands in the tested host.
        Placement placed[4] = {};
        for (const Step &step : steps) {
            SCOPED_TRACE(step.intent);
            const uint32_t layer = layers[step.layer];
            if (step.control)
                ASSERT_EQ(krta_place_layer(host, layer, step.translation, step.rotation), 1);
            else
                ASSERT_EQ(KRTAL_MoveLayer(host, layer, step.translation, step.rotation, 0, 0, 0), 1);
            // Recorded before the comparison, because the fresh host is placed from these copies
            // and has to include the current step.
            memcpy(placed[step.layer].translation, step.translation, sizeof step.translation);
            memcpy(placed[step.layer].rotation, step.rotation, sizeof step.rotation);

            // A new host for each step has no earlier positions to draw on, which makes it the
            // reference. It gets each link's final placement once, and its worlds are read only
            // afterwards.
            const uint32_t fresh = krta_host_create();
            uint32_t fresh_layers[4];
            build(fresh, fresh_layers);
            for (int32_t i = 0; i < 4; ++i)
                krta_place_layer(fresh, fresh_layers[i], placed[i].translation, placed[i].rotation);
            for (int32_t i = 0; i < 4; ++i) {
                SCOPED_TRACE("layer " + std::to_string(i));
                KrtaLayerState want = {}, got = {};
                ASSERT_EQ(krta_layer_state(fresh, fresh_layers[i], &want), 1);
                ASSERT_EQ(krta_layer_state(host, layers[i], &got), 1);
                // Bytes are compared rather than values, so a difference in the last bit counts,
                // and so does 0 against -0, which a float comparison would call equal.
                EXPECT_EQ(0, memcmp(want.world, got.world, sizeof want.world));
                float world[3] = {};
                ASSERT_EQ(krta_layer_world(host, layers[i], world), 1);
                EXPECT_EQ(0, memcmp(want.world, world, sizeof world));
                // The placement block works out the whole world transform, not the position alone.
                float block[KRTA_PLACEMENT_REALS] = {};
                // The property fills the caller's block, and the world position starts at offset
                // KRTA_PLACEMENT_WORLD within it.
                KRTAL_EXT_Function(host, layers[i], KRTA_PROP_PLACEMENT, block, 0, 0, 0, 0, 0);
                EXPECT_EQ(0, memcmp(want.world, block + KRTA_PLACEMENT_WORLD, sizeof world));
            }
            // Read all at once, which composes every layer in one pass.
            KrtaLayerState all[4] = {};
            // The arguments after the handles are the count, 4, and the flag that asks for world
            // positions; the result is the number of states filled.
            ASSERT_EQ(krta_layer_states(host, layers, 4, 1, all), 4u);
            for (int32_t i = 0; i < 4; ++i) {
                KrtaLayerState want = {};
                ASSERT_EQ(krta_layer_state(fresh, fresh_layers[i], &want), 1);
                EXPECT_EQ(0, memcmp(want.world, all[i].world, sizeof want.world)) << "layer " << i;
            }
            krta_host_destroy(fresh);
        }
        // The host's error count has to be zero after all the steps, so a call that gave the right
        // position but logged an error would still fail here.
        EXPECT_EQ(krta_error_count(host), 0u);
        krta_host_destroy(host);
    }
}

// The object is turned, one child is made partly transparent and another hidden, so the states
// differ and a mixed-up order would show.
TEST_F(PlacementTest, ManyStatesAtOnceAreEachLayersState) {
    const float t[4] = {1, 2, 3, 0}, r[4] = {0, 90, 0, 0};
    KRTAL_MoveLayer(host_, object_, t, r, 0, 0, 0);
    KRTAL_EXT_RecallFunction(host_, along_x_, KRTA_PROP_TRANSPARENCY, 40, 0, 0);
    KRTAL_SwitchLayer(host_, along_z_, 0);
    // The handles are in neither tree nor creation order, and one appears twice: each entry has to
    // be filled by its own position, duplicates included.
    const uint32_t layers[] = {along_z_, object_, along_x_, along_x_};
    for (const int32_t with_world : {1, 0}) {
        SCOPED_TRACE(with_world ? "with world positions" : "without world positions");
        KrtaLayerState got[4];
        // Filling with a non-zero pattern shows bytes the call fails to write. Without world
        // positions the call must therefore set world to zero itself, which is what the comparison
        // below expects.
        memset(got, 0x5a, sizeof got);
        ASSERT_EQ(krta_layer_states(host_, layers, 4, with_world, got), 4u);
        for (int32_t i = 0; i < 4; ++i) {
            KrtaLayerState want = State(layers[i]);
            if (!with_world) memset(want.world, 0, sizeof want.world);
            EXPECT_EQ(0, memcmp(&want, &got[i], sizeof want)) << "layer " << i;
        }
    }
    float world[3] = {};
    ASSERT_EQ(krta_layer_world(host_, along_x_, world), 1);
    // The object stands at (10 + 1, 2, 3) and its heading of 90 turns the child's +x into -z,
    // giving (11, 2, 3 - 1).
    EXPECT_THAT(world, ::testing::ElementsAre(11, 2, 2));
}

// The bulk read returns how many states it filled before it stopped, so a caller detects a failure
// by a count below the one it asked for. The null check applies only when at least one layer is
// asked for.
TEST_F(PlacementTest, ManyStatesAndWorldRefuseUnknownLayersAndNullAddresses) {
    KrtaLayerState states[3] = {};
    float world[3] = {};
    const uint32_t layers[] = {along_x_, 0x7777777u, along_y_};
    EXPECT_EQ(krta_layer_states(host_, layers, 3, 1, states), 1u) << "stops at the unknown one";
    ExpectOneError("unknown layer");
    EXPECT_EQ(states[0].handle, along_x_);
    EXPECT_EQ(krta_layer_states(host_, layers, 1, 1, nullptr), 0u);
    ExpectOneError("null address");
    EXPECT_EQ(krta_layer_states(host_, nullptr, 1, 1, states), 0u);
    ExpectOneError("null address");
    EXPECT_EQ(krta_layer_states(host_, nullptr, 0, 1, nullptr), 0u) << "nothing asked, no error";
    EXPECT_EQ(krta_layer_world(host_, 0x7777777u, world), 0);
    ExpectOneError("unknown layer");
    EXPECT_EQ(krta_layer_world(host_, along_x_, nullptr), 0);
    ExpectOneError("null state address");
    EXPECT_EQ(krta_layer_world(0x7777777u, along_x_, world), 0);
}

// A stamp moves only when a stored value really changes: repeating the same move, hide or
// transparency leaves it alone. A parent's move changes the child's world position but not its
// stamp, so stamps alone cannot tell a reader that a world position is out of date.
TEST_F(PlacementTest, ChangeStampsMoveWithEachChangeOfState) {
    struct Row {
        const char *intent;
        std::function<void()> act;
        bool moves;              // the stamp of along_x_ moves
    };
    const float t[4] = {1, 2, 3, 0}, r[4] = {0, 45, 0, 0};
    const float level = 0.75f;
    // The rows act on one layer in sequence, so their order is part of the test: a repeat counts
    // as no change only because the row before it set the same value. The lambdas capture by
    // reference and run while t, r and level are still in scope.
    const Row rows[] = {
        {"moved by the plug-in", [&] { KRTAL_MoveLayer(host_, along_x_, t, nullptr, 0, 0, 0); }, true},
        {"the same translation again", [&] { KRTAL_MoveLayer(host_, along_x_, t, nullptr, 0, 0, 0); }, false},
        {"turned by the control interface", [&] { krta_place_layer(host_, along_x_, nullptr, r); }, true},
        {"hidden", [&] { KRTAL_SwitchLayer(host_, along_x_, 0); }, true},
        {"hidden again", [&] { KRTAL_SwitchLayer(host_, along_x_, 0); }, false},
        {"made half transparent",
         [&] { KRTAL_EXT_RecallFunction(host_, along_x_, KRTA_PROP_TRANSPARENCY, 128, 0, 0); }, true},
        {"the same transparency",
         [&] { KRTAL_EXT_RecallFunction(host_, along_x_, KRTA_PROP_TRANSPARENCY, 128, 0, 0); }, false},
        {"its level is not covered",
         [&] {
             // The light level is passed as the address of a float, while the transparency above
             // is passed as the number itself.
             KRTAL_EXT_RecallFunction(host_, along_x_, KRTA_PROP_LIGHT_LEVEL,
                                      reinterpret_cast<intptr_t>(&level), 0, 0);
         },
         false},
        {"its parent moved: its own state did not change",
         [&] { KRTAL_MoveLayer(host_, object_, t, nullptr, 0, 0, 0); }, false},
        {"another layer moved", [&] { KRTAL_MoveLayer(host_, along_y_, t, r, 0, 0, 0); }, false},
    };
    // Handle 0 may stand in a list as an empty place: it counts towards the result, gets stamp 0
    // and raises no error.
    const uint32_t layers[] = {along_x_, 0};
    uint64_t before[2] = {}, after[2] = {};
    ASSERT_EQ(krta_layer_stamps(host_, layers, 2, before), 2u);
    EXPECT_EQ(before[0], 0u) << "never changed";
    for (const Row &row : rows) {
        SCOPED_TRACE(row.intent);
        row.act();
        ASSERT_EQ(krta_layer_stamps(host_, layers, 2, after), 2u);
        if (row.moves) {
            // Only growth is required, not a step of one, so callers should compare stamps and not
            // count changes by them.
            EXPECT_GT(after[0], before[0]);
        } else {
            EXPECT_EQ(after[0], before[0]);
        }
        EXPECT_EQ(after[1], 0u) << "handle 0";
        before[0] = after[0];
    }
    const uint32_t unknown[] = {along_y_, 0x7777777u};
    EXPECT_EQ(krta_layer_stamps(host_, unknown, 2, after), 1u);
    ExpectOneError("unknown layer");
    EXPECT_EQ(krta_layer_stamps(host_, nullptr, 1, after), 0u);
    ExpectOneError("null address");
}

// The levels read in bulk are those the layers' states hold, whichever way they were written:
// the property write, or the plug-in writing through the address the property read gave.
TEST_F(PlacementTest, LevelsAreReadAsTheStatesHoldThem) {
    const float written = 0.75f;
    KRTAL_EXT_RecallFunction(host_, along_x_, KRTA_PROP_LIGHT_LEVEL,
                             reinterpret_cast<intptr_t>(&written), 0, 0);
    // Called with a null buffer, the property read returns the address of the level itself.
    // Writing through it changes the state without any call the host could notice, so the bulk
    // read cannot rely on stamps.
    float *through = reinterpret_cast<float *>(
        KRTAL_EXT_Function(host_, along_y_, KRTA_PROP_LIGHT_LEVEL, nullptr, 0, 0, 0, 0, 0));
    ASSERT_NE(through, nullptr);
    *through = -2.5f;
    const uint32_t layers[] = {along_x_, along_y_, 0, along_z_};
    // Starts at 9 so that the entry for handle 0 has to be written as 0. The loop leaves that
    // entry's state zeroed, which supplies the expected level.
    float levels[4] = {9, 9, 9, 9};
    ASSERT_EQ(krta_layer_levels(host_, layers, 4, levels), 4u);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        KrtaLayerState state = {};
        if (layers[i]) krta_layer_state(host_, layers[i], &state);
        EXPECT_EQ(levels[i], state.level);
    }
    EXPECT_EQ(levels[0], 0.75f);
    EXPECT_EQ(levels[1], -2.5f);
    const uint32_t unknown[] = {along_y_, 0x7777777u};
    EXPECT_EQ(krta_layer_levels(host_, unknown, 2, levels), 1u);
    ExpectOneError("unknown layer");
    EXPECT_EQ(krta_layer_levels(host_, nullptr, 1, levels), 0u);
    ExpectOneError("null address");
}

// The changes read in one pass are those a reader of stamps and levels would find: a layer
// whose stamp moved read again whole, one whose level alone moved (written through the address
// property 41 gives, which no stamp covers) its level, every other one left as the caller holds
// it; what the caller then holds is what a fresh read gives.
TEST_F(PlacementTest, ChangesAreTheLayersWhoseStampOrLevelMoved) {
    // The positions in changed refer to the list passed in, not to handles, and are expected in
    // ascending order.
    struct Row {
        const char *intent;
        std::function<void()> act;
        std::vector<uint32_t> changed;   // positions in layers
    };
    const float t[4] = {1, 2, 3, 0}, r[4] = {0, 45, 0, 0};
    const float half = 0.5f;
    float *level_y = nullptr;
    // Each row sees only what happened since the row before, because the call updates stamps and
    // held as it goes. The rows must keep their order: the fourth obtains level_y and the fifth
    // writes through it.
    const Row rows[] = {
        {"the first read, every stamp unknown: every layer", [] {}, {0, 1, 2, 3}},
        {"nothing happened", [] {}, {}},
        {"x moved by the plug-in", [&] { KRTAL_MoveLayer(host_, along_x_, t, nullptr, 0, 0, 0); }, {0}},
        {"y's level written through its address",
         [&] {
             level_y = reinterpret_cast<float *>(
                 KRTAL_EXT_Function(host_, along_y_, KRTA_PROP_LIGHT_LEVEL, nullptr, 0, 0, 0, 0, 0));
             *level_y = 0.25f;
         },
         {2}},
        {"the same level written again", [&] { *level_y = 0.25f; }, {}},
        {"z's level from 0 to -0: equal values, other bits",
         [&] {
             *reinterpret_cast<float *>(KRTAL_EXT_Function(host_, along_z_, KRTA_PROP_LIGHT_LEVEL,
                                                           nullptr, 0, 0, 0, 0, 0)) = -0.0f;
         },
         {3}},
        {"z hidden and x made transparent",
         [&] {
             // Two layers change between two reads, z first and then x, yet the result is {0, 3}:
             // list order, not the order of the changes.
             KRTAL_SwitchLayer(host_, along_z_, 0);
             KRTAL_EXT_RecallFunction(host_, along_x_, KRTA_PROP_TRANSPARENCY, 128, 0, 0);
         },
         {0, 3}},
        {"z's level by the property and z turned",
         [&] {
             // Here one layer changes both its level and its stamp, and it must still be reported
             // once.
             KRTAL_EXT_RecallFunction(host_, along_z_, KRTA_PROP_LIGHT_LEVEL,
                                      reinterpret_cast<intptr_t>(&half), 0, 0);
             krta_place_layer(host_, along_z_, nullptr, r);
         },
         {3}},
        {"their parent moved: their own states did not", [&] {
             KRTAL_MoveLayer(host_, object_, t, nullptr, 0, 0, 0);
         }, {}},
    };
    const uint32_t layers[] = {along_x_, 0, along_y_, along_z_};
    // UINT64_MAX marks a stamp as not read yet, so the first pass reports every entry, handle 0
    // included. That entry's stamp then becomes 0 and it is not reported again.
    uint64_t stamps[4] = {UINT64_MAX, UINT64_MAX, UINT64_MAX, UINT64_MAX};
    KrtaLayerState held[4] = {};
    held[1].transparency = 77;  // handle 0's entry is the caller's own
    for (const Row &row : rows) {
        SCOPED_TRACE(row.intent);
        row.act();
        uint32_t changed[4] = {9, 9, 9, 9};
        const uint32_t n = krta_layer_changes(host_, layers, 4, stamps, held, changed);
        // Only the first n entries of changed belong to the result; the rest keep whatever the
        // caller had there.
        EXPECT_EQ(std::vector<uint32_t>(changed, changed + n), row.changed);
        KrtaLayerState fresh[4] = {};
        fresh[1].transparency = 77;
        // World positions are left out, as the flag 0 asks, so they are zero here and match held,
        // which starts zeroed. The mark of 77 is set in both arrays so that the entry for handle 0
        // compares equal too.
        ASSERT_EQ(krta_layer_states(host_, layers, 4, 0, fresh), 4u);
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(memcmp(&held[i], &fresh[i], sizeof fresh[i]), 0) << "not what a fresh read gives";
        }
        EXPECT_EQ(stamps[1], 0u) << "handle 0";
    }
    EXPECT_EQ(krta_error_count(host_), 0u);
    uint32_t changed[3] = {};
    uint64_t unread[3] = {UINT64_MAX, UINT64_MAX, UINT64_MAX};
    const uint32_t unknown[] = {along_y_, 0x7777777u, along_x_};
    // The known layer before the unknown handle is still read and reported, at position 0. The one
    // after it keeps its UINT64_MAX, so a later call would read it in full.
    EXPECT_EQ(krta_layer_changes(host_, unknown, 3, unread, held, changed), 1u);
    EXPECT_EQ(changed[0], 0u);
    EXPECT_EQ(unread[2], UINT64_MAX) << "nothing read past the unknown handle";
    ExpectOneError("unknown layer");
    EXPECT_EQ(krta_layer_changes(host_, layers, 1, nullptr, held, changed), 0u);
    ExpectOneError("null address");
    EXPECT_EQ(krta_layer_changes(host_, layers, 1, stamps, held, nullptr), 0u);
    ExpectOneError("null address");
    EXPECT_EQ(krta_layer_changes(host_, nullptr, 0, nullptr, nullptr, nullptr), 0u) << "nothing asked";
    EXPECT_EQ(krta_error_count(host_), 0u);
    EXPECT_EQ(krta_layer_changes(0x7777777u, layers, 1, stamps, held, changed), 0u);
}

// The watch list notes a change exactly where the layer's stamp moves, whoever made it (the
// plug-in's calls, the control interface), and only for the layers on the list, each by its
// bit; a new list replaces the old one.
TEST_F(PlacementTest, TheWatchListNotesTheChangesTheStampsShow) {
    // Taking the changes also clears them, which is why each row shows only its own act. A new
    // list begins with every bit set, so its reader starts by reading all the layers once.
    const float t[4] = {1, 2, 3, 0}, r[4] = {0, 45, 0, 0};
    const float level = 0.25f;
    struct Row {
        const char *intent;
        std::function<void()> act;
        uint64_t changes;         // bits: 0 x, 1 handle 0, 2 z
    };
    // Bits follow list positions, as in 0x5 for x at position 0 and z at position 2. Handle 0
    // holds bit 1, which is set only in the first answer, 0x7.
    const Row rows[] = {
        {"nothing since the list was made: every bit", [] {}, 0x7},
        {"nothing since", [] {}, 0},
        {"x moved by the plug-in", [&] { KRTAL_MoveLayer(host_, along_x_, t, nullptr, 0, 0, 0); }, 0x1},
        {"x placed as it was", [&] { KRTAL_MoveLayer(host_, along_x_, t, nullptr, 0, 0, 0); }, 0},
        {"y, not on the list, moved", [&] { KRTAL_MoveLayer(host_, along_y_, t, r, 0, 0, 0); }, 0},
        {"z hidden", [&] { KRTAL_SwitchLayer(host_, along_z_, 0); }, 0x4},
        {"z hidden again", [&] { KRTAL_SwitchLayer(host_, along_z_, 0); }, 0},
        {"x made transparent, z turned by the control interface",
         [&] {
             KRTAL_EXT_RecallFunction(host_, along_x_, KRTA_PROP_TRANSPARENCY, 90, 0, 0);
             krta_place_layer(host_, along_z_, nullptr, r);
         },
         0x5},
        {"x's level: not a change of state",
         [&] {
             KRTAL_EXT_RecallFunction(host_, along_x_, KRTA_PROP_LIGHT_LEVEL,
                                      reinterpret_cast<intptr_t>(&level), 0, 0);
         },
         0},
        {"their parent moved: their own states did not",
         [&] { KRTAL_MoveLayer(host_, object_, t, nullptr, 0, 0, 0); }, 0},
    };
    const uint32_t layers[] = {along_x_, 0, along_z_};
    ASSERT_EQ(krta_watch_layers(host_, layers, 3), 1);
    uint64_t stamps[3] = {};
    // Read before the first row acts, so that row sees no stamp move.
    krta_layer_stamps(host_, layers, 3, stamps);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.intent);
        row.act();
        uint64_t now[3] = {};
        krta_layer_stamps(host_, layers, 3, now);
        EXPECT_EQ(krta_take_watched_changes(host_), row.changes);
        // The step of 2 skips handle 0 at position 1. The value 0x7 is excepted because the first
        // answer sets every bit although no stamp has moved; a later row expecting 0x7 for real
        // changes would need another way to mark this case.
        for (int i = 0; i < 3; i += 2)
            EXPECT_EQ(now[i] != stamps[i], ((row.changes >> i) & 1u) != 0 && row.changes != 0x7)
                << "the stamp of " << i;
        memcpy(stamps, now, sizeof now);
    }
    EXPECT_EQ(krta_error_count(host_), 0u);
    // A new list: only its layers, by their new bits.
    ASSERT_EQ(krta_watch_layers(host_, &along_y_, 1), 1);
    EXPECT_EQ(krta_take_watched_changes(host_), 0x1u);
    // Uses the array r as a translation simply because it differs from t. Moving the layer to
    // where it already stands would not count as a change and would prove nothing.
    KRTAL_MoveLayer(host_, along_x_, r, nullptr, 0, 0, 0);
    EXPECT_EQ(krta_take_watched_changes(host_), 0u) << "x left the list";
    KRTAL_MoveLayer(host_, along_y_, r, nullptr, 0, 0, 0);
    EXPECT_EQ(krta_take_watched_changes(host_), 0x1u);
    // Lists the host refuses leave nothing watched.
    struct Refused {
        const char *intent;
        const uint32_t *layers;
        uint32_t count;
        const char *error;
    };
    // All 65 handles are valid, so the count is the only reason for the refusal.
    std::vector<uint32_t> many(65, along_x_);
    const uint32_t unknown[] = {along_x_, 0x7777777u};
    const Refused refused[] = {
        {"more than 64 layers", many.data(), 65, "at most 64"},
        {"an unknown layer", unknown, 2, "unknown layer"},
        {"a null address", nullptr, 2, "null address"},
    };
    for (const Refused &c : refused) {
        SCOPED_TRACE(c.intent);
        // A valid list is set first in each case, so the zero below shows that the refusal dropped
        // the old list and did not merely fail to install the new one. Its initial bit is still
        // pending then, and has to go as well.
        ASSERT_EQ(krta_watch_layers(host_, &along_y_, 1), 1);
        EXPECT_EQ(krta_watch_layers(host_, c.layers, c.count), 0);
        ExpectOneError(c.error);
        KRTAL_MoveLayer(host_, along_y_, t, nullptr, 0, 0, 0);
        KRTAL_MoveLayer(host_, along_x_, t, nullptr, 0, 0, 0);
        EXPECT_EQ(krta_take_watched_changes(host_), 0u) << "nothing watched";
        // Puts both layers back at the other translation, so that the moves to t in the next case
        // are real changes again.
        KRTAL_MoveLayer(host_, along_y_, r, nullptr, 0, 0, 0);
        KRTAL_MoveLayer(host_, along_x_, r, nullptr, 0, 0, 0);
    }
    // Sixty-four entries fill the 64-bit answer exactly. The same handle may be repeated, and each
    // entry still has its own bit.
    std::vector<uint32_t> all(64, along_z_);
    ASSERT_EQ(krta_watch_layers(host_, all.data(), 64), 1);
    EXPECT_EQ(krta_take_watched_changes(host_), ~uint64_t(0)) << "64 layers, every bit";
    EXPECT_EQ(krta_watch_layers(host_, nullptr, 0), 1) << "watching ended";
    // z was hidden by an earlier row, so showing it is a real change; the zero that follows comes
    // from the empty list and not from an idle call.
    KRTAL_SwitchLayer(host_, along_z_, 1);
    EXPECT_EQ(krta_take_watched_changes(host_), 0u);
    EXPECT_EQ(krta_take_watched_changes(0x7777777u), 0u);
    EXPECT_EQ(krta_watch_layers(0x7777777u, layers, 3), 0);
}

// krta_place_layer moves the layer as KRTAL_MoveLayer does but leaves the call count alone. The
// zero also covers the krta_ calls that built the scene in the set-up.
TEST_F(PlacementTest, ControlPlacementIsNotLogged) {
    const float t[4] = {0, 0, 4, 0};
    ASSERT_EQ(krta_place_layer(host_, object_, t, nullptr), 1);
    ExpectWorld(object_, 10, 0, 4);
    EXPECT_EQ(krta_call_count(host_), 0u);
}

}  // namespace

namespace {

// Adds no layers of its own, so each test builds just the scene it needs under the root.
class NameAndChainTest : public HostTest {};

// Names the host cannot hold are refused with an error, the layer not made; the longest it holds
// and a character beyond U+FFFF (a surrogate pair in 16-bit wide text) are kept.
TEST_F(NameAndChainTest, NamesTheHostCannotHoldAreRefused) {
    // The width of wchar_t depends on the platform, commonly 2 bytes on Windows and 4 on Linux. It
    // decides how the test has to spell a character beyond U+FFFF and which error a lone surrogate
    // gives.
    const bool utf16 = sizeof(wchar_t) == 2;
    struct Case {
        const char *intent;
        std::wstring name;
        bool kept;
        const char *error_part;
    };
    // Both spellings are U+1F680. In 16-bit text the pair decodes as 0x10000 + (0x3D << 10) +
    // 0x280 = 0x1F680.
    std::wstring astral = utf16 ? std::wstring{wchar_t(0xD83D), wchar_t(0xDE80)}
                                : std::wstring(1, wchar_t(0x1F680));
    // A lone surrogate is wrong for different reasons: in 16-bit text it is half of a pair, in
    // 32-bit text a value that is no character at all. That is why the expected message depends on
    // the width.
    const Case cases[] = {
        {"longest name", std::wstring(KRTA_MAX_NAME_CHARS, L'n'), true, ""},
        {"one too long", std::wstring(KRTA_MAX_NAME_CHARS + 1, L'n'), false, "longer than"},
        {"a character beyond U+FFFF", astral, true, ""},
        {"lone high surrogate", std::wstring{L'a', wchar_t(0xD83D)}, false,
         utf16 ? "unpaired surrogate" : "no character"},
        {"lone low surrogate", std::wstring{wchar_t(0xDE80), L'b'}, false,
         utf16 ? "unpaired surrogate" : "no character"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.intent);
        const uint32_t layer = krta_add_layer(host_, 0, c.name.c_str(), 0, 0, 0, 0);
        if (c.kept) {
            EXPECT_NE(layer, 0u);
            // Finding the name again shows it was stored whole. The kept names differ from each
            // other, so the search can only mean the layer just added.
            EXPECT_EQ(krta_find_layer(host_, 0, c.name.c_str()), layer);
            EXPECT_EQ(krta_error_count(host_), 0u);
        } else {
            EXPECT_EQ(layer, 0u);
            ExpectOneError(c.error_part);
        }
        // Starts the next case from an error count of zero, even if this one logged errors it did
        // not expect.
        krta_clear_errors(host_);
    }
    // 0x110000 is one past the last Unicode code point, U+10FFFF. A 16-bit wchar_t cannot hold it,
    // so the check is made only where the type is wider.
    if (!utf16) {
        const wchar_t beyond[] = {wchar_t(0x110000), 0};
        EXPECT_EQ(krta_add_layer(host_, 0, beyond, 0, 0, 0, 0), 0u);
        ExpectOneError("no character");
    }
}

// A long chain: world positions follow every move of any link, layers added after a world was
// read get theirs, and searches below a link see layers added after an earlier search.
TEST_F(NameAndChainTest, LongChainsFollowMovesAndAdditions) {
    // Each link sits one unit above its parent, so link i has y = i + 1 and the last one y = 3000.
    // Whole numbers of this size are exact in float, which allows EXPECT_EQ on the positions.
    const int kLinks = 3000;
    const uint32_t object = krta_add_object(host_, 0, L"chain", 0, 0, 0);
    std::vector<uint32_t> links;
    uint32_t parent = object;
    for (int i = 0; i < kLinks; ++i) {
        parent = krta_add_layer(host_, parent, (L"link" + std::to_wstring(i)).c_str(), 0, 1, 0, 0);
        links.push_back(parent);
    }
    float world[3];
    // Reading the deepest position before any move gives the host something to remember, so the
    // later reads check that it is brought up to date.
    ASSERT_EQ(krta_layer_world(host_, links.back(), world), 1);
    EXPECT_EQ(world[1], float(kLinks));
    EXPECT_EQ(krta_find_layer(host_, links[10], L"link2999"), links.back());
    EXPECT_EQ(krta_find_layer(host_, links[2000], L"link10"), 0u) << "not below link 2000";

    const float raised[4] = {0, 0, 5, 0};
    // The move raises link 1500 and everything below it by 5 in z. Its parent, link 1499, is read
    // as well to show that the change does not spread upward.
    KRTAL_MoveLayer(host_, links[1500], raised, nullptr, 0, 0, 0);
    krta_layer_world(host_, links.back(), world);
    EXPECT_EQ(world[2], 5.0f);
    krta_layer_world(host_, links[1499], world);
    EXPECT_EQ(world[2], 0.0f) << "above the moved link nothing moves";

    // The twig hangs from link 2000, which has y = 2001 and lies below the moved link. Its own
    // pivot adds 1 in x, so it stands at (1, 2001, 5) from the first read.
    const uint32_t twig = krta_add_layer(host_, links[2000], L"twig", 1, 0, 0, 0);
    krta_layer_world(host_, twig, world);
    EXPECT_EQ(world[0], 1.0f);
    EXPECT_EQ(world[1], 2001.0f);
    EXPECT_EQ(world[2], 5.0f);
    EXPECT_EQ(krta_find_layer(host_, links[1000], L"twig"), twig);
    EXPECT_EQ(krta_find_layer(host_, links[2500], L"twig"), 0u);
    // The second twig is nearer the top but was added to link 100 after link 101, so a depth-first
    // search goes down through link 101 and meets the twig on link 2000 first.
    const uint32_t second = krta_add_layer(host_, links[100], L"twig", 0, 0, 0, 0);
    EXPECT_EQ(krta_find_layer(host_, object, L"twig"), twig) << "depth-first: link 101 first";
    // The start at link 150 lies below the second twig, so only the first is within reach; the
    // start at link 50 lies above both and has to choose by depth-first order.
    EXPECT_EQ(krta_find_layer(host_, links[150], L"twig"), twig);
    EXPECT_EQ(krta_find_layer(host_, links[50], L"twig"), twig);
    (void)second;
}

}  // namespace
