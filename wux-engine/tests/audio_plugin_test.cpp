#include <gtest/gtest.h>

#include "engine/audio/audio.hpp"

using namespace wux::engine;

// Without a device every sink is finished at once, so the game's waits end
// and the removal rules still apply.
TEST(AudioPlugin, SilentSinksFinishAndAreCleanedUp) {
    App app;
    app.add_plugin(AudioPlugin{.silent = true});
    World& w = app.world();
    EXPECT_FALSE(w.resource<AudioOutput>().has_device());
    Handle<AudioSource> beep =
        w.resource_mut<Assets<AudioSource>>().add(AudioSource(1, 8000, std::vector<std::int16_t>(800, 100)));
    Handle<SampleBuffer<float>> hum =
        w.resource_mut<Assets<SampleBuffer<float>>>().add(SampleBuffer<float>(2, 8000, {0.1f, 0.1f}));
    const Entity once = w.spawn(AudioPlayer<AudioSource>{beep});
    const Entity despawn = w.spawn(AudioPlayer<AudioSource>{beep}, PlaybackSettings{.mode = PlaybackMode::Despawn});
    const Entity remove =
        w.spawn(AudioPlayer<SampleBuffer<float>>{hum}, PlaybackSettings{.mode = PlaybackMode::Remove});
    const Entity unloaded = w.spawn(AudioPlayer<AudioSource>{});
    app.update();

    ASSERT_TRUE(w.has<AudioSink>(once));
    EXPECT_TRUE(w.get<AudioSink>(once)->finished());
    EXPECT_TRUE(w.has<AudioPlayer<AudioSource>>(once));
    EXPECT_FALSE(w.is_alive(despawn));
    ASSERT_TRUE(w.is_alive(remove));
    EXPECT_FALSE(w.has<AudioPlayer<SampleBuffer<float>>>(remove));
    EXPECT_FALSE(w.has<AudioSink>(remove));
    EXPECT_FALSE(w.has<PlaybackSettings>(remove));
    EXPECT_FALSE(w.has<AudioSink>(unloaded));  // waits for its asset
}

TEST(AudioPlugin, SinkVolumeIsNeverNegativeAndCopiesShareControls) {
    AudioSink sink =
        AudioOutput::silent().play(AudioSource(1, 8000, {1, 2}).decoder(), PlaybackSettings{.volume = -3.0f});
    EXPECT_EQ(sink.volume(), 0.0f);
    sink.set_volume(0.5f);
    EXPECT_EQ(sink.volume(), 0.5f);
    AudioSink copy = sink;
    copy.pause();
    EXPECT_TRUE(sink.is_paused());
}
