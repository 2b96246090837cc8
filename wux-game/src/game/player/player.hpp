#pragma once

// The hero module's public face: its plug-in, the hero's component, its
// tick's order, the pad presses the power menu takes, the messages others
// send to heroes, where the party stood when play was interrupted, and
// whether another module holds the heroes' input.
// The module's own systems and helpers are in game/player/systems.hpp.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/world.hpp"
#include "game/actions/actions.hpp"
#include "game/character/character.hpp"
#include "game/effects/effects.hpp"
#include "game/first_person/first_person.hpp"
#include "game/flash/flash.hpp"
#include "game/going_out/going_out.hpp"
#include "game/locomotion/locomotion.hpp"
#include "game/party/party.hpp"

namespace wux::engine {
class App;
}

namespace wux::player {

using Vec3 = std::array<float, 3>;

// A pose: where a hero stands and which way it faces.
struct Spot {
    Vec3 position{};
    float facing = 0.0f;
    bool operator==(const Spot&) const = default;
};

// Where the party stood when play was interrupted for the select screen.
struct Resume {
    std::string level;
    std::array<std::optional<Spot>, party::kSlots> spots{};
    bool used = false;

    bool holds(std::string_view level_name) const;
};

// Whether another module holds every hero's input this tick: an open scroll
// box (and the few steps after it closes), or the wizard's scene.
bool others_hold_input(const engine::World& world);

// The heroes' per-tick control (fixed update) and their spawning at level
// start (update).
enum class PlayerSets : std::uint8_t { PlayerTick, PlayerSpawn };
inline constexpr PlayerSets PlayerTick = PlayerSets::PlayerTick;
inline constexpr PlayerSets PlayerSpawn = PlayerSets::PlayerSpawn;

// Held by a monster or a boss.
struct Grab {
    engine::Entity holder;
    Vec3 offset{};    // in the holder's space
    Vec3 position{};  // where the hero was taken
    bool operator==(const Grab&) const = default;
};

inline constexpr std::uint8_t kNotThrown = 0xff;

// The synced part of a hero's body: what a sync point carries (with the
// animator's clip) and the heroes' sync hash covers.
struct SyncedBody {
    std::uint32_t held = 0;  // the previous tick's button word
    effects::MagicState magic;
    locomotion::Mover mover;
    std::pair<float, std::optional<std::size_t>> ground{0.0f, std::nullopt};  // floor height, face stood on
    std::pair<Vec3, float> previous{};                                        // pose at the start of the tick
    actions::ActionState actions;
    actions::Action request = 0;
    std::pair<std::size_t, float> last_clip{0, 0.0f};
    std::uint32_t idle_ticks = 0;
    first_person::Look look;
    float move_factor = 1.0f;
    std::array<bool, 2> death_hand{false, false};
    std::pair<bool, bool> halo{false, false};
    double stun_until = 0.0;
    bool came_round = false;
    float turbo = 0.0f;
    float turbo_cost = 0.0f;
    double attack_started = 0.0;
    std::optional<going_out::GoingOut> going_out;
    std::optional<going_out::DeathLight> light;

    bool operator==(const SyncedBody&) const = default;
};

// A hero in the level: the synced body, then what stays on each machine
// (rebuilt from class, powers and level, or reset at a sync point).
struct Player : SyncedBody {
    std::size_t slot = 0;
    std::optional<Grab> grab;
    std::optional<std::size_t> hand_node;
    std::optional<std::size_t> class_index;
    std::optional<std::pair<std::size_t, Vec3>> wall_hit;  // collision node touched, touch point
    std::vector<std::pair<engine::Entity, double>> struck;
    std::optional<float> pending_stun;
    float throw_damage = 0.0f;
    std::uint8_t throw_state = kNotThrown;
    std::pair<Vec3, float> safe_spot{};
    float strength = 0.0f;
    float armour = 0.0f;
    float base_speed = 0.0f;
    std::uint32_t weapon_bits = 0;
    std::uint32_t armour_bits = 0;
    std::uint32_t special_bits = 0;
    // Powers in force that act on what meets the hero (0x102: the reflect
    // shield that turns missiles, raised by the reflective armour).
    std::uint16_t active_bits = 0;
    float size = 1.0f;
    struct Blows {
        float damage = 0.0f;
        std::uint32_t flags = 0;
        Vec3 push{};
        bool operator==(const Blows&) const = default;
    } pending_blows;
    float radius = 1.5f;
    flash::Flash flash;
    flash::Flash chrome_flash;
    character::BodyLook body_look;
    bool milder_factors = false;
    bool teleported = false;

    // What the class entry gives a newly spawned hero.
    struct ClassValues {
        std::optional<std::size_t> class_index;
        std::optional<std::size_t> hand_node;
        float strength = 11.0f;
        float armour = 0.0f;
        float speed = 8.0f;
        float radius = 1.5f;
    };
    // A hero standing at its spawn pose, in READY, idle, nothing pending.
    static Player spawned(std::size_t slot, Vec3 position, float facing, const ClassValues& values);

    // The class index with the alternate classes (8..15) folded onto 0..7.
    std::optional<std::size_t> base_class() const;
    // Puts the hero at a pose at once, without blending from the old one.
    void teleport(Vec3 position, float facing);
    // Which death-hand flag turns a monster's blow back on it: the vampire's
    // (HealthVamp) before the turn's (HandOfDeath).
    enum class Turns : std::uint8_t { No, Turn, Vampire };
    Turns turns_blows() const {
        if (death_hand[1]) return Turns::Vampire;
        return death_hand[0] ? Turns::Turn : Turns::No;
    }
    // A blow landed between ticks: through the damage formula into the
    // pending blows (applied by the hero's next tick). The damage taken;
    // negative heals, and is not recorded.
    float take_blow(std::uint32_t flags, Vec3 push, float amount);
};

// Per slot, the buttons newly pressed in the fixed ticks since the power menu
// last took them.
struct HeroPad {
    std::array<std::uint32_t, party::kSlots> pressed{};
};

// Monsters and critters seize, throw and let go of heroes by message.
struct GrabHero {
    engine::Entity hero;
    engine::Entity holder;
    Vec3 offset{};    // in the holder's own space
    Vec3 position{};  // where to draw the hero when the holder has no world transform
};
struct ThrowHero {
    engine::Entity hero;
    float damage = 0.0f;  // taken on landing
    Vec3 velocity{};      // units per second
};
struct ReleaseHero {
    engine::Entity hero;
};

// The hero module's plug-in: the 30 Hz fixed clock, the inputs and their
// gathering before the hero tick, the powers applied after the power timers
// and the pose between ticks.
struct PlayerPlugin {
    void build(engine::App& app);
};
}  // namespace wux::player
