#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "../bare_world.hpp"
#include "engine/engine.hpp"
#include "formats/world/world.hpp"
#include "game/breakables/breakables.hpp"
#include "game/combat/combat.hpp"
#include "game/effects/effects.hpp"
#include "game/items/items.hpp"
#include "game/monsters/monsters.hpp"
#include "game/party/party.hpp"
#include "game/player/player.hpp"
#include "game/player/systems.hpp"
#include "game/player_state/player_state.hpp"
#include "game/projectiles/body_grid.hpp"
#include "game/projectiles/projectiles.hpp"
#include "game/tick/tick.hpp"
#include "game/world/world.hpp"
#include "game/audio/audio.hpp"
#include "testkit/hero_course.hpp"

namespace wux::projectiles {
namespace {

using combat::TargetKind;

// The missiles' own systems on an app whose fixed clock runs one tick per tick().
struct Flight {
    engine::App app;
    engine::ManualClock* clock = nullptr;

    Flight() {
        app.add_plugin(ProjectilesPlugin{});
        wux::test::bare_world_messages(app.world());
        app.world().resource_mut<engine::FixedTime>().set_timestep_seconds(1.0 / 30.0);
        clock = &app.use_manual_clock();
        app.update();  // the first frame runs no tick
    }
    engine::World& world() { return app.world(); }
    void tick(int n = 1) {
        for (int i = 0; i < n; ++i) {
            clock->advance(std::chrono::nanoseconds(33'333'334));
            app.update();
        }
    }
    engine::Entity missile(Shooter shooter, Vec3 start, Vec3 velocity, MissileValues v, float radius = 0.5f) {
        const engine::Entity e =
            spawn_projectile(world().commands(), nullptr, shooter, start, velocity, v, 0, radius, v.damage, 1.0f);
        world().apply_commands();
        return e;
    }
    const Projectile* get(engine::Entity e) { return world().get<Projectile>(e); }
    engine::Entity hero(Vec3 at, std::size_t slot = 0) {
        return world().spawn(player::Player::spawned(slot, at, 0.0f, {}));
    }
    engine::Entity target(Vec3 at, combat::Targetable t) {
        engine::GlobalTransform g;
        g.matrix[3] = glm::vec4(at[0], at[1], at[2], 1.0f);
        return world().spawn(g, t);
    }
    // A monster of enemy 1 standing at `at`: a cylinder of radius 1 and half height 1.
    engine::Entity monster(Vec3 at) {
        monsters::Monster m;
        m.enemy = 1;
        m.position = at;
        m.radius = 1.0f;
        m.body_size = 1.0f;
        const engine::Entity e = target(at, {.radius = 1.0f, .height = 2.0f, .top = 1.0f, .kind = TargetKind::Monster});
        world().insert(e, m);
        return e;
    }
    engine::Entity generator(Vec3 at) {
        return target(at, {.radius = 1.0f, .height = 4.0f, .top = 4.0f, .kind = TargetKind::Generator});
    }
    template <class T>
    std::vector<T> read() {
        std::vector<T> out;
        engine::MessageReader<T> r;
        for (const T& m : r.read(world())) out.push_back(m);
        return out;
    }
};

items::Item standing_item(std::uint64_t placement, Vec3 centre, formats::ItemClass::Kind kind, std::int32_t subtype) {
    items::Item it;
    it.placement = placement;
    it.item_type.item_class.kind = kind;
    it.item_type.subtype = subtype;
    it.shape.kind = items::Shape::kCylinder;
    it.shape.radius = 1.0f;
    it.shape.half_height = 2.0f;
    it.shape.centre = centre;
    it.position = centre;
    return it;
}

constexpr MissileValues ARROW{0, 10.0f, 30.0f, 0.5f, 0.0f, {}, 0.0f};

// One tick of flight: the step uses the velocity before this tick's fall.
TEST(Flight, OneTickAtATime) {
    struct Row {
        float gravity;
        float y1, vy1, y2, vy2;  // after one and two ticks
    };
    // Start (0, 10, 0) along +z at 30 units/s: one unit a tick; the fall
    // takes g/30 off the upward speed each tick.
    const Row rows[] = {
        {0.0f, 10.0f, 0.0f, 10.0f, 0.0f},
        {12.0f, 10.0f, -0.4f, 9.986667f, -0.8f},
        {30.0f, 10.0f, -1.0f, 9.966667f, -2.0f},
    };
    for (const Row& r : rows) {
        Flight f;
        MissileValues v = ARROW;
        v.gravity = r.gravity;
        const auto e = f.missile(Shooter::hero(engine::Entity::PLACEHOLDER), {0, 10, 0}, {0, 0, 30}, v);
        f.tick();
        EXPECT_NEAR(f.get(e)->position[1], r.y1, 1e-5f) << r.gravity;
        EXPECT_NEAR(f.get(e)->position[2], 1.0f, 1e-5f);
        EXPECT_NEAR(f.get(e)->velocity[1], r.vy1, 1e-5f);
        f.tick();
        EXPECT_NEAR(f.get(e)->position[1], r.y2, 1e-5f) << r.gravity;
        EXPECT_NEAR(f.get(e)->previous[2], 1.0f, 1e-5f);
        EXPECT_NEAR(f.get(e)->velocity[1], r.vy2, 1e-5f);
    }
}

// A missile lives 3.0 s (90 ticks), a thrown potion 0.667 s but sets off its
// blast two ticks early (tick 19, at 0.633 s), a bomb bursts two ticks early
// and a plain missile vanishes without a word.
TEST(Flight, LifeEnds) {
    {
        Flight f;
        const auto e = f.missile(Shooter::hero(engine::Entity::PLACEHOLDER), {0, 10, 0}, {0, 0, 1}, ARROW);
        f.tick(89);
        EXPECT_TRUE(f.get(e));
        f.tick(2);
        EXPECT_FALSE(f.get(e));
        EXPECT_TRUE(f.read<combat::Hit>().empty());
    }
    {
        Flight f;
        spawn_potion(f.world().commands(), nullptr, engine::Entity::PLACEHOLDER, {0, 50, 0}, {0, 0, 3},
                     {0x4, 40.0f, 8.0f});
        f.world().apply_commands();
        f.tick(18);
        ASSERT_EQ(f.world().query<const Projectile>().count(), 1u);
        const Projectile& p = *f.world().get<Projectile>(f.world().query<const Projectile>().entities()[0]);
        EXPECT_EQ(p.life, 0.667f);
        EXPECT_EQ(p.spin, (Vec3{31.415928f, 0, 0}));
        EXPECT_TRUE(f.read<effects::BlastAt>().empty());
        f.tick();
        EXPECT_EQ(f.world().query<const Projectile>().count(), 0u);
        const auto blasts = f.read<effects::BlastAt>();
        ASSERT_EQ(blasts.size(), 1u);
        EXPECT_EQ(blasts[0].kind, 0x4u);
        EXPECT_EQ(blasts[0].damage, 40.0f);
        EXPECT_EQ(blasts[0].reach, 8.0f);
        EXPECT_NEAR(blasts[0].at[2], 1.9f, 1e-4f);  // 19 ticks at 0.1 a tick
    }
    {
        Flight f;
        // A body round (0, 1, 0) of radius 1; the bomb hovers 3 over its middle.
        const auto m = f.target({0, 0, 0}, {.radius = 1.0f, .height = 2.0f, .top = 2.0f, .kind = TargetKind::Object});
        MissileValues bomb = ARROW;
        bomb.burst = 3.0f;
        const auto e = f.missile(Shooter::hero(engine::Entity::PLACEHOLDER), {0, 4, 0}, {0, 0, 0}, bomb);
        f.tick(87);
        EXPECT_TRUE(f.get(e));
        f.tick(2);
        EXPECT_FALSE(f.get(e));
        const auto hits = f.read<combat::Hit>();
        ASSERT_EQ(hits.size(), 1u);
        EXPECT_EQ(hits[0].target, m);
        EXPECT_FLOAT_EQ(hits[0].amount, (1.33f - 2.0f / 3.0f) * 10.0f);  // surface 2 away, reach 3
    }
}

// The kill height: 25 below the lowest point of the level's collision
// (the course's is -2); even a bomb goes without a burst.
TEST(Flight, BelowTheLevelMissilesVanish) {
    for (float y : {-26.0f, -28.0f}) {
        Flight f;
        auto file = formats::WorldFile::parse(testkit::hero_course().world);
        auto collision = formats::LevelCollision::create(file.value());
        ASSERT_TRUE(collision.ok());
        f.world().insert_resource(world::LevelGround::make(std::move(collision.value())));
        const auto m = f.monster({0, y - 30.0f, 0});  // far below: out of the burst
        MissileValues bomb = ARROW;
        bomb.burst = 3.0f;
        const auto e = f.missile(Shooter::enemy(m), {0, y, 0}, {0, 0, 0}, bomb);
        f.tick();
        EXPECT_EQ(f.get(e) != nullptr, y > -27.0f) << y;
        EXPECT_TRUE(f.read<combat::Hit>().empty());
    }
}

TEST(Flight, ContactsInOrder) {
    // A hero's missile meets the monster before the generator behind it and stops there.
    {
        Flight f;
        const auto m = f.monster({0, 0, 10});
        f.generator({0, 0, 12});
        const auto hero = f.hero({0, 0, -20});
        // The monster's middle is 3 up (its enemy row's centre).
        const auto e = f.missile(Shooter::hero(hero), {0, 3, 5}, {0, 0, 300}, ARROW);
        f.tick();
        EXPECT_FALSE(f.get(e));
        const auto hits = f.read<combat::Hit>();
        ASSERT_EQ(hits.size(), 1u);
        EXPECT_EQ(hits[0].target, m);
        EXPECT_EQ(hits[0].by, hero);
        EXPECT_EQ(hits[0].amount, 10.0f);
        EXPECT_EQ(hits[0].kind, TargetKind::Monster);
        EXPECT_TRUE(hits[0].missile);
        EXPECT_NEAR(hits[0].at[2], 8.5f, 1e-5f);  // radius 1 + 0.5 short of the middle
    }
    // A piercing missile strikes the monster and the generator in one tick
    // and flies on; never the same target twice.
    {
        Flight f;
        const auto m = f.monster({0, 0, 10});
        const auto g = f.generator({0, 0, 12});
        MissileValues v = ARROW;
        v.flags = kPierce;
        const auto e = f.missile(Shooter::hero(engine::Entity::PLACEHOLDER), {0, 3, 5}, {0, 0, 300}, v);
        f.tick();
        ASSERT_TRUE(f.get(e));
        EXPECT_EQ(f.get(e)->struck, (std::vector<engine::Entity>{m, g}));
        auto hits = f.read<combat::Hit>();
        ASSERT_EQ(hits.size(), 2u);
        EXPECT_EQ(hits[0].target, m);
        EXPECT_EQ(hits[1].target, g);
        EXPECT_EQ(hits[1].kind, TargetKind::Generator);
    }
    // A potion and a generator met at the same t: the generator; a potion nearer: the potion.
    for (float potion_z : {12.0f, 9.0f}) {
        Flight f;
        const auto g = f.generator({0, 0, 12});
        items::LevelItems items;
        items.items.push_back(standing_item(7, {0, 2, potion_z}, formats::ItemClass::Powerup, effects::kPotionSubtype));
        f.world().insert_resource(std::move(items));
        const auto hero = f.hero({0, 0, -20});
        f.missile(Shooter::hero(hero), {0, 3, 5}, {0, 0, 300}, ARROW);
        f.tick();
        const auto hits = f.read<combat::Hit>();
        const auto potions = f.read<effects::StrikePotion>();
        if (potion_z == 12.0f) {
            ASSERT_EQ(hits.size(), 1u);
            EXPECT_EQ(hits[0].target, g);
            EXPECT_TRUE(potions.empty());
        } else {
            EXPECT_TRUE(hits.empty());
            ASSERT_EQ(potions.size(), 1u);
            EXPECT_EQ(potions[0], (effects::StrikePotion{7, hero}));
        }
    }
    // An enemy's arrow passes monsters and strikes the hero behind them; the
    // hero is then guarded for 0.25 s.
    {
        Flight f;
        const auto m = f.monster({0, 0, 5});
        const auto hero = f.hero({0, 0, 10});
        const auto e = f.missile(Shooter::enemy(m), {0, 2, 0}, {0, 0, 300}, ARROW);
        f.tick();
        EXPECT_FALSE(f.get(e));
        EXPECT_TRUE(f.read<combat::Hit>().empty());
        const auto hurts = f.read<player_state::HurtHero>();
        ASSERT_EQ(hurts.size(), 1u);
        EXPECT_EQ(hurts[0].amount, 10.0f);
        const double now = f.world().resource<engine::FixedTime>().elapsed_secs_f64();
        EXPECT_EQ(f.world().resource<PlayerGuard>().until.at(hero), now + 0.25);
        EXPECT_EQ(f.world().get<player::Player>(hero)->pending_blows.damage, 10.0f);
        // A second arrow inside the guard stops without harm.
        f.missile(Shooter::enemy(m), {0, 2, 0}, {0, 0, 300}, ARROW);
        f.tick();
        EXPECT_EQ(f.world().get<player::Player>(hero)->pending_blows.damage, 10.0f);
        EXPECT_EQ(f.world().query<const Projectile>().count(), 0u);
    }
    // Statues stop heroes' missiles (a blast on the item) and let monsters' pass.
    for (bool enemy : {false, true}) {
        Flight f;
        items::LevelItems items;
        items::Item statue = standing_item(3, {0, 2, 10}, formats::ItemClass::EnemyInfo, 0);
        statue.statue = true;
        items.items.push_back(statue);
        f.world().insert_resource(std::move(items));
        const Shooter who =
            enemy ? Shooter::enemy(engine::Entity::PLACEHOLDER) : Shooter::hero(engine::Entity::PLACEHOLDER);
        const auto e = f.missile(who, {0, 2, 5}, {0, 0, 300}, ARROW);
        f.tick();
        EXPECT_EQ(f.get(e) != nullptr, enemy);
        const auto blasts = f.read<breakables::BlastItem>();
        EXPECT_EQ(blasts.size(), enemy ? 0u : 1u);
        if (!enemy) {
            EXPECT_EQ(blasts[0], (breakables::BlastItem{3, 0, 10.0f}));
        }
    }
    // Safe rocks stop a missile (a blast on the first in its way): a gone
    // rock never, one that does not block only a missile that hits every rock.
    struct RockCase {
        bool gone;
        std::int8_t blocking;
        std::uint32_t flags;
        std::uint64_t struck;
    };
    for (const RockCase c : {RockCase{false, 0, 0, 1}, RockCase{true, 0, 0, 2}, RockCase{false, -1, 0, 2},
                             RockCase{false, -1, items::kMissileHitsAllRocks, 1}}) {
        Flight f;
        items::LevelItems items;
        items::Item near = standing_item(1, {0, 2, 9}, formats::ItemClass::Obstacle, items::kSafeRock);
        near.gone = c.gone;
        near.blocking = c.blocking;
        items.items.push_back(standing_item(5, {0, 2, 7}, formats::ItemClass::Obstacle, 0));  // no rock
        items.items.push_back(near);
        items.items.push_back(standing_item(2, {0, 2, 12}, formats::ItemClass::Obstacle, items::kSafeRock));
        f.world().insert_resource(std::move(items));
        MissileValues v = ARROW;
        v.flags = c.flags;
        f.missile(Shooter::hero(engine::Entity::PLACEHOLDER), {0, 2, 5}, {0, 0, 300}, v);
        f.tick();
        EXPECT_EQ(f.read<breakables::BlastItem>(), (std::vector{breakables::BlastItem{c.struck, c.flags, 10.0f}}))
            << c.gone << " " << int(c.blocking) << " " << c.flags;
    }
    // The level: a wall stops a missile; with the bounce power it turns back.
    for (bool bounce : {false, true}) {
        Flight f;
        auto file = formats::WorldFile::parse(testkit::hero_course().world);
        auto collision = formats::LevelCollision::create(file.value());
        f.world().insert_resource(world::LevelGround::make(std::move(collision.value())));
        MissileValues v = ARROW;
        v.flags = bounce ? kBounce : 0;
        // Toward the wall across the course (its face toward +z at z = 20).
        const auto e = f.missile(Shooter::hero(engine::Entity::PLACEHOLDER), {-15, 3, 25}, {0, 0, -90}, v);
        f.tick(2);
        if (bounce) {
            ASSERT_TRUE(f.get(e));
            EXPECT_EQ(f.get(e)->velocity[2], 90.0f);
            EXPECT_GE(f.get(e)->position[2], 20.0f);
            EXPECT_LT(f.get(e)->position[2], 21.0f);
        } else {
            EXPECT_FALSE(f.get(e));
        }
    }
}

// The reflect shield turns an enemy's missile: back the way it came, at
// most 15 damage, a shorter life, and from then on it strikes monsters.
TEST(Flight, ReflectShield) {
    struct Row {
        float life, age_left_after;  // life before, life - age after the turn
    };
    for (const Row r : {Row{3.0f, 2.0f - 1.0f / 30.0f}, Row{12.0f, 10.0f}}) {
        Flight f;
        const auto m = f.monster({0, 0, -3});
        const auto hero = f.hero({0, 0, 10});
        f.world().get_mut<player::Player>(hero)->active_bits = 0x100;
        MissileValues v = ARROW;
        v.damage = 40.0f;
        const auto e = f.missile(Shooter::enemy(m), {0, 2, 7}, {0, 0, 60}, v);
        f.world().get_mut<Projectile>(e)->life = r.life;
        f.tick();
        ASSERT_TRUE(f.get(e));
        const Projectile& p = *f.get(e);
        EXPECT_EQ(p.reflected_by, hero);
        EXPECT_EQ(p.damage, 15.0f);
        EXPECT_EQ(p.velocity[2], -60.0f);
        EXPECT_NEAR(p.life - p.age, r.age_left_after, 1e-5f);
        EXPECT_TRUE(f.read<player_state::HurtHero>().empty());
        // Before the clock has run a second no ricochet sounds.
        EXPECT_TRUE(f.read<audio::PlaySoundAt>().empty());
        f.tick(4);
        const auto hits = f.read<combat::Hit>();
        ASSERT_EQ(hits.size(), 1u);
        EXPECT_EQ(hits[0].target, m);
        EXPECT_EQ(hits[0].amount, 15.0f);
    }
}

// Of the three reflecting powers of the power tables only the reflective
// armour holds the shield up: the weapon's reflect bounces the hero's own
// missiles off walls, and nothing reads the armour's other reflect bit.
TEST(Flight, ReflectiveArmourHoldsTheShieldUp) {
    struct Row {
        const char* what;
        std::int32_t kind;
        std::uint32_t value;
        bool glances;
    };
    const Row rows[] = {{"Reflective Armor", player_state::power::kArmour, 0x20000, true},
                        {"Armor Reflect", player_state::power::kArmour, 0x1000000, false},
                        {"Weapon Reflect", player_state::power::WEAPON, 0x200000, false}};
    for (const Row& r : rows) {
        Flight f;
        party::Party party;
        party::Member member;
        const std::size_t slot = member.record.grant_power(r.kind, r.value, 0.0f, 30.0f);
        member.record.powers[slot].state = player_state::SlotState::On;
        member.record.tick_powers(1.0f / 30.0f);
        party.join(0, member);
        f.world().insert_resource(std::move(party));
        const auto m = f.monster({0, 0, -3});
        const auto hero = f.hero({0, 0, 10});
        player::apply_powers(f.world());
        const auto e = f.missile(Shooter::enemy(m), {0, 2, 7}, {0, 0, 60}, ARROW);
        f.tick();
        if (r.glances) {
            ASSERT_TRUE(f.get(e)) << r.what;
            EXPECT_EQ(f.get(e)->reflected_by, hero) << r.what;
            EXPECT_TRUE(f.read<player_state::HurtHero>().empty()) << r.what;
        } else {
            EXPECT_FALSE(f.get(e)) << r.what;
            EXPECT_EQ(f.read<player_state::HurtHero>().size(), 1u) << r.what;
        }
        // Gone with the power.
        f.world().resource_mut<party::Party>().get(0)->record.bits = {};
        player::apply_powers(f.world());
        EXPECT_EQ(f.world().get<player::Player>(hero)->active_bits, 0u) << r.what;
    }
}

// The shares of a burst: single-precision 1.33 - d / reach, at most 1.0;
// only shares above 0.33 count, so a body exactly at the reach still gets 0.33.
TEST(Flight, BlastShares) {
    struct Row {
        float d, reach, share;
        bool counts;
    };
    const Row rows[] = {
        {-1.0f, 3.0f, 1.0f, true}, {0.0f, 3.0f, 1.0f, true},        {0.99f, 3.0f, 1.0f, true},
        {1.5f, 3.0f, 0.83f, true}, {3.0f, 3.0f, 0.33000004f, true}, {3.0000002f, 3.0f, 0.32999998f, false},
    };
    for (const Row& r : rows) {
        const float s = blast_share(r.d, r.reach);
        EXPECT_FLOAT_EQ(s, r.share) << r.d;
        EXPECT_EQ(s > 0.33f, r.counts) << r.d;
    }
}

// An enemy's bomb bursting among heroes: the amount is (share - 0.33) x 1.5
// x damage; under 5.0 the knock bits go and "No Hit" comes; a hero's bomb
// hurts no hero.
TEST(Flight, BombBursts) {
    struct Row {
        float damage;  // the hero's middle at the burst point: share 1.0, weight 1.005
        bool enemy;
        float amount;
        std::uint32_t flags;
    };
    const Row rows[] = {
        {4.875622f, true, 4.9f, (0x10u & 0xfefffe8f) | 0x1000000},
        {5.0f, true, 5.025f, 0x10u},
        {10.0f, false, 0.0f, 0},
    };
    for (const Row& r : rows) {
        Flight f;
        const auto hero = f.hero({0, 0, 0});
        const auto m = f.monster({0, 0, 40});
        MissileValues bomb{0x10, r.damage, 20, 0.2f, 3.0f, {0, 1, 0}, 0};
        // At the hero's middle, going off at once (its life is all but over).
        const auto e = f.missile(r.enemy ? Shooter::enemy(m) : Shooter::hero(hero), {0, 2.5f, 0}, {0, 0, 0}, bomb);
        f.world().get_mut<Projectile>(e)->life = 0.05f;
        f.world().get_mut<Projectile>(e)->hits_heroes = false;
        f.tick();
        EXPECT_FALSE(f.get(e));
        const auto hurts = f.read<player_state::HurtHero>();
        const player::Player& p = *f.world().get<player::Player>(hero);
        if (!r.enemy) {
            EXPECT_TRUE(hurts.empty());
            continue;
        }
        ASSERT_EQ(hurts.size(), 1u) << r.damage;
        EXPECT_NEAR(hurts[0].amount, r.amount, 1e-4f);
        EXPECT_EQ(p.pending_blows.flags & 0x1000010u, r.flags & 0x1000010u);
        EXPECT_TRUE(f.world().resource<PlayerGuard>().until.contains(hero));
    }
}

// A critter's held missile rides its holder's offset; where it ends it sets
// off its critter blast (and only that, though it also has a burst).
TEST(Flight, CritterMissiles) {
    Flight f;
    engine::GlobalTransform g;
    g.matrix[3] = glm::vec4(10, 0, 0, 1);
    const auto holder = f.world().spawn(g);
    CritterMissile b;
    b.stop = {std::nullopt, nullptr, 1.5f, 4.0f};
    b.life = 0.55f;  // goes off two ticks early: at tick 15 (0.5 s)
    b.critter = holder;
    b.held = std::pair{holder, Vec3{0, 1, 0}};
    b.velocity = {5, 0, 0};
    b.radius = 0.5f;
    b.damage = 30.0f;
    b.flags = 0x201;
    b.hits_heroes = false;
    const auto e = spawn_critter_missile(f.world().commands(), b);
    f.world().apply_commands();
    f.world().get_mut<Projectile>(e)->burst = 3.0f;
    EXPECT_FALSE(f.get(e)->enemy_made);
    EXPECT_EQ(f.world().parent_of(e), holder);
    f.tick(14);
    ASSERT_TRUE(f.get(e));
    EXPECT_EQ(f.get(e)->position, (Vec3{10, 1, 0}));
    EXPECT_EQ(f.get(e)->velocity, (Vec3{0, 0, 0}));
    f.tick();
    EXPECT_FALSE(f.get(e));
    const auto blasts = f.read<effects::CritterBlast>();
    ASSERT_EQ(blasts.size(), 1u);
    EXPECT_EQ(blasts[0].by, holder);
    EXPECT_EQ(blasts[0].at, (Vec3{10, 1, 0}));
    EXPECT_EQ(blasts[0].kind, 0x201u);
    EXPECT_EQ(blasts[0].damage, 30.0f);
    EXPECT_EQ(blasts[0].reach, 4.0f);
    EXPECT_EQ(blasts[0].duration, 1.5f);
    EXPECT_EQ(std::tuple(blasts[0].heroes, blasts[0].monsters, blasts[0].items, blasts[0].full),
              std::tuple(std::uint8_t(1), true, true, false));
    EXPECT_TRUE(f.read<combat::Hit>().empty());  // no burst
}

TEST(Flight, Cylinders) {
    // Starting inside: t = 0; falling straight down beside a cylinder: none.
    EXPECT_EQ(cylinder_hit({0, 1, 0}, {0, 1, 5}, {0, 0, 0}, 1.0f, 2.0f), 0.0f);
    EXPECT_FALSE(cylinder_hit({1.5f, 10, 0}, {1.5f, -10, 0}, {0, 0, 0}, 1.0f, 2.0f));
    EXPECT_EQ(cylinder_hit({0.5f, 10, 0}, {0.5f, -10, 0}, {0, 0, 0}, 1.0f, 2.0f), 0.4f);
    // Sideways into the wall of the cylinder a quarter of the way along.
    EXPECT_FLOAT_EQ(*cylinder_hit({-3, 0, 0}, {5, 0, 0}, {0, 0, 0}, 1.0f, 2.0f), 0.25f);
}

TEST(Flight, ClearAndSmoothing) {
    Flight f;
    const auto e = f.missile(Shooter::hero(engine::Entity::PLACEHOLDER), {0, 0, 0}, {0, 0, 30}, ARROW);
    f.tick();
    f.world().insert_resource(tick::Between{0.5f});
    interpolate(f.world());
    EXPECT_NEAR(f.world().get<engine::Transform>(e)->translation.z, 0.5f, 1e-6f);
    // A turned missile is drawn turned.
    f.world().get_mut<Projectile>(e)->velocity = {30, 0, 0};
    interpolate(f.world());
    const glm::quat r = f.world().get<engine::Transform>(e)->rotation;
    EXPECT_EQ((std::array<float, 4>{r.w, r.x, r.y, r.z}), orientation(*f.world().get<Projectile>(e)));
    clear(f.world());
    EXPECT_EQ(f.world().query<const Projectile>().count(), 0u);
    clear(f.world());  // nothing to clear
}

TEST(Flight, Orientation) {
    Projectile p;  // no velocity, no spin: yaw 0, pitch 0
    EXPECT_EQ(orientation(p), (std::array<float, 4>{1, 0, 0, 0}));
    p.velocity = {1, 0, 0};  // along +x: a quarter turn about y
    const auto q = orientation(p);
    EXPECT_NEAR(q[0], 0.7071068f, 1e-6f);
    EXPECT_NEAR(q[2], 0.7071068f, 1e-6f);
}

// The grid hands out every body may_meet lets through, in the list's order,
// over crowds near the origin and far out, with bodies of no finite place or
// width among them; a path it cannot place is left to the whole list.
TEST(Flight, BodyGridHandsOutEveryBodyAMissileMayMeet) {
    std::mt19937 rng(11);
    auto in = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<std::uint32_t> near;
    for (int layout = 0; layout < 24; ++layout) {
        const float spread = layout % 3 == 2 ? 4e4f : 30.0f;
        const Vec3 middle{layout % 2 ? 5e3f : 0.0f, 0.0f, -10.0f};
        std::vector<Body> bodies(1 + std::size_t(layout) * 23);
        for (Body& b : bodies) {
            b.centre = {middle[0] + in(-spread, spread), in(0.0f, 4.0f), middle[2] + in(-spread, spread)};
            b.radius = in(0.1f, layout % 4 == 0 ? 9.0f : 1.5f);
            b.half_height = in(0.5f, 2.0f);
        }
        if (layout % 4 == 1) {
            bodies.front().radius = inf;
            bodies[bodies.size() / 2].centre[2] = nan;
            bodies.back().centre[0] = 3e6f;
        }
        BodyGrid grid;
        grid.build(bodies);
        for (int path = 0; path < 300; ++path) {
            const float step = std::array{0.0f, 0.3f, 4.0f, 60.0f}[path % 4];
            const Vec3 s{middle[0] + in(-spread, spread), in(0.0f, 4.0f), middle[2] + in(-spread, spread)};
            const Vec3 e{s[0] + in(-step, step), s[1] + in(-1.0f, 1.0f), s[2] + in(-step, step)};
            const float radius = in(0.0f, 1.5f);
            ASSERT_TRUE(grid.near(s, e, radius, near));
            ASSERT_TRUE(std::is_sorted(near.begin(), near.end()));
            for (std::uint32_t i = 0; i < bodies.size(); ++i) {
                if (!may_meet(s, e, bodies[i].centre, bodies[i].radius + radius)) continue;
                EXPECT_TRUE(std::binary_search(near.begin(), near.end(), i))
                    << "layout " << layout << ", path " << path << ", body " << i;
            }
        }
        EXPECT_FALSE(grid.near({nan, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, 0.5f, near));
        EXPECT_FALSE(grid.near({0.0f, 0.0f, 0.0f}, {2e6f, 0.0f, 0.0f}, 0.5f, near));
        EXPECT_FALSE(grid.near({0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, inf, near));
    }
}

}  // namespace
}  // namespace wux::projectiles
