// Breakables struck by hits and blasts, the blows that wreck items in place,
// safe rocks worn down, armed chests, and the breakables' sync record. The
// expected figures are worked by hand from the breakables' rules.
#include <gtest/gtest.h>

#include "../bare_world.hpp"
#include "../items/fixtures.hpp"
#include "engine/engine.hpp"
#include "formats/ron/ron.hpp"
#include "formats/siphash.hpp"
#include "game/breakables/breakables.hpp"
#include "game/monsters/monsters.hpp"
#include "testkit/log_capture.hpp"

using namespace wux;
using namespace wux::engine;
using namespace wux::breakables;
using namespace wux::items::test;
using items::Item;
using items::LevelItems;

namespace {

struct Kind {
    ItemClass::Kind kind;
    std::int32_t subtype;
    std::int16_t hp;
    std::int8_t armour;
    std::string name = "THING";
};

ItemType typed(const Kind& k) {
    ItemType t = type_of({.kind = k.kind, .subtype = k.subtype, .radius = 1.0f, .half_height = 1.0f, .name = k.name});
    t.word_b = k.hp;
    put_u16(t, items::record::kHitPoints, std::uint16_t(k.hp));
    t.raw[0x43] = std::uint8_t(k.armour);
    return t;
}

const Kind kWood{ItemClass::Obstacle, 46, 10, 3};
const Kind kBarrel{ItemClass::Obstacle, kExplosiveBarrel, 1, 0};
const Kind kGas{ItemClass::Obstacle, kGasBarrel, 1, 0};
const Kind kWall{ItemClass::Obstacle, kSecretWall, 5, 0, ""};
const Kind kSwitchKind{ItemClass::Trigger, kSwitch, 4, 0};
const Kind kChest{ItemClass::Container, 45, 2, -2};
const Kind kFull{ItemClass::Container, kFullBarrel, 2, -2};
const Kind kArmedChest{ItemClass::Container, kExplosiveChest, 2, -2};
const Kind kGoldPile{ItemClass::Powerup, items::kGold, 0, -2, "GOLD"};
const Kind kDeath{ItemClass::EnemyInfo, 0, 0, 0, "death"};

struct Fixture {
    App app;
    MessageReader<effects::ExplosionAt> explosions;
    MessageReader<audio::PlaySoundAt> sounds;
    MessageReader<hints::ShowHint> hints;
    MessageReader<effects::EffectAt> effects_at;

    Fixture() {
        auto& w = app.world();
        w.resource_mut<FixedTime>().set_timestep_seconds(1.0f / 30.0f);
        w.resource_mut<FixedTime>().set_held(true);
        app.add_plugin(BreakablesPlugin{});
        wux::test::bare_world_messages(app.world());
        app.update();
    }
    World& world() { return app.world(); }
    LevelItems& items() { return world().resource_mut<LevelItems>(); }
    // The level's items, and their breakables made as a level build makes them.
    void build(LevelItems li) {
        world().insert_resource(std::move(li));
        build();
    }
    void build() {
        setup(world());
        world().apply_commands();
    }
    Item& add(std::uint64_t placement, const Kind& k, items::Vec3 at = {0, 0, 0},
              std::optional<Kind> contents = std::nullopt, std::uint16_t flags = 0) {
        if (!world().get_resource<LevelItems>()) world().insert_resource(LevelItems{});
        LevelItems& li = items();
        li.release_as(placement, typed(k), at, kIdentity, false, 0, 0);
        Item& i = li.items.back();
        i.flags = flags;
        if (contents) {
            i.contents = typed(*contents);
            i.params.value = formats::PlacementParams::Container{0, 3};
        }
        return i;
    }
    std::optional<Entity> breakable(std::uint64_t placement) {
        std::optional<Entity> found;
        world().query<const Breakable>().each([&](Entity e, const Breakable& b) {
            if (b.item == placement) found = e;
        });
        return found;
    }
    std::int32_t hp(std::uint64_t placement) {
        const auto e = breakable(placement);
        return e ? world().get<Breakable>(*e)->hit_points : -1;
    }
    void hit(std::uint64_t placement, float amount, std::uint32_t flags = 0) {
        const auto e = breakable(placement);
        ASSERT_TRUE(e);
        MessageWriter<combat::Hit>(world()).write(
            {*e, Entity::PLACEHOLDER, amount, flags, {}, {}, combat::TargetKind::Breakable, true});
    }
    void blast(std::uint64_t placement, float damage, std::uint32_t kind) {
        MessageWriter<BlastItem>(world()).write({placement, kind, damage});
    }
    void tick() {
        world().resource_mut<FixedTime>().run_ticks(1);
        app.update();
    }
    template <class M>
    std::vector<M> all(MessageReader<M>& r) {
        std::vector<M> out;
        for (const M& m : r.read(world())) out.push_back(m);
        return out;
    }
    std::vector<std::string> sound_names() {
        std::vector<std::string> out;
        for (const auto& s : all(sounds)) out.push_back(s.name);
        return out;
    }
};

}  // namespace

// One blow on each kind of breakable: hit points left (armour off, at least
// 1, then rounded half up), whether it broke, the item's flags, the sounds.
TEST(BreakableHits, Table) {
    struct Case {
        const char* what;
        Kind kind;
        std::uint64_t realm;
        float amount;
        std::uint32_t flags;
        std::int32_t left;  // -1: the breakable is gone
        std::uint16_t item_flags;
        std::vector<std::string> sounds;
    };
    const Case cases[] = {
        // armour 3 and a blow of 2.0: 2 - 3 <= 0 counts 1.0; 1.5 -> 1.
        {"wood, weak blow", kWood, 1, 2.0f, 0, 9, 0, {"S_WEAPONHITWOOD"}},
        // 7.4 - 3 = 4.4; 4.9 -> 4.
        {"wood, 7.4", kWood, 1, 7.4f, 0, 6, 0, {"S_WEAPONHITWOOD"}},
        // 12.6 - 3 = 9.6; 10.1 -> 10: broken, falls.
        {"wood, broken", kWood, 3, 12.6f, 0, -1, kBroken, {"S_BARREL_WOODC"}},
        {"wood, broken in realm 6", kWood, 6, 13.0f, 0, -1, kBroken, {}},
        // A gas blow does no damage to breakables.
        {"wood, gas", kWood, 1, 50.0f, kGasKind, 10, 0, {"S_WEAPONHITWOOD"}},
        {"barrel", kBarrel, 2, 1.0f, 0, -1, kBroken, {"S_BARREL_EXPLOB"}},
        {"gas barrel in realm 12", kGas, 12, 1.0f, 0, -1, kBroken, {}},
        {"gas barrel in realm 11", kGas, 11, 1.0f, 0, -1, kBroken, {"S_BARREL_GASK"}},
        {"secret wall, standing", kWall, 1, 4.0f, 0, 1, 0, {}},
        {"secret wall, broken", kWall, 1, 5.0f, 0, -1, 0, {"S_SECRETWALL"}},
        // A switch never breaks: its hit points go back to the type's.
        {"switch", kSwitchKind, 1, 40.0f, 0, 4, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        LevelItems li;
        li.realm = c.realm;
        f.world().insert_resource(std::move(li));
        f.add(5, c.kind);
        f.build();
        f.hit(5, c.amount, c.flags);
        f.tick();
        EXPECT_EQ(f.hp(5), c.left);
        EXPECT_EQ(f.items().find(5)->flags, c.item_flags);
        EXPECT_EQ(f.sound_names(), c.sounds);
    }
}

// A blow of 0.4 on an item without armour rounds to no damage; armour -1
// items are never made breakable, nor safe rocks, opened barrels or items
// inside others.
TEST(BreakableHits, WhatBecomesBreakable) {
    Fixture f;
    f.add(1, {ItemClass::Obstacle, 46, 3, -2});
    f.add(2, {ItemClass::Obstacle, 46, 3, -1});
    f.add(3, {ItemClass::Obstacle, kSafeRock, 3, 0});
    f.add(4, kBarrel).state = 1;
    f.add(5, kChest).inside = 9;
    f.add(6, {ItemClass::Trigger, 30, 3, 0});
    f.add(7, {ItemClass::Container, 47, 3, 0});
    f.add(8, {ItemClass::Obstacle, 0, 0, 0});  // no hit points: spawned with 1
    f.build();
    EXPECT_TRUE(f.breakable(1));
    for (std::uint64_t p : {2, 3, 4, 5, 6, 7}) EXPECT_FALSE(f.breakable(p)) << p;
    EXPECT_EQ(f.hp(8), 1);
    const auto* t = f.world().get<combat::Targetable>(*f.breakable(1));
    EXPECT_EQ(t->kind, combat::TargetKind::Breakable);
    EXPECT_FLOAT_EQ(t->height, 1.0f);
    f.hit(1, 0.4f);
    f.tick();
    EXPECT_EQ(f.hp(1), 3);
}

// Barrels: 30 (gas 10) times the level's hazard damage; two breaking blows
// in one tick explode the barrel once.
TEST(BreakableHits, BarrelsExplodeOnce) {
    for (bool with_level : {true, false}) {
        SCOPED_TRACE(with_level);
        Fixture f;
        if (with_level) {
            monsters::MonsterLevel level;
            level.tuning.hazard_damage = 1.5f;
            f.world().insert_resource(std::move(level));
        }
        f.add(3, kBarrel, {1, 2, 3});
        f.add(4, kGas, {5, 0, 0});
        f.build();
        const items::Vec3 centre = f.items().find(3)->shape.centre;
        f.hit(3, 9.0f);
        f.hit(3, 9.0f);
        f.hit(4, 9.0f);
        f.tick();
        const auto x = f.all(f.explosions);
        ASSERT_EQ(x.size(), 2u);
        EXPECT_EQ(x[0].exploder, effects::Exploder::Barrel);
        EXPECT_EQ(x[0].at, centre);
        EXPECT_EQ(x[0].by, Entity::PLACEHOLDER);
        EXPECT_FLOAT_EQ(x[0].damage, with_level ? 45.0f : 30.0f);
        EXPECT_FALSE(x[0].poison);
        EXPECT_FLOAT_EQ(x[1].damage, with_level ? 15.0f : 10.0f);
        EXPECT_TRUE(x[1].poison);
    }
}

// Containers by the first matching rule: a strong blow (0x400, at least
// 5.0 after armour) wrecks one that stands; at 0 hit points only one that
// opens when broken (flag 0x200) opens and lets its contents out.
TEST(BreakableHits, Containers) {
    struct Case {
        const char* what;
        Kind kind;
        std::optional<Kind> contents;
        std::uint16_t flags;
        float amount;
        std::uint32_t kind_bits;
        bool gone;      // the item: wrecked
        bool opened;    // flag bit 0 set, not wrecked
        bool released;  // a new item at the let-out number
    };
    const Case cases[] = {
        {"strong blow wrecks", kChest, kGoldPile, 0, 6.0f, kStrongKind, true, false, false},
        {"strong but weak", kChest, kGoldPile, 0, 1.0f, kStrongKind, false, false, false},
        {"at 0 without 0x200: shut", kChest, kGoldPile, 0, 2.0f, 0, false, false, false},
        {"at 0 with 0x200: opens", kChest, kGoldPile, kOpensWhenBroken, 2.0f, 0, false, true, true},
        {"strong blow at 0 with 0x200 opens", kChest, kGoldPile, kOpensWhenBroken, 9.0f, kStrongKind, false, true,
         true},
        {"already opened stays", kChest, kGoldPile, kOpensWhenBroken | kBroken, 2.0f, 0, false, true, false},
        // The death family and a magic blow: only a barrel is wrecked.
        {"death barrel, magic", kFull, kDeath, 0, 6.0f, combat::MAGIC | kStrongKind, true, false, false},
        {"death chest, magic", kChest, kDeath, 0, 6.0f, combat::MAGIC | kStrongKind, false, false, false},
        {"death chest, plain strong", kChest, kDeath, 0, 6.0f, kStrongKind, true, false, false},
        // A monster is let out only with the monsters' level; no item.
        {"death barrel opens", kFull, kDeath, kOpensWhenBroken, 2.0f, combat::MAGIC, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        f.add(7, c.kind, {0, 5, 0}, c.contents, c.flags);
        f.build();
        f.hit(7, c.amount, c.kind_bits);
        f.tick();
        const Item& chest = *f.items().find(7);
        EXPECT_EQ(chest.gone, c.gone);
        EXPECT_EQ(!chest.gone && (chest.flags & kBroken), c.opened);
        const Item* out = f.items().find(0x100007);
        EXPECT_EQ(out != nullptr, c.released);
        if (out) {
            EXPECT_EQ(out->item_type.name, "GOLD");
            EXPECT_EQ(out->delay, kReleaseDelay);
            EXPECT_FLOAT_EQ(out->position[1], chest.shape.centre[1] - 1.0f);
        }
        // Broken or wrecked, the breakable goes; a standing one stays.
        EXPECT_EQ(f.breakable(7).has_value(), f.hp(7) > 0);
    }
}

// An explosive chest struck hard is armed (bits 0x41, state 2, the ticking
// sound, its last action up to the third) and explodes in the next tick.
TEST(BreakableHits, ArmedChestExplodes) {
    for (std::size_t actions : {0u, 1u, 5u}) {
        SCOPED_TRACE(actions);
        Fixture f;
        Item& chest = f.add(9, kArmedChest, {2, 0, 2});
        auto tree = std::make_shared<formats::Atree>();
        tree->actions.resize(actions);
        if (actions) chest.anim = tree;
        f.build();
        f.blast(9, 8.0f, kStrongKind);
        f.tick();
        const Item& armed = *f.items().find(9);
        EXPECT_EQ(armed.flags & 0x41, 0x41);
        EXPECT_EQ(armed.state, 2u);
        EXPECT_EQ(armed.action, actions == 5 ? 2u : 0u);
        EXPECT_EQ(f.sound_names(), std::vector<std::string>{"S_TICKY"});
        f.tick();
        const auto x = f.all(f.explosions);
        ASSERT_EQ(x.size(), 1u);
        EXPECT_EQ(x[0].exploder, effects::Exploder::Chest);
        EXPECT_FLOAT_EQ(x[0].damage, 50.0f);
        EXPECT_TRUE(f.items().find(9)->gone);
        const auto h = f.all(f.hints);
        ASSERT_FALSE(h.empty());
        EXPECT_EQ(h.back(), (hints::ShowHint{kEveryHero, kHintChestExplodes, 0}));
    }
}

// Blasts on pick-ups: treasure turns to junk (amount 10), food is spoiled by
// gas above 2.0 (meat -100, fruit -50) or destroyed by a strong blow; keys
// and potions are never struck.
TEST(BlastedItems, Blows) {
    struct Case {
        const char* what;
        std::int32_t subtype;
        std::int16_t hp;  // food: 2 is meat
        std::uint32_t kind;
        float damage;
        std::string blow;
        std::int32_t amount;
        bool gone;
    };
    const Case cases[] = {
        {"treasure, strong", items::kGold, 0, kStrongKind, 5.0f, "Junk", 10, false},
        {"treasure, 4.9", items::kGold, 0, kStrongKind, 4.9f, "Nothing", 0, false},
        {"treasure, not strong", items::kGold, 0, 0x0, 50.0f, "Nothing", 0, false},
        {"meat, gas 2.0", items::kFood, 2, kGasKind, 2.0f, "Nothing", 0, false},
        {"meat, gas 2.5", items::kFood, 2, kGasKind, 2.5f, "Spoiled { meat: true }", -100, false},
        {"fruit, gas 2.5", items::kFood, 1, kGasKind, 2.5f, "Spoiled { meat: false }", -50, false},
        {"fruit, strong", items::kFood, 1, kStrongKind, 6.0f, "Destroyed", 0, true},
        {"weapon, strong gas", items::kWeapon, 0, kStrongKind | kGasKind, 6.0f, "Nothing", 0, false},
        {"weapon, strong", items::kWeapon, 0, kStrongKind, 6.0f, "Destroyed", 0, true},
        {"key, strong", items::kKey, 0, kStrongKind, 60.0f, "Nothing", 0, false},
        {"potion, strong", items::kPotion, 0, kStrongKind, 60.0f, "Nothing", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        f.add(4, {ItemClass::Powerup, c.subtype, c.hp, -2});
        f.build();
        const items::ItemView v = *f.items().view(4);
        EXPECT_EQ(powerup_blow(v, c.kind, c.damage).debug(), c.blow);
        f.blast(4, c.damage, c.kind);
        f.tick();
        const Item& item = *f.items().find(4);
        EXPECT_EQ(item.amount, c.amount);
        EXPECT_EQ(item.gone, c.gone);
        const auto fx = f.all(f.effects_at);
        EXPECT_EQ(fx.size(), c.gone || c.blow == "Junk" ? 2u : 0u);  // splinters and smoke
    }
}

// A container holding the death family, struck by a blast with bits 0x200
// and 0x400 and damage 6.0, is blown open only when it is a barrel.
TEST(BlastedItems, DeathFamilyOnlyFromBarrels) {
    for (const Kind& k : {kFull, kChest}) {
        Fixture f;
        f.add(6, {k.kind, k.subtype, k.hp, -2}, {}, kDeath);
        f.build();
        EXPECT_EQ(blasted_container_blow(*f.items().view(6), combat::MAGIC | kStrongKind, 6.0f).debug(),
                  k.subtype == kFullBarrel ? "ChestBlown { silver: false }" : "Nothing");
        f.blast(6, 6.0f, combat::MAGIC | kStrongKind);
        f.tick();
        EXPECT_EQ(f.items().find(6)->gone, k.subtype == kFullBarrel);
    }
    EXPECT_EQ(container_blow(kSilverChest).debug(), "ChestBlown { silver: true }");
    EXPECT_EQ(container_blow(kExplosiveChest).debug(), "ChestArmed");
}

// A safe rock worn by blasts: a = max(damage - armour, 1) rounded; stage 1
// at or below the type's hit points h, 2 at or below 2h, else 3; 0 is final.
TEST(BlastedItems, SafeRocks) {
    LevelItems li;
    add(li, 1, {.kind = ItemClass::Obstacle, .subtype = kSafeRock}, {0, 0, 0});
    Item& rock = li.items.back();
    rock.item_type.word_b = 10;  // h
    rock.blocking = 3;
    rock.stage = 3;
    rock.hit_points = 25;  // 2h + 5
    // 1.0 against armour 3 still takes 1.
    EXPECT_EQ(hit_rock(li, 1, 1.0f), std::nullopt);
    EXPECT_EQ(rock.hit_points, 24);
    // 24 - (17.4 - 3 = 14.4 -> 14) = 10: straight to stage 1.
    EXPECT_EQ(hit_rock(li, 1, 17.4f), std::optional<std::int16_t>(1));
    EXPECT_EQ(rock.hit_points, 10);
    EXPECT_EQ(hit_rock(li, 1, 5.0f), std::nullopt);
    EXPECT_EQ(rock.hit_points, 8);
    EXPECT_EQ(hit_rock(li, 1, 100.0f), std::optional<std::int16_t>(0));
    EXPECT_EQ(rock.hit_points, 0);
    EXPECT_EQ(rock.blocking, -1);
    EXPECT_EQ(hit_rock(li, 1, 100.0f), std::nullopt);
    EXPECT_EQ(hit_rock(li, 99, 100.0f), std::nullopt);
    // A blow that is not a number takes 1.
    rock.blocking = 0;
    rock.stage = 1;
    rock.hit_points = 5;
    EXPECT_EQ(hit_rock(li, 1, std::nanf("")), std::nullopt);
    EXPECT_EQ(rock.hit_points, 4);
}

// Statues struck by blasts join the struck statues; a placement that no
// longer exists is ignored.
TEST(BlastedItems, StatuesAndMissingItems) {
    Fixture f;
    f.add(2, {ItemClass::EnemyInfo, 0, 0, 0}).statue = true;
    f.build();
    f.blast(2, 1.0f, 0);
    f.blast(77, 10.0f, kStrongKind);
    f.tick();
    EXPECT_EQ(f.items().struck_statues, std::vector<std::uint64_t>{2});
}

// Monsters that chests opened elsewhere want out: the list is emptied,
// without the monsters' level dropped.
TEST(BlastedItems, LetOutWithoutMonsterLevel) {
    Fixture f;
    f.build(LevelItems{});
    f.items().let_out.emplace_back(typed(kDeath), items::Vec3{0, 0, 0});
    f.tick();
    EXPECT_TRUE(f.items().let_out.empty());
}

// ---------------------------------------------------------------- sync

TEST(BreakablesSync, RecordRoundTripAndHash) {
    Fixture f;
    f.add(9, kWood);
    f.add(3, kWood);
    f.add(5, kBarrel);
    f.build();
    EXPECT_EQ(f.hp(3), 10);
    f.hit(3, 7.4f);  // 10 - 4
    f.hit(5, 1.0f);  // broken: not listed
    f.tick();
    const BreakablesSave s = save_synced(f.world());
    EXPECT_EQ(s.standing, (std::vector<std::pair<std::uint64_t, std::int32_t>>{{3, 6}, {9, 10}}));
    const auto text = ron::to_text(s);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, "(standing:[(3,6),(9,10)])");
    EXPECT_EQ(ron::from_text<BreakablesSave>(*text).value(), s);
    // The wrapping sum of SipHash-1-3 over (placement u64, hit points i32).
    std::uint64_t sum = 0;
    for (const auto& [p, hp] : s.standing) {
        SyncHasher h;
        h.write_u64(p);
        h.write_u32(std::uint32_t(hp));
        sum += h.finish();
    }
    EXPECT_EQ(sync_hash(f.world()), sum);
    EXPECT_NE(sum, 0u);
    Fixture empty;
    empty.build(LevelItems{});
    EXPECT_EQ(sync_hash(empty.world()), 0u);
    EXPECT_EQ(ron::to_text(save_synced(empty.world())).value(), "(standing:[])");
    // Loaded into the same state, the hash is the same.
    ASSERT_TRUE(load_synced(f.world(), *ron::from_text<BreakablesSave>(*text)));
    EXPECT_EQ(sync_hash(f.world()), sum);
}

TEST(BreakablesSync, Texts) {
    EXPECT_FALSE(ron::from_text<BreakablesSave>("()"));                         // missing
    EXPECT_FALSE(ron::from_text<BreakablesSave>("(standing:[],standing:[])"));  // twice
    EXPECT_FALSE(ron::from_text<BreakablesSave>("(standing:[(1,-)])"));
    EXPECT_FALSE(ron::from_text<BreakablesSave>("(standing:[(-1,2)])"));
    const auto skipped = ron::from_text<BreakablesSave>("(seed:4,standing:[(2,3)])");  // unknown: skipped
    ASSERT_TRUE(skipped);
    EXPECT_EQ(skipped->standing.size(), 1u);
}

TEST(BreakablesSync, KeepProgress) {
    using L = std::vector<std::pair<std::uint64_t, std::int32_t>>;
    struct Case {
        L mine, theirs, merged;
    };
    const Case cases[] = {
        {{{4, 3}}, {{4, 1}}, {{4, 1}}},
        {{{4, 1}}, {{4, 3}}, {{4, 1}}},
        {{{4, 3}, {6, 2}}, {{6, 5}, {8, 1}}, {{6, 2}}},  // only in either: dropped
        {{{4, 3}}, {}, {}},
        {{{9, 2}, {4, 3}}, {{4, 1}, {9, 1}}, {{9, 1}, {4, 1}}},  // my order kept
    };
    for (const Case& c : cases) {
        BreakablesSave s{c.mine};
        EXPECT_TRUE(s.keep_progress(BreakablesSave{c.theirs}));
        EXPECT_EQ(s.standing, c.merged);
    }
    // A report longer than any record may be is left out whole.
    BreakablesSave s{{{4, 3}}};
    BreakablesSave huge;
    huge.standing.resize(kMostStanding + 1, {4, 1});
    testkit::LogCapture capture;
    EXPECT_FALSE(s.keep_progress(huge));
    capture.restore();
    EXPECT_EQ(s.standing, (L{{4, 3}}));
    EXPECT_EQ(capture.text(),
              "warning breakables: sync point: a machine's breakables' record lists 1048577 entries; left out of the "
              "merge\n");
}

// A record that no longer lists a chest breaks it here with a hit of one
// million, so its contents are let out as if a hero had broken it; one that
// lists a breakable at 0 hit points or below breaks it too.
TEST(BreakablesSync, ApplyingBreaksWhatTheRecordLacks) {
    Fixture f;
    f.add(7, kChest, {0, 4, 0}, kGoldPile, kOpensWhenBroken);
    f.add(8, kWood);
    f.add(9, kWood);
    f.add(10, kWood);
    f.build();
    ASSERT_TRUE(load_synced(f.world(), BreakablesSave{{{8, 4}, {9, 0}, {10, -3}, {500, 2}}}));
    EXPECT_EQ(f.hp(8), 4);
    f.tick();
    EXPECT_TRUE(f.items().find(7)->flags & kBroken);
    ASSERT_TRUE(f.items().find(0x100007));
    EXPECT_EQ(f.items().find(0x100007)->item_type.name, "GOLD");
    EXPECT_EQ(save_synced(f.world()).standing, (std::vector<std::pair<std::uint64_t, std::int32_t>>{{8, 4}}));
}

// Hostile records are refused whole: nothing changes.
TEST(BreakablesSync, HostileRecordsRefused) {
    Fixture f;
    f.add(3, kWood);
    f.add(4, kWood);
    f.build();
    const BreakablesSave before = save_synced(f.world());
    EXPECT_FALSE(load_synced(f.world(), BreakablesSave{{{3, 1}, {3, 2}, {4, 1}}}));
    // Out of order: the whole record is refused, also the entry that was fine.
    EXPECT_FALSE(load_synced(f.world(), BreakablesSave{{{4, 2}, {3, 1}}}));
    EXPECT_FALSE(load_synced(f.world(), BreakablesSave{{{3, 2}, {9, 1}, {4, 1}}}));
    BreakablesSave huge;
    huge.standing.assign(kMostStanding + 1, {3, 1});
    EXPECT_FALSE(load_synced(f.world(), huge));
    f.tick();
    EXPECT_EQ(save_synced(f.world()), before);
}

// The divergence hook breaks the standing breakable of the smallest placement.
TEST(BreakablesSync, TestDiverge) {
    Fixture f;
    f.add(12, kWood);
    f.add(6, kBarrel);
    f.add(9, kWood);
    f.build();
    test_diverge(f.world());
    f.tick();
    EXPECT_EQ(f.all(f.explosions).size(), 1u);
    EXPECT_EQ(save_synced(f.world()).standing,
              (std::vector<std::pair<std::uint64_t, std::int32_t>>{{9, 10}, {12, 10}}));
}
