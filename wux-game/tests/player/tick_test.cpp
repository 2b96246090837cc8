// The hero tick as tables of hand-worked ticks: controls in, action and
// position out, on the hero course's walls, step, ledge, water and lift.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "engine/engine.hpp"
#include "formats/world/world.hpp"
#include "game/critters/critters.hpp"
#include "game/party/party.hpp"
#include "game/play_camera/play_camera.hpp"
#include "game/player/systems.hpp"
#include "game/player_state/player_state.hpp"
#include "game/population/population.hpp"
#include "game/world/world.hpp"
#include "game_gate.hpp"
#include "testkit/hero_course.hpp"
#include "testkit/log_capture.hpp"
#include "testkit/scoped_env.hpp"

using namespace wux;
using namespace wux::player;

namespace {

constexpr float kDt = float(1.0 / 30.0);

formats::LevelCollision course(std::size_t* lift = nullptr) {
    const auto c = testkit::hero_course();
    if (lift) *lift = c.lift_node;
    auto file = formats::WorldFile::parse(c.world);
    EXPECT_TRUE(file.ok());
    auto lc = formats::LevelCollision::create(file.value());
    EXPECT_TRUE(lc.ok());
    return std::move(lc.value());
}

// One hero with its animator, ticked without a world.
struct Hero {
    Player body;
    character::Animator animator;
    HeroTick tick;

    Hero(Vec3 at, float facing = 0.0f, float speed = 9.0f) {
        Player::ClassValues v;
        v.speed = speed;
        body = Player::spawned(0, at, facing, v);
        animator.clips = game_gate::action_clips();
        animator.play(0);
        tick.dt = kDt;
    }
    std::uint32_t step(glm::vec2 move, std::uint32_t buttons = 0) {
        if (const formats::Action* clip = animator.action()) character::advance_clip(animator, *clip, kDt);
        tick.now += kDt;
        return tick_hero(body, animator, party::SlotInput{move, {0, 0}, buttons}, tick);
    }
    const Vec3& at() const { return body.mover.position; }
};

TEST(HeroTick, WalkingOnOpenGroundHandWorked) {
    // Speed 9: 0.3 a tick at factor 1; the run's factor 1.3 arrives two ticks
    // after the run starts (one tick late by design, one for the action).
    // READY gives way to RUN1 at once; RUN1 asks for RUN2 only at the end of
    // its cycle, a looping clip of 20 frames at one frame a tick.
    const auto level = course();
    Hero h({0, 0, 0});
    h.tick.collision = &level;
    struct Row {
        actions::Action action;
        float x, facing;
    };
    const Row rows[] = {
        {19, 0.3f, 0.5235988f}, {19, 0.6f, 1.0471976f}, {19, 0.99f, 1.5707964f}, {19, 1.38f, 1.5707964f}};
    int tick = 0;
    for (const Row& r : rows) {
        h.step({1, 0});
        ++tick;
        EXPECT_EQ(h.body.actions.action, r.action) << "tick " << tick;
        EXPECT_NEAR(h.at()[0], r.x, 1e-5f) << "tick " << tick;
        EXPECT_NEAR(h.at()[1], 0.0f, 1e-5f);
        EXPECT_NEAR(h.at()[2], 0.0f, 1e-5f);
        EXPECT_NEAR(h.body.mover.facing, r.facing, 1e-5f) << "tick " << tick;
        EXPECT_EQ(h.body.mover.gait, locomotion::Gait::Run);
    }
    while (h.body.actions.action == 19 && tick < 40) {
        h.step({1, 0});
        ++tick;
    }
    EXPECT_EQ(h.body.actions.action, 20);
    EXPECT_EQ(tick, 21);
}

TEST(HeroTick, CollisionWorldTable) {
    std::size_t lift_node = 0;
    auto level = course(&lift_node);
    struct Row {
        const char* what;
        Vec3 start;
        glm::vec2 stick;
        int ticks;
        // expected after the ticks
        float min_x, max_x, y, min_z, max_z;
        bool wall;
    };
    const Row rows[] = {
        {"a wall stops the walk", {-10, 0, 14}, {0, 1}, 60, -10.01f, -9.99f, 0, 18.5f, 19.01f, true},
        {"one step up", {16, 0, -10}, {1, 0}, 40, 25, 40, 1, -10.01f, -9.99f, false},
        {"a ledge too deep stops the walk", {16, 0, 10}, {1, 0}, 60, 18, 21, 0, 9.99f, 10.01f, false},
        {"water: walking on the ground under it", {-35, 0, -20}, {1, 0}, 40, -25, -12, 0, -20.01f, -19.99f, false},
        {"the course's side wall stops the walk", {35, 1, -30}, {1, 0}, 40, 38.5f, 39.01f, 1, -30.01f, -29.99f, true},
    };
    for (const Row& r : rows) {
        Hero h(r.start);
        h.tick.collision = &level;
        bool walled = false;
        for (int i = 0; i < r.ticks; ++i) {
            h.step(r.stick);
            walled = walled || h.body.wall_hit.has_value();
        }
        EXPECT_GE(h.at()[0], r.min_x) << r.what;
        EXPECT_LE(h.at()[0], r.max_x) << r.what;
        EXPECT_NEAR(h.at()[1], r.y, 0.01f) << r.what;
        EXPECT_GE(h.at()[2], r.min_z) << r.what;
        EXPECT_LE(h.at()[2], r.max_z) << r.what;
        EXPECT_EQ(walled, r.wall) << r.what;
    }
}

TEST(HeroTick, RidesTheLift) {
    std::size_t lift_node = 0;
    auto level = course(&lift_node);
    Hero h({10, 0, -20});
    h.tick.collision = &level;
    h.step({0, 0});  // stands on the lift
    for (int i = 1; i <= 20; ++i) {
        formats::NodePose pose;
        pose.t = formats::Vec3(0, 0.1f * float(i), 0);
        level.set_pose(lift_node, pose);
        h.step({0, 0});
    }
    EXPECT_NEAR(h.at()[1], 2.0f, 0.05f);
    EXPECT_NEAR(h.at()[0], 10.0f, 1e-4f);
}

TEST(HeroTick, FallingOutPutsTheHeroBack) {
    const auto level = course();
    Hero h({60, -20, 0}, 1.0f);  // outside the course, over nothing
    h.body.safe_spot = {{1, 0, 2}, 0.5f};
    h.tick.collision = &level;
    testkit::LogCapture log("%l %v", spdlog::level::debug);
    for (int i = 0; i < 40 && !h.body.teleported; ++i) h.step({0, 0});
    EXPECT_TRUE(h.body.teleported);
    EXPECT_EQ(h.at(), (Vec3{1, 0, 2}));
    EXPECT_EQ(h.body.previous.first, h.at());
    EXPECT_TRUE(log.text().find("player at [1, 0, 2]") != std::string::npos);
}

TEST(HeroTick, WithoutCollisionTheHeroStillWalks) {
    Hero h({0, 0, 0}, 1.5707964f);
    for (int i = 0; i < 10; ++i) h.step({1, 0});
    EXPECT_GT(h.at()[0], 2.5f);
    EXPECT_FALSE(h.body.teleported);
}

TEST(HeroTick, ActionsFromButtons) {
    // No target in reach: attack throws, power throws harder, defend plays
    // its three parts, a held charge needs 5 turbo.
    struct Row {
        const char* what;
        std::uint32_t buttons;
        float turbo;
        actions::Action want;
    };
    const Row rows[] = {
        {"attack with nothing near throws", 0x200, 0, 92},
        {"power with nothing near", 0x400, 0, 99},
        {"defend", 0x1800, 0, 119},
        {"charge without turbo walks on", 0x2000, 0, 0},
        {"charge", 0x2000, 10, 8},
        {"turbo attack below 40 keeps the last request", 0x1800 | 0x200, 39.9f, 0},
        {"turbo attack at 40", 0x1800 | 0x200, 40, 86},
        {"turbo attack at 100", 0x1800 | 0x200, 100, 87},
    };
    for (const Row& r : rows) {
        Hero h({0, 0, 0});
        h.body.turbo = r.turbo;
        h.step({0, 0}, r.buttons);
        EXPECT_EQ(h.body.actions.action, r.want) << r.what << " got " << actions::name(h.body.actions.action);
    }
}

TEST(HeroTick, ShieldStanceWaitsForTheClipItReplaces) {
    // Left alone, a hero's stun, hit reaction or recovery returns to READY
    // once its clip has played: N frames at 30 frames a second is one frame a
    // tick, finished from N - 0.5 on, so on the Nth tick. A worn shield power
    // (armour 0x620000) turns that READY into SHIELD_READY at the same moment.
    struct Row {
        const char* what;
        actions::Action action;
        std::uint32_t armour;
        int ticks;  // the clip's frames (8 + code % 9 in the test tree)
        actions::Action want;
    };
    const Row rows[] = {
        {"STUN1", 127, 0x620000, 9, 21},
        {"HITREACT", 27, 0x620000, 8, 21},
        {"ATTQUICK2R", 42, 0x200000, 14, 21},
        {"ATTQUICK2R without a shield", 42, 0, 14, 0},
    };
    for (const Row& r : rows) {
        Hero h({0, 0, 0});
        h.body.armour_bits = r.armour;
        h.body.actions.action = r.action;
        h.animator.play(clip_for(h.animator.clips.get(), r.action));
        h.body.last_clip = {h.animator.clip, 0.0f};
        int ticks = 0;
        while (h.body.actions.action == r.action && ticks < 40) {
            h.step({0, 0});
            ++ticks;
        }
        EXPECT_EQ(ticks, r.ticks) << r.what;
        EXPECT_EQ(h.body.actions.action, r.want) << r.what;
    }
}

TEST(HeroTick, StrafeKeepsFacingAndPowerMenuGetsPresses) {
    Hero h({0, 0, 0});
    const std::uint32_t p1 = h.step({1, 0}, 0x4000);
    EXPECT_EQ(p1, 0x4000u);
    EXPECT_EQ(h.body.actions.action, 15);  // STRAFE_WLKR1: the stick to the right of the facing
    EXPECT_EQ(h.body.mover.facing, 0.0f);
    EXPECT_GT(h.at()[0], 0.0f);
    EXPECT_EQ(h.step({1, 0}, 0x4000), 0u);  // held, not pressed again
}

TEST(HeroTick, TwinStickAimsAndTheTurboMeter) {
    // Walking ahead with the look stick to the right: a strafe attack to the right.
    Hero h({0, 0, 0});
    h.tick.dt = kDt;
    if (const formats::Action* clip = h.animator.action()) character::advance_clip(h.animator, *clip, kDt);
    tick_hero(h.body, h.animator, party::SlotInput{{0, 1}, {1, 0}, 0x4000000}, h.tick);
    EXPECT_EQ(h.body.actions.action, 77);
    EXPECT_EQ(h.body.mover.facing, 0.0f);

    // Standing regains 2 a second; a charge drains 20 a second.
    Hero s({0, 0, 0});
    s.body.turbo = 50;
    s.step({0, 0});
    EXPECT_FLOAT_EQ(s.body.turbo, 50 + 2 * kDt);
    s.step({0, 0}, 0x2000);
    EXPECT_EQ(s.body.actions.action, 8);
    EXPECT_FLOAT_EQ(s.body.turbo, 50 + 2 * kDt - 20 * kDt);

    // Magic without a potion: the hero keeps walking.
    Hero m({0, 0, 0});
    m.step({0, 1}, 0x100);
    EXPECT_EQ(m.body.actions.action, 19);
    Hero w({0, 0, 0});
    w.tick.potions = 1;
    w.step({0, 0}, 0x100);
    EXPECT_EQ(w.body.actions.action, 115);
}

TEST(HeroTick, IdlesAfterTwentyAndSixtySeconds) {
    Hero h({0, 0, 0});
    int idle2 = 0, idle1 = 0;
    for (int i = 1; i <= 1800; ++i) {
        h.step({0, 0});
        if (h.body.request == 2) {
            ++idle2;
            EXPECT_EQ(i, 600);
        }
        if (h.body.request == 1) {
            ++idle1;
            EXPECT_EQ(i, 1800);
        }
    }
    EXPECT_EQ(idle2, 1);
    EXPECT_EQ(idle1, 1);
}

TEST(HeroTick, HeldInputStopsAllButTheView) {
    Hero h({0, 0, 0});
    h.tick.input_held = true;
    h.step({1, 0}, 0x200 | 0x10);
    EXPECT_EQ(h.at(), (Vec3{0, 0, 0}));
    EXPECT_EQ(h.body.actions.action, 0);
    EXPECT_TRUE(h.body.look.on);  // first person still switches
}

TEST(HeroTick, FirstPersonStrafingIsNoButtonEdge) {
    // Mid-swing with attack held, the stick starts in first person: the
    // intent strafes (bit 0x4000 joins the intent's word), but the action
    // record sees the tick's own buttons, so nothing changed during the swing.
    Hero h({0, 0, 0});
    h.body.actions.action = 39;  // ATTQUICK1, 11 frames
    h.animator.play(clip_for(h.animator.clips.get(), 39));
    h.body.actions.latched = 0x200;
    h.body.held = 0x200;
    h.step({0, 1}, 0x10 | 0x200);
    EXPECT_TRUE(h.body.look.on);
    EXPECT_EQ(h.body.actions.action, 39);
    EXPECT_EQ(h.body.actions.latched, 0x200u);
    EXPECT_EQ(h.body.actions.edges, 0u);
    // Power pressed during the swing is an edge.
    h.step({0, 1}, 0x10 | 0x200 | 0x400);
    EXPECT_EQ(h.body.actions.edges, 0x400u);
}

TEST(HeroTick, TheSystemSkipsDeadHeroesAndFillsThePowerMenu) {
    engine::World world;
    party::Party party;
    party.join(0, party::Member{});
    party.join(1, party::Member{});
    party.get(1)->record.alive = false;
    world.insert_resource(std::move(party));
    party::Inputs inputs;
    inputs.slots[0] = {{1, 0}, {0, 0}, 0x200};
    inputs.slots[1] = {{1, 0}, {0, 0}, 0x200};
    world.insert_resource(inputs);
    world.insert_resource(HeroPad{});
    for (std::size_t slot = 0; slot < 2; ++slot) {
        character::Animator a;
        a.clips = game_gate::action_clips();
        world.spawn(Player::spawned(slot, {0, 0, float(slot) * 4}, 0.0f, {}), std::move(a));
    }
    tick(world);
    std::vector<Vec3> at;
    world.query<const Player>().each([&](const Player& p) { at.push_back(p.mover.position); });
    EXPECT_NE(at[0], (Vec3{0, 0, 0}));
    EXPECT_EQ(at[1], (Vec3{0, 0, 4}));
    EXPECT_EQ(world.resource<HeroPad>().pressed[0], 0x200u);
    EXPECT_EQ(world.resource<HeroPad>().pressed[1], 0u);
}

TEST(HeroTick, CritterFocusHoldsEveryHeroFacingIt) {
    // The critter level's focus in state 2 holds the stick and turns each
    // hero toward the focus; any other state, or a focus without a world
    // transform, leaves the heroes walking.
    struct Case {
        const char* what;
        std::uint32_t state;
        bool placed;
        bool held;
    };
    const Case cases[] = {
        {"focus", critters::CritterLevel::kFocusState, true, true},
        {"another state", 1, true, false},
        {"a focus without a transform", critters::CritterLevel::kFocusState, false, false},
    };
    for (const Case& c : cases) {
        engine::World world;
        party::Party party;
        party.join(0, party::Member{});
        world.insert_resource(std::move(party));
        party::Inputs inputs;
        inputs.slots[0] = {{0, 1}, {0, 0}, 0};
        world.insert_resource(inputs);
        world.insert_resource(HeroPad{});
        character::Animator a;
        a.clips = game_gate::action_clips();
        const engine::Entity hero = world.spawn(Player::spawned(0, {0, 0, 0}, 0.0f, {}), std::move(a));
        engine::GlobalTransform at;
        at.matrix[3] = glm::vec4(10.0f, 0.0f, 0.0f, 1.0f);  // straight to the hero's side
        const engine::Entity focus = c.placed ? world.spawn(at) : world.spawn(engine::Transform{});
        critters::CritterLevel level;
        level.state = c.state;
        level.focus = focus;
        world.insert_resource(std::move(level));
        for (int t = 0; t < 10; ++t) tick(world);
        const Player& p = *world.get<Player>(hero);
        if (c.held) {
            EXPECT_EQ(p.mover.position, (Vec3{0, 0, 0})) << c.what;
            EXPECT_NEAR(p.mover.facing, 1.5707964f, 1e-4f) << c.what;  // facing the focus
        } else {
            EXPECT_GT(std::fabs(p.mover.position[2]), 0.5f) << c.what;
        }
    }
}

TEST(Locomotion, Step) {
    // The stick through the camera: right at yaw 0 is +x; at yaw pi/2 it is -z.
    locomotion::Mover m;
    m.speed = 10;
    auto d = m.step(1.5707964f, 1, 0, kDt, false);
    EXPECT_NEAR(d[0], 10 * kDt, 1e-6f);
    // Capped at 1.5 x speed x dt per axis whatever the knockback.
    m.knockback = {300, 0, 0};
    d = m.step(1.5707964f, 1, 0, kDt, false);
    EXPECT_FLOAT_EQ(d[0], 0.5f);
    EXPECT_FLOAT_EQ(m.knockback[0], 300 * 0.667f);
    // A stick against a knockback is ignored, across it is not.
    m.knockback = {9, 0, 0};
    d = m.step(-1.5707964f, 1, 0, kDt, false);
    EXPECT_FLOAT_EQ(d[0], 0.3f);
    m.knockback = {9, 0, 0};
    d = m.step(0, 1, 0, kDt, false);
    EXPECT_GT(d[2], 0.3f);
    // Turning is limited to 5 pi x dt x the turn factor.
    m.facing = 0;
    m.factors = {1, 1};
    m.step(0, 0, 3, kDt, true);
    EXPECT_NEAR(m.facing, 0.5235988f, 1e-6f);
    m.factors = {1, 0};
    m.step(0, 0, 3, kDt, true);
    EXPECT_NEAR(m.facing, 0.5235988f, 1e-6f);
}

TEST(Locomotion, KnockbackDecaysToZero) {
    // Each tick keeps 0.667 of it; the smallest denormal times 0.667 rounds
    // back to itself, so a knock would never quite end.
    locomotion::Mover m;
    m.speed = 10;
    m.knockback = {30, -30, 1e-30f};
    for (int i = 0; i < 400 && m.knockback != Vec3{}; ++i) m.step(0, 0, 0, kDt, false);
    EXPECT_EQ(m.knockback, (Vec3{}));
    // The tiniest knock in each sign is gone after one tick; an ordinary
    // one keeps its 0.667.
    m.knockback = {std::numeric_limits<float>::denorm_min(), -std::numeric_limits<float>::denorm_min(), 3e-45f};
    m.step(0, 0, 0, kDt, false);
    EXPECT_EQ(m.knockback, (Vec3{0, 0, 3e-45f * 0.667f}));
    EXPECT_NE(m.knockback[2], 0.0f);
}

TEST(HeroTick, BossFramingHoldsTheHeroInsideItsPicture) {
    // The boss framing looks along +z at the origin with its virtual eye 20
    // back: the right edge lies at x = 0.5773503 (z + 20). Walking +x from
    // x = 10 (0.3, 0.3, then 0.39 a tick), the fifth step would carry the
    // hero's middle past x = 11.547, so its outward part is taken off:
    // (0.39, 0, 0) - m (m . motion), m = (0.8660254, 0, -0.5).
    engine::World world;
    play_camera::PlayCamera game;
    game.boss = boss_camera::BossCam::make({});
    game.boss->started = true;
    game.boss->glide[boss_camera::DISTANCE].first = 30.0f;
    game.boss->limit = 20.0f;
    game.boss_active = true;
    world.insert_resource(game);
    const auto camera = tick_camera(world);
    ASSERT_TRUE(camera && camera->boss);

    Hero h({10, 0, 0});
    h.tick.camera = &*camera;
    const Vec3 rows[] = {{10.3f, 0, 0}, {10.6f, 0, 0}, {10.99f, 0, 0}, {11.38f, 0, 0}, {11.4775f, 0, 0.1688749f}};
    for (const Vec3& want : rows) {
        h.step({1, 0});
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(h.at()[i], want[i], 1e-4f) << want[0];
    }
    // It goes on along the edge, never past it.
    for (int t = 0; t < 20; ++t) {
        h.step({1, 0});
        EXPECT_LE(h.at()[0], 0.5773503f * (h.at()[2] + 20.0f) + 1e-4f);
    }
    EXPECT_GT(h.at()[2], 3.0f);
    // Walking back in is not held; with a cut running nothing is.
    const float x = h.at()[0];
    h.step({-1, 0});
    EXPECT_LT(h.at()[0], x);
    world.resource_mut<play_camera::PlayCamera>().cut = play_camera::Cut{};
    EXPECT_FALSE(tick_camera(world)->boss);
}

TEST(Intent, RangesAndRequests) {
    const float r = 1.5f;
    auto monster = [](float distance) {
        combat::Found f;
        f.distance = distance;
        f.kind = combat::TargetKind::Monster;
        f.height = 3;
        f.top = 3;
        return f;
    };
    struct Row {
        const char* what;
        std::optional<float> distance;
        Intent intent;
        float m;
        actions::Action want;
    };
    const Row rows[] = {
        {"walking at reach + 2.5 steps in", r + 2.5f, 6, 1, 62},
        {"standing there throws", r + 2.5f, 6, 0, 92},
        {"at reach + 1.5 swings", r + 1.5f, 6, 0, 39},
        {"nothing near: attack throws", std::nullopt, 6, 0, 92},
        {"nothing near: power throws", std::nullopt, 7, 0, 99},
        {"walk", std::nullopt, 1, 0.5f, 17},
        {"run", std::nullopt, 2, 1, 19},
    };
    for (const Row& row : rows) {
        const combat::Found f = monster(row.distance.value_or(0));
        const auto range = combat::range(row.distance ? &f : nullptr, r, is_attack(row.intent));
        EXPECT_EQ(combat::request(row.intent, 0, range, 0, row.m, false, 0), row.want) << row.what;
    }
    EXPECT_EQ(combat::range(nullptr, r, false), 0x8u);
    // Low is the target's top, not its height: a monster's top is its body
    // size (2.0 at most), a generator's or breakable's 3.5 at most; an object
    // is never low. Only within radius + 2.
    struct Low {
        const char* what;
        combat::TargetKind kind;
        float height, top, distance;
        actions::Range want;
    };
    const Low lows[] = {
        {"a short monster with a low top", combat::TargetKind::Monster, 3.0f, 2.0f, 2.0f, 0x10 | 0x2 | 0x1},
        {"a low monster with a tall top", combat::TargetKind::Monster, 1.5f, 2.5f, 2.0f, 0x10 | 0x1},
        {"a generator up to 3.5", combat::TargetKind::Generator, 4.0f, 3.5f, 3.0f, 0x20 | 0x2 | 0x4},
        {"a breakable above 3.5", combat::TargetKind::Breakable, 1.0f, 3.6f, 2.0f, 0x20 | 0x1},
        {"an object is never low", combat::TargetKind::Object, 0.5f, 0.5f, 2.0f, 0x10 | 0x1},
        {"a low monster beyond radius + 2", combat::TargetKind::Monster, 1.0f, 1.0f, 3.5f, 0x10 | 0x8},
    };
    for (const Low& l : lows) {
        combat::Found f = monster(l.distance);
        f.kind = l.kind;
        f.height = l.height;
        f.top = l.top;
        EXPECT_EQ(combat::range(&f, r, false), l.want) << l.what;
    }
    EXPECT_EQ(side_from_offset(3.0f), 1);
    EXPECT_EQ(side_from_offset(1.0f), 3);
    EXPECT_EQ(side_from_offset(-1.0f), 2);
    EXPECT_EQ(side_from_offset(0.5f), 0);
    EXPECT_EQ(special_attack(0x3040, 0, 39), 110);
    EXPECT_EQ(special_attack(0, 0x100000, 39), 107);
    EXPECT_EQ(reaction_action(2, 127, 0), actions::Action(0));
    EXPECT_EQ(reaction_action(1, 0, 6), std::nullopt);
}

TEST(HopDriver, ParsesPointsAndTicks) {
    const auto hops = parse_hops("0,0,0 ; 10 , 2 , 5 ;word; 1,2");
    ASSERT_EQ(hops.size(), 2u);
    EXPECT_EQ(hops[1], (Vec3{10, 2, 5}));
    EXPECT_EQ(parse_hops("1,x,2,3"), (std::vector<Vec3>{{1, 2, 3}}));
    EXPECT_TRUE(parse_hops("1,2,3,4").empty());
    EXPECT_EQ(parse_hop_ticks(std::nullopt), 120u);
    EXPECT_EQ(parse_hop_ticks("0"), 120u);
    EXPECT_EQ(parse_hop_ticks("-5"), 120u);
    EXPECT_EQ(parse_hop_ticks("+60"), 60u);
}

TEST(HopDriver, HopsEveryHeroOnTimeAndSkipsPointsOverNothing) {
    testkit::ScopedEnv hops("WUX_HOPS", "0,0,0;100,0,100;5,3,5");
    testkit::ScopedEnv ticks("WUX_HOP_TICKS", "2");
    engine::World world;
    auto level = std::make_shared<formats::LevelCollision>(course());
    world.insert_resource(world::LevelGround{level});
    population::LevelPopulation pop;
    pop.name = "levelA1";
    world.insert_resource(std::move(pop));
    world.insert_resource(Controls{});
    character::Animator a;
    world.spawn(Player::spawned(0, {3, 0, 3}, 0.7f, {}), std::move(a));
    Hop hop;
    testkit::LogCapture log("%l %v", spdlog::level::debug);
    auto pos = [&] {
        Vec3 p{};
        world.query<const Player>().each([&](const Player& h) { p = h.mover.position; });
        return p;
    };
    for (std::uint64_t t : {1u, 2u}) {
        world.resource_mut<Controls>().tick = t;
        hop(world);
    }
    EXPECT_EQ(pos(), (Vec3{0, 0, 0}));
    world.resource_mut<Controls>().tick = 4;
    hop(world);  // over nothing: logged, nobody moves
    EXPECT_TRUE(log.text().find("WUX_HOPS: no floor a player stands on under hop 1") != std::string::npos);
    EXPECT_EQ(pos(), (Vec3{0, 0, 0}));
    world.resource_mut<Controls>().tick = 6;
    hop(world);
    EXPECT_EQ(pos(), (Vec3{5, 0, 5}));
    EXPECT_TRUE(log.text().find("hop 2 to [5, 0, 5]") != std::string::npos);
}

}  // namespace
