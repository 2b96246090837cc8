#pragma once
// The steps of the mechanisms tick over plain inputs, for the system and its
// tests.
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "game/audio/audio.hpp"
#include "game/effects/effects.hpp"
#include "game/items/items.hpp"
#include "game/mechanics/mechanics.hpp"
#include "game/message_box/message_box.hpp"
#include "game/play_camera/play_camera.hpp"

namespace wux::mechanics {

// A live hero of an occupied slot, as the tick's touches see it.
struct TouchingHero {
    std::uint8_t bit = 0;
    formats::Vec3 position{0.0f};
    float radius = 1.5f;
    float half_height = 2.5f;
    std::optional<std::size_t> ground;
};

struct TickContext {
    const LevelNodes* nodes = nullptr;
    std::span<const TouchingHero> heroes;
    std::uint8_t party_mask = 0;
    std::uint32_t party_size = 0;
    // Whether any party member's quest passes the test.
    std::function<bool(const std::function<bool(const quest::Quest&)>&)> party_passes =
        [](const std::function<bool(const quest::Quest&)>&) { return false; };
    std::uint32_t realm = 0;
    char letter = 'A';
    std::string_view suffix;
    std::optional<float> cut_fields;  // fields left of the showing cut
    bool time_stopped = false;
};

// Sounds chosen during a tick: one-shots at nodes and the two loops.
struct TickSounds {
    std::vector<std::pair<std::size_t, std::string>> one_shots;
    std::optional<std::pair<std::string, std::size_t>> mover_loop;
    std::optional<std::pair<std::string, std::size_t>> rotator_loop;
};

// A carried item's model and where it now stands.
struct ItemMove {
    engine::Entity model;
    items::Vec3 position{};
    items::Rotation rotation{};
};

struct TickOutput {
    std::vector<play_camera::Shake> shakes;
    std::vector<play_camera::StartCut> cuts;
    std::vector<message_box::ShowMessage> messages;
    std::vector<effects::WorldBurst> bursts;
    std::vector<audio::PlaySoundAt> sounds;
    std::vector<audio::LoopSoundAt> loops;
    std::vector<ItemMove> item_moves;
};

struct BurstLook {
    std::string_view name;
    std::optional<std::string_view> bank;
    float scale = 1.0f;
    std::uint32_t flags = 0;
    float strength = 0.0f;
    float reach = 0.0f;
};
BurstLook burst_effect(std::uint32_t realm);
// The loop and stop sound of a mover's loop set 0..5.
std::pair<std::string, std::string> mover_loop(std::uint8_t extra, char letter, std::string_view suffix);
// The change of heading about the vertical of a pose change.
float turn_of(const NodePose& d);
// The pose change of the group the node belongs to this tick; none when it did not move.
std::optional<NodePose> carried_by(const Mechanics& m, const LevelNodes& nodes, std::size_t node);

// Everything of one tick but the carrying of heroes, monsters and critters
// (which the system does on its entities with carried_by).
TickOutput run_tick(Mechanics& m, const TickContext& c, items::LevelItems& items, formats::LevelCollision* collision);
// The same into an output kept by the caller (emptied first).
void run_tick(Mechanics& m, const TickContext& c, items::LevelItems& items, formats::LevelCollision* collision,
              TickOutput& out);

}  // namespace wux::mechanics
