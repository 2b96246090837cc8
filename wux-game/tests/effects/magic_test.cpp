// Potions and hero magic, the reach spheres of blasts, and blasts in online
// play. Strengths are worked by hand from the magic rules: magic M, reach
// base R0 = min(32, max(8, M x 0.024 + 8 + bonus)), light times 1.1.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "../items/fixtures.hpp"
#include "fixtures.hpp"
#include "engine/engine.hpp"
#include "formats/ron/ron.hpp"
#include "formats/siphash.hpp"
#include "game/audio/audio.hpp"
#include "game/combat/combat.hpp"
#include "game/effects/effects.hpp"
#include "game/effects/magic.hpp"
#include "game/hints/hints.hpp"
#include "game/items/items.hpp"
#include "game/level/level.hpp"
#include "game/party/party.hpp"
#include "game/play_camera/play_camera.hpp"
#include "game/player/player.hpp"
#include "game/player_state/player_state.hpp"
#include "game/population/population.hpp"
#include "game/projectiles/projectiles.hpp"
#include "testkit/class_folders.hpp"
#include "testkit/game_copy.hpp"
#include "testkit/hero_pdata.hpp"
#include "testkit/temp_dir.hpp"

using namespace wux;
using namespace wux::engine;
using namespace wux::effects;

namespace {

party::Member member(std::uint32_t level, float bought = 0.0f, float bonus = 0.0f,
                     std::vector<std::int32_t> potions = {}) {
    party::Member m;
    m.class_ = "WAR";
    m.variant = "BLU";
    m.record.level = level;
    m.record.bought.magic = bought;
    m.record.bits.magic = bonus;
    m.record.potions = std::move(potions);
    return m;
}

HeroMagic magic_of(float start, float maximum) {
    HeroMagic h;
    h.slots[0] = {start, maximum};
    return h;
}

struct MagicApp : effects::test::EffectsWorld {
    MessageReader<BlastAt> blasts_at;
    MessageReader<audio::PlaySoundAt> sounds;
    MessageReader<hints::ShowHint> hints;
    MessageReader<StrikePotion> strikes;

    using EffectsWorld::EffectsWorld;

    // A hero in `slot`, its member in the party.
    Entity hero(std::size_t slot, party::Member m, player::Vec3 at = {0, 0, 0}) {
        world().init_resource<party::Party>().slots[slot] = std::move(m);
        return world().spawn(player::Player::spawned(slot, at, 0.0f, {}));
    }
    std::vector<Entity> blasts() { return world().query<Blast>().entities(); }
};

// A potion lying in the level, of `value`.
items::Item& floor_potion(items::LevelItems& li, std::uint64_t placement, items::Vec3 at, std::uint32_t value) {
    using namespace items::test;
    TypeSpec spec{.kind = ItemClass::Powerup, .subtype = kPotionSubtype};
    spec.radius = 0.5f;
    spec.half_height = 0.5f;
    items::Item& item = add(li, placement, spec, at);
    std::memcpy(item.item_type.raw.data() + items::record::kValue, &value, 4);
    return item;
}

install::GameInstall copy_with(testkit::TempDir& dir, void (*fill)(testkit::GameCopy&)) {
    testkit::GameCopy copy;
    copy.level("levelA1");
    fill(copy);
    const auto root = testkit::write_extracted(dir.path(), copy);
    auto game = install::GameInstall::locate(root);
    EXPECT_TRUE(game.ok());
    return std::move(game).value();
}

}  // namespace

// M, R0 and the used potion's blows, by class values, level, bought magic,
// active power and element.
TEST(HeroMagic, PowerByMagicAndLevel) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        std::optional<HeroMagic> magic;
        std::optional<party::Member> who;
        std::size_t slot;
        std::int32_t element;
        float m, r0;
        float burst_damage, burst_reach, shield_damage, shield_reach, throw_damage, throw_reach;
    };
    const Case cases[] = {
        // 100 x 0.024 + 8 = 10.4; shield 0.25 x 10.4; throw 0.75 x 10.4.
        {"level 1 of (100, 300)", magic_of(100, 300), member(1), 0, 1, 100, 10.4f, 40, 10.4f, 25, 2.6f, 40, 7.8f},
        // 100 + 5 x 9 = 145, + 20 bought = 165: 3.96 + 8.
        {"level 10, 20 bought", magic_of(100, 300), member(10, 20), 0, 2, 165, 11.96f, 40, 11.96f, 25, 2.99f, 40,
         8.97f},
        // 100 + 5 x 59 = 395 capped at 300: 7.2 + 8.
        {"capped", magic_of(100, 300), member(60), 0, 4, 300, 15.2f, 40, 15.2f, 25, 3.8f, 40, 11.4f},
        // 100 + 5 x 99 = 595 under a maximum that is not a number.
        {"no cap", magic_of(100, nan), member(100), 0, 1, 595, 22.28f, 40, 22.28f, 25, 5.57f, 40, 16.71f},
        // 400 + 900 = 1300, at most 999: 23.976 + 8.
        {"bought past 999", magic_of(400, 900), member(1, 900), 0, 1, 999, 31.976f, 40, 31.976f, 25, 7.994f, 40,
         23.982f},
        // 9.6 + 8 + 30 = 47.6, at most 32.
        {"active power", std::nullopt, member(1, 0, 30), 0, 1, 400, 32, 40, 32, 25, 8, 40, 24},
        // 0 + 8: at least 8.
        {"no magic", magic_of(0, 0), member(1), 0, 1, 0, 8, 40, 8, 25, 2, 40, 6},
        // Light at 400: 17.6 x 1.1 = 19.36, damages x 1.1.
        {"light, no class values", std::nullopt, member(1), 0, 3, 400, 17.6f, 44, 19.36f, 27.5f, 4.84f, 44, 14.52f},
        {"slot 4", magic_of(100, 300), member(1), 4, 1, 400, 17.6f, 40, 17.6f, 25, 4.4f, 40, 13.2f},
        // An empty slot: level 1, nothing bought.
        {"empty slot", magic_of(100, 300), std::nullopt, 0, 1, 100, 10.4f, 40, 10.4f, 25, 2.6f, 40, 7.8f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const HeroMagic* magic = c.magic ? &*c.magic : nullptr;
        const party::Member* who = c.who ? &*c.who : nullptr;
        EXPECT_NEAR(powered_magic(magic, c.slot, who), c.m, 1e-3f);
        const PotionStrength s = potion_strength(c.element, c.slot, who, magic);
        EXPECT_NEAR(s.reach_base, c.r0, 1e-4f);
        const auto burst = potion_blow(kPotionBurst, s.effect);
        const auto shield = potion_blow(kPotionShield, s.effect);
        const auto thrown = potion_blow(kPotionThrow, s.effect);
        EXPECT_NEAR(burst.first, c.burst_damage, 1e-4f);
        EXPECT_NEAR(burst.second, c.burst_reach, 1e-4f);
        EXPECT_NEAR(shield.first, c.shield_damage, 1e-4f);
        EXPECT_NEAR(shield.second, c.shield_reach, 1e-4f);
        EXPECT_NEAR(thrown.first, c.throw_damage, 1e-4f);
        EXPECT_NEAR(thrown.second, c.throw_reach, 1e-4f);
        EXPECT_EQ(potion_blow(3, s.effect), thrown);
    }
}

// The guide always has 999: R0 = 31.976, and light reaches over the clamp.
TEST(HeroMagic, GuideAndLight) {
    party::Member guide = member(1);
    guide.record.olbrey.emplace();
    const HeroMagic magic = magic_of(100, 300);
    EXPECT_EQ(powered_magic(&magic, 0, &guide), 999.0f);
    EXPECT_EQ(powered_magic(nullptr, 0, &guide), 999.0f);
    EXPECT_NEAR(potion_strength(1, 0, &guide, &magic).reach_base, 31.976f, 1e-4f);
    const PotionStrength light = potion_strength(3, 0, &guide, &magic);
    EXPECT_NEAR(light.effect.reach, 35.1736f, 1e-3f);
    EXPECT_NEAR(potion_blow(kPotionBurst, light.effect).first, 44.0f, 1e-4f);
}

// The kind: the value with 0x200, and bit 23 from level 25.
TEST(HeroMagic, KindByValueAndLevel) {
    const struct {
        std::int32_t value;
        std::uint32_t level;
        std::uint32_t kind;
    } rows[] = {{1, 1, 0x201}, {3, 24, 0x203}, {3, 25, 0x800203}, {0x14, 99, 0x800214}, {-5, 1, 0x200}};
    for (const auto& r : rows) {
        const party::Member m = member(r.level);
        EXPECT_EQ(potion_strength(r.value, 0, &m, nullptr).kind, r.kind) << r.value << " at " << r.level;
    }
    EXPECT_EQ(potion_strength(2, 0, nullptr, nullptr).kind, 0x202u);
    EXPECT_EQ(shield_scale(2.6f), 0.33f);
    EXPECT_NEAR(shield_scale(6.0f), 0.5f, 1e-6f);
    EXPECT_EQ(shield_scale(19.36f), 1.0f);
}

// Element-less potions take fire, electricity, light, acid in turn for all.
TEST(PotionCycle, ElementsInTurn) {
    PotionCycle cycle;
    const struct {
        std::int32_t value, drawn;
        std::uint32_t cycle_after;
    } rows[] = {{0, 1, 1}, {0, 2, 2}, {2, 2, 2}, {0x10, 0x13, 3}, {-7, 4, 4}, {0, 1, 5}, {7, 7, 5}};
    for (const auto& r : rows) {
        EXPECT_EQ(draw_element(r.value, cycle), r.drawn) << r.value;
        EXPECT_EQ(cycle.count, r.cycle_after);
    }
    EXPECT_EQ(potion_element(7), 4);
    EXPECT_EQ(potion_element(0), 1);
    cycle.count = 0xFFFFFFFF;
    EXPECT_EQ(draw_element(0, cycle), 4);
    EXPECT_EQ(cycle.count, 0u);
}

// A hero's potions through the chain: a burst and a shield make their blast
// in the same tick, a throw a potion missile; three element-less potions are
// fire, electricity and light; without HeroMagic (no level built) the magic
// is 400.
TEST(UsePotions, BurstShieldAndThrow) {
    MagicApp a;
    const Entity hero = a.hero(0, member(1, 0, 0, {0, 0, 0}), {5, 0, 5});
    EXPECT_FALSE(a.world().get_resource<HeroMagic>());
    a.send(UsePotion{hero, {5, 0, 5}, 0.0f, 0.0f, kPotionBurst});
    a.tick();
    auto at = a.all(a.blasts_at);
    ASSERT_EQ(at.size(), 1u);
    EXPECT_EQ(at[0].by, hero);
    EXPECT_EQ(at[0].at, (Vec3{5, 0, 5}));
    EXPECT_EQ(at[0].kind, 0x201u);
    EXPECT_FLOAT_EQ(at[0].damage, 40.0f);
    EXPECT_FLOAT_EQ(at[0].reach, 17.6f);  // 400 x 0.024 + 8
    ASSERT_EQ(a.blasts().size(), 1u);
    EXPECT_EQ(a.world().resource<party::Party>().get(0)->record.potions.size(), 2u);
    const auto sounds = a.all(a.sounds);
    ASSERT_FALSE(sounds.empty());
    EXPECT_EQ(sounds[0].name, "S_POTION2");

    a.send(UsePotion{hero, {5, 0, 5}, 0.0f, 0.0f, kPotionShield});
    a.tick();
    EXPECT_TRUE(a.all(a.blasts_at).empty());
    EXPECT_EQ(a.all(a.sounds).at(0).name, "S_SHIELD1");
    const Blast* shield = nullptr;
    for (Entity e : a.blasts())
        if (a.world().get<Blast>(e)->anchor.kind == BlastAnchor::Kind::OnHero) shield = a.world().get<Blast>(e);
    ASSERT_TRUE(shield);
    EXPECT_EQ(shield->kind, 0x202u);
    EXPECT_FLOAT_EQ(shield->damage, 25.0f);
    EXPECT_FLOAT_EQ(shield->reach, 4.4f);
    EXPECT_FLOAT_EQ(shield->duration, 3.0f);
    EXPECT_EQ(shield->by, hero);
    EXPECT_NEAR(shield->scale[0], 4.4f / 12.0f, 1e-6f);
    EXPECT_EQ(shield->scale[1], 1.0f);
    EXPECT_NEAR(shield->scale[2], 4.4f / 12.0f, 1e-6f);

    // Facing +x (pi / 2), charge 2: released 2 ahead and 4 up at 0.707 x 8.
    a.send(UsePotion{hero, {5, 0, 5}, 1.5707964f, 2.0f, kPotionThrow});
    a.tick();
    const auto missiles = a.world().query<projectiles::Projectile>().entities();
    ASSERT_EQ(missiles.size(), 1u);
    const auto& p = *a.world().get<projectiles::Projectile>(missiles[0]);
    ASSERT_TRUE(p.blast);
    EXPECT_EQ(p.blast->kind, 0x203u);
    EXPECT_NEAR(p.blast->damage, 44.0f, 1e-4f);
    EXPECT_NEAR(p.blast->reach, 0.75f * 17.6f * 1.1f, 1e-4f);
    EXPECT_NEAR(p.position[0], 7.0f, 1e-3f);
    EXPECT_NEAR(p.position[1], 4.0f, 1e-3f);
    EXPECT_NEAR(p.position[2], 5.0f, 1e-3f);
    EXPECT_TRUE(a.world().resource<party::Party>().get(0)->record.potions.empty());

    // None left: it still goes off, with the cycle's next element (acid).
    a.send(UsePotion{hero, {5, 0, 5}, 0.0f, 0.0f, kPotionBurst});
    a.tick();
    at = a.all(a.blasts_at);
    ASSERT_EQ(at.size(), 1u);
    EXPECT_EQ(at[0].kind, 0x204u);
    EXPECT_EQ(a.world().resource<PotionCycle>().count, 4u);
}

// A blast reaching a potion lying in the level asks for it in its tick; it
// goes off in the next, once however many blasts reached it. A hero's
// strike adds a second blast of the hero's strength and a hint.
TEST(SetOffPotions, StruckByBlastsAndHeroes) {
    MagicApp a;
    items::LevelItems li;
    floor_potion(li, 7, {3, 0, 0}, 0);
    floor_potion(li, 8, {-3, 0, 0}, 4);
    floor_potion(li, 9, {90, 0, 0}, 1);  // out of reach
    a.world().insert_resource(std::move(li));
    a.send(BlastAt{Entity::PLACEHOLDER, {0, 0, 0}, 1, 10.0f, 16.0f});
    a.send(BlastAt{Entity::PLACEHOLDER, {0, 0, 0}, 1, 10.0f, 16.0f});
    a.tick();
    EXPECT_EQ(a.all(a.blasts_at).size(), 2u);
    const auto struck = a.all(a.strikes);
    EXPECT_EQ(struck.size(), 4u);  // two blasts, two potions each
    for (const StrikePotion& s : struck) EXPECT_FALSE(s.by);
    a.tick();
    auto at = a.all(a.blasts_at);
    ASSERT_EQ(at.size(), 2u);
    // The element-less one draws fire; the acid one keeps its element.
    EXPECT_EQ(at[0], (BlastAt{Entity::PLACEHOLDER, {3, 0, 0}, 0x201, 32.0f, 16.0f}));
    EXPECT_EQ(at[1], (BlastAt{Entity::PLACEHOLDER, {-3, 0, 0}, 0x204, 32.0f, 16.0f}));
    const auto& items = a.world().resource<items::LevelItems>();
    EXPECT_TRUE(items.find(7)->gone);
    EXPECT_TRUE(items.find(8)->gone);
    EXPECT_FALSE(items.find(9)->gone);

    // A level-30 hero with no class values shoots the far one (element-less
    // potions draw twice: electricity, then light).
    a.world().resource_mut<items::LevelItems>().find(9)->item_type.raw[items::record::kValue] = 0;
    const Entity hero = a.hero(2, member(30), {80, 0, 0});
    a.all(a.hints);
    a.all(a.sounds);
    a.send(StrikePotion{9, hero});
    a.send(StrikePotion{9, hero});  // already gone when read
    a.tick();
    at = a.all(a.blasts_at);
    ASSERT_EQ(at.size(), 2u);
    EXPECT_EQ(at[0], (BlastAt{Entity::PLACEHOLDER, {90, 0, 0}, 0x202, 32.0f, 16.0f}));
    // Light: 44 damage out to 0.8 x 17.6 x 1.1; the kind has bit 23.
    EXPECT_EQ(at[1].by, hero);
    EXPECT_EQ(at[1].kind, 0x800203u);
    EXPECT_NEAR(at[1].damage, 44.0f, 1e-4f);
    EXPECT_NEAR(at[1].reach, 15.488f, 1e-3f);
    const auto hints = a.all(a.hints);
    ASSERT_EQ(hints.size(), 1u);
    EXPECT_EQ(hints[0], (hints::ShowHint{2, kStruckPotionHint, 0}));
    const auto sounds = a.all(a.sounds);
    ASSERT_FALSE(sounds.empty());
    EXPECT_EQ(sounds[0].name, "S_POTION3");
    EXPECT_EQ(sounds[0].at, (std::array<float, 3>{80, 0, 0}));
}

// Without level items every strike is dropped unread.
TEST(SetOffPotions, NoLevelItems) {
    MagicApp a;
    a.send(StrikePotion{1, std::nullopt});
    a.tick();
    a.world().insert_resource(items::LevelItems{});
    a.tick();
    EXPECT_TRUE(a.all(a.blasts_at).empty());
    EXPECT_EQ(a.world().resource<PotionCycle>().count, 0u);
}

// Each level set-up reads the members' class magic from their player data:
// the pair of a class with statistics, (400, 400) for a file without them,
// a class without a file, or a code that is not a plain name.
TEST(HeroMagic, FromPlayerData) {
    testkit::TempDir dir;
    MagicApp a(copy_with(dir, [](testkit::GameCopy& copy) {
        testkit::add_hero_pdata(copy);
        copy.add("PDATA/NOSTAT.WAD", testkit::short_hero_pdata());
    }));
    auto& party = a.world().init_resource<party::Party>();
    party.slots[0] = member(1);
    party.slots[1] = member(1);
    party.slots[1]->class_ = "NOSTAT";
    party.slots[2] = member(1);
    party.slots[2]->class_ = "../PDATA/WIZ";
    a.world().insert_resource(population::LevelPopulation{});
    a.app.update();
    const auto* magic = a.world().get_resource<HeroMagic>();
    ASSERT_TRUE(magic);
    const auto& war = testkit::hero_stats()[0].second;
    EXPECT_EQ(magic->slots[0], (std::pair{war.magic[0], war.magic[1]}));
    EXPECT_EQ(magic->slots[1], (std::pair{400.0f, 400.0f}));
    EXPECT_EQ(magic->slots[2], (std::pair{400.0f, 400.0f}));
    // The next level's set-up makes it anew.
    a.world().resource_mut<party::Party>().slots[0].reset();
    a.world().insert_resource(population::LevelPopulation{});
    a.app.update();
    EXPECT_EQ(a.world().resource<HeroMagic>().slots[0], (std::pair{400.0f, 400.0f}));
}

// The test aid: a count and an optional value, a part that does not parse
// counting as 0; the list holds at most 9.
TEST(TestPotions, ParseAndAdd) {
    const struct {
        const char* text;
        std::uint32_t n;
        std::int32_t k;
        std::vector<std::int32_t> list;
    } rows[] = {
        {"3,2", 3, 2, {2, 2, 2}},
        {"20", 20, 0, {1, 2, 3, 4, 1, 2, 3, 4, 1}},
        {" 4 , -1 ", 4, -1, {1, 2, 3, 4}},
        {"two", 0, 0, {}},
        {"2,x", 2, 0, {1, 2}},
        {"-3,1", 0, 1, {}},
        {"99999999999999999999,4", 4294967295u, 4, {4, 4, 4, 4, 4, 4, 4, 4, 4}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text);
        const auto [n, k] = parse_test_potions(r.text);
        EXPECT_EQ(n, r.n);
        EXPECT_EQ(k, r.k);
        std::vector<std::int32_t> list;
        add_test_potions(list, n, k);
        EXPECT_EQ(list, r.list);
    }
    std::vector<std::int32_t> seven(7, 1);
    add_test_potions(seven, 5, 3);
    EXPECT_EQ(seven.size(), 9u);
}

// The aid fills slot 0's list once per run, at the first level set-up with
// a hero in slot 0, even when its value adds nothing.
TEST(TestPotions, OncePerRun) {
    ::setenv("WUX_POTIONS", "3,2", 1);
    MagicApp a;
    a.world().insert_resource(population::LevelPopulation{});
    a.app.update();  // nobody in slot 0 yet
    a.world().init_resource<party::Party>().slots[0] = member(1);
    a.world().insert_resource(population::LevelPopulation{});
    a.app.update();
    a.world().insert_resource(population::LevelPopulation{});
    a.app.update();
    ::unsetenv("WUX_POTIONS");
    EXPECT_EQ(a.world().resource<party::Party>().get(0)->record.potions, (std::vector<std::int32_t>{2, 2, 2}));
}

// The reach spheres: one for a blast without a model from its first frame,
// none for a modelled one, sized to the shown reach under the blast's scale.
TEST(BlastVisuals, ReachSpheres) {
    MagicApp a;
    a.send(BlastAt{Entity::PLACEHOLDER, {0, 0, 0}, 3, 10.0f, 16.0f});
    a.send(SweepItems{{0, 0, 0}, 5.0f, 10.0f, 1.0f});
    a.tick();
    a.app.update();
    std::size_t spheres = 0;
    a.world().query<const ReachSphere>().each([&](Entity, const ReachSphere&) { ++spheres; });
    EXPECT_EQ(spheres, 1u);
    Entity magic{};
    for (Entity e : a.blasts())
        if (!a.world().get<BlastColour>(e)->modelled) magic = e;
    const auto& children = a.world().get<Children>(magic)->list;
    ASSERT_EQ(children.size(), 1u);
    const Entity sphere = children[0];
    // No model: 1.5 s; after one tick f = 0.97778, reach 16 x 0.35222 under scale 0.5.
    EXPECT_NEAR(a.world().get<Transform>(sphere)->scale.x, 16.0f * (1.33f - (1.5f - 1.0f / 30.0f) / 1.5f) / 0.5f,
                1e-3f);
    const auto* mat = a.world().resource<Assets<StandardMaterial>>().get(
        a.world().get<MeshMaterial<StandardMaterial>>(sphere)->material);
    ASSERT_TRUE(mat);
    EXPECT_EQ(mat->base_color, glm::vec4(1.0f, 1.0f, 0.0f, 0.25f));  // light
    EXPECT_EQ(mat->alpha.kind, AlphaMode::Kind::Blend);
    for (int t = 0; t < 60; ++t) a.tick();
    std::size_t left = 0;
    a.world().query<const ReachSphere>().each([&](Entity, const ReachSphere&) { ++left; });
    EXPECT_EQ(left, 0u);  // gone with its blast
}

// The shown radius over a blast's life and the sphere's scale under the
// blast's own scale.
TEST(BlastVisuals, ShownReach) {
    Blast b;
    b.reach = 10.0f;
    b.duration = 1.0f;
    const struct {
        float age, shown;
    } rows[] = {{1.0f / 30.0f, 3.6333f}, {0.669f, 9.99f}, {0.671f, 0.0f}, {-0.1f, 0.0f}};
    for (const auto& r : rows) {
        b.age = r.age;
        EXPECT_NEAR(shown_reach(b), r.shown, 1e-3f) << r.age;
    }
    b.anchor = BlastAnchor::on_hero(Entity{1, 0});
    b.age = 0.9f;
    EXPECT_EQ(shown_reach(b), 10.0f);
    b.scale = {0.5f, 0.5f, 0.5f};
    EXPECT_EQ(sphere_scale(b, 8.0f), glm::vec3(16.0f));
    b.scale = {0.0f, 2.0f, 0.5f};
    const glm::vec3 floored = sphere_scale(b, 1.0f);
    EXPECT_NEAR(floored.x, 1000.0f, 1e-2f);
    EXPECT_EQ(floored.y, 0.5f);
    EXPECT_EQ(floored.z, 2.0f);
}

// A blast's key hashes its kind, damage, reach, duration, age and centre in
// that order as little-endian bytes, with the centre's length before it.
TEST(BlastSync, KeyBytes) {
    Blast b;
    b.kind = 0x201;
    b.damage = 40.0f;
    b.reach = -0.0f;
    b.duration = 1.5f;
    b.age = 0.25f;
    b.at = {1.0f, -2.0f, 3.5f};
    std::vector<std::uint8_t> bytes;
    auto put = [&](const void* p, std::size_t n) {
        const auto* c = static_cast<const std::uint8_t*>(p);
        bytes.insert(bytes.end(), c, c + n);
    };
    const std::uint32_t kind = 0x201;
    put(&kind, 4);
    for (std::uint32_t bits : {0x42200000u, 0u, 0x3FC00000u, 0x3E800000u}) put(&bits, 4);
    const std::uint64_t three = 3;
    put(&three, 8);
    for (std::uint32_t bits : {0x3F800000u, 0xC0000000u, 0x40600000u}) put(&bits, 4);
    SyncHasher h;
    h.write(bytes.data(), bytes.size());
    EXPECT_EQ(sync_key(b), h.finish());
}

TEST(BlastSync, WhatTheKeyHolds) {
    Blast a;
    a.kind = 2;
    a.damage = 10.0f;
    a.reach = 5.0f;
    a.duration = 1.0f;
    a.age = 1.0f / 30.0f;
    Blast b = a;
    b.by = Entity{4, 0};
    b.anchor = BlastAnchor::on_hero(Entity{4, 0});
    b.scale = {2, 2, 2};
    b.hits[Entity{5, 0}] = 3.0;
    b.heroes = kHurtHeroes;
    EXPECT_EQ(sync_key(a), sync_key(b));
    b.age += 1.0f / 30.0f;
    EXPECT_NE(sync_key(a), sync_key(b));
    Blast z = a, nz = a;
    z.damage = 0.0f;
    nz.damage = -0.0f;
    EXPECT_EQ(sync_key(z), sync_key(nz));
    Blast n1 = a, n2 = a;
    n1.damage = std::numeric_limits<float>::quiet_NaN();
    n2.damage = -std::numeric_limits<float>::signaling_NaN();
    EXPECT_EQ(sync_key(n1), sync_key(n2));
}

// The world's key: 0 without blasts and with only spent ones, the wrapping
// sum otherwise; spending, the clock shift and the dropped messages.
TEST(BlastSync, WorldOperations) {
    MagicApp a;
    World& w = a.world();
    EXPECT_EQ(blasts_key(w), 0u);
    EXPECT_EQ(spend_blasts(w), 0u);
    Blast one;
    one.reach = 4.0f;
    one.damage = 9.0f;
    one.duration = 2.0f;
    one.hits[Entity{9, 0}] = 10.5;
    one.item_hits[3] = 11.0;
    Blast two = one;
    two.at = {1, 2, 3};
    w.spawn(one);
    w.spawn(two);
    const std::uint64_t sum = sync_key(one) + sync_key(two);  // wraps as u64
    EXPECT_EQ(blasts_key(w), sum);
    shift_clock(w, 2.0);
    w.query<const Blast>().each([](Entity, const Blast& b) {
        EXPECT_EQ(b.hits.at(Entity{9, 0}), 12.5);
        EXPECT_EQ(b.item_hits.at(3), 13.0);
    });
    a.send(BlastAt{Entity::PLACEHOLDER, {0, 0, 0}, 1, 1.0f, 1.0f});
    a.send(ExplosionAt{});
    a.send(EffectAt{"BLOODHIT", std::nullopt, {0, 0, 0}, 0.0f, 1.0f});
    drop_pending(w);
    EXPECT_EQ(w.resource<Messages<BlastAt>>().len(), 0u);
    EXPECT_EQ(w.resource<Messages<ExplosionAt>>().len(), 0u);
    EXPECT_EQ(w.resource<Messages<EffectAt>>().len(), 1u);
    EXPECT_EQ(spend_blasts(w), 2u);
    EXPECT_EQ(blasts_key(w), 0u);
    EXPECT_EQ(spend_blasts(w), 0u);
    w.query<const Blast>().each([](Entity, const Blast& b) {
        EXPECT_EQ(b.reach, 0.0f);
        EXPECT_EQ(b.damage, 0.0f);
        EXPECT_EQ(b.duration, 2.0f);
    });
}

// Sums past 2^64 wrap round.
TEST(BlastSync, SumWraps) {
    World w;
    std::vector<Blast> blasts;
    std::uint64_t expected = 0;
    bool wrapped = false;
    for (int i = 0; i < 16; ++i) {
        Blast b;
        b.reach = 1.0f;
        b.at = {float(i), 0, 0};
        const std::uint64_t k = sync_key(b);
        wrapped = wrapped || expected + k < expected;
        expected += k;
        w.spawn(b);
    }
    ASSERT_TRUE(wrapped);  // 16 keys of 64 bits all but surely pass 2^64
    EXPECT_EQ(blasts_key(w), expected);
}

// The magic record in RON: both fields required, neither twice, unknown
// ones skipped; a record that breaks a rule is refused whole.
TEST(MagicStateRecord, RoundTripAndHostile) {
    const MagicState m{0x84, 6.5f};
    const auto text = ron::to_text(m);
    ASSERT_TRUE(text.ok());
    const auto back = ron::from_text<MagicState>(text.value());
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back.value(), m);
    const auto extra = ron::from_text<MagicState>("MagicState(later: [1, 2], charge: 1.5, flags: 2)");
    ASSERT_TRUE(extra.ok());
    EXPECT_EQ(extra.value(), (MagicState{2, 1.5f}));
    for (const char* bad : {"(flags: 1)", "(charge: 1.0)", "(flags: 1, charge: 1.0, flags: 2)",
                            "(flags: 65536, charge: 0.0)", "(flags: -1, charge: 0.0)", "(flags: 1, charge: \"x\")",
                            "Other(flags: 1, charge: 1.0)", "(flags: 1, charge: 1.0) x", ""}) {
        EXPECT_FALSE(ron::from_text<MagicState>(bad).ok()) << bad;
    }
}
