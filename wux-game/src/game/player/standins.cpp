// Stand-ins for what the hero tick asks of modules that are not built yet:
// the message box and tower scenes, the boss
// critters, the monsters' level tuning, the target search and hints, and the
// blows, contact powers, strikes, grabs and going out that answer to the
// hero. Each gives the quiet answer (no camera, nothing holds input, no
// target found, no blow) so that the tick stays honest; their owners replace
// this file.
#include "game/player/player.hpp"

namespace wux::player {

bool others_hold_input(const engine::World&) { return false; }
std::optional<Vec3> critter_focus(const engine::World&) { return std::nullopt; }
std::int32_t monster_level(const engine::World&) { return -1; }
std::optional<combat::Found> search_within(const engine::World*, Vec3, float, float) { return std::nullopt; }
void show_hint(const HeroTick&, std::size_t, std::uint8_t) {}

BlowsTaken take_blows(Player& hero, character::Animator&, Intent, const HeroTick&) {
    hero.pending_blows = {};
    hero.pending_stun.reset();
    return {};
}
Contact touch(Player&, const combat::Found*, const BlowsTaken&, Intent&, const HeroTick&) { return {}; }
bool go_out(Player& hero, const HeroTick&) {
    hero.pending_blows = {};
    hero.pending_stun.reset();
    return true;
}
void step_death_light(Player&) {}
void hold_grabbed(Player& hero, character::Animator&) {
    hero.mover.knockback = {};
    hero.pending_blows = {};
}
void land_throw(Player& hero, const HeroTick&) { hero.throw_state = NOT_THROWN; }
void check_landing(Player&) {}
actions::Switch shield_action(const Player&, actions::Switch next) { return next; }
void strike(Player& hero, character::Animator&, actions::Strike bits, actions::Action, const std::optional<combat::Found>&,
            Vec3, float, std::uint32_t, const HeroTick& tick) {
    if (bits & actions::strike::STEP_STARTS) hero.attack_started = tick.now;
}

}  // namespace wux::player
