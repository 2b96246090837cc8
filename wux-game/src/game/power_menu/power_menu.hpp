#pragma once
// The in-game power menu: with the D-pad a player opens a small menu in its
// column during play, steps through the powers its hero holds and switches
// the highlighted one on or off. It steps in the fixed tick (every machine
// steps every hero's menu from the same presses) and is drawn every frame.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/app.hpp"
#include "game/audio/audio.hpp"
#include "game/player_state/record.hpp"

namespace wux::power_menu {

enum class State : std::uint8_t { Closed = 0, Opening = 1, Open = 2, Closing = 3 };
std::string_view state_name(State s);

// The hero pad's D-pad bits.
inline constexpr std::uint32_t kLeft = 1u << 28;
inline constexpr std::uint32_t kRight = 1u << 29;
inline constexpr std::uint32_t kUp = 1u << 30;
inline constexpr std::uint32_t kDown = 1u << 31;
inline constexpr std::uint32_t kDPad = kLeft | kRight | kUp | kDown;

// Opening and closing grow by this much a tick up to kFull.
inline constexpr float kStep = 8.0f;
inline constexpr float kFull = 128.0f;
// The menu offers power slots 0 to 9; the last slot is never offered.
inline constexpr std::size_t kOffered = 10;

struct PowerMenu {
    std::optional<std::size_t> cursor;
    float progress = 0.0f;
    float clock = 0.0f;  // two a tick while the slot has a member: the glow's pulse
    State state = State::Closed;
    bool operator==(const PowerMenu&) const = default;
};

struct PowerMenus {
    std::array<PowerMenu, 4> menus{};
};

// The next non-empty slot going down (previous) or up (next) from the
// cursor, wrapping over the offered slots; none when every one is empty.
std::optional<std::size_t> previous(const player_state::PlayerState& hero, std::optional<std::size_t> cursor);
std::optional<std::size_t> next(const player_state::PlayerState& hero, std::optional<std::size_t> cursor);

// One slot's tick: its presses, the switched power and the menu sounds.
void run_menu(PowerMenu& menu, std::uint32_t pad, player_state::PlayerState& hero,
              std::vector<audio::PlaySoundAt>& sounds);

// The power's name in the menu; none for a kind without a name.
std::optional<std::string_view> power_name(std::int32_t kind, std::uint32_t value);

// A held slot goes On, an On slot Off; an empty slot is left alone.
void toggle_power(player_state::PlayerState& hero, std::size_t slot);

// The glow's alpha at this clock.
float glow_alpha(float clock);

void run(engine::World& world);   // fixed update, after PlayerTick
void draw(engine::World& world);  // post-update

struct PowerMenuPlugin {
    void build(engine::App& app) const;
};

}  // namespace wux::power_menu
