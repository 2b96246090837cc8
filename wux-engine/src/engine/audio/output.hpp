#pragma once
// The audio output: a sound device (OpenAL Soft) served by its own thread.
//
// Each sink plays one source. The output thread pulls the sink's stream into
// a few small buffers that it queues on an OpenAL voice and refills as they
// play; it never touches the World. The game side talks to a sink through
// atomics (volume, pause, stop, position) and reads its finished flag.
//
// Without a sound device the output logs once and runs silent: every sink it
// is asked for is finished at once.
#include <atomic>
#include <cstdint>
#include <memory>

#include <glm/vec3.hpp>

#include "engine/audio/stream.hpp"  // beside this header: other components have an audio/ folder too

namespace wux::engine {

enum class PlaybackMode : std::uint8_t {
    Once,     // the sink stays, finished, for the game to look at
    Despawn,  // the entity is despawned when the sink finishes
    Remove,   // the player, settings and sink are removed when it finishes
};

// How an AudioPlayer starts (a component; defaults when absent).
struct PlaybackSettings {
    PlaybackMode mode = PlaybackMode::Once;
    float volume = 1.0f;
    bool paused = false;
    // Placed at the entity's GlobalTransform and heard from the listener.
    bool spatial = false;
    // Plays on unheard, keeping its volume for when it is unmuted.
    bool muted = false;
};

// Where the one listener is and where it faces (a resource).
struct ListenerPose {
    glm::vec3 position{0.0f, 0.0f, 0.0f};
    glm::vec3 forward{0.0f, 0.0f, -1.0f};
    glm::vec3 up{0.0f, 1.0f, 0.0f};
};

namespace detail {

struct SinkControl {
    std::atomic<float> volume{1.0f};
    std::atomic<bool> paused{false};
    std::atomic<bool> muted{false};
    std::atomic<bool> stop{false};
    std::atomic<bool> finished{false};
    bool spatial = false;  // fixed when the sink starts
    std::atomic<float> x{0.0f}, y{0.0f}, z{0.0f};
};

// The game side's share of a sink: dropping the last copy stops it.
struct SinkOwner {
    std::shared_ptr<SinkControl> control = std::make_shared<SinkControl>();
    SinkOwner() = default;
    SinkOwner(const SinkOwner&) = delete;
    SinkOwner& operator=(const SinkOwner&) = delete;
    ~SinkOwner() { control->stop = true; }
};

}  // namespace detail

// A playing sound (a component, inserted when an AudioPlayer starts). Copies
// share the sound; when the last copy goes, the sound stops.
class AudioSink {
public:
    float volume() const { return c().volume; }
    // Negative and NaN volumes are taken as 0.
    void set_volume(float v) { c().volume = v > 0.0f ? v : 0.0f; }
    void pause() { c().paused = true; }
    void play() { c().paused = false; }
    bool is_paused() const { return c().paused; }
    void set_muted(bool muted) { c().muted = muted; }
    bool is_muted() const { return c().muted; }
    // Ends the sound now; it reports finished shortly after.
    void stop() { c().stop = true; }
    // Played to its end, stopped, or never had a device to play on.
    bool finished() const { return c().finished; }
    bool spatial() const { return c().spatial; }
    // Where a spatial sink is heard from: the output's business, not the
    // component's state, so it may be set through a const sink.
    void set_position(glm::vec3 p) const {
        c().x = p.x;
        c().y = p.y;
        c().z = p.z;
    }

private:
    friend class AudioOutput;
    detail::SinkControl& c() const { return *owner_->control; }
    std::shared_ptr<detail::SinkOwner> owner_ = std::make_shared<detail::SinkOwner>();
};

class AudioOutput {
public:
    // Opens the default sound device; without one, logs once and returns a
    // silent output.
    static AudioOutput open();
    static AudioOutput silent();

    bool has_device() const { return device_ != nullptr; }

    // `position` places a spatial sink from its first sample on.
    template <Sample S>
    AudioSink play(std::unique_ptr<Source<S>> source, const PlaybackSettings& settings, glm::vec3 position = {}) const {
        return start(make_sink_stream(std::move(source), settings.spatial), settings, position);
    }
    AudioSink start(std::unique_ptr<SinkStream> stream, const PlaybackSettings& settings,
                    glm::vec3 position = {}) const;

    void set_listener(const ListenerPose& pose) const;
    void set_global_volume(float volume) const;

    struct Device;

private:
    std::shared_ptr<Device> device_;
};

}  // namespace wux::engine
