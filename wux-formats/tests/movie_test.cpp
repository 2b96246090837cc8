/*
 * Tests the path from AVI bytes to pixels and samples, on input that is built in memory.
 * Movie::parse walks the RIFF chunks and collects the video frames and the sound bytes. A frame's
 * bytes go to MvdvDecoder::decode, which unpacks them if packed and paints 2x2 cells from a
 * codebook into the y, cb and cr planes; rgba then converts those planes. The decoder keeps its
 * planes between calls, so partial frames must be decoded in movie order, after a whole one. The
 * LZSS unpacker is also tested by itself.
 */
#include <fmt/format.h>
#include <cmath>
#include <gtest/gtest.h>

#include "testkit/audio/audio_writers.hpp"
#include "testkit/audio/dsp_encoder.hpp"
#include "formats/audio/stream.hpp"
#include "testkit/byte_writer.hpp"
#include "formats/movie.hpp"
#include "testkit/movie_writer.hpp"

using namespace wux;
using namespace wux::formats;
using namespace wux::testkit;

namespace {

using Rgba = std::array<std::uint8_t, 4>;

// Pairs a codebook vector that paints a cell in one flat colour with the pixel that rgba must give
// for it.
struct Colour {
    Vector12 vector;
    Rgba rgba;
};
// Worked by hand from the BT.601 limited-range formulas.
const Colour kBlack{flat_vector(16, 128, 128), {0, 0, 0, 255}};
// Luma 235 gives (235 - 16) * 1.164 = 254.9, which rounds to 255 in all three channels because
// both colour differences are at their neutral 128.
const Colour kWhite{flat_vector(235, 128, 128), {255, 255, 255, 255}};
// Luma gives 65 * 1.164 = 75.66. Red is 75.66 + 112 * 1.596 = 254.41, so 254 and not 255; green
// (-0.54) and blue (-1.02) fall below zero and clamp to 0.
const Colour kRed{flat_vector(81, 90, 240), {254, 0, 0, 255}};
// Luma gives 84 * 1.164 = 97.78. Green is 97.78 + 0.813 * 78 - 0.391 * 72 = 133.04 and blue is
// 97.78 + 2.018 * 72 = 243.07, while red comes out at -26.7 and clamps to 0.
const Colour kAzure{flat_vector(100, 200, 50), {0, 133, 243, 255}};

// An empty frame list is allowed, and so is a zero width or height: the refusal test uses both.
std::vector<std::uint8_t> avi(std::uint32_t w, std::uint32_t h, std::vector<std::vector<std::uint8_t>> frames) {
    AviSpec spec;
    spec.width = w;
    spec.height = h;
    spec.frames = std::move(frames);
    return write_avi(spec);
}

// Takes the value without looking at ok(), so callers must pass even sizes from 2 to 4096.
MvdvDecoder decoder(std::uint32_t w, std::uint32_t h) { return MvdvDecoder::make(w, h).value(); }

// The false flag writes the payload unpacked, so a test that uses this exercises the picture
// decoding without the LZSS step.
std::vector<std::uint8_t> stored(const VqPicture& p, std::uint32_t w, std::uint32_t h) {
    return vq_frame(vq_payload(p, w, h), false);
}

// Returns "ok" on success, so a frame that should have been refused shows up as a plain text
// mismatch.
std::string decode_error(MvdvDecoder& d, const std::vector<std::uint8_t>& frame) {
    auto r = d.decode(frame);
    return r.ok() ? "ok" : r.error().text();
}

// The RGBA picture whose cells, in coding order (bands of two rows from the
// bottom, cells left to right), have the given colours.
std::vector<std::uint8_t> picture(std::uint32_t w, std::uint32_t h, const std::vector<Rgba>& cells) {
    // The cell list must not hold more than (w / 2) * (h / 2) entries: the row arithmetic below is
    // unsigned and would wrap past the top of the picture.
    std::vector<std::uint8_t> out(std::size_t(w) * h * 4);
    for (std::size_t m = 0; m < cells.size(); ++m) {
        // Each band holds w / 2 cells. In a 16x8 picture cell 9 is in band 1 at x = 2, and so
        // covers rows 4 and 5, columns 2 and 3.
        const std::size_t band = m / (w / 2), x = 2 * (m % (w / 2));
        for (std::size_t row : {h - 2 - 2 * band, h - 1 - 2 * band})
            for (std::size_t col : {x, x + 1})
                std::copy(cells[m].begin(), cells[m].end(), out.begin() + (row * w + col) * 4);
    }
    return out;
}

}  // namespace

// Each case spoils one thing in a file that otherwise parses; the last check parses the unspoiled
// file, which shows that the refusals come from the change. That file has no frames, so an empty
// movie is not an error.
TEST(Movie, RefusesWhatIsNotAnAviWithVideo) {
    auto good = avi(8, 8, {});
    // Overwrites a four-byte tag in a copy of the good file. Offset 0 holds the RIFF tag and
    // offset 8 the form type, with the file size between them.
    auto with = [&](std::size_t at, const char* tag) {
        auto b = good;
        std::copy(tag, tag + 4, b.begin() + at);
        return b;
    };
    // The main header still gives a size of 8x8, so the refusal comes from the absent stream
    // header and not from a zero size.
    auto no_vids = riff_file("AVI ", {riff_list("hdrl", {riff_chunk("avih", avih_data(8, 8))})});
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* text;
    };
    // The RIFF header takes 12 bytes (tag, size, form type), so 11 bytes is the longest input that
    // cannot hold it.
    const std::vector<Case> cases = {
        {"11 bytes", std::vector<std::uint8_t>(good.begin(), good.begin() + 11), "not an AVI file"},
        {"not RIFF", with(0, "RIFX"), "not an AVI file"},
        {"not AVI", with(8, "WAVE"), "not an AVI file"},
        {"width 0", avi(0, 8, {}), "the AVI has no video stream"},
        {"height 0", avi(8, 0, {}), "the AVI has no video stream"},
        {"no vids stream header", no_vids, "the AVI has no video stream"},
    };
    for (const Case& c : cases) {
        auto m = Movie::parse(c.bytes);
        ASSERT_FALSE(m.ok()) << c.name;
        EXPECT_EQ(m.error().text(), c.text) << c.name;
    }
    EXPECT_TRUE(Movie::parse(good).ok());
}

TEST(Movie, WalksTheChunks) {
    const std::vector<std::uint8_t> early = {9}, odd = {1, 2, 3}, db = {4, 5}, plus = {6}, s1 = {0x80, 0x00},
                                    s2 = {0xFF};
    // Stream 0 is the video and stream 1 the sound, so 00wb and 01dc have the right kind but the
    // wrong stream, and ix00 has the right stream but the wrong kind; none of the three may be
    // collected. The chunk "+0dc" does count as a frame, although its first character is not a
    // digit.
    auto bytes =
        riff_file("AVI ", {riff_chunk("00dc", early),  // before the video stream header: not a frame
                           riff_list("hdrl", {riff_chunk("avih", avih_data(6, 4)),
                                              riff_list("strl", {riff_chunk("strh", strh_data("vids", 2, 25))}),
                                              riff_list("strl", {riff_chunk("strh", strh_data("auds", 1, 1)),
                                                                 riff_chunk("strf", wave_format(2, 11025, 8))})}),
                           riff_list("movi", {riff_chunk("00dc", odd),  // padded to an even size
                                              riff_chunk("00db", db), riff_chunk("01wb", s1), riff_chunk("00wb", {7}),
                                              riff_chunk("01dc", {8}), riff_chunk("ix00", {9, 9}),
                                              riff_chunk("+0dc", plus), riff_chunk("01wb", s2)}),
                           riff_chunk("idx1", std::vector<std::uint8_t>(16, 0))});
    auto m = Movie::parse(bytes);
    ASSERT_TRUE(m.ok()) << m.error().text();
    EXPECT_EQ(m->width, 6u);
    EXPECT_EQ(m->height, 4u);
    // The rate is divided by the scale: 25 / 2 = 12.5.
    EXPECT_EQ(m->fps, 12.5f);
    EXPECT_EQ(m->channels, 2);
    EXPECT_EQ(m->sample_rate, 11025u);
    EXPECT_EQ(m->bits, 8);
    // The three frames are the 00dc, 00db and +0dc chunks inside movi. The loop below dereferences
    // frame(i) untested, which relies on this assertion.
    ASSERT_EQ(m->frame_count(), 3u);
    const std::vector<std::vector<std::uint8_t>> want = {odd, db, plus};
    for (std::size_t i = 0; i < want.size(); ++i) {
        Bytes f = *m->frame(i);
        EXPECT_EQ(std::vector<std::uint8_t>(f.begin(), f.end()), want[i]) << i;
    }
    // An index equal to the count gives an empty result, not an error.
    EXPECT_FALSE(m->frame(3));
    // The two 01wb chunks are joined in file order, though other chunks lie between them.
    EXPECT_EQ(m->sound, (std::vector<std::uint8_t>{0x80, 0x00, 0xFF}));
    auto a = m->audio();
    ASSERT_TRUE(a);
    // 8-bit samples are unsigned around 0x80 and are widened by (b - 128) * 256, so 0xFF gives 127
    // * 256 = 32512. Three samples do not divide evenly into two channels, and the odd one is
    // kept.
    EXPECT_EQ(a->samples, (std::vector<std::int16_t>{0, -32768, 32512}));
    EXPECT_EQ(a->channels, 2);
    EXPECT_EQ(a->sample_rate, 11025u);
}

TEST(Movie, ChunksAreCutAtTheirListAndDefaultsHold) {
    // The movi list claims 20 bytes: its frame chunk says 10 but only 4 lie inside.
    ByteWriter movi;
    // The list size of 16 covers the "movi" type (4), the frame's chunk header (8) and the data
    // "ABCD" (4). The six letters after that lie in the file but outside the list, so the frame
    // must end at 4 bytes.
    movi.str("LIST").le32(16).str("movi").str("00dc").le32(10).str("ABCDEFGHIJ");
    auto bytes = riff_file("AVI ", {riff_list("hdrl", {riff_chunk("avih", avih_data(8, 8)),
                                                       riff_list("strl", {riff_chunk("strh", {'v', 'i', 'd', 's'})})}),
                                    movi.bytes});
    auto m = Movie::parse(bytes);
    ASSERT_TRUE(m.ok()) << m.error().text();
    ASSERT_EQ(m->frame_count(), 1u);
    EXPECT_EQ(m->frame(0)->size(), 4u);
    // A 4-byte stream header: scale and rate lie inside the file (the chunks
    // after it), so they are read from there; nothing reads as defaults here
    // but the sound format, which no "auds" header named.
    EXPECT_EQ(m->channels, 1);
    EXPECT_EQ(m->sample_rate, 22050u);
    EXPECT_EQ(m->bits, 8);
    // With no sound chunks there is no audio at all, even though the format fields hold defaults.
    EXPECT_FALSE(m->audio());

    // A stream header at the very end of the file takes every default.
    auto tail = riff_file("AVI ", {riff_chunk("avih", avih_data(8, 8)), riff_chunk("strh", {'v', 'i', 'd', 's'})});
    // The headers sit straight under the RIFF form, without hdrl or strl lists, and are still
    // found. The stream header's four bytes end the file, so no scale or rate can be read and the
    // frame rate falls back to 30.
    auto t = Movie::parse(tail);
    ASSERT_TRUE(t.ok());
    EXPECT_EQ(t->fps, 30.0f);
}

TEST(Movie, Sound) {
    // Builds a two-channel ADS stream out of one DSP-encoded tone of 56 samples, used for both
    // channels. DSP ADPCM packs 14 samples into 8 bytes, so an interleave of 8 switches channels
    // after each DSP frame.
    auto ads = [] {
        std::vector<std::int16_t> tone(56);
        for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = std::int16_t(i * 100);
        const DspEncoded enc = dsp_encode(tone);
        DspHeaderSpec h;
        h.sample_count = 56;
        h.coefs = enc.coefs;
        AdsSpec s;
        s.rate = 44100;
        s.channels = 2;
        s.interleave = 8;
        s.headers = {write_dsp_header(h), write_dsp_header(h)};
        s.body = interleave_blocks({enc.data, enc.data}, 8);
        return write_ads(s);
    }();
    // The expected samples come from the ADS decoder itself, so the movie test checks that the
    // sound bytes are joined and handed over correctly, not the DSP arithmetic. The count of 112
    // is 56 samples for each of 2 channels.
    const auto ads_samples = AdsStream::parse(ads).value().decode();
    ASSERT_EQ(ads_samples.size(), 112u);
    // When present is false the loop stops after checking that audio() gave nothing, so the
    // samples, want_channels and want_rate of such a case are not compared.
    struct Case {
        const char* name;
        std::uint16_t channels, bits;
        std::vector<std::vector<std::uint8_t>> chunks;
        bool present;
        std::vector<std::int16_t> samples;
        std::uint16_t want_channels;
        std::uint32_t want_rate;
    };
    // Cutting the stream at byte 100 leaves neither chunk a complete stream, so the case passes
    // only if the chunks are joined before parsing.
    const std::vector<std::uint8_t> ads_head(ads.begin(), ads.begin() + 100), ads_rest(ads.begin() + 100, ads.end());
    // In the odd-byte case the joined bytes are 01 00, FF FF, 7F: the second sample spans the
    // chunk boundary and the lone last byte is dropped, which leaves 1 and -1. The stream case
    // expects 2 channels at 44100 although the AVI format says 1 at 8000, so the stream's own
    // header wins. The broken stream's six bytes would make six 8-bit samples, but its leading tag
    // stops them being played as such.
    const std::vector<Case> cases = {
        {"8-bit", 1, 8, {{0x80, 0x00, 0xFF, 0x81}}, true, {0, -32768, 32512, 256}, 1, 8000},
        {"16-bit, odd byte dropped", 1, 16, {{0x01, 0x00, 0xFF}, {0xFF, 0x7F}}, true, {1, -1}, 1, 8000},
        {"16-bit, one byte", 1, 16, {{0x01}}, true, {}, 1, 8000},
        {"channel count 0 plays as mono", 0, 8, {{0x80}}, true, {0}, 1, 8000},
        {"no sound", 1, 8, {}, false, {}, 0, 0},
        {"stream across chunks", 1, 8, {ads_head, ads_rest}, true, ads_samples, 2, 44100},
        {"broken stream is no sound", 1, 8, {{'d', 'h', 'S', 'S', 0, 0}}, false, {}, 0, 0},
    };
    for (const Case& c : cases) {
        AviSpec spec;
        spec.width = spec.height = 8;
        spec.sound_format = wave_format(c.channels, 8000, c.bits);
        spec.sound_chunks = c.chunks;
        auto m = Movie::parse(write_avi(spec));
        ASSERT_TRUE(m.ok()) << c.name;
        auto a = m->audio();
        ASSERT_EQ(bool(a), c.present) << c.name;
        if (!a) continue;
        EXPECT_EQ(a->samples, c.samples) << c.name;
        EXPECT_EQ(a->channels, c.want_channels) << c.name;
        EXPECT_EQ(a->sample_rate, c.want_rate) << c.name;
    }
}

TEST(MvdvDecoder, RefusesSizesItCannotCut) {
    struct Case {
        std::uint32_t w, h;
        bool ok;
    };
    // The limit of 4096 is inclusive on both sides. 0xFFFFFFFE is even, so it can be refused for
    // its range but not for being odd.
    for (Case c : std::vector<Case>{{2, 2, true},
                                    {4096, 2, true},
                                    {6, 4096, true},
                                    {0, 8, false},
                                    {8, 0, false},
                                    {7, 8, false},
                                    {8, 1, false},
                                    {4098, 8, false},
                                    {8, 0xFFFFFFFEu, false}}) {
        auto d = MvdvDecoder::make(c.w, c.h);
        EXPECT_EQ(d.ok(), c.ok) << c.w << "x" << c.h;
        // The message must show the sizes as unsigned numbers: the last case reads 8x4294967294.
        if (!c.ok) {
            EXPECT_EQ(d.error().text(),
                      fmt::format("the movie's picture size {}x{} is not an even size up to 4096", c.w, c.h));
        }
    }
}

TEST(MvdvDecoder, CellsFillFromTheBottomBand) {
    // 4x4: cell 0 is the bottom-left 2x2, cell 3 the top-right.
    VqPicture p;
    for (std::uint8_t v = 0; v < 4; ++v) {
        Vector12 vec;
        // The high hex digit names the vector and the low digit the byte within it, so a plane
        // value tells where it came from: 0x26 is byte 6 of vector 2. The twelve bytes are four
        // pixels of Y, Cb and Cr.
        for (std::uint8_t i = 0; i < 12; ++i) vec[i] = std::uint8_t(16 * v + i);
        p.codebook.push_back(vec);
    }
    p.indexes = {0, 1, 2, 3};
    auto d = decoder(4, 4);
    auto r = d.decode(stored(p, 4, 4));
    ASSERT_TRUE(r.ok()) << r.error().text();
    // The value returned by decode says whether the frame was whole; a partial frame gives false.
    EXPECT_TRUE(*r);
    // Each vector: lower row left, lower row right, upper row left, upper row right.
    const std::vector<std::uint8_t> want_y = {
        0x26, 0x29, 0x36, 0x39,  // row 0: cells 2 and 3, upper rows
        0x20, 0x23, 0x30, 0x33,  // row 1
        0x06, 0x09, 0x16, 0x19,  // row 2: cells 0 and 1, upper rows
        0x00, 0x03, 0x10, 0x13,  // row 3
    };
    EXPECT_EQ(d.y(), want_y);
    // Index 12 is row 3, column 0, the lower left pixel of cell 0, whose Cb is byte 1 of vector 0.
    EXPECT_EQ(d.cb()[12], 0x01);
    // Index 0 is the upper left pixel of cell 2. That pixel starts at byte 6 of its vector, so its
    // Cr is byte 8, or 0x28.
    EXPECT_EQ(d.cr()[0], 0x27 + 1);
}

TEST(MvdvDecoder, BitmapCodesBlocksFromTheBottom) {
    auto d = decoder(8, 8);
    VqPicture key;
    key.codebook = {kBlack.vector};
    key.indexes.assign(16, 0);
    // The black whole frame must come first: it is the picture that the partial frames below leave
    // in place.
    ASSERT_TRUE(d.decode(stored(key, 8, 8)).ok());

    // An all-clear bitmap keeps everything and reports a partial frame.
    VqPicture none;
    none.whole = false;
    // The vector is white while the picture is black, so a cell painted by mistake would change
    // the luma plane.
    none.codebook = {kWhite.vector};
    none.bitmap = vq_bitmap(8, 8, [](std::uint32_t, std::uint32_t) { return false; });
    // This is a copy of the plane, so the decode that follows cannot alter it.
    const auto before = d.y();
    auto r = d.decode(stored(none, 8, 8));
    ASSERT_TRUE(r.ok()) << r.error().text();
    EXPECT_FALSE(*r);
    EXPECT_EQ(d.y(), before);

    // Block (1, 0) is the bottom-right 4x4: four cells, coded in order.
    VqPicture delta = none;
    delta.bitmap = vq_bitmap(8, 8, [](std::uint32_t bx, std::uint32_t by) { return bx == 1 && by == 0; });
    // Counts coded cells, not blocks: one 4x4 block holds four 2x2 cells, and each takes an index.
    delta.coded = 4;
    delta.indexes = {0, 0, 0, 0};
    ASSERT_TRUE(d.decode(stored(delta, 8, 8)).ok());
    // One flag for each cell in coding order, 1 where the old pixels stay. With four cells in a
    // band, the bottom-right block is cells 2 and 3 of band 0 and cells 6 and 7, which lie in band
    // 1.
    EXPECT_EQ(d.keep(), (std::vector<std::uint8_t>{1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1}));
    for (std::size_t row = 0; row < 8; ++row)
        for (std::size_t col = 0; col < 8; ++col)
            EXPECT_EQ(d.y()[row * 8 + col], (row >= 4 && col >= 4) ? 235 : 16) << row << "," << col;
}

TEST(MvdvDecoder, FrameErrors) {
    auto whole = [](std::size_t vectors, std::vector<std::uint16_t> indexes) {
        VqPicture p;
        p.codebook.assign(vectors, kBlack.vector);
        p.indexes = std::move(indexes);
        return p;
    };
    auto cut = [](const std::vector<std::uint8_t>& frame, std::size_t n) {
        return std::vector<std::uint8_t>(frame.begin(), frame.end() - std::ptrdiff_t(n));
    };
    // Writes a 12-byte header of zeros and then the given bytes as they are, so a case can hold
    // LZSS data that the packer would not produce.
    auto packed = [](std::vector<std::uint8_t> payload) {
        ByteWriter w;
        w.zeros(8).le32(0).raw(payload);
        return w.bytes;
    };
    std::vector<std::uint16_t> cells(16, 0);
    auto bad_index = cells;
    // 0x130 is 304. If the high bit were lost it would read as 48, a valid index among 300
    // vectors, and the frame would pass.
    bad_index[5] = 0x130;  // low byte 0x30 with a high bit
    struct Case {
        const char* name;
        std::vector<std::uint8_t> frame;
        const char* text;
    };
    const std::vector<Case> cases = {
        {"13 bytes", std::vector<std::uint8_t>(13, 1), "frame data runs out"},
        {"packed frame of 14 bytes", packed({0, 0}), "frame data runs out"},
        {"copy from before the start", packed({0x01, 0x00, 0x00, 0x01}), "a packed frame copies from outside itself"},
        {"copies past the capacity", packed({0xFF, 0xFF, 0x0F}), "a packed frame copies from outside itself"},
        {"index 304 of 300", stored(whole(300, bad_index), 8, 8), "a frame's vector index 304 is past its 300 vectors"},
        {"index 1 of 1", stored(whole(1, {0, 0, 1}), 8, 8), "a frame's vector index 1 is past its 1 vectors"},
        {"index bytes run out", cut(stored(whole(1, cells), 8, 8), 1), "frame data runs out"},
        {"codebook runs out", cut(stored(whole(2, {}), 8, 8), 1), "frame data runs out"},
        {"high bits run out", cut(stored(whole(257, {}), 8, 8), 1), "frame data runs out"},
        {"bitmap runs out", stored(VqPicture{false, {}, {0}, 0, {}}, 8, 8), "frame data runs out"},
    };
    for (const Case& c : cases) {
        // A fresh decoder for each case keeps one failed frame from influencing the next.
        auto d = decoder(8, 8);
        EXPECT_EQ(decode_error(d, c.frame), c.text) << c.name;
    }
    auto d = decoder(8, 8);
    // The error is compared as a value too, because it carries the index and the vector count as
    // fields and not just as text.
    EXPECT_EQ(d.decode(stored(whole(300, bad_index), 8, 8)).error(), MovieError(MovieError::BadVector{304, 300}));
}

TEST(MvdvDecoder, HighIndexBits) {
    // 256 vectors read no high-bit bytes; 257 do. In a whole frame of 6 cells,
    // floor(6 / 8) = 0 high-bit bytes: every index keeps a high bit of 0.
    struct Case {
        std::uint32_t w, h;
        std::size_t vectors;
        std::vector<std::uint16_t> indexes;
    };
    // An 8x4 picture has 8 cells, so with 257 vectors one byte of high bits covers them all; index
    // 256 stands in the first and last cell to check both ends of that byte. The 256-vector case
    // uses 255, the largest index that fits in a low byte.
    const std::vector<Case> cases = {
        {8, 4, 256, {255, 0, 1, 2, 3, 4, 5, 6}},
        {8, 4, 257, {256, 0, 1, 2, 3, 4, 5, 256}},
        {6, 4, 257, {0, 1, 2, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        VqPicture p;
        for (std::size_t i = 0; i < c.vectors; ++i) p.codebook.push_back(flat_vector(std::uint8_t(i), 0, 0));
        // Luma is the vector number cut to 8 bits, so vector 256 would look the same as vector 0.
        // The value 77 tells the last vector apart from it.
        p.codebook.back() = flat_vector(77, 0, 0);
        p.indexes = c.indexes;
        auto d = decoder(c.w, c.h);
        auto r = d.decode(stored(p, c.w, c.h));
        ASSERT_TRUE(r.ok()) << c.vectors << ": " << r.error().text();
        for (std::size_t m = 0; m < c.indexes.size(); ++m) {
            const std::size_t band = m / (c.w / 2), x = 2 * (m % (c.w / 2));
            const std::uint8_t want = c.indexes[m] == c.vectors - 1 ? 77 : std::uint8_t(c.indexes[m]);
            // Reads the lower left pixel of the cell. In the 8x4 picture cell 7 is in band 1 at x
            // = 6, which is row 1 and index 14.
            EXPECT_EQ(d.y()[(c.h - 1 - 2 * band) * c.w + x], want) << c.vectors << " cell " << m;
        }
    }
}

TEST(MovieLzss, LiteralsCopiesAndRoundTrips) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> in;
        std::vector<std::uint8_t> want;
    };
    std::vector<std::uint8_t> six_a(6, 'A');
    six_a.resize(20, 0);  // 14 more flag bits read literals past the end
    // Flag bits are taken from the lowest up, 0 for a literal and 1 for a copy. In the first case
    // 0x0002 gives the literal 'A' and then a copy of length 2 + 3 = 5 at distance 1, making six
    // letters. In the second, a copy of 15 + 3 = 18 and 15 literals past the end make 33 zeros.
    const std::vector<Case> cases = {
        {"distance 1 repeats the last byte", {0x02, 0x00, 'A', 0x02, 0x01}, six_a},
        {"distance 0 leaves zeros", {0x01, 0x00, 0x0F, 0x00}, std::vector<std::uint8_t>(33, 0)},
        {"under 3 bytes unpacks to nothing", {0x00, 0x00}, {}},
    };
    // The cases share this buffer, so bytes left by one must not show in the next. It may also be
    // longer than the result: the returned count says how much of it is valid.
    std::vector<std::uint8_t> out;
    for (const Case& c : cases) {
        auto n = movie::lzss(c.in, out);
        ASSERT_TRUE(n.ok()) << c.name;
        EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + *n), c.want) << c.name;
    }
    // The packer's output unpacks to the data and then only zeros.
    std::vector<std::uint8_t> data;
    // The pattern repeats every 7 bytes and steps up by one every 300, which gives the packer long
    // matches with a break now and then.
    for (int i = 0; i < 5000; ++i) data.push_back(std::uint8_t((i * i) % 7 + (i / 300)));
    auto n = movie::lzss(lzss_pack(data), out);
    ASSERT_TRUE(n.ok());
    ASSERT_GE(*n, data.size());
    // Flags come in words of 16, so after the last real item up to 15 unused bits can remain, and
    // each unpacks to one zero.
    EXPECT_LE(*n, data.size() + 15);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), out.begin()));
    EXPECT_TRUE(std::all_of(out.begin() + data.size(), out.begin() + *n, [](std::uint8_t b) { return b == 0; }));
    EXPECT_LT(lzss_pack(data).size(), data.size() / 2);  // copies were used
}

TEST(MvdvDecoder, ColourConversion) {
    struct Case {
        std::uint8_t y, cb, cr;
        Rgba want;
    };
    const std::vector<Case> cases = {
        {16, 128, 128, {0, 0, 0, 255}},        {235, 128, 128, {255, 255, 255, 255}},
        {0, 128, 128, {0, 0, 0, 255}},                                          // clamps low
        {255, 128, 128, {255, 255, 255, 255}}, {17, 128, 128, {1, 1, 1, 255}},  // 1.164
        {126, 128, 128, {128, 128, 128, 255}},                                  // 128.04
        {81, 90, 240, {254, 0, 0, 255}},                                        // G = -0.538 rounds to -1, then clamps
        {100, 200, 50, {0, 133, 243, 255}},    {128, 0, 0, {0, 255, 0, 255}},
    };
    for (const Case& c : cases) {
        VqPicture p;
        p.codebook = {flat_vector(c.y, c.cb, c.cr)};
        p.indexes = {0};
        // A 2x2 picture is a single cell, so one vector fills all four pixels and each must
        // convert alike.
        auto d = decoder(2, 2);
        ASSERT_TRUE(d.decode(stored(p, 2, 2)).ok());
        std::vector<std::uint8_t> out = {1, 2, 3};  // replaced whole
        d.rgba(out);
        ASSERT_EQ(out.size(), 16u);
        for (std::size_t px = 0; px < 4; ++px)
            EXPECT_EQ(Rgba({out[4 * px], out[4 * px + 1], out[4 * px + 2], out[4 * px + 3]}), c.want)
                << int(c.y) << "," << int(c.cb) << "," << int(c.cr);
    }
}

TEST(MvdvDecoder, ColourConversionFollowsTheFormulaEverywhere) {
    // Every luma against a grid of colour differences, checked against the
    // formula written out plainly.
    auto channel = [](float x) {
        // The clamp must come before the cast, because converting a negative or too large float to
        // an 8-bit integer is undefined in C++.
        const float r = std::round(x);
        return std::uint8_t(r < 0.0f ? 0.0f : (r > 255.0f ? 255.0f : r));
    };
    const std::uint32_t w = 256, h = 2;
    for (int cb = 0; cb < 256; cb += 5) {
        VqPicture p;
        for (int y = 0; y < 256; y += 2) {
            // Each vector carries two lumas in its lower row, y and y + 1, so 128 vectors cover
            // all 256 across the 256-pixel width. The left pixel pairs Cb with 255 - Cb as its Cr
            // and the right one with an equal Cr, so the two differences do not always move
            // together. The upper row stays zero and is not checked.
            p.codebook.push_back({std::uint8_t(y), std::uint8_t(cb), std::uint8_t(255 - cb), std::uint8_t(y + 1),
                                  std::uint8_t(cb), std::uint8_t(cb), 0, 0, 0, 0, 0, 0});
            p.indexes.push_back(std::uint16_t(p.indexes.size()));
        }
        auto d = decoder(w, h);
        ASSERT_TRUE(d.decode(stored(p, w, h)).ok());
        std::vector<std::uint8_t> out;
        d.rgba(out);
        for (std::size_t i = w; i < 2 * w; ++i) {  // row 1 holds the vectors' lower rows
            const float l = float(d.y()[i] - 16) * 1.164f, u = float(d.cb()[i] - 128), v = float(d.cr()[i] - 128);
            // Float sums depend on the order of their terms, so regrouping these could push a
            // value near a half to the other side of the rounding.
            const Rgba want = {channel(v * 1.596f + l), channel((l - 0.813f * v) - 0.391f * u), channel(l + 2.018f * u),
                               255};
            ASSERT_EQ(Rgba({out[4 * i], out[4 * i + 1], out[4 * i + 2], out[4 * i + 3]}), want)
                << int(d.y()[i]) << "," << int(d.cb()[i]) << "," << int(d.cr()[i]);
        }
    }
}

// Decodes four frames with one decoder and one output buffer, alternating whole and partial
// frames, and compares each full picture. Comparing buffer addresses then shows whether a later
// frame caused a reallocation.
TEST(MvdvDecoder, PlaysAMovieWithoutAllocatingPerFrame) {
    const std::uint32_t w = 16, h = 8;
    const std::size_t cells = (w / 2) * (h / 2);
    // Frame 0: whole, 300 vectors (high bits), packed; the largest frame.
    VqPicture f0;
    for (std::size_t i = 0; i < 300; ++i) f0.codebook.push_back(flat_vector(std::uint8_t(i * 7), std::uint8_t(i), 3));
    f0.codebook[0] = kBlack.vector;
    f0.codebook[1] = kWhite.vector;
    f0.codebook[257] = kRed.vector;
    f0.codebook[299] = kAzure.vector;
    // Indexes 257 and 299 need their high bit. Without it 257 would read as 1 and paint white
    // where red is expected.
    const std::uint16_t cycle[4] = {257, 1, 0, 299};
    const Colour* cycle_colour[4] = {&kRed, &kWhite, &kBlack, &kAzure};
    std::vector<Rgba> want0;
    for (std::size_t m = 0; m < cells; ++m) {
        f0.indexes.push_back(cycle[m % 4]);
        want0.push_back(cycle_colour[m % 4]->rgba);
    }
    // Frame 1: bottom-left block white, packed.
    VqPicture f1;
    f1.whole = false;
    f1.codebook = {kBlack.vector, kWhite.vector};
    f1.bitmap = vq_bitmap(w, h, [](std::uint32_t bx, std::uint32_t by) { return bx == 0 && by == 0; });
    f1.coded = 4;
    f1.indexes = {1, 1, 1, 1};
    // Starts from the picture of frame 0, because the cells that frame 1 does not code must keep
    // their colours.
    std::vector<Rgba> want1 = want0;
    // A band is 8 cells wide here, so the bottom-left 4x4 block is cells 0 and 1 of band 0 and
    // cells 8 and 9 of band 1.
    for (std::size_t m : {0, 1, 8, 9}) want1[m] = kWhite.rgba;
    // Frame 2: whole, all black, stored.
    VqPicture f2;
    f2.codebook = {kBlack.vector};
    f2.indexes.assign(cells, 0);
    std::vector<Rgba> want2(cells, kBlack.rgba);
    // Frame 3: top-right block azure, packed.
    VqPicture f3 = f1;
    f3.codebook = {kAzure.vector};
    f3.bitmap = vq_bitmap(w, h, [](std::uint32_t bx, std::uint32_t by) { return bx == 3 && by == 1; });
    f3.indexes = {0, 0, 0, 0};
    std::vector<Rgba> want3 = want2;
    // Block (3, 1) covers bands 2 and 3 at cell columns 6 and 7: 2 * 8 + 6 = 22 and 3 * 8 + 6 =
    // 30, each with its right neighbour.
    for (std::size_t m : {22, 23, 30, 31}) want3[m] = kAzure.rgba;

    auto bytes = avi(w, h,
                     {vq_frame(vq_payload(f0, w, h), true), vq_frame(vq_payload(f1, w, h), true),
                      vq_frame(vq_payload(f2, w, h), false), vq_frame(vq_payload(f3, w, h), true)});
    auto movie = Movie::parse(bytes);
    ASSERT_TRUE(movie.ok());
    ASSERT_EQ(movie->frame_count(), 4u);
    // One decoder must serve all four frames, since frames 1 and 3 change just one block of the
    // picture before them.
    auto d = decoder(w, h);
    const std::vector<std::vector<Rgba>> wants = {want0, want1, want2, want3};
    const std::vector<bool> whole = {true, false, true, false};
    std::vector<std::uint8_t> out;
    const std::uint8_t* scratch = nullptr;
    const std::uint8_t* pixels = nullptr;
    for (std::size_t i = 0; i < 4; ++i) {
        auto r = d.decode(*movie->frame(i));
        ASSERT_TRUE(r.ok()) << i << ": " << r.error().text();
        EXPECT_EQ(*r, whole[i]) << i;
        d.rgba(out);
        EXPECT_EQ(out, picture(w, h, wants[i])) << "frame " << i;
        if (i == 0) {
            // The addresses are taken after frame 0 because it is the largest: once the buffers
            // have grown to hold it, the later frames should fit without moving them.
            scratch = d.scratch().data();
            pixels = out.data();
        } else {
            EXPECT_EQ(d.scratch().data(), scratch) << "unpacking buffer reused, frame " << i;
            EXPECT_EQ(out.data(), pixels) << "picture buffer reused, frame " << i;
        }
    }
}
