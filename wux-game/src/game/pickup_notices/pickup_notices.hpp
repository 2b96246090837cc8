#pragma once
// Pick-up plates: every pick-up slides a small plate with a picture of what
// was taken up out of the bottom of the screen in its hero's column; it
// stays a moment and sinks back. Separately, the announcer tells a hero how
// many runestones it holds whenever its set of runestones grows.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/app.hpp"
#include "engine/messages.hpp"

namespace wux::pickup_notices {

// A plate for the hero of `slot`: the item's subtype (1 gold, 2 keys, 3
// food, 4 potions, 5-9 powers, 10 runestone, 13 legend item, 15 crystal, 16
// gargoyle piece) and the amount the item gave.
struct PickupNotice {
    std::size_t slot = 0;
    std::uint32_t subtype = 0;
    std::int32_t value = 0;
    bool operator==(const PickupNotice&) const = default;
};

enum class PlateState : std::uint8_t { New = 0, Rising = 1, Holding = 2, Falling = 3 };

// Screen units and sixtieths of a second.
inline constexpr float kPlateStart = 384.0f;  // just below the screen's foot
inline constexpr float kPlateTop = 304.0f;    // where a plate holds
inline constexpr float kPlateGone = 400.0f;   // a falling plate this low is removed
inline constexpr float kPlateHold = 90.0f;
inline constexpr std::size_t kMostPlates = 24;  // per slot

struct Plate {
    PlateState state = PlateState::New;
    float timer = 0.0f;        // left while holding
    std::string_view picture;  // one of the fixed picture names
    float y = kPlateStart;     // the plate's top
    bool operator==(const Plate&) const = default;

    // Advances the plate by `d` sixtieths of a second; false once it is gone.
    static bool step(Plate& plate, float d);
};

// Per party slot, oldest first.
struct Plates {
    std::array<std::vector<Plate>, 4> slots{};
};

// The plate's picture; none for a subtype without one. `coins`: a secret level.
std::optional<std::string_view> picture(std::uint32_t subtype, std::int32_t value, bool coins);

// The announcer's lines for a hero now holding `n` runestones.
std::vector<std::string> count_lines(std::uint32_t n);

// Post-update: new plates from the frame's notices, their movement and drawing.
class ShowPlates {
public:
    void operator()(engine::World& world);

private:
    engine::MessageReader<PickupNotice> notices_;
    std::array<bool, 4> alive_{};
};

// Fixed update, after the items: announces a hero's runestone count when it grows.
class CountRunestones {
public:
    void operator()(engine::World& world);

private:
    struct Memory {
        std::uint8_t class_index = 0;  // 255: not one of the seventeen
        bool guide = false;
        std::uint32_t bits = 0;
        std::uint32_t ticks = 0;  // since the memory was (re)started
    };
    std::array<std::optional<Memory>, 4> memory_{};
};

// Registers PickupNotice and Plates, the plates' drawing and the runestone count.
struct PickupNoticesPlugin {
    void build(engine::App& app) const;
};

}  // namespace wux::pickup_notices
