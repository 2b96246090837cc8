// The level's monster set-up driven through the world: tunings read from
// the copy's world data, models of every type the level makes (with the
// nearest tier's tree standing in), death looks, generators and placements.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/engine.hpp"
#include "engine/render/warm.hpp"
#include "formats/world/population.hpp"
#include "game/audio/audio.hpp"
#include "game/combat/combat.hpp"
#include "game/damage/damage.hpp"
#include "game/deaths/deaths.hpp"
#include "game/effects/effects.hpp"
#include "game/generators/generators.hpp"
#include "game/hints/hints.hpp"
#include "game/level/level.hpp"
#include "game/monsters/monsters.hpp"
#include "game/monsters/tick.hpp"
#include "game/party/party.hpp"
#include "game/player/player.hpp"
#include "game/population/population.hpp"
#include "game/texanim/texanim.hpp"
#include "game/world/world.hpp"
#include "install/install.hpp"
#include "testkit/class_folders.hpp"
#include "testkit/sample_monsters.hpp"
#include "testkit/temp_dir.hpp"
#include "fixtures.hpp"

using namespace wux;
using namespace wux::monsters;

namespace {

struct Fixture {
    testkit::TempDir dir;
    engine::World world;

    Fixture() { fixtures::open_sample_copy(dir, world); }
    const install::GameInstall& install() { return world.resource<level::LoadedGame>().install; }
    // The level's population as the level change inserts it, with or without its ground.
    void enter(const std::string& name, bool ground = true) { fixtures::enter_level(world, name, ground); }
    ModelStores stores() {
        return {world.resource_mut<engine::Assets<engine::Mesh>>(),
                world.resource_mut<engine::Assets<level_material::LevelMaterial>>(),
                world.resource_mut<engine::Assets<engine::Image>>()};
    }
};

}  // namespace

TEST(MonsterSetup, TheMonsterRoom) {
    Fixture f;
    const auto& tunings = f.world.resource<LevelTunings>();
    ASSERT_TRUE(tunings.find("leveld1"));
    EXPECT_EQ(tunings.find("levelD1")->tuning.monster_slots, 12);

    f.enter(testkit::kMonsterRoom);
    const MonsterLevel& level = f.world.resource<MonsterLevel>();
    EXPECT_EQ(level.slots, 12u);
    EXPECT_EQ(level.letter, 'D');
    EXPECT_EQ(level.rng, MonsterLevel::kRngSeed);
    // The realm's records in order, the Death appended (no boss).
    EXPECT_EQ(level.enemies.pairs, (std::vector<formats::EnemyPair>{{0, 0}, {1, 0}, {5, 0}, {3, 1}, {4, 0}, {30, 0}}));
    // Generators make (0, 1) and (1, 2); the placements (1, 2), (5, 3), (3, 1), (30, 1), (4, 4): once each, sorted.
    std::vector<std::pair<std::int32_t, std::int32_t>> keys;
    for (const auto& [k, model] : level.models) {
        keys.push_back(k);
        ASSERT_TRUE(model) << k.first << " " << k.second;
        EXPECT_TRUE(model->has(kActionReady));
        EXPECT_TRUE(model->loops[kActionReady]);
        EXPECT_TRUE(model->has(kActionDeath));
        EXPECT_FALSE(model->loops[kActionDeath]);
        EXPECT_FALSE(model->has(7));  // no LANDING clip
    }
    // A struck troll generator falls to tier 1: (1, 1) is loaded for it.
    EXPECT_EQ(keys, (std::vector<std::pair<std::int32_t, std::int32_t>>{
                        {0, 1}, {1, 1}, {1, 2}, {3, 1}, {4, 4}, {5, 3}, {30, 1}}));
    EXPECT_EQ(level.models.at({5, 3})->character->clips->name, "KNI3");
    EXPECT_EQ(level.sounds.count(1), 1u);

    std::vector<std::pair<std::uint64_t, float>> generators;
    f.world.query<const generators::Generator, const combat::Targetable>().each(
        [&](engine::Entity e, const generators::Generator& g, const combat::Targetable& t) {
            generators.emplace_back(g.placement, t.radius);
            EXPECT_EQ(t.kind, combat::TargetKind::Generator);
            EXPECT_EQ(t.height, 4.0f);
            EXPECT_TRUE(f.world.get<world::LevelEntity>(e));
        });
    // Item radii max(2, 2) / 2 and max(2.5, 3) / 2: margins 4 and 6, targets a quarter.
    EXPECT_EQ(generators, (std::vector<std::pair<std::uint64_t, float>>{{0, 1.0f}, {1, 1.5f}}));
    EXPECT_EQ(f.world.resource<generators::PlacedMonsters>().list.size(), 5u);

    const auto& deaths = f.world.resource<deaths::DeathTextures>();
    ASSERT_TRUE(deaths.sets);
    for (const auto& set : *deaths.sets) {
        ASSERT_TRUE(set);
        EXPECT_EQ((*set)->size(), std::size_t(testkit::kDeathFrames));
    }
    ASSERT_TRUE(deaths.alt);  // the knights' folder has one
    EXPECT_EQ((*deaths.alt)->size(), std::size_t(testkit::kDeathFrames));
}

TEST(MonsterSetup, ModelsFallBackToTheNearestTier) {
    Fixture f;
    formats::LevelEnemies enemies{{{1, 0}, {3, 1}}};
    FolderCache cache;
    struct Case {
        std::int32_t enemy, tier;
        const char* tree;  // or the error
        bool built;
    };
    const Case cases[] = {
        {1, 2, "TRO2", true},
        {1, 3, "TRO2", true},  // 3, then 2
        {1, 1, "TRO1", true},
        {3, 2, "RAT1", true},  // 2, 1
        {9, 1, "no atree for SPI tier 1", false},
        {28, 1, "unknown enemy type", false},
    };
    for (const Case& c : cases) {
        auto built = load_enemy(c.enemy, c.tier, enemies, cache, f.install(), f.stores());
        ASSERT_EQ(built.ok(), c.built) << c.enemy << " " << c.tier;
        if (built) {
            EXPECT_EQ(built->first.character->clips->name, c.tree);
        } else {
            EXPECT_EQ(built.error(), c.tree);
        }
    }
    // Each folder read once, a missing one remembered as none.
    EXPECT_EQ(cache.folders.size(), 3u);
    EXPECT_TRUE(cache.folders.at("TRO"));
    EXPECT_FALSE(cache.folders.at("SPI"));
}

TEST(MonsterSetup, WithoutGroundOrTuning) {
    Fixture f;
    f.enter(testkit::kMonsterRoom, false);
    EXPECT_FALSE(f.world.get_resource<MonsterLevel>());
    // A level the world data does not name: default tuning, no families, so
    // no generator or placement passes.
    f.enter("levelq7");
    const MonsterLevel& level = f.world.resource<MonsterLevel>();
    EXPECT_EQ(level.slots, 15u);
    EXPECT_EQ(level.letter, 'Q');
    EXPECT_EQ(level.tuning.monster_awareness, 1.0f);
    EXPECT_TRUE(level.enemies.pairs.empty());
    EXPECT_TRUE(level.models.empty());
    EXPECT_TRUE(f.world.resource<generators::PlacedMonsters>().list.empty());
    EXPECT_FALSE(f.world.resource<deaths::DeathTextures>().alt);
}

TEST(MonsterSetup, AGeneratorStruckDownATierMakesMonstersAgain) {
    Fixture f;
    f.enter(testkit::kMonsterRoom);
    engine::Entity troll_maker = engine::Entity::PLACEHOLDER;
    f.world.query<const generators::Generator>().each([&](engine::Entity e, const generators::Generator& g) {
        if (g.enemy == 1) troll_maker = e;
    });
    ASSERT_NE(troll_maker, engine::Entity::PLACEHOLDER);
    ASSERT_EQ(f.world.get<generators::Generator>(troll_maker)->tier, 2);

    // Blows through the damage rules until its strength is down a tier.
    engine::register_message<combat::Hit>(f.world);
    damage::ApplyHits hits;
    const auto gen = [&] { return *f.world.get<generators::Generator>(troll_maker); };
    for (int blow = 0; blow < 100 && gen().tier == 2; ++blow) {
        engine::MessageWriter<combat::Hit>(f.world).write(combat::Hit{troll_maker,
                                                                      engine::Entity::PLACEHOLDER,
                                                                      1.0f,
                                                                      0,
                                                                      {0, 0, 0},
                                                                      gen().position,
                                                                      combat::TargetKind::Generator,
                                                                      false});
        hits(f.world);
        f.world.apply_commands();
    }
    ASSERT_EQ(gen().tier, 1);
    ASSERT_GT(gen().hit_points, 0.0f);

    // Working off screen with a hero near, it makes a troll of tier 1.
    f.world.get_mut<generators::Generator>(troll_maker)->off_screen = true;
    f.world.get_mut<generators::Generator>(troll_maker)->wait = 0.0f;
    f.world.insert_resource(party::Party{});
    f.world.resource_mut<party::Party>().join(0, party::Member{});
    const Vec3 at = gen().position;
    f.world.spawn(player::Player::spawned(0, {at[0] + 40.0f, at[1], at[2]}, 0.0f, {}));
    generators::TickGenerators tick;
    tick(f.world);
    f.world.apply_commands();
    std::vector<std::pair<std::int32_t, std::int32_t>> made;
    f.world.query<const Monster>().each([&](const Monster& m) {
        if (m.generator == troll_maker) made.emplace_back(m.enemy, m.tier);
    });
    EXPECT_EQ(made, (std::vector<std::pair<std::int32_t, std::int32_t>>{{1, 1}}));
}

// What the level's load names for the renderer, the audio and the effects to
// make ready: every texture of every monster model and every frame of the
// death flip-books, every hit and death sound and effect of its kinds.
TEST(MonsterSetup, TheLoadNamesThePicturesSoundsAndEffectsOfTheLevelsMonsters) {
    Fixture f;
    f.world.insert_resource(audio::SoundsToLoad{});
    f.world.insert_resource(effects::EffectsToLoad{});
    f.enter(testkit::kMonsterRoom);

    const auto& uploads = f.world.resource<engine::UploadList>().images;
    auto wanted = [&](engine::AssetId<engine::Image> id) {
        return std::find(uploads.begin(), uploads.end(), id) != uploads.end();
    };
    const auto& materials = f.world.resource<engine::Assets<level_material::LevelMaterial>>();
    std::size_t textures = 0;
    for (const auto& [pair, model] : f.world.resource<MonsterLevel>().models) {
        for (const auto& node : model->character->node_meshes) {
            for (const auto& p : node.meshes) {
                const auto* material = materials.get(p.material);
                ASSERT_TRUE(material);
                for (const auto* t : {&material->diffuse_texture, &material->lightmap_texture}) {
                    if (!*t) continue;
                    EXPECT_TRUE(wanted(t->id())) << pair.first << " " << pair.second;
                    ++textures;
                }
            }
        }
    }
    EXPECT_GT(textures, 0u);
    const auto& looks = f.world.resource<deaths::DeathTextures>();
    for (const auto& set : *looks.sets)
        for (const auto& frame : **set) EXPECT_TRUE(wanted(frame.id()));
    for (std::size_t i = 0; i < uploads.size(); ++i)
        for (std::size_t j = i + 1; j < uploads.size(); ++j) EXPECT_FALSE(uploads[i] == uploads[j]);

    const auto& names = f.world.resource<audio::SoundsToLoad>().names;
    std::size_t sounds = 0;
    for (const auto& [family, row] : f.world.resource<MonsterLevel>().sounds) {
        for (const auto* r : {&row->close, &row->far}) {
            for (const std::string& n : r->hit) {
                if (n.empty()) continue;
                EXPECT_NE(std::find(names.begin(), names.end(), n), names.end()) << n;
                ++sounds;
            }
            for (const std::string& n : r->die) {
                if (n.empty()) continue;
                EXPECT_NE(std::find(names.begin(), names.end(), n), names.end()) << n;
                ++sounds;
            }
        }
    }
    EXPECT_GT(sounds, 0u);

    // A plain and a fiery death of each kind: the knights' and the others' effects.
    const auto& effects = f.world.resource<effects::EffectsToLoad>().names;
    for (const auto& [pair, model] : f.world.resource<MonsterLevel>().models) {
        for (const std::uint32_t element : {0u, 1u}) {
            const auto name = deaths::die_effect(element, pair.first);
            ASSERT_TRUE(name);
            EXPECT_NE(std::find(effects.begin(), effects.end(), *name), effects.end()) << *name;
        }
    }
}

namespace {
bool named(const std::vector<std::string>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}
}  // namespace

// A level that holds a Death names, while it loads, what the Death makes the
// monsters, the damage and the hints play: its drain's loop, its laugh and its
// dying cry, its touch's two effects from its own folder, and the voices of the
// hints of its drain, its leaving and its unharmed hits; a level without one
// names none of them.
TEST(MonsterSetup, ALevelWithADeathNamesItsSoundsEffectsAndHintVoices) {
    Fixture f;
    f.world.insert_resource(audio::SoundsToLoad{});
    f.world.insert_resource(effects::EffectsToLoad{});
    f.enter(testkit::kMonsterRoom);
    ASSERT_TRUE(f.world.resource<MonsterLevel>().holds(formats::enemy::kDeath));
    damage::name_death_sounds(f.world);
    const auto& sounds = f.world.resource<audio::SoundsToLoad>().names;
    for (const std::string_view name : {kDeathSuck, kDeathLaugh, damage::kDeathDie})
        EXPECT_TRUE(named(sounds, name)) << name;
    for (const std::uint8_t id :
         {hints::kDeathLeavesExperience, hints::kDeathLeavesHealth, damage::kHintDeathDrainsLevel,
          damage::kHintDeathDrainsHealth, damage::kHintDeathUnharmed}) {
        const std::string_view voice = hints::Hint{id}.voice();
        EXPECT_FALSE(voice.empty()) << int(id);
        EXPECT_TRUE(named(sounds, voice)) << voice;
    }
    const auto& effects = f.world.resource<effects::EffectsToLoad>().in_folders;
    for (const std::string_view name : {kDeathArc, kDeathExperience})
        EXPECT_NE(std::find(effects.begin(), effects.end(), std::pair{std::string(kDeathFolder), std::string(name)}),
                  effects.end())
            << name;

    // Without a Death among the level's kinds.
    engine::World bare;
    bare.insert_resource(audio::SoundsToLoad{});
    MonsterLevel level;
    level.models[{formats::enemy::kDeath + 1, 1}] = nullptr;
    bare.insert_resource(std::move(level));
    damage::name_death_sounds(bare);
    EXPECT_TRUE(bare.resource<audio::SoundsToLoad>().names.empty());
}
