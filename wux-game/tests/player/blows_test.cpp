// Blows taken, reactions, contact powers, grabs, throws, going out and the
// death light, by hand-worked cases.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/engine.hpp"
#include "game/player/systems.hpp"
#include "testkit/log_capture.hpp"

using namespace wux;
using namespace wux::player;
using combat::TargetKind;

namespace {

// Stands at the origin facing +z. With this radius the contact test treats a target at distance
// 2.0 as touching and one at 2.5 as out of reach.
Player hero() {
    Player p = Player::spawned(0, {0, 0, 0}, 0.0f, {});
    p.radius = 1.5f;
    return p;
}
// Handles with no world behind them. They suffice for contact_powers, which is given no world and
// writes its results to an Outbox.
engine::Entity ent(std::uint32_t i) { return engine::Entity{i, 0}; }

// The default position lies straight ahead of hero(), so expected pushes point along +z.
combat::Found found(engine::Entity e, float distance, TargetKind kind, combat::Vec3 at = {0, 0, 3}) {
    combat::Found f;
    f.entity = e;
    f.distance = distance;
    f.kind = kind;
    f.position = at;
    return f;
}

}  // namespace

// take_blow works out what a blow leaves, records it in pending_blows for a later
// take_pending_blows, and returns the damage. The knock flag 0x10 is removed when 2 or less is
// left, judged after armour: 5 - 3 = 2 loses it as well.
TEST(Blows, TakeBlow) {
    struct Case {
        const char* what;
        std::uint32_t flags;
        float amount;
        std::uint32_t armour_bits = 0, special = 0;
        float armour = 0.0f;
        float want;
        std::uint32_t pending_flags;
        // Seconds of stun the blow asks for, empty when it asks for none. 0.06666667 is two ticks
        // of a thirtieth of a second.
        std::optional<float> stun = std::nullopt;
    };
    const Case cases[] = {
        {"a blow of 2 carries no knock", 0x10 | 0x80, 2.0f, 0, 0, 0, 2.0f, 0x80},
        {"2.01 keeps it", 0x10 | 0x80, 2.01f, 0, 0, 0, 2.01f, 0x90},
        {"after armour", 0x10, 5.0f, 0, 0, 3.0f, 2.0f, 0},
        {"levitating hero and a low blow", 0x40000010, 9.0f, 0, 0x1, 0, 0.0f, 0x40000000},
        {"gas stuns a second", 0x800, 5.0f, 0, 0, 0, 5.0f, 0x800, 1.0f},
        {"death stun", 0x1800, 5.0f, 0, 0, 0, 5.0f, 0x1800, 0.06666667f},
        {"invulnerable", 0x10, 50.0f, 0x10000, 0, 0, 0.0f, 0},
    };
    for (const Case& c : cases) {
        Player p = hero();
        p.armour_bits = c.armour_bits;
        p.special_bits = c.special;
        p.armour = c.armour;
        EXPECT_FLOAT_EQ(p.take_blow(c.flags, {1, 0, 0}, c.amount), c.want) << c.what;
        EXPECT_FLOAT_EQ(p.pending_blows.damage, c.want) << c.what;
        EXPECT_EQ(p.pending_blows.flags, c.pending_flags) << c.what;
        // The push is recorded even in the cases where the damage came down to 0.
        EXPECT_EQ(p.pending_blows.push, (Vec3{1, 0, 0})) << c.what;
        EXPECT_EQ(p.pending_stun, c.stun) << c.what;
    }
    // Healing (gold invulnerability) is handed back and not recorded; a hero
    // going out takes nothing.
    Player healed = hero();
    healed.armour_bits = 0x100000;
    // A tenth of the blow comes back as a negative amount, 30 giving -3. Comparing with a default
    // Blows shows that the push is not kept either.
    EXPECT_FLOAT_EQ(healed.take_blow(0, {1, 0, 0}, 30.0f), -3.0f);
    EXPECT_EQ(healed.pending_blows, Player::Blows{});
    Player leaving = hero();
    leaving.going_out = going_out::GoingOut{};
    EXPECT_EQ(leaving.take_blow(0x10, {1, 0, 0}, 50.0f), 0.0f);
    EXPECT_EQ(leaving.pending_blows, Player::Blows{});
}

// hit_reaction turns damage, flags and push into a reaction code, a strength and perhaps a
// direction. At 1 damage the knock flag has no effect, though 0x80 still selects code 2. The last
// argument is the hero's facing, 0 for +z, which decides between codes 30 and 31.
TEST(Blows, HitReaction) {
    constexpr float kPi = 3.1415927f;
    struct Case {
        const char* what;
        float damage;
        std::uint32_t flags, special;
        Vec3 push;
        Reaction want;
    };
    // The hero faces +z; a push along +z comes from behind.
    const Case cases[] = {
        {"tiny", 1.0f, 0x10, 0, {0, 0, 1}, {0}},
        {"tiny stun", 1.0f, 0x80, 0, {0, 0, 1}, {2}},
        {"whirlwind from behind", 10.0f, 0x10000, 0, {0, 0, 1}, {30, 100.0f, 0.0f, true}},
        {"whirlwind from the front", 10.0f, 0x10000, 0, {0, 0, -1}, {31, 100.0f, 0.0f, true}},
        {"blown away", 10.0f, 0x40, 0, {1, 0, 0}, {20, 100.0f, kPi / 2, true}},
        {"knocked down", 10.0f, 0x20, 0, {0, 0, 1}, {20, 32.0f, 0.0f, true}},
        {"knocked down as Vimo", 10.0f, 0x100, 0x400, {0, 0, 1}, {20, 80.0f, 0.0f, true}},
        {"knocked back", 10.0f, 0x10, 0, {0, 0, 1}, {10, 16.0f, 0.0f, true}},
        {"plain", 10.0f, 0, 0, {0, 0, 1}, {1}},
        {"plain with 0x2000", 10.0f, 0x2000, 0, {0, 0, 1}, {3}},
        {"plain with 0x80", 10.0f, 0x80, 0, {0, 0, 1}, {2}},
    };
    for (const Case& c : cases) {
        const Reaction r = hit_reaction(c.damage, c.flags, c.special, c.push, 0.0f);
        EXPECT_EQ(r.code, c.want.code) << c.what;
        EXPECT_EQ(r.strength, c.want.strength) << c.what;
        EXPECT_EQ(r.has_direction, c.want.has_direction) << c.what;
        if (r.has_direction) {
            // Magnitudes are compared, so the sign of the angle is left open. The direction is
            // checked just for reactions that have one.
            EXPECT_NEAR(std::fabs(r.direction), std::fabs(c.want.direction), 1e-6f) << c.what;
        }
    }
}

TEST(Blows, StunClassAndShield) {
    struct Case {
        std::uint8_t code;
        double stun_until;
        std::uint8_t intent;
        actions::Action current;
        std::uint8_t want;
    };
    const Case cases[] = {
        {10, 5.0, 0, 130, 100}, {1, 5.0, 0, 130, 1}, {0, 5.0, 0, 0, 100}, {20, 5.0, 0, 131, 20},
        {0, 5.0, 1, 0, 0},      {0, 0.0, 0, 127, 2}, {0, 0.0, 0, 129, 3}, {1, 0.0, 0, 129, 1},
    };
    // The time is 1.0, so a stun until 5.0 is running and one until 0.0 is over. A running stun
    // turns codes 0 and 10 into 100, but code 1 during action 130 and code 20 during 131 stand,
    // and intent 1 gives 0. With no stun, code 0 becomes 2 during action 127 and 3 during 129,
    // while a new code 1 goes first.
    for (const Case& c : cases) EXPECT_EQ(stun_class(c.code, c.stun_until, 1.0, c.intent, c.current), c.want);

    // The shield forms replace READY and the walks and runs; the machine's
    // kind stands except for a run after SHIELD_RUN, which waits for the cycle.
    struct Shield {
        const char* what;
        actions::Switch next;
        actions::Action current;
        std::uint32_t armour;
        actions::Switch want;
    };
    const float two_ticks = 0.06666667f;
    // A Switch starts with the action and its kind. Action 0 becomes 21, while 17 and 19 become 22
    // with the last flag set. The third value passes through unchanged. The kind changes in one
    // row, where 17 follows 22 and goes from 0 to 1.
    const Shield shields[] = {
        {"no shield power", {0, 1, two_ticks, false}, 34, 0, {0, 1, two_ticks, false}},
        {"a recovery ends before the shield stance", {0, 1, two_ticks, false}, 34, 0x20000, {21, 1, two_ticks, false}},
        {"a stun ends before the shield stance", {0, 1, 0, false}, 127, 0x620000, {21, 1, 0, false}},
        {"standing still at once", {0, 0, 0, false}, 19, 0x200000, {21, 0, 0, false}},
        {"a run starts at once", {19, 0, 0, false}, 0, 0x400000, {22, 0, 0, true}},
        {"a walk after a hit reaction waits", {17, 1, 0, false}, 27, 0x400000, {22, 1, 0, true}},
        {"a run after SHIELD_RUN waits for the cycle", {17, 0, 0, false}, 22, 0x200000, {22, 1, 0, true}},
        {"attacks are not shielded", {39, 0, 0, false}, 22, 0x200000, {39, 0, 0, false}},
    };
    for (const Shield& c : shields) EXPECT_EQ(shield_choice(c.next, c.current, c.armour), c.want) << c.what;
}

TEST(Blows, PendingBlowsOnTheTick) {
    // 10 damage with a whirlwind from behind: knocked with 100 x push, flash on.
    Player p = hero();
    // The push has length 0.5 and is not normalised, so the strength of 100 gives a knockback of
    // 50.
    p.take_blow(0x10000, {0, 0, 0.5f}, 10.0f);
    TakenBlows t = take_pending_blows(p, 1.0, false, 0, 0x1ffffff);
    EXPECT_EQ(t.reaction.code, 30);
    EXPECT_EQ(p.mover.knockback, (Vec3{0, 0, 50.0f}));
    EXPECT_EQ(t.flash_tag, 0x1ffffffu);
    EXPECT_EQ(p.pending_blows, Player::Blows{});
    // The flash holds two ticks and then untags.
    EXPECT_EQ(take_pending_blows(p, 1.0, false, 0, 0x1ffffff).flash_tag, std::nullopt);
    // An empty tag means the current one stays as it is, while 0 takes it off. The middle call
    // must therefore return empty, or the flash would be cut short.
    EXPECT_EQ(take_pending_blows(p, 1.0, false, 0, 0x1ffffff).flash_tag, 0u);

    // A gas blow stuns: the next ticks are stunned while it lasts.
    Player g = hero();
    g.take_blow(0x800, {}, 5.0f);
    EXPECT_EQ(take_pending_blows(g, 10.0, false, 0, 0).reaction.code, 100);
    // The stun starts when the blow is processed, 10.0 + 1.0, not when it is taken. Its end is
    // exclusive: at 11.0 the hero is free again.
    EXPECT_DOUBLE_EQ(g.stun_until, 11.0);
    EXPECT_TRUE(take_pending_blows(g, 10.5, false, 0, 0).stunned);
    EXPECT_FALSE(take_pending_blows(g, 11.0, false, 0, 0).stunned);

    // In a cut and while invulnerable nothing lands and no stun starts.
    for (bool cut : {true, false}) {
        Player q = hero();
        if (!cut) q.armour_bits = 0x10000;
        // Combines the knock 0x10 with gas 0x800, so both a knockback and a stun would follow if
        // the blow landed.
        q.take_blow(0x810, {0, 0, 1}, 30.0f);
        if (cut) {
            // During a cut take_blow still records the stun. It is take_pending_blows that has to
            // discard it, which the unchanged stun_until below confirms.
            EXPECT_TRUE(q.pending_stun);
        }
        const TakenBlows b = take_pending_blows(q, 1.0, cut, 0, 0);
        EXPECT_EQ(b.reaction.code, 0);
        EXPECT_EQ(q.mover.knockback, (Vec3{}));
        EXPECT_EQ(q.stun_until, 0.0);
    }

    // A thrown hero is knocked off its feet.
    Player thrown = hero();
    // State 0 is a throw just received. Processing the tick moves it to 1, in flight, and gives
    // code 21 although no damage is pending.
    thrown.throw_state = 0;
    EXPECT_EQ(take_pending_blows(thrown, 0.0, false, 0, 0).reaction.code, 21);
    EXPECT_EQ(thrown.throw_state, 1);
}

// contact_powers strikes a touching target with the hero's shield, spikes or charge and puts the
// hits in the Outbox. One power acts per call: with both bits set, the shield's hit is the one
// recorded.
TEST(Blows, ContactPowers) {
    const engine::Entity self = ent(100);
    struct Case {
        const char* what;
        std::uint32_t armour_bits, special;
        std::optional<combat::Found> target;
        actions::Action current;
        std::vector<combat::Hit> hits;
        bool walk;
    };
    const auto m = found(ent(1), 2.0f, TargetKind::Monster);
    const auto g = found(ent(2), 2.0f, TargetKind::Generator);
    const auto far = found(ent(1), 2.5f, TargetKind::Monster);
    // The upward part of the push is a twentieth of the damage: 0.15 for 3, 0.3 for 6 and 1.0 for
    // the spikes' 20. The 1 on z is the unit direction to the target.
    const combat::Vec3 pm3{0.0f, 0.15f, 1.0f};
    const Case cases[] = {
        {"shield on a monster",
         0x200000,
         0,
         m,
         0,
         {{ent(1), self, 3.0f, 1, pm3, {0, 0, 3}, TargetKind::Monster}},
         true},
        {"shield doubled",
         0x200000,
         0x100,
         m,
         0,
         {{ent(1), self, 6.0f, 1, {0, 0.3f, 1}, {0, 0, 3}, TargetKind::Monster}},
         true},
        {"shield on a generator has no push",
         0x200000,
         0,
         g,
         0,
         {{ent(2), self, 3.0f, 1, {}, {0, 0, 3}, TargetKind::Generator}},
         true},
        {"out of contact", 0x200000, 0, far, 0, {}, false},
        {"spikes",
         0x400000,
         0,
         m,
         0,
         {{ent(1), self, 20.0f, 0x22, {0, 1.0f, 1}, {0, 0, 3}, TargetKind::Monster}},
         false},
        {"shield before spikes",
         0x600000,
         0,
         m,
         0,
         {{ent(1), self, 3.0f, 1, pm3, {0, 0, 3}, TargetKind::Monster}},
         true},
        {"charge", 0, 0, m, 8, {{ent(1), self, 3.0f, 0x20, pm3, {0, 0, 3}, TargetKind::Monster}}, false},
        {"charge on a generator", 0, 0, g, 8, {}, false},
        {"walking", 0, 0, m, 17, {}, false},
    };
    for (const Case& c : cases) {
        // A new hero and Outbox for each case, because the player remembers earlier contact and
        // the Outbox collects hits across calls.
        Player p = hero();
        p.armour_bits = c.armour_bits;
        p.special_bits = c.special;
        Outbox out;
        const ContactHits got = contact_powers(p, self, c.target, {}, 0, c.current, 5.0, out);
        ASSERT_EQ(out.hits.size(), c.hits.size()) << c.what;
        for (std::size_t i = 0; i < c.hits.size(); ++i) {
            EXPECT_EQ(out.hits[i].target, c.hits[i].target) << c.what;
            EXPECT_EQ(out.hits[i].amount, c.hits[i].amount) << c.what;
            EXPECT_EQ(out.hits[i].flags, c.hits[i].flags) << c.what;
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(out.hits[i].push[k], c.hits[i].push[k], 1e-6f) << c.what;
            EXPECT_EQ(out.hits[i].at, c.hits[i].at) << c.what;
        }
        // The shield's hits set walk, on a generator as well as on a monster. Spikes and the
        // charge strike without it.
        EXPECT_EQ(got.walk, c.walk) << c.what;
        EXPECT_EQ(got.struck, !c.hits.empty()) << c.what;
    }

    // Spikes strike a monster at most once a second; a second monster is struck at once.
    Player p = hero();
    p.armour_bits = 0x400000;
    Outbox out;
    const auto m2 = found(ent(2), 2.0f, TargetKind::Monster);
    // The second call comes 0.5 s after the first monster was struck and is refused. The second
    // monster is struck at 0.6, refused at 1.5 after 0.9 s, and struck again at 1.7 after 1.1 s.
    // With the hit on the first monster at 1.0 that makes four.
    for (auto [t, target] : {std::pair{0.0, m}, {0.5, m}, {0.6, m2}, {1.0, m}, {1.5, m2}, {1.7, m2}}) {
        contact_powers(p, self, target, {}, 0, 0, t, out);
    }
    ASSERT_EQ(out.hits.size(), 4u);
    EXPECT_EQ(out.hits[0].target, ent(1));
    EXPECT_EQ(out.hits[1].target, ent(2));
    EXPECT_EQ(out.hits[2].target, ent(1));
    EXPECT_EQ(out.hits[3].target, ent(2));
    // One effect goes with each hit, so the two refused calls leave none behind.
    EXPECT_EQ(out.effects_at.size(), 4u);
    EXPECT_EQ(out.effects_at[0].name, "L_SHLD_ACTIVE");
}

TEST(Blows, HaloDrainsTheDeathAndStopsItsLoops) {
    const engine::Entity self = ent(100);
    Player p = hero();
    p.armour_bits = 0x80000;
    // At distance 5 this is far outside contact, yet the halo still reaches it.
    const auto death = found(ent(7), 5.0f, TargetKind::Monster, {0, 0, 5});
    const TargetInfo info{.death = true, .death_byte = 1};
    Outbox out;
    EXPECT_TRUE(contact_powers(p, self, death, info, 0, 0, 0.0, out).draining);
    ASSERT_EQ(out.hits.size(), 1u);
    EXPECT_EQ(out.hits[0].amount, 1.0f);
    EXPECT_EQ(out.hits[0].flags, 0u);
    ASSERT_EQ(out.sounds.size(), 1u);
    // The one-shot sound plays at the height of the hero's head, 4.4, while the drain loop checked
    // below sits 3 above the Death's position.
    EXPECT_EQ(out.sounds[0], audio::PlaySoundAt::panned("S_HALO", {0, 4.4f, 0}, 224));
    ASSERT_EQ(out.loops.size(), 2u);
    EXPECT_EQ(out.loops[0].channel, "halo_drain");
    EXPECT_EQ(out.loops[0].at, (std::array<float, 3>{0, 3.0f, 5}));
    EXPECT_EQ(out.loops[1].channel, "halo_suck");
    ASSERT_EQ(out.effects_on.size(), 1u);
    EXPECT_EQ(out.effects_on[0].name, "DEATH_EXP");
    EXPECT_EQ(out.effects_on[0].folder, "MONSTERS/DEATH");

    // The second tick: no new sound, no new effect.
    out.clear();
    // The Outbox was cleared, so the silence must come from what p remembers of the running drain.
    // The loops are sent again on each draining tick.
    contact_powers(p, self, death, info, 0, 0, 0.1, out);
    EXPECT_TRUE(out.sounds.empty());
    EXPECT_TRUE(out.effects_on.empty());
    EXPECT_EQ(out.loops.size(), 2u);

    // Turned away: both loops stop, once.
    out.clear();
    // Half a turn puts the Death behind the hero. The same target is still passed in, so the
    // facing alone ends the drain.
    p.mover.facing = 3.1415927f;
    EXPECT_FALSE(contact_powers(p, self, death, info, 0, 0, 0.2, out).draining);
    ASSERT_EQ(out.loops.size(), 2u);
    EXPECT_EQ(out.loops[0], audio::LoopSoundAt::stop("halo_drain"));
    EXPECT_EQ(out.loops[1], audio::LoopSoundAt::stop("halo_suck"));
    out.clear();
    // The stop was already sent on the tick before, and repeating it would add two needless
    // messages each tick.
    contact_powers(p, self, death, info, 0, 0, 0.3, out);
    EXPECT_TRUE(out.loops.empty());
}

TEST(Blows, GrabsThrowsAndLanding) {
    engine::App app;
    app.add_message<GrabHero>().add_message<ThrowHero>().add_message<ReleaseHero>();
    TakeGrabs take;
    auto& w = app.world();
    const engine::Entity a = w.spawn(hero());
    const engine::Entity b = w.spawn(hero());
    const engine::Entity c = w.spawn(hero());
    const engine::Entity d = w.spawn(hero());
    // Has no Player component. It serves as a holder, and later as the target of a grab that must
    // be ignored.
    const engine::Entity monster = w.spawn(engine::Transform{});
    engine::MessageWriter<GrabHero> grab(w);
    engine::MessageWriter<ThrowHero> throw_(w);
    engine::MessageWriter<ReleaseHero> release(w);
    // a: grabbed and let go in one tick. b: thrown before it was grabbed in
    // the same tick. c: grabbed twice. d: thrown without a grab.
    grab.write({a, monster, {1, 2, 3}, {4, 5, 6}});
    release.write({a});
    throw_.write({b, 12.0f, {0, 10, 0}});
    grab.write({b, monster, {}, {}});
    grab.write({c, monster, {1, 0, 0}, {}});
    grab.write({c, a, {2, 0, 0}, {}});
    // An older knockback, there to show that a throw replaces it instead of adding to it: (5, 5,
    // 5) becomes (0, 3, 0).
    w.get_mut<Player>(d)->mover.knockback = {5, 5, 5};
    throw_.write({d, 7.0f, {0, 3, 0}});
    grab.write({monster, a, {}, {}});
    // One call handles the three queues. Grabs are applied before throws and releases, whatever
    // order they were written in: b's throw was written first, yet b ends up thrown and not held.
    // Among grabs for the same hero the last one written wins.
    take(w);
    EXPECT_FALSE(w.get<Player>(a)->grab);
    EXPECT_EQ(w.get<Player>(a)->throw_state, kNotThrown);
    EXPECT_FALSE(w.get<Player>(b)->grab);
    EXPECT_EQ(w.get<Player>(b)->throw_state, 0);
    EXPECT_EQ(w.get<Player>(b)->throw_damage, 12.0f);
    EXPECT_EQ(w.get<Player>(c)->grab->holder, a);
    EXPECT_EQ(w.get<Player>(c)->grab->offset, (Vec3{2, 0, 0}));
    EXPECT_EQ(w.get<Player>(d)->mover.knockback, (Vec3{0, 3, 0}));
    EXPECT_EQ(w.get<Player>(d)->throw_state, 0);
    // The grab aimed at the monster must not give it a Player component.
    EXPECT_FALSE(w.has<Player>(monster));

    // The throw's stages: in flight, landed near the floor, damage the next tick.
    Player p = hero();
    // Starts in flight, the state take_pending_blows leaves after a throw. At height 0.3 the hero
    // is still flying, at 0.2 it has landed, and landing by itself does no damage.
    p.throw_state = 1;
    p.throw_damage = 12.0f;
    p.mover.position = {0, 0.3f, 0};
    check_throw_landing(p);
    EXPECT_EQ(p.throw_state, 1);
    p.mover.position = {0, 0.2f, 0};
    check_throw_landing(p);
    EXPECT_EQ(p.throw_state, 2);
    // The capture must exist before land_from_throw, which writes the line searched for at the
    // end.
    testkit::LogCapture log("%l %v", spdlog::level::debug);
    Outbox out;
    // The stored throw damage goes out as a hurt, and the state returns to kNotThrown so that the
    // landing is paid once.
    land_from_throw(p, out);
    EXPECT_EQ(p.throw_state, kNotThrown);
    ASSERT_EQ(out.hurts.size(), 1u);
    EXPECT_EQ(out.hurts[0].amount, 12.0f);
    EXPECT_EQ(out.hurts[0].cry, player_state::Cry::Hurt);
    EXPECT_NE(log.text().find("the thrown hero lands: 12.0"), std::string::npos);
}

TEST(Blows, GrabbedKeepsItsLoopingClip) {
    character::Animator anim;
    auto tree = std::make_shared<formats::Atree>();
    // The last value holds the clip's flags, and 1 makes it loop. The animator shares this tree,
    // so clearing the flag further down takes effect without setting the clips again.
    tree->actions.push_back({"READY", 10, 0, 1});
    tree->actions.push_back({"GRABBED", 10, 0, 1});
    anim.clips = tree;
    Player p = hero();
    // Motion and damage left from before the grab. The hold must clear both, or they would act on
    // a hero who is being carried.
    p.mover.knockback = {1, 1, 1};
    p.pending_blows.damage = 5.0f;
    hold_grabbed_clip(p, anim, 1);
    EXPECT_EQ(anim.clip, 1u);
    EXPECT_EQ(p.mover.knockback, (Vec3{}));
    EXPECT_EQ(p.pending_blows, Player::Blows{});
    EXPECT_EQ(p.actions.action, 148);
    // Beyond the clip's length of 10, where a clip that does not loop would count as finished.
    anim.time = 20.0f;
    hold_grabbed_clip(p, anim, 1);
    EXPECT_EQ(anim.time, 20.0f);  // a looping clip is never restarted
    tree->actions[1].flags = 0;
    hold_grabbed_clip(p, anim, 1);
    EXPECT_EQ(anim.time, 0.0f);  // one that does not loop restarts at its end
}

TEST(Blows, GoingOutAndTheDeathLight) {
    // Started with 60 fields at height 0: sinks and turns until it is no
    // longer above -6 (26 ticks in single precision: 25 steps of 0.24 stop
    // just short of it), stands, and is hidden on the 30th tick.
    going_out::GoingOut g{std::nullopt, 60, 0.0f};
    std::array<float, 3> pos{0, 0, 0};
    float facing = 0.0f;
    std::optional<going_out::DeathLight> light;
    int hidden_at = 0, moved = 0;
    for (int t = 1; t <= 40; ++t) {
        const float y = pos[1];
        // A later true would overwrite the number, so the 30 expected below also shows that hiding
        // is reported once. It follows from 60 fields at two per tick.
        if (g.tick(pos, facing, light, 1.0f / 30.0f)) hidden_at = t;
        // Counts the ticks on which the hero sank, by comparing the height before and after.
        if (pos[1] != y) ++moved;
        if (t == 1) {
            // The light was empty before the first tick, which creates it and leaves it at its
            // starting values.
            EXPECT_EQ(light, (going_out::DeathLight{-0.4f, 0.4f, 1}));
        }
    }
    EXPECT_EQ(moved, 26);
    EXPECT_EQ(hidden_at, 30);
    EXPECT_TRUE(g.gone());
    // Turning stops together with sinking: 26 ticks of about 0.314 give 8.17 radians, although 40
    // ticks were run.
    EXPECT_NEAR(facing, 26 * 9.424778f / 30.0f, 1e-4f);

    // The light resets on its 27th step and ends on its 53rd.
    going_out::DeathLight l{-0.4f, 0.4f, 1};
    int reset = 0, ended = 0;
    // The limit of 60 keeps a light that does not end from looping on; ended would then stay 0 and
    // fail the check.
    for (int s = 1; s <= 60 && !ended; ++s) {
        // A change in repeats is the sign that the light started over, since advance returns true
        // on that step as on an ordinary one. The second run ends 26 steps after the reset, 27 +
        // 26 = 53.
        const std::uint8_t before = l.repeats;
        if (!l.advance())
            ended = s;
        else if (l.repeats != before)
            reset = s;
    }
    EXPECT_EQ(reset, 27);
    EXPECT_EQ(ended, 53);
}
