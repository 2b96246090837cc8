/*
 * Turns grab, throw and release messages into state on the heroes they name. A grab cancels a
 * throw under way; a throw ends the hold and sets throw_state to 0, from which
 * take_pending_blows() starts the flight.
 */
#include "game/player/systems.hpp"

namespace wux::player {

void TakeGrabs::operator()(engine::World& world) {
    for (const GrabHero& g : grabs_.read(world)) {
        if (Player* p = world.get_mut<Player>(g.hero)) {
            p->grab = Grab{g.holder, g.offset, g.position};
            p->throw_state = kNotThrown;
        }
    }
    for (const ThrowHero& t : throws_.read(world)) {
        if (Player* p = world.get_mut<Player>(t.hero)) {
            p->grab.reset();
            p->mover.knockback = t.velocity;
            p->throw_damage = t.damage;
            p->throw_state = 0;
        }
    }
    for (const ReleaseHero& r : releases_.read(world)) {
        if (Player* p = world.get_mut<Player>(r.hero)) p->grab.reset();
    }
}

}  // namespace wux::player
