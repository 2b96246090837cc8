/*
 * Checks DSP-ADPCM decoding at three levels: single frames with samples worked out by hand, the
 * 96-byte header, and whole buffers through dsp::decode. A frame is 8 bytes, one header byte and
 * 14 signed nibbles, and yields 14 samples. Each sample depends on the two before it, so the
 * decoder's history must pass from sample to sample and from frame to frame. The encoder from the
 * testkit is itself checked against a hand-written frame before the round trip relies on it.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "testkit/audio/audio_writers.hpp"
#include "formats/audio/dsp.hpp"
#include "testkit/audio/dsp_encoder.hpp"

using namespace wux;
using namespace wux::formats;
using namespace wux::testkit;

namespace {

using Frame = std::array<std::uint8_t, 8>;
using Out = std::array<std::int16_t, 14>;

// Sets the first coefficient pair and leaves the rest 0. Coefficients are in units of 1/2048, so
// pair0(2048, 0) repeats the previous sample whenever the nibble is 0.
std::array<std::int16_t, 16> pair0(std::int16_t c1, std::int16_t c2) {
    std::array<std::int16_t, 16> c{};
    c[0] = c1;
    c[1] = c2;
    return c;
}

Out repeat(std::int16_t v) {
    Out o;
    o.fill(v);
    return o;
}

}  // namespace

TEST(AdpcmDecoder, FramesDecodeToExactSamples) {
    struct Case {
        const char* name;
        std::array<std::int16_t, 16> coefs;
        std::int32_t hist1, hist2;
        Frame frame;
        Out want;
    };
    std::array<std::int16_t, 16> linear{};  // pair 2 = (4096, -2048): s = 2*h1 - h2 + 4n under scale 2
    // Pair p sits at indices 2p and 2p + 1, so predictor 2 reads indices 4 and 5.
    linear[4] = 4096;
    linear[5] = -2048;
    std::array<std::int16_t, 16> three_halves{};  // pair 0 = (3072, -1024)
    // From history (-3, 0) the first two samples come to exactly -4. From the third on the value
    // is -3.5, where flooring still gives -4 but rounding toward zero would give -3.
    three_halves[0] = 3072;
    three_halves[1] = -1024;
    // The header byte holds the predictor in bits 4 to 6 and the scale in the low four bits;
    // nibbles follow, high half first. Tracing the second-order case: 2 * 100 - 50 + 4 = 154, then
    // 2 * 154 - 100 - 4 = 204.
    const std::vector<Case> cases = {
        {"all zero", {}, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}, repeat(0)},
        // (1 << 12) * 2048 + 1024 >> 11 = 4096; (-8 << 12) gives -32768.
        {"scale 12 nibbles 1 and -8",
         {},
         0,
         0,
         {0x0C, 0x18, 0, 0, 0, 0, 0, 0},
         {4096, -32768, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"history carried", pair0(2048, 0), 1000, 0, {0, 0, 0, 0, 0, 0, 0, 0}, repeat(1000)},
        {"bit 7 of the header ignored", pair0(2048, 0), 1000, 0, {0x80, 0, 0, 0, 0, 0, 0, 0}, repeat(1000)},
        // 30000 + 7 * 2048 = 44336 saturates, and the clamped value is the new history.
        {"saturates high", pair0(2048, 0), 30000, 0, {0x0B, 0x70, 0, 0, 0, 0, 0, 0}, repeat(32767)},
        {"saturates low", pair0(2048, 0), -30000, 0, {0x0B, 0x80, 0, 0, 0, 0, 0, 0}, repeat(-32768)},
        // Predictor 2, scale 2, nibbles 1 -1 0 7 -8 then zeros, from history (100, 50).
        {"second-order predictor",
         linear,
         100,
         50,
         {0x22, 0x1F, 0x07, 0x80, 0, 0, 0, 0},
         {154, 204, 254, 332, 378, 424, 470, 516, 562, 608, 654, 700, 746, 792}},
        // floor(1.5 * -4 + 0.5 * 4 + 0.5) = -4 every step: the shift rounds down, not toward zero.
        {"arithmetic shift floors", three_halves, -3, 0, {0, 0, 0, 0, 0, 0, 0, 0}, repeat(-4)},
    };
    for (const Case& c : cases) {
        AdpcmDecoder d(c.coefs, c.hist1, c.hist2);
        Out got{};
        d.decode_frame(c.frame.data(), got.data());
        EXPECT_EQ(got, c.want) << c.name;
        // The history must end as the last two samples, newest first. In the saturating cases this
        // is the real test of clamping: an unclamped 44336 carried on would still give 32767 in
        // every output.
        EXPECT_EQ(d.hist1(), c.want[13]) << c.name;
        EXPECT_EQ(d.hist2(), c.want[12]) << c.name;
    }
}

TEST(AdpcmDecoder, EncoderPacksNibblesAsTheFormatLaysThemOut) {
    // The hand-written frame of the second-order case above.
    const Frame want = {0x22, 0x1F, 0x07, 0x80, 0, 0, 0, 0};
    EXPECT_EQ(dsp_frame(0x22, {1, -1, 0, 7, -8, 0, 0, 0, 0, 0, 0, 0, 0, 0}), want);
}

TEST(DspHeader, ParsesFieldsAndRefusesShortInput) {
    DspHeaderSpec spec;
    spec.sample_count = 1234;
    spec.nibble_count = 1500;
    spec.sample_rate = 22050;
    // Sixteen different values from -8000 to 7000 show up any swapped entry or lost sign.
    for (int i = 0; i < 16; ++i) spec.coefs[i] = std::int16_t(i * 1000 - 8000);
    spec.hist1 = -7;
    spec.hist2 = 300;
    auto bytes = write_dsp_header(spec);
    ASSERT_EQ(bytes.size(), 96u);
    bytes.push_back(0xAA);  // only the first 96 bytes are read
    auto h = DspHeader::parse(bytes);
    ASSERT_TRUE(h.ok());
    EXPECT_EQ(h->sample_count, 1234u);
    EXPECT_EQ(h->nibble_count, 1500u);
    EXPECT_EQ(h->sample_rate, 22050u);
    EXPECT_EQ(h->coefs, spec.coefs);
    EXPECT_EQ(h->hist1, -7);
    EXPECT_EQ(h->hist2, 300);
    auto d = h->decoder();
    EXPECT_EQ(d.hist1(), -7);
    EXPECT_EQ(d.hist2(), 300);

    // A view one byte short of the header; the error names the full range needed, not the bytes
    // present.
    auto short_header = DspHeader::parse(Bytes(bytes).first(95));
    ASSERT_FALSE(short_header.ok());
    EXPECT_EQ(short_header.error(), AudioError::truncated(0, 96));
    EXPECT_EQ(short_header.error().text(), "file is truncated: needed bytes 0x0..0x60");
}

TEST(DspDecode, CountAndWholeFrames) {
    // Two whole frames and 7 loose bytes; frame 1 carries frame 0's history on.
    std::vector<std::uint8_t> data = {0x0C, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // The loose bytes are 0x77 rather than 0, so decoding them by mistake wouldn't pass unseen.
    data.resize(23, 0x77);
    DspHeader h;
    h.coefs = pair0(2048, 0);
    struct Case {
        std::size_t count, want;
    };
    // Frame 0 starts with (1 << 12) = 4096 and repeats it. Frame 1 is all zeros, so it yields 4096
    // only if the history carries over; a reset would give 0.
    for (Case c : std::vector<Case>{{100, 28}, {20, 20}, {28, 28}, {0, 0}}) {
        auto s = dsp::decode(data, h, c.count);
        ASSERT_EQ(s.size(), c.want) << c.count;
        for (std::int16_t v : s) EXPECT_EQ(v, 4096) << c.count;
    }
}

TEST(DspDecode, ToneRoundTripStaysClose) {
    std::vector<std::int16_t> tone(3000);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = std::int16_t(std::lround(12000.0 * std::sin(2.0 * 3.14159265358979 * 440.0 * double(i) / 32000.0)));
    const DspEncoded enc = dsp_encode(tone);
    // Rounds up to whole frames: 3000 samples take 215 frames, or 1720 bytes. Those hold 3010
    // samples, and the count passed to decode drops the last 10.
    ASSERT_EQ(enc.data.size(), (tone.size() + 13) / 14 * 8);
    auto header = DspHeader::parse(dsp_header_for(enc));
    ASSERT_TRUE(header.ok());
    auto decoded = dsp::decode(enc.data, *header, tone.size());
    ASSERT_EQ(decoded.size(), tone.size());
    int worst = 0;
    // The subtraction is done in int, so two 16-bit samples far apart can't overflow it.
    for (std::size_t i = 0; i < tone.size(); ++i) worst = std::max(worst, std::abs(decoded[i] - tone[i]));
    EXPECT_LE(worst, 200) << "worst sample error (amplitude 12000)";
}
