// A monster's actions: the hand-over table with its substitutions, the
// finished test, the throw pause, and the blows and missiles the hand-overs
// set off, on models with chosen clips and on the sample room's monsters.
#include <gtest/gtest.h>

#include "formats/detmath.hpp"
#include "game/monsters/steps.hpp"
#include "testkit/log_capture.hpp"
#include "fixtures.hpp"

using namespace wux;
using namespace wux::monsters;
using fixtures::clipped;
using fixtures::clips_but;
using fixtures::kTick;

namespace {

struct Row {
    std::uint8_t current;
    bool finished;  // the current action's clip has reached its end
    std::uint8_t asked;
    std::vector<std::string_view> missing;  // clips the model lacks
    std::uint8_t next;
    ActionEvent event;
    std::string_view clip;  // the clip playing afterwards
};

// Two throwers' rolls from the level's source: the xorshift (13, 17, 5)
// worked here on its own.
std::uint32_t xorshift(std::uint32_t& x) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

}  // namespace

TEST(MonsterActions, HandOverTable) {
    using E = ActionEvent;
    const std::vector<Row> rows = {
        // At once, finished or not.
        {0, false, 12, {}, 12, E::None, "ATTACK1"},
        {2, false, 3, {}, 3, E::None, "WALK"},
        {3, false, 12, {}, 12, E::None, "ATTACK1"},  // a walker attacks on the same tick
        {4, false, 0, {}, 0, E::None, "READY"},
        {5, false, 6, {}, 6, E::None, "HOVER"},
        {6, false, 7, {}, 7, E::None, "LANDING"},
        {7, false, 0, {}, 0, E::None, "READY"},
        {8, false, 3, {}, 3, E::None, "WALK"},
        {10, false, 3, {}, 3, E::None, "WALK"},
        {11, false, 0, {}, 0, E::None, "READY"},
        {28, false, 0, {}, 0, E::None, "READY"},
        {29, false, 3, {}, 3, E::None, "WALK"},
        {30, false, 0, {}, 0, E::None, "READY"},
        {31, false, 0, {}, 0, E::None, "READY"},
        {32, false, 0, {}, 0, E::None, "READY"},
        // START waits for its end.
        {1, false, 3, {}, 1, E::None, "START"},
        {1, true, 3, {}, 3, E::None, "WALK"},
        // READYTOWALK: a hit at once, else WALK (RUN without one) at its end.
        {9, false, 28, {}, 28, E::None, "HIT1"},
        {9, false, 0, {}, 9, E::None, "READYTOWALK"},
        {9, true, 0, {}, 3, E::None, "WALK"},
        {9, true, 0, {"WALK"}, 4, E::None, "RUN"},
        // Attacks hand over to their R clip with the blow.
        {12, false, 0, {}, 12, E::None, "ATTACK1"},
        {12, true, 0, {}, 13, E::Strike, "ATTACK1R"},
        {14, true, 0, {}, 15, E::Strike, "ATTACK2R"},
        {18, true, 0, {}, 19, E::Strike, "ATTACK4R"},
        {20, true, 0, {}, 21, E::Strike, "ATTACK5R"},
        {16, false, 0, {}, 16, E::None, "ATTACK3"},
        {16, true, 0, {}, 17, E::StrongStrike, "ATTACK3R"},
        // ATTACK1R goes on to ATTACK2 when there is one.
        {13, false, 3, {}, 13, E::None, "ATTACK1R"},
        {13, true, 3, {}, 14, E::None, "ATTACK2"},
        {13, true, 3, {"ATTACK2"}, 3, E::None, "WALK"},
        {15, true, 3, {}, 3, E::None, "WALK"},
        {17, true, 3, {}, 3, E::None, "WALK"},
        {19, true, 3, {}, 3, E::None, "WALK"},
        {21, true, 3, {}, 3, E::None, "WALK"},
        {21, false, 3, {}, 21, E::None, "ATTACK5R"},
        // Run attacks: the second one (or the first again) throws.
        {22, false, 22, {}, 22, E::None, "RUNATTACK1"},
        {22, true, 22, {}, 23, E::Throw, "RUNATTACK2"},
        {22, true, 22, {"RUNATTACK2"}, 22, E::Throw, "RUNATTACK1"},
        {22, true, 0, {}, 0, E::None, "READY"},
        {23, true, 3, {}, 3, E::None, "WALK"},
        // Throws: THROWF with the missile, then ATTTOREADY, THROW2 or the request.
        {24, false, 0, {}, 24, E::None, "THROW1"},
        {24, true, 0, {}, 26, E::Throw, "THROWF"},
        {25, true, 24, {}, 26, E::Throw, "THROWF"},
        {26, false, 0, {}, 26, E::None, "THROWF"},
        {26, true, 0, {}, 27, E::None, "ATTTOREADY"},
        {26, true, 24, {}, 25, E::None, "THROW2"},
        {26, true, 3, {}, 3, E::None, "WALK"},
        {27, false, 3, {}, 27, E::None, "ATTTOREADY"},
        {27, true, 3, {}, 0, E::None, "READY"},
        // Substitutions, taken once and not checked again.
        {0, false, 3, {"WALK"}, 4, E::None, "RUN"},
        {0, false, 4, {"RUN"}, 3, E::None, "WALK"},
        {0, false, 3, {"WALK", "RUN"}, 4, E::None, "READY"},
        {0, false, 14, {"ATTACK2"}, 12, E::None, "ATTACK1"},
        {0, false, 16, {"ATTACK3"}, 12, E::None, "ATTACK1"},
        {0, false, 18, {"ATTACK4"}, 12, E::None, "ATTACK1"},
        {0, false, 20, {"ATTACK5"}, 12, E::None, "ATTACK1"},
        {0, false, 12, {"ATTACK1"}, 12, E::None, "READY"},
        {0, false, 22, {"RUNATTACK1"}, 23, E::None, "RUNATTACK2"},
        {0, false, 23, {"RUNATTACK2"}, 22, E::None, "RUNATTACK1"},
        {0, false, 24, {"THROW1"}, 25, E::None, "THROW2"},
        {0, false, 25, {"THROW2"}, 24, E::None, "THROW1"},
        {0, false, 27, {"ATTTOREADY"}, 0, E::None, "READY"},
        {26, true, 0, {"ATTTOREADY"}, 0, E::None, "READY"},
        {26, true, 24, {"THROW2"}, 24, E::None, "THROW1"},
        // A run attack or throw the model cannot play at all is no request.
        {0, false, 22, {"RUNATTACK1", "RUNATTACK2"}, 0, E::None, "READY"},
        {0, false, 24, {"THROW1", "THROW2"}, 0, E::None, "READY"},
        // A hand-over to an R clip the model lacks: the blow lands, READY plays.
        {12, true, 0, {"ATTACK1R"}, 13, E::Strike, "READY"},
        {14, true, 0, {"ATTACK2R"}, 15, E::Strike, "READY"},
    };
    for (const Row& r : rows) {
        auto c = clipped([&] {
            std::vector<std::string_view> out;
            for (std::string_view n : clips_but({})) {
                if (std::find(r.missing.begin(), r.missing.end(), n) == r.missing.end()) out.push_back(n);
            }
            return out;
        }());
        c.at(r.current, r.finished);
        c.monster.request = r.asked;
        const ActionEvent event = animate(c.monster, c.animator, 0.0f);
        const std::string what = fmt::format("{} {} asked {}", action_name(r.current),
                                             r.finished ? "at its end" : "playing", action_name(r.asked));
        EXPECT_EQ(c.monster.action, r.next) << what;
        EXPECT_EQ(event, r.event) << what;
        EXPECT_EQ(c.playing(), r.clip) << what;
    }
}

TEST(MonsterActions, MissingRecoveryClipCountsAsFinished) {
    auto c = clipped(clips_but({"ATTACK2R"}));
    c.at(14, true);
    c.monster.request = 0;
    EXPECT_EQ(animate(c.monster, c.animator, 0.0f), ActionEvent::Strike);
    EXPECT_EQ(c.monster.action, 15);
    EXPECT_EQ(c.playing(), "READY");
    // The monster's test and the animator's own differ here: READY loops, so
    // the animator never finishes it, while ATTACK2R is over as it has no clip.
    EXPECT_TRUE(action_finished(c.monster, c.animator, 15));
    EXPECT_FALSE(c.animator.finished());
    c.monster.request = 3;
    EXPECT_EQ(animate(c.monster, c.animator, 0.0f), ActionEvent::None);
    EXPECT_EQ(c.monster.action, 3);
    EXPECT_EQ(c.playing(), "WALK");
}

TEST(MonsterActions, FinishedTest) {
    auto c = clipped({"READY", "ATTACK1", "ATTACK1R", "WALK"}, 20);
    // No clip for the action; another clip playing.
    EXPECT_TRUE(action_finished(c.monster, c.animator, 14));
    c.at(12);
    EXPECT_TRUE(action_finished(c.monster, c.animator, 13));
    // Its own clip: over at frame count - 0.5.
    c.animator.time = 19.4f;
    EXPECT_FALSE(action_finished(c.monster, c.animator, 12));
    c.animator.time = 19.5f;
    EXPECT_TRUE(action_finished(c.monster, c.animator, 12));
    // A looping action is never over while it plays.
    c.at(3);
    c.animator.time = 100.0f;
    EXPECT_FALSE(action_finished(c.monster, c.animator, 3));
    // A clip of no frames is over at once.
    auto empty = clipped({"READY", "ATTACK1"}, 0);
    empty.at(12);
    EXPECT_TRUE(action_finished(empty.monster, empty.animator, 12));
}

TEST(MonsterActions, PlaysOnlyWhatChanges) {
    auto c = clipped(clips_but({}));
    c.at(3);
    c.animator.time = 7.0f;
    c.monster.request = 3;  // still walking: the clip runs on
    animate(c.monster, c.animator, 0.0f);
    EXPECT_EQ(c.animator.time, 7.0f);
    c.monster.request = 4;  // a new action starts from its first frame
    animate(c.monster, c.animator, 0.0f);
    EXPECT_EQ(c.playing(), "RUN");
    EXPECT_EQ(c.animator.time, 0.0f);

    // A model with neither the action's clip nor READY plays nothing.
    auto bare = clipped({"WALK"});
    bare.at(3);
    bare.animator.time = 4.0f;
    bare.monster.request = 12;
    animate(bare.monster, bare.animator, 0.0f);
    EXPECT_EQ(bare.monster.action, 12);
    EXPECT_EQ(bare.playing(), "WALK");
    EXPECT_EQ(bare.animator.time, 4.0f);
}

TEST(MonsterActions, ThrowPauseRule) {
    struct Case {
        std::uint16_t frames;
        float product, accumulator;
        std::optional<float> pause;
        float left;
    };
    const Case cases[] = {
        {30, 0.5f, 0.0f, 0.0f, 0.5f},          // 0.5: no pause
        {30, 0.5f, 0.5f, 0.0f, 1.0f},          // 1.0 is not above 1
        {30, 0.5f, 1.0f, 1.0f + 1.0f, 0.5f},   // 1.5: one unit, 30 frames = 1 s
        {15, 2.5f, 0.0f, 0.5f + 2.0f, 0.5f},   // 2.5: two units
        {15, 2.0f, 0.0f, 0.5f + 1.0f, 1.0f},   // 2.0: one unit, 1.0 stays
        {15, 0.0f, 0.0f, std::nullopt, 0.0f},  // nothing owed: the pause stays
        {15, -1.0f, 0.5f, std::nullopt, -0.5f},
    };
    for (const Case& k : cases) {
        const auto got = projectiles::throw_pause(k.frames, k.product, k.accumulator);
        EXPECT_EQ(got.pause, k.pause) << k.product << " + " << k.accumulator;
        EXPECT_EQ(got.accumulator, k.left) << k.product << " + " << k.accumulator;
    }
    // However much is owed, it is counted at once.
    const auto huge = projectiles::throw_pause(30, 3.0e7f, 0.0f);
    ASSERT_TRUE(huge.pause);
    EXPECT_GT(*huge.pause, 1.0e7f);
    const auto endless = projectiles::throw_pause(30, std::numeric_limits<float>::infinity(), 0.0f);
    EXPECT_TRUE(endless.pause);
}

TEST(MonsterActions, ThrowPauseOnEveryThrowEntry) {
    // Timing 0.5 x rate 1: THROW1 (0.5) and THROWF (1.0) start without a
    // pause; the next throw (THROW2, 1.5) pauses its clip's 24 frames + 1 s.
    auto c = clipped(clips_but({}), 10, {{"THROW2", 24}});
    c.monster.throw_state.rate = 1.0f;
    c.at(0);
    c.monster.request = 24;
    EXPECT_EQ(animate(c.monster, c.animator, 0.5f), ActionEvent::None);
    EXPECT_EQ(c.monster.action, 24);
    EXPECT_EQ(c.monster.throw_state.pause, 0.0f);
    EXPECT_EQ(c.monster.throw_state.accumulator, 0.5f);
    c.at(24, true);
    EXPECT_EQ(animate(c.monster, c.animator, 0.5f), ActionEvent::Throw);
    EXPECT_EQ(c.monster.action, 26);
    EXPECT_EQ(c.monster.throw_state.pause, 0.0f);
    EXPECT_EQ(c.monster.throw_state.accumulator, 1.0f);
    c.at(26, true);
    EXPECT_EQ(animate(c.monster, c.animator, 0.5f), ActionEvent::None);
    EXPECT_EQ(c.monster.action, 25);
    EXPECT_FLOAT_EQ(c.monster.throw_state.pause, 24.0f / 30.0f + 1.0f);
    EXPECT_EQ(c.monster.throw_state.accumulator, 0.5f);
    // Staying in THROW2 adds nothing.
    animate(c.monster, c.animator, 0.5f);
    EXPECT_EQ(c.monster.throw_state.accumulator, 0.5f);
}

TEST(MonsterActions, ThrowPauseGate) {
    struct Case {
        std::uint8_t request;
        bool refused;
    };
    const Case cases[] = {{11, false}, {12, true}, {16, true}, {21, true},  {22, false}, {23, false},
                          {24, true},  {25, true}, {26, true}, {27, false}, {3, false}};
    for (const Case& k : cases) {
        Monster m;
        m.throw_state.pause = 0.5f;
        m.request = k.request;
        throw_pause_gate(m, kTick);
        EXPECT_EQ(m.request, k.refused ? kActionReady : k.request) << int(k.request);
        EXPECT_FLOAT_EQ(m.throw_state.pause, 0.5f - kTick);
    }
    Monster idle;
    idle.request = 12;
    throw_pause_gate(idle, kTick);
    EXPECT_EQ(idle.request, 12);
    EXPECT_EQ(idle.throw_state.pause, 0.0f);
}

namespace {

// A monster with the full clip set in a world that collects its messages.
struct Striker {
    engine::World world;
    engine::MessageReader<MonsterHit> hit_reader;
    engine::MessageReader<projectiles::MonsterShot> shot_reader;
    MonsterLevel level = fixtures::level_with({});
    player_state::EnemyScale scale;
    engine::Entity self{3, 0}, hero{7, 0};

    Striker() {
        world.insert_resource(engine::Messages<MonsterHit>{});
        world.insert_resource(engine::Messages<projectiles::MonsterShot>{});
    }
    ActionEvent act(fixtures::Clipped& c, std::optional<Vec3> target = std::nullopt) {
        engine::MessageWriter<MonsterHit> hits(world);
        engine::MessageWriter<projectiles::MonsterShot> shots(world);
        ActContext context{kTick, level, scale, hits, shots};
        return monsters::act(self, c.monster, c.animator, target, context);
    }
    std::vector<MonsterHit> hits() {
        std::vector<MonsterHit> out;
        for (const MonsterHit& h : hit_reader.read(world)) out.push_back(h);
        return out;
    }
    std::vector<projectiles::MonsterShot> shots() {
        std::vector<projectiles::MonsterShot> out;
        for (const auto& s : shot_reader.read(world)) out.push_back(s);
        return out;
    }
};

}  // namespace

TEST(MonsterActions, Strikes) {
    struct Case {
        std::uint8_t attack;
        float scale;
        bool strike_target;
        std::optional<float> amount;  // none: no blow written
        bool strong;
    };
    // Damage 10: a plain blow 10, a strong one 15, either shrunk 5.
    const Case cases[] = {
        {12, 1.0f, true, 10.0f, false}, {16, 1.0f, true, 15.0f, true},          {12, 0.5f, true, 5.0f, false},
        {16, 0.5f, true, 5.0f, true},   {12, 1.0f, false, std::nullopt, false}, {16, 1.0f, false, std::nullopt, true},
    };
    for (const Case& k : cases) {
        Striker s;
        s.scale.value = k.scale;
        auto c = clipped(clips_but({}));
        c.monster.attacks = 4;
        if (k.strike_target) c.monster.strike = s.hero;
        c.at(k.attack, true);
        EXPECT_EQ(s.act(c), k.strong ? ActionEvent::StrongStrike : ActionEvent::Strike);
        EXPECT_EQ(c.monster.attacks, 5);  // counted with or without a hero to strike
        const auto hits = s.hits();
        if (k.amount) {
            ASSERT_EQ(hits.size(), 1u);
            EXPECT_EQ(hits[0].monster, s.self);
            EXPECT_EQ(hits[0].hero, s.hero);
            EXPECT_EQ(hits[0].amount, *k.amount);
            EXPECT_EQ(hits[0].strong, k.strong);
        } else {
            EXPECT_TRUE(hits.empty());
        }
        EXPECT_TRUE(s.shots().empty());
        EXPECT_EQ(s.level.rng, MonsterLevel::kRngSeed);  // a blow draws nothing
    }
    // The count wraps.
    Striker s;
    auto c = clipped(clips_but({}));
    c.monster.attacks = 0xFFFF;
    c.at(12, true);
    s.act(c);
    EXPECT_EQ(c.monster.attacks, 0);
}

TEST(MonsterActions, ShootersStrikeWithMissiles) {
    for (std::int16_t ai : {28, 29, 31}) {
        Striker s;
        auto c = clipped(clips_but({}));
        c.monster.ai = ai;
        c.monster.enemy = 1;
        c.monster.position = {1.0f, 0.0f, 2.0f};
        c.monster.strike = s.hero;
        c.at(12, true);
        EXPECT_EQ(s.act(c, Vec3{5.0f, 1.0f, 6.0f}), ActionEvent::Strike);
        EXPECT_TRUE(s.hits().empty());
        const auto shots = s.shots();
        ASSERT_EQ(shots.size(), 1u) << ai;
        EXPECT_EQ(shots[0].ai, std::uint16_t(ai));
        EXPECT_EQ(shots[0].to, (Vec3{5.0f, 3.5f, 6.0f}));
        EXPECT_EQ(c.monster.attacks, 1);
        EXPECT_NE(s.level.rng, MonsterLevel::kRngSeed);
    }
}

TEST(MonsterActions, ThrowsAndTheirRolls) {
    // Two throwers let go on the same tick: the first stepped draws first.
    Striker s;
    auto a = clipped(clips_but({}));
    auto b = clipped(clips_but({}));
    a.monster.ai = 16;
    a.monster.enemy = 3;  // rat: centre 1.0
    a.monster.position = {0.0f, 0.0f, 0.0f};
    a.monster.facing = 0.0f;
    b.monster.ai = 17;
    b.monster.enemy = 3;
    b.monster.position = {10.0f, 2.0f, 0.0f};
    b.monster.facing = 1.5707964f;
    a.at(24, true);
    b.at(25, true);
    a.monster.attacks = b.monster.attacks = 2;
    EXPECT_EQ(s.act(a), ActionEvent::Throw);
    EXPECT_EQ(s.act(b, Vec3{0.0f, 0.0f, 9.0f}), ActionEvent::Throw);
    std::uint32_t x = MonsterLevel::kRngSeed;
    const float first = float(xorshift(x) % 1000) / 1000.0f;
    const float second = float(xorshift(x) % 1000) / 1000.0f;
    const auto shots = s.shots();
    ASSERT_EQ(shots.size(), 2u);
    EXPECT_EQ(shots[0].roll, first);
    EXPECT_EQ(shots[1].roll, second);
    EXPECT_EQ(s.level.rng, x);
    const auto centre = formats::enemy::enemy_stats(3)->centre;
    // Without a target: 20 ahead along its facing; with one: the hero's chest.
    EXPECT_EQ(shots[0].from, (Vec3{0.0f, centre, 0.0f}));
    EXPECT_EQ(shots[0].to, (Vec3{Det::dsin(0.0f) * 20.0f, centre, Det::dcos(0.0f) * 20.0f}));
    EXPECT_EQ(shots[1].from, (Vec3{10.0f, 2.0f + centre, 0.0f}));
    EXPECT_EQ(shots[1].to, (Vec3{0.0f, 2.5f, 9.0f}));
    EXPECT_EQ(shots[1].facing, 1.5707964f);
    EXPECT_EQ(shots[1].enemy, 3);
    EXPECT_EQ(shots[1].monster, s.self);
    EXPECT_EQ(a.monster.attacks, 2);  // throws are not attacks
    EXPECT_EQ(b.monster.attacks, 2);
}

TEST(MonsterActions, PauseHoldsBackTheStrike) {
    // A thrower that bumps a hero during its pause stands ready until it ends.
    Striker s;
    auto c = clipped(clips_but({}));
    c.monster.ai = 16;
    c.monster.strike = s.hero;
    c.monster.throw_state.pause = 1.5f * kTick;
    c.at(0);
    c.monster.request = 12;
    EXPECT_EQ(s.act(c), ActionEvent::None);
    EXPECT_EQ(c.monster.action, 0);
    c.monster.request = 12;
    s.act(c);
    EXPECT_EQ(c.monster.action, 0);
    EXPECT_LT(c.monster.throw_state.pause, 0.0f);
    c.monster.request = 12;
    s.act(c);
    EXPECT_EQ(c.monster.action, 12);
}

TEST(MonsterActions, ThrowerLog) {
    testkit::LogCapture log("%v", spdlog::level::debug);
    Striker s;
    auto c = clipped(clips_but({}));
    c.monster.number = 7;
    c.monster.ai = 23;
    c.monster.target_distance = 12.3f;
    c.at(0);
    c.monster.request = 24;
    s.act(c);
    c.monster.request = 24;
    s.act(c);  // no change, no line
    EXPECT_EQ(log.text(), "monsters: thrower 7: READY -> THROW1 (asked THROW1, pause 0.00, distance 12.3)\n");
}

TEST(MonsterActions, SampleTrollAttackCycle) {
    // The sample troll has ATTACK1 and ATTACK1R but no ATTACK2: bump, blow,
    // recover, stand.
    fixtures::SampleRoom room;
    const engine::Entity troll = room.spawn(1, 2);
    const engine::Entity hero = room.world.spawn(player::Player::spawned(0, {0.0f, 0.0f, 2.0f}, 0.0f, {}));
    engine::MessageReader<MonsterHit> reader;
    Monster& m = room.monster(troll);
    character::Animator& a = room.animator(troll);
    auto step = [&](std::uint8_t request) {
        engine::MessageWriter<MonsterHit> hits(room.world);
        engine::MessageWriter<projectiles::MonsterShot> shots(room.world);
        player_state::EnemyScale scale;
        ActContext context{kTick, room.level(), scale, hits, shots};
        m.request = request;
        return act(troll, m, a, std::nullopt, context);
    };
    auto run_out = [&] { a.time = float(a.action()->frames); };
    EXPECT_EQ(m.action, kActionStart);
    run_out();
    step(0);
    EXPECT_EQ(a.action()->name, "READY");
    m.strike = hero;
    EXPECT_EQ(step(12), ActionEvent::None);
    EXPECT_EQ(a.action()->name, "ATTACK1");
    EXPECT_EQ(step(0), ActionEvent::None);  // still swinging
    run_out();
    EXPECT_EQ(step(0), ActionEvent::Strike);
    EXPECT_EQ(a.action()->name, "ATTACK1R");
    const auto hits = room.all(reader);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].hero, hero);
    EXPECT_EQ(hits[0].amount, m.damage);
    run_out();
    EXPECT_EQ(step(0), ActionEvent::None);
    EXPECT_EQ(m.action, kActionReady);
    EXPECT_EQ(a.action()->name, "READY");
    EXPECT_EQ(m.attacks, 1);
}

TEST(MonsterActions, SampleThrowerRhythm) {
    // A sample scorpion thrower (THROW1 of 20 frames, no THROWF, THROW2 or
    // ATTTOREADY clips) on the room's tuning: timing 1 x rate 1 per entry.
    // THROW1 from empty: 1.0, no pause; its missile at its end (tick 20), and
    // THROWF's entry makes 2.0: one unit, a pause of 0 frames + 1 s. THROWF
    // has no clip, so it hands over at once to ATTTOREADY, which stands in as
    // READY; 30 ticks of pause refuse the throw (the 30th leaves it just
    // below 0); tick 51 starts THROW1 again (2.0: a pause inside its clip),
    // whose missile leaves on tick 71; and so on every 51 ticks.
    fixtures::SampleRoom room;
    const engine::Entity thrower = room.spawn(0, 1, 16);
    Monster& m = room.monster(thrower);
    character::Animator& a = room.animator(thrower);
    m.action = kActionReady;
    a.play(*m.model->clips[kActionReady]);
    engine::MessageReader<projectiles::MonsterShot> reader;
    std::vector<int> shot_ticks;
    const std::uint32_t rng_before = room.level().rng;
    for (int tick = 0; tick < 130; ++tick) {
        engine::MessageWriter<MonsterHit> hits(room.world);
        engine::MessageWriter<projectiles::MonsterShot> shots(room.world);
        player_state::EnemyScale scale;
        ActContext context{kTick, room.level(), scale, hits, shots};
        m.request = kActionThrow1;
        if (act(thrower, m, a, Vec3{0.0f, 0.0f, 20.0f}, context) == ActionEvent::Throw) shot_ticks.push_back(tick);
        if (tick == 30) {
            EXPECT_EQ(m.action, kActionReady);  // waiting out the pause
        }
        character::advance_clip(a, *a.action(), kTick);
    }
    EXPECT_EQ(shot_ticks, (std::vector<int>{20, 71, 122}));
    const auto shots = room.all(reader);
    ASSERT_EQ(shots.size(), 3u);
    EXPECT_EQ(shots[0].to, (Vec3{0.0f, 2.5f, 20.0f}));
    std::uint32_t x = rng_before;
    for (const auto& s : shots) EXPECT_EQ(s.roll, float(xorshift(x) % 1000) / 1000.0f);
    EXPECT_EQ(room.level().rng, x);
    EXPECT_EQ(m.attacks, 0);
}
