#pragma once
// The sample copy's sounds: a sound catalog (AUDIO/AUDATPS2.ROM) and one bank
// (AUDIO/{}.VBK) per kind of sound, whose DSP-ADPCM samples are encoded from
// short synthetic waveforms. Every kind has its own frequency, so a test can
// tell from a recording which sound played:
//
//   kind        waveform                         frequency
//   blow        tone, fast decay                 660 Hz
//   hurt        tone                             1320 Hz
//   death       tone with a falling chirp after  440 Hz
//   pick-up     tone                             1760 Hz
//   door        tone                             220 Hz
//   lift        tone                             330 Hz
//   explosion   noise burst round a centre       500 Hz
//   boss        noise burst round a centre       250 Hz
//   other       tone                             880 Hz
//
// Every sound name the sample levels and the game's modules ask for is in
// the catalog, under the kind its name says; loops and voice lines have banks
// of their own (sample_music.hpp).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "testkit/game_copy.hpp"

namespace wux::testkit {

enum class SampleSoundKind : std::uint8_t { Blow, Hurt, Death, Pickup, Door, Lift, Explosion, Boss, Other };

// The kind of a sound name, from the words in it.
SampleSoundKind sample_sound_kind(std::string_view name);
// The frequency a kind is recognised by, in hertz.
float sample_sound_frequency(SampleSoundKind kind);
// The seconds each kind's sound lasts (its catalog length).
float sample_sound_seconds(SampleSoundKind kind);
// The rate its samples are coded at: the kinds differ, so the output has
// rates to convert.
std::uint32_t sample_sound_rate(SampleSoundKind kind);

// Every sound name of the sample catalog, in catalog order.
std::vector<std::string> sample_sound_names();

// A sound whose call plays an empty sample, then one sample, then loops a
// third: its loop must survive the empty segment.
inline constexpr const char* kSampleLoopSound = "S_TESTLOOP";

// The catalog and the banks.
void add_sample_audio(GameCopy& copy);

// One kind's samples (16-bit, mono) as the bank holds them before encoding.
std::vector<std::int16_t> sample_sound_pcm(SampleSoundKind kind);

}  // namespace wux::testkit
