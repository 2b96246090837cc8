#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "../bare_world.hpp"
#include "engine/engine.hpp"
#include "formats/detmath.hpp"
#include "game/audio/audio.hpp"
#include "game/combat/combat.hpp"
#include "game/level/level.hpp"
#include "game/level_material/level_material.hpp"
#include "game/monsters/monsters.hpp"
#include "game/party/party.hpp"
#include "game/player/player.hpp"
#include "game/player_state/player_state.hpp"
#include "game/projectiles/projectiles.hpp"
#include "install/install.hpp"
#include "testkit/class_folders.hpp"
#include "testkit/game_copy.hpp"
#include "testkit/sample_game.hpp"
#include "testkit/sample_monsters.hpp"
#include "testkit/temp_dir.hpp"

namespace wux::projectiles {
namespace {

constexpr float kDeg = 3.14159265f / 180.0f;

struct Launch {
    engine::App app;
    engine::ManualClock* clock = nullptr;
    engine::Entity hero;

    explicit Launch(std::size_t class_index = 3) {
        app.add_plugin(ProjectilesPlugin{});
        wux::test::bare_world_messages(app.world());
        auto& w = app.world();
        w.resource_mut<engine::FixedTime>().set_timestep_seconds(1.0 / 30.0);
        HeroMissile m;
        m.class_ = class_index;
        m.figures = THROW_FIGURES[missile_class(class_index)];
        std::tie(m.damage, m.speed) = hero_missile_power(400.0f);
        w.insert_resource(HeroMissiles{}).slots[0] = m;
        party::Party party;
        party::Member member;
        member.class_ = "ARC";
        party.join(0, std::move(member));
        w.insert_resource(std::move(party));
        hero = w.spawn(player::Player::spawned(0, {50, 0, -50}, 0.0f, {}));  // out of the monsters' way
        monsters::MonsterLevel level;
        level.tuning.missile_speed = 1.0f;
        level.tuning.missile_spread = 1.0f;
        w.insert_resource(std::move(level));
        clock = &app.use_manual_clock();
        app.update();
    }
    engine::World& world() { return app.world(); }
    void tick() {
        clock->advance(std::chrono::nanoseconds(33'333'334));
        app.update();
    }
    std::vector<Projectile> missiles() {
        std::vector<Projectile> out;
        world().query<const Projectile>().each([&](engine::Entity, const Projectile& p) { out.push_back(p); });
        return out;
    }
    // Launched this tick: where they were before their first step.
    std::vector<Projectile> shoot(HeroShot s) {
        s.hero = hero;
        engine::MessageWriter<HeroShot>(world()).write(s);
        tick();
        return missiles();
    }
    std::vector<Projectile> throw_(MonsterShot s) {
        engine::MessageWriter<MonsterShot>(world()).write(s);
        tick();
        return missiles();
    }
};

TEST(HeroShots, Power) {
    struct Row {
        float power, damage, speed;
    };
    // No statistics: 400; the guide: 999.
    for (const Row& r : {Row{400, 11.0f, 36.0f}, Row{999, 19.985f, 59.96f}, Row{0, 5.0f, 20.0f}}) {
        const auto [d, s] = hero_missile_power(r.power);
        EXPECT_FLOAT_EQ(d, r.damage) << r.power;
        EXPECT_FLOAT_EQ(s, r.speed) << r.power;
    }
    // The reach of a weapon throw from its hold time (less 0.27 s).
    EXPECT_EQ(reach(0.2f - 0.27f), 15.0f);
    EXPECT_EQ(reach(0.0f), 15.0f);
    EXPECT_FLOAT_EQ(reach(0.37f - 0.27f), 35.0f);
    EXPECT_FLOAT_EQ(reach(0.9f - 0.27f), 35.0f);
}

// Auto-aim: a locked aim is followed (upward aims steepened by 1.2, a lift
// met halfway, downward aims halved); an unlocked one only sideways with the
// lift; more than 30 degrees off the facing, the facing; steeper than 60
// degrees up, nothing (the caller takes the plain facing).
TEST(HeroShots, AutoAimLocking) {
    struct Row {
        float off_deg, y;
        bool locked;
        float lift;
        std::optional<Vec3> want;  // before normalising
    };
    const float s20 = Det::dsin(20 * kDeg), c20 = Det::dcos(20 * kDeg);
    const Row rows[] = {
        {40, 0, true, 0.0f, Vec3{0, 0, 1}},
        {40, 0, false, 0.2f, Vec3{0, 0.2f, 1}},
        {20, 0, false, 0.2f, Vec3{s20 * 0.9797959f, 0.2f, c20 * 0.9797959f}},
        {20, 0, false, 0.0f, Vec3{s20, 0, c20}},
        {20, 0.3f, true, 0.0f, Vec3{s20, 0.36f, c20}},
        {20, -0.4f, true, 0.0f, Vec3{s20, -0.2f, c20}},
        {20, 0.1f, true, 0.2f, Vec3{s20, 0.16f, c20}},
        {0, 2.0f, true, 0.0f, std::nullopt},
    };
    for (const Row& r : rows) {
        const Vec3 aim{Det::dsin(r.off_deg * kDeg), r.y, Det::dcos(r.off_deg * kDeg)};
        const auto got = hero_aim(0.0f, aim, r.locked, r.lift);
        ASSERT_EQ(got.has_value(), r.want.has_value()) << r.off_deg << " " << r.y;
        if (!got) continue;
        const Vec3& w = *r.want;
        const float l = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR((*got)[i], w[i] / l, 1e-5f) << r.off_deg << " " << r.y << " " << i;
    }
}

// An archer without statistics throws its bow along the facing: 11 damage at
// 36 units/s, lobbed to hit 35 units ahead (held 0.37 s) with gravity 8,
// from 2 ahead of its hand (1 over the usual 2.5).
TEST(HeroShots, WeaponThrow) {
    Launch f;
    HeroShot s;
    s.aim = {0, 0, 1};
    s.hold_time = 0.37f;
    const auto m = f.shoot(s);
    ASSERT_EQ(m.size(), 1u);
    const Projectile& p = m[0];
    EXPECT_EQ(p.damage, 11.0f);
    EXPECT_FLOAT_EQ(p.radius, 0.7f);
    EXPECT_EQ(p.scale, 1.0f);
    EXPECT_EQ(p.gravity, 8.0f);
    EXPECT_EQ(p.life, 3.0f);
    // lob: (0, -0.5 / 35 + 8 x 35 / (2 x 36 x 36), 1) x 36
    EXPECT_NEAR(p.velocity[1], 36.0f * (-0.5f / 35.0f + 280.0f / 2592.0f) - 8.0f / 30.0f,
                1e-4f);  // less one tick's fall
    EXPECT_NEAR(p.velocity[2], 36.0f, 1e-5f);
    EXPECT_NEAR(p.previous[1], 3.5f, 1e-5f);
    EXPECT_NEAR(p.previous[2], 2.0f, 1e-5f);
    engine::MessageReader<audio::PlaySoundAt> sounds;
    bool said = false;
    for (const auto& snd : sounds.read(f.world())) said |= snd.name == "S_ARCTHROW" && snd.volume == 127 && snd.fade;
    EXPECT_TRUE(said);
}

TEST(HeroShots, BombsPowerShotsAndSpreads) {
    {  // A bomb: twice the damage, 1.8 x the class's figure scale 0.7, scale 2.
        Launch f;
        HeroShot s;
        s.aim = {0, 0, 1};
        s.flags = 0x1000;
        const auto m = f.shoot(s);
        ASSERT_EQ(m.size(), 1u);
        EXPECT_EQ(m[0].damage, 22.0f);
        EXPECT_FLOAT_EQ(m[0].radius, 1.26f);
        EXPECT_EQ(m[0].scale, 2.0f);
        EXPECT_EQ(m[0].flags & 0x2000010u, 0x2000010u);
    }
    for (bool boss : {true, false}) {  // A power shot: straight, 1.5 x in a boss level, else 2.0 x.
        Launch f;
        f.world().resource_mut<monsters::MonsterLevel>().tuning.boss_enemy = boss ? 3 : -1;
        f.world().get_mut<player::Player>(f.hero)->weapon_bits = kPierce;
        HeroShot s;
        s.aim = {0, 0, 1};
        s.flags = 0x800;
        const auto m = f.shoot(s);
        ASSERT_EQ(m.size(), 1u);
        EXPECT_EQ(m[0].damage, boss ? 16.5f : 22.0f);
        EXPECT_EQ(m[0].velocity, (Vec3{0, 0, 36}));
        EXPECT_EQ(m[0].flags & kPierce, kPierce);
        engine::MessageReader<player_state::SpendPower> spent;
        EXPECT_EQ(spent.unread(f.world()), 1u);
    }
    struct Row {
        std::uint32_t bits;
        std::size_t count;
        float life;
    };
    for (const Row& r : {Row{0, 1, 3.0f}, Row{kSpread3, 3, 2.0f}, Row{kSpread3 | kSpread5, 5, 2.0f}}) {
        Launch f;
        f.world().get_mut<player::Player>(f.hero)->weapon_bits = r.bits;
        HeroShot s;
        s.aim = {0, 0, 1};
        const auto m = f.shoot(s);
        ASSERT_EQ(m.size(), r.count) << r.bits;
        for (const Projectile& p : m) EXPECT_EQ(p.life, r.life);
        if (r.count == 5) {
            EXPECT_NEAR(m[3].velocity[0], 0.5f * m[0].velocity[2], 1e-4f);  // (0.866, 0.5)
        }
    }
}

// A generator at the hand is struck at once and the shot ends.
TEST(HeroShots, StrikeAtTheHand) {
    Launch f;
    engine::GlobalTransform g;
    g.matrix[3] = glm::vec4(0, 0, 1, 1);
    const auto gen = f.world().spawn(
        g, combat::Targetable{.radius = 1, .height = 4, .top = 4, .kind = combat::TargetKind::Generator});
    HeroShot s;
    s.aim = {0, 0, 1};
    EXPECT_TRUE(f.shoot(s).empty());
    engine::MessageReader<combat::Hit> hits;
    std::vector<combat::Hit> got;
    for (const auto& h : hits.read(f.world())) got.push_back(h);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].target, gen);
    EXPECT_EQ(got[0].amount, 11.0f);
    EXPECT_TRUE(got[0].missile);
}

// A monster's MonsterShot becomes its missile.
TEST(MonsterShots, Launch) {
    {  // An arrow of enemy 1, 20 ahead and 0.5 below: lobbed, from 2.5 up and 3 along.
        Launch f;
        const auto m = f.throw_({f.hero, 1, {0, 3, 0}, {0, 2.5f, 20}, 0.0f, 0.5f, 23});
        ASSERT_EQ(m.size(), 1u);
        // P = (0, -4 / 20 + 30 x 20 / (2 x 625), 1) = (0, 0.28, 1)
        EXPECT_NEAR(m[0].velocity[1], 25.0f * 0.28f - 30.0f / 30.0f, 1e-4f);  // after its first tick's fall
        EXPECT_NEAR(m[0].velocity[2], 25.0f, 1e-5f);
        EXPECT_NEAR(m[0].previous[1], 5.5f + 0.84f, 1e-5f);
        EXPECT_NEAR(m[0].previous[2], 3.0f, 1e-5f);
        EXPECT_EQ(m[0].damage, 10.0f);
        EXPECT_EQ(m[0].radius, 0.5f);
        EXPECT_TRUE(m[0].shooter.is_enemy());
        EXPECT_TRUE(m[0].enemy_made);
    }
    struct Row {
        std::int32_t enemy;
        std::uint16_t ai;
        float off_deg;
        bool shrunk;
        std::optional<float> damage;
    };
    const Row rows[] = {
        {1, 23, 40, false, 10.0f},       {1, 23, 50, false, std::nullopt}, {1, 16, 0, true, 5.0f},
        {4, 18, 0, false, std::nullopt}, {27, 18, 0, false, 25.0f},        {1, 17, 0, false, 10.0f},
    };
    for (const Row& r : rows) {
        Launch f;
        if (r.shrunk) f.world().insert_resource(player_state::EnemyScale{0.5f});
        const Vec3 to{20 * Det::dsin(r.off_deg * kDeg), 3, 20 * Det::dcos(r.off_deg * kDeg)};
        const auto m = f.throw_({f.hero, r.enemy, {0, 3, 0}, to, 0.0f, 0.5f, r.ai});
        ASSERT_EQ(m.size(), r.damage ? 1u : 0u) << r.enemy << " " << r.off_deg;
        if (!r.damage) continue;
        EXPECT_EQ(m[0].damage, *r.damage);
        if (r.enemy == 27) {
            EXPECT_EQ(m[0].radius, 2.0f);
            EXPECT_EQ(m[0].gravity, 0.0f);
            EXPECT_NEAR(m[0].velocity[2], 80.0f, 1e-4f);
        }
        if (r.ai == 17) {
            EXPECT_EQ(m[0].burst, 3.0f);
        }
    }
    {  // A fireball at a target below flies level, slower than its speed.
        Launch f;
        const auto m = f.throw_({f.hero, 2, {0, 5, 0}, {0, 0, 20}, 0.0f, 0.5f, 18});
        ASSERT_EQ(m.size(), 1u);
        EXPECT_NEAR(m[0].velocity[1], -1.0f / 30.0f, 1e-6f);  // its own small fall only
        EXPECT_NEAR(m[0].velocity[2], 25.0f * 20.0f / std::sqrt(425.0f), 1e-4f);
    }
    {  // A lob that would point down starts level.
        MonsterShot s{engine::Entity::PLACEHOLDER, 1, {0, 50, 0}, {0, 0, 20}, 0.0f, 0.5f, 23};
        const auto l = monster_launch(s, MissileKind::Arrow, *monster_missile(1, MissileKind::Arrow), 25.0f, 1.0f);
        ASSERT_TRUE(l);
        EXPECT_EQ(l->velocity[1], 0.0f);
    }
}

TEST(MonsterShots, Tables) {
    EXPECT_EQ(missile_kind_of_ai(16), MissileKind::Arrow);
    EXPECT_EQ(missile_kind_of_ai(26), MissileKind::Bomb);
    EXPECT_EQ(missile_kind_of_ai(18), MissileKind::Fireball);
    EXPECT_EQ(missile_kind_name(MissileKind::Fireball), "FBALL");
    EXPECT_EQ(debug_name(MissileKind::Bomb), "Bomb");
    EXPECT_EQ(monster_missile(17, MissileKind::Arrow), (MissileValues{0, 5, 15, 0.3f, 0, {}, 1.0f}));
    EXPECT_EQ(monster_release(23, MissileKind::Bomb), (std::pair{-2.5f, 0.0f}));
    EXPECT_EQ(monster_release(24, MissileKind::Fireball), (std::pair{0.0f, 1.5f}));
    EXPECT_EQ(monster_release(3, MissileKind::Fireball), (std::pair{0.0f, 0.0f}));
}

TEST(Thrower, Settings) {
    struct Row {
        const char* text;
        std::optional<std::pair<std::uint16_t, std::int32_t>> ai_tier;
        float distance = 0.0f;
    };
    const Row rows[] = {
        {"20", std::pair<std::uint16_t, std::int32_t>{23, 4}, 20.0f},
        {"15,0x11,2", std::pair<std::uint16_t, std::int32_t>{17, 2}, 15.0f},
        {"abc", std::nullopt},
        {"inf", std::nullopt},
        {"nan,16", std::nullopt},
        {"10,zz", std::pair<std::uint16_t, std::int32_t>{23, 4}, 10.0f},
        {"10,16,1,5", std::pair<std::uint16_t, std::int32_t>{16, 4}, 10.0f},
        {" 12.5 , 0x0x1A , -3 ", std::pair<std::uint16_t, std::int32_t>{26, -3}, 12.5f},
        {"8,65552", std::pair<std::uint16_t, std::int32_t>{16, 4}, 8.0f},
    };
    for (const Row& r : rows) {
        const auto spec = ThrowerSpec::parse(r.text);
        ASSERT_EQ(spec.has_value(), r.ai_tier.has_value()) << r.text;
        if (!spec) continue;
        EXPECT_EQ(spec->distance, r.distance) << r.text;
        EXPECT_EQ(spec->ai, r.ai_tier->first) << r.text;
        EXPECT_EQ(spec->tier, r.ai_tier->second) << r.text;
    }
}

// The thrower is placed once per hero, only while exactly one hero plays;
// a failed placement (no model for enemy 4 here) is not tried again.
TEST(Thrower, OncePerSingleHero) {
    engine::World w;
    w.insert_resource(*ThrowerSpec::parse("20"));
    w.insert_resource(monsters::MonsterLevel{});
    const auto a = w.spawn(player::Player::spawned(0, {0, 0, 0}, 0.0f, {}));
    const auto b = w.spawn(player::Player::spawned(1, {5, 0, 0}, 0.0f, {}));
    spawn_thrower(w);
    EXPECT_FALSE(w.resource<ThrowerSpec>().made_for);
    w.despawn(b);
    spawn_thrower(w);
    EXPECT_EQ(w.resource<ThrowerSpec>().made_for, a);
    EXPECT_EQ(w.resource<monsters::MonsterLevel>().created, 0u);
}

// The level set-up loads the missiles of the level's monsters (a none entry
// for one not found), so a throw never loads a model in the tick.
// A world that reads the copy, with the stores models are built into.
struct CopyWorld {
    testkit::TempDir dir;
    engine::World world;
    explicit CopyWorld(const testkit::GameCopy& copy) {
        testkit::write_extracted(dir.path(), copy);
        auto install = install::GameInstall::locate(dir.path());
        EXPECT_TRUE(install);
        world.insert_resource(level::LoadedGame{std::move(*install), {level::LevelSummary{}}, {}, 0});
        world.init_resource<engine::Assets<engine::Mesh>>();
        world.init_resource<engine::Assets<level_material::LevelMaterial>>();
        world.init_resource<engine::Assets<engine::Image>>();
    }
};

TEST(MonsterShots, ModelsLoadedAtSetUp) {
    testkit::GameCopy copy;
    copy.level("levelA1");
    testkit::MonsterFamilySpec tro = testkit::family_spec("TRO", 1);
    tro.missiles = {"tro_arrow"};  // the tree's name in another case
    testkit::add_monster_family(copy, tro);
    CopyWorld cw(copy);
    engine::World& w = cw.world;
    w.insert_resource(party::Party{});
    monsters::MonsterLevel level;
    level.models[{1, 1}] = std::make_shared<const monsters::MonsterModel>();
    level.models[{2, 1}] = nullptr;  // no model: no monster to throw
    w.insert_resource(std::move(level));
    setup_level(w);
    const auto& models = w.resource<MissileModels>().models;
    ASSERT_EQ(models.size(), 2u);
    EXPECT_TRUE(models.at({1, MissileKind::Arrow}));
    EXPECT_FALSE(models.at({1, MissileKind::Bomb}));
}

TEST(Guards, MergeKeepsTheLaterTime) {
    PlayerGuard g;
    const engine::Entity a{1, 0}, b{2, 0}, c{3, 0};
    g.until = {{a, 5.0}, {b, std::nan("")}};
    g.merge({{a, 4.0}, {b, 2.0}, {c, 1.0}});
    EXPECT_EQ(g.until.at(a), 5.0);
    EXPECT_EQ(g.until.at(b), 2.0);
    EXPECT_EQ(g.until.at(c), 1.0);
    EXPECT_TRUE(g.guarded(a, 4.9));
    EXPECT_FALSE(g.guarded(a, 5.0));
}

// The level's throws from the copy: a hero without statistics throws 11 at
// 36; a missing thrown weapon and special models are said, and leave none.
TEST(HeroShots, LevelSetUp) {
    testkit::GameCopy copy;
    copy.level("levelA1");
    CopyWorld cw(copy);
    engine::World& w = cw.world;
    party::Party party;
    for (auto [slot, code] : {std::pair{0, "arc"}, std::pair{2, "SUM"}, std::pair{3, "ZZZ"}}) {
        party::Member m;
        m.class_ = code;
        m.variant = "BLUARC";
        party.join(std::size_t(slot), std::move(m));
    }
    w.insert_resource(std::move(party));
    w.init_resource<PlayerGuard>().until[engine::Entity{1, 0}] = 9.0;
    setup_level(w);
    w.apply_commands();
    EXPECT_TRUE(w.resource<PlayerGuard>().until.empty());
    const auto& slots = w.resource<HeroMissiles>().slots;
    ASSERT_TRUE(slots[0]);
    EXPECT_EQ(slots[0]->class_, 3u);
    EXPECT_EQ(slots[0]->damage, 11.0f);
    EXPECT_EQ(slots[0]->speed, 36.0f);
    EXPECT_EQ(slots[0]->figures, THROW_FIGURES[3]);
    EXPECT_EQ(slots[0]->weapon_offset, (Vec3{0, 1, 0}));
    EXPECT_FALSE(slots[0]->weapon);
    EXPECT_FALSE(slots[1]);
    ASSERT_TRUE(slots[2]);
    EXPECT_EQ(slots[2]->figures, THROW_FIGURES[0]);  // the guide throws with the first class's figures
    EXPECT_FALSE(slots[3]);
}

// The level's load names every sound its heroes' throws can make: a throw of
// each class with every power that picks a sound plays one the load named.
TEST(HeroShots, TheLoadNamesEverySoundTheHeroesThrowsCanMake) {
    testkit::GameCopy copy;
    copy.level("levelA1");
    CopyWorld cw(copy);
    engine::World& w = cw.world;
    w.insert_resource(audio::SoundsToLoad{});
    party::Party party;
    for (auto [slot, code] : {std::pair{0, "ARC"}, std::pair{1, "WIZ"}}) {
        party::Member m;
        m.class_ = code;
        m.variant = "BLU";
        party.join(std::size_t(slot), std::move(m));
    }
    w.insert_resource(std::move(party));
    setup_level(w);
    const std::vector<std::string> named = w.resource<audio::SoundsToLoad>().names;

    struct Power {
        std::uint32_t weapon, special;
    };
    const Power powers[] = {{0, 0},       {1, 0},        {2, 0},        {3, 0},      {4, 0},
                            {0x80000, 0}, {0x100000, 0}, {0x400000, 0}, {0, 0x8000}, {0, 0x4000}};
    std::size_t thrown = 0;
    for (const std::size_t class_index : {3u, 2u}) {  // ARC, WIZ
        for (const Power& p : powers) {
            Launch f(class_index);
            auto* hero = f.world().get_mut<player::Player>(f.hero);
            hero->weapon_bits = p.weapon;
            hero->special_bits = p.special;
            HeroShot s;
            s.aim = {0, 0, 1};
            engine::MessageReader<audio::PlaySoundAt> sounds;
            f.shoot(s);
            for (const auto& snd : sounds.read(f.world())) {
                EXPECT_NE(std::find(named.begin(), named.end(), snd.name), named.end()) << snd.name;
                ++thrown;
            }
        }
    }
    EXPECT_EQ(thrown, 2 * std::size(powers));
}

// Every class of the sample copy throws a weapon that shows: the classes
// whose weapon looks the same at every level find it in their model folder,
// the others in their colour's folder or their base class's.
TEST(HeroShots, EverySampleClassThrowsAWeaponThatShows) {
    CopyWorld cw(testkit::sample_game());
    engine::World& w = cw.world;
    constexpr std::size_t kThrowingClasses = 16;  // the guide (the last code) throws none
    for (std::size_t first = 0; first < kThrowingClasses; first += party::kSlots) {
        party::Party party;
        for (std::size_t slot = 0; slot < party::kSlots; ++slot) {
            party::Member m;
            m.class_ = std::string(testkit::kClassCodes[first + slot]);
            m.variant = "BLU";
            party.join(slot, std::move(m));
        }
        w.insert_resource(std::move(party));
        setup_level(w);
        w.apply_commands();
        const auto& slots = w.resource<HeroMissiles>().slots;
        for (std::size_t slot = 0; slot < party::kSlots; ++slot) {
            ASSERT_TRUE(slots[slot]) << testkit::kClassCodes[first + slot];
            EXPECT_TRUE(slots[slot]->weapon) << testkit::kClassCodes[first + slot];
        }
    }
}

}  // namespace
}  // namespace wux::projectiles
