#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "../bare_world.hpp"
#include "engine/app.hpp"
#include "engine/transform.hpp"
#include "game/character/character.hpp"
#include "game/critters/critters.hpp"
#include "game/player_state/player_state.hpp"
#include "game/tick/tick.hpp"

using namespace wux;
using namespace wux::critters;

namespace {

Critter moved(Vec3f from, float from_yaw, Vec3f to, float to_yaw) {
    Critter c;
    c.previous = {from, from_yaw};
    c.position = to;
    c.yaw = to_yaw;
    return c;
}

// The drawn yaw read back from a rotation about the vertical axis.
float yaw_of(const glm::quat& q) { return 2.0f * std::atan2(q.y, q.w); }

}  // namespace

TEST(CritterPose, DrawnBetweenTheTicks) {
    constexpr float pi = std::numbers::pi_v<float>;
    struct Case {
        float between;
        float from_yaw, to_yaw;
        Vec3f place;
        float yaw;  // drawn, worked by hand
    };
    // From (0, 1, 0) to (4, 1, -2); the turns are by the shorter way round.
    const Case cases[] = {
        {1.0f, 0.0f, 1.0f, {4, 1, -2}, 1.0f},  // inside a tick: the current pose
        {0.0f, 0.0f, 1.0f, {0, 1, 0}, 0.0f},   // just after it: the previous one
        {0.5f, 0.0f, 1.0f, {2, 1, -1}, 0.5f},
        {0.25f, 0.5f, -0.5f, {1, 1, -0.5f}, 0.25f},  // turning back
        // 3.0 to -3.0 crosses the half turn: 0.2832 on through pi, not 6 back.
        {0.5f, 3.0f, -3.0f, {2, 1, -1}, 3.0f + (2.0f * pi - 6.0f) / 2.0f},
        {0.5f, -3.0f, 3.0f, {2, 1, -1}, -3.0f - (2.0f * pi - 6.0f) / 2.0f},
    };
    for (const Case& c : cases) {
        const engine::Transform t = drawn_pose(moved({0, 1, 0}, c.from_yaw, {4, 1, -2}, c.to_yaw), c.between, 0.75f);
        for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(t.translation[i], c.place[i]) << c.between << " axis " << i;
        EXPECT_NEAR(std::remainder(yaw_of(t.rotation) - c.yaw, 2.0f * pi), 0.0f, 1e-5f)
            << c.from_yaw << " " << c.to_yaw;
        EXPECT_FLOAT_EQ(t.rotation.x, 0.0f);
        EXPECT_FLOAT_EQ(t.rotation.z, 0.0f);
        EXPECT_EQ(t.scale, glm::vec3(0.75f));  // the enemies' scale
    }
}

// The tick's hit spheres and blows read the critter's bones: in the fixed
// pre-update the plug-in puts the root where the critter is, and the
// propagation after the movers carries its skeleton along before the tick.
TEST(CritterPose, ThePlugInPlacesTheRootAndItsBonesBeforeTheTick) {
    engine::App app;
    app.add_plugin(tick::TickPlacesPlugin{});
    app.add_plugin(CrittersPlugin{});
    wux::test::bare_world_messages(app.world());
    app.world().insert_resource(player_state::EnemyScale{0.5f});
    engine::World& w = app.world();
    const engine::Entity root =
        engine::spawn_spatial(w, engine::Transform{}, moved({0, 0, 0}, 0.0f, {6, 0, 8}, std::numbers::pi_v<float> / 2));
    const engine::Entity bone = engine::spawn_spatial(w, engine::Transform::from_translation({0, 2, 1}));
    w.set_parent(bone, root);
    app.finish();
    w.run_schedule(engine::FixedPreUpdate);
    const engine::Transform& t = *w.get<engine::Transform>(root);
    EXPECT_EQ(t.translation, glm::vec3(6, 0, 8));
    EXPECT_NEAR(yaw_of(t.rotation), std::numbers::pi_v<float> / 2, 1e-6f);
    // The bone one up and one ahead of a root facing +x at half size.
    const glm::vec3 at = glm::vec3(w.get<engine::GlobalTransform>(bone)->matrix[3]);
    EXPECT_NEAR(at.x, 6.5f, 1e-5f);
    EXPECT_NEAR(at.y, 1.0f, 1e-5f);
    EXPECT_NEAR(at.z, 8.0f, 1e-5f);
}

namespace {

// A body with one part type whose part owns bones 2 and 3: bone 2 moves up
// by 2 over frames 0 to 10 of clip 0, bone 3 has no track; clip 1 has none.
std::shared_ptr<const CritterKind> part_kind() {
    auto kind = std::make_shared<CritterKind>();
    kind->types.resize(2);
    Body part;
    part.owned_bones = {2, 3};
    part.rest = {{0.0f, 1.0f, 0.0f}, {0.5f, 0.0f, 0.0f}};
    formats::Track up;
    up.keys = {{0, {}}, {10, {}}};
    up.keys[1].pose.translation = {0.0f, 2.0f, 0.0f};
    part.tracks = {{up, std::nullopt}};
    kind->bodies = {Body{}, part};
    return kind;
}

Critter part_of(float frame, std::uint16_t frames, std::uint64_t clip = 0) {
    Critter p;
    p.kind = part_kind();
    p.type_index = 1;
    p.mirrored = false;
    p.moves.current = 0;
    p.clip.clip = clip;
    p.clip.frame = frame;
    p.clip.frames = frames;
    return p;
}

}  // namespace

TEST(CritterPose, APartPosesTheBonesItOwnsFromItsClip) {
    // Half way along the track; the bone without a track rests.
    auto poses = part_pose(part_of(5.0f, 30));
    ASSERT_EQ(poses.size(), 2u);
    EXPECT_EQ(poses[0].first, 2u);
    EXPECT_EQ(poses[0].second.translation, glm::vec3(0.0f, 2.0f, 0.0f));
    EXPECT_EQ(poses[1].first, 3u);
    EXPECT_EQ(poses[1].second.translation, glm::vec3(0.5f, 0.0f, 0.0f));
    EXPECT_EQ(poses[1].second.rotation, glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
    // A clip time past the clip's last frame (5 of 6) holds that frame.
    poses = part_pose(part_of(40.0f, 6));
    ASSERT_EQ(poses.size(), 2u);
    EXPECT_EQ(poses[0].second.translation, glm::vec3(0.0f, 2.0f, 0.0f));
    // Parts that leave their bones to the body's animation.
    Critter mirrored = part_of(5.0f, 30);
    mirrored.mirrored = true;
    Critter still = part_of(5.0f, 30);
    still.moves.current.reset();
    for (const Critter& p : {mirrored, still, part_of(5.0f, 30, 1)}) EXPECT_TRUE(part_pose(p).empty());
}

TEST(CritterPose, PosingPartsWritesOnlyTheirBones) {
    engine::World w;
    character::Animator animator;
    for (int i = 0; i < 3; ++i) animator.nodes.push_back(w.spawn(engine::Transform::from_translation({9, 9, 9})));
    const std::vector<engine::Entity> nodes = animator.nodes;
    Critter body;
    body.parts.push_back(part_of(10.0f, 30));  // bone 3 lies past the skeleton
    w.spawn(std::move(body), std::move(animator));
    pose_parts(w);
    EXPECT_EQ(w.get<engine::Transform>(nodes[0])->translation, glm::vec3(9, 9, 9));
    EXPECT_EQ(w.get<engine::Transform>(nodes[2])->translation, glm::vec3(0.0f, 3.0f, 0.0f));
}
