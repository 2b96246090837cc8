/*
 * Checks how texture bytes become RGBA images. A selector picks the format and the size of any
 * palette block, and texture::decode reads the palette and the tiles from the binding's offset.
 * The single-colour conversion and the shared alpha palettes are pinned to literal values first.
 * The larger round trips then use those same functions for their expected pixels, so they mainly
 * test tile order, palette position and edges. Error cases go through both decode and
 * texture::check, which must agree.
 */
#include <gtest/gtest.h>

#include "testkit/byte_writer.hpp"
#include "formats/detmath.hpp"
#include "formats/models/texture.hpp"
#include "testkit/texture_writer.hpp"

using namespace wux;
using namespace wux::formats;
using namespace wux::testkit;
using Kind = TextureFormat::Kind;
using texture::Rgba;

namespace {

MaterialBinding binding(std::uint8_t selector, std::uint32_t offset, std::uint16_t w, std::uint16_t h) {
    MaterialBinding b;
    b.selector = selector;
    b.offset = offset;
    b.width = w;
    b.height = h;
    return b;
}

// Pixels are stored row by row, four bytes each: in an image 8 wide, (1, 2) starts at byte (2 * 8
// + 1) * 4 = 68. The coordinates must lie inside the image.
Rgba pixel(const RgbaImage& img, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = &img.pixels[(std::size_t(y) * img.width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

struct Texel {
    std::uint32_t x, y;
    Rgba colour;
};

// Every pixel is `fill` except the listed ones.
void expect_image(const RgbaImage& img, Rgba fill, const std::vector<Texel>& texels, const char* name) {
    for (std::uint32_t y = 0; y < img.height; ++y)
        for (std::uint32_t x = 0; x < img.width; ++x) {
            Rgba want = fill;
            for (const Texel& t : texels)
                if (t.x == x && t.y == y) want = t.colour;
            EXPECT_EQ(pixel(img, x, y), want) << name << " at " << x << "," << y;
        }
}

}  // namespace

TEST(Texture, SelectorsToFormats) {
    struct Case {
        unsigned selector;
        bool ok;
        Kind kind;
        std::uint32_t block;
    };
    // In these rows the high digit picks the format from 0x10 up: 1 and 2 are 4-bit indexed with
    // blocks of 32 and 64 bytes, 3 and 4 are 8-bit indexed with 512 and 1024. Below 0x10 the low
    // digit matters too, since 0x01 is accepted and 0x02 is not. For refused selectors the kind
    // and block columns are not compared.
    const Case cases[] = {
        {0x00, true, Kind::Rgb5a3, 0},
        {0x01, true, Kind::Rgb5a3, 0},
        {0x08, true, Kind::Rgb5a3, 0},
        {0x09, true, Kind::Rgb5a3, 0},
        {0x02, false, {}, 0},
        {0x07, false, {}, 0},
        {0x0E, false, {}, 0},
        {0x10, true, Kind::Indexed4, 32},
        {0x1F, true, Kind::Indexed4, 32},
        {0x2A, true, Kind::Indexed4, 64},
        {0x30, true, Kind::Indexed8, 512},
        {0x4F, true, Kind::Indexed8, 1024},
        {0x50, false, {}, 0},
        {0x5F, false, {}, 0},
        {0x7F, false, {}, 0},
        {0x80, true, Kind::Alpha8, 0},
        {0x8F, true, Kind::Alpha8, 0},
        {0x90, true, Kind::Alpha4, 0},
        {0xFF, true, Kind::Alpha4, 0},
    };
    for (const Case& c : cases) {
        auto f = TextureFormat::from_selector(std::uint8_t(c.selector));
        ASSERT_EQ(f.ok(), c.ok) << c.selector;
        if (c.ok) {
            EXPECT_EQ(f->kind, c.kind) << c.selector;
            EXPECT_EQ(f->palette_block, c.block) << c.selector;
        } else {
            // The error value is the refused selector itself.
            EXPECT_EQ(f.error(), c.selector);
        }
    }
}

TEST(Texture, Rgb5a3AndBuiltInPalettes) {
    struct Case {
        std::uint16_t v;
        Rgba want;
    };
    // With the top bit set a value is opaque and has 5 bits per channel: 0x8421 has 1 in each,
    // which widens to 8. With it clear there are 3 bits of alpha and 4 per channel: 0x3F0F has
    // alpha 3, which becomes 109, and channels 15, 0, 15, which become 255, 0, 255.
    const Case cases[] = {
        {0x8000, {0, 0, 0, 255}},       {0x7FFF, {255, 255, 255, 255}}, {0x0000, {0, 0, 0, 0}},
        {0xFFFF, {255, 255, 255, 255}}, {0xFC00, {255, 0, 0, 255}},     {0x8421, {8, 8, 8, 255}},
        {0x3F0F, {255, 0, 255, 109}},   {0x0123, {17, 34, 51, 0}},      {0x1000, {0, 0, 0, 36}},
    };
    for (const Case& c : cases) EXPECT_EQ(texture::rgb5a3(c.v), c.want) << std::hex << c.v;

    const auto& a4 = texture::shared_palette(Kind::Alpha4);
    const auto& a8 = texture::shared_palette(Kind::Alpha8);
    ASSERT_EQ(a4.size(), 16u);
    ASSERT_EQ(a8.size(), 256u);
    EXPECT_EQ(a4[15], (Rgba{255, 255, 255, 255}));
    // Only the top three bits of an index count towards alpha, so 4-bit index 1 is still fully
    // clear, and 8-bit index 0x20 is the first to reach 36.
    EXPECT_EQ(a4[1], (Rgba{255, 255, 255, 0}));
    EXPECT_EQ(a8[0x20], (Rgba{255, 255, 255, 36}));
    const std::uint8_t steps[] = {0, 36, 73, 109, 146, 182, 219, 255};
    // Looks at the last entry of each run of 32: for i = 2 that is index 95, whose top three bits
    // are 2, giving 73.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(a8[i * 32 + 31][3], steps[i]);
}

// One tile of each encoding, bytes and pixels worked out by hand.
TEST(Texture, HandDecodedTiles) {
    const Rgba black{0, 0, 0, 255}, red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255};
    const Rgba magenta{255, 0, 255, 109}, dim{17, 34, 51, 0}, clear{0, 0, 0, 0};
    auto white = [](std::uint8_t a) { return Rgba{255, 255, 255, a}; };

    // 4-bit indexed, 8 x 8: palette 0 black, 1 red, 2 green, 3 0x3F0F.
    ByteWriter i4;
    // Four colours and 24 zero bytes fill the 32-byte palette block that selector 0x10 calls for;
    // the tile must start right after it.
    i4.be16(0x8000).be16(0xFC00).be16(0x83E0).be16(0x3F0F).zeros(24);
    // The high half of a byte is the left pixel: 0x01 gives black then red, and the final 0x31
    // gives magenta at (6, 7) and red at (7, 7).
    i4.u8(0x01).u8(0x23).zeros(29).u8(0x31);
    // 8-bit indexed, 8 x 4: palette 0 black, 0x80 blue, 0xFF 0x0123.
    ByteWriter i8;
    // The zero runs place the colours at entries 0, 0x80 and 0xFF and bring the block to exactly
    // 512 bytes.
    i8.be16(0x8000).zeros(0x7F * 2).be16(0x801F).zeros(0x7E * 2).be16(0x0123);
    // Byte 9 of the tile is 0xFF; with 8 pixels to a row it lands at (1, 1).
    i8.u8(0x80).zeros(8).u8(0xFF).zeros(21).u8(0x80);
    // 4-bit alpha, 8 x 8.
    ByteWriter a4;
    a4.u8(0xF1).u8(0x23).zeros(29).u8(0x9E);
    // 8-bit alpha, 8 x 4.
    ByteWriter a8;
    a8.u8(0x20).u8(0xFF).u8(0x1F).zeros(28).u8(0x60);
    // RGB5A3, 8 x 4: two 4 x 4 tiles side by side.
    ByteWriter rgb;
    // Texels run through one whole 4 x 4 tile before the next begins, so the fifth value is (0,
    // 1), not (4, 0). The 0xFC00 after sixteen values opens the second tile at (4, 0).
    rgb.be16(0x8000).be16(0x7FFF).be16(0x8000).be16(0x8000).be16(0x0000);
    for (int i = 5; i < 16; ++i) rgb.be16(0x8000);
    rgb.be16(0xFC00);
    for (int i = 1; i < 15; ++i) rgb.be16(0x8000);
    rgb.be16(0x3F0F);

    struct Case {
        const char* name;
        std::uint8_t selector;
        std::vector<std::uint8_t> bytes;
        std::uint16_t w, h;
        Rgba fill;
        std::vector<Texel> texels;
    };
    const std::vector<Case> cases = {
        {"indexed4",
         0x10,
         i4.bytes,
         8,
         8,
         black,
         {{1, 0, red}, {2, 0, green}, {3, 0, magenta}, {6, 7, magenta}, {7, 7, red}}},
        {"indexed8", 0x30, i8.bytes, 8, 4, black, {{0, 0, blue}, {1, 1, dim}, {7, 3, blue}}},
        {"alpha4",
         0x90,
         a4.bytes,
         8,
         8,
         white(0),
         {{0, 0, white(255)}, {2, 0, white(36)}, {3, 0, white(36)}, {6, 7, white(146)}, {7, 7, white(255)}}},
        {"alpha8", 0x80, a8.bytes, 8, 4, white(0), {{0, 0, white(36)}, {1, 0, white(255)}, {7, 3, white(109)}}},
        {"rgb5a3", 0x09, rgb.bytes, 8, 4, black, {{1, 0, white(255)}, {0, 1, clear}, {4, 0, red}, {7, 3, magenta}}},
    };
    for (const Case& c : cases) {
        // Behind 5 unrelated bytes, to exercise the offset.
        std::vector<std::uint8_t> file(5, 0xAB);
        file.insert(file.end(), c.bytes.begin(), c.bytes.end());
        auto r = texture::decode(file, binding(c.selector, 5, c.w, c.h));
        ASSERT_TRUE(r.ok()) << c.name << ": " << r.error().text();
        ASSERT_EQ(r->width, c.w);
        ASSERT_EQ(r->height, c.h);
        ASSERT_EQ(r->pixels.size(), std::size_t(c.w) * c.h * 4);
        expect_image(*r, c.fill, c.texels, c.name);
    }
}

// Writer to reader for every format at sizes that cut tiles at the right and
// bottom edges; the tile cells beyond the image carry a different index.
TEST(Texture, RoundTripsAndEdges) {
    std::vector<std::uint16_t> pal16, pal256;
    // 0x0842 adds 2 to each 5-bit channel, so the 16 entries are different opaque greys. The
    // largest channel value is 30, so nothing carries over into the next channel.
    for (unsigned i = 0; i < 16; ++i) pal16.push_back(std::uint16_t(0x8000 | (i * 0x0842)));
    // The low byte differs for each i, so no two entries are equal. The top bit is clear below i =
    // 128 and set from there on, which brings in both colour layouts.
    for (unsigned i = 0; i < 256; ++i) pal256.push_back(std::uint16_t(i * 0x0101 ^ 0x1357));
    struct Case {
        std::uint8_t selector;
        std::uint16_t w, h;
    };
    const Case cases[] = {
        {0x10, 13, 9}, {0x2F, 1, 1},  {0x30, 10, 6}, {0x41, 16, 4}, {0x80, 9, 5},   {0x95, 17, 8},   {0x00, 5, 7},
        {0x08, 4, 4},  {0x10, 64, 8}, {0x30, 3, 33}, {0x00, 12, 8}, {0x40, 16, 12}, {0x00, 1030, 6},
    };
    for (const Case& c : cases) {
        // The result is used without a check, so each selector in the table must be one that
        // from_selector accepts.
        const Kind kind = TextureFormat::from_selector(c.selector)->kind;
        const std::uint32_t block = TextureFormat::from_selector(c.selector)->palette_block;
        std::vector<std::uint8_t> idx;
        std::vector<std::uint16_t> rgb;
        wux::XorShift32 rng{c.selector + 7u * c.w + c.h};
        for (std::size_t i = 0; i < std::size_t(c.w) * c.h; ++i) {
            const std::uint32_t v = rng.next();
            // The remainders stop at 14 and 254, which keeps 15 and 255 for the cells outside the
            // image. In the indexed formats, a pixel that shows the last palette entry was
            // therefore read from the wrong cell.
            idx.push_back(std::uint8_t((kind == Kind::Indexed4 || kind == Kind::Alpha4) ? v % 15 : v % 255));
            rgb.push_back(std::uint16_t(v));
        }
        std::vector<std::uint8_t> file = {1, 2, 3};
        // Taken before a palette is added, because the binding points at the palette block where
        // there is one and at the tiles otherwise.
        const std::uint32_t offset = std::uint32_t(file.size());
        std::vector<std::uint8_t> data;
        switch (kind) {
            case Kind::Indexed4:
                // The lambda puts the three leading bytes in front of the palette while file still
                // holds them; the assignment comes after. The tiles are then appended directly
                // behind the block.
                file = [&] {
                    auto p = palette_block(pal16, block);
                    p.insert(p.begin(), file.begin(), file.end());
                    return p;
                }();
                data = tiles_4bpp(c.w, c.h, idx, 15);
                break;
            case Kind::Indexed8:
                file = [&] {
                    auto p = palette_block(pal256, block);
                    p.insert(p.begin(), file.begin(), file.end());
                    return p;
                }();
                data = tiles_8bpp(c.w, c.h, idx, 255);
                break;
            case Kind::Alpha4: data = tiles_4bpp(c.w, c.h, idx, 15); break;
            case Kind::Alpha8: data = tiles_8bpp(c.w, c.h, idx, 255); break;
            case Kind::Rgb5a3: data = tiles_rgb5a3(c.w, c.h, rgb, 0xFFFF); break;
        }
        file.insert(file.end(), data.begin(), data.end());
        auto r = texture::decode(file, binding(c.selector, offset, c.w, c.h));
        ASSERT_TRUE(r.ok()) << int(c.selector) << ": " << r.error().text();
        for (std::uint32_t y = 0; y < c.h; ++y)
            for (std::uint32_t x = 0; x < c.w; ++x) {
                const std::size_t i = std::size_t(y) * c.w + x;
                Rgba want;
                switch (kind) {
                    case Kind::Indexed4: want = texture::rgb5a3(pal16[idx[i]]); break;
                    case Kind::Indexed8: want = texture::rgb5a3(pal256[idx[i]]); break;
                    case Kind::Alpha4:
                    case Kind::Alpha8: want = texture::shared_palette(kind)[idx[i]]; break;
                    case Kind::Rgb5a3: want = texture::rgb5a3(rgb[i]); break;
                }
                ASSERT_EQ(pixel(*r, x, y), want)
                    << int(c.selector) << " " << c.w << "x" << c.h << " at " << x << "," << y;
            }
        // One byte less anywhere in the data is refused.
        file.pop_back();
        // The last byte is needed even when it holds only cells outside the image. A 13 x 9 image
        // in 8 x 8 tiles takes four tiles, and its last byte covers columns 14 and 15 of row 15.
        EXPECT_EQ(texture::decode(file, binding(c.selector, offset, c.w, c.h)).error(), TextureError::past_end());
    }
}

// Every 16-bit value, untiled in an image, decodes as the single texel does.
TEST(Texture, Rgb5a3EveryValueInWholeTiles) {
    std::vector<std::uint16_t> rgb(65536);
    for (std::size_t v = 0; v < rgb.size(); ++v) rgb[v] = std::uint16_t(v);
    auto r = texture::decode(tiles_rgb5a3(256, 256, rgb, 0), binding(0x00, 0, 256, 256));
    ASSERT_TRUE(r.ok()) << r.error().text();
    // The counter needs more than 16 bits, or it would wrap before reaching 65536. Value 0x8421 is
    // expected at x = 0x21, y = 0x84.
    for (std::uint32_t v = 0; v < rgb.size(); ++v)
        ASSERT_EQ(pixel(*r, v % 256, v / 256), texture::rgb5a3(std::uint16_t(v))) << std::hex << v;
}

TEST(Texture, Errors) {
    const std::vector<std::uint8_t> ninety_five(95), ninety_six(96), thirty_two(32);
    struct Case {
        const char* name;
        // Only a reference is kept, so the byte vectors above must outlive the table.
        const std::vector<std::uint8_t>& bytes;
        MaterialBinding b;
        TextureError want;
        const char* text;
    };
    // The first row has both a zero width and an unknown selector, which fixes that the size is
    // checked first. Selector 0x20 needs a 64-byte palette and one 32-byte tile even for a single
    // pixel, so 95 bytes are one too few. Offset 1 leaves 31 bytes for a 32-byte palette. A null
    // text means that only the error value is compared.
    const std::vector<Case> cases = {
        {"zero width", ninety_six, binding(0x02, 0, 0, 8), TextureError::no_texture(),
         "binding has no texture (zero width or height)"},
        {"zero height", ninety_six, binding(0x10, 0, 8, 0), TextureError::no_texture(), nullptr},
        {"selector 0x02", ninety_six, binding(0x02, 0, 8, 8), TextureError::unknown_selector(0x02),
         "format selector 0x02 is outside the game's own tables"},
        {"selector 0x5F", ninety_six, binding(0x5F, 0, 8, 8), TextureError::unknown_selector(0x5F),
         "format selector 0x5F is outside the game's own tables"},
        {"offset past end", ninety_six, binding(0x00, 97, 1, 1), TextureError::past_end(),
         "texture data runs past the end of textures.ngc"},
        {"64-byte block, 95 bytes", ninety_five, binding(0x20, 0, 1, 1), TextureError::past_end(), nullptr},
        {"palette entries cut", thirty_two, binding(0x10, 1, 1, 1), TextureError::past_end(), nullptr},
        {"1024-byte block cut", ninety_six, binding(0x40, 0, 1, 1), TextureError::past_end(), nullptr},
        {"offset at end", thirty_two, binding(0x80, 32, 1, 1), TextureError::past_end(), nullptr},
    };
    for (const Case& c : cases) {
        auto r = texture::decode(c.bytes, c.b);
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(r.error(), c.want) << c.name;
        if (c.text) {
            EXPECT_EQ(r.error().text(), c.text) << c.name;
        }
        // The check without the image fails alike.
        auto checked = texture::check(c.bytes, c.b);
        ASSERT_FALSE(checked.ok()) << c.name;
        EXPECT_EQ(checked.error(), c.want) << c.name;
    }
    // The same requests with exactly enough bytes: 64 + 32 = 96 for the indexed tile, and 32 for
    // the 8 x 4 alpha tile.
    EXPECT_TRUE(texture::decode(ninety_six, binding(0x20, 0, 1, 1)).ok());
    EXPECT_TRUE(texture::decode(thirty_two, binding(0x80, 0, 8, 4)).ok());
    EXPECT_TRUE(texture::check(ninety_six, binding(0x20, 0, 1, 1)).ok());
    EXPECT_TRUE(texture::check(thirty_two, binding(0x80, 0, 8, 4)).ok());
}

TEST(Texture, HasTransparency) {
    RgbaImage img;
    EXPECT_FALSE(img.has_transparency());
    img.width = 3;
    img.height = 1;
    // Low colour bytes beside full alpha show that only every fourth byte counts. Byte 11 is the
    // alpha of the third pixel, and 254 is already enough to count as transparent.
    img.pixels = {0, 0, 0, 255, 9, 9, 9, 255, 1, 2, 3, 255};
    EXPECT_FALSE(img.has_transparency());
    img.pixels[11] = 254;
    EXPECT_TRUE(img.has_transparency());
}
