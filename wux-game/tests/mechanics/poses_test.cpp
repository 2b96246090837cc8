/*
 * Checks how mechanism poses reach the scene and what Mechanics answers about its nodes. The first
 * test runs pose_groups over spawned MovingGroup entities, with poses, fades and the hidden set
 * taken from the Mechanics resource and the blend factor from tick::Between. The other two need no
 * world: they compare a NodePose with its Transform and query a hand-filled Mechanics.
 */
#include <gtest/gtest.h>

#include "engine/engine.hpp"
#include "game/level_material/level_material.hpp"
#include "game/mechanics/mechanics.hpp"
#include "game/tick/tick.hpp"

namespace wux::mechanics {
namespace {

using level_material::LevelMaterial;

TEST(MechanicsPoses, GroupsBlendHideAndFadeTheirOwnMaterials) {
    engine::World world;
    Mechanics m;
    NodePose up;
    up.t = formats::Vec3(0.0f, 2.0f, 0.0f);
    // Each entry is a pair of poses to blend between, the first at 0 and the second at 1. At 0.25
    // node 3 stands at 0.25 * 2 = 0.5; node 4 has equal ends, so only its hiding shows.
    m.poses[3] = {NodePose{}, up};
    m.poses[4] = {up, up};
    m.fades[3] = 0.5f;
    m.hidden.insert(4);
    world.insert_resource(std::move(m));
    world.insert_resource(tick::Between{0.25f});
    auto& materials = world.init_resource<engine::Assets<LevelMaterial>>();
    const auto shared = materials.add(LevelMaterial::make({}, {}, engine::AlphaMode::opaque()));

    const engine::Entity lift = world.spawn(MovingGroup{3, 0.0f}, engine::Transform{}, engine::Visibility::Inherited);
    const engine::Entity door = world.spawn(MovingGroup{4, 0.0f}, engine::Transform{}, engine::Visibility::Inherited);
    const engine::Entity idle = world.spawn(MovingGroup{9, 0.0f}, engine::Transform::from_translation({1, 1, 1}),
                                            engine::Visibility::Inherited);
    // Part and wall start on one material handle, but only part hangs under the fading lift. A
    // fade that leaked into the shared asset would show on the wall.
    const engine::Entity part = world.spawn(engine::MeshMaterial<LevelMaterial>{shared});
    const engine::Entity wall = world.spawn(engine::MeshMaterial<LevelMaterial>{shared});
    world.set_parent(part, lift);

    pose_groups(world);
    world.apply_commands();
    EXPECT_FLOAT_EQ(world.get<engine::Transform>(lift)->translation.y, 0.5f);
    EXPECT_EQ(*world.get<engine::Visibility>(door), engine::Visibility::Hidden);
    EXPECT_EQ(world.get<engine::Transform>(idle)->translation, glm::vec3(1.0f)) << "no pose: left alone";
    const auto own = world.get<engine::MeshMaterial<LevelMaterial>>(part)->material;
    ASSERT_NE(own.id(), shared.id()) << "a fading group fades its own copy";
    const auto& store = world.resource<engine::Assets<LevelMaterial>>();
    EXPECT_FLOAT_EQ(store.get(own)->uv_offset.w, 0.5f);
    EXPECT_EQ(store.get(own)->alpha, engine::AlphaMode::blend());
    EXPECT_FLOAT_EQ(store.get(shared)->uv_offset.w, 0.0f);
    EXPECT_EQ(store.get(world.get<engine::MeshMaterial<LevelMaterial>>(wall)->material)->alpha,
              engine::AlphaMode::opaque());

    // Back to solid and shown: the copy is kept, written 0 and left blended.
    world.resource_mut<Mechanics>().fades.clear();
    world.resource_mut<Mechanics>().hidden.clear();
    world.resource_mut<tick::Between>().value = 1.0f;
    pose_groups(world);
    world.apply_commands();
    EXPECT_FLOAT_EQ(world.get<engine::Transform>(lift)->translation.y, 2.0f);
    EXPECT_EQ(*world.get<engine::Visibility>(door), engine::Visibility::Inherited);
    EXPECT_EQ(world.get<engine::MeshMaterial<LevelMaterial>>(part)->material.id(), own.id());
    EXPECT_FLOAT_EQ(store.get(own)->uv_offset.w, 0.0f);
    EXPECT_EQ(store.get(own)->alpha, engine::AlphaMode::blend());
}

TEST(MechanicsPoses, TransformsOfTurns) {
    for (const float angle : {0.0f, 0.7f, -2.5f, 3.1f}) {
        // The pivot is off the origin, so the translation has to hold the pivot's share of the
        // turn; a rotation alone would match only at angle 0.
        const NodePose turn = NodePose::turn_about(formats::Vec3(2.0f, 0.0f, 1.0f), angle);
        const engine::Transform t = to_transform(turn);
        const glm::vec3 p(3.0f, 4.0f, -1.0f);
        const formats::Vec3 want = turn.apply(formats::Vec3(p.x, p.y, p.z));
        const glm::vec3 got = t.rotation * p + t.translation;
        EXPECT_NEAR(got.x, want.x, 1e-5f) << angle;
        EXPECT_NEAR(got.y, want.y, 1e-5f) << angle;
        EXPECT_NEAR(got.z, want.z, 1e-5f) << angle;
    }
}

TEST(MechanicsPoses, NodeQuestions) {
    Mechanics m;
    m.animated = {1, 2};
    m.play[1] = play_bits::kMoving;
    m.movers.push_back({.node = 5, .flags = mover_flags::kFade, .want = want_bits::kMoving | want_bits::kOn});
    m.movers.push_back({.node = 6, .want = want_bits::kMoving});
    // Maps a node to its index in movers, so it has to agree with the order of the push_backs
    // above: node 5 is movers[0] and node 6 is movers[1].
    m.mover_at = {{5, 0}, {6, 1}};
    EXPECT_EQ(m.node_flags(1), kNodeAnimated | kNodeMoving);
    EXPECT_EQ(m.node_flags(2), kNodeAnimated) << "animated without an entry";
    EXPECT_EQ(m.node_flags(5), 0u) << "a fade mover never counts as moving for collision";
    EXPECT_TRUE(m.node_moving(5));
    EXPECT_EQ(m.node_flags(6), kNodeMoving);
    EXPECT_FALSE(m.node_moving(2));
    // Node 7 is in neither the animated set nor mover_at: an unknown node answers false.
    EXPECT_FALSE(m.node_moving(7));
    EXPECT_TRUE(m.on_the_move());
    const std::uint64_t key = m.shape_key();
    m.movers[1].want = 0;  // not a fade mover: not in the key
    EXPECT_EQ(m.shape_key(), key);
    // Node 5 is the fade mover, so the change that left the key alone for node 6 has to alter it
    // here.
    m.movers[0].want = 0;
    EXPECT_NE(m.shape_key(), key);
}

}  // namespace
}  // namespace wux::mechanics
