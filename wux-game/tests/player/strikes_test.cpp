// What a switch of action releases, by hand-worked cases. Melee amounts are
// the hero's side of the blow (strength, attack and powers); the target's
// resistance is applied where hits are taken.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/engine.hpp"
#include "formats/detmath.hpp"
#include "game/player/systems.hpp"

using namespace wux;
using namespace wux::player;
using combat::TargetKind;

namespace {

// These entities belong to no world. They serve as identities to compare, which is enough because
// the strike functions get their targets through the context.
engine::Entity ent(std::uint32_t i) { return engine::Entity{i, 0}; }

// The tests' numbers rest on these two values: radius 1.5 sets the melee reach to 3.5, and
// strength 10 is the amount of a plain blow.
Player hero(float strength = 10.0f) {
    Player p = Player::spawned(0, {0, 0, 0}, 0.0f, {});
    p.radius = 1.5f;
    p.strength = strength;
    return p;
}

}  // namespace

TEST(Strikes, MeleeBlow) {
    const combat::Targetable low_monster{.radius = 0.5f, .height = 1.5f, .top = 1.5f, .kind = TargetKind::Monster};
    const combat::Targetable tall_monster{.radius = 0.5f, .height = 2.5f, .top = 2.5f, .kind = TargetKind::Monster};
    const combat::Targetable generator{.radius = 0.5f, .height = 4.0f, .top = 4.0f, .kind = TargetKind::Generator};
    struct Case {
        const char* what;
        actions::Strike strike;
        const combat::Targetable* target;
        float z;  // the target's distance along the facing
        // The defaults let a row stop early, as the one without a hit does after its empty amount.
        std::uint32_t weapon = 0, special = 0;
        std::optional<float> amount;
        std::uint32_t kind = 0;
        float push_y = 0.0f;
    };
    // Reach: surface distance below radius + 2 = 3.5.
    const Case cases[] = {
        {"quick swing", 0x2, &low_monster, 3.0f, 0x1, 0, 10.0f, 0x1, 0.5f},
        {"power swing", 0x10, &low_monster, 3.0f, 0, 0, 30.0f, 0x20, 1.5f},
        {"step swing", 0x4, &low_monster, 3.0f, 0, 0, 20.0f, 0x10, 1.0f},
        {"doubled", 0x2, &low_monster, 3.0f, 0, 0x100, 20.0f, 0, 1.0f},
        {"doubled power swing", 0x10, &low_monster, 3.0f, 0, 0x100, 60.0f, 0x20, 2.0f},
        {"kick on a low monster", 0x8, &low_monster, 3.0f, 0, 0, 10.0f, 0x20, 0.5f},
        {"kick on a tall one", 0x8, &tall_monster, 3.0f, 0, 0, 10.0f, 0, 0.5f},
        {"generator: no push", 0x2, &generator, 3.0f, 0, 0, 10.0f, 0, 0.0f},
        {"out of reach", 0x2, &low_monster, 4.0f, 0, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        Player p = hero();
        p.weapon_bits = c.weapon;
        p.special_bits = c.special;
        // The candidate holds a pointer to the target's shape, so the shapes above must outlive
        // the call.
        const std::vector<combat::Candidate> targets{{ent(1), {0, 2.5f, c.z}, c.target}};
        StrikeContext at{.hero = ent(100), .targets = targets};
        const auto hit = strike_blow(c.strike, p, at);
        // Stops the test on a mismatch, so the amount is read below just where a hit and an
        // expected amount both exist.
        ASSERT_EQ(hit.has_value(), c.amount.has_value()) << c.what;
        if (!hit) continue;
        EXPECT_EQ(hit->amount, *c.amount) << c.what;
        EXPECT_EQ(hit->flags, c.kind) << c.what;
        EXPECT_NEAR(hit->push[1], c.push_y, 1e-6f) << c.what;
        // The point of the hit lies at the full reach along the facing, 3.5, and not at the
        // target's own distance of 3.
        EXPECT_EQ(hit->at, (combat::Vec3{0, 0, 3.5f})) << c.what;
        EXPECT_EQ(hit->by, ent(100)) << c.what;
        EXPECT_EQ(hit->kind, c.target->kind) << c.what;
    }
}

TEST(Strikes, BreathTable) {
    // The bits are tried in an order: 0x2040 also contains 0x40, which alone gives the electric
    // breath, yet the mask wins.
    EXPECT_EQ(breath_of(0x2040), (Breath{"S_MASK", "BOSS_BREATHE", 0x21, 50.0f}));
    EXPECT_EQ(breath_of(0x1000), (Breath{"S_HORNS", "BOSS_BREATHE", 0x21, 50.0f}));
    EXPECT_EQ(breath_of(0x10), (Breath{"S_BREATHFIRE", "FIREBREATHE", 0x21, 40.0f}));
    EXPECT_EQ(breath_of(0x400), (Breath{std::nullopt, "FIREBREATHE", 0x21, 40.0f}));
    EXPECT_EQ(breath_of(0x20), (Breath{"S_BREATHGAS", "ACIDBREATHE", 0x24, 40.0f}));
    EXPECT_EQ(breath_of(0x40), (Breath{"S_BREATHELEC", "ELECBREATHE", 0x22, 40.0f}));
    EXPECT_EQ(breath_of(0x8), std::nullopt);
}

TEST(Strikes, ReleasedMessages) {
    // Breath in the Vimo form pays the turbo and spends the breath power.
    Player p = hero();
    // Both 0x10 and 0x400 are set, and the first decides the node: 0x400 alone would leave it
    // empty.
    p.special_bits = 0x410;
    p.turbo = 50.0f;
    p.turbo_cost = 40.0f;
    Outbox out;
    StrikeContext at{.hero = ent(100), .now = 3.0, .head = ent(7)};
    release_strike(p, actions::strike::kBreath | actions::strike::kStepStarts, at, out);
    ASSERT_EQ(out.breaths.size(), 1u);
    EXPECT_EQ(out.breaths[0],
              (effects::BreathAt{ent(100), "FIREBREATHE", ent(7), "S_BREATHFIRE", 0x21, 40.0f, 20.0f, true}));
    // The cost is taken from the turbo, 50 - 40 = 10, and then cleared so that it is not paid a
    // second time.
    EXPECT_EQ(p.turbo, 10.0f);
    EXPECT_EQ(p.turbo_cost, 0.0f);
    EXPECT_EQ(p.attack_started, 3.0);
    ASSERT_EQ(out.spends.size(), 1u);
    EXPECT_EQ(out.spends[0].subtype, 9);
    // One message covers the three breath bits 0x10, 0x20 and 0x40 together, whichever of them was
    // used.
    EXPECT_EQ(out.spends[0].value, 0x70u);

    // A chop.
    out.clear();
    release_strike(p, actions::strike::kChop, at, out);
    ASSERT_EQ(out.chops.size(), 1u);
    EXPECT_EQ(out.spends[0].value, 0x10000000u);

    // Magic: shield magic says so; a potion thrown with the throw-magic button.
    struct Case {
        actions::Strike s;
        std::uint16_t flags;
        std::uint32_t raw;
        std::uint8_t mode;
        bool sound;
    };
    // The strike bit picks the pair of modes, 0 and 1 or 2 and 3, and a second condition picks
    // within the pair: magic flag 0x2 for the first, raw button 0x10000 for the second. Mode 1 is
    // the one that adds a sound.
    for (const Case& c : {Case{0x20000, 0, 0, 0, false}, Case{0x20000, 0x2, 0, 1, true}, Case{0x40000, 0, 0, 2, false},
                          Case{0x40000, 0, 0x10000, 3, false}}) {
        Player m = hero();
        m.magic = {c.flags, 4.0f};
        Outbox o;
        StrikeContext a{.hero = ent(100), .facing = 1.0f, .feet = {1, 2, 3}, .raw = c.raw};
        release_strike(m, c.s, a, o);
        ASSERT_EQ(o.potions.size(), 1u);
        EXPECT_EQ(o.potions[0], (effects::UsePotion{ent(100), {1, 2, 3}, 1.0f, 4.0f, c.mode}));
        EXPECT_EQ(o.sounds.size(), c.sound ? 1u : 0u);
        // Release leaves the flags at exactly 0x80, so the earlier 0x2 is gone as well.
        EXPECT_EQ(m.magic.flags, 0x80);
    }
    // Not in a cut.
    Outbox cut;
    StrikeContext in_cut{.hero = ent(100), .in_cut = true};
    Player m = hero();
    release_strike(m, 0x20000, in_cut, cut);
    EXPECT_TRUE(cut.potions.empty());
}

TEST(Strikes, Shots) {
    const combat::Targetable monster{.radius = 0.5f, .height = 2.0f, .top = 2.0f, .kind = TargetKind::Monster};
    // A monster 100 units ahead and 5 to the side: only the far search finds it.
    const std::vector<combat::Candidate> far{{ent(1), {5.0f, 0.0f, 100.0f}, &monster}};
    Player p = hero();
    // With the clock at 1.5 the strike has been held for 0.5, which the shot carries as its hold
    // time.
    p.attack_started = 1.0;
    Outbox out;
    StrikeContext at{.hero = ent(100), .now = 1.5, .far_search = true, .targets = far};
    release_strike(p, 0x100, at, out);
    ASSERT_EQ(out.shots.size(), 1u);
    const auto& shot = out.shots[0];
    EXPECT_TRUE(shot.locked);
    EXPECT_FLOAT_EQ(shot.hold_time, 0.5f);
    EXPECT_EQ(shot.flags, 0x100u);
    // At the middle of the target from the hero's chest.
    const float len = std::sqrt(25.0f + 1.5f * 1.5f + 10000.0f);
    EXPECT_NEAR(shot.aim[0], 5.0f / len, 1e-5f);
    EXPECT_NEAR(shot.aim[1], -1.5f / len, 1e-5f);

    // Without the far search nothing is found: straight along the facing target.
    out.clear();
    // The same context and target are used again, so the switched-off search is what removes the
    // lock.
    at.far_search = false;
    at.facing_target = 0.5f;
    release_strike(p, 0x100, at, out);
    EXPECT_FALSE(out.shots[0].locked);
    EXPECT_FLOAT_EQ(out.shots[0].aim[0], Det::dsin(0.5f));

    // First person with auto aim: 5 degrees off the view locks on, 10 does not.
    for (auto [deg, locked] : {std::pair{5.0f, true}, {10.0f, false}}) {
        const float r = deg * 3.1415927f / 180.0f;
        // A target 20 ahead at eye height (its middle there).
        const combat::Vec3 pos{20.0f * Det::dsin(r), 4.4f - 1.0f, 20.0f * Det::dcos(r)};
        combat::Found f{
            .entity = ent(1), .distance = 20.0f, .position = pos, .height = 2.0f, .kind = TargetKind::Monster};
        Outbox o;
        StrikeContext fp{.hero = ent(100),
                         .raw = 0x1000000,
                         .near = f,
                         .first_person = true,
                         .view_yaw = 0.0f,
                         .view_direction = {0, 0, 1}};
        release_strike(p, 0x100, fp, o);
        EXPECT_EQ(o.shots[0].locked, locked) << deg;
        EXPECT_EQ(o.shots[0].first_person, true);
        // A refused target leaves the aim on the view direction, unchanged.
        if (!locked) {
            EXPECT_EQ(o.shots[0].aim, (combat::Vec3{0, 0, 1}));
        }
    }
}
