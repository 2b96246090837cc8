#pragma once
// Audio in the ECS: sources as assets, sinks as entities, one listener and a
// global volume.
//
//   Handle<AudioSource> beep = assets.add(AudioSource(1, 22050, samples));
//   world.spawn(AudioPlayer<AudioSource>{beep}, PlaybackSettings{.mode = PlaybackMode::Despawn});
//
// An entity with an AudioPlayer<T> starts playing in Last (once its asset is
// loaded) and gets an AudioSink component to control it. A spatial sink
// follows its entity's GlobalTransform; the listener is the ListenerPose
// resource, which follows the GlobalTransform of the entity marked
// SpatialListener when there is one. The output thread owns the device and
// never sees the World.
#include <concepts>
#include <memory>
#include <utility>
#include <cstdint>

// Siblings by their bare names: other components have an audio/ folder too.
#include "engine/audio/output.hpp"
#include "engine/audio/source.hpp"
#include "engine/app.hpp"
#include "engine/assets.hpp"
#include "engine/transform.hpp"
#include "engine/world.hpp"

namespace wux::engine {

// The engine's own sound asset: samples in memory.
using AudioSource = SampleBuffer<std::int16_t>;

// An asset that can play: each decoder() is a fresh source from its start.
template <class T>
concept Decodable = requires(const T& t) {
    { t.decoder() } -> std::convertible_to<std::unique_ptr<Source<std::int16_t>>>;
}
|| requires(const T& t) {
    { t.decoder() } -> std::convertible_to<std::unique_ptr<Source<float>>>;
};

// The sample type an asset's decoder hands out.
template <Decodable T>
using DecodedSample = typename decltype(std::declval<const T&>().decoder())::element_type::SampleType;

// An asset that can start a finished source of its own making again on its
// samples, in place (true), instead of making a new one: a sound played over
// and over then allocates nothing. It declines (false) a source of another kind.
template <class T>
concept Restartable = Decodable<T> && requires(const T& t, Source<DecodedSample<T>>& spent) {
    { t.restart(spent) } -> std::same_as<bool>;
};

// Asks for its asset to be played (a component).
template <class T>
struct AudioPlayer {
    Handle<T> source;
};

// Marks the entity whose GlobalTransform is the listener.
struct SpatialListener {};

// Scales every sink (a resource).
struct GlobalVolume {
    float volume = 1.0f;
};

// The audio systems in Last, chained: the listener and the volumes reach the
// output before the sinks started in the same frame.
enum class AudioSystems : std::uint8_t { Update, Play, Cleanup };

template <Decodable T>
void play_queued_audio(World& world) {
    const AudioOutput* output = world.get_resource<AudioOutput>();
    const Assets<T>* assets = world.get_resource<Assets<T>>();
    if (!output || !assets) return;
    world.query<const AudioPlayer<T>>().template without<AudioSink>().each([&](Entity e, const AudioPlayer<T>& p) {
        const T* asset = assets->get(p.source);
        if (!asset) return;  // not loaded yet
        const PlaybackSettings* s = world.get<PlaybackSettings>(e);
        const PlaybackSettings settings = s ? *s : PlaybackSettings{};
        const GlobalTransform* at = world.get<GlobalTransform>(e);
        using S = DecodedSample<T>;
        auto restart = [&](Source<S>& spent) {
            if constexpr (Restartable<T>) {
                return asset->restart(spent);
            } else {
                return false;
            }
        };
        auto make = [&] { return std::unique_ptr<Source<S>>(asset->decoder()); };
        world.commands().insert(
            e, output->template play_reusing<S>(restart, make, settings, at ? at->translation() : glm::vec3(0.0f)));
    });
}

template <Decodable T>
void cleanup_finished_audio(World& world) {
    world.query<const AudioSink, const AudioPlayer<T>>().each(
        [&](Entity e, const AudioSink& sink, const AudioPlayer<T>&) {
            if (!sink.finished()) return;
            const PlaybackSettings* s = world.get<PlaybackSettings>(e);
            switch (s ? s->mode : PlaybackMode::Once) {
                case PlaybackMode::Once: break;
                case PlaybackMode::Despawn: world.commands().despawn(e); break;
                case PlaybackMode::Remove:
                    world.commands().remove<AudioPlayer<T>>(e);
                    world.commands().remove<PlaybackSettings>(e);
                    world.commands().remove<AudioSink>(e);
                    break;
            }
        });
}

// Listener, global volume and the places of spatial sinks, handed to the
// output thread.
void update_audio_output(World& world);

// Registers an asset type whose AudioPlayer<T> entities play.
template <Decodable T>
void add_audio_source(App& app) {
    app.init_asset<T>();
    app.add_systems(Last, system<&play_queued_audio<T>>().in_set(AudioSystems::Play));
    app.add_systems(Last, system<&cleanup_finished_audio<T>>().in_set(AudioSystems::Cleanup));
}

// Opens the sound device (or runs silent) and plays AudioSource assets and
// 32-bit float SampleBuffer assets.
struct AudioPlugin {
    // Never opens a device (headless tools and tests).
    bool silent = false;
    void build(App& app);
};

}  // namespace wux::engine
