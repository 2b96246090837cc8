#include "testkit/mechanism_room.hpp"

#include <cmath>

#include "testkit/class_folders.hpp"
#include "testkit/population_banks.hpp"
#include "testkit/sample_cameras.hpp"
#include "testkit/sample_mechanisms.hpp"
#include "testkit/world_writer.hpp"

namespace wux::testkit {

namespace {

namespace b = mechanism_blocks;

constexpr std::int32_t kTriggerClass = 5;
constexpr std::int32_t kRotatorClass = 12;
// Trigger kinds: a plain one (its mover rides on and does not latch), a
// lever (an on switch that latches) and a bridge (a fading mover).
constexpr std::int32_t kPlainKind = 5;
constexpr std::int32_t kLeverKind = 23;
constexpr std::int32_t kBridgeKind = 20;
constexpr std::int32_t kTurnsOnce = 2;  // a rotator kind: turns to its limit once touched
// Mover sounds (the parameter byte): the realm's trap sound as the on bit
// rises (a mover that does not latch never keeps its moving bit from one
// tick to the next, so a loop would never start), and a stone door's loop.
constexpr std::uint8_t kTrapSound = 11;
constexpr std::uint8_t kStoneLoop = 4;
constexpr std::uint32_t kBurstingNode = 0x50000;
constexpr std::uint8_t kLeverId = 2;
constexpr float kTwoTurns = 12.566371f;

constexpr std::uint16_t rgb(int r, int g, int b) { return std::uint16_t(0x8000 | r << 10 | g << 5 | b); }

// An item type touched within `radius` (a cylinder kind 1 shape).
ItemTypeSpec touched_type(std::int32_t class_code, std::int32_t subtype, std::string name, float radius) {
    ItemTypeSpec t;
    t.class_code = class_code;
    t.subtype = subtype;
    t.name = std::move(name);
    t.flag_bytes = {1, 0, 0, 0};
    t.floats = {radius, 2.0f, radius, radius};
    return t;
}

PlacementSpec placed(std::uint16_t type, glm::vec3 at, const std::array<std::uint8_t, 12>& params) {
    PlacementSpec p;
    p.item_type = type;
    p.position = at;
    p.params = params;
    return p;
}

void add_mechanisms(PopulationSpec& pop, const std::vector<std::size_t>& nodes) {
    const auto node = [&](std::size_t block) { return std::uint16_t(nodes[block]); };
    const auto type = [&](ItemTypeSpec t) {
        pop.types.push_back(std::move(t));
        return std::uint16_t(pop.types.size() - 1);
    };
    const std::uint16_t plate = type(touched_type(kTriggerClass, kPlainKind, "PLATE", 1.2f));
    const std::uint16_t lever = type(touched_type(kTriggerClass, kLeverKind, "LEVER", 0.5f));
    const std::uint16_t bridge_plate = type(touched_type(kTriggerClass, kBridgeKind, "PLATE", 1.2f));
    const std::uint16_t pivot = type(touched_type(kRotatorClass, kTurnsOnce, "PIVOT", 3.5f));
    // The plate on the lift: the lift rises while a hero stands on it
    // (radius 1.5) and sinks back once nobody does.
    pop.placements.push_back(placed(plate, {0.0f, 0.1f, -7.0f},
                                    trigger_bytes({.node = node(b::kLift),
                                                   .from = 0,
                                                   .to = std::int16_t(kLiftRise * 10),
                                                   .radius = 3,
                                                   .extra = kTrapSound,
                                                   .id = 1})));
    // The lever: touched once, the door sinks into the floor and stays down.
    pop.placements.push_back(
        placed(lever, {-12.0f, 0.0f, -4.0f},
               trigger_bytes(
                   {.node = node(b::kDoor), .from = 0, .to = -52, .radius = 4, .extra = kStoneLoop, .id = kLeverId})));
    // The bridge's head on the ledge: the bridge shows while a hero is on the
    // ledge (within 4 of the plate) or on the bridge, with the realm's opening
    // and closing sounds. It takes 16 ticks to fade in, and stands solid
    // only then.
    pop.placements.push_back(placed(bridge_plate, {0.0f, kLedgeTop, 0.5f},
                                    trigger_bytes({.node = node(b::kBridge), .radius = 8, .extra = 0, .id = 3})));
    // Two camera path points along the middle, both looking along +Z, so the
    // camera keeps its heading from the start to the landing.
    for (const float z : {-12.0f, 12.0f}) {
        LocatorSpec l;
        l.code = kPathPoint;
        l.position = {0.0f, 0.0f, z};
        l.rotation = {0.5f, 3.14159265f, 0.0f};
        pop.locators.push_back(l);
    }
    // The lever's camera point (numbered with its id): a cut of 5 x 6 fields
    // that watches the door go down.
    {
        const glm::vec3 from{-6.0f, 9.0f, -9.0f}, to{-16.0f, 1.0f, 2.0f};
        const glm::vec3 d = to - from;
        LocatorSpec cut;
        cut.code = kCutPoint;
        cut.tag = 5;
        cut.slot = kLeverId;
        cut.position = from;
        cut.rotation = {std::atan2(-d.y, std::hypot(d.x, d.z)), std::atan2(d.x, d.z), 0.0f};
        pop.locators.push_back(cut);
    }
    // The turntable turns twice once a hero steps on it.
    pop.placements.push_back(
        placed(pivot, {12.5f, 0.3f, -6.0f}, rotator_bytes(std::int32_t(node(b::kTurntable)), 0.03f, kTwoTurns)));
}

}  // namespace

RoomLevel mechanism_room() {
    RoomLevel r{.half = 24.0f,
                .cameras = false,
                .colour = rgb(22, 18, 12),
                .texture_size = 32,
                .props = 0,
                .items = 0,
                .prop_flags = 0,
                .scenery = true};
    // Steel, moss-grown stone, wood, grey stone, red paint.
    r.block_colours = {rgb(11, 13, 17), rgb(10, 16, 8), rgb(19, 11, 5), rgb(15, 14, 13), rgb(24, 7, 4)};
    const auto colour = [&](std::size_t k) { return block_binding(r, k); };
    r.blocks = {
        {.name = "lift",
         .at = {0.0f, -3.2f, -7.0f},
         .size = {4.0f, 3.3f, 4.0f},
         .moving = true,
         .wall_gap = 0.6f,
         .texture = colour(0)},
        {.name = "ledge", .at = {0.0f, 0.0f, -1.0f}, .size = {10.0f, kLedgeTop, 8.0f}, .texture = colour(1)},
        {.name = "landing", .at = {0.0f, 0.0f, 16.5f}, .size = {10.0f, kLedgeTop, 15.0f}, .texture = colour(1)},
        {.name = "bridge",
         .at = {0.0f, kLedgeTop - 0.4f, 6.0f},
         .size = {3.0f, 0.4f, 6.0f},
         .moving = true,
         .walls = false,
         .texture = colour(2)},
        {.name = "door",
         .at = {-16.0f, 0.0f, 2.0f},
         .size = {4.0f, 5.0f, 0.6f},
         .moving = true,
         .floor = false,
         .texture = colour(2)},
        {.name = "stub_left", .at = {-21.0f, 0.0f, 2.0f}, .size = {6.0f, 5.0f, 0.6f}, .texture = colour(3)},
        {.name = "stub_right", .at = {-11.0f, 0.0f, 2.0f}, .size = {6.0f, 5.0f, 0.6f}, .texture = colour(3)},
        {.name = "turntable",
         .at = {12.5f, 0.0f, -6.0f},
         .size = {7.0f, 0.3f, 7.0f},
         .moving = true,
         .walls = false,
         .texture = colour(0)},
        // Swells over 44 ticks, bursts and starts again.
        {.name = "keg",
         .at = {12.0f, 0.0f, 10.0f},
         .size = {1.6f, 2.0f, 1.6f},
         .moving = true,
         .floor = false,
         .walls = false,
         .node_flags = kBurstingNode,
         .texture = colour(4),
         .animation = std::pair{ClipEntrySpec{0x0700, {}, full_keys(45, {0, 44}, {{1, 1, 1}, {1.4f, 1.6f, 1.4f}}), {}},
                                std::int16_t(45)}},
    };
    r.mechanisms = add_mechanisms;
    return r;
}

void add_mechanism_room(GameCopy& copy) {
    add_level_files(copy, kMechanismRoom, room_level(mechanism_room()));
    BankSpec bank;
    bank.textures = {{"lever", rgb(24, 6, 4), rgb(14, 14, 14)},
                     {"brass", rgb(27, 21, 8), rgb(20, 15, 5)},
                     {"iron", rgb(18, 18, 20), rgb(10, 10, 12)}};
    bank.objects = {box("LEVER", {0.4f, 1.6f, 0.4f}, 0), box("PLATE", {2.6f, 0.12f, 2.6f}, 1),
                    box("PIVOT", {0.8f, 0.8f, 0.8f}, 2)};
    add_bank(copy, std::string("ITEMS/") + kMechanismRoom, write_bank(bank));
    // The realm's bank: the keg's burst of fire.
    add_burst_bank(copy, "ITEMS/levelI", "WORLD_EXP");
}

}  // namespace wux::testkit
