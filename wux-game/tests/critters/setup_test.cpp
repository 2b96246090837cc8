// The critters' level set-up of the sample boss arena, built from the
// testkit's copy as the level change builds it: kinds, bodies, statues, the
// two-headed boss with its parts, spheres and meters, the safe rocks, end
// models and the intro.
#include <cmath>

#include <gtest/gtest.h>

#include "engine/engine.hpp"
#include "engine/render/material.hpp"
#include "formats/world/collision.hpp"
#include "game/combat/combat.hpp"
#include "game/critters/critters.hpp"
#include "game/critters/machine.hpp"
#include "game/critters/tick.hpp"
#include "game/items/items.hpp"
#include "game/level/level.hpp"
#include "game/monsters/monsters.hpp"
#include "game/party/party.hpp"
#include "game/player/player.hpp"
#include "game/population/population.hpp"
#include "game/projectiles/projectiles.hpp"
#include "game/texanim/texanim.hpp"
#include "game/world/world.hpp"
#include "install/install.hpp"
#include "testkit/boss_arena.hpp"
#include "testkit/log_capture.hpp"
#include "testkit/sample_critters.hpp"
#include "testkit/scoped_env.hpp"
#include "testkit/temp_dir.hpp"
#include "testkit/text_writer.hpp"

using namespace wux;
using namespace wux::critters;

namespace {

constexpr float kPi = 3.1415927f;

// The boss arena of the sample copy (with a text table holding two of the
// boss's keys and one of another boss) entered as the level change enters it.
struct Arena {
    testkit::TempDir dir;
    engine::World world;

    explicit Arena(bool text = true) {
        testkit::GameCopy copy;
        testkit::add_boss_arena(copy);
        if (text) {
            testkit::TextRomSpec rom;
            rom.groups = {{"CHIMERA_SPEECH", {"Well fought.", "The key is yours."}},
                          {"DRAGON_SPEECH", {"Not this one."}},
                          {"RUNE_PHRASE0", {"No runes."}}};
            copy.add("TEXT/ENGLISH.ROM", testkit::text_rom_file(testkit::text_rom_chunks(rom)));
        }
        testkit::write_extracted(dir.path(), copy);
        auto install = install::GameInstall::locate(dir.path());
        EXPECT_TRUE(install.ok());
        auto loaded = level::LoadedGame::load(std::move(*install), std::string(testkit::kBossArenaLevel));
        EXPECT_TRUE(loaded.ok()) << loaded.error();
        world.insert_resource(std::move(*loaded));
        world.insert_resource(engine::Assets<engine::Mesh>{});
        world.insert_resource(engine::Assets<engine::Image>{});
        world.insert_resource(engine::Assets<level_material::LevelMaterial>{});
        world.insert_resource(engine::Assets<engine::StandardMaterial>{});
        world.insert_resource(texanim::LevelTexAnims{});
        monsters::load_level_tunings(world);
    }

    void enter() {
        auto data = world.resource<level::LoadedGame>().load_current();
        ASSERT_TRUE(data.ok());
        world.insert_resource(
            world::LevelGround{std::make_shared<const formats::LevelCollision>(std::move(data->collision))});
        world.insert_resource(population::LevelPopulation{testkit::kBossArenaLevel, std::move(data->population), 0, 1});
        monsters::setup_level(world);
        world.apply_commands();
        const auto& level = world.resource<population::LevelPopulation>();
        world.insert_resource(
            items::build(level, world.resource<world::LevelGround>().collision.get(), party::Party{}));
        setup_level(world);
        world.apply_commands();
    }
    const CritterLevel& level() const { return world.resource<CritterLevel>(); }
    // The placement of the n-th item of the named type.
    std::uint64_t placement_of(std::string_view name, std::size_t n) const {
        const auto& pop = world.resource<population::LevelPopulation>().population;
        for (std::size_t p = 0; p < pop.placements.size(); ++p) {
            const auto* t = pop.resolved_type(pop.placements[p]);
            if (t && t->name == name && n-- == 0) return p;
        }
        ADD_FAILURE() << "no " << name;
        return 0;
    }
};

// The boss locator's z as the level reads it.
float boss_z(const engine::World& world) {
    for (const formats::Locator& l : world.resource<population::LevelPopulation>().population.locators)
        if (l.code == formats::Locator::kBossPlace) return l.position.z;
    ADD_FAILURE() << "no boss locator";
    return 0.0f;
}

Vec3f at(const engine::World& world, engine::Entity e) {
    const auto* t = world.get<engine::Transform>(e);
    return t ? Vec3f{t->translation.x, t->translation.y, t->translation.z} : Vec3f{-1e9f, -1e9f, -1e9f};
}

}  // namespace

TEST(CritterSetup, TheSampleArenaKindsAndBodies) {
    Arena a;
    a.enter();
    const CritterLevel& level = a.level();
    ASSERT_EQ(level.kinds.size(), 2u);
    ASSERT_TRUE(level.kinds.contains(testkit::kSampleBoss));
    ASSERT_TRUE(level.kinds.contains(testkit::kSampleGolem));
    const CritterKind& boss = *level.kinds.at(testkit::kSampleBoss);
    EXPECT_EQ(boss.folder, testkit::kSampleBossFolder);
    ASSERT_EQ(boss.bodies.size(), 3u);
    // The body has its own model; the heads are parts on the body's tree and
    // own their neck and head.
    ASSERT_TRUE(boss.bodies[0] && boss.bodies[1] && boss.bodies[2]);
    EXPECT_TRUE(boss.bodies[0]->model);
    EXPECT_FALSE(boss.bodies[1]->model);
    const formats::Atree& tree = *boss.bodies[0]->tree;
    EXPECT_EQ(tree.name, "CHBODY");
    EXPECT_EQ(boss.bodies[1]->owned_bones,
              (std::vector<std::uint64_t>{*tree.node_index("NECKL"), *tree.node_index("HEADL")}));
    // Moves play the clip of their name (the body stands idle while its
    // heads bite); the bite follows the chest.
    EXPECT_EQ(boss.bodies[0]->move_clips, (std::vector<std::uint64_t>{0, 1, 2, 3, 4, 8, 0}));
    EXPECT_EQ(boss.bodies[0]->move_nodes[2], tree.node_index("CHEST"));
    EXPECT_FALSE(boss.bodies[0]->move_nodes[0]);
    EXPECT_EQ(boss.bodies[1]->node_bones[0], tree.node_index("HEADL"));
    // The fireball's record names a tree of the folder; the roar's none.
    EXPECT_TRUE(boss.missile_models.contains(0));
    EXPECT_FALSE(boss.missile_models.contains(1));
    EXPECT_EQ(boss.effect_clips.at(0), (std::pair<std::uint16_t, std::uint16_t>{10, 0}));
    EXPECT_FALSE(boss.statue_model);
    EXPECT_FALSE(boss.meter_model);
    // The golem's folder is the level's; its statue look is there.
    const CritterKind& golem = *level.kinds.at(testkit::kSampleGolem);
    EXPECT_EQ(golem.folder, testkit::kSampleGolemFolder);
    EXPECT_TRUE(golem.statue_model);
    EXPECT_EQ(level.letter, 'C');
    EXPECT_EQ(level.realm, 3);
    EXPECT_EQ(level.boss_enemy, testkit::kSampleBoss);
    EXPECT_EQ(level.hp_scale, 1.0f);
    EXPECT_EQ(level.players, 1u);
    EXPECT_TRUE(level.sphere_look.first && level.sphere_look.second);
}

TEST(CritterSetup, StatuesHoldTheirGold) {
    Arena a;
    a.enter();
    const CritterLevel& level = a.level();
    ASSERT_EQ(level.statues.size(), 2u);
    const auto& items = a.world.resource<items::LevelItems>();
    for (std::size_t i = 0; i < 2; ++i) {
        const Statue& s = level.statues[i];
        const float side = i == 0 ? -1.0f : 1.0f;
        EXPECT_EQ(s.placement, a.placement_of("golem", i));
        EXPECT_EQ(s.enemy, testkit::kSampleGolem);
        EXPECT_EQ(s.position[0], side * testkit::kSampleStatueX);
        EXPECT_EQ(s.position[2], testkit::kSampleStatueZ);
        EXPECT_NEAR(std::cos(s.yaw), -1.0f, 1e-6f);  // stored angle pi: facing the start
        EXPECT_EQ(s.radius, 0.6f);                   // half of the larger of 1.2 and 0.8
        // The coin placed right after the statue, at its feet.
        EXPECT_EQ(s.held, std::optional<std::uint64_t>(a.placement_of("golem", i) + 1));
        EXPECT_FALSE(s.woken);
        EXPECT_FALSE(s.done);
        EXPECT_TRUE(a.world.get<StatueModel>(s.model));
        EXPECT_TRUE(a.world.get<world::LevelEntity>(s.model));
        EXPECT_TRUE(items.find(s.placement)->statue);
        EXPECT_TRUE(items.find(*s.held)->held);
    }
}

TEST(CritterSetup, TheBossWithItsHeads) {
    Arena a;
    a.enter();
    const CritterLevel& level = a.level();
    ASSERT_TRUE(level.boss);
    const Critter* boss = a.world.get<Critter>(*level.boss);
    ASSERT_TRUE(boss);
    EXPECT_TRUE(a.world.get<world::LevelEntity>(*level.boss));
    const float floor = boss->position[1];
    const float z = boss_z(a.world);
    // On the far side, not on the heroes' start (halfway to the near wall:
    // -14), though the room's camera path points share the boss locator's kind.
    EXPECT_EQ(z, testkit::kSampleBossZ);
    const auto start = a.world.resource<population::LevelPopulation>().population.player_start(0);
    ASSERT_TRUE(start);
    EXPECT_EQ(start->position.z, -14.0f);
    EXPECT_EQ(boss->position[0], 0.0f);
    EXPECT_EQ(boss->position[2], z);
    EXPECT_EQ(level.boss_at, (Vec3f{0.0f, 0.0f, z}));
    // The locator's angle pi: atan2(sin pi, cos pi), and the single-precision
    // pi lies a hair above pi, so its sine is just below zero: -pi.
    EXPECT_NEAR(boss->yaw, -kPi, 1e-6f);
    EXPECT_EQ(boss->home, boss->position);  // the type's home height is 999: none
    EXPECT_EQ(boss->made_at,
              (std::array<std::uint32_t, 3>{0u, std::bit_cast<std::uint32_t>(floor), std::bit_cast<std::uint32_t>(z)}));
    EXPECT_EQ(boss->state, CritterState::Asleep);
    EXPECT_EQ(boss->hit_points, testkit::kSampleBossHitPoints);
    EXPECT_EQ(boss->full_hit_points, testkit::kSampleBossHitPoints);
    EXPECT_EQ(boss->anger, 0.5f);
    EXPECT_EQ(boss->ends, std::vector<float>(7, -1.0e6f));
    EXPECT_EQ(boss->pattern_starts, std::vector<float>(1, -1.0e6f));
    EXPECT_EQ(boss->clip, (Clock{0, 0.0f, 1, 30, false, true}));
    EXPECT_TRUE(boss->mirrored);
    EXPECT_FALSE(boss->statue);

    // Two heads, each with its hit points, one node sphere and a meter of its own.
    ASSERT_EQ(boss->parts.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const Critter& head = boss->parts[i];
        EXPECT_EQ(head.type_index, i + 1);
        EXPECT_EQ(head.hit_points, testkit::kSampleHeadHitPoints);
        EXPECT_EQ(head.spheres.size(), 1u);
        EXPECT_EQ(head.spent, std::vector<bool>(1, false));
        EXPECT_EQ(head.meter, std::optional<std::uint64_t>(i + 1));
        EXPECT_TRUE(head.parts.empty());
        EXPECT_TRUE(head.sphere_owners.empty());
        EXPECT_EQ(head.made_at, boss->made_at);
    }
    EXPECT_EQ(boss->total_hit_points(), testkit::kSampleBossHitPoints + 2.0f * testkit::kSampleHeadHitPoints);
    EXPECT_EQ(boss->sphere_owners, (std::vector<SphereOwner>{{std::nullopt, 0}, {std::nullopt, 1}, {0, 0}, {1, 0}}));
    ASSERT_EQ(boss->spheres.size(), 2u);

    // The centre spheres: the body's 2.5 above its root; the left head's
    // offset (-0.8, 4.6, 1.8) turned by pi: (0.8, 4.6, -1.8) from the root.
    EXPECT_EQ(at(a.world, boss->hit_sphere), (Vec3f{0.0f, floor + 2.5f, z}));
    const Vec3f left = at(a.world, boss->parts[0].hit_sphere);
    EXPECT_NEAR(left[0], 0.8f, 1e-5f);
    EXPECT_NEAR(left[1], floor + 4.6f, 1e-5f);
    EXPECT_NEAR(left[2], z - 1.8f, 1e-5f);
    const auto* sphere = a.world.get<CritterSphere>(boss->parts[0].spheres[0]);
    ASSERT_TRUE(sphere);
    EXPECT_EQ(sphere->node, std::optional<std::uint64_t>(0));
    EXPECT_EQ(sphere->owner, std::optional<std::uint64_t>(0));
    EXPECT_EQ(sphere->model, *level.boss);
    const auto* target = a.world.get<combat::Targetable>(boss->parts[0].spheres[0]);
    ASSERT_TRUE(target && target->aim);
    EXPECT_EQ(target->kind, combat::TargetKind::Object);
    EXPECT_EQ(target->radius, 0.9f);
    EXPECT_EQ(target->aim->critter, boss->parts[0].hit_sphere);

    // Meters: the body's own slot, the heads sharing it; named by the folder.
    ASSERT_EQ(level.meters.list.size(), 3u);
    EXPECT_EQ(level.meters.folder, testkit::kSampleBossFolder);
    EXPECT_EQ(level.meters.list[0].label, "BODY_");
    EXPECT_EQ(level.meters.list[2].label, "HEADR_");
    EXPECT_EQ(level.meters.next_slot_x, 128.0f);
    EXPECT_EQ(boss->meter, std::optional<std::uint64_t>(0));
}

// The sample boss ticking with a hero standing 6 in front of it: it wakes
// 2 s in and, once its idle clip has run out, leaves it for its attacks (its
// looping idle holds nothing after the clip), and its bite lands on the
// hero. Every move it asks for is in its file: while its heads bite, the
// body stands in its move for that.
TEST(CritterSetup, TheSampleBossWakesAndBitesAHeroInFront) {
    Arena a;
    a.enter();
    a.world.insert_resource(projectiles::PlayerGuard{});
    party::Party party;
    party.join(0, party::Member{});
    a.world.insert_resource(std::move(party));
    const engine::Entity hero =
        a.world.spawn(player::Player::spawned(0, {0.0f, 0.0f, testkit::kSampleBossZ - 6.0f}, 0.0f, {}));
    const engine::Entity boss = *a.level().boss;
    TickCritters tick;
    testkit::LogCapture log("%v", spdlog::level::debug);
    // 60 ticks of sleep, then at most one 40-frame idle clip before the
    // first attack and its blow window.
    a.world.init_resource<CritterBlows>();
    std::uint64_t ticks = 0;
    for (; ticks < 150 && a.world.resource<CritterBlows>().landed == 0; ++ticks) {
        tick(a.world);
        a.world.apply_commands();
    }
    log.restore();
    EXPECT_EQ(a.world.get<Critter>(boss)->state, CritterState::Awake);
    EXPECT_GE(a.world.resource<CritterBlows>().landed, 1u) << log.text();
    EXPECT_LT(ticks, 150u);
    EXPECT_GT(a.world.get<player::Player>(hero)->pending_blows.damage, 0.0f);
    EXPECT_EQ(log.text().find("can't find move kind"), std::string::npos) << log.text();
}

TEST(CritterSetup, SafeRocksAndTheFirstThrow) {
    Arena a;
    a.enter();
    const CritterLevel& level = a.level();
    // Three rocks: the first draw 0.8794664 (worked by hand from the seed)
    // times 3 is 2.64: rock 2, and the source has moved on once.
    EXPECT_EQ(level.rock, 2);
    EXPECT_EQ(level.rng, 0xE124B63Au);
    // The boss's stomp throws them down: hidden until then, out of play
    // (a negative stage) and out of reach.
    const auto& items = a.world.resource<items::LevelItems>();
    std::size_t hidden = 0;
    for (const items::Item& i : items.items) {
        if (i.item_class() != formats::ItemClass::Obstacle || i.effective_subtype() != items::kSafeRock) continue;
        EXPECT_FALSE(i.is_safe_rock());
        hidden += (i.flags & items::kOutOfReach) && i.stage < 0 ? 1 : 0;
    }
    EXPECT_EQ(hidden, testkit::kSampleSafeRocks);
    for (const auto& [placement, centre, standing] : safe_rocks(items)) EXPECT_FALSE(standing) << placement;
}

TEST(CritterSetup, EndModelsAndTexts) {
    Arena a;
    a.enter();
    const EndModels& end = a.level().end_models;
    EXPECT_TRUE(end.key && end.second_key && end.wizard);
    EXPECT_EQ(end.key_seconds, 1.0f);  // 30 frames at the stored rate 0 (30 a second)
    EXPECT_EQ(end.messages, (std::array<std::optional<std::string>, 5>{"S_DEFEATVOXC", "S_RUNEVOX0C", "S_RUNEVOX1C",
                                                                       "S_RUNEVOX1C", "S_RUNEVOX1C"}));
    // The boss's speech and the rune phrase the table has; another boss's key left out.
    ASSERT_EQ(end.texts.size(), 2u);
    EXPECT_EQ(end.texts.at("CHIMERA_SPEECH"), (std::vector<std::string>{"Well fought.", "The key is yours."}));
    EXPECT_TRUE(end.texts.contains("RUNE_PHRASE0"));
    EXPECT_EQ(a.level().intro, (std::pair<std::int32_t, float>{0, 0.0f}));
}

TEST(CritterSetup, EnvironmentFactorsAndTheForcedIntro) {
    {
        testkit::ScopedEnv hp("WUX_CRITTER_HP", "2.5");
        testkit::ScopedEnv legendary("WUX_LEGENDARY", "1");
        Arena a(false);
        a.enter();
        EXPECT_EQ(a.level().hp_scale, 2.5f);
        EXPECT_EQ(a.world.get<Critter>(*a.level().boss)->hit_points, 2.5f * testkit::kSampleBossHitPoints);
        EXPECT_EQ(a.level().intro, (std::pair<std::int32_t, float>{1, 0.0f}));
        EXPECT_TRUE(a.level().end_models.texts.empty());  // no text table
    }
    {
        testkit::ScopedEnv hp("WUX_CRITTER_HP", "abc");
        testkit::ScopedEnv legendary("WUX_LEGENDARY", "11");
        Arena a(false);
        a.enter();
        EXPECT_EQ(a.level().hp_scale, 1.0f);
        EXPECT_EQ(a.level().intro.first, 0);
    }
}

TEST(CritterSetup, EveryLevelGetsOneAndTheWatchFollowsTheBoss) {
    // A world with a level but no game copy: an empty critter level.
    engine::World world;
    world.insert_resource(world::LevelGround{});
    world.insert_resource(population::LevelPopulation{"levelQ1", {}, 0, 1});
    setup_level(world);
    const CritterLevel& empty = world.resource<CritterLevel>();
    EXPECT_TRUE(empty.kinds.empty() && empty.statues.empty());
    EXPECT_FALSE(empty.boss);
    EXPECT_EQ(empty.rock, -1);
    EXPECT_EQ(empty.rng, 0x2545F491u);
    EXPECT_EQ(empty.realm, 1);  // Q is no realm letter
    watch_boss(world);
    EXPECT_FALSE(world.resource<BossWatch>().anchor);

    // Without a ground nothing is set up.
    engine::World bare;
    bare.insert_resource(population::LevelPopulation{"levelC1", {}, 0, 1});
    setup_level(bare);
    EXPECT_FALSE(bare.get_resource<CritterLevel>());

    Arena a;
    a.enter();
    watch_boss(a.world);
    const BossWatch& watch = a.world.resource<BossWatch>();
    EXPECT_EQ(watch.critter, a.level().boss);
    ASSERT_TRUE(watch.anchor);
    ASSERT_TRUE(watch.boss());
    EXPECT_EQ(watch.type_value, 6.0f);
    EXPECT_EQ(watch.position.z, boss_z(a.world));
    EXPECT_EQ(watch.in_state_one, std::optional<bool>(false));
    EXPECT_FALSE(watch.left_state_zero);
    a.world.get_mut<Critter>(*a.level().boss)->state = CritterState::Awake;
    watch_boss(a.world);
    EXPECT_TRUE(a.world.resource<BossWatch>().left_state_zero);
}

TEST(CritterSetup, TheWatchKeepsWhatItSawOfABossThatIsGone) {
    Arena a;
    a.enter();
    const engine::Entity boss = *a.level().boss;
    a.world.get_mut<Critter>(boss)->state = CritterState::Awake;
    watch_boss(a.world);
    const BossWatch seen = a.world.resource<BossWatch>();
    ASSERT_TRUE(seen.in_state_one);
    // Despawned while the level still names it: the anchor stays, the state
    // is unknown, the rest keeps its last values.
    a.world.despawn(boss);
    watch_boss(a.world);
    const BossWatch& watch = a.world.resource<BossWatch>();
    EXPECT_EQ(watch.critter, boss);
    EXPECT_EQ(watch.anchor, seen.anchor);
    EXPECT_FALSE(watch.in_state_one);
    EXPECT_FALSE(watch.boss());
    EXPECT_EQ(watch.position, seen.position);
    EXPECT_EQ(watch.made_at, seen.made_at);
    EXPECT_EQ(watch.yaw, seen.yaw);
    EXPECT_EQ(watch.type_value, seen.type_value);
    EXPECT_TRUE(watch.left_state_zero);
    // A level without critters: every field back to its default at once.
    a.world.remove_resource<CritterLevel>();
    watch_boss(a.world);
    EXPECT_FALSE(a.world.resource<BossWatch>().anchor);
    EXPECT_FALSE(a.world.resource<BossWatch>().critter);
    EXPECT_EQ(a.world.resource<BossWatch>().type_value, 0.0f);
    EXPECT_FALSE(a.world.resource<BossWatch>().left_state_zero);
}

TEST(CritterSetup, TheLastBossHasNoKey) {
    Arena a(false);
    auto& world = a.world;
    const EndModels end =
        load_end_models(world.resource<level::LoadedGame>().install, testkit::kBossArenaLevel,
                        ModelStores{world.resource_mut<engine::Assets<engine::Mesh>>(),
                                    world.resource_mut<engine::Assets<level_material::LevelMaterial>>(),
                                    world.resource_mut<engine::Assets<engine::Image>>()},
                        44, 'L');
    EXPECT_FALSE(end.key);
    EXPECT_FALSE(end.second_key);
    EXPECT_TRUE(end.wizard);
    EXPECT_EQ(end.messages, (std::array<std::optional<std::string>, 5>{"S_GRMDESTVOX", std::nullopt, std::nullopt,
                                                                       std::nullopt, std::nullopt}));
}

TEST(CritterSetup, TheBossesStompThrowsDownItsSafeRocks) {
    Arena a;
    a.enter();
    engine::register_message<effects::CritterBlast>(a.world);
    CritterLevel& level = a.world.resource_mut<CritterLevel>();
    ASSERT_TRUE(level.boss);
    const engine::Entity boss = *level.boss;
    Critter& c = *a.world.get_mut<Critter>(boss);
    // The sample boss's third damage record throws down the safe rocks.
    const CritterDamage& stomp = c.kind->damages.at(2);
    ASSERT_EQ(stomp.kind, kDamageSafeRocks);
    // Its target stands by the second rock.
    const auto rocks = safe_rocks(a.world.resource<items::LevelItems>());
    ASSERT_EQ(rocks.size(), testkit::kSampleSafeRocks);
    const auto [placement, centre, standing] = rocks[1];
    const Hero hero{engine::Entity{900, 0}, {centre[0] + 0.5f, 0.0f, centre[2]}, 1.0f, 2.0f};
    c.aims.running = hero.entity;
    std::vector<HeroBlow> blows;
    std::vector<audio::PlaySoundAt> sounds;
    deal(c, boss, stomp, 0, true, BlowNode{}, std::span<const Hero>(&hero, 1), level,
         {blows, sounds, a.world.commands()});
    ASSERT_EQ(level.rock_blows.size(), 1u);

    rock_blows(a.world);
    a.world.apply_commands();
    engine::MessageReader<effects::CritterBlast> blasts;
    std::vector<effects::CritterBlast> got;
    for (const effects::CritterBlast& b : blasts.read(a.world)) got.push_back(b);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].at, centre);
    EXPECT_EQ(got[0].by, boss);
    EXPECT_EQ(got[0].damage, 10.0f);  // the record's damage at the level's damage factor 1
    EXPECT_EQ(got[0].reach, 4.0f);
    // No effect clip: made on the next tick.
    const CritterLevel& after = a.level();
    EXPECT_EQ(after.rocks, (std::vector<std::pair<std::uint64_t, float>>{{placement, 0.0f}}));
    EXPECT_EQ(after.rock, 1);
    rock_blows(a.world);
    a.world.apply_commands();
    const items::Item& made = *a.world.resource<items::LevelItems>().find(placement);
    EXPECT_EQ(made.stage, kRockWhole);
    EXPECT_EQ(made.hit_points, 3 * items::record::i16(made.item_type, items::record::kHitPoints));
    EXPECT_TRUE(made.is_safe_rock());
    EXPECT_FALSE(made.flags & items::kOutOfReach);
    // The others are still out of play.
    for (const items::Item& i : a.world.resource<items::LevelItems>().items)
        if (i.placement != placement && i.effective_subtype() == items::kSafeRock) {
            EXPECT_EQ(i.stage, kRockHidden);
        }
}
