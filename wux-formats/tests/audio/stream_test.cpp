/*
 * Checks the reading of ADS streams: a 40-byte big-endian head, one 96-byte DSP-ADPCM header per
 * channel, then a body in which the channels take turns in blocks of interleave bytes.
 * AdsStream::parse works out how many samples each channel has, frame finds a channel's frame in
 * the body, and AdsSamples hands out the interleaved output one sample at a time. The tests build
 * streams with write_ads, using bodies whose bytes or samples tell where they came from.
 */
#include <gtest/gtest.h>

#include <memory>

#include "testkit/audio/audio_writers.hpp"
#include "testkit/audio/dsp_encoder.hpp"
#include "formats/audio/stream.hpp"
#include "testkit/byte_writer.hpp"

using namespace wux;
using namespace wux::formats;
using namespace wux::testkit;

namespace {

std::vector<std::uint8_t> header_with(std::uint32_t samples, std::int16_t hist1 = 0) {
    DspHeaderSpec h;
    h.sample_count = samples;
    h.coefs = kDspCoefs;
    h.hist1 = hist1;
    return write_dsp_header(h);
}

// The channel count and the headers are set separately, so callers must pass one sample count per
// channel to get a well-formed stream. The body is silent; tests that look at content fill it in
// themselves.
AdsSpec stream_of(std::uint32_t channels, std::uint32_t interleave, std::size_t body_bytes,
                  std::vector<std::uint32_t> header_samples) {
    AdsSpec s;
    s.channels = channels;
    s.interleave = interleave;
    for (std::uint32_t n : header_samples) s.headers.push_back(header_with(n));
    s.body.assign(body_bytes, 0);
    return s;
}

// Frames that count: frame k of a channel holds 14 times (k + 1) * 16 * (channel + 1)
// under predictor 0 (no history) and scale 4, so every sample names its frame and channel.
std::vector<std::uint8_t> counting_frames(std::size_t frames, int channel) {
    std::vector<std::uint8_t> out;
    for (std::size_t k = 0; k < frames; ++k) {
        // The modulo keeps the nibble at 3 * 2 = 6 or less for two channels, inside the signed
        // 4-bit limit of 7. Scale 4 then multiplies it by 16.
        const auto nib = std::int8_t(((k % 3) + 1) * (channel + 1));
        std::array<std::int8_t, 14> n;
        n.fill(nib);
        const auto f = dsp_frame(0x04, n);
        out.insert(out.end(), f.begin(), f.end());
    }
    return out;
}

}  // namespace

TEST(AdsStream, SamplesPerChannelFromTheBody) {
    struct Case {
        const char* name;
        std::uint32_t channels, interleave;
        std::size_t body;
        std::vector<std::uint32_t> header_samples;
        std::uint64_t want;
    };
    // R is the size of a round, channels times interleave; W counts whole rounds, T is the rest,
    // and L is the part of T that reaches the last channel. For 56 bytes in stereo, W = 1 gives 2
    // frames and L = 24 - 16 = 8 gives one more, so 3 * 14 = 42. In the capped case the body has
    // 560 samples per channel, but the smaller header count, 60, wins.
    const std::vector<Case> cases = {
        // W = 2, T = 8, L = 8: 5 frames.
        {"mono, 40-byte body", 1, 16, 40, {1000}, 70},
        // R = 32, W = 1, T = 8, L = 0: 2 frames.
        {"stereo, 40-byte body", 2, 16, 40, {1000, 1000}, 28},
        // T = 24 gives the last channel 8 bytes of the rest.
        {"stereo, rest reaches channel 1", 2, 16, 56, {1000, 1000}, 42},
        {"body shorter than a round", 2, 16, 8, {1000, 1000}, 0},
        {"headers cap", 2, 16, 640, {100, 60}, 60},
        {"empty body", 1, 8, 0, {1000}, 0},
    };
    for (const Case& c : cases) {
        auto s = AdsStream::parse(write_ads(stream_of(c.channels, c.interleave, c.body, c.header_samples)));
        ASSERT_TRUE(s.ok()) << c.name << ": " << s.error().text();
        EXPECT_EQ(s->samples, c.want) << c.name;
        EXPECT_EQ(s->channel_count(), c.channels) << c.name;
        // The sample count is per channel, while decode returns all channels together.
        EXPECT_EQ(s->decode().size(), c.want * c.channels) << c.name;
    }
}

TEST(AdsStream, FrameOffsets) {
    AdsSpec spec = stream_of(2, 16, 64, {100, 100});
    // Each byte holds its own offset, so the first byte of a returned frame tells where it was
    // read.
    for (std::size_t i = 0; i < spec.body.size(); ++i) spec.body[i] = std::uint8_t(i);
    auto s = AdsStream::parse(write_ads(spec));
    ASSERT_TRUE(s.ok());
    struct Case {
        std::size_t channel;
        std::uint64_t k;
        std::int64_t at;  // -1: outside the body
    };
    // A block holds two frames here. Channel 1, frame 3 is the second frame of its second block:
    // 32 + 16 + 8 = 56. Frame 4 would start at 80, past the 64-byte body, and channel 2 doesn't
    // exist; both give an empty view.
    for (Case c : std::vector<Case>{{0, 0, 0}, {0, 1, 8}, {1, 0, 16}, {0, 2, 32}, {1, 3, 56}, {1, 4, -1}, {2, 0, -1}}) {
        Bytes f = s->frame(c.channel, c.k);
        if (c.at < 0) {
            EXPECT_TRUE(f.empty()) << c.channel << "/" << c.k;
            continue;
        }
        ASSERT_EQ(f.size(), 8u);
        EXPECT_EQ(f[0], c.at) << c.channel << "/" << c.k;
    }
}

TEST(AdsSamples, InterleavesChannelsAndRefillsFrameByFrame) {
    // Stereo, interleave 16 (two frames a block), channel headers cap at 100 and 60:
    // four refills of 14 and a fifth that keeps 4 samples of each channel.
    const std::size_t frames = 8;
    AdsSpec spec = stream_of(2, 16, 0, {100, 60});
    // Eight frames give 112 samples per channel, more than the cap of 60, so the end comes from
    // the headers and not from the body.
    spec.body = interleave_blocks({counting_frames(frames, 0), counting_frames(frames, 1)}, 16);
    auto parsed = AdsStream::parse(write_ads(spec));
    ASSERT_TRUE(parsed.ok());
    ASSERT_EQ(parsed->samples, 60u);
    auto stream = std::make_shared<const AdsStream>(std::move(parsed.value()));

    struct Expect {
        std::size_t index;  // position in the interleaved output
        std::int16_t value;
    };
    // Sample j of frame k, channel c: nibble ((k % 3) + 1) * (c + 1) under scale 4.
    const std::vector<Expect> table = {
        {0, 16},    // frame 0, left
        {1, 32},    // frame 0, right
        {26, 16},   // frame 0, sample 13, left
        {27, 32},   // frame 0, sample 13, right
        {28, 32},   // frame 1, left
        {29, 64},   // frame 1, right
        {56, 48},   // frame 2, left
        {57, 96},   // frame 2, right
        {112, 32},  // frame 4 (the fifth refill), left
        {119, 64},  // its last sample: right, j = 3
    };
    // The iterator takes shared ownership, so dropping the caller's pointer must leave the stream
    // alive; the weak pointer proves it without keeping it alive itself.
    AdsSamples it = AdsStream::samples_of(stream);
    std::weak_ptr<const AdsStream> weak = stream;
    stream.reset();  // the iterator shares the stream
    std::vector<std::int16_t> got;
    while (auto v = it.next()) got.push_back(*v);
    // Asking again after the end must go on giving nothing.
    EXPECT_FALSE(it.next());
    EXPECT_FALSE(weak.expired());
    // 60 samples for each of two channels.
    ASSERT_EQ(got.size(), 120u);
    for (const Expect& e : table) EXPECT_EQ(got[e.index], e.value) << e.index;
}

// Decodes the same audio in two ways, in one piece per channel and through the interleaved stream,
// and demands equal samples. A history lost between frames or blocks, or shared between the
// channels, would show up here.
TEST(AdsSamples, MatchesWholeChannelDecode) {
    std::vector<std::int16_t> left(500), right(500);
    for (std::size_t i = 0; i < left.size(); ++i) {
        // The arithmetic is unsigned, so results below zero wrap; the cast to 16 bits brings them
        // back, as -2000 for i = 0.
        left[i] = std::int16_t((i * 37) % 4000 - 2000);
        right[i] = std::int16_t(i * 11);
    }
    const DspEncoded l = dsp_encode(left), r = dsp_encode(right);
    AdsSpec spec;
    spec.channels = 2;
    spec.interleave = 32;
    spec.headers = {header_with(500), header_with(500)};
    // Each channel has 36 frames, or 288 bytes, which is exactly 9 blocks of 32.
    spec.body = interleave_blocks({l.data, r.data}, 32);
    auto s = AdsStream::parse(write_ads(spec));
    ASSERT_TRUE(s.ok());
    DspHeader h = DspHeader::parse(header_with(500)).value();
    const auto want_l = dsp::decode(l.data, h, 500), want_r = dsp::decode(r.data, h, 500);
    const auto got = s->decode();
    ASSERT_EQ(got.size(), 1000u);
    for (std::size_t i = 0; i < 500; ++i) {
        ASSERT_EQ(got[2 * i], want_l[i]) << i;
        ASSERT_EQ(got[2 * i + 1], want_r[i]) << i;
    }
}

TEST(AdsStream, RefusesBadHeaders) {
    const AdsSpec base = stream_of(2, 16, 64, {100, 100});
    const auto good = write_ads(base);
    auto patched = [&](std::size_t at, std::uint32_t v) {
        ByteWriter w;
        w.bytes = good;
        w.put_be32(at, v);
        return w.bytes;
    };
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* text;
    };
    // Patches hit the head's big-endian fields: codec at 8, channels at 16, interleave at 20, body
    // tag at 32. Interleave 0 needs its own case, since it is a multiple of 8 and would pass a
    // plain remainder test. The second channel header spans 40 + 96 = 136 (0x88) to 232 (0xE8),
    // and the cut leaves it one byte short.
    const std::vector<Case> cases = {
        {"39 bytes", std::vector<std::uint8_t>(good.begin(), good.begin() + 39),
         "file is truncated: needed bytes 0x0..0x28"},
        {"wrong tag", patched(0, 0x64685353 + 1), "not a dhSS file"},
        {"wrong body tag", patched(32, 0), "not a dbSS file"},
        {"codec 0x21", patched(8, 0x21), "unsupported stream codec 0x21"},
        {"3 channels", patched(16, 3), "stream channel count isn't 1 or 2"},
        {"0 channels", patched(16, 0), "stream channel count isn't 1 or 2"},
        {"interleave 12", patched(20, 12), "stream interleave isn't a whole number of frames"},
        {"interleave 0", patched(20, 0), "stream interleave isn't a whole number of frames"},
        {"second header cut", std::vector<std::uint8_t>(good.begin(), good.begin() + 40 + 96 + 95),
         "file is truncated: needed bytes 0x88..0xE8"},
    };
    for (const Case& c : cases) {
        auto r = AdsStream::parse(c.bytes);
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(r.error().text(), c.text) << c.name;
    }
    EXPECT_EQ(AdsStream::parse(patched(8, 0x21)).error(), AudioError(AudioError::StreamCodec{0x21}));

    // A body size larger than the file keeps the bytes present.
    auto lying = patched(36, 0xFFFFFFFFu);
    // Cutting 10 bytes leaves 54 of the 64 body bytes. Unlike a cut header this is accepted, and
    // the sample count comes from what is there.
    lying.resize(lying.size() - 10);
    auto s = AdsStream::parse(lying);
    ASSERT_TRUE(s.ok());
    EXPECT_EQ(s->body.size(), 54u);
    EXPECT_EQ(s->samples, 28u);  // R = 32, W = 1, T = 22, L = 6: 2 frames
}
