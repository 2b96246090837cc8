#pragma once
// The audio module's public face: its plug-in, the sound services other
// modules call, the messages with which they ask for sound, and the voice
// queues and catalog lengths they read; the module's systems play them.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace wux::engine {
class App;
class World;
}  // namespace wux::engine

namespace wux::audio {

struct AudioTables;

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

// Plays a catalog sound once, not placed in the world.
struct PlaySound {
    std::string name;
    bool operator==(const PlaySound&) const = default;
};

// Stops every one-shot sound of that exact name.
struct StopSound {
    std::string name;
    bool operator==(const StopSound&) const = default;
};

// Starts (a sound) or stops (none) the one loop of a named channel.
struct LoopSound {
    std::optional<std::string> sound;
    std::string_view channel;
    bool operator==(const LoopSound&) const = default;
};

// How a line sounds: its positional pan (127 centre) and volume in 256ths.
struct LineLook {
    std::int32_t pan = 127;
    std::uint8_t volume = 0;
    bool operator==(const LineLook&) const = default;
};

struct Line {
    std::string name;
    float length = 0.0f;  // voice time, 60ths of a second
    LineLook look;
    bool operator==(const Line&) const = default;
};

struct Queue {
    std::vector<Line> waiting;  // front first: the line playing now or next
    std::optional<float> ends;  // while the front line plays: when it ends
    bool operator==(const Queue&) const = default;
};

inline constexpr std::size_t kQueueLines = 16;

// The voice queues in a sync snapshot: per queue (heroes first) its lines
// front to back as (name, length, volume) and when the front line ends, then
// the clock and whether the level's end has begun. Pans are each machine's
// own.
struct VoicesSave {
    using SavedLine = std::tuple<std::string, float, std::uint8_t>;
    using SavedQueue = std::tuple<std::vector<SavedLine>, std::optional<float>>;
    std::array<SavedQueue, 2> queues{};
    float now = 0.0f;
    bool closed = false;

    bool operator==(const VoicesSave&) const = default;
    // Why no machine holds these queues (a queue past its cap, a time that
    // is not one, an end for a line that is not there); none when one may.
    std::optional<std::string> refusal() const;

    static constexpr std::string_view ron_name = "VoicesSave";
    static void fields(auto& s, auto& v) {
        v("queues", s.queues);
        v("now", s.now);
        v("closed", s.closed);
    }
};

// The announcer's and the heroes' queues of spoken lines, with the voice clock.
struct VoiceQueues {
    std::array<Queue, 2> queues{};  // Heroes, Announcer
    float now = 0.0f;               // voice time
    bool closed = false;            // the level's end has begun: its own lines are refused

    // Either queue holds a line (one whose sound could not start too).
    bool busy() const;
    void close_announcer() { closed = true; }
    void clear() { *this = VoiceQueues{}; }
    // Queues a line at the back of its queue, unless the queue is full or,
    // with a longest wait (voice time), the line would start later than
    // that. False: dropped.
    bool append(VoiceQueue queue, Line line, std::optional<float> max_wait);
    // The clock to t; each queue's front line starts, or ends once its time
    // is up (the next one starts at the next step). Heroes first.
    void step(float t, std::vector<std::pair<std::string, LineLook>>& starts);
    VoicesSave save_synced() const;
    // False (nothing changed, a warning logged) for a record no machine
    // makes: a queue of more than 16 lines, a clock, end or length that is
    // negative or not a number, an end without a line.
    bool load_synced(const VoicesSave& save);
    std::uint64_t sync_hash() const;
    bool operator==(const VoiceQueues&) const = default;
};

// Longest catalog length a caller waits on, in seconds: lengths past it, and
// lengths that are not finite numbers or below 0, are read as 0.
inline constexpr float kLongestSound = 3600.0f;

// A catalog length as the game may wait on it.
float usable_length(float seconds);

// Catalog lengths, for callers that time their steps by a sound.
struct SoundLengths {
    const AudioTables* tables = nullptr;
    explicit SoundLengths(const engine::World& world);
    std::optional<float> seconds(std::string_view name) const;
};

// The name of a one-shot sound started by start_effect.
struct EffectName {
    std::string name;
};

// Sounds a level can ask for, named while it loads: the audio reads their
// banks and builds them at its next step, behind the loading screen, so that
// their first playing in a fight reads and builds nothing. Modules add the
// names their level's contents play.
struct SoundsToLoad {
    std::vector<std::string> names;  // emptied once built
};

// The set of the voice queues' step inside the lockstep tick.
enum class AudioSets : std::uint8_t { NetVoices };
inline constexpr AudioSets NetVoices = AudioSets::NetVoices;

// Registers the sound sources, the messages this module reads, its
// resources, the start-up load and the chain of sound systems.
struct GameAudioPlugin {
    void build(engine::App& app);
};

}  // namespace wux::audio
