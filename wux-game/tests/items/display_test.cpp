// The items' models at frame rate, driven through an App with real item
// records and models spawned as the level's population spawns them.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "../bare_world.hpp"
#include "engine/engine.hpp"
#include "fixtures.hpp"
#include "game/items/display.hpp"
#include "game/level_material/level_material.hpp"
#include "game/population/population.hpp"

namespace wux::items {
namespace {

using formats::ItemClass;
using population::BuiltModel;
using population::BuiltPart;
using population::ContentModels;
using population::ItemRig;
using test::add;
using test::kIdentity;

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// ---------------------------------------------------------------- pure rules

TEST(ItemRotation, StoredAxesToQuaternion) {
    const float h = std::sqrt(0.5f);
    struct Case {
        const char* what;
        Rotation r;
        glm::quat want;  // w, x, y, z
    };
    const Case cases[] = {
        {"identity", kIdentity, {1, 0, 0, 0}},
        // A quarter turn about y: x goes to (0, 0, -1), z to (1, 0, 0).
        {"quarter about y", {0, 0, -1, 0, 1, 0, 1, 0, 0}, {h, 0, h, 0}},
        // A half turn about x: y and z flip (m22 <= 0, m11 - m00 <= 0).
        {"half about x", {1, 0, 0, 0, -1, 0, 0, 0, -1}, {0, 1, 0, 0}},
        // A half turn about y (m22 <= 0, m11 - m00 > 0).
        {"half about y", {-1, 0, 0, 0, 1, 0, 0, 0, -1}, {0, 0, 1, 0}},
        // A half turn about z (m22 > 0, m00 + m11 <= 0).
        {"half about z", {-1, 0, 0, 0, -1, 0, 0, 0, 1}, {0, 0, 0, 1}},
        // Not a rotation: anything not finite gives the identity.
        {"nan", {1, 0, 0, 0, kNan, 0, 0, 0, 1}, {1, 0, 0, 0}},
        {"infinite", {1, 0, 0, 0, 1, 0, 0, 0, -kInf}, {1, 0, 0, 0}},
        {"overflowing sum", {3e38f, 0, 0, 0, 3e38f, 0, 0, 0, 1}, {1, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const glm::quat q = rotation_quat(c.r);
        EXPECT_NEAR(q.w, c.want.w, 1e-6f) << c.what;
        EXPECT_NEAR(q.x, c.want.x, 1e-6f) << c.what;
        EXPECT_NEAR(q.y, c.want.y, 1e-6f) << c.what;
        EXPECT_NEAR(q.z, c.want.z, 1e-6f) << c.what;
    }
    // Not renormalised: a scaled matrix gives a longer quaternion (t = 1 + 3 x 4).
    const glm::quat big = rotation_quat(Rotation{4, 0, 0, 0, 4, 0, 0, 0, 4});
    EXPECT_NEAR(big.w, 13.0f * 0.5f / std::sqrt(13.0f), 1e-5f);
}

TEST(ItemContents, ScaleWhileTheContainerOpens) {
    struct Case {
        std::uint64_t action;
        float frame;
        std::uint64_t frames;
        float want;
    };
    const Case cases[] = {
        {0, 5.0f, 10, 0.2f},                         // closed
        {1, 0.0f, 10, 0.28f},                        // (0 + 1) x 0.8 / 10 + 0.2
        {1, 4.0f, 10, 0.6f},                         // 5 x 0.08 + 0.2
        {1, 9.0f, 10, 1.0f},  {1, 30.0f, 10, 1.0f},  // never above full size
        {1, 0.0f, 1, 1.0f},                          // a one-frame opening
        {1, 0.0f, 0, 1.0f},                          // no tree
        {2, 0.0f, 10, 1.0f},                         // open
    };
    for (const Case& c : cases)
        EXPECT_NEAR(contents_scale(c.action, c.frame, c.frames), c.want, 1e-6f) << c.action << " " << c.frame;
}

TEST(ItemFrames, FrameNumbersSaturate) {
    EXPECT_EQ(frame_number(1.49f), 1);
    EXPECT_EQ(frame_number(1.5f), 2);
    EXPECT_EQ(frame_number(-0.7f), 0);
    EXPECT_EQ(frame_number(kNan), 0);
    EXPECT_EQ(frame_number(1e12f), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(frame_number(-1e12f), std::numeric_limits<std::int32_t>::min());
}

// ---------------------------------------------------------------- the world

formats::SkeletonNode node(std::string name, std::int32_t parent, formats::NodeKind kind = formats::NodeKind::Plain) {
    formats::SkeletonNode n;
    n.name = std::move(name);
    n.parent = parent;
    n.kind = kind;
    n.raw_kind = std::uint16_t(kind);
    return n;
}

formats::Action action(std::uint16_t frames, bool backwards = false) {
    formats::Action a;
    a.frames = frames;
    a.rate = 30;
    if (backwards) a.extra[2] = 1;
    return a;
}

population::BuiltMesh mesh(std::uint16_t binding = 0, engine::Handle<level_material::LevelMaterial> m = {}) {
    population::BuiltMesh b;
    b.material = std::move(m);
    b.binding = binding;
    return b;
}

// A still model: one part of one mesh.
BuiltModel still() {
    BuiltModel m;
    m.source = 0;
    m.parts.push_back(BuiltPart{0, {mesh()}, std::nullopt});
    return m;
}

// A chest: a root, a lid and (when asked) the contents point, with a closed
// action of 1 frame and an opening one of 10.
BuiltModel chest(bool null1) {
    auto tree = std::make_shared<formats::Atree>();
    tree->nodes = {node("ROOT", -1), node("LID", 0)};
    if (null1) tree->nodes.push_back(node("NULL1", 0));
    tree->actions = {action(1), action(10), action(1)};
    BuiltModel m;
    m.source = 0;
    m.skeleton = tree;
    m.parts.push_back(BuiltPart{1, {mesh()}, std::nullopt});
    return m;
}

// A flip-book: node 1 shows, in action 0, one frame of one mesh and, in
// action 1 (3 frames) and action 2 (3 frames, played backwards), frame k
// with k + 1 meshes.
BuiltModel flipper() {
    auto tree = std::make_shared<formats::Atree>();
    tree->nodes = {node("ROOT", -1), node("FLAME", 0, formats::NodeKind::Flipbook)};
    tree->actions = {action(1), action(3), action(3, true)};
    auto frames = std::make_shared<population::FlipFrames>();
    frames->push_back({{mesh()}});
    for (int a = 0; a < 2; ++a) frames->push_back({{mesh()}, {mesh(), mesh()}, {mesh(), mesh(), mesh()}});
    BuiltModel m;
    m.source = 0;
    m.skeleton = tree;
    m.parts.push_back(BuiltPart{1, {mesh()}, std::nullopt});
    m.flipbooks.push_back({1, frames});
    return m;
}

struct Display : ::testing::Test {
    engine::App app;

    Display() {
        app.set_fixed_loop(false);
        app.add_plugin(ItemsPlugin{});
        wux::test::bare_world_messages(app.world());
        app.world().insert_resource(engine::Assets<level_material::LevelMaterial>{});
        ContentModels models;
        models.models.emplace("EXIT_OFF", still());
        models.models.emplace("GEM", still());
        models.models.emplace("CHEST_OPEN", chest(true));
        app.world().insert_resource(std::move(models));
    }
    engine::World& world() { return app.world(); }
    LevelItems& li() { return world().resource_mut<LevelItems>(); }
    // The model as the level's population spawns it.
    engine::Entity spawn(const BuiltModel& m, std::size_t placement, engine::Transform t = {}) {
        const engine::Entity e =
            population::spawn_built(m, t, placement, population::PopulationView::Models, world().commands());
        world().apply_commands();
        return e;
    }
    void frame() { app.update(); }
    std::size_t children(engine::Entity e) {
        const auto* c = world().get<engine::Children>(e);
        return c ? c->list.size() : 0;
    }
};

TEST_F(Display, ModelsAreAttachedPlacedOrDespawned) {
    const Rotation quarter{0, 0, -1, 0, 1, 0, 1, 0, 0};
    li().release_as(3, test::type_of({ItemClass::Powerup, kGold}), {1, 2, 3}, quarter, false, 0, 0);
    add(li(), 4, {ItemClass::Powerup, kGold}, {0, 0, 0}).gone = true;
    engine::Transform scaled;
    scaled.scale = glm::vec3(2.0f);
    const engine::Entity kept = spawn(still(), 3, scaled);
    const engine::Entity of_gone = spawn(still(), 4);
    const engine::Entity of_none = spawn(still(), 9);
    const engine::Entity wreck = spawn(still(), 4);  // rubble where item 4 broke
    world().insert(wreck, WreckModel{});
    frame();
    EXPECT_EQ(li().find(3)->model, kept);
    const auto& t = *world().get<engine::Transform>(kept);
    EXPECT_EQ(t.translation, glm::vec3(1, 2, 3));
    EXPECT_NEAR(t.rotation.y, std::sqrt(0.5f), 1e-6f);
    EXPECT_EQ(t.scale, glm::vec3(2.0f));  // the model's own
    EXPECT_TRUE(world().has<ItemPose>(kept));
    EXPECT_FALSE(world().is_alive(of_gone));
    EXPECT_FALSE(world().is_alive(of_none));
    EXPECT_TRUE(world().is_alive(wreck));
    EXPECT_FALSE(li().find(4)->model);
}

TEST_F(Display, AShutExitShowsItsOwnModel) {
    add(li(), 5, {ItemClass::Exit}, {4, 0, 4}).flags |= kShut;
    const engine::Entity population_model = spawn(still(), 5, engine::Transform::from_translation({4, 0, 4}));
    frame();
    EXPECT_FALSE(world().is_alive(population_model));
    std::vector<engine::Entity> shut;
    world().query<const ShutExitModel>().each([&](engine::Entity e, const ShutExitModel&) { shut.push_back(e); });
    ASSERT_EQ(shut.size(), 1u);
    EXPECT_EQ(world().get<engine::Transform>(shut[0])->translation, glm::vec3(4, 0, 4));
    frame();
    EXPECT_EQ(li().find(5)->model, shut[0]);  // never the old one
    EXPECT_TRUE(world().is_alive(shut[0]));
}

TEST_F(Display, ContentsHangInTheChestAndGrowAsItOpens) {
    add(li(), 10, {ItemClass::Container}, {0, 0, 0});
    Item& gem = add(li(), 0x10000A, {ItemClass::Powerup, kGem, Shape::kSphere, 1, 0, 0, "GEM"}, {0, 1, 0});
    gem.inside = 10;
    const engine::Entity box = spawn(chest(true), 10);
    frame();  // the chest is attached, and the gem spawned under its NULL1 node
    EXPECT_TRUE(li().find(10)->mount);
    EXPECT_TRUE(li().find(0x10000A)->shown);
    frame();  // the gem's model is attached
    const auto gem_model = li().find(0x10000A)->model;
    ASSERT_TRUE(gem_model);
    const ItemRig& rig = *world().get<ItemRig>(box);
    EXPECT_EQ(world().parent_of(*gem_model), rig.nodes[2]);
    auto scale = [&] { return world().get<engine::Transform>(*gem_model)->scale.x; };
    EXPECT_EQ(world().get<engine::Transform>(*gem_model)->translation, glm::vec3(0.0f));
    EXPECT_NEAR(scale(), 0.2f, 1e-6f);
    li().find(10)->action = 1;
    li().find(10)->frame = 0.0f;
    frame();
    EXPECT_NEAR(scale(), 0.28f, 1e-6f);
    li().find(10)->frame = 9.0f;
    frame();
    EXPECT_NEAR(scale(), 1.0f, 1e-6f);
    // Spawned once only.
    std::size_t gems = 0;
    world().query<const population::PlacementIndex>().each(
        [&](engine::Entity, const population::PlacementIndex& p) { gems += p.index == 0x10000A; });
    EXPECT_EQ(gems, 1u);
}

TEST_F(Display, AContainerWithoutAContentsNodeShowsNoContents) {
    add(li(), 10, {ItemClass::Container}, {0, 0, 0});
    add(li(), 0x10000A, {ItemClass::Powerup, kGem, Shape::kSphere, 1, 0, 0, "GEM"}, {0, 1, 0}).inside = 10;
    spawn(chest(false), 10);
    frame();
    frame();
    EXPECT_FALSE(li().find(10)->mount);
    EXPECT_FALSE(li().find(0x10000A)->shown);
    EXPECT_FALSE(li().find(0x10000A)->model);
}

TEST_F(Display, HeldTreasuresAndBrokenSafeRocksHide) {
    add(li(), 1, {ItemClass::Powerup, kGold}, {0, 0, 0});
    Item& rock = add(li(), 2, {ItemClass::Obstacle, kSafeRock}, {0, 0, 0});
    rock.stage = 1;
    const engine::Entity treasure = spawn(still(), 1);
    const engine::Entity rock_model = spawn(still(), 2);
    auto first_child = [&](engine::Entity e) {
        return *world().get<engine::Visibility>(world().get<engine::Children>(e)->list[0]);
    };
    frame();
    const engine::Visibility root = *world().get<engine::Visibility>(treasure);
    EXPECT_EQ(first_child(treasure), engine::Visibility::Inherited);
    li().find(1)->held = true;
    li().find(2)->stage = -1;
    frame();
    EXPECT_EQ(first_child(treasure), engine::Visibility::Hidden);
    EXPECT_EQ(first_child(rock_model), engine::Visibility::Hidden);
    EXPECT_EQ(*world().get<engine::Visibility>(treasure), root);  // the root itself untouched
    li().find(1)->held = false;
    frame();
    EXPECT_EQ(first_child(treasure), engine::Visibility::Inherited);
}

TEST_F(Display, FallingItemsFollowTheirRecords) {
    add(li(), 1, {ItemClass::Obstacle, kFallingRock}, {0, 5, 0});
    add(li(), 2, {ItemClass::Obstacle, kFallingRock}, {0, 5, 0});
    const engine::Entity a = spawn(still(), 1);
    const engine::Entity b = spawn(still(), 2);
    frame();
    li().find(1)->falling = Vec3{0, -1, 0};
    li().find(1)->position = {0, 4, 0};
    li().find(2)->falling = Vec3{0, -1, 0};
    li().find(2)->position = {0, 4, 0};
    li().find(2)->gone = true;
    frame();
    EXPECT_EQ(world().get<engine::Transform>(a)->translation, glm::vec3(0, 4, 0));
    EXPECT_EQ(world().get<engine::Transform>(b)->translation, glm::vec3(0, 5, 0));
}

TEST_F(Display, FlipbooksShowTheFrameOfTheItemsClip) {
    add(li(), 1, {ItemClass::Other}, {0, 0, 0});
    const engine::Entity e = spawn(flipper(), 1);
    frame();
    const engine::Entity holder = world().get<ItemRig>(e)->flipbooks[0].holder;
    struct Step {
        std::uint64_t action;
        float frame;
        std::size_t meshes;  // the frame shown has frame + 1 meshes; none shown: 0
    };
    const Step steps[] = {
        {0, 0.0f, 1}, {0, 7.0f, 1},   // a single frame always shows frame 0
        {1, 1.6f, 3},                 // 1.6 + 0.5 -> frame 2
        {1, 0.2f, 1}, {1, 40.0f, 3},  // clamped to the last frame
        {2, 0.0f, 3},                 // backwards: the last frame first
        {2, 2.0f, 1}, {3, 0.0f, 1},   // an action the part has no frames for: left as it was
    };
    for (const Step& s : steps) {
        li().find(1)->action = s.action;
        li().find(1)->frame = s.frame;
        frame();
        EXPECT_EQ(children(holder), s.meshes) << s.action << " " << s.frame;
    }
    EXPECT_EQ(world().get<ItemPose>(e)->parts[0], (ItemPose::Part{2, 0}));
}

TEST_F(Display, TextureFlipbooksCopyAMaterialOnceAndChangeOnlyOnANewImage) {
    auto& images = world().init_resource<engine::Assets<engine::Image>>();
    std::vector<engine::Handle<engine::Image>> frames;
    for (int k = 0; k < 4; ++k) frames.push_back(images.add(engine::Image{}));
    auto& materials = world().resource_mut<engine::Assets<level_material::LevelMaterial>>();
    const auto base = materials.add(level_material::LevelMaterial{});

    formats::TexMod mod;
    mod.target = 7;
    mod.count = 4;
    mod.step = 1;
    auto mods = std::make_shared<population::ActionTexMods>();
    mods->actions.push_back({{mod, frames}});
    BuiltModel m = chest(false);
    m.parts[0].meshes = {mesh(7, base), mesh(3, base)};
    m.tex_mods = mods;
    add(li(), 1, {ItemClass::Other}, {0, 0, 0});
    const engine::Entity e = spawn(m, 1);
    const ItemRig& rig = *world().get<ItemRig>(e);
    ASSERT_EQ(rig.bindings.size(), 1u);
    const engine::Entity shown = rig.bindings[0].mesh;
    auto on = [&] { return world().get<engine::MeshMaterial<level_material::LevelMaterial>>(shown)->material; };
    auto& mats = world().resource_mut<engine::Assets<level_material::LevelMaterial>>();

    li().find(1)->frame = 1.0f;
    frame();
    ASSERT_EQ(mats.len(), 2u);  // the base and one private copy
    const auto copy = on();
    EXPECT_FALSE(copy == base);
    EXPECT_TRUE(mats.get(copy)->diffuse_texture == frames[1]);
    EXPECT_FALSE(mats.get(base)->diffuse_texture == frames[1]);

    // The same image a frame later: nothing touched.
    li().find(1)->frame = 1.3f;
    frame();
    EXPECT_TRUE(on() == copy);
    EXPECT_EQ(mats.len(), 2u);
    EXPECT_TRUE(world().get<ItemPose>(e)->texture->second == frames[1]);

    // A new image goes on the same copy.
    li().find(1)->frame = 2.6f;
    frame();
    EXPECT_TRUE(on() == copy);
    EXPECT_EQ(mats.len(), 2u);
    EXPECT_TRUE(mats.get(copy)->diffuse_texture == frames[3]);
}

TEST_F(Display, ModelChangesSwapTheModel) {
    add(li(), 10, {ItemClass::Container}, {2, 0, 0});
    const engine::Entity old = spawn(chest(true), 10);
    frame();
    ASSERT_EQ(li().find(10)->model, old);
    // No item: dropped. Unknown name: the old model stays.
    li().swaps = {{77, "GEM"}, {10, "NO_SUCH_MODEL"}};
    frame();
    EXPECT_TRUE(li().swaps.empty());
    EXPECT_EQ(li().find(10)->model, old);
    EXPECT_TRUE(world().is_alive(old));
    // A known name: the old model goes, the new one is attached a frame later.
    li().swaps = {{10, "CHEST_OPEN"}};
    frame();
    EXPECT_FALSE(world().is_alive(old));
    frame();
    const auto now = li().find(10)->model;
    ASSERT_TRUE(now);
    EXPECT_NE(*now, old);
    EXPECT_EQ(world().get<engine::Transform>(*now)->translation, glm::vec3(2, 0, 0));
    EXPECT_TRUE(li().find(10)->anim);
}

}  // namespace
}  // namespace wux::items
