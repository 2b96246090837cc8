#pragma once
// The sample copy's level music, looping sounds, footsteps and voice lines.
//
// Music: every realm of the sample levels has its own two-part stream
// (STREAMS/{stem}_1.ads, _2.ads): part 1 a stereo tone at 16 kHz, part 2 a
// mono tone at 11025 Hz, so the output changes rate and channels at the
// part boundary; part 2 holds whole cycles, so its repeats join without a
// step. The tones are steady: a gap shows in a recording as silence.
//
//   stem      levels                       part 1    part 2
//   realm_l   levelL1                      110 Hz    165 Hz
//   realm_a   levelA1, levelA2             120 Hz    180 Hz
//   realm_b   levelB1                      130 Hz    195 Hz
//   realm_i   levelI1                      140 Hz    210 Hz
//   others    the monster, item and boss rooms keep their own stems
//
// Loops (the mechanisms' movers, the Death's drain and suck, the exit flame,
// ambience) play a short lead-in and then a looped hum; voice lines (the
// announcer's and the heroes') are long tones of a heavy weight, so that they
// duck the other sounds while they play.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "testkit/audio/audio_writers.hpp"
#include "testkit/game_copy.hpp"
#include "testkit/world_data_writer.hpp"

namespace wux::testkit {

inline constexpr float kMusicFirstPartSeconds = 3.0f;
inline constexpr float kMusicSecondPartSeconds = 2.0f;
inline constexpr std::uint32_t kMusicFirstPartRate = 16000;
inline constexpr std::uint32_t kMusicSecondPartRate = 11025;
// The voice lines' tone, length and weight.
inline constexpr float kVoiceHz = 1000.0f;
inline constexpr float kVoiceSeconds = 1.5f;
inline constexpr std::uint16_t kVoiceWeight = 200;
// The loops' hum.
inline constexpr float kLoopHz = 300.0f;

// The music record of a sample realm (its letter, upper case), two parts.
AudioRecord sample_music_record(char realm);
// Part 1's and part 2's tone of a stream stem.
std::pair<float, float> sample_music_tones(std::string_view stem);
// Writes the two parts of every stem.
void add_sample_music(GameCopy& copy, const std::vector<std::string>& stems);
// A two-part stream's parts as files.
std::vector<std::uint8_t> sample_music_part(std::string_view stem, int part);

// Sound names that loop, and voice lines.
bool sample_sound_loops(std::string_view name);
bool sample_sound_is_voice(std::string_view name);
// The announcer's lines of the tower's wizard scenes (shards, runes and
// ranks) and of the secret realm's unlock.
std::vector<std::string> sample_announcer_lines();
// Extra names the catalog holds for the audio: footsteps and voice lines.
std::vector<std::string> sample_audio_extra_names();
// Adds the loop and voice banks for those names to the catalog and the copy.
void add_sample_loop_and_voice_banks(CatalogSpec& catalog, GameCopy& copy, const std::vector<std::string>& loops,
                                     const std::vector<std::string>& voices);

}  // namespace wux::testkit
