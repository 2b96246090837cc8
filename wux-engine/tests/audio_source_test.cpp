/*
 * Checks the audio path up to the point where samples would go to a device, with no App and no
 * output involved. Sources are pulled through fill() or collect(), and their format describes the
 * span at the current position, so it has to be read again once a span is used up. The skip and
 * take wrappers are tested on a buffer whose samples hold their own index, so the first and last
 * values show exactly where playback starts and ends. The second half feeds such sources to
 * UniformStream, which turns changing rates and channel counts into one steady format, and
 * compares lengths, pitch and step size.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <numeric>

#include "engine/audio/source.hpp"
#include "engine/audio/stream.hpp"
#include "audio_support.hpp"

using namespace wux::engine;
using namespace std::chrono_literals;
using wux::engine::audio_test::ToneSource;

namespace {

// 100 mono frames at 1 kHz (100 ms), then 400 stereo frames at 2 kHz
// (200 ms); every sample holds its own index.
SampleBuffer<std::int16_t> ramp() {
    std::vector<std::int16_t> s(900);
    std::iota(s.begin(), s.end(), std::int16_t(0));
    // The last number of a span counts samples, not frames: 400 stereo frames are 800 samples,
    // which makes 900 in all with the 100 mono ones.
    return SampleBuffer<std::int16_t>({{1, 1000, 100}, {2, 2000, 800}}, std::move(s));
}

template <Sample S>
std::vector<S> drain(Source<S>& src) {
    const SampleBuffer<S> all = collect(src);
    // Copied out because the collected buffer ends with this function.
    return std::vector<S>(all.samples().begin(), all.samples().end());
}

}  // namespace

TEST(AudioSource, SampleConversionRoundsAndClamps) {
    struct Case {
        float in;
        std::int16_t out;
    } cases[] = {{0.0f, 0}, {0.5f, 16384}, {-1.0f, -32768}, {1.0f, 32767}, {2.0f, 32767}, {-7.0f, -32768}, {NAN, 0}};
    // 1.0 and anything above it give 32767, the largest value the type holds, while -1.0 reaches
    // -32768 exactly. NaN becomes silence.
    for (auto c : cases) EXPECT_EQ(sample_from_f32<std::int16_t>(c.in), c.out) << c.in;
    for (int s : {-32768, -1, 0, 1, 12345, 32767}) {
        // Going to float and back must return the same value, also at both ends of the range.
        EXPECT_EQ(sample_from_f32<std::int16_t>(sample_to_f32(std::int16_t(s))), s);
    }
}

TEST(AudioSource, BufferKeepsSpansAndCutsThemToWholeFrames) {
    // A stereo span of 5 samples keeps 4; a span with no rate drops its samples.
    SampleBuffer<std::int16_t> b({{2, 100, 5}, {1, 0, 2}, {1, 50, 3}, {1, 50, 10}},
                                 {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
    // The first span takes samples 0 to 4 and loses 4, half a frame. The span without a rate loses
    // 5 and 6. The third takes 7 to 9, and the fourth asks for 10 but finds only 10 and 11. The
    // last two share a format, so they become one span of 5.
    EXPECT_EQ(b.spans(), (std::vector<SourceSpan>{{2, 100, 4}, {1, 50, 5}}));
    EXPECT_EQ(std::vector<std::int16_t>(b.samples().begin(), b.samples().end()),
              (std::vector<std::int16_t>{0, 1, 2, 3, 7, 8, 9, 10, 11}));
    // 2 stereo frames at 100 Hz, then 5 mono frames at 50 Hz.
    EXPECT_EQ(b.duration(), 20ms + 100ms);

    auto src = ramp().decoder();
    EXPECT_EQ(src->total_duration(), 300ms);
    EXPECT_EQ(src->span_len(), 100u);
    EXPECT_EQ(src->channels(), 1);
    std::int16_t head[100];
    // Reads exactly the first span, after which the source already describes the second one.
    EXPECT_EQ(src->fill(head), 100u);
    EXPECT_EQ(src->channels(), 2);
    EXPECT_EQ(src->sample_rate(), 2000u);
    EXPECT_EQ(src->span_len(), 800u);
}

TEST(AudioSource, CollectKeepsFormatChangesOfASource) {
    ToneSource<float> tone(440.0, 0.5, {{1, 8000, 80}, {2, 16000, 100}, {1, 8000, 40}});
    SampleBuffer<float> b = collect(tone);
    // The tone's parts count frames and the spans count samples, so 100 stereo frames appear as
    // 200.
    EXPECT_EQ(b.spans(), (std::vector<SourceSpan>{{1, 8000, 80}, {2, 16000, 200}, {1, 8000, 40}}));
    EXPECT_EQ(b.duration(), 10ms + 6250us + 5ms);
    // A source without a span length is read to its end in one span.
    auto endless = take_duration<float>(
        std::make_unique<ToneSource<float>>(440.0, 0.5, std::vector<ToneSource<float>::Part>{{2, 8000, 0}}, true),
        25ms);
    // 25 ms at 8000 Hz is 200 frames, or 400 samples in stereo.
    EXPECT_EQ(collect(*endless).spans(), (std::vector<SourceSpan>{{2, 8000, 400}}));
}

TEST(AudioSource, SkipAndTakeCountTimeAcrossSpans) {
    // Times map to samples through the rate and channels of the span they fall in. Skipping 150 ms
    // uses up the 100 mono samples, then 50 ms at 2000 Hz, which is 100 frames or 200 samples, so
    // playback starts at 300. Taking 100.75 ms leaves 0.75 ms for the second span; that is 1.5
    // frames, cut to one, so 102 samples play while the reported total stays at 100.75 ms.
    struct Case {
        const char* name;
        std::optional<Duration> skip, take;
        std::size_t samples;       // left to play
        std::int16_t first, last;  // their indices
        Duration total;
    } cases[] = {
        {"skip inside the first span", 30ms, {}, 870, 30, 899, 270ms},
        {"skip the whole first span", 100ms, {}, 800, 100, 899, 200ms},
        {"skip into the second span", 150ms, {}, 600, 300, 899, 150ms},
        {"skip past the end", 1s, {}, 0, 0, 0, 0ms},
        {"take inside the first span", {}, 40ms, 40, 0, 39, 40ms},
        {"take into the second span", {}, 120ms, 180, 0, 179, 120ms},
        {"take ends on a whole frame", {}, 100750us, 102, 0, 101, 100750us},
        {"take more than there is", {}, 2s, 900, 0, 899, 300ms},
        {"take nothing", {}, 0ms, 0, 0, 0, 0ms},
        {"skip then take", 50ms, 100ms, 250, 50, 299, 100ms},
    };
    for (const Case& c : cases) {
        std::unique_ptr<Source<std::int16_t>> src = ramp().decoder();
        // Skip is applied before take, so in the last case the 100 ms are counted from the 50 ms
        // mark.
        if (c.skip) src = skip_duration(std::move(src), *c.skip);
        if (c.take) src = take_duration(std::move(src), *c.take);
        EXPECT_EQ(src->total_duration(), c.total) << c.name;
        std::vector<std::int16_t> got = drain(*src);
        ASSERT_EQ(got.size(), c.samples) << c.name;
        // Once drained, a source reports a span of zero samples, not an unknown length.
        EXPECT_EQ(src->span_len(), 0u) << c.name;
        if (got.empty()) continue;
        EXPECT_EQ(got.front(), c.first) << c.name;
        EXPECT_EQ(got.back(), c.last) << c.name;
    }
}

TEST(AudioSource, TakeReportsTheSpansItPlays) {
    auto src = take_duration(ramp().decoder(), 120ms);
    EXPECT_EQ(src->span_len(), 100u);
    std::int16_t buf[100];
    EXPECT_EQ(src->fill(buf), 100u);
    EXPECT_EQ(src->channels(), 2);
    // 20 ms of the second span is left to play: 40 stereo frames, so 80 samples and not the 800
    // the buffer holds.
    EXPECT_EQ(src->span_len(), 80u);
}

// ---- the sink's uniform stream

TEST(AudioStream, SameFormatPassesThroughUnchanged) {
    std::vector<std::int16_t> s(2 * 3000);
    // Neighbouring samples lie far apart and spread over the whole 16-bit range, so any smoothing,
    // scaling or shift would show in the comparison.
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = std::int16_t(int(i * 7919 % 65536) - 32768);
    SampleBuffer<std::int16_t> b(2, 44100, s);
    UniformStream<std::int16_t> stream(b.decoder(), 2);
    EXPECT_EQ(stream.sample_rate(), 44100u);
    // Room for 64 samples more than there are, so the count returned shows that the stream stops
    // at its end.
    std::vector<std::int16_t> out(s.size() + 64);
    EXPECT_EQ(stream.read(out), s.size());
    out.resize(s.size());
    EXPECT_EQ(out, s);
    EXPECT_TRUE(stream.ended());
}

TEST(AudioStream, ChannelsAreMixedToTheSinks) {
    struct Case {
        std::uint16_t in_channels, out_channels;
        std::vector<float> in, out;
    } cases[] = {
        {1, 2, {0.5f, -0.25f}, {0.5f, 0.5f, -0.25f, -0.25f}},
        {2, 1, {0.5f, -0.25f, 1.0f, 0.0f}, {0.125f, 0.5f}},
        {4, 2, {0.5f, 0.25f, -0.5f, 0.75f}, {0.0f, 0.5f}},
        {3, 2, {0.2f, 0.4f, 0.6f}, {0.4f, 0.4f}},
    };
    // Mono is copied to both sides and stereo is averaged into one. With more than two channels,
    // the even ones are averaged to the left and the odd ones to the right: of four, 0.5 and -0.5
    // give 0, and 0.25 and 0.75 give 0.5.
    for (const Case& c : cases) {
        UniformStream<float> stream(SampleBuffer<float>(c.in_channels, 100, c.in).decoder(), c.out_channels);
        std::vector<float> out(c.out.size() + 8);
        out.resize(stream.read(out));
        ASSERT_EQ(out.size(), c.out.size()) << c.in_channels << "->" << c.out_channels;
        for (std::size_t i = 0; i < out.size(); ++i)
            EXPECT_FLOAT_EQ(out[i], c.out[i]) << c.in_channels << "->" << c.out_channels;
    }
}

TEST(AudioStream, FormatChangesBetweenSpansRunOnSmoothly) {
    // 100 ms mono at 22050 Hz, 100 ms stereo at 48000 Hz, 100 ms mono at
    // 32000 Hz, all into stereo at 22050 Hz; then the same into 48000 Hz.
    for (std::uint32_t out_rate : {22050u, 48000u}) {
        ToneSource<std::int16_t>::Part parts[] = {{1, 22050, 2205}, {2, 48000, 4800}, {1, 32000, 3200}};
        auto tone =
            std::make_unique<ToneSource<std::int16_t>>(440.0, 0.5, std::vector(std::begin(parts), std::end(parts)));
        UniformStream<std::int16_t> stream(std::move(tone), 2, out_rate);
        // Holds a full second of stereo, more than the 0.3 s the tone lasts, so a single read
        // reaches the end.
        std::vector<std::int16_t> out(2 * out_rate);
        out.resize(stream.read(out));
        ASSERT_TRUE(stream.ended());
        std::vector<float> left, right;
        for (std::size_t i = 0; i < out.size(); i += 2) {
            left.push_back(sample_to_f32(out[i]));
            right.push_back(sample_to_f32(out[i + 1]));
        }
        const double expected = 0.3 * out_rate;
        EXPECT_NEAR(double(left.size()), expected, 3.0) << out_rate;
        // Holds in the stereo part too, because the tone is the same on both channels.
        EXPECT_EQ(left, right);
        const audio_test::Range all{0, left.size()};
        EXPECT_NEAR(audio_test::frequency(left, all, out_rate), 440.0, 2.0) << out_rate;
        // A smooth 440 Hz tone of amplitude 0.5 moves at most 2*pi*440/rate*0.5
        // per sample; a gap or a phase jump at a span boundary moves far more.
        EXPECT_LT(audio_test::max_step(left, all), 1.2 * 2.0 * M_PI * 440.0 / out_rate * 0.5) << out_rate;
        EXPECT_NEAR(audio_test::rms(left, all), 0.5 / std::sqrt(2.0), 0.01) << out_rate;
    }
}

TEST(AudioStream, StreamsHandOutWholeFramesOfTheirType) {
    auto stream =
        make_sink_stream<float>(SampleBuffer<float>(1, 8000, std::vector<float>(1000, 0.25f)).decoder(), false);
    EXPECT_EQ(stream->channels(), 2);
    EXPECT_TRUE(stream->is_float());
    float out[2 * 600];
    EXPECT_EQ(stream->read(out, 600), 600u);
    // Counts are in frames. Of 1000, the first call took 600, so 400 are left, and their last
    // sample is at index 799 of the stereo buffer.
    EXPECT_EQ(stream->read(out, 600), 400u);
    EXPECT_EQ(out[799], 0.25f);
    EXPECT_EQ(stream->read(out, 600), 0u);
    auto spatial = make_sink_stream<std::int16_t>(SampleBuffer<std::int16_t>(2, 8000, {1, 2}).decoder(), true);
    // A spatial sink gets a single channel, so the stereo source is mixed down.
    EXPECT_EQ(spatial->channels(), 1);
}

TEST(AudioStream, ARestartedStreamPlaysItsNewSourceAsAFreshOneDoes) {
    // A stream that played stereo at 48 kHz to its end, half-way into a
    // mono one at 22050 Hz and then to mono output, starts over on a source
    // of another rate and channel count exactly as a new stream would.
    ToneSource<std::int16_t>::Part first[] = {{2, 48000, 4800}, {1, 22050, 2205}};
    UniformStream<std::int16_t> reused(
        std::make_unique<ToneSource<std::int16_t>>(300.0, 0.4, std::vector(std::begin(first), std::end(first))), 1,
        32000);
    std::vector<std::int16_t> out(64000);
    reused.read(out);
    ASSERT_TRUE(reused.ended());

    // Makes a new source per call, so the reused and the fresh stream play identical tones without
    // sharing one.
    auto tone = [] {
        return std::make_unique<ToneSource<std::int16_t>>(
            440.0, 0.5, std::vector<ToneSource<std::int16_t>::Part>{{1, 32000, 3200}});
    };
    reused.restart(tone(), 2);
    UniformStream<std::int16_t> fresh(tone(), 2);
    EXPECT_EQ(reused.channels(), 2);
    // The stream ran at the 32000 Hz it was given; restarted without a rate, it has that of its
    // new source, as the fresh one does.
    EXPECT_EQ(reused.sample_rate(), 32000u);
    EXPECT_FALSE(reused.ended());
    std::vector<std::int16_t> again(out.size()), expected(out.size());
    again.resize(reused.read(again));
    expected.resize(fresh.read(expected));
    EXPECT_EQ(again.size(), 6400u);
    // Compared sample by sample: anything left over from the earlier playback would change the
    // first samples or the count.
    EXPECT_EQ(again, expected);

    // Spent, a source that keeps nothing for a restart is dropped.
    reused.spend();
    EXPECT_EQ(reused.source(), nullptr);
}
