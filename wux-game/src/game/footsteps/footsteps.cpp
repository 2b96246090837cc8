/*
 * Turns changes in a hero's animation into step sounds by comparing each fixed update's clip, time
 * and action with those kept from the update before. Step holds that memory; ended() decides
 * whether a step is due and for which action, foot() drops actions that don't step, and floor()
 * and sound() pick the sound's name. The system runs after the player tick, so it compares the
 * state that tick left behind. Without a level collision, water and stairs count as absent, while
 * metal can still be heard.
 */
#include "game/footsteps/footsteps.hpp"

#include <algorithm>

#include "engine/log.hpp"
#include "engine/messages.hpp"
#include "formats/world/collision.hpp"
#include "game/audio/audio.hpp"
#include "game/character/character.hpp"
#include "game/player/player.hpp"
#include "game/player_state/player_state.hpp"
#include "game/world/world.hpp"

namespace wux::footsteps {

// Going from WALK1 to WALK2 returns WALK1, the one just left. With action and clip unchanged, a
// time falling from 0.9 to 0.1 means a wrap and returns the current action. An equal time, as in a
// paused clip, gives nothing, and so does a new clip under the same action.
std::optional<actions::Action> ended(const Stride& old, const Stride& now) {
    if (now.action != old.action) return old.action;
    if (now.clip == old.clip && old.time > now.time) return now.action;
    return std::nullopt;
}

std::optional<Foot> foot(actions::Action action) {
    switch (action) {
        case code::SHOVE:
        case code::WALK1:
        case code::RUN1:
        case code::SHIELD_RUN: return Foot::First;
        case code::WALK2:
        case code::RUN2: return Foot::Second;
        default: return std::nullopt;
    }
}

// The order settles overlaps: an invulnerable hero standing in water on stairs splashes.
Floor floor(bool water, bool invulnerable, bool stairs) {
    if (water) return Floor::Water;
    if (invulnerable) return Floor::Metal;
    if (stairs) return Floor::Stairs;
    return Floor::Rock;
}

std::string_view sound(Foot f, Floor fl) {
    const bool first = f == Foot::First;
    switch (fl) {
        case Floor::Stairs: return first ? "S_STEPSTAIR1" : "S_STEPSTAIR2";
        case Floor::Metal: return first ? "S_STEPMET1" : "S_STEPMET2";
        case Floor::Water: return first ? "S_STEPWATER1" : "S_STEPWATER2";
        // Rock leaves the switch and shares the final return, which also covers a value outside
        // the enum.
        case Floor::Rock: break;
    }
    return first ? "S_STEPROCK1" : "S_STEPROCK2";
}

namespace {

bool in_water(const formats::LevelCollision& collision, const player::Player& hero) {
    const auto& p = hero.mover.position;
    const auto hit = collision.player_water(formats::Vec3(p[0], p[1], p[2]),
                                            formats::PlayerCollision{kWaterRadius, kWaterLeg, kWaterWaist, kWaterDrop});
    // Water counts when its surface is above the ground under the hero: a surface at 3.0 over
    // ground at 2.5 is wet, one at 2.0 is not.
    return hit && hit->point.y > hero.ground.first;
}

bool on_stairs(const formats::LevelCollision& collision, const player::Player& hero) {
    const std::optional<std::size_t> node = hero.ground.second;
    // An absent node, or an index beyond this collision's nodes, means no stairs. kind is a set of
    // flags, so 0x9 passes the test as well as 0x8.
    return node && *node < collision.nodes().size() && (collision.nodes()[*node].kind & kStairsNode) != 0;
}

}  // namespace

void Step::operator()(engine::World& world) {
    // Forgets entities that lost their player or animator. A stale stride would otherwise be
    // compared with new data if the entity gained them again.
    std::erase_if(strides, [&](const auto& entry) {
        return !world.get<player::Player>(entry.first) || !world.get<character::Animator>(entry.first);
    });
    const auto* ground = world.get_resource<world::LevelGround>();
    const formats::LevelCollision* collision = ground ? ground->collision.get() : nullptr;
    world.query<const player::Player, const character::Animator>().each(
        [&](engine::Entity e, const player::Player& hero, const character::Animator& animator) {
            const Stride now{animator.clip, animator.time, hero.actions.action};
            auto it = std::find_if(strides.begin(), strides.end(), [&](const auto& s) { return s.first == e; });
            if (it == strides.end()) {
                // A hero seen for the first time has nothing to compare with, so no sound is due
                // yet.
                strides.emplace_back(e, now);
                return;
            }
            // The new stride is stored before the early returns below. If a silent update skipped
            // this, the next one would compare against old data and could report a step twice.
            const Stride old = std::exchange(it->second, now);
            const std::optional<actions::Action> due = ended(old, now);
            if (!due) return;
            const std::optional<Foot> f = foot(*due);
            if (!f) return;
            if (hero.special_bits & player_state::power::kLevitate) return;
            const bool water = collision && in_water(*collision, hero);
            const bool metal = (hero.armour_bits & player_state::power::kInvulnerable) != 0;
            const bool stairs = collision && on_stairs(*collision, hero);
            const std::string_view name = sound(*f, floor(water, metal, stairs));
            engine::log::debug("footsteps", "{} ends: {}", actions::name(*due), name);
            engine::write_if_registered(world,
                                        audio::PlaySoundAt{std::string(name), hero.mover.position, true, kStepVolume});
        });
}

void FootstepsPlugin::build(engine::App& app) {
    app.add_systems(engine::FixedUpdate,
                    engine::system("footsteps::step", Step{}).after(player::PlayerTick).writes<audio::PlaySoundAt>());
}

}  // namespace wux::footsteps
