#include <gtest/gtest.h>

#include <algorithm>
#include <span>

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

namespace {

// A source that keeps its own room once spent: an asset may start it again.
class KeptTone final : public Source<std::int16_t> {
public:
    explicit KeptTone(std::size_t samples) : left_(samples) {}
    std::size_t fill(std::span<std::int16_t> out) override {
        const std::size_t n = std::min(out.size(), left_);
        std::fill_n(out.begin(), n, std::int16_t(1000));
        left_ -= n;
        return n;
    }
    std::uint16_t channels() const override { return 1; }
    std::uint32_t sample_rate() const override { return 8000; }
    std::optional<std::size_t> span_len() const override { return left_; }
    std::optional<Duration> total_duration() const override { return std::nullopt; }
    bool release() override {
        left_ = 0;
        return true;
    }
    std::size_t left_;
};

// Counts the sources it makes and those it starts again.
struct CountedTone {
    std::shared_ptr<int> made = std::make_shared<int>(0);
    std::shared_ptr<int> restarted = std::make_shared<int>(0);
    std::unique_ptr<Source<std::int16_t>> decoder() const {
        ++*made;
        return std::make_unique<KeptTone>(800);
    }
    bool restart(Source<std::int16_t>& spent) const {
        auto* kept = dynamic_cast<KeptTone*>(&spent);
        if (!kept) return false;
        ++*restarted;
        *kept = KeptTone(800);
        return true;
    }
};

}  // namespace

TEST(AudioPlugin, FinishedSinksServeTheNextSoundsWithoutSharingHeldControls) {
    App app;
    app.add_plugin(AudioPlugin{.silent = true});
    add_audio_source<CountedTone>(app);
    World& w = app.world();
    const CountedTone tone;
    Handle<CountedTone> h = w.resource_mut<Assets<CountedTone>>().add(tone);
    auto play = [&](PlaybackMode mode) {
        const Entity e = w.spawn(AudioPlayer<CountedTone>{h}, PlaybackSettings{.mode = mode});
        app.update();
        return e;
    };
    EXPECT_FALSE(w.is_alive(play(PlaybackMode::Despawn)));
    EXPECT_EQ(*tone.made, 1);
    // The next sound starts the first one's source again.
    EXPECT_FALSE(w.is_alive(play(PlaybackMode::Despawn)));
    EXPECT_EQ(*tone.made, 1);
    EXPECT_EQ(*tone.restarted, 1);

    // A sink the game still holds keeps its own controls while the next
    // sound takes its stream.
    const Entity held = play(PlaybackMode::Once);
    const Entity next = play(PlaybackMode::Once);
    EXPECT_EQ(*tone.made, 1);
    EXPECT_EQ(*tone.restarted, 3);
    ASSERT_TRUE(w.has<AudioSink>(held) && w.has<AudioSink>(next));
    w.get_mut<AudioSink>(next)->set_volume(0.25f);
    w.get_mut<AudioSink>(next)->pause();
    EXPECT_EQ(w.get<AudioSink>(held)->volume(), 1.0f);
    EXPECT_FALSE(w.get<AudioSink>(held)->is_paused());
    EXPECT_TRUE(w.get<AudioSink>(held)->finished());
    EXPECT_TRUE(w.get<AudioSink>(next)->finished());

    // The engine's own buffers cannot be started again: each sound gets a
    // new source on a kept stream, and plays as before.
    Handle<AudioSource> beep =
        w.resource_mut<Assets<AudioSource>>().add(AudioSource(1, 8000, std::vector<std::int16_t>(800, 100)));
    for (int i = 0; i < 2; ++i) {
        const Entity e = w.spawn(AudioPlayer<AudioSource>{beep});
        app.update();
        ASSERT_TRUE(w.has<AudioSink>(e));
        EXPECT_TRUE(w.get<AudioSink>(e)->finished());
    }
}
