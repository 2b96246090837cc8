#pragma once
// The audio module's public face: its plug-in, the sound services other
// modules call and the messages with which they ask for sound; the module's
// systems play them.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wux::engine {
class App;
class World;
}  // namespace wux::engine

namespace wux::audio {

// The game's volume curve: a level 0..255 to a linear gain through the
// fader curve, 30 steps per doubling of the level, 0.0 at the bottom and
// about 0.708 at the top.
float music_level(std::uint8_t level);

// Marks a sound entity that plays a voice line: its volume is the audio
// module's own business (ducking), so the options leave its sink alone.
struct Voice {};

// Plays a catalog sound once, at a place in the level or unplaced.
struct PlaySoundAt {
    std::string name;
    std::optional<std::array<float, 3>> at;
    bool fade = false;  // the volume falls with the distance to the nearest hero
    std::uint8_t volume = 224;

    // At a place, not faded.
    static PlaySoundAt panned(std::string name, std::array<float, 3> at, std::uint8_t volume = 224) {
        return {std::move(name), at, false, volume};
    }
    // Unplaced, not faded.
    static PlaySoundAt centred(std::string name, std::uint8_t volume = 224) {
        return {std::move(name), std::nullopt, false, volume};
    }
    bool operator==(const PlaySoundAt&) const = default;
};

enum class VoiceQueue : std::uint8_t { Heroes = 0, Announcer = 1 };

// Voice lines played one after another on one of the two voice queues.
struct QueueVoice {
    std::vector<std::string> lines;
    // Dropped on arrival when its queue would not be free within this time.
    std::optional<float> max_wait;
    VoiceQueue queue = VoiceQueue::Heroes;
    // Refused once the level's end has begun.
    bool in_level = false;

    static QueueVoice announcer(std::string line, float max_wait) {
        return {{std::move(line)}, max_wait, VoiceQueue::Announcer, false};
    }
    QueueVoice&& then(std::string line) && {
        lines.push_back(std::move(line));
        return std::move(*this);
    }
    QueueVoice&& gated() && {
        in_level = true;
        return std::move(*this);
    }
    bool operator==(const QueueVoice&) const = default;
};

// A hero's spoken line on the heroes' voice queue.
struct QueueHeroLine {
    std::string name;
    std::array<float, 3> at{};
    std::uint8_t volume = 192;
    bool operator==(const QueueHeroLine&) const = default;
};

// Starts, changes or stops (no sound) the looping sound of one key
// (channel, number).
struct LoopSoundAt {
    std::optional<std::string> sound;
    std::optional<std::array<float, 3>> at;
    std::string_view channel;
    std::uint32_t number = 0;
    bool glide = false;
    std::uint8_t volume = 224;

    static LoopSoundAt at_place(std::string sound, std::array<float, 3> at, std::string_view channel,
                                std::uint8_t volume) {
        return {std::move(sound), at, channel, 0, false, volume};
    }
    static LoopSoundAt stop(std::string_view channel) { return {std::nullopt, std::nullopt, channel, 0, false, 0}; }
    bool operator==(const LoopSoundAt&) const = default;
};

// What the developer overlay shows of the sound.
struct AudioStatus {
    std::string music;       // the current music's name
    std::string last_sound;  // the last sound tried; empty when none
    bool music_muted = false;
};

// The sounds of the front end's screen: play keeps the level's sounds; the
// menus, a realm's shop and game over have their own music or silence.
struct ScreenSounds {
    enum class Kind : std::uint8_t { Play, Menus, Shop, Over };
    Kind kind = Kind::Menus;
    char letter = 'A';  // Shop: the realm letter
    bool operator==(const ScreenSounds&) const = default;
};

// What the sounds follow of the front end, in the front end's words: the
// sounds of its screen (none without a screen) and whether the hero of a
// party slot has fallen and is out of the level. The front end's plug-in
// puts it in; the sounds read it at the moment they play, so it always
// tells the screen of that moment. Without it no screen is followed and no
// hero counts as out.
struct ScreenFeed {
    std::function<std::optional<ScreenSounds>(const engine::World&)> sounds;
    std::function<bool(const engine::World&, std::size_t slot)> hero_out;
};

// Registers the sound sources, the messages this module reads, its
// resources, the start-up load and the chain of sound systems.
struct GameAudioPlugin {
    void build(engine::App& app);
};

}  // namespace wux::audio
