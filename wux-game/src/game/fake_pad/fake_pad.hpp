#pragma once
// The scripted virtual gamepad (WUX_FAKE_PAD): a pad plugged into the
// engine's gamepad input that plays a script of presses and stick settings
// frame by frame, so that automated runs drive the game as a player with a
// real pad would. Optionally its player joins the party at once.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/app.hpp"
#include "engine/input/input.hpp"

namespace wux::fake_pad {

// One scripted action: a button, or a stick set to (x, y) with y growing upward.
struct Stick {
    bool right = false;
    float x = 0.0f;
    float y = 0.0f;
    bool operator==(const Stick&) const = default;
};
enum class Button : std::uint8_t { South, East, North, West, LB, LT, RB, RT, Select, Start, Up, Down, Left, Right };
using Act = std::variant<Button, Stick>;

struct Item {
    Act act;
    std::uint64_t from = 0;
    std::uint64_t to = 0;
    bool operator==(const Item&) const = default;
};

struct FakePad {
    std::vector<Item> script;
    std::uint64_t at = 10;  // frame of connection
    std::optional<engine::Entity> pad;
    std::uint64_t frame = 0;
};

// The script; unknown actions are logged and dropped, malformed items dropped silently.
std::vector<Item> parse_script(std::string_view text);
// WUX_FAKE_PAD_AT: the connection frame, 10 when it does not parse.
std::uint64_t parse_at(std::string_view text);

// The connection id the engine knows the virtual pad by.
inline constexpr std::uint32_t kPadId = 0x7FFF'FFF0u;
inline constexpr std::string_view kPadName = "Scripted pad";

// One frame of the pad: connects it on its frame (and lets its player
// join), then presses and releases what the script says.
void drive(engine::World& world);

// Off unless WUX_FAKE_PAD is set: then inserts FakePad and runs `drive` in
// pre-update.
struct FakePadPlugin {
    void build(engine::App& app);
};

}  // namespace wux::fake_pad
