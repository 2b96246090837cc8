#pragma once
// The sample copy's level flow: levelE2's intro (announcer lines, a map
// screen with a route of dots and a glowing destination, an intro movie with
// its own sound) and the pictures and movie it reads.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "testkit/game_copy.hpp"
#include "testkit/world_data_writer.hpp"

namespace wux::testkit {

// The level whose intro the sample copy holds, and what its intro shows.
inline constexpr const char* kIntroLevel = "E2";
inline constexpr const char* kIntroMovie = "E2INTRO";
inline constexpr const char* kIntroAnnouncer = "S_ENTERREALM";
inline constexpr std::uint32_t kIntroWidth = 128, kIntroHeight = 96;
inline constexpr std::uint32_t kIntroFrames = 30, kIntroRate = 15;
inline constexpr std::uint32_t kIntroSoundRate = 22050;
inline constexpr float kIntroToneHz = 330.0f;
// The route: the glow spot, then five dots, in 2D screen units.
inline constexpr std::array<float, 2> kIntroGlow{352.0f, 150.0f};
inline constexpr std::array<std::array<float, 2>, 5> kIntroDots{
    {{96.0f, 260.0f}, {150.0f, 236.0f}, {210.0f, 214.0f}, {270.0f, 190.0f}, {326.0f, 170.0f}}};

// The map record of that route (18 floats: the glow, then eight points
// ended by a negative x).
std::array<float, 18> intro_route();
// Makes `level` of `f` announce itself with kIntroAnnouncer, show the route
// and play kIntroMovie.
void give_sample_intro(WorldDataFile& f, LevelRecord& level);
// VQMOVIES/E2INTRO.avi: kIntroFrames pictures of kIntroWidth x kIntroHeight
// at kIntroRate a second, with a tone of 8-bit mono sound.
std::vector<std::uint8_t> sample_intro_movie();
// The map pictures (MAPS/levelE2) and the movie.
void add_sample_intro_files(GameCopy& copy);

}  // namespace wux::testkit
