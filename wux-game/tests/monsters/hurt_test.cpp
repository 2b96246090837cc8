// A monster hurt and dying: the reaction to the blows it took, the push and
// its cap, the flash, and the dying steps from the death effect and the
// dissolve to the body's removal, on the sample room's monsters.
#include <gtest/gtest.h>

#include "engine/render/material.hpp"
#include "engine/render/mesh.hpp"
#include "game/flash/flash.hpp"
#include "game/monsters/steps.hpp"
#include "testkit/log_capture.hpp"
#include "fixtures.hpp"

using namespace wux;
using namespace wux::monsters;
using fixtures::clipped;
using fixtures::clips_but;
using fixtures::kTick;

namespace {

// The dying steps with a slide that takes the motion asked for, records the
// calls of the runner's explosion and the Death's leaving, and collects the
// effects written.
struct Dier {
    fixtures::SampleRoom& room;
    engine::MessageReader<effects::EffectAt> reader{};
    std::vector<std::string> calls{};
    bool fall = false;

    void step(engine::Entity e) {
        engine::MessageWriter<effects::EffectAt> effects(room.world);
        DyingContext context{room.world, kTick, effects, {}, {}, {}};
        context.move = [&](Monster&, Vec3 motion, float fall_step) {
            EXPECT_FLOAT_EQ(fall_step, 16.0f * kTick);
            return DyingMove{motion, fall};
        };
        context.explode = [&](engine::Entity, Monster&) {
            calls.push_back(fmt::format("explode after {} effects",
                                        room.world.resource<engine::Messages<effects::EffectAt>>().len()));
        };
        context.leave = [&](engine::Entity, Monster&, character::Animator&) { calls.push_back("leave"); };
        dying_step(e, room.monster(e), room.animator(e), context);
        room.world.apply_commands();
    }
    std::vector<effects::EffectAt> effects() { return room.all(reader); }
};

}  // namespace

TEST(MonsterHurt, Reactions) {
    struct Case {
        std::int32_t enemy;
        float body_size;
        float damage;
        std::uint32_t flags;
        std::uint8_t action;
        float scale;
    };
    const Case cases[] = {
        {1, 3.0f, 5.0f, 0, kActionHit1, 0.0f},      // plain
        {1, 3.0f, 5.0f, 0x10, kActionHit1, 8.0f},   // knock-back bit
        {1, 3.0f, 5.0f, 0x20, kActionHit2, 20.0f},  // strong bits 0x10160
        {1, 3.0f, 5.0f, 0x40, kActionHit2, 20.0f},
        {1, 3.0f, 5.0f, 0x100, kActionHit2, 20.0f},
        {1, 3.0f, 5.0f, 0x10000, kActionHit2, 20.0f},
        {3, 1.5f, 5.0f, 0x20, kActionHit2, 40.0f},  // a small body flies further
        {3, 2.0f, 5.0f, 0x20, kActionHit2, 40.0f},
        {1, 3.0f, 12.0f, 0x200, kActionHit2, 20.0f},  // magic above 10
        {3, 1.5f, 12.0f, 0x200, kActionHit2, 40.0f},
        {1, 3.0f, 10.0f, 0x200, kActionHit1, 0.0f},  // 10 is not above 10
        {21, 3.0f, 5.0f, 0x20, kActionHit2, 0.0f},   // enemy 21 stands
        {29, 3.0f, 5.0f, 0x20, kActionHit2, 2.0f},   // enemy 29 barely moves
        {21, 3.0f, 5.0f, 0x10, kActionHit1, 8.0f},
    };
    for (const Case& k : cases) {
        Monster m;
        m.enemy = k.enemy;
        m.body_size = k.body_size;
        const Reaction r = reaction(m, k.damage, k.flags);
        EXPECT_EQ(r.action, k.action) << k.enemy << " " << std::hex << k.flags;
        EXPECT_EQ(r.push_scale, k.scale) << k.enemy << " " << std::hex << k.flags;
    }
}

TEST(MonsterHurt, TakeBlowsPushesAndCapsAt40) {
    struct Case {
        Vec3 knock;
        float damage;
        std::uint32_t flags;
        Vec3 push;
        Vec3 after;
    };
    const Case cases[] = {
        {{0, 0, 0}, 5.0f, 0x10, {0.5f, 0, -1.0f}, {4.0f, 0, -8.0f}},  // x 8
        {{0, 0, 0}, 5.0f, 0x20, {1.0f, 0, 0}, {40.0f, 0, 0}},         // small body x 40: exactly 40 stays
        {{30, 0, 0}, 5.0f, 0x20, {0, 0, 1.0f}, {24.0f, 0, 32.0f}},    // (30, 0, 40) is 50 long: held at 40
        {{0, 0, 0}, 5.0f, 0x20, {3.0f, 0, 4.0f}, {24.0f, 0, 32.0f}},  // (120, 0, 160) held at 40
        {{1, 2, 3}, 0.5f, 0x20, {1.0f, 0, 0}, {1, 2, 3}},             // below 1 damage: nothing
    };
    for (const Case& k : cases) {
        Monster m;
        m.enemy = 3;
        m.body_size = 1.5f;
        m.knock = k.knock;
        m.pending_blow = {k.damage, k.flags, k.push};
        const TakenBlows t = take_blows(m);
        EXPECT_EQ(t.hit, k.damage >= 1.0f);
        for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(m.knock[i], k.after[i]) << k.damage << " axis " << i;
        EXPECT_EQ(m.pending_blow.damage, 0.0f);  // taken either way
        EXPECT_EQ(m.pending_blow.flags, 0u);
    }
}

TEST(MonsterHurt, ReactFlashesAndPlaysTheHitClip) {
    // A blow of 0.5 does nothing at all.
    auto c = clipped(clips_but({}));
    c.monster.hit_points = 10.0f;
    c.at(0);
    c.monster.pending_blow = {0.5f, 0x20, {1, 0, 0}};
    react(c.monster, c.animator);
    EXPECT_EQ(c.monster.flash_ticks, 0);
    EXPECT_EQ(c.monster.action, 0);
    EXPECT_EQ(c.monster.knock, (Vec3{0, 0, 0}));

    // A strong blow: HIT2 from its start, and a flash of two ticks (shown on
    // this tick and the next, off on the third, by the tick's flash step).
    c.animator.time = 5.0f;
    c.monster.pending_blow = {5.0f, 0x20, {0, 0, 0}};
    react(c.monster, c.animator);
    EXPECT_EQ(c.monster.action, kActionHit2);
    EXPECT_EQ(c.playing(), "HIT2");
    EXPECT_EQ(c.animator.time, 0.0f);
    EXPECT_EQ(c.monster.flash_ticks, flash::kFlashTicks);
    flash::Flash shown{c.monster.flash_on, c.monster.flash_ticks};
    std::vector<bool> on;
    for (int i = 0; i < 3; ++i) {
        shown.step();
        on.push_back(shown.on);
    }
    EXPECT_EQ(on, (std::vector<bool>{true, true, false}));

    // Without HIT2 the monster plays HIT1; without either it does not react.
    auto no_hit2 = clipped(clips_but({"HIT2"}));
    no_hit2.monster.hit_points = 10.0f;
    no_hit2.monster.pending_blow = {5.0f, 0x20, {0, 0, 0}};
    react(no_hit2.monster, no_hit2.animator);
    EXPECT_EQ(no_hit2.monster.action, kActionHit1);
    EXPECT_EQ(no_hit2.playing(), "HIT1");
    auto no_hits = clipped(clips_but({"HIT1", "HIT2"}));
    no_hits.monster.hit_points = 10.0f;
    no_hits.at(3);
    no_hits.monster.pending_blow = {5.0f, 0x10, {1, 0, 0}};
    react(no_hits.monster, no_hits.animator);
    EXPECT_EQ(no_hits.monster.action, 3);
    EXPECT_EQ(no_hits.playing(), "WALK");
    EXPECT_EQ(no_hits.monster.flash_ticks, flash::kFlashTicks);  // it still flashes and is pushed
    EXPECT_EQ(no_hits.monster.knock, (Vec3{8, 0, 0}));

    // A monster without hit points plays its hit clip without a flash.
    auto dead = clipped(clips_but({}));
    dead.monster.hit_points = 0.0f;
    dead.monster.pending_blow = {5.0f, 0, {0, 0, 0}};
    react(dead.monster, dead.animator);
    EXPECT_EQ(dead.monster.action, kActionHit1);
    EXPECT_EQ(dead.monster.flash_ticks, 0);
}

TEST(MonsterHurt, KnockSettles) {
    Monster m;
    m.knock = {10.0f, 6.0f, 0.011f};
    const Vec3 step = settle_knock(m, kTick);
    EXPECT_EQ(step, (Vec3{kTick * 10.0f, kTick * 6.0f, kTick * 0.011f}));
    EXPECT_FLOAT_EQ(m.knock[0], 8.0f);
    EXPECT_FLOAT_EQ(m.knock[1], 4.8f - 100.0f * kTick);  // rising: gravity takes 100 x dt
    EXPECT_EQ(m.knock[2], 0.0f);                         // 0.0088 is below 0.01
    m.knock = {0.0f, 2.0f, 0.0f};
    settle_knock(m, kTick);
    EXPECT_EQ(m.knock[1], 0.0f);  // 1.6 - 3.33: not below 0
}

TEST(MonsterHurt, DyingDissolvesAndGoesAfter21Ticks) {
    // A troll (body size 3.0) killed by an electric blow: ELECDIE at its
    // centre at half its body size, the electric flip-book, the death clip
    // and the slide on its knock-back, gone on its 21st dying tick.
    fixtures::SampleRoom room;
    Dier dying{room};
    const engine::Entity troll = room.spawn(1, 2, 7, {2.0f, 0.0f, 3.0f});
    Monster& m = room.monster(troll);
    ASSERT_EQ(m.body_size, 3.0f);
    m.die(0x22, {9.0f, 9.0f, 9.0f});
    m.knock = {30.0f, 0.0f, 0.0f};
    room.animator(troll).held = true;  // time stop does not hold a dying body
    std::vector<float> progress;
    std::vector<std::size_t> shown;  // the flip-book frame on the body after each tick
    for (int tick = 1; tick <= 20; ++tick) {
        dying.step(troll);
        ASSERT_TRUE(room.world.is_alive(troll)) << tick;
        progress.push_back(room.monster(troll).dying->progress);
        deaths::dissolve_bodies(room.world);
        const auto* d = room.world.get<deaths::Dissolve>(troll);
        ASSERT_TRUE(d && d->shown) << tick;
        shown.push_back(*d->shown);
    }
    // 0.5 a tick from 0: 9.5 on the 20th tick; each frame for two ticks, the
    // last of the four held.
    EXPECT_EQ(progress.front(), 0.0f);
    EXPECT_EQ(progress[1], 0.5f);
    EXPECT_EQ(progress.back(), 9.5f);
    EXPECT_EQ(shown, (std::vector<std::size_t>{0, 0, 1, 1, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3}));
    const Monster& after = room.monster(troll);
    EXPECT_TRUE(after.dying->started);
    EXPECT_FALSE(room.animator(troll).held);
    EXPECT_EQ(after.action, kActionDeath);
    EXPECT_EQ(room.animator(troll).action()->name, "DEATH");
    EXPECT_GT(after.position[0], 2.0f + 30.0f * kTick);  // slid on its knock-back
    const auto effects = dying.effects();
    ASSERT_EQ(effects.size(), 1u);  // on the first dying tick only
    EXPECT_EQ(effects[0].name, "ELECDIE");
    EXPECT_EQ(effects[0].at, (Vec3{2.0f, formats::enemy::enemy_stats(1)->centre, 3.0f}));
    EXPECT_EQ(effects[0].scale, 1.5f);
    EXPECT_FALSE(effects[0].folder);
    const auto* dissolve = room.world.get<deaths::Dissolve>(troll);
    ASSERT_TRUE(dissolve);
    EXPECT_EQ(dissolve->frames, *(*room.world.resource<deaths::DeathTextures>().sets)[2]);
    EXPECT_TRUE(dying.calls.empty());  // neither a runner nor the Death
    // The body wears dissolving copies of its materials.
    std::size_t dissolving = 0;
    room.world.query<const engine::MeshMaterial<level_material::LevelMaterial>>().each(
        [&](engine::Entity, const engine::MeshMaterial<level_material::LevelMaterial>& m) {
            for (const auto& [id, copy] : dissolve->copies) dissolving += m.material == copy ? 1 : 0;
        });
    EXPECT_GT(dissolving, 0u);

    dying.step(troll);
    EXPECT_FALSE(room.world.is_alive(troll));
}

TEST(MonsterHurt, DeathClipPlaysOnce) {
    fixtures::SampleRoom room;
    Dier dying{room};
    const engine::Entity troll = room.spawn(1, 2);
    room.monster(troll).die(0, {});
    dying.step(troll);
    character::Animator& a = room.animator(troll);
    EXPECT_EQ(a.action()->name, "DEATH");
    a.time = 6.0f;
    dying.step(troll);
    EXPECT_EQ(a.time, 6.0f);
    // Blows on the dying body push it, without a reaction.
    room.monster(troll).pending_blow = {5.0f, 0x20, {1.0f, 0.0f, 0.0f}};
    dying.step(troll);
    EXPECT_EQ(room.monster(troll).action, kActionDeath);
    EXPECT_FLOAT_EQ(room.monster(troll).knock[0], 20.0f * 0.8f);
    EXPECT_EQ(room.monster(troll).flash_ticks, 0);
}

TEST(MonsterHurt, DeathLooksAndRemovals) {
    struct Case {
        std::int32_t enemy, tier;
        float body_size;  // 0: the family's own
        std::uint32_t flags;
        std::string_view effect;
        bool at_point;  // the effect shows where the blow landed, not at the centre
        float scale;
        bool dissolves;
        bool gone_at_once;
    };
    const Case cases[] = {
        {3, 1, 0.0f, 0x1, "FIREDIE", false, 0.75f, false, true},  // a small rat: no look, gone at once
        {1, 2, 4.5f, 0x2, "ELECDIE", true, 2.25f, true, false},   // a big body: the effect at the blow
        {5, 3, 0.0f, 0x0, "HITDIE", false, 1.0f, true, false},    // a knight: the level's alternative look
    };
    for (const Case& k : cases) {
        fixtures::SampleRoom room;
        Dier dying{room};
        const engine::Entity e = room.spawn(k.enemy, k.tier, 7, {1.0f, 0.0f, 1.0f});
        Monster& m = room.monster(e);
        if (k.body_size > 0.0f) m.body_size = k.body_size;
        m.die(k.flags, {4.0f, 5.0f, 6.0f});
        dying.step(e);
        const auto effects = dying.effects();
        ASSERT_EQ(effects.size(), 1u) << k.enemy;
        EXPECT_EQ(effects[0].name, k.effect);
        const Vec3 centre{1.0f, formats::enemy::enemy_stats(k.enemy)->centre, 1.0f};
        EXPECT_EQ(effects[0].at, (k.at_point ? Vec3{4.0f, 5.0f, 6.0f} : centre)) << k.enemy;
        EXPECT_EQ(effects[0].scale, k.scale) << k.enemy;
        EXPECT_EQ(room.world.is_alive(e), !k.gone_at_once) << k.enemy;
        if (!k.gone_at_once) {
            EXPECT_EQ(room.world.get<deaths::Dissolve>(e) != nullptr, k.dissolves) << k.enemy;
        }
    }
}

TEST(MonsterHurt, DyingFlashOffRunnerAndDeath) {
    fixtures::SampleRoom room;
    Dier dying{room};
    // A flashing runner: the flash goes off its body, its explosion follows
    // the death effect on its first dying tick only.
    const engine::Entity runner = room.spawn(1, 2, 18);
    character::Animator& a = room.animator(runner);
    ASSERT_FALSE(a.parts.empty());
    for (const auto& [node, part] : a.parts) flash::set_tag(room.world, part, 0x1FFFFFF);
    room.world.apply_commands();
    Monster& m = room.monster(runner);
    m.flash_on = true;
    m.flash_ticks = 1;
    m.die(0, {});
    dying.step(runner);
    EXPECT_FALSE(room.monster(runner).flash_on);
    EXPECT_EQ(room.monster(runner).flash_ticks, 0);
    for (const auto& [node, part] : room.animator(runner).parts)
        EXPECT_EQ(room.world.get<engine::MeshTag>(part)->value, 0u);
    dying.step(runner);
    EXPECT_EQ(dying.calls, (std::vector<std::string>{"explode after 1 effects"}));

    // The Death leaves its own way, quietly.
    dying.calls.clear();
    const engine::Entity death = room.spawn(30, 1);
    room.monster(death).die(0, {});
    dying.step(death);
    dying.step(death);
    EXPECT_EQ(dying.calls, (std::vector<std::string>{"leave", "leave"}));
    EXPECT_TRUE(room.world.is_alive(death));
    EXPECT_EQ(room.monster(death).dying->progress, -0.5f);
    EXPECT_TRUE(dying.effects().size() == 1u);  // the runner's only
}

TEST(MonsterHurt, DyingBodyFallingOffGoes) {
    fixtures::SampleRoom room;
    Dier dying{room};
    const engine::Entity troll = room.spawn(1, 2);
    room.monster(troll).die(0, {});
    dying.step(troll);
    ASSERT_TRUE(room.world.is_alive(troll));
    dying.fall = true;
    dying.step(troll);
    EXPECT_FALSE(room.world.is_alive(troll));
}

TEST(MonsterHurt, SampleTrollHitReaction) {
    // A troll struck by a knock-down blow mid-swing: its HIT2 clip (12
    // frames) from the start, a flash, a push of 20 (a big body); the
    // reaction holds until the clip reaches frame 11.5, then it is over.
    fixtures::SampleRoom room;
    const engine::Entity troll = room.spawn(1, 2);
    Monster& m = room.monster(troll);
    character::Animator& a = room.animator(troll);
    m.action = kActionAttack1;
    a.play(*m.model->clips[kActionAttack1]);
    a.time = 7.0f;
    m.pending_blow = {6.0f, 0x20, {0.6f, 0.0f, 0.8f}};
    react(m, a);
    EXPECT_EQ(m.action, kActionHit2);
    EXPECT_EQ(a.action()->name, "HIT2");
    EXPECT_EQ(a.time, 0.0f);
    EXPECT_EQ(m.flash_ticks, flash::kFlashTicks);
    EXPECT_FLOAT_EQ(m.knock[0], 12.0f);
    EXPECT_FLOAT_EQ(m.knock[2], 16.0f);
    int held = 0;
    while (!action_finished(m, a, m.action) && held < 100) {
        character::advance_clip(a, *a.action(), kTick);
        ++held;
    }
    EXPECT_EQ(held, 12);  // frames 1 .. 11 still play; 11.5 is reached on the 12th tick
}

TEST(MonsterHurt, DebugLines) {
    fixtures::SampleRoom room;
    Dier dying{room};
    const engine::Entity troll = room.spawn(1, 2);
    Monster& m = room.monster(troll);
    m.hit_points = 7.3f;
    testkit::LogCapture log("%v", spdlog::level::debug);
    m.pending_blow = {6.0f, 0x10, {0.5f, 0.0f, -1.0f}};
    react(m, room.animator(troll));
    m.die(0x23, {});
    dying.step(troll);
    log.restore();
    EXPECT_EQ(log.text(), fmt::format("monsters: monster {0} reacts: HIT1 with push [4, 0, -8] (7.3 hp left)\n"
                                      "monsters: monster {0} dies: Some(Element(3))\n",
                                      m.number));
}
