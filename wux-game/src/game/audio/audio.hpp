#pragma once
// Sound services other modules call. (The sound playing itself comes with the
// audio module.)
#include <cstdint>
#include <string>

namespace wux::audio {

// The game's volume curve: a level 0..255 to a linear gain, 30 steps per
// doubling of the level, 0.0 at the bottom and 1.0 at the top.
float music_level(std::uint8_t level);

// Marks a sound entity that plays a voice line: its volume is the audio
// module's own business (ducking), so the options leave its sink alone.
struct Voice {};

// What the developer overlay shows of the sound.
struct AudioStatus {
    std::string music;       // the current music's name
    std::string last_sound;  // the last sound tried; empty when none
    bool music_muted = false;
};

}  // namespace wux::audio
