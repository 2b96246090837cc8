#pragma once
// The audio module's insides: the voice timing and ducking records, the
// catalog and bank tables, the sound-effect and music sources the audio
// output plays, the volume and pan curves, and the systems that start and
// stop sounds. What other modules use is in audio.hpp.
//
// Volumes: every sink's gain here is the sound's own level (its call, its
// request, the effects option and the ducking). The master volume is not in
// it: the options module applies the master once, as the engine's global
// volume, and WUX_MUTE sets that global volume to 0.
#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <tuple>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/app.hpp"
#include "engine/audio/source.hpp"
#include "engine/messages.hpp"
#include "engine/world.hpp"
#include "formats/audio/bank.hpp"
#include "formats/audio/catalog.hpp"
#include "formats/audio/stream.hpp"
#include "formats/result.hpp"
#include "formats/world/world_data.hpp"
#include "game/audio/audio.hpp"

namespace wux::install {
class GameInstall;
}

namespace wux::audio {

using Vec3 = std::array<float, 3>;
struct AudioTables;

// ---- Messages read here ----

// ---- Voice queue and ducking records ----

// Lines sent by QueueVoice play at this volume, in 256ths.
std::uint8_t queue_volume(VoiceQueue queue);

// Voice time runs in 60ths of a second: a catalog line lasts its length x 60.
inline constexpr float kVoiceUnitsPerSecond = 60.0f;
// One lockstep tick (30 a second) in voice time.
inline constexpr float kVoiceUnitsPerTick = 2.0f;
// A hero's line waits at most this long for its queue, in seconds.
inline constexpr float kHeroLineWait = 1.0f;

// The sum of the weights of every playing sound's VoiceLevels, as last counted.
struct Ducking {
    std::uint32_t amount = 0;
    // The ducking a sound of this weight receives: the others' weights.
    std::uint32_t on(std::uint32_t weight) const { return amount > weight ? amount - weight : 0; }
};

// ---- Tables, status and components ----

// The volume bytes of a started effect. (Its entity also carries the Voice
// marker, which keeps the options module off its sink.)
struct VoiceLevels {
    bool centred = true;       // no gains: the centre gain applies
    std::uint8_t scale = 127;  // the request's volume in 256ths
    std::uint8_t volume = 0;   // the call's volume, 0..127
    std::uint8_t weight = 0;   // the call's weight: how hard it ducks the others

    // The linear gain at effects level s (0..255) under ducking d.
    float level(std::uint32_t s, std::uint32_t d) const;
};

// ---- Audio sources ----

// A pair of gains shared with a playing decoder: each gain is one atomic cell
// holding the float's bits, so the audio thread reads them without a lock.
class LiveGains {
public:
    void store(float left, float right) {
        left_.store(std::bit_cast<std::uint32_t>(left), std::memory_order_relaxed);
        right_.store(std::bit_cast<std::uint32_t>(right), std::memory_order_relaxed);
    }
    std::pair<float, float> load() const {
        return {std::bit_cast<float>(left_.load(std::memory_order_relaxed)),
                std::bit_cast<float>(right_.load(std::memory_order_relaxed))};
    }

private:
    std::atomic<std::uint32_t> left_{0}, right_{0};
};

// One decoded bank sample.
struct Segment {
    std::shared_ptr<const std::vector<std::int16_t>> samples;
    std::uint32_t rate = 0;
};

// A sound effect built from its call: segments played in order, the repeated
// part from loop_segment on when it loops.
struct SoundEffect {
    bool looping = false;
    std::size_t loop_segment = 0;
    std::shared_ptr<const std::vector<Segment>> segments;
    std::shared_ptr<LiveGains> live;
    std::optional<std::pair<float, float>> fixed;
    std::uint8_t volume = 0;
    std::uint8_t weight = 0;

    std::unique_ptr<engine::Source<float>> decoder() const;
    // Starts a finished decoder of an effect again on this one's segments.
    bool restart(engine::Source<float>& spent) const;
};

// The catalog, the level music table and the parsed banks and built calls.
struct AudioTables {
    std::optional<formats::AudioCatalog> catalog;
    std::map<std::string, formats::LevelAudio> music;                        // level folder name in lower case
    std::map<std::size_t, std::shared_ptr<const formats::SoundBank>> banks;  // by catalog bank index
    // Every call built so far, by (bank index, call index): a sound started
    // again shares its decoded segments instead of decoding its bank anew.
    std::map<std::pair<std::size_t, std::size_t>, SoundEffect> built;
    std::set<std::string> failed_loops;
    // The gains of loops started so far, kept: one that only this list holds
    // (its sound gone, on the audio thread too) serves the next loop, so a
    // loop started again and again (the Death's drain) allocates nothing.
    std::vector<std::shared_ptr<LiveGains>> loop_gains;
    std::size_t sound_index = 0;
};

// Plays a SoundEffect: mono without gains; stereo with them, each sample
// giving a left and a right value, the gains taken afresh at each left one.
class SoundEffectDecoder final : public engine::Source<float> {
public:
    explicit SoundEffectDecoder(SoundEffect effect);
    std::size_t fill(std::span<float> out) override;
    std::uint16_t channels() const override { return stereo_ ? 2 : 1; }
    std::uint32_t sample_rate() const override;
    std::optional<std::size_t> span_len() const override;
    std::optional<engine::Duration> total_duration() const override;
    // Lets go of the effect's segments and gains.
    bool release() override;

private:
    bool ended() const { return segment_ >= segments_->size(); }
    void next_segment();

    SoundEffect effect_;
    std::shared_ptr<const std::vector<Segment>> segments_;
    bool stereo_ = false;
    std::pair<float, float> gains_{1.0f, 1.0f};
    std::size_t segment_ = 0;
    std::size_t sample_ = 0;
    bool left_given_ = false;
};

// A level's music: its streams played in order, the last one for ever.
struct MusicTrack {
    std::vector<std::shared_ptr<const formats::AdsStream>> streams;  // at least one
    std::unique_ptr<engine::Source<std::int16_t>> decoder() const;
};

class MusicDecoder final : public engine::Source<std::int16_t> {
public:
    explicit MusicDecoder(std::vector<std::shared_ptr<const formats::AdsStream>> streams);
    std::size_t fill(std::span<std::int16_t> out) override;
    std::uint16_t channels() const override;
    std::uint32_t sample_rate() const override;
    std::optional<std::size_t> span_len() const override;
    std::optional<engine::Duration> total_duration() const override { return std::nullopt; }

private:
    void start(std::size_t index);
    void advance(std::size_t next);
    std::uint64_t left_in_stream() const;

    std::vector<std::shared_ptr<const formats::AdsStream>> streams_;
    std::size_t index_ = 0;
    std::optional<formats::AdsSamples> samples_;
    std::uint64_t given_ = 0;  // samples of the playing stream given so far
    bool ended_ = false;
};

// ---- Curves (tenths of a decibel, through Det) ----

// Silence below this many tenths of a decibel.
inline constexpr std::int32_t kSilentBelow = -903;
// The pan that plays centred, without gains.
inline constexpr std::int32_t kCentrePan = 127;
// The volume of a sound started without a placement.
inline constexpr std::uint8_t kUnplacedVolume = 127;

// 10^(n/200) in single precision; 0 below kSilentBelow.
float amplitude(std::int32_t n);
// round(100 log10(v/127)) for v 1..127; none (silence) for 0.
std::optional<std::int32_t> pan_db(std::uint32_t v);
// A level 0..16383 to tenths of a decibel (3 dB an octave); none for 0.
std::optional<std::int32_t> fader(std::uint32_t x);
// The (left, right) gains of a 9-bit pan.
std::pair<float, float> stereo_gains(std::int32_t pan);
// The left gain of the centre pan, about 0.7079.
float centre_gain();
// A following loop's gains at effects level s, ducking d, a pan and a level.
std::pair<float, float> gains_now(std::uint32_t s, std::uint32_t d, float pan, float level);

// ---- Placing sounds ----

// The listening position and its right axis.
struct Ear {
    Vec3 position{};
    Vec3 right{};
};

// The ear from the view on screen: the look-at point, with the right axis
// from the view's direction (from the yaw when eye and target meet).
Ear ear(const Vec3& eye, const Vec3& look, float yaw);
// The ear this frame: the first-person listener, else the game camera, else none.
std::optional<Ear> current_ear(const engine::World& world);
// The pan of a place heard from the ear, -256..255.
std::int32_t pan(const Ear& ear, const Vec3& place);
// The distance factor: 1 up to 20 units, 0 from 70 on.
float fade(float distance);

// ---- Starting sounds ----

// A placed sound's stereo gains and its request volume in 256ths.
struct Placement {
    std::optional<std::pair<float, float>> gains;
    std::uint8_t volume = kUnplacedVolume;
};

// The sound's catalog entry, bank (read once and cached) and call, decoded
// into segments; or the error text.
Result<SoundEffect, std::string> build_sound(const install::GameInstall& install, AudioTables& tables,
                                             std::string_view name);

// Update, first: builds every sound of SoundsToLoad (see there).
void load_sounds(engine::World& world);

// One call of a parsed bank as a sound effect, or the error text.
Result<SoundEffect, std::string> sound_from_call(const formats::SoundBank& bank, std::size_t call);

// Builds the sound and spawns its playing entity, or logs and records the
// failure. Without AudioTables nothing happens.
void start_effect(engine::World& world, std::string_view name, std::optional<Placement> placement);

// The catalog and the level music table, read from the game copy.
AudioTables load_tables(const install::GameInstall& install);

// ---- Systems ----

void load_audio_tables(engine::World& world);

// A placed request's placement and pan: faded by the distance to the nearest
// counted hero when it asks, panned from the ear when it has a place; none
// when it fades out.
std::optional<Placement> place_request(const PlaySoundAt& request, const std::optional<Ear>& ear,
                                       const std::vector<Vec3>& heroes, std::int32_t& pan_out);

// Despawns the level's one-shot sounds and clears the voice queues.
void silence_level_sounds(engine::World& world);

struct PlaySounds {
    engine::MessageReader<PlaySound> reader_;
    std::vector<std::string> names_;
    void operator()(engine::World& world);
};
struct PlaySoundsAt {
    engine::MessageReader<PlaySoundAt> reader_;
    std::vector<PlaySoundAt> requests_;
    std::vector<Vec3> heroes_;
    void operator()(engine::World& world);
};
struct StopSounds {
    engine::MessageReader<StopSound> reader_;
    std::vector<std::string> names_;
    void operator()(engine::World& world);
};
// Follows the sound set of the front end's screen: the menu and shop music,
// and silence for the level's sounds when the game leaves play.
struct FrontEndSounds {
    std::optional<ScreenSounds> last_;
    void operator()(engine::World& world);
};

// ---- Level music, loops, voices, ducking ----

// Marks the entity that plays the level music.
struct LevelMusic {};

// Loops started by loop_sounds: one per channel.
struct LoopChannel {
    std::string sound;
    std::string_view channel;
};

// A loop keyed by (channel, number) that follows what makes it: its pan
// (on the 512-unit circle) and volume glide toward the latest request, and
// reach the playing sound through its shared gains.
struct FollowingLoop {
    std::string sound;
    std::optional<Vec3> at;
    std::optional<float> target;  // the volume it glides toward
    std::string_view channel;
    std::shared_ptr<LiveGains> gains;
    std::uint32_t number = 0;
    float pan = 127.0f;
    float volume = 0.0f;
};

// Whether the level intro runs now. The level intro sets it.
bool intro_active(const engine::World& world);
// The music waits while the intro runs or the front end shows anything but play.
bool music_held(const engine::World& world);
// The sounds of the front end's screen, as its feed tells them; none without one.
std::optional<ScreenSounds> screen_sounds(const engine::World& world);

struct LoadedTrack {
    MusicTrack track;
    std::string names;  // the parts' file names joined by " then "
};
// Track 0 of a level's music record, all of its parts, or the first error.
Result<LoadedTrack, std::string> load_track(const install::GameInstall& install, const formats::LevelAudio& record);

// The last request of every key, keys in the order they first came, into
// lists kept by the caller (emptied first), so that a frame allocates
// nothing once they have grown.
template <class T, class KeyOf, class Key>
void latest_by_channel(const std::vector<T>& requests, KeyOf key_of, std::vector<Key>& keys,
                       std::vector<const T*>& out) {
    keys.clear();
    out.clear();
    for (const T& r : requests) {
        const Key k = key_of(r);
        const auto it = std::find(keys.begin(), keys.end(), k);
        if (it == keys.end()) {
            keys.push_back(k);
            out.push_back(&r);
        } else {
            out[std::size_t(it - keys.begin())] = &r;
        }
    }
}

// The same into fresh lists.
template <class T, class KeyOf>
std::vector<const T*> latest_by_channel(const std::vector<T>& requests, KeyOf key_of) {
    using Key = decltype(key_of(requests.front()));
    std::vector<Key> keys;
    std::vector<const T*> out;
    latest_by_channel(requests, key_of, keys, out);
    return out;
}
// A pan glides the short way round its circle, a volume straight, by at
// most `step`.
float slew_pan(float pan, float target, float step);
float slew_volume(float volume, float target, float step);
// Builds and spawns a following loop (a sound that failed once is never tried again).
void start_loop(engine::World& world, const LoopSoundAt& request, const std::optional<Ear>& ear);

// The voice queues' part of the online checksum: 0 without them.
std::uint64_t sync_hash(const engine::World& world);

void level_music(engine::World& world);
void hold_music(engine::World& world);
void audio_keys(engine::World& world);
void duck_voices(engine::World& world);

struct StepVoices {
    engine::MessageReader<QueueVoice> voices_;
    engine::MessageReader<QueueHeroLine> hero_lines_;
    struct Request {
        VoiceQueue queue;
        std::vector<std::string> lines;
        std::optional<float> max_wait;  // seconds
        LineLook look;
    };
    std::vector<Request> requests_;
    std::vector<std::pair<std::string, LineLook>> starts_;
    void operator()(engine::World& world);
};
struct LoopSounds {
    engine::MessageReader<LoopSound> reader_;
    std::vector<LoopSound> requests_;
    void operator()(engine::World& world);
};
struct FollowLoops {
    engine::MessageReader<LoopSoundAt> reader_;
    std::vector<LoopSoundAt> requests_;
    std::vector<std::pair<std::string_view, std::uint32_t>> keys_;
    std::vector<const LoopSoundAt*> latest_;
    void operator()(engine::World& world);
};

}  // namespace wux::audio
