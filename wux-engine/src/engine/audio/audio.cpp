/*
 * Carries the listener's pose, the global volume and the positions of spatial sinks from the World
 * to the audio output in Last, and sets up the resources and system order this relies on.
 */
#include "engine/audio/audio.hpp"

namespace wux::engine {

void update_audio_output(World& world) {
    const AudioOutput* output = world.get_resource<AudioOutput>();
    if (!output) return;
    // The first listener, found without a list.
    std::optional<Entity> listener;
    world.query<const SpatialListener, const GlobalTransform>().each(
        [&](Entity e, const SpatialListener&, const GlobalTransform&) {
            if (!listener) listener = e;
        });
    if (listener) {
        const glm::mat4& m = world.get<GlobalTransform>(*listener)->matrix;
        // Column 3 is the translation and column 2 the local +Z axis, negated because forward is
        // -Z: an identity matrix gives (0, 0, -1). Normalizing takes out the entity's scale.
        world.insert_resource(
            ListenerPose{glm::vec3(m[3]), -glm::normalize(glm::vec3(m[2])), glm::normalize(glm::vec3(m[1]))});
    }
    // Outside the branch above, so a pose the game sets itself still arrives when no entity is
    // marked.
    if (world.resource_changed<ListenerPose>()) output->set_listener(world.resource<ListenerPose>());
    if (world.resource_changed<GlobalVolume>()) output->set_global_volume(world.resource<GlobalVolume>().volume);
    world.query<const AudioSink, const GlobalTransform>().each([](const AudioSink& sink, const GlobalTransform& at) {
        // Stores three atomics without a lock; the output thread reads them when it next services
        // the voice.
        if (sink.spatial()) sink.set_position(at.translation());
    });
}

void AudioPlugin::build(App& app) {
    // open() also falls back to a silent output, where sinks finish at once.
    app.insert_resource(silent ? AudioOutput::silent() : AudioOutput::open());
    app.init_resource<ListenerPose>();
    app.init_resource<GlobalVolume>();
    app.configure_sets(Last, sets(AudioSystems::Update, AudioSystems::Play, AudioSystems::Cleanup).chain());
    app.add_systems(Last, system<update_audio_output>().in_set(AudioSystems::Update));
    add_audio_source<AudioSource>(app);
    add_audio_source<SampleBuffer<float>>(app);
}

}  // namespace wux::engine
