// Where the critters are drawn: each critter entity's transform between its
// pose at the start of the tick and its current one.
#include "engine/transform.hpp"
#include "game/critters/critters.hpp"
#include "game/player_state/player_state.hpp"
#include "game/tick/tick.hpp"

namespace wux::critters {

engine::Transform drawn_pose(const Critter& c, float between, float scale) {
    return tick::drawn_between(c.previous.first, c.previous.second, c.position, c.yaw, between, scale);
}

void interpolate(engine::World& world) {
    const auto* between = world.get_resource<tick::Between>();
    const auto* scale = world.get_resource<player_state::EnemyScale>();
    const float f = between ? between->value : 1.0f;
    const float s = scale ? scale->value : 1.0f;
    // Parts are no entities: their bones follow the root through the skeleton.
    world.query<const Critter, engine::Mut<engine::Transform>>().each(
        [&](engine::Entity, const Critter& c, engine::Mut<engine::Transform> t) {
            tick::place(t, drawn_pose(c, f, s));
        });
}

}  // namespace wux::critters
