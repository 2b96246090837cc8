/*
 * Builds small sound banks in memory, parses them back and checks the calls, samples, decoded
 * audio and error texts that come out. Each test fills a VbkSpec, lets write_vbk turn it into
 * bytes and hands those to SoundBank::parse. A spec can declare counts that disagree with its
 * contents, which is how the bad call lists and short samples are made, while the truncation test
 * cuts or patches the bytes of one good file. Call lists are raw 16-bit words: steps, the last one
 * marked by bit 15, then three parameter words.
 */
#include <gtest/gtest.h>

#include "testkit/audio/audio_writers.hpp"
#include "formats/audio/bank.hpp"
#include "testkit/audio/dsp_encoder.hpp"
#include "testkit/byte_writer.hpp"

using namespace wux;
using namespace wux::formats;
using namespace wux::testkit;

namespace {

// The byte count and the declared sample count are independent, so a test can make the header
// promise more or fewer samples than the data holds. The data is all zeros, which is enough
// wherever only sizes and indices matter.
VbkSampleSpec sample(std::string name, std::size_t data_bytes, std::uint32_t declared_samples) {
    DspHeaderSpec h;
    h.sample_count = declared_samples;
    h.coefs = kDspCoefs;
    return {std::move(name), 22050, write_dsp_header(h), std::vector<std::uint8_t>(data_bytes, 0)};
}

// Joins word lists in order, so a call written by hand can stand before one built by call_words in
// the same list.
std::vector<std::uint16_t> concat(std::initializer_list<std::vector<std::uint16_t>> parts) {
    std::vector<std::uint16_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

}  // namespace

TEST(SoundBank, ParsesCallsAndSamples) {
    // A tone through the encoder as sample 1, so that decode is checked end to end.
    std::vector<std::int16_t> ramp(100);
    // The ramp tops out at 99 * 50 = 4950, well inside 16 bits.
    for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = std::int16_t(i * 50);
    const DspEncoded enc = dsp_encode(ramp);

    VbkSpec spec;
    spec.version = 0x00010106;  // only the low half is checked
    spec.call_count = 2;
    // 0x8003 is bit 15 (last step) plus sample 3, so the first call has a single step. The next
    // three words come back as volume, weight and third; 300 would not survive being cut to a
    // byte.
    spec.words = concat({{0x8003, 100, 300, 7}, call_words({{0}, {1, true, true}}, 90, 10)});
    // The data sizes differ, one name is empty and the last sample has no data, so the parser must
    // advance by each sample's own size to reach the next. Four samples are needed because the
    // first call plays index 3.
    spec.samples = {sample("ZERO", 16, 28),
                    {"RAMP", 32000, dsp_header_for(enc), enc.data},
                    sample("", 8, 14),
                    sample("LAST", 0, 0)};
    auto bank = SoundBank::parse(write_vbk(spec));
    ASSERT_TRUE(bank.ok()) << bank.error().text();
    EXPECT_EQ(bank->version, 0x00010106u);
    ASSERT_EQ(bank->calls.size(), 2u);
    const SoundCall& first = bank->calls[0];
    EXPECT_EQ(first.steps, (std::vector<CallStep>{{3, false, false}}));
    EXPECT_EQ(first.volume, 100);
    EXPECT_EQ(first.weight, 300);
    EXPECT_EQ(first.third, 7);
    EXPECT_EQ(bank->calls[1].steps, (std::vector<CallStep>{{0, false, false}, {1, true, true}}));
    ASSERT_EQ(bank->samples.size(), 4u);
    EXPECT_EQ(bank->samples[1].name, "RAMP");
    EXPECT_EQ(bank->samples[1].rate, 32000u);
    EXPECT_EQ(bank->samples[1].header.coefs, kDspCoefs);
    EXPECT_EQ(bank->samples[1].data, enc.data);
    auto decoded = bank->samples[1].decode();
    // 100 samples need 8 frames, which hold 112, so the 12 padding samples must be cut off by the
    // header's count.
    ASSERT_EQ(decoded.size(), 100u);
    // The encoding is lossy, hence a tolerance instead of equality.
    for (std::size_t i = 0; i < decoded.size(); ++i) EXPECT_NEAR(decoded[i], ramp[i], 64) << i;
}

TEST(SoundBank, DecodeKeepsWholeFramesUpToTheHeaderCount) {
    struct Case {
        std::size_t data_bytes;
        std::uint32_t declared;
        std::size_t want;
    };
    // 100 bytes hold 12 whole frames of 14 samples.
    for (Case c : std::vector<Case>{{100, 200, 168}, {100, 30, 30}, {7, 100, 0}}) {
        VbkSpec spec;
        // The result is the smaller of the declared count and 14 per whole 8-byte frame: min(168,
        // 200) = 168, min(168, 30) = 30, and 7 bytes hold no frame at all.
        spec.samples = {sample("S", c.data_bytes, c.declared)};
        auto bank = SoundBank::parse(write_vbk(spec));
        ASSERT_TRUE(bank.ok()) << bank.error().text();
        EXPECT_EQ(bank->samples[0].decode().size(), c.want) << c.data_bytes << " " << c.declared;
    }
}

// Checks how a call's steps split into a part played once and a part that repeats. A non-null
// error means sequence() must fail, though the bank itself still parses.
TEST(SoundCall, Sequences) {
    struct Case {
        const char* name;
        std::vector<std::uint16_t> steps;
        std::vector<std::uint16_t> once, looped;
        const char* error;
    };
    // Bit 14 marks a loop start, bit 13 a loop back and bit 15 the last step; the low bits are the
    // sample. 0xA003 is thus the last step, loops back and plays sample 3, while 0xE005 carries
    // all three flags. With 0x4001, 0x4002, 0xA003 the jump goes to the later start, leaving
    // sample 1 to play once.
    const std::vector<Case> cases = {
        {"plays once", {0x8003}, {3}, {}, nullptr},
        {"whole call loops", {0x4001, 0x0002, 0xA003}, {}, {1, 2, 3}, nullptr},
        {"loop start without loop back", {0x0001, 0x4002, 0x8003}, {1, 2, 3}, {}, nullptr},
        {"loop back without loop start", {0x0001, 0xA002}, {}, {}, "loop-back step with no loop start in its call"},
        {"one step loops itself", {0xE005}, {}, {5}, nullptr},
        {"intro then loop, tail ignored", {0x0001, 0x4002, 0x2003, 0x8004}, {1}, {2, 3}, nullptr},
        {"nearest loop start wins", {0x4001, 0x4002, 0xA003}, {1}, {2, 3}, nullptr},
    };
    for (const Case& c : cases) {
        VbkSpec spec;
        spec.call_count = 1;
        spec.words = c.steps;
        // The three parameter words must follow the last step, or the parser would report that the
        // list ends mid-call.
        spec.words.insert(spec.words.end(), {127, 255, 0});
        // Six samples cover index 5, the highest that a case plays; a higher index would be
        // refused in parse before sequence() ran.
        for (int i = 0; i < 6; ++i) spec.samples.push_back(sample("S", 8, 14));
        auto bank = SoundBank::parse(write_vbk(spec));
        ASSERT_TRUE(bank.ok()) << c.name << ": " << bank.error().text();
        auto seq = bank->calls[0].sequence();
        if (c.error) {
            ASSERT_FALSE(seq.ok()) << c.name;
            EXPECT_EQ(seq.error().text(), c.error) << c.name;
            continue;
        }
        ASSERT_TRUE(seq.ok()) << c.name << ": " << seq.error().text();
        EXPECT_EQ(seq->once, c.once) << c.name;
        EXPECT_EQ(seq->looped, c.looped) << c.name;
    }
}

TEST(SoundBank, RefusesBadCallLists) {
    struct Case {
        const char* name;
        std::uint32_t calls;
        std::vector<std::uint16_t> words;
        const char* error;
    };
    // A call takes its steps up to bit 15 plus three words, and the declared number of calls must
    // use up the list exactly. In the fifth-to-last-word sense, one declared call over eight words
    // consumes four and leaves four, which is an error. Sample indices start at 0, so 7 samples
    // allow 0 to 6.
    const std::vector<Case> cases = {
        {"last step lacks bit 15", 1, {0x0001, 0x0002}, "call list ends mid-call"},
        {"only two parameter words", 1, {0x8001, 1, 2}, "call list ends mid-call"},
        {"second call has no words", 2, {0x8001, 1, 2, 3}, "call list ends mid-call"},
        {"one call too few", 1, {0x8001, 1, 2, 3, 0x8002, 1, 2, 3}, "call list size doesn't match its calls"},
        {"no calls but words", 0, {0x8001, 1, 2, 3}, "call list size doesn't match its calls"},
        {"sample 7 of 7", 1, {0x8007, 1, 2, 3}, "call plays sample 7, but the bank has 7"},
    };
    for (const Case& c : cases) {
        VbkSpec spec;
        spec.call_count = c.calls;
        spec.words = c.words;
        for (int i = 0; i < 7; ++i) spec.samples.push_back(sample("S", 8, 14));
        auto bank = SoundBank::parse(write_vbk(spec));
        ASSERT_FALSE(bank.ok()) << c.name;
        EXPECT_EQ(bank.error().text(), c.error) << c.name;
    }
    VbkSpec spec;
    spec.call_count = 1;
    spec.words = {0x8007, 1, 2, 3};
    spec.samples.assign(7, sample("S", 8, 14));
    // Compares the error value as well as its text, so the index and the sample count are checked
    // as separate fields.
    EXPECT_EQ(SoundBank::parse(write_vbk(spec)).error(), AudioError(AudioError::MissingSample{7, 7}));
}

TEST(SoundBank, TruncatedAndLyingFiles) {
    VbkSpec spec;
    spec.call_count = 1;
    spec.words = {0x8000, 1, 2, 3};  // 8-byte call list: samples begin at 28
    spec.samples = {sample("S", 16, 28)};
    const auto good = write_vbk(spec);
    ASSERT_TRUE(SoundBank::parse(good).ok());
    // Overwrites four bytes, big-endian, in a copy; good stays intact for the other cases.
    auto patched = [&](std::size_t at, std::uint32_t v) {
        ByteWriter w;
        w.bytes = good;
        w.put_be32(at, v);
        return w.bytes;
    };
    auto cut = [&](std::size_t n) { return std::vector<std::uint8_t>(good.begin(), good.begin() + n); };
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* text;
    };
    // The offsets follow from the layout: a 20-byte header, the 8-byte call list, a 48-byte sample
    // head at 28 (0x1C), a 96-byte DSP-ADPCM header at 76 (0x4C), data at 172 (0xAC) and the end
    // at 188 (0xBC). The cuts stop one byte short of a boundary. Ends such as 0x100000004 = 0x14 +
    // 0xFFFFFFF0 need 64-bit sums, since 32 bits would wrap to a small offset that passes.
    const std::vector<Case> cases = {
        {"19 bytes", cut(19), "file is truncated: needed bytes 0x0..0x14"},
        {"wrong tag", patched(0, 0x4B4E4258), "not a KNBV file"},
        {"version 0x107", patched(8, 0x107), "unsupported bank version 0x00000107"},
        {"call list past the end", patched(4, 0xFFFFFFF0u), "file is truncated: needed bytes 0x14..0x100000004"},
        {"sample head cut", cut(28 + 47), "file is truncated: needed bytes 0x1C..0x4C"},
        {"wrong sample tag", patched(28, 0x56414750), "not a VAGp file"},
        {"no DSP-ADPCM header", patched(32, 0x20), "VAG sample without a DSP-ADPCM header"},
        {"DSP-ADPCM header cut", cut(28 + 143), "file is truncated: needed bytes 0x4C..0xAC"},
        {"data size lies", patched(28 + 12, 0xFFFFFFFFu), "file is truncated: needed bytes 0xAC..0x1000000AB"},
        {"one more sample declared", patched(16, 2), "file is truncated: needed bytes 0xBC..0xEC"},
    };
    for (const Case& c : cases) {
        auto r = SoundBank::parse(c.bytes);
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(r.error().text(), c.text) << c.name;
    }
    // Bytes after the last sample are ignored.
    auto longer = good;
    longer.resize(good.size() + 5, 0xEE);
    EXPECT_TRUE(SoundBank::parse(longer).ok());
}
