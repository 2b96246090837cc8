// The boss watch as far as the level shows it: the arena point is the
// level's boss place (locator kind 6); no boss critter exists yet.
#include "game/critters/critters.hpp"
#include "game/population/population.hpp"

namespace wux::critters {

namespace {

constexpr std::uint8_t BOSS_PLACE = 6;

}  // namespace

void watch_boss(engine::World& world) {
    BossWatch watch;
    if (const auto* level = world.get_resource<population::LevelPopulation>()) {
        for (const formats::Locator& l : level->population.locators) {
            if (l.code != BOSS_PLACE) continue;
            watch.arena = glm::vec3(l.position.x, l.position.y, l.position.z);
            break;
        }
    }
    if (auto* now = world.get_resource_mut<BossWatch>()) {
        *now = watch;
    } else {
        world.insert_resource(watch);
    }
}

void CrittersPlugin::build(engine::App& app) {
    app.insert_resource(BossWatch{});
    app.add_systems(engine::FixedUpdate, engine::system<&watch_boss>());
}

}  // namespace wux::critters
