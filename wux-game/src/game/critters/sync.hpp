#pragma once
// The boss critters in online play: the checksum entries, the sync point's
// record of this machine's critters, applying the host's snapshot, and the
// divergence test hook.
#include <cstdint>
#include <optional>
#include <string>

#include "engine/world.hpp"
#include "game/critters/records.hpp"
#include "game/critters/save.hpp"

namespace wux::critters {

// The most critters, statues and safe rocks a record may list, and the
// deepest nesting of body parts: no level holds more.
inline constexpr std::size_t kMostSynced = 1024;

// The damage of the divergence test's slaying hits.
inline constexpr float kSlayingBlow = 1.0e9f;
// What the divergence test's other part takes off and turns.
inline constexpr float kDivergeHitPoints = 25.0f;
inline constexpr float kDivergeYaw = 0.3f;

// The checksum's "critter level" entry: the level's random state, clocks,
// intro step, boss flag and player count, and nothing else (not the safe
// rocks waiting to be made, the last rock thrown down, the boss's place nor
// any per-critter value): every machine of a game hashes the same fields.
std::uint64_t sync_hash(const CritterLevel& level);
// The checksum's "critters" entry: the wrapping sum over every critter of
// one hash of its position, yaw and hit points and the hit points of its
// body parts (depth first); 0 with none.
std::uint64_t critters_hash(engine::World& world);

// How far a dead critter is into its death; none unless it is dead.
std::optional<float> death_of(const Critter& critter);

// This machine's critters at a sync point; none without a critter level.
std::optional<CrittersSave> save_synced(engine::World& world);
// Why a snapshot cannot be applied here (an index or count it names that
// the live critters do not have); none when it can.
std::optional<std::string> refusal(engine::World& world, const CrittersSave& save);
// Rebuilds this machine's critters from the snapshot. A snapshot that
// `refusal` turns down changes nothing and returns false, with a warning.
bool load_synced(engine::World& world, const CrittersSave& save);
// Makes this machine's critters differ: hit points and yaw, or (slay) a
// slaying hit on every awake critter.
void test_diverge(engine::World& world, bool slay);

}  // namespace wux::critters
