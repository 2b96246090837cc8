// Monsters' blows and the Death's drain on heroes, one blow per critter, by
// cases worked from the rules.
#include <gtest/gtest.h>

#include "engine/engine.hpp"
#include "game/audio/audio.hpp"
#include "game/combat/combat.hpp"
#include "game/damage/damage.hpp"
#include "game/hints/hints.hpp"
#include "game/party/party.hpp"
#include "game/player/player.hpp"
#include "game/player_state/player_state.hpp"

using namespace wux;
using namespace wux::damage;

namespace {

// A fresh world, the two systems under test and one reader for each message they may send. A case
// spawns its monsters and heroes, writes MonsterHit or DeathDrain messages, calls the system on
// the world and then reads what came out. Each case builds its own fixture, so neither messages
// nor a hero's pending blows carry over into the next.
struct Fixture {
    engine::World world;
    HurtHero hurt;
    DeathDrains drains;
    engine::MessageReader<player_state::HurtHero> hurts;
    engine::MessageReader<combat::Hit> hits;
    engine::MessageReader<player_state::HealPlayer> heals;
    engine::MessageReader<audio::PlaySoundAt> sounds;
    engine::MessageReader<hints::ShowHint> shown;

    Fixture() {
        world.insert_resource(engine::Messages<monsters::MonsterHit>{});
        world.insert_resource(engine::Messages<monsters::DeathDrain>{});
        world.insert_resource(engine::Messages<player_state::HurtHero>{});
        world.insert_resource(engine::Messages<player_state::HealPlayer>{});
        world.insert_resource(engine::Messages<combat::Hit>{});
        world.insert_resource(engine::Messages<audio::PlaySoundAt>{});
        world.insert_resource(engine::Messages<hints::ShowHint>{});
    }
    // The body size comes from the enemy's stats, so a case picks small or big by its enemy number
    // alone. The monster stands at the origin, which makes a hero's position also the way from the
    // monster to the hero.
    engine::Entity monster(std::int32_t enemy, std::int32_t tier) {
        monsters::Monster m;
        m.enemy = enemy;
        m.tier = tier;
        m.body_size = formats::enemy::enemy_stats(enemy)->step();
        m.position = {0, 0, 0};
        return world.spawn(m);
    }
    // The hero stands at (3, 0, 4), a distance of 5 from the origin, so directions come out as the
    // round values 0.6 and 0.8. The slot is what the hurt, heal and hint messages name, so heroes
    // sharing a fixture need different ones.
    engine::Entity hero(std::size_t slot = 0) {
        return world.spawn(player::Player::spawned(slot, {3.0f, 0.0f, 4.0f}, 0.0f, {}));
    }
    // The entity must hold a Player: the pointer is dereferenced unchecked.
    player::Player& player(engine::Entity e) { return *world.get_mut<player::Player>(e); }
    // Copies the messages out, so that a test can count them and index them in the order they were
    // written.
    template <class M>
    std::vector<M> all(engine::MessageReader<M>& reader) {
        std::vector<M> out;
        for (const M& m : reader.read(world)) out.push_back(m);
        return out;
    }
};

}  // namespace

TEST(Damage, OnePerCritter) {
    struct Item {
        int id;
        std::optional<combat::CritterAim> aim;
    };
    const engine::Entity critter{5, 0}, other{6, 0};
    // The two numbers are the same for every aim, so only the part and the critter can decide
    // which item stays.
    auto aim = [](std::optional<std::uint64_t> part, engine::Entity c) {
        return combat::CritterAim{part, 0.0f, 1.0f, c};
    };
    auto ids = [&](std::vector<Item> list) {
        std::vector<int> out;
        for (const Item& i : combat::one_per_critter(
                 std::move(list), [](const Item& i) -> const auto& { return i.aim; }))
            out.push_back(i.id);
        return out;
    };
    // All three aim at one critter, and part 1 wins over part 3 and over no part, though it comes
    // last in the list.
    EXPECT_EQ(ids({{1, aim(std::nullopt, critter)}, {2, aim(3, critter)}, {3, aim(1, critter)}}), std::vector<int>{3});
    EXPECT_EQ(ids({{1, aim(std::nullopt, critter)}}), std::vector<int>{1});
    // Nothing is dropped here: items 1 and 4 have no aim, items 2 and 3 aim at different critters,
    // and the order is kept.
    EXPECT_EQ(ids({{1, std::nullopt}, {2, aim(2, other)}, {3, aim(std::nullopt, critter)}, {4, std::nullopt}}),
              (std::vector<int>{1, 2, 3, 4}));
}

// Size counts as well as kind: enemy 4 of tier 2 has a sound at size 3.0 but none at 2.0. The rows
// with a sound expect cry 0, so the sound takes the cry's place.
TEST(Damage, BlowCry) {
    struct Case {
        std::int32_t enemy, tier;
        float size;
        std::uint8_t cry;
        const char* sound;
    };
    const Case cases[] = {
        {4, 2, 3.0f, 0, "S_PLYRDMG4"}, {5, 1, 3.0f, 0, "S_PLYRDMG5"}, {10, 3, 3.0f, 0, "S_PLYRDMG4"},
        {2, 1, 3.0f, 0, nullptr},      {11, 1, 3.0f, 0, nullptr},     {1, 1, 3.0f, 1, nullptr},
        {31, 1, 2.0f, 1, nullptr},     {3, 1, 1.5f, 0, nullptr},      {4, 2, 2.0f, 0, nullptr},
    };
    for (const Case& c : cases) {
        const BlowCry b = blow_cry(c.enemy, c.tier, c.size);
        EXPECT_EQ(b.cry, c.cry) << c.enemy;
        // No sound is compared as an empty string on both sides, since the table's null pointer
        // cannot be read as text.
        EXPECT_EQ(b.sound.value_or(""), c.sound ? c.sound : "") << c.enemy;
    }
}

TEST(Damage, MonsterBlowsOnHeroes) {
    // A small monster's blow is low: a levitating hero takes nothing.
    {
        Fixture f;
        const auto hero = f.hero();
        f.player(hero).special_bits = 0x1;
        // The blow is marked strong, yet that does not make it reach the levitating hero.
        engine::MessageWriter<monsters::MonsterHit>(f.world).write({f.monster(3, 1), hero, 10.0f, true});
        f.hurt(f.world);
        EXPECT_TRUE(f.all(f.hurts).empty());
        EXPECT_EQ(f.player(hero).pending_blows.damage, 0.0f);
    }
    // A strong blow of a big troll knocks back along the way from it to the hero: (3, 4) / 5.
    {
        Fixture f;
        const auto hero = f.hero(2);
        engine::MessageWriter<monsters::MonsterHit>(f.world).write({f.monster(1, 1), hero, 10.0f, true});
        f.hurt(f.world);
        const auto hurts = f.all(f.hurts);
        ASSERT_EQ(hurts.size(), 1u);
        EXPECT_EQ(hurts[0].slot, 2u);
        EXPECT_EQ(hurts[0].hit, kKnockBack);
        EXPECT_EQ(hurts[0].cry, player_state::Cry::Hurt);
        EXPECT_FLOAT_EQ(hurts[0].amount, 10.0f);  // no armour, no element
        // The push is a direction of length 1 and does not grow with the damage: 3 / 5 = 0.6 and 4
        // / 5 = 0.8, not multiplied by 10.
        EXPECT_FLOAT_EQ(f.player(hero).pending_blows.push[0], 0.6f);
        EXPECT_FLOAT_EQ(f.player(hero).pending_blows.push[2], 0.8f);
    }
    // Shrunk enemies: a golem's strong blow is only low, without a push; a knight plays its hurt sound.
    {
        Fixture f;
        // The other cases insert no EnemyScale, so the system must also run without that resource.
        f.world.insert_resource(player_state::EnemyScale{0.5f});
        const auto hero = f.hero();
        engine::MessageWriter<monsters::MonsterHit>(f.world).write({f.monster(29, 1), hero, 10.0f, true});
        engine::MessageWriter<monsters::MonsterHit>(f.world).write({f.monster(5, 1), hero, 1.0f, false});
        f.hurt(f.world);
        const auto hurts = f.all(f.hurts);
        ASSERT_EQ(hurts.size(), 2u);
        EXPECT_EQ(hurts[0].hit, kWeaponLow);
        // Both blows struck this hero, so this shows that neither of them left a push.
        EXPECT_EQ(f.player(hero).pending_blows.push, (monsters::Vec3{0, 0, 0}));
        const auto sounds = f.all(f.sounds);
        ASSERT_EQ(sounds.size(), 1u);
        // One sound for two blows: the golem's adds none. It is placed at the hero, not at the
        // monster's origin.
        EXPECT_EQ(sounds[0], audio::PlaySoundAt::panned("S_PLYRDMG5", {3.0f, 0.0f, 4.0f}, 127));
    }
    // The vampire's hand: no damage, 20 healed, a magic blow of 20 from no one back on the monster.
    {
        Fixture f;
        const auto hero = f.hero(1);
        f.player(hero).death_hand = {true, true};
        const auto troll = f.monster(1, 1);
        engine::MessageWriter<monsters::MonsterHit>(f.world).write({troll, hero, 20.0f, false});
        f.hurt(f.world);
        // The blow is turned before it becomes a hurt, so the hero gets the heal and no hurt
        // message beside it.
        EXPECT_TRUE(f.all(f.hurts).empty());
        const auto heals = f.all(f.heals);
        ASSERT_EQ(heals.size(), 1u);
        EXPECT_EQ(heals[0].slot, 1u);
        EXPECT_EQ(heals[0].amount, 20.0f);
        const auto hits = f.all(f.hits);
        ASSERT_EQ(hits.size(), 1u);
        EXPECT_EQ(hits[0], (combat::Hit{troll,
                                        engine::Entity::PLACEHOLDER,
                                        20.0f,
                                        combat::MAGIC,
                                        {},
                                        {0, 3, 0},
                                        combat::TargetKind::Monster,
                                        false}));
    }
    // A blow whose monster is gone: flags 0, a cry; a message for no hero is dropped.
    {
        Fixture f;
        const auto hero = f.hero();
        // The blow is marked strong but the expected flags are 0: the kind of hit depends on the
        // monster, and this one cannot be looked up. The damage still goes through to the hero.
        engine::MessageWriter<monsters::MonsterHit>(f.world).write({engine::Entity{999, 0}, hero, 5.0f, true});
        engine::MessageWriter<monsters::MonsterHit>(f.world).write(
            {engine::Entity{999, 0}, engine::Entity{998, 0}, 5.0f, true});
        f.hurt(f.world);
        const auto hurts = f.all(f.hurts);
        ASSERT_EQ(hurts.size(), 1u);
        EXPECT_EQ(hurts[0].hit, 0u);
        EXPECT_EQ(hurts[0].cry, player_state::Cry::Hurt);
    }
}

TEST(Damage, DeathDrains) {
    // Level 2 with 1000 loses its step of 10 and is left with 990, below T(1) = 1060, so the level
    // drops to 1. Experience is unsigned, so taking more than the 5 of the last row would wrap
    // round to a huge number unless it stops at 0.
    struct Case {
        const char* what;
        std::uint32_t level, experience;
        std::uint32_t level_after, experience_after;
    };
    // T(1) = 1 x (30 + 1030) = 1060; the step at level 2 is (120 + 940) / 100 = 10.
    const Case cases[] = {
        {"level 99 keeps all", 99, 500000, 99, 500000},
        {"level 2 falls to 1", 2, 1000, 1, 990},
        {"level 70 loses 46", 70, 300000, 70, 299954},
        {"never below 0", 1, 5, 1, 0},
    };
    for (const Case& c : cases) {
        Fixture f;
        party::Party party;
        player_state::PlayerState record;
        record.level = c.level;
        record.experience = c.experience;
        // The drained record belongs to the party member, not to the Player entity; the two meet
        // through the slot, so slot 0 here must match the hero spawned below.
        party.join(0, party::Member{"WAR", "BLU", "H", record, {}});
        f.world.insert_resource(std::move(party));
        const auto hero = f.hero();
        // The last field chooses the drain: true takes experience, false takes health. The Death
        // itself is not spawned, and the drain works without it.
        engine::MessageWriter<monsters::DeathDrain>(f.world).write({engine::Entity{7, 0}, hero, 1.0f, true});
        f.drains(f.world);
        const auto& r = f.world.resource<party::Party>().get(0)->record;
        EXPECT_EQ(r.level, c.level_after) << c.what;
        EXPECT_EQ(r.experience, c.experience_after) << c.what;
        // The hint is due even at level 99, where nothing is lost.
        EXPECT_EQ(f.all(f.shown), (std::vector<hints::ShowHint>{{0, kHintDeathDrainsLevel}})) << c.what;
    }
    // Health: the full amount past the armour; none on an invulnerable hero, the hint still.
    Fixture f;
    // No party is inserted for this part, so a health drain must work without one.
    const auto hero = f.hero();
    f.player(hero).armour = 50.0f;
    const auto safe = f.hero(1);
    f.player(safe).armour_bits = 0x10000;
    engine::MessageWriter<monsters::DeathDrain>(f.world).write({engine::Entity{7, 0}, hero, 3.0f, false});
    engine::MessageWriter<monsters::DeathDrain>(f.world).write({engine::Entity{7, 0}, safe, 3.0f, false});
    f.drains(f.world);
    const auto hurts = f.all(f.hurts);
    ASSERT_EQ(hurts.size(), 1u);
    // The armour of 50 takes nothing off the 3.0. This single hurt is the first hero's, as the bit
    // set on the second one stops the damage.
    EXPECT_EQ(hurts[0].amount, 3.0f);
    EXPECT_EQ(hurts[0].hit, kDeathStun);
    EXPECT_EQ(f.all(f.shown), (std::vector<hints::ShowHint>{{0, kHintDeathDrainsHealth}, {1, kHintDeathDrainsHealth}}));
}
