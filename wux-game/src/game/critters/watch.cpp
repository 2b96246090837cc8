// The boss watch as far as the level shows it: with no critter level yet,
// the arena's anchor is the level's boss place (locator kind 6) and no boss
// critter is ever found.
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
            watch.anchor = glm::vec3(l.position.x, l.position.y, l.position.z);
            break;
        }
    }
    if (auto* now = world.get_resource_mut<BossWatch>()) {
        *now = watch;
    } else {
        world.insert_resource(watch);
    }
}

std::optional<boss_camera::Boss> BossWatch::boss() const {
    if (!in_state_one) return std::nullopt;
    return boss_camera::Boss{position, made_at, yaw, type_value, boss_dead};
}

void CrittersPlugin::build(engine::App& app) {
    app.insert_resource(BossWatch{});
    app.add_systems(engine::FixedUpdate, engine::system<&watch_boss>());
}

}  // namespace wux::critters
