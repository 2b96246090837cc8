#pragma once
// Small fixtures of the monster tests: a monster level with bare models for
// the pairs asked for, and a world on the heroes' test course with a play
// camera, heroes and generators.
#include <algorithm>
#include <map>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "../bare_world.hpp"
#include "engine/engine.hpp"
#include "formats/world/collision.hpp"
#include "formats/world/world.hpp"
#include "game/audio/audio.hpp"
#include "game/combat/combat.hpp"
#include "game/deaths/deaths.hpp"
#include "game/effects/effects.hpp"
#include "game/generators/generators.hpp"
#include "game/hints/hints.hpp"
#include "game/level/level.hpp"
#include "game/monsters/monsters.hpp"
#include "game/monsters/steps.hpp"
#include "game/monsters/tick.hpp"
#include "game/play_camera/play_camera.hpp"
#include "game/player/player.hpp"
#include "game/population/population.hpp"
#include "game/projectiles/projectiles.hpp"
#include "game/texanim/texanim.hpp"
#include "game/world/world.hpp"
#include "install/install.hpp"
#include "testkit/class_folders.hpp"
#include "testkit/hero_course.hpp"
#include "testkit/sample_monsters.hpp"
#include "testkit/temp_dir.hpp"

namespace wux::monsters::fixtures {

// Every listed pair gets a model (a body without nodes); the default tuning.
inline MonsterLevel level_with(std::initializer_list<std::pair<std::int32_t, std::int32_t>> pairs) {
    MonsterLevel level;
    level.tuning = fixed_tuning(nullptr);
    level.slots = 15;
    auto character = std::make_shared<const character::CharacterModel>();
    for (auto p : pairs) level.models[p] = std::make_shared<const MonsterModel>(MonsterModel{character, {}, {}});
    return level;
}

// A monster whose model has exactly the named clips (`frames` each unless
// `lengths` says otherwise; READY, WALK and RUN loop), with its animator on
// the same tree and no clip started.
struct Clipped {
    Monster monster;
    character::Animator animator;

    // The action set with its clip playing, at its end when `finished`.
    void at(std::uint8_t code, bool finished = false) {
        monster.action = code;
        if (!monster.model->has(code)) return;
        animator.play(*monster.model->clips[code]);
        animator.time = finished ? float(animator.action()->frames) : 0.0f;
    }
    // The name of the clip the animator plays.
    std::string_view playing() const { return animator.action() ? std::string_view(animator.action()->name) : "-"; }
};

inline Clipped clipped(const std::vector<std::string_view>& names, std::uint16_t frames = 10,
                       const std::map<std::string_view, std::uint16_t>& lengths = {}) {
    formats::Atree tree;
    tree.name = "TEST1";
    for (std::string_view n : names) {
        formats::Action a;
        a.name = std::string(n);
        a.frames = lengths.contains(n) ? lengths.at(n) : frames;
        a.flags = n == "READY" || n == "WALK" || n == "RUN" ? 1 : 0;
        tree.actions.push_back(a);
    }
    auto shared = std::make_shared<const formats::Atree>(std::move(tree));
    auto character = std::make_shared<character::CharacterModel>();
    character->clips = shared;
    Clipped c;
    c.monster.model = std::make_shared<const MonsterModel>(MonsterModel::of(character, *shared));
    c.animator.clips = shared;
    c.monster.damage = 10.0f;
    return c;
}

// Every clip name of the action table but the listed ones.
inline std::vector<std::string_view> clips_but(std::initializer_list<std::string_view> missing) {
    std::vector<std::string_view> out;
    for (std::string_view n : ACTION_CLIPS) {
        if (std::find(missing.begin(), missing.end(), n) != missing.end()) continue;
        if (std::find(out.begin(), out.end(), n) == out.end()) out.push_back(n);
    }
    return out;
}

// The heroes' course (see testkit/hero_course.hpp): ground at 0 for x -40..20,
// a wall along z = 20 for x -30..0, a diagonal wall from (-22, 0) to (-12, 7),
// a step up to 1 for x 20..40, z -40..0, a ledge down to -6 for x 20..40,
// z 0..40.
inline std::shared_ptr<const formats::LevelCollision> course() {
    static const auto shared = [] {
        const auto file = formats::WorldFile::parse(testkit::hero_course().world);
        return std::make_shared<const formats::LevelCollision>(std::move(*formats::LevelCollision::create(*file)));
    }();
    return shared;
}

struct CourseWorld {
    engine::World world;
    generators::TickGenerators ticker;
    generators::TickPlaced placer;

    // The camera's eye at (-10, 0, -50) looking along +z.
    explicit CourseWorld(MonsterLevel level) {
        world.insert_resource(world::LevelGround{course()});
        world.insert_resource(std::move(level));
        auto& camera = world.insert_resource(play_camera::PlayCamera{});
        camera.rig.target = {-10.0f, 0.0f, 10.0f};
        camera.rig.distance = 60.0f;
    }
    MonsterLevel& level() { return world.resource_mut<MonsterLevel>(); }
    engine::Entity hero(Vec3 at) { return world.spawn(player::Player::spawned(0, at, 0.0f, {})); }
    engine::Entity generator(const generators::Generator& g) { return world.spawn(g); }
    generators::Generator& gen(engine::Entity e) { return *world.get_mut<generators::Generator>(e); }
    void tick() {
        ticker(world);
        world.apply_commands();
    }
    void tick_placed() {
        placer(world);
        world.apply_commands();
    }
    // The monsters in spawn order.
    std::vector<const Monster*> monsters() {
        std::vector<const Monster*> out;
        world.query<const Monster>().each([&](engine::Entity, const Monster& m) { out.push_back(&m); });
        return out;
    }
};

// The ticks of the fixed clock.
inline constexpr float kTick = 1.0f / 30.0f;

// The sample copy's monsters written to `dir` and opened as the game opens
// it: the install on the monster room, the stores a monster set-up writes
// and the level tunings.
inline void open_sample_copy(const testkit::TempDir& dir, engine::World& world) {
    testkit::GameCopy copy;
    testkit::add_sample_monsters(copy);
    testkit::add_look_banks(copy);
    testkit::write_extracted(dir.path(), copy);
    auto install = install::GameInstall::locate(dir.path());
    EXPECT_TRUE(install.ok());
    auto loaded = level::LoadedGame::load(std::move(*install), std::string(testkit::kMonsterRoom));
    EXPECT_TRUE(loaded.ok());
    world.insert_resource(std::move(*loaded));
    world.insert_resource(engine::Assets<engine::Mesh>{});
    world.insert_resource(engine::Assets<engine::Image>{});
    world.insert_resource(engine::Assets<level_material::LevelMaterial>{});
    world.insert_resource(deaths::DeathTextures{});
    world.insert_resource(texanim::LevelTexAnims{});
    load_level_tunings(world);
}

// The current level's population inserted under `name` as the level change
// inserts it (with or without its ground) and the monsters' set-up run.
inline void enter_level(engine::World& world, const std::string& name, bool ground = true) {
    auto data = world.resource<level::LoadedGame>().load_current();
    ASSERT_TRUE(data.ok());
    if (ground)
        world.insert_resource(
            world::LevelGround{std::make_shared<const formats::LevelCollision>(std::move(data->collision))});
    world.insert_resource(population::LevelPopulation{name, std::move(data->population), 0, 1});
    setup_level(world);
    world.apply_commands();
}

// The sample copy's monster room set up as a level (its models, death
// flip-books and the messages the monster steps write), where real monsters
// of the sample families are spawned.
struct SampleRoom {
    testkit::TempDir dir;
    engine::World world;

    SampleRoom() {
        open_sample_copy(dir, world);
        world.insert_resource(engine::Messages<MonsterHit>{});
        world.insert_resource(engine::Messages<projectiles::MonsterShot>{});
        world.insert_resource(engine::Messages<effects::EffectAt>{});
        enter_level(world, testkit::kMonsterRoom);
    }
    MonsterLevel& level() { return world.resource_mut<MonsterLevel>(); }
    // A monster of the room's (enemy, tier) pairs: (0, 1) scorpion, (1, 2)
    // troll, (3, 1) rat, (5, 3) knight, (30, 1) Death.
    engine::Entity spawn(std::int32_t enemy, std::int32_t tier, std::int16_t ai = 7, Vec3 at = {0.0f, 0.0f, 0.0f}) {
        SpawnRequest r;
        r.enemy = enemy;
        r.tier = tier;
        r.ai = ai;
        r.position = at;
        r.throw_value = 1.0f;
        const auto e = spawn_monster(level(), r, world.commands());
        EXPECT_TRUE(e);
        world.apply_commands();
        return *e;
    }
    Monster& monster(engine::Entity e) { return *world.get_mut<Monster>(e); }
    character::Animator& animator(engine::Entity e) { return *world.get_mut<character::Animator>(e); }
    template <class M>
    std::vector<M> all(engine::MessageReader<M>& reader) {
        std::vector<M> out;
        for (const M& m : reader.read(world)) out.push_back(m);
        return out;
    }
};

// The course on a 30 Hz clock with the monster tick and the messages it writes.
struct TickingCourse : CourseWorld {
    TickMonsters monsters_tick;

    explicit TickingCourse(MonsterLevel level) : CourseWorld(std::move(level)) {
        engine::FixedTime clock;
        clock.set_timestep_seconds(1.0 / 30.0);
        world.insert_resource(clock);
        wux::test::bare_world_messages(world);
    }
};

}  // namespace wux::monsters::fixtures
