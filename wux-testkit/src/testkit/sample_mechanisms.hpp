#pragma once
// Mechanism pieces of a level, written from the byte layout of a placement's
// parameters: triggers (and the movers on their nodes), rotators, item types
// and node trees, for the mechanisms' tests, benchmark and sample room.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "formats/world/population.hpp"
#include "formats/world/world.hpp"

namespace wux::testkit {

// A trigger placement's parameters: a node (none: stored as -1), the flag
// word, two heights in tenths, then one byte each: radius, extra, id, next id.
struct TriggerParams {
    std::optional<std::uint16_t> node{};
    std::uint16_t flags = 0;
    std::int16_t from = 0;
    std::int16_t to = 0;
    std::uint8_t radius = 0;
    std::uint8_t extra = 0xff;  // no sounds
    std::uint8_t id = 0;
    std::uint8_t next = 0;
};
std::array<std::uint8_t, 12> trigger_bytes(const TriggerParams& p);
// A rotator placement's parameters: node (i32), speed and limit (f32).
std::array<std::uint8_t, 12> rotator_bytes(std::int32_t node, float speed, float limit);

// A level population and node tree built piece by piece.
struct MechanismLevel {
    formats::Population population;
    std::vector<formats::WorldNode> nodes;

    // A node under `parent` (none: a root) at `offset` from it; its index.
    std::size_t add_node(std::string name, std::optional<std::size_t> parent, formats::Vec3 offset,
                         std::uint32_t flags = 0);
    // An item type of that class and subtype (one per pair); its index.
    std::uint16_t type_of(formats::ItemClass::Kind kind, std::int32_t subtype);
    // A trigger placement of that subtype at a place; its placement index.
    std::size_t add_trigger(std::int32_t subtype, formats::Vec3 at, const TriggerParams& p, std::uint8_t players = 0);
    std::size_t add_rotator(std::int32_t subtype, formats::Vec3 at, std::int32_t node, float speed, float limit);
    // An object animation of a node: a translation track rising by `rise` per
    // frame over `frames` frames (keys at 0 and frames - 1).
    void add_lift_animation(std::uint16_t node, std::int16_t frames, float rise);
    // A trigger camera locator numbered `number`; its index.
    std::size_t add_trigger_camera(std::int16_t number, formats::Vec3 at);
};

}  // namespace wux::testkit
