#pragma once
// The sample copy's boss arena: a room with a boss place (locator kind 6)
// facing the player start, and its own world-data file whose level record
// carries a boss-camera record, so that the game camera frames the arena.
#include "testkit/game_copy.hpp"
#include "testkit/world_data_writer.hpp"

namespace wux::testkit {

inline constexpr const char* kBossArenaLevel = "levelC1";
inline constexpr const char* kBossArenaWorldData = "WDATA/ARENA.WAD";
inline constexpr float kBossArenaHalf = 28.0f;

// The arena's camera records: the room's own (its path while the boss
// sleeps) and the boss framing's.
struct ArenaCameras {
    CameraRecord room;
    BossCameraRecord boss;
};
// The sample's: a target box over the whole floor, and a framing that holds
// the heroes and the boss together, swings round to the heroes' side and
// stays close enough that a hero stands tall in the picture.
ArenaCameras sample_arena_cameras();
// The framing of the hero course's arena fight, as the determinism gate's
// session was recorded with it.
ArenaCameras course_arena_cameras();

void add_boss_arena(GameCopy& copy, const ArenaCameras& cameras = sample_arena_cameras());

}  // namespace wux::testkit
