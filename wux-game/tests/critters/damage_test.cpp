// Hits on critters: routing to parts and nodes, the share a body and its
// parts take of each other's damage, node allowances, guards, the player
// count of bosses, credit, and the damage system applying real Hit
// messages to critter hit spheres. Figures are worked by hand.
#include <gtest/gtest.h>

#include <sstream>

#include "engine/engine.hpp"
#include "game/audio/audio.hpp"
#include "game/combat/combat.hpp"
#include "game/critters/blow_effects.hpp"
#include "game/damage/damage.hpp"
#include "game/effects/effects.hpp"
#include "game/hints/hints.hpp"
#include "game/monsters/monsters.hpp"
#include "game/party/party.hpp"
#include "game/player/player.hpp"
#include "game/player_state/player_state.hpp"
#include "game/world/world.hpp"
#include "../damage/fixtures.hpp"
#include "kinds.hpp"
#include "testkit/log_capture.hpp"

using namespace wux;
using namespace wux::critters;
using namespace wux::critters::test;

namespace {

// With neither a sphere nor a part given, the hit lands on the body itself. Arguments go by
// position, so naming a part means passing std::nullopt for the sphere first.
CritterHit hit(float damage, std::uint32_t kinds = 0, std::optional<std::uint64_t> sphere = std::nullopt,
               std::optional<std::uint64_t> part = std::nullopt, bool missile = false) {
    CritterHit h;
    h.kinds = kinds;
    h.sphere = sphere;
    h.part = part;
    h.missile = missile;
    h.damage = damage;
    return h;
}

// A body of 100 hit points with two parts of 20 (types 1 and 2).
Critter two_part_body(const std::shared_ptr<CritterKind>& kind) {
    Critter body = critter_of(kind, 0, 100.0f);
    // The parts take types 1 and 2, so the kind must hold at least three types: critter_of indexes
    // the kind's list without a check.
    body.parts = {critter_of(kind, 1, 20.0f), critter_of(kind, 2, 20.0f)};
    // Node spheres: body node 0, part 0 node 1, part 1 node 2.
    body.sphere_owners = {{std::nullopt, 0}, {0, 1}, {1, 2}};
    return body;
}

}  // namespace

// Each row applies one hit to a fresh body and reads back all three hit point counts. Half of what
// the body takes is split evenly among its living parts: 10 x 0.5 / 2 = 2.5 each, or 5 for a
// single living part. A surviving part passes its whole loss on to the body.
TEST(CritterDamage, SharesBetweenBodyAndParts) {
    auto kind = kind_of({type_of(2), type_of(2), type_of(2)});
    struct Case {
        const char* what;
        CritterHit hit;
        std::function<void(Critter&)> before;
        float body, part0, part1;
        CritterState part0_state = CritterState::Awake;
    };
    // Hit points are not held at 0: 25 off a part of 20 leaves -5, and 150 off the body leaves
    // -50. In that last row the parts end at exactly 0, not at 20 - 37.5, so the body's death
    // overrides the usual share. Sphere 9 lies past the three owner entries, which is why the part
    // given with the hit decides there.
    const Case cases[] = {
        {"body hit for 10: each of two parts loses 2.5", hit(10.0f), nullptr, 90.0f, 17.5f, 17.5f},
        {"body hit with one part dead: it loses 5", hit(10.0f),
         [](Critter& b) { b.parts[1].state = CritterState::Dead; }, 90.0f, 15.0f, 20.0f},
        {"part hit for 6 that survives: the body loses 6 too", hit(6.0f, 0, std::nullopt, 0), nullptr, 94.0f, 14.0f,
         20.0f},
        {"the blow that kills a part takes nothing off the body", hit(25.0f, 0, std::nullopt, 0), nullptr, 100.0f,
         -5.0f, 20.0f, CritterState::Dead},
        {"a sphere of part 1 routes there", hit(4.0f, 0, 2), nullptr, 96.0f, 20.0f, 16.0f},
        {"a sphere without an owner entry: the given part", hit(4.0f, 0, 9, 0), nullptr, 96.0f, 16.0f, 20.0f},
        {"a part beyond the list does nothing", hit(4.0f, 0, std::nullopt, 5), nullptr, 100.0f, 20.0f, 20.0f},
        {"an asleep body takes nothing", hit(10.0f), [](Critter& b) { b.state = CritterState::Asleep; }, 100.0f, 20.0f,
         20.0f},
        {"a dead body takes nothing", hit(10.0f), [](Critter& b) { b.state = CritterState::Dead; }, 100.0f, 20.0f,
         20.0f},
        {"a body at 0 hit points takes nothing", hit(10.0f), [](Critter& b) { b.hit_points = 0.0f; }, 0.0f, 20.0f,
         20.0f},
        {"a body killed takes its living parts with it", hit(150.0f), nullptr, -50.0f, 0.0f, 0.0f, CritterState::Dead},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Critter body = two_part_body(kind);
        // Rows that need no change carry an empty function, and calling that would throw.
        if (c.before) c.before(body);
        std::vector<std::string> sounds;
        // Without a level there is no player count, so the damage is taken at face value.
        take_hit(body, c.hit, nullptr, sounds);
        EXPECT_FLOAT_EQ(body.hit_points, c.body);
        EXPECT_FLOAT_EQ(body.parts[0].hit_points, c.part0);
        EXPECT_FLOAT_EQ(body.parts[1].hit_points, c.part1);
        EXPECT_EQ(body.parts[0].state, c.part0_state);
    }
}

// One critter takes all five hits in turn, so every expected figure builds on the one before it;
// changing the order or size of a hit shifts the rest.
TEST(CritterDamage, NodeAllowanceFactorGuardAndMissiles) {
    CritterType t = type_of(2);
    // A quarter of the 100 full hit points gives node 1 its allowance of 25.
    t.nodes[1].damage_share = 0.25f;
    t.nodes[1].damage_factor = 2.0f;
    // Move 3 becomes a guard here but has no effect until it is made the current move further
    // down.
    t.moves[3].kind = kMoveGuard;
    auto kind = kind_of({t});
    Critter c = critter_of(kind, 0, 100.0f);
    // Sphere 1 leads to node 1 of the body itself, as its owner entry names no part.
    c.sphere_owners = {{std::nullopt, 0}, {std::nullopt, 1}};
    std::vector<std::string> sounds;
    // Allowance 25: 8 x 2 = 16 lands, then min(16, 9) = 9, then it is used up: 8 in full.
    for (const auto& [damage, left, through] :
         {std::tuple{8.0f, 84.0f, 16.0f}, std::tuple{8.0f, 75.0f, 25.0f}, std::tuple{8.0f, 67.0f, 25.0f}}) {
        // The third hit takes 8 rather than 16: once the allowance is used up the node's factor of
        // 2 no longer applies, and the node's running total stays at 25.
        take_hit(c, hit(damage, 0, 1), nullptr, sounds);
        EXPECT_FLOAT_EQ(c.hit_points, left);
        EXPECT_FLOAT_EQ(c.sphere_damage[1], through);
    }
    // Bits 0x100320 pass the allowance by.
    take_hit(c, hit(7.0f, 0x20, 1), nullptr, sounds);
    // 67 - 7 = 60; doubled by the node's factor, the hit would have left 53.
    EXPECT_FLOAT_EQ(c.hit_points, 60.0f);

    // A guarding move: a quarter, and bits 0x130 are dropped.
    c.moves.current = 3;
    // Cleared so that the check below sees only the bits the guarded hit leaves.
    c.kinds = 0;
    // 20 / 4 = 5 comes off the 60, and 0x1f0 without 0x130 leaves 0xc0. The hit names no sphere,
    // so no node factor takes part.
    take_hit(c, hit(20.0f, 0x1f0, std::nullopt, std::nullopt, true), nullptr, sounds);
    EXPECT_FLOAT_EQ(c.hit_points, 55.0f);
    EXPECT_EQ(c.kinds, 0xc0u);
    EXPECT_TRUE(c.missile_hit);
}

// A boss takes 0.5, 0.3 or 0.2 of a hit with two, three or four players, and the credit is then
// multiplied by that same count. With 9 players: 10 x 0.2 = 2 taken, credit 2 x 4 = 8. Intro state
// 2 lifts the share but not the multiplying, hence 10 x 3 = 30. The non-boss row ignores its three
// players for both.
TEST(CritterDamage, BossesShareDamageByPlayersAndCredit) {
    auto kind = kind_of({type_of(kClassBoss, 100.0f), type_of(2, 100.0f)});
    struct Case {
        const char* what;
        std::uint64_t type;
        std::uint64_t players;
        std::int32_t intro;
        float enemy_scale;
        float left;
        std::uint32_t credit;
    };
    // 99 full hit points: credit = 100 x taken / 100, whole, times n for a boss.
    const Case cases[] = {
        {"boss, 3 players: 0.3 of 10, credit 3 x 3", 0, 3, 0, 1.0f, 96.0f, 9},
        {"boss, 2 players: half", 0, 2, 6, 1.0f, 94.0f, 10},
        {"boss, 9 players count as 4", 0, 9, 0, 1.0f, 97.0f, 8},
        {"boss during its intro: all of it", 0, 3, 2, 1.0f, 89.0f, 30},
        {"boss, shrunk heroes: not doubled", 0, 1, 0, 0.5f, 89.0f, 10},
        {"other class, shrunk heroes: doubled", 1, 3, 0, 0.5f, 79.0f, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Credit divides by the full hit points plus one, so 99 makes the divisor a round 100.
        Critter critter = critter_of(kind, c.type, 99.0f);
        CritterLevel level;
        level.players = c.players;
        level.intro = {c.intro, 0.0f};
        level.enemy_scale = c.enemy_scale;
        std::vector<std::string> sounds;
        const std::uint32_t credit = take_hit(critter, hit(10.0f), &level, sounds);
        // Shares such as 0.3 have no exact float value, so a small tolerance is allowed.
        EXPECT_NEAR(critter.hit_points, c.left, 1e-4f);
        EXPECT_EQ(credit, c.credit);
    }
    // A kill adds the type's experience x 0.2.
    Critter dying = critter_of(kind, 1, 5.0f);
    std::vector<std::string> sounds;
    // Only the 5 hit points the critter still had count, not the 10 dealt: 100 x 5 / 6 gives 83 in
    // whole numbers, plus 20 for the kill, 103 in all.
    EXPECT_EQ(take_hit(dying, hit(10.0f), nullptr, sounds), 100u * 5u / 6u + 20u);
    EXPECT_EQ(dying.state, CritterState::Dead);
}

// Kind bits decide the flash alone; the pain sounds come with each surviving hit, whatever its
// bits.
TEST(CritterDamage, FlashAndPainSounds) {
    CritterType t = type_of(2);
    t.pain_sound = 0;
    auto kind = kind_of({t});
    // The first record links to record 1, so one cry plays both sounds in that order, with %c
    // replaced by the level's letter.
    kind->sounds = {sfx("S_OW%c", 1), sfx("S_GRR")};
    struct Case {
        std::uint32_t kinds;
        bool flash;
    };
    for (const Case& c : {Case{0, false}, Case{0x20, true}, Case{0x100000 | 0x1000000, false}}) {
        Critter critter = critter_of(kind, 0, 50.0f);
        CritterLevel level;
        level.letter = 'C';
        std::vector<std::string> sounds;
        take_hit(critter, hit(5.0f, c.kinds), &level, sounds);
        EXPECT_EQ(critter.flash.ticks != 0, c.flash) << c.kinds;
        EXPECT_EQ(sounds, (std::vector<std::string>{"S_OWC", "S_GRR"}));
    }
    // A killing blow neither flashes nor cries.
    Critter critter = critter_of(kind, 0, 5.0f);
    std::vector<std::string> sounds;
    // Bit 0x20 flashes a critter that survives, so the missing flash here is down to the death.
    take_hit(critter, hit(9.0f, 0x20), nullptr, sounds);
    EXPECT_EQ(critter.flash.ticks, 0);
    EXPECT_TRUE(sounds.empty());
}

// The damage system finds the critter through its struck sphere.
TEST(CritterDamage, HitsThroughTheDamageSystem) {
    using namespace wux::engine;
    App app;
    std::vector<combat::Hit> next;
    damage::test::damage_app(app, next);
    party::Party p;
    p.join(0, party::Member{"WAR", "BLU", "H", player_state::PlayerState::fresh("WAR", {}), {}});
    app.insert_resource(std::move(p));
    World& w = app.world();
    // The hero shares slot 0 with the party member above, which is where the credit is read back.
    const Entity hero = w.spawn(player::Player::spawned(0, {0, 0, 0}, 0.0f, {}));

    CritterType t = type_of(2, 100.0f);
    t.pain_sound = 0;
    auto kind = kind_of({t, type_of(2), type_of(2)});
    kind->sounds = {sfx("S_OUCH")};
    // The root is spawned empty first because each sphere must name it, while the critter must in
    // turn list the spheres. The critter is therefore inserted last.
    const Entity root = w.spawn(world::LevelEntity{});
    Critter body = two_part_body(kind);
    // Only the full count changes, giving a credit divisor of 100; the current hit points stay at
    // 100.
    body.full_hit_points = 99.0f;
    // The part and its sphere's owner entry go together, or an entry would point at a part no
    // longer in the list.
    body.parts.pop_back();
    body.sphere_owners.pop_back();
    const Entity own = w.spawn(CritterSphere{std::nullopt, std::nullopt, root});
    const Entity node0 = w.spawn(CritterSphere{0, std::nullopt, root});
    const Entity part_node = w.spawn(CritterSphere{1, 0, root});
    body.hit_sphere = own;
    body.spheres = {node0};
    body.parts[0].spheres = {part_node};
    w.insert(root, std::move(body));
    CritterLevel level;
    level.letter = 'A';
    // Being the level's boss is what gives this critter the log lines checked below; its type is
    // of class 2.
    level.boss = root;
    w.insert_resource(std::move(level));

    // Puts a single hit in place and runs one fixed tick, so its effects can be read as soon as
    // the call returns.
    auto strike = [&](Entity target, float amount) {
        next = {combat::Hit{target, hero, amount, 0, {}, {}, combat::TargetKind::Object, false}};
        w.resource_mut<FixedTime>().run_ticks(1);
        app.update();
    };
    // Kept as a baseline, so the check holds whatever a fresh record starts with.
    const std::uint32_t experience = w.resource<party::Party>().get(0)->record.experience;
    // The bare pattern leaves only the message text, which lets whole lines be compared exactly.
    testkit::LogCapture log("%v");
    strike(own, 10.0f);  // the body: 10 off, the part 5 (half shared by one part)
    EXPECT_FLOAT_EQ(w.get<Critter>(root)->hit_points, 90.0f);
    EXPECT_FLOAT_EQ(w.get<Critter>(root)->parts[0].hit_points, 15.0f);
    strike(part_node, 4.0f);  // the part, and the body with it
    EXPECT_FLOAT_EQ(w.get<Critter>(root)->hit_points, 86.0f);
    EXPECT_FLOAT_EQ(w.get<Critter>(root)->parts[0].hit_points, 11.0f);
    // Each blow that tells on the boss's own hit points says what is left of them.
    log.restore();
    std::istringstream lines(log.text());
    std::string line, boss_lines;
    while (std::getline(lines, line))
        if (line.find("the boss") != std::string::npos) boss_lines += line + "\n";
    // Exactly two lines are expected: the part's own losses are not reported as the boss's, though
    // the 4 it passes on to the body is.
    EXPECT_EQ(boss_lines, fmt::format("damage: the boss {0}:{1} loses 10.0: 90.0 of 99.0 hit points left\n"
                                      "damage: the boss {0}:{1} loses 4.0: 86.0 of 99.0 hit points left\n",
                                      root.index, root.generation));
    // Credit: 100 x 10 / 100 = 10 for the body hit, then 100 x 4 / 21 = 19 (whole) for the part's.
    EXPECT_EQ(w.resource<party::Party>().get(0)->record.experience, experience + 10 + 19);
    std::size_t ouches = 0;
    MessageReader<audio::PlaySoundAt> reader;
    for (const audio::PlaySoundAt& s : reader.read(w)) ouches += s.name == "S_OUCH";
    // A lower bound: it is enough that the cry reached the audio messages, however many of the two
    // blows caused it.
    EXPECT_GE(ouches, 1u);
}
