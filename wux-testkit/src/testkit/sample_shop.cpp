/*
 * Makes the sample's shop: a table of items for sale and the pictures drawn around them. The items
 * are written as fixed-size records into one chunk of SHPDATA/SHOP.WAD. The pictures are painted
 * on float canvases, packed to 16-bit texels and gathered in a folder that becomes the two
 * INVENTORY files. The two halves meet only through names: an item's icon field has to match a
 * picture's name, and some of those pictures belong to the SELECT folder instead.
 */
#include "testkit/sample_shop.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>

#include <glm/vec4.hpp>

#include "testkit/byte_writer.hpp"
#include "testkit/chunk_writer.hpp"
#include "testkit/model_writer.hpp"
#include "testkit/texture_writer.hpp"

namespace wux::testkit {

namespace {

using glm::vec4;

// The order of the two calls also turns a NaN into 0, because std::max keeps its first argument
// when the comparison fails.
float clamp01(float v) { return std::min(1.0f, std::max(0.0f, v)); }
vec4 rgb(int r, int g, int b, float a = 1.0f) { return {float(r) / 255.0f, float(g) / 255.0f, float(b) / 255.0f, a}; }
vec4 mix(vec4 a, vec4 b, float t) { return a + (b - a) * clamp01(t); }

// Pixels are stored row by row with straight alpha, meaning the colour is not multiplied by it. A
// new canvas is fully transparent unless a fill is given.
struct Canvas {
    std::uint32_t w = 0, h = 0;
    std::vector<vec4> px;
    Canvas(std::uint32_t width, std::uint32_t height, vec4 fill = vec4(0.0f))
        : w(width), h(height), px(std::size_t(width) * height, fill) {}
    // f tells how much of a pixel is covered, asked at the pixel's centre; values outside 0 to 1
    // are clamped, so callers can return a plain distance.
    void shape(const std::function<float(float, float)>& f, vec4 c) {
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x) {
                const float a = clamp01(f(float(x) + 0.5f, float(y) + 0.5f)) * c.a;
                // Besides saving work, this prevents a division by zero below: with nothing
                // painted on an empty pixel, out would be 0.
                if (a <= 0.0f) continue;
                vec4& d = px[std::size_t(y) * w + x];
                // Blends the new colour over the old one. Half-covering a pixel whose alpha is 0.5
                // gives 0.5 + 0.5 * 0.5 = 0.75, and dividing by that brings the mixed colour back
                // to straight alpha.
                const float out = a + d.a * (1.0f - a);
                for (int i = 0; i < 3; ++i) d[i] = (c[i] * a + d[i] * d.a * (1.0f - a)) / out;
                d.a = out;
            }
    }
    // The right and bottom edges are excluded, so rectangles that share an edge do not overlap: 3
    // to 61 covers columns 3 to 60.
    void rect(float x0, float y0, float x1, float y1, vec4 c) {
        shape([&](float x, float y) { return x >= x0 && x < x1 && y >= y0 && y < y1 ? 1.0f : 0.0f; }, c);
    }
    // The added half pixel softens the rim: a pixel centre exactly on the radius gets coverage
    // 0.5, and the fade is one pixel wide.
    void disc(float cx, float cy, float r, vec4 c) {
        shape([&](float x, float y) { return r - std::hypot(x - cx, y - cy) + 0.5f; }, c);
    }
};

// Packs to RGB5A3, where the top bit selects the layout: set for opaque with 5 bits a channel,
// clear for 3 bits of alpha and 4 a channel. From about 0.93 up, alpha would round to the full 7
// anyway, so the finer colour costs nothing. White at alpha 0.6 becomes 4 of 7, giving 0x4FFF.
std::uint16_t pack(vec4 c) {
    auto q = [](float v, int bits) { return std::uint16_t(std::lround(clamp01(v) * float((1 << bits) - 1))); };
    if (c.a >= 0.93f) return std::uint16_t(0x8000 | q(c.r, 5) << 10 | q(c.g, 5) << 5 | q(c.b, 5));
    return std::uint16_t(q(c.a, 3) << 12 | q(c.r, 4) << 8 | q(c.g, 4) << 4 | q(c.b, 4));
}

// Collects pictures for one model and texture file pair. The texture bytes lie end to end, and
// each binding records where its own begin.
struct Folder {
    ModelSpec model;
    std::vector<std::uint8_t> textures;
    void add(const std::string& name, const Canvas& c) {
        const auto binding = std::uint16_t(model.bindings.size());
        // The binding has to be pushed before the texels are appended, since the current size of
        // textures is the offset at which this picture will start.
        model.bindings.push_back({.selector = 0x00,
                                  .aux = 0,
                                  .offset = std::uint32_t(textures.size()),
                                  .width = std::uint16_t(c.w),
                                  .height = std::uint16_t(c.h)});
        std::vector<std::uint16_t> texels(c.px.size());
        std::transform(c.px.begin(), c.px.end(), texels.begin(), pack);
        const auto tiles = tiles_rgb5a3(c.w, c.h, texels);
        textures.insert(textures.end(), tiles.begin(), tiles.end());
        model.texture_names.push_back({name, binding, 0});
    }
};

// A heap of things piled from the bottom: coins, bones or sparks.
Canvas heap(vec4 base, vec4 light, std::uint32_t seed) {
    Canvas c(128, 208);
    // A small generator of its own makes the pile the same on every run for a given seed. The
    // multiplication wraps around by design of unsigned arithmetic, and the top 24 bits divided by
    // 2^24 give a value from 0 up to but not including 1.
    std::uint32_t s = seed;
    auto next = [&s] {
        s = s * 1664525u + 1013904223u;
        return float(s >> 8) / float(1u << 24);
    };
    c.rect(4, 0, 124, 208, mix(base, rgb(0, 0, 0), 0.5f));
    for (int i = 0; i < 260; ++i) {
        // The three values are drawn in this order, and the colour takes a fourth, so changing the
        // order changes the picture. x stays between 8 and 120 and r below 7, which keeps the
        // discs within the width.
        const float x = 8.0f + next() * 112.0f, y = next() * 204.0f, r = 3.0f + next() * 4.0f;
        c.disc(x, y, r, mix(base, light, next()));
    }
    return c;
}

// The top piece leaves its first 18 rows empty and lays a wider rod over the paper's upper edge;
// the other piece starts at row 0 so that it can continue the sheet.
Canvas parchment(std::uint32_t h, bool top) {
    Canvas c(128, h);
    c.rect(10, top ? 24 : 0, 118, float(h), rgb(232, 214, 170));
    c.rect(10, top ? 24 : 0, 14, float(h), rgb(180, 150, 100));
    c.rect(114, top ? 24 : 0, 118, float(h), rgb(180, 150, 100));
    if (top) c.rect(6, 18, 122, 28, rgb(150, 100, 50));
    return c;
}

// The tab over a player's banner: tall enough that its title (y 8, about 15
// high) stands inside its frame.
Canvas top_plate(vec4 colour) {
    Canvas c(64, 28);
    c.rect(0, 0, 64, 28, rgb(60, 40, 24));
    c.rect(3, 3, 61, 25, colour);
    return c;
}

Canvas arrow(bool up) {
    Canvas c(64, 16);
    // Half the width grows with the distance from the tip: pointing up, it is 9.6 at y 8. For the
    // downward arrow the distance is counted from the bottom instead.
    c.shape([up](float x, float y) { return std::abs(x - 32.0f) < (up ? y : 16.0f - y) * 1.2f ? 1.0f : 0.0f; },
            rgb(250, 230, 160));
    return c;
}

Canvas icon(vec4 colour, bool round) {
    Canvas c(24, 24);
    if (round)
        c.disc(12, 13, 9, colour);
    else
        c.rect(4, 4, 20, 20, colour);
    c.disc(9, 9, 3, rgb(255, 255, 255, 0.6f));
    return c;
}

Canvas window() {
    Canvas c(128, 270);
    c.rect(0, 20, 128, 270, rgb(40, 30, 50, 0.85f));
    // Painted over the first rectangle, the inside reaches alpha 0.85 + 0.85 * 0.15 = 0.9775,
    // which pack stores as opaque; the 2-pixel border keeps 0.85 and stays translucent.
    c.rect(2, 22, 126, 268, rgb(70, 56, 90, 0.85f));
    return c;
}

}  // namespace

// Two 32-byte text fields and four 32-bit little-endian values make 80 bytes. Field order is the
// file's layout, so it must not follow a reordering of the struct.
std::vector<std::uint8_t> shop_item_record(const ShopItemSpec& item) {
    ByteWriter w;
    w.fixed(item.icon, 32).fixed(item.name, 32);
    w.lef32(item.text_scale).le32(item.item_type).le32(std::uint32_t(item.price)).le32(std::uint32_t(item.amount));
    // bytes is a member, so returning it without the move would copy it.
    return std::move(w.bytes);
}

std::vector<std::uint8_t> shop_file(const std::vector<ShopItemSpec>& items) {
    ChunkWriter w;
    w.add("ITEM", std::uint32_t(items.size()), join_records(items, shop_item_record));
    return w.finish();
}

// The potion, key and food icons are pictures that add_sample_select_hud puts in SELECT; the SHP_
// ones are painted below. Fire Breath breaks over two lines and is set at scale 0.8.
std::vector<ShopItemSpec> sample_shop_items() {
    return {{"", "Done", 1.0f, 0, 0, 0},
            {"POTION_ICON_RED", "Potion", 1.0f, 3, 50, 0},
            {"KEY_ICON", "Key", 1.0f, 1, 30, 0},
            {"HEART", "Food", 1.0f, 17, 40, 100},
            {"SHP_STRENGTH", "Strength", 1.0f, 5, 100, 0},
            {"SHP_SPEED", "Speed", 1.0f, 6, 120, 0},
            {"SHP_ARMOR", "Armor", 1.0f, 7, 120, 0},
            {"SHP_MAGIC", "Magic", 1.0f, 8, 120, 0},
            {"SHP_FIRE", "Fire\nBreath", 0.8f, 25, 200, 0},
            {"SHP_PHOENIX", "Phoenix", 1.0f, 10, 300, 0}};
}

void add_sample_shop(GameCopy& copy) {
    copy.add(std::string("SHPDATA/SHOP.WAD"), shop_file(sample_shop_items()));
    Folder f;
    // Each heap has its own seed, so the three piles differ in arrangement as well as in colour.
    f.add("SHP_GOLD", heap(rgb(200, 150, 30), rgb(255, 230, 110), 1));
    f.add("SHP_BONES", heap(rgb(190, 180, 160), rgb(250, 245, 230), 2));
    f.add("SHP_EXP", heap(rgb(60, 90, 200), rgb(170, 220, 255), 3));
    f.add("SHOP_SCROLL_1", parchment(256, true));
    f.add("SHOP_SCROLL_2", parchment(48, false));
    const std::array<std::pair<const char*, vec4>, 4> tops = {{{"SHOP_TOP_YEL", rgb(236, 206, 60)},
                                                               {"SHOP_TOP_BLU", rgb(70, 130, 230)},
                                                               {"SHOP_TOP_RED", rgb(214, 50, 40)},
                                                               {"SHOP_TOP_GRE", rgb(60, 180, 80)}}};
    for (const auto& [name, colour] : tops) f.add(name, top_plate(colour));
    f.add("MORE_UP", arrow(true));
    f.add("MORE_DOWN", arrow(false));
    f.add("SHP_STRENGTH", icon(rgb(200, 60, 40), false));
    f.add("SHP_SPEED", icon(rgb(60, 200, 90), false));
    f.add("SHP_ARMOR", icon(rgb(150, 150, 170), false));
    f.add("SHP_MAGIC", icon(rgb(120, 60, 220), false));
    f.add("SHP_FIRE", icon(rgb(255, 120, 20), true));
    f.add("SHP_PHOENIX", icon(rgb(255, 200, 40), true));
    f.add("WINDOW_EMPTY", window());
    for (const char* name : {"FANGS", "FEATHER", "CLAW"}) f.add(name, icon(rgb(220, 210, 190), true));
    const std::array<std::pair<const char*, vec4>, 8> crystals = {{{"ORANGE_CRYSTLE", rgb(255, 140, 30)},
                                                                   {"RED_CRYSTLE", rgb(220, 30, 30)},
                                                                   {"PURPLE_CRYSTLE", rgb(150, 50, 220)},
                                                                   {"CYAN_CRYSTLE", rgb(40, 220, 230)},
                                                                   {"GREEN_CRYSTLE", rgb(40, 200, 60)},
                                                                   {"YELLOW_CRYSTLE", rgb(240, 230, 40)},
                                                                   {"WHITE_CRYSTLE", rgb(240, 240, 240)},
                                                                   {"BLACK_CRYSTLE", rgb(40, 40, 50)}}};
    for (const auto& [name, colour] : crystals) {
        Canvas c(14, 14);
        // Coverage falls with the sum of the x and y offsets from the centre and ends at 6.5, half
        // a pixel inside the 14-pixel square, so the points of the diamond are not cut off.
        c.shape([](float x, float y) { return 6.5f - (std::abs(x - 7.0f) + std::abs(y - 7.0f)); }, colour);
        f.add(name, c);
    }
    // The model holds offsets into the texture bytes, so the two files are only valid as a pair
    // written after the last add.
    copy.add("INVENTORY/objects.ngc", write_model(f.model));
    copy.add("INVENTORY/textures.ngc", std::move(f.textures));
}

}  // namespace wux::testkit
