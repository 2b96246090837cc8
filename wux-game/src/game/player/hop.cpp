// The hop test driver: WUX_HOPS teleports the heroes from point to point.
#include <cstdlib>

#include "engine/log.hpp"
#include "formats/bytes.hpp"
#include "game/files/files.hpp"
#include "game/online/online.hpp"
#include "game/player/systems.hpp"
#include "game/population/population.hpp"
#include "game/world/world.hpp"

namespace wux::player {

// Cuts the text at semicolons. A piece from which parse_warp does not give exactly three numbers
// is dropped without a message, so hop indexes count the kept points.
std::vector<Vec3> parse_hops(std::string_view text) {
    std::vector<Vec3> out;
    while (true) {
        const std::size_t semi = text.find(';');
        const std::vector<float> n = parse_warp(text.substr(0, semi));
        if (n.size() == 3) out.push_back({n[0], n[1], n[2]});
        if (semi == std::string_view::npos) return out;
        text.remove_prefix(semi + 1);
    }
}

// An absent, unreadable or zero value gives 120, which is four seconds at 30 ticks a second. Zero
// is refused because every hop would then be due at once.
std::uint64_t parse_hop_ticks(std::optional<std::string_view> text) {
    if (!text) return 120;
    const auto n = files::parse_u64(*text);
    return n && *n != 0 ? *n : 120;
}

void Hop::operator()(engine::World& world) {
    const auto* population = world.get_resource<population::LevelPopulation>();
    const auto* ground = world.get_resource<world::LevelGround>();
    if (!population || !ground || !ground->collision) return;
    // The environment is read once, on the first tick that has a level with collision, and the
    // hops are tied to that level's name.
    if (!state_) {
        State s;
        if (const char* v = std::getenv("WUX_HOPS"); v && valid_utf8(v)) s.hops = parse_hops(v);
        const char* t = std::getenv("WUX_HOP_TICKS");
        s.ticks = parse_hop_ticks(t && valid_utf8(t) ? std::optional<std::string_view>(t) : std::nullopt);
        s.level = population->name;
        state_ = std::move(s);
    }
    State& s = *state_;
    // In another level the hops pause; s.next is kept, so they go on if the first level comes
    // back.
    if (population->name != s.level || s.next >= s.hops.size()) return;
    const auto* lockstep = world.get_resource<online::Lockstep>();
    const auto* controls = world.get_resource<Controls>();
    const std::uint64_t now = lockstep && lockstep->running ? lockstep->tick : controls ? controls->tick : 0;
    // Saturating: a huge WUX_HOP_TICKS must not wrap round to an early hop.
    const std::uint64_t k = s.next + 1;
    // Hop k is due at tick k * ticks: with 120, at 120, 240 and so on. Overdue hops are made one
    // per call.
    if (s.ticks > UINT64_MAX / k || now < k * s.ticks) return;
    const Vec3 p = s.hops[s.next];
    // Counted before the floor test, so a point without a floor is skipped and not tried again.
    const std::size_t index = s.next++;
    const auto floor = ground->collision->player_floor_height(formats::Vec3(p[0], p[1], p[2]), 1.5f);
    if (!floor) {
        engine::log::warn("player", "WUX_HOPS: no floor a player stands on under hop {} [{}, {}, {}]", index, p[0],
                          p[1], p[2]);
        return;
    }
    // The height is the floor's, not the one given, and every hero lands on the same point with
    // its facing kept.
    world.query<Player>().each([&](Player& hero) { hero.teleport({p[0], *floor, p[2]}, hero.mover.facing); });
    engine::log::debug("player", "hop {} to [{}, {}, {}]", index, p[0], *floor, p[2]);
}

}  // namespace wux::player
