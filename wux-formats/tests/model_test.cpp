/*
 * Checks the model file parser and the packet decoder beneath it, from raw words up to whole
 * files. Helpers build batches of vertices, encode them into packets and place these in submeshes
 * and objects, and write_model turns the result into bytes. Tests then parse those bytes, or
 * damage them at known offsets first and compare the exact error. One packet is laid out word by
 * word without the packet encoder, so that an error shared by encoder and decoder would still
 * show. Several tests repeat the work with ModelKeep::Counts, which must accept and reject the
 * same input while keeping no vertices.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>
#include <optional>

#include "testkit/byte_writer.hpp"
#include "formats/models/model.hpp"
#include "testkit/model_writer.hpp"

using namespace wux;
using namespace wux::formats;
using namespace wux::testkit;

namespace {

using V3 = std::array<float, 3>;
using V2 = std::array<float, 2>;
using C3 = std::array<std::uint8_t, 3>;

// A normal packs three 5-bit parts, the first in the lowest bits, each decoded as part / 15 - 1.
// 0x79EF holds 15, 15, 30, which gives 0, 0, 1.
constexpr std::uint16_t kUp = 0x79EF;      // normal (0, 0, 1)
constexpr std::uint16_t kDown = 0x0000;    // normal (-1, -1, -1)
// The parts are 30, 0 and 15, so all three axes differ and a swap of their order would show.
constexpr std::uint16_t kSide = 0x3C1E;    // normal (1, -1, 0)
// Bit 15 lies above the three 5-bit parts, so it can be combined with a normal without changing
// its direction.
constexpr std::uint16_t kFlag = 0x8000;    // restart flag
// Three 5-bit parts, lowest first, each times 8: 31, 16 and 1 become 248, 128 and 8.
constexpr std::uint16_t kOrange = 0x061F;  // colour (248, 128, 8)

// Fills the three lists to the same length n, one entry for each vertex. Tests that replace a list
// afterwards keep that length.
BatchSpec batch(PosElem pos, UvElem uv, std::size_t n, std::uint16_t normal = kUp) {
    BatchSpec b;
    b.pos = pos;
    b.uv = uv;
    for (std::size_t i = 0; i < n; ++i) {
        b.positions.push_back({std::int32_t(i) * 16, 0, 0});  // x = i / 8
        b.normals.push_back(normal);
        b.uvs.push_back({0, 0, 0, 0});
    }
    return b;
}

// Writes the value with its low byte first. Nothing checks the range, so at + 4 must not exceed
// the size of the buffer; the case that cuts the header to 127 bytes therefore has no patches.
void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = std::uint8_t(v >> (8 * i));
}

// Kept apart from packet() so that a test can alter the spec, such as its DMA tag, before it is
// encoded.
PacketSpec spec(std::vector<BatchSpec> batches) {
    PacketSpec p;
    p.batches = std::move(batches);
    return p;
}

std::vector<std::uint8_t> packet(std::vector<BatchSpec> batches) { return encode_packet(spec(std::move(batches))); }

SubmeshSpec sub(std::uint16_t binding, std::uint16_t second, std::uint16_t extra, std::vector<std::uint8_t> p) {
    SubmeshSpec m;
    m.binding = binding;
    m.second_binding = second;
    m.extra = extra;
    m.packet = std::move(p);
    return m;
}

ObjectSpec obj(std::uint32_t a, std::uint32_t b, std::vector<SubmeshSpec> subs) {
    ObjectSpec o;
    o.param_a = a;
    o.param_b = b;
    o.submeshes = std::move(subs);
    return o;
}

// The qword count that a descriptor would normally supply is taken from the buffer size, so a
// packet whose tag matches its length passes that check. The division drops a partial qword, and
// an empty buffer gives 0.
Result<DecodedPacket, std::string> decode(const std::vector<std::uint8_t>& p) {
    return model::decode_packet(p, std::uint16_t(p.size() / 16));
}

}  // namespace

TEST(ModelFile, HeaderAndTableErrors) {
    ModelSpec empty;
    auto base = write_model(empty);
    // An empty model is the header alone. Any table entry placed at or beyond 0x80 is therefore
    // past the end.
    ASSERT_EQ(base.size(), 0x80u);

    struct Case {
        const char* name;
        std::size_t size;                                          // cut the file to this size
        // Pairs of file offset and value. The cases use the words from 0x44 to 0x50 as table
        // counts and those from 0x54 to 0x60 as table offsets.
        std::vector<std::pair<std::size_t, std::uint32_t>> patch;  // header words
        ModelError want;
        const char* text;
    };
    // The expected ranges show the record sizes: 64 bytes for a binding or an object, 24 for an
    // object name, 36 for a texture name. Two bindings at 0x100 thus need bytes up to 0x180. The
    // range covers the whole table, not just the first record that fails to fit.
    std::vector<Case> cases = {
        {"127 bytes", 127, {}, Truncated{0x40, 0x80}, "file is truncated: needed bytes 0x40..0x80"},
        {"unknown version",
         0x80,
         {{0x40, 0xF00B000E}},
         ModelError::unknown_version(0xF00B000E),
         "unrecognized version 0xF00B000E (known: [F00B000D, F00B000C])"},
        {"small version",
         0x80,
         {{0x40, 0xC}},
         ModelError::unknown_version(0xC),
         "unrecognized version 0x0000000C (known: [F00B000D, F00B000C])"},
        // Every table is past the end: bindings are checked first.
        {"bindings first",
         0x80,
         {{0x44, 1}, {0x48, 2}, {0x4C, 1}, {0x50, 1}, {0x58, 0x100}},
         Truncated{0x100, 0x180},
         nullptr},
        {"texture names",
         0x80,
         {{0x44, 1}, {0x4C, 1}, {0x50, 3}, {0x60, 0x70}},
         Truncated{0x70, 0x70 + 3 * 36},
         nullptr},
        {"object names", 0x80, {{0x44, 1}, {0x4C, 1}, {0x5C, 0x7F}}, Truncated{0x7F, 0x7F + 24}, nullptr},
        {"objects", 0x80, {{0x44, 1}, {0x54, 0x80}}, Truncated{0x80, 0xC0}, nullptr},
        // Offsets and counts near 2^32 must not wrap into the file.
        {"wrapping table",
         0x80,
         {{0x48, 0xFFFFFFFF}, {0x58, 0xFFFFFFF0}},
         Truncated{0xFFFFFFF0, 0xFFFFFFF0 + 64ull * 0xFFFFFFFF},
         nullptr},
    };
    for (const Case& c : cases) {
        auto bytes = base;
        // The cut comes before the patches, so the offsets patched below refer to the buffer at
        // its final size.
        bytes.resize(c.size);
        for (auto [at, v] : c.patch) put32(bytes, at, v);
        auto r = ModelFile::parse(bytes);
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(r.error(), c.want) << c.name;
        // A null text means that only the error value is compared, not its wording.
        if (c.text) {
            EXPECT_EQ(r.error().text(), c.text) << c.name;
        }
    }

    auto ok = ModelFile::parse(base);
    ASSERT_TRUE(ok.ok());
    EXPECT_TRUE(ok->bindings.empty() && ok->texture_names.empty() && ok->objects.empty());
}

// Hand-laid packet: one batch of 5 vertices with i16 positions. The position
// block has room for 6 elements (36 bytes, 9 words), so the normal code is word
// b+15 and the normal data start at word b+16.
TEST(ModelFile, PacketLayoutByHand) {
    ByteWriter w;
    // The tag counts the qwords after its own, so 6 stands for 7 in all, the 112 bytes asserted at
    // the end.
    w.le32(6).le32(0);                                   // DMA tag: 6+1 qwords
    // The second of these words, b+1, is the vertex count 5. It decides where every later block of
    // the batch starts.
    w.le32(0x6C018000).le32(5).le32(0).le32(0).le32(0);  // b = word 2
    w.le32(0x69058001);                                  // word b+5: i16 positions
    const std::int16_t pos[5][3] = {{128, -256, 64}, {-128, 0, 32767}, {0, 0, 0}, {256, 256, 256}, {1, 2, 3}};
    for (auto& p : pos)
        for (std::int16_t c : p) w.le16(std::uint16_t(c));
    // Five positions take 30 bytes, and these 6 bring the block to 36. Without them the normal
    // code would not be at word 17, where the decoder looks for it.
    w.zeros(6);                    // room of the sixth element
    ASSERT_EQ(w.size(), 4u * 17);  // b+15 = word 17
    w.le32(0x6F058002);            // normal code
    // Five 16-bit normals take 10 bytes, and the zero that follows fills the third word, so that
    // the texture code starts on a word boundary.
    for (std::uint16_t n : {kUp, kDown, kSide, std::uint16_t(kUp | kFlag), kUp}) w.le16(n);
    w.le16(0);
    w.le32(0x66058004);  // word 21: u8 texture coordinates
    // Ten bytes for five pairs, rounded up to three words by the two zeros below.
    for (std::uint8_t u : {64, 255, 0, 128, 1, 2, 3, 4, 5, 6}) w.u8(u);
    w.zeros(2).le32(0x14000000).le32(0).zeros(4);  // skipped word, end, padding
    ASSERT_EQ(w.size(), 7u * 16);

    auto r = model::decode_packet(w.bytes, 7);
    ASSERT_TRUE(r.ok()) << r.error();
    ASSERT_EQ(r->vertices.size(), 5u);
    const auto& v = r->vertices;
    // Positions are fixed point with 128 steps to the unit: 128, -256, 64 become 1, -2, 0.5.
    EXPECT_EQ(v[0].position, (V3{1, -2, 0.5f}));
    EXPECT_EQ(v[1].position, (V3{-1, 0, 255.9921875f}));
    EXPECT_EQ(v[0].normal, (V3{0, 0, 1}));
    EXPECT_EQ(v[1].normal, (V3{-1, -1, -1}));
    EXPECT_EQ(v[2].normal, (V3{1, -1, 0}));
    // Byte texture coordinates are divided by 128, not 255, so 64 gives 0.5 and the largest value
    // exceeds 1.
    EXPECT_EQ(v[0].uv, (V2{0.5f, 255 / 128.0f}));
    EXPECT_EQ(v[1].uv, (V2{0, 1}));
    // Both fields are optional. A batch with one coordinate pair and no colour block must leave
    // them empty, not zero.
    EXPECT_FALSE(v[0].uv2 || v[0].color);
    // Vertex 3 restarts the strip: it closes no triangle.
    EXPECT_EQ(r->triangles, (std::vector<Triangle>{{0, 1, 2}, {2, 3, 4}}));
}

TEST(ModelFile, EveryUnpackCode) {
    // i16 / u8 with colour; i8 / four u16; i32 / two u16.
    BatchSpec a = batch(PosElem::I16, UvElem::U8x2, 2);
    // The same positions as in the packet laid out by hand, so this time the encoder has to lead
    // to the same decoded values.
    a.positions = {{128, -256, 64}, {-128, 0, 32767}};
    a.uvs = {{64, 255, 0, 0}, {0, 128, 0, 0}};
    a.colors = std::vector<std::uint16_t>{kOrange, std::uint16_t(kOrange | kFlag)};
    BatchSpec b = batch(PosElem::I8, UvElem::U16x4, 3, kSide);
    b.positions = {{-128, 127, 1}, {0, 0, 0}, {64, 64, 64}};
    // With four values the first pair is divided by 128 and the second by 32768: 128, 0, 16384,
    // 32768 become (1, 0) and (0.5, 1). The coordinates are unsigned, so 65535 must not turn
    // negative.
    b.uvs = {{128, 0, 16384, 32768}, {65535, 1, 0, 65535}, {0, 0, 0, 0}};
    BatchSpec c = batch(PosElem::I32, UvElem::U16x2, 1, kDown);
    c.positions = {{1 << 20, -384, 0}};
    // This format stores two values, so the two 9s must not surface as a second pair.
    c.uvs = {{256, 65535, 9, 9}};

    auto r = decode(packet({a, b, c}));
    ASSERT_TRUE(r.ok()) << r.error();
    const auto& v = r->vertices;
    ASSERT_EQ(v.size(), 6u);
    struct Want {
        V3 pos;
        V3 normal;
        V2 uv;
        std::optional<V2> uv2;
        std::optional<C3> color;
    };
    // The scale of 128 is the same for all three position widths: the i8 -128 gives -1 and the i32
    // 1 << 20 gives 8192.
    const Want want[] = {
        {{1, -2, 0.5f}, {0, 0, 1}, {0.5f, 255 / 128.0f}, {}, C3{248, 128, 8}},
        {{-1, 0, 255.9921875f}, {0, 0, 1}, {0, 1}, {}, C3{248, 128, 8}},  // bit 15 of a colour is ignored
        {{-1, 0.9921875f, 0.0078125f}, {1, -1, 0}, {1, 0}, V2{0.5f, 1}, {}},
        {{0, 0, 0}, {1, -1, 0}, {65535 / 128.0f, 1 / 128.0f}, V2{0, 65535 / 32768.0f}, {}},
        {{0.5f, 0.5f, 0.5f}, {1, -1, 0}, {0, 0}, V2{0, 0}, {}},
        {{8192, -3, 0}, {-1, -1, -1}, {2, 65535 / 128.0f}, {}, {}},
    };
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(v[i].position, want[i].pos) << i;
        EXPECT_EQ(v[i].normal, want[i].normal) << i;
        EXPECT_EQ(v[i].uv, want[i].uv) << i;
        EXPECT_EQ(v[i].uv2, want[i].uv2) << i;
        EXPECT_EQ(v[i].color, want[i].color) << i;
    }
    // Triangles index the whole list: batch b starts at vertex 2.
    EXPECT_EQ(r->triangles, (std::vector<Triangle>{{2, 3, 4}}));
}

TEST(ModelFile, StripsToTriangles) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> restart;
        // Added to every index, so that a batch's triangles point into the vertex list of the
        // whole packet.
        std::uint32_t base;
        std::vector<Triangle> want;
    };
    // A flagged vertex closes no triangle. The next unflagged one closes (n-2, n-1, n), and from
    // there the first two swap on every second triangle. One flag at 3 still lets vertex 4 reach
    // back to 2, giving (2, 3, 4). Flags on both 3 and 4 cut the link, so the next triangle is (3,
    // 4, 5), unswapped although 5 is odd.
    std::vector<Case> cases = {
        {"plain strip alternates winding", {0, 0, 0, 0, 0}, 0, {{0, 1, 2}, {2, 1, 3}, {2, 3, 4}}},
        {"flags on 0, 1, 4, 5", {1, 1, 0, 0, 1, 1}, 0, {{0, 1, 2}, {2, 1, 3}}},
        {"restart mid-strip", {0, 0, 0, 1, 0, 0}, 0, {{0, 1, 2}, {2, 3, 4}, {4, 3, 5}}},
        {"two flagged in a row start anew", {0, 0, 0, 1, 1, 0}, 10, {{10, 11, 12}, {13, 14, 15}}},
        {"too short", {0, 0}, 0, {}},
        {"empty", {}, 0, {}},
    };
    for (const Case& c : cases) {
        std::vector<Triangle> out;
        model::strip_to_triangles(c.restart, c.base, out);
        EXPECT_EQ(out, c.want) << c.name;
        // The count is computed separately from the list, so the two must follow the same restart
        // rules.
        EXPECT_EQ(model::strip_triangle_count(c.restart), c.want.size()) << c.name;
    }
}

TEST(ModelFile, PacketErrors) {
    auto good = packet({batch(PosElem::I16, UvElem::U16x2, 3)});
    ASSERT_EQ(good.size(), 6u * 16);
    PacketSpec lying_tag = spec({batch(PosElem::I16, UvElem::U16x2, 3)});
    lying_tag.dma_tag = 99;
    BatchSpec too_many = batch(PosElem::I8, UvElem::U8x2, 1);
    // Only the stated count is raised and the data still hold one vertex. The expected error is
    // about the count, so it has to be checked before any data are read. The 1024 case below shows
    // that the limit itself is allowed.
    too_many.count = 1025;
    // The codes are all inside but the uv data (words 18..20) are cut at word 20.
    auto short_uv = good;
    short_uv.resize(5 * 16);
    // The tag is set to 4 + 1 = 5 qwords to match the shorter size. Otherwise the tag check would
    // fail first and the texture data would never be reached.
    short_uv[0] = 4;
    BatchSpec restarting = batch(PosElem::I32, UvElem::U16x4, 7);
    // Flags on two vertices in a row, so this batch tests the triangle count where a strip starts
    // anew.
    restarting.normals[3] |= kFlag;
    restarting.normals[4] |= kFlag;
    ByteWriter past;  // one qword: word 2 starts a batch whose position code (word 7) is past the end
    // The tag of 0 means 0 + 1 = 1 qword, which agrees with the size. Word 2 is the batch start b,
    // and its position code at b+5 is word 7, beyond the four words present.
    past.le32(0).le32(0).le32(1).le32(2);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::string want;  // empty: decodes
    };
    std::vector<Case> cases = {
        {"good", good, ""},
        {"no batches", packet({}), ""},
        {"1024 vertices", packet({batch(PosElem::I8, UvElem::U8x2, 1024)}), ""},
        {"three batches with restarts",
         packet({batch(PosElem::I16, UvElem::U16x2, 5), restarting, batch(PosElem::I8, UvElem::U8x2, 2)}), ""},
        {"1025 vertices", encode_packet(spec({too_many})), "implausible batch vertex count 1025"},
        {"1025 vertices after a good batch", encode_packet(spec({batch(PosElem::I16, UvElem::U16x2, 4), too_many})),
         "implausible batch vertex count 1025"},
        {"DMA tag disagrees", encode_packet(lying_tag), "DMA tag says 99+1 qwords, descriptor says 6"},
        {"uv cut", short_uv, "uv data truncated"},
        {"code past end", past.bytes, "read past packet end (word 7)"},
        {"no room for a tag", {}, "descriptor gives 0 qwords, too short for a DMA tag"},
    };
    for (const Case& c : cases) {
        auto r = decode(c.bytes);
        // Counting only checks the packet alike and keeps no vertex.
        auto counted = model::decode_packet(c.bytes, std::uint16_t(c.bytes.size() / 16), ModelKeep::Counts);
        if (c.want.empty()) {
            // The streamed r.error() is evaluated only when the check fails, so it is not called
            // on a successful result.
            EXPECT_TRUE(r.ok()) << c.name << ": " << r.error();
            ASSERT_TRUE(counted.ok()) << c.name;
            EXPECT_EQ(r->triangle_count, r->triangles.size()) << c.name;
            // A counting pass keeps no triangles, so its count is compared with the list from the
            // full decode.
            EXPECT_EQ(counted->triangle_count, r->triangles.size()) << c.name;
            EXPECT_TRUE(counted->vertices.empty() && counted->triangles.empty()) << c.name;
            // The kept lists are made at their size, not grown batch by batch.
            EXPECT_EQ(r->vertices.capacity(), r->vertices.size()) << c.name;
            EXPECT_EQ(r->triangles.capacity(), r->triangles.size()) << c.name;
        } else {
            ASSERT_FALSE(r.ok()) << c.name;
            EXPECT_EQ(r.error(), c.want) << c.name;
            ASSERT_FALSE(counted.ok()) << c.name;
            // Both modes must report the same error, so a caller that only counts learns of the
            // same damage as one that keeps everything.
            EXPECT_EQ(counted.error(), c.want) << c.name;
        }
    }
    EXPECT_TRUE(decode(packet({}))->vertices.empty());
}

TEST(ModelFile, RoundTripBothVersions) {
    BatchSpec coloured = batch(PosElem::I16, UvElem::U8x2, 4);
    coloured.colors = std::vector<std::uint16_t>(4, kOrange);
    for (std::uint32_t version : {0xF00B000Cu, 0xF00B000Du}) {
        ModelSpec s;
        s.version = version;
        s.tail = {1, 2, 3, 4, 5, 6};
        s.tail_float = 2.5f;
        s.bindings = {{0x12, 7, 0x1000, 64, 32}, {0x00, 0, 0, 0, 16}};
        s.texture_names = {{"grass", 0, 11}, {"", 1, 0}, {std::string(30, 'n') + "cut", 1, 12}};
        // The records cover duplicates, order and range: index 2 appears twice, index 3 is one
        // past the last object, and the last name is longer than its 16-byte field.
        s.object_names = {{"first", 0}, {"late", 2}, {"ignored", 3}, {"later", 2}, {std::string(16, 'x') + "y", 1}};
        s.objects = {
            obj(10, 20,
                {sub(1, 2, 3, packet({coloured})), sub(4, 5, 6, packet({batch(PosElem::I32, UvElem::U16x4, 3)})),
                 sub(7, 8, 9, packet({}))}),
            obj(11, 21, {}),
            obj(12, 22, {sub(0, 1, 77, packet({batch(PosElem::I8, UvElem::U16x2, 5)}))}),
        };
        auto bytes = write_model(s);
        auto r = ModelFile::parse(bytes);
        ASSERT_TRUE(r.ok()) << r.error().text();
        const ModelFile& m = *r;
        EXPECT_EQ(m.header.version, version);
        EXPECT_EQ(m.header.tail, (std::array<std::uint32_t, 6>{1, 2, 3, 4, 5, 6}));
        EXPECT_EQ(m.header.tail_float, 2.5f);
        EXPECT_EQ(m.bindings, (std::vector<MaterialBinding>{{0x12, 7, 0x1000, 64, 32}, {0, 0, 0, 0, 16}}));
        EXPECT_TRUE(m.bindings[0].is_textured());
        EXPECT_FALSE(m.bindings[1].is_textured());
        // The empty name is dropped; a 30-byte name without NUL keeps all 30.
        EXPECT_EQ(m.texture_names, (std::vector<TextureName>{{"grass", 0, 11}, {std::string(30, 'n'), 1, 12}}));
        ASSERT_EQ(m.objects.size(), 3u);
        // Later records win; index 3 (= object count) is ignored; 16 bytes without NUL are kept whole.
        EXPECT_EQ(m.objects[0].name, "first");
        EXPECT_EQ(m.objects[1].name, std::string(16, 'x'));
        EXPECT_EQ(m.objects[2].name, "later");
        EXPECT_EQ(m.objects[0].param_a, 10u);
        EXPECT_EQ(m.objects[2].param_b, 22u);
        EXPECT_TRUE(m.objects[1].submeshes.empty());

        const auto& subs = m.objects[0].submeshes;
        ASSERT_EQ(subs.size(), 3u);
        // The first descriptor always has 8 bytes; further ones lose `extra` in version C.
        const std::uint16_t extra = version == 0xF00B000C ? 0 : 6;
        // The descriptor begins with the packet length in qwords, which the decoder needs to find
        // the next packet.
        EXPECT_EQ(subs[0].descriptor, (SubmeshDescriptor{std::uint16_t(packet({coloured}).size() / 16), 1, 2, 3}));
        EXPECT_EQ(subs[1].descriptor.extra, extra);
        // Only `extra` is lost in the shorter form. The bindings before it must survive in both
        // versions.
        EXPECT_EQ(subs[1].descriptor.second_binding, 5);
        EXPECT_EQ(subs[0].vertices.size(), 4u);
        EXPECT_EQ(subs[0].triangles, (std::vector<Triangle>{{0, 1, 2}, {2, 1, 3}}));
        EXPECT_EQ(subs[0].vertices[3].color, (C3{248, 128, 8}));
        EXPECT_EQ(subs[1].vertices.size(), 3u);
        EXPECT_TRUE(subs[1].vertices[0].uv2.has_value());
        // The helper gives vertex i the raw x of 16 i, so vertex 2 holds 32, and 32 / 128 = 0.25.
        EXPECT_EQ(subs[1].vertices[2].position, (V3{0.25f, 0, 0}));
        EXPECT_TRUE(subs[2].vertices.empty() && subs[2].triangles.empty());
        // The rule for the first descriptor applies to each object anew, so 77 is kept in both
        // versions.
        EXPECT_EQ(m.objects[2].submeshes[0].descriptor.extra, 77);
        EXPECT_EQ(m.objects[2].submeshes[0].vertices[4].position, (V3{0.5f, 0, 0}));
    }
}

TEST(ModelFile, ObjectErrors) {
    auto good = packet({batch(PosElem::I16, UvElem::U16x2, 3)});
    ModelSpec s;
    s.objects = {obj(0, 0, {sub(0, 0, 0, good), sub(0, 0, 0, good)})};
    const auto base = write_model(s);
    const std::size_t rec = 0x80;  // the one object record
    // The first descriptor sits inside the record at rec + 16, so the block at 0xC0 holds only the
    // second one. Its 8 bytes are padded to 0xD0, where the packets start.
    const std::uint32_t desc = 0xC0, packets = 0xD0;
    ASSERT_EQ(base.size(), packets + 2 * good.size());

    struct Case {
        const char* name;
        std::function<void(std::vector<std::uint8_t>&)> edit;
        ModelError want;
    };
    // The file is 0xD0 + 2 x 96 = 400 bytes. From 192 there is room for (400 - 192) / 8 = 26
    // descriptors, so the one reported covers bytes 400 to 408. Packets follow each other without
    // offsets of their own, so the second begins at 0xD0 + 96 = 304, and its full range is
    // reported even if only the last 16 bytes are gone.
    std::vector<Case> cases = {
        // 1000 descriptors: the first one past the end names its own 8 bytes.
        {"descriptors past end", [&](auto& b) { put32(b, rec + 12, 1000); },
         Truncated{desc + ((base.size() - desc) / 8) * 8, desc + ((base.size() - desc) / 8) * 8 + 8}},
        {"descriptor offset past end", [&](auto& b) { put32(b, rec + 24, 0xFFFFFFF0); },
         Truncated{0xFFFFFFF0, 0xFFFFFFF8}},
        {"packet past end", [&](auto& b) { b.erase(b.end() - 16, b.end()); },
         Truncated{packets + good.size(), packets + 2 * good.size()}},
        {"zero qwords", [&](auto& b) { b[rec + 16] = 0; },
         ModelError::bad_submesh(0, 0, "descriptor gives 0 qwords, too short for a DMA tag")},
        {"second packet bad", [&](auto& b) { b[packets + good.size()] = 9; },
         ModelError::bad_submesh(0, 1, "DMA tag says 9+1 qwords, descriptor says 6")},
    };
    for (const Case& c : cases) {
        // Each edit works on a fresh copy, so damage from one case cannot reach the next.
        auto bytes = base;
        c.edit(bytes);
        auto r = ModelFile::parse(bytes);
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(r.error(), c.want) << c.name << ": " << r.error().text();
    }
    auto bytes = base;
    bytes[packets + good.size()] = 9;
    EXPECT_EQ(ModelFile::parse(bytes).error().text(), "object 0 submesh 1: DMA tag says 9+1 qwords, descriptor says 6");

    // Submesh count 0 reads no descriptor and no packet, wherever they point.
    bytes = base;
    // Offset 12 of the record is the submesh count, 24 the offset of the further descriptors and
    // 28 the offset of the packets.
    put32(bytes, rec + 12, 0);
    put32(bytes, rec + 24, 0xFFFFFFFF);
    put32(bytes, rec + 28, 0xFFFFFFFF);
    ASSERT_TRUE(ModelFile::parse(bytes).ok());
    // Count 1 reads no further descriptor.
    put32(bytes, rec + 12, 1);
    // Only the packet offset is restored. The descriptor offset still points past the end, so the
    // parse succeeds only if it is not followed.
    put32(bytes, rec + 28, packets);
    auto one = ModelFile::parse(bytes);
    ASSERT_TRUE(one.ok()) << one.error().text();
    EXPECT_EQ(one->objects[0].submeshes.size(), 1u);
}

// A large model's packets decode on several threads; the failure reported is
// still the first in file order, a bad packet before a packet past the end.
TEST(ModelFile, ManyPacketsReportTheFirstFailure) {
    const auto good = packet({batch(PosElem::I32, UvElem::U16x2, 60)});
    ModelSpec s;
    s.objects = {obj(0, 0, std::vector<SubmeshSpec>(300, sub(0, 0, 0, good)))};
    const auto base = write_model(s);
    // Reads the packet offset back from the object record instead of computing it, since 299
    // further descriptors lie before the packets.
    const std::size_t first = le32(base.data() + 0x80 + 28);
    // Works because all packets have the same size and lie end to end. at(300) is the end of the
    // last packet.
    auto at = [&](std::size_t k) { return first + k * good.size(); };
    // Overwrites the low byte of the packet's DMA tag, so the tag no longer agrees with the
    // descriptor's length.
    auto bad = [&](std::vector<std::uint8_t>& b, std::size_t k) { b[at(k)] = 9; };
    const ModelError bad250 =
        ModelError::bad_submesh(0, 250, fmt::format("DMA tag says 9+1 qwords, descriptor says {}", good.size() / 16));
    // In the second case 280 is damaged before 250, yet 250 must be reported: neither the order of
    // the edits nor the order in which threads finish may decide. Cutting at at(299) + 16 leaves
    // the last packet its first qword only, so the file ends inside packet 299.
    const struct {
        const char* name;
        std::function<void(std::vector<std::uint8_t>&)> edit;
        std::optional<ModelError> want;
    } cases[] = {
        {"all good", [](auto&) {}, std::nullopt},
        {"two bad", [&](auto& b) { bad(b, 280), bad(b, 250); }, bad250},
        {"bad, then past the end", [&](auto& b) { bad(b, 250), b.resize(at(299) + 16); }, bad250},
        {"past the end", [&](auto& b) { b.resize(at(299) + 16); }, Truncated{at(299), at(300)}},
    };
    for (const auto& c : cases) {
        auto bytes = base;
        c.edit(bytes);
        auto r = ModelFile::parse(bytes);
        auto counted = ModelFile::parse(bytes, ModelKeep::Counts);
        if (!c.want) {
            ASSERT_TRUE(r.ok()) << c.name << ": " << r.error().text();
            ASSERT_EQ(r->objects[0].submeshes.size(), 300u);
            // All packets were built from the same bytes, so the last must decode to the same
            // vertices as the first, whichever thread handled it.
            EXPECT_EQ(r->objects[0].submeshes[299].vertices, r->objects[0].submeshes[0].vertices);
            ASSERT_TRUE(counted.ok()) << c.name;
            ASSERT_EQ(counted->objects[0].submeshes.size(), 300u);
            for (std::size_t k = 0; k < 300; ++k) {
                const Submesh& kept = r->objects[0].submeshes[k];
                const Submesh& count = counted->objects[0].submeshes[k];
                EXPECT_EQ(count.triangle_count, kept.triangles.size());
                EXPECT_EQ(kept.triangle_count, kept.triangles.size());
                EXPECT_TRUE(count.vertices.empty() && count.triangles.empty());
            }
            // The checks below read the error, which only a failed parse has.
            continue;
        }
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(r.error(), *c.want) << c.name << ": " << r.error().text();
        ASSERT_FALSE(counted.ok()) << c.name;
        // Counting must choose the same first failure as a full parse, also when several packets
        // are bad.
        EXPECT_EQ(counted.error(), *c.want) << c.name;
    }
}
