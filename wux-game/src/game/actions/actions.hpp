#pragma once
// What a hero does at a moment: one action code, whose name is also the name
// of the clip that plays it; the hero's action record; and what changing the
// action releases (a blow lands, a shot leaves, a breath starts).
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace wux::actions {

// An action code, 0..148. Codes above 148 are named "READY" wherever a name is printed.
using Action = std::uint8_t;
inline constexpr Action kLastAction = 148;

// The clip name of an action.
std::string_view name(Action a);
// Codes the game's rules name.
namespace code {
inline constexpr Action ATTFIREL = 103;
inline constexpr Action ATTFIRELR = 104;
inline constexpr Action SSHOT1 = 107;
inline constexpr Action ATTBREATHE = 110;
inline constexpr Action ATTCHOP = 112;
}  // namespace code
// Its group: 1 defend, 2 power attack, 3 quick attack, 4 directional quick
// attack, 5 spin, 6 step, 7 strafe attack, 8 low attack, 9 throw, 10 power
// throw and fire, 11 special, 12 combo, 0 anything else.
std::uint8_t category(Action a);

// Bits released by a change of action.
using Strike = std::uint32_t;
namespace strike {
inline constexpr Strike kStepStarts = 0x1;
inline constexpr Strike kQuickSwing = 0x2;
inline constexpr Strike kSlowSwing = 0x4;
inline constexpr Strike kLowKick = 0x8;
inline constexpr Strike kPowerSwing = 0x10;
inline constexpr Strike kStrafeOrThrow = 0x100;
inline constexpr Strike kSuperShot = 0x800;
inline constexpr Strike kPowerThrow = 0x1000;
inline constexpr Strike kFireLeft = 0x2000;
inline constexpr Strike kFireRight = 0x4000;
inline constexpr Strike MAGIC = 0x20000;
inline constexpr Strike POTION = 0x40000;
inline constexpr Strike kBreath = 0x1000000;
inline constexpr Strike kChop = 0x2000000;

constexpr Strike melee(Strike s) { return s & 0xfe; }
constexpr Strike projectile(Strike s) { return s & 0xff00; }
}  // namespace strike

// Where the nearest target lies (a bit set, filled by the hero's intent).
using Range = std::uint32_t;

// What the action machine decides for the next action, and when it may take
// effect (kind 0: the clip changes or has finished; 1: finished and changed;
// 2: finished; 3: always).
struct Switch {
    Action action = 0;
    std::uint8_t kind = 0;
    float blend = 0.0f;    // seconds of cross-fade; only a return to READY blends
    bool restart = false;  // the same clip again from its start once it has finished
    bool operator==(const Switch&) const = default;
};
bool applies(std::uint8_t kind, bool finished, bool changed);

// What the action machine weighs besides the action record.
struct Asked {
    Action request = 0;
    float clip_time = 0.0f;   // frames into the clip playing
    bool came_round = false;  // the clip has finished or wrapped since it started
    std::uint16_t magic_flags = 0;
    std::optional<std::size_t> base_class{};
    Action low_attack = 79;  // 80 when the model has ATTLOW2
};

// (turn factor, speed factor) of an action.
std::pair<float, float> factors(Action a, std::optional<std::size_t> base_class);

// The hero's action record; also part of its synced body.
struct ActionState {
    Action action = 0;
    std::uint32_t latched = 0;  // buttons ORed since attack or power went down; 0 while neither is held
    std::uint32_t edges = 0;    // buttons that changed against `latched` during the current attack
    std::uint32_t combo = 0;    // chained attack steps so far
    Range range = 0;
    float target_angle = 0.0f;  // radians relative to the facing, -pi..pi

    bool operator==(const ActionState&) const = default;

    // Once per tick, before blows are applied: `raw` is the tick's button
    // word, `buttons` the same masked with 0xf0ffff01.
    void observe_buttons(std::uint32_t buttons, std::uint32_t raw);
    // Changes the action; returns what the change releases. `base_class` is
    // the hero's class index folded onto 0..7, when known.
    Strike switched(Action to, std::optional<std::size_t> base_class);
    // The action machine: the next action and when it may start, from the
    // current action and the request. Resets `combo` when the current action
    // does not chain.
    Switch next(const Asked& asked);

    static constexpr std::string_view ron_name = "ActionState";
    static void fields(auto& s, auto& v) {
        v("action", s.action);
        v("latched", s.latched);
        v("edges", s.edges);
        v("combo", s.combo);
        v("range", s.range);
        v("target_angle", s.target_angle);
    }
};

}  // namespace wux::actions
