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
#include <concepts>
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
    // The game side's copies of the sink: when the last one goes, it stops.
    std::atomic<std::uint32_t> owners{0};

    // As new, for a sink that starts on it again.
    void reset() {
        volume = 1.0f;
        paused = muted = stop = finished = false;
        spatial = false;
        x = y = z = 0.0f;
        owners = 0;
    }
};

// A finished sink's stream (its source let go of its samples, or gone) and
// controls, kept for the next sink.
struct SpentSink {
    std::unique_ptr<SinkStream> stream;
    std::shared_ptr<SinkControl> control;
};

// The finished sinks' streams and controls the output keeps for the game side.
struct SpentSinks;

}  // namespace detail

// A playing sound (a component, inserted when an AudioPlayer starts). Copies
// share the sound; when the last copy goes, the sound stops.
class AudioSink {
public:
    // Controls of their own, playing nothing.
    AudioSink() : AudioSink(std::make_shared<detail::SinkControl>()) {}
    AudioSink(const AudioSink& other) : control_(other.control_) { hold(); }
    AudioSink(AudioSink&& other) noexcept : control_(std::move(other.control_)) {}
    AudioSink& operator=(const AudioSink& other) {
        if (this != &other) {
            let_go();
            control_ = other.control_;
            hold();
        }
        return *this;
    }
    AudioSink& operator=(AudioSink&& other) noexcept {
        if (this != &other) {
            let_go();
            control_ = std::move(other.control_);
        }
        return *this;
    }
    ~AudioSink() { let_go(); }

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
    explicit AudioSink(std::shared_ptr<detail::SinkControl> control) : control_(std::move(control)) { hold(); }
    void hold() {
        if (control_) control_->owners.fetch_add(1, std::memory_order_relaxed);
    }
    void let_go() {
        if (control_ && control_->owners.fetch_sub(1, std::memory_order_acq_rel) == 1) control_->stop = true;
        control_.reset();
    }
    detail::SinkControl& c() const { return *control_; }
    std::shared_ptr<detail::SinkControl> control_;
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
        return play_reusing<S>([](Source<S>&) { return false; }, [&] { return std::move(source); }, settings, position);
    }
    // Plays on a finished sink's stream and controls when one of the sample
    // type is kept, so that a sound started once others have finished
    // allocates nothing: `restart(spent)` starts the spent source again on
    // its new samples (true) or declines (false), and `make()` makes the
    // source afresh when there is none to restart.
    template <Sample S, class Restart, class Make>
    AudioSink play_reusing(Restart&& restart, Make&& make, const PlaybackSettings& settings,
                           glm::vec3 position = {}) const {
        const std::uint16_t channels = settings.spatial ? 1 : 2;
        detail::SpentSink spent{take_stream(std::same_as<S, float>), nullptr};
        if (auto* typed = dynamic_cast<TypedSinkStream<S>*>(spent.stream.get())) {
            UniformStream<S>& stream = typed->stream();
            if (stream.source() && restart(*stream.source())) {
                stream.rewind(channels);
            } else {
                stream.restart(make(), channels);
            }
        } else {
            spent.stream = make_sink_stream(make(), settings.spatial);
        }
        return start(std::move(spent), settings, position);
    }
    AudioSink start(std::unique_ptr<SinkStream> stream, const PlaybackSettings& settings,
                    glm::vec3 position = {}) const {
        return start(detail::SpentSink{std::move(stream), nullptr}, settings, position);
    }

    void set_listener(const ListenerPose& pose) const;
    void set_global_volume(float volume) const;

    struct Device;

private:
    // A kept stream of the sample type; none when none is kept.
    std::unique_ptr<SinkStream> take_stream(bool is_float) const;
    // Plays the stream on kept controls that no copy of a sink holds any
    // more, else on new ones.
    AudioSink start(detail::SpentSink sink, const PlaybackSettings& settings, glm::vec3 position) const;

    std::shared_ptr<Device> device_;
    std::shared_ptr<detail::SpentSinks> spent_;  // made by open() and silent()
};

}  // namespace wux::engine
