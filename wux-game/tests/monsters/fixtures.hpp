#pragma once
// Small fixtures of the monster tests: a monster level with bare models for
// the pairs asked for, and a world on the heroes' test course with a play
// camera, heroes and generators.
#include <memory>
#include <utility>

#include "engine/engine.hpp"
#include "formats/world/collision.hpp"
#include "formats/world/world.hpp"
#include "game/generators/generators.hpp"
#include "game/monsters/monsters.hpp"
#include "game/play_camera/play_camera.hpp"
#include "game/player/player.hpp"
#include "game/world/world.hpp"
#include "testkit/hero_course.hpp"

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

    // The camera's eye at (-10, 0, -50) looking along +z.
    explicit CourseWorld(MonsterLevel level) {
        world.insert_resource(world::LevelGround{course()});
        world.insert_resource(std::move(level));
        play_camera::PlayCamera camera;
        camera.rig.target = {-10.0f, 0.0f, 10.0f};
        camera.rig.distance = 60.0f;
        world.insert_resource(std::move(camera));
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
        generators::tick_placed(world);
        world.apply_commands();
    }
    // The monsters in spawn order.
    std::vector<const Monster*> monsters() {
        std::vector<const Monster*> out;
        world.query<const Monster>().each([&](engine::Entity, const Monster& m) { out.push_back(&m); });
        return out;
    }
};

}  // namespace wux::monsters::fixtures
