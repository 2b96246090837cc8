/*
 * Paints a sample game's front end from scratch and adds it to a game copy: fonts, menu pictures,
 * title screen and English text. Lettering goes from a system font through FreeType into a
 * Coverage map, which is then coloured into a Canvas; the other pictures are drawn straight onto
 * canvases with distance formulas. The canvases are gathered in one Folder for STATIC and one for
 * TITLE, and each Folder is written once it is full. Nothing random or time-based is used, so the
 * same fonts give the same pictures. A system font that can't be opened is skipped without an
 * error, along with everything drawn from it.
 */
#include "testkit/sample_front_end.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <glm/vec4.hpp>

#include "testkit/canvas.hpp"
#include "testkit/model_writer.hpp"
#include "testkit/sample_hints.hpp"
#include "testkit/text_writer.hpp"
#include "testkit/texture_writer.hpp"

namespace wux::testkit {

namespace {

using namespace paint;

// Absolute paths to the DejaVu fonts where Debian-style systems install them. Elsewhere the files
// may be missing; Face then reports not ok, and the fonts and headlines that need them are left
// out.
constexpr const char* kSerifBold = "/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf";
constexpr const char* kSansBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
constexpr const char* kMonoBold = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf";
// The big font's glyph size: ascenders and descenders fill its cell.
constexpr unsigned kFont32Pixels = 24;

// A 0..1 coverage map.
struct Coverage {
    // Row by row, without padding: pixel (x, y) is v[y * w + x].
    std::uint32_t w = 0, h = 0;
    std::vector<float> v;
    Coverage(std::uint32_t width, std::uint32_t height) : w(width), h(height), v(std::size_t(width) * height, 0.0f) {}
    // Reads outside the map give 0, so grown can look past the edges without testing them.
    float get(int x, int y) const {
        return x < 0 || y < 0 || x >= int(w) || y >= int(h) ? 0.0f : v[std::size_t(y) * w + x];
    }
    // Unlike get, this has no bounds test; the caller must keep x and y inside the map.
    float& at(int x, int y) { return v[std::size_t(y) * w + x]; }
    // The largest coverage within r pixels, faded with distance: an outline or a halo.
    Coverage grown(int r) const {
        // The result goes into a new map because each pixel reads neighbours that must still hold
        // their old values. The cost is (2r + 1) squared reads per pixel, 49 for r = 3.
        Coverage out(w, h);
        for (int y = 0; y < int(h); ++y)
            for (int x = 0; x < int(w); ++x) {
                float best = 0.0f;
                for (int dy = -r; dy <= r; ++dy)
                    for (int dx = -r; dx <= r; ++dx) {
                        const float d = std::sqrt(float(dx * dx + dy * dy));
                        // The half pixel rounds the square window into a disc: for r = 3 the
                        // offset (1, 3), at 3.16, still counts, while (2, 3), at 3.61, doesn't.
                        if (d > float(r) + 0.5f) continue;
                        // For r = 3 a fully covered pixel gives 1 on itself, 0.75 at distance 1
                        // and 0.25 at distance 3. Taking the maximum rather than a sum keeps the
                        // result within 0..1.
                        best = std::max(best, get(x + dx, y + dy) * (1.0f - d / (float(r) + 1.0f)));
                    }
                out.at(x, y) = best;
            }
        return out;
    }
    // Each new pixel is the mean of a 2 by 2 block, so 512 by 256 becomes 256 by 128. With an odd
    // size the last column or row is dropped.
    Coverage halved() const {
        Coverage out(w / 2, h / 2);
        for (int y = 0; y < int(out.h); ++y)
            for (int x = 0; x < int(out.w); ++x)
                out.at(x, y) =
                    (get(2 * x, 2 * y) + get(2 * x + 1, 2 * y) + get(2 * x, 2 * y + 1) + get(2 * x + 1, 2 * y + 1)) /
                    4.0f;
        return out;
    }
};

// Glyphs of a system font through FreeType.
class Face {
public:
    // Any failure returns early with ok_ still false. Callers must test ok() before anything else,
    // since the other methods use face_ unchecked.
    Face(const char* path, unsigned pixels) {
        if (!std::filesystem::exists(path) || FT_Init_FreeType(&lib_) != 0) return;
        if (FT_New_Face(lib_, path, 0, &face_) != 0) return;
        // A width of 0 tells FreeType to use the same value as for the height.
        FT_Set_Pixel_Sizes(face_, 0, pixels);
        ok_ = true;
    }
    // The constructor may have stopped halfway, so each handle is tested. The face goes first
    // because it belongs to the library.
    ~Face() {
        if (face_) FT_Done_Face(face_);
        if (lib_) FT_Done_FreeType(lib_);
    }
    // A copy would hold the same FreeType handles and release them a second time.
    Face(const Face&) = delete;
    Face& operator=(const Face&) = delete;
    bool ok() const { return ok_; }
    // FreeType gives these metrics in 64ths of a pixel, hence the shift by 6 here and for the
    // advances.
    int ascender() const { return int(face_->size->metrics.ascender >> 6); }

    // Draws the glyph with its pen at (x, baseline); returns the advance.
    int draw(std::uint32_t code, Coverage& into, int x, int baseline) {
        // Rendering gives one byte of coverage per pixel. A glyph that can't be loaded draws
        // nothing and doesn't move the pen.
        if (FT_Load_Char(face_, code, FT_LOAD_RENDER) != 0) return 0;
        const FT_GlyphSlot g = face_->glyph;
        for (unsigned r = 0; r < g->bitmap.rows; ++r)
            for (unsigned c = 0; c < g->bitmap.width; ++c) {
                // bitmap_top counts upwards from the baseline while y grows downwards, so it is
                // subtracted: with the baseline at 100 and a top of 18, the first row lands on y =
                // 82.
                const int px = x + g->bitmap_left + int(c), py = baseline - g->bitmap_top + int(r);
                if (px < 0 || py < 0 || px >= int(into.w) || py >= int(into.h)) continue;
                // Rows are pitch bytes apart, which may be more than the bitmap's width.
                const float a = float(g->bitmap.buffer[std::ptrdiff_t(r) * g->bitmap.pitch + c]) / 255.0f;
                // The maximum lets neighbouring letters overlap without one wiping out the other's
                // edge or the sum passing 1.
                into.at(px, py) = std::max(into.at(px, py), a);
            }
        return int(g->advance.x >> 6);
    }
    int advance(std::uint32_t code) {
        if (FT_Load_Char(face_, code, FT_LOAD_DEFAULT) != 0) return 0;
        return int(face_->glyph->advance.x >> 6);
    }
    // Spacing stands between letters only, so the one added after the last letter is taken off
    // again: eight letters with a spacing of 2 gain 14 pixels. Each byte is taken as one character
    // code, so text must be plain ASCII.
    int text_width(std::string_view s, int spacing = 0) {
        int w = 0;
        for (char c : s) w += advance(std::uint8_t(c)) + spacing;
        return w - spacing;
    }

private:
    FT_Library lib_ = nullptr;
    FT_Face face_ = nullptr;
    bool ok_ = false;
};

// A bitmap font: the metric file and the glyph coverage of its texture.
struct BuiltFont {
    FontSpec spec;
    // Coverage has no default constructor, so a 1 by 1 map holds the place until build_font puts
    // in the real one.
    Coverage cover{1, 1};
};

// Printable ASCII (digits and the two signs only for a digits-only font) in
// cells of `cell` pixels' height, `columns` to a row, on a texture of that size.
std::optional<BuiltFont> build_font(const char* path, unsigned pixels, std::uint32_t cell, std::uint32_t tex_w,
                                    std::uint32_t tex_h, bool numeric) {
    // Glyphs are packed left to right and top to bottom, each as wide as its advance. The metrics
    // and the coverage come out of the same loop, so they must be used together.
    Face face(path, pixels);
    if (!face.ok()) return std::nullopt;
    BuiltFont f;
    f.cover = Coverage(tex_w, tex_h);
    f.spec.icon_width = cell;
    f.spec.numeric = numeric;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> codes;  // glyph code, drawn character
    if (numeric) {
        for (std::uint32_t c = '0'; c <= '9'; ++c) codes.emplace_back(c, c);
        // The two signs take the codes right after '9' (57), so a digits-only font runs without a
        // gap from 48 to 59: code 58 draws a point and 59 a minus.
        codes.emplace_back(58, '.');
        codes.emplace_back(59, '-');
    } else {
        // From '!' to '~'; the space, code 32, gets no glyph.
        for (std::uint32_t c = 33; c < 127; ++c) codes.emplace_back(c, c);
    }
    // About a fifth of the cell, and at least one pixel, is kept below the baseline for
    // descenders: a cell of 16 has its baseline at 13, a cell of 9 at 8.
    const int baseline = int(cell) - std::max(1, int(cell) / 5);
    std::uint32_t x = 0, y = 0;
    for (const auto& [code, ch] : codes) {
        // At least one pixel, so that a glyph without an advance still gets a cell.
        const auto width = std::uint32_t(std::max(1, face.advance(ch)));
        if (x + width > tex_w) {
            x = 0;
            y += cell;
        }
        // Once a row no longer fits, the remaining characters are left out of both the texture and
        // the metrics.
        if (y + cell > tex_h) break;
        // Each glyph is first drawn on a map of its own cell's size, which cuts off any overhang
        // that would otherwise spill into the neighbouring cells.
        Coverage one(width, cell);
        face.draw(ch, one, 0, baseline);
        for (std::uint32_t yy = 0; yy < cell; ++yy)
            for (std::uint32_t xx = 0; xx < width; ++xx)
                f.cover.at(int(x + xx), int(y + yy)) = one.get(int(xx), int(yy));
        f.spec.glyphs.push_back({code, width, {x, y}});
        x += width + 2;  // a gap, so that filtering keeps neighbours apart
    }
    return f;
}

// The callback picks a colour for each pixel, and its alpha is scaled by the coverage: an alpha of
// 0.9 over a coverage of 0.5 gives 0.45. The colour itself isn't darkened, so edges fade without a
// dark fringe.
Canvas tinted(const Coverage& c, const std::function<vec4(float x, float y, float cover)>& colour) {
    Canvas out(c.w, c.h);
    for (std::uint32_t y = 0; y < c.h; ++y)
        for (std::uint32_t x = 0; x < c.w; ++x) {
            const float a = c.get(int(x), int(y));
            vec4 p = colour(float(x), float(y), a);
            p.a *= a;
            out.at(x, y) = p;
        }
    return out;
}

// Small deterministic noise.
float noise(std::uint32_t x, std::uint32_t y, std::uint32_t seed) {
    // Unsigned arithmetic wraps by definition, so the hash is the same on every platform. The low
    // 16 bits give a value from 0 to 1, both ends included.
    std::uint32_t s = x * 0x9E3779B1u + y * 0x85EBCA77u + seed * 0xC2B2AE3Du;
    s ^= s >> 15;
    s *= 0x2C1B3C6Du;
    s ^= s >> 12;
    s *= 0x297A2D39u;
    s ^= s >> 15;
    return float(s & 0xFFFF) / 65535.0f;
}

// The edge is softened over one pixel, measured from pixel centres: for r = 32 the cover is 1 up
// to a distance of 31.5, 0.5 at 32 and 0 from 32.5. The 2 pixels of margin make sure the loops
// reach all of that ramp.
void disc(Canvas& c, float cx, float cy, float r, vec4 colour) {
    for (int y = int(cy - r - 2); y <= int(cy + r + 2); ++y)
        for (int x = int(cx - r - 2); x <= int(cx + r + 2); ++x) {
            const float d = std::hypot(float(x) + 0.5f - cx, float(y) + 0.5f - cy);
            c.over(x, y, colour, clamp01(r - d + 0.5f));
        }
}

// Text in a system font laid over a canvas with a fill gradient, an outline and a shadow.
void headline(Canvas& c, const char* path, unsigned pixels, std::string_view text, int centre_x, int baseline,
              int spacing, vec4 top, vec4 bottom, vec4 outline, int outline_r) {
    Face face(path, pixels);
    if (!face.ok()) return;
    // All the letters share one map, so the outline is grown around the whole word rather than
    // letter by letter.
    Coverage cover(c.w, c.h);
    int x = centre_x - face.text_width(text, spacing) / 2;
    for (char ch : text) x += face.draw(std::uint8_t(ch), cover, x, baseline) + spacing;
    const Coverage ring = cover.grown(outline_r);
    const float y0 = float(baseline - int(pixels)), y1 = float(baseline);
    for (std::uint32_t y = 0; y < c.h; ++y)
        for (std::uint32_t xx = 0; xx < c.w; ++xx) {
            // The shadow falls to the right and below, on pixels this scan hasn't reached yet, so
            // the outline painted there later covers it. The shifted position can lie up to 3 or 4
            // pixels past the canvas.
            c.over(int(xx) + 3, int(y) + 4, rgb(0, 0, 0, 0.55f), cover.get(int(xx), int(y)));
            // The factor hardens the outline before it fades: with a radius of 3, distance 1 gives
            // 0.75 * 1.6, capped to 1, distance 2 gives 0.8 and distance 3 gives 0.4.
            c.over(int(xx), int(y), outline, std::min(1.0f, ring.get(int(xx), int(y)) * 1.6f));
        }
    // The fill needs a pass of its own. The grown ring also covers the letters, and in a single
    // pass later shadows would fall on finished ones.
    for (std::uint32_t y = 0; y < c.h; ++y)
        for (std::uint32_t xx = 0; xx < c.w; ++xx) {
            const float a = cover.get(int(xx), int(y));
            if (a <= 0.0f) continue;
            // 0 at one font height above the baseline, 1 on the baseline. For 72 pixels on
            // baseline 100 that is y 28 to 100, and the glint falls on rows 57 to 64.
            const float t = (float(y) - y0) / (y1 - y0);
            vec4 col = mix(top, bottom, t);
            if (std::abs(t - 0.45f) < 0.06f) col = mix(col, rgb(255, 250, 230), 0.5f);  // a glint across the letters
            c.over(int(xx), int(y), col, a);
        }
}

// Painted from back to front, so the order of the steps decides what hides what.
Canvas title_art() {
    Canvas c(512, 384, rgb(0, 0, 0));
    c.each([](float x, float y, vec4) {
        const vec4 top = rgb(8, 5, 28), mid = rgb(52, 14, 46), low = rgb(160, 58, 22);
        // The lower blend is complete at y = 280. What lies below is hidden, since the far hills'
        // edge is never lower than 272.
        vec4 sky = y < 170 ? mix(top, mid, y / 170.0f) : mix(mid, low, (y - 170.0f) / 110.0f);
        (void)x;
        return sky;
    });
    for (int i = 0; i < 180; ++i) {  // stars
        // The second argument of noise serves as a channel: 1 for x, 2 for y, 3 for brightness, so
        // the three values of a star are independent. Stars also dim towards the horizon, to about
        // a quarter at y = 200.
        const float sx = noise(std::uint32_t(i), 1, 7) * 512.0f, sy = noise(std::uint32_t(i), 2, 7) * 200.0f;
        const float b = 0.3f + 0.7f * noise(std::uint32_t(i), 3, 7);
        disc(c, sx, sy, 0.6f + b * 0.7f, rgb(255, 245, 220, b * (1.0f - sy / 260.0f)));
    }
    // Thirteen faint discs with radii from 60 down to 36 lie on top of each other, so the glow
    // grows stronger towards the moon.
    for (int r = 60; r > 34; r -= 2) disc(c, 408, 96, float(r), rgb(255, 210, 170, 0.025f));  // the moon's halo
    disc(c, 408, 96, 32, rgb(246, 232, 204));
    disc(c, 398, 88, 7, rgb(222, 206, 178));
    disc(c, 418, 108, 5, rgb(226, 210, 182));
    // Far hills, near hills.
    for (std::uint32_t x = 0; x < 512; ++x) {
        const float fx = float(x);
        // The far edge stays within 228 to 272 and the near one within 275 to 309, so the far
        // hills always show above the near ones. The clamped difference softens each edge over one
        // pixel.
        const float far = 250.0f + 14.0f * std::sin(fx * 0.021f + 1.0f) + 8.0f * std::sin(fx * 0.057f);
        const float near = 292.0f + 12.0f * std::sin(fx * 0.013f + 2.5f) + 5.0f * std::sin(fx * 0.09f);
        for (std::uint32_t y = 0; y < 384; ++y) {
            const float fy = float(y);
            if (fy > far) c.over(int(x), int(y), rgb(44, 16, 42), clamp01(fy - far));
            if (fy > near)
                c.over(int(x), int(y), mix(rgb(18, 8, 20), rgb(6, 3, 8), (fy - near) / 60.0f), clamp01(fy - near));
        }
    }
    // The tower on the near hill, with its lit windows.
    auto rect = [&](int x0, int y0, int x1, int y1, vec4 col) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) c.over(x, y, col);
    };
    const vec4 stone = rgb(12, 6, 14);
    // The walls go down to 300, below the near hill's edge at this place, so no sky shows under
    // them.
    rect(96, 168, 134, 300, stone);
    for (int b = 0; b < 4; ++b) rect(94 + b * 11, 158, 100 + b * 11, 170, stone);
    for (int y = 120; y < 160; ++y) {  // the roof
        // Whole-number division widens the roof in steps, from one pixel at y = 120 to 21 on
        // either side of the middle at y = 159.
        const int half = (y - 120) * 22 / 40;
        rect(115 - half, y, 115 + half + 1, y + 1, stone);
    }
    rect(140, 214, 176, 300, stone);
    for (int b = 0; b < 3; ++b) rect(139 + b * 13, 206, 145 + b * 13, 216, stone);
    const vec4 lit = rgb(255, 170, 60);
    for (auto [x, y] :
         std::array<std::pair<int, int>, 5>{{{108, 190}, {118, 222}, {106, 252}, {152, 232}, {162, 262}}}) {
        rect(x, y, x + 5, y + 9, lit);
        for (int r = 10; r > 3; r -= 2) disc(c, float(x) + 2.5f, float(y) + 4.5f, float(r), rgb(255, 150, 50, 0.04f));
    }
    // Mist over the ground.
    c.each([](float x, float y, vec4 p) {
        // The mist starts at y = 300 and thickens downwards to between 15 and 35 percent at the
        // bottom edge, in slow waves along x.
        const float m = clamp01((y - 300.0f) / 84.0f) * (0.25f + 0.1f * std::sin(x * 0.03f));
        return mix(p, rgb(40, 22, 36), m);
    });
    // The lettering comes after the mist and the scenery so that neither tints it.
    headline(c, kSerifBold, 72, "QUILLMAR", 256, 100, 2, rgb(255, 228, 140), rgb(196, 98, 24), rgb(36, 12, 4), 3);
    headline(c, kSansBold, 24, "EMBERWAKE", 256, 142, 9, rgb(255, 176, 80), rgb(230, 92, 30), rgb(30, 8, 2), 2);
    for (int x = 0; x < 88; ++x) {  // flourishes beside the subtitle
        // Half a sine wave fades both ends of each line. The two lines, x 90 to 177 and 334 to
        // 421, mirror each other about the middle of the picture.
        const float a = 0.9f * std::sin(float(x) / 88.0f * 3.14159f);
        c.over(90 + x, 133, rgb(230, 140, 60), a);
        c.over(334 + x, 133, rgb(230, 140, 60), a);
    }
    return c;
}

// Ten frames of an ember glow over the title.
std::vector<Canvas> glow_frames() {
    std::vector<Canvas> frames;
    for (int f = 0; f < 10; ++f) {
        Canvas c(128, 128);
        // One full sine period over the ten frames, so the glow runs smoothly from the last frame
        // back to the first.
        const float pulse = 0.6f + 0.4f * std::sin(float(f) / 10.0f * 6.2831853f);
        c.each([&](float x, float y, vec4) {
            const float d = std::hypot(x - 64.0f, (y - 64.0f) * 1.6f) / 40.0f;
            return rgb(255, 200, 110, clamp01(1.0f - d) * 0.3f * pulse);
        });
        for (int s = 0; s < 12; ++s) {  // rising sparks
            const float sx = 20.0f + noise(std::uint32_t(s), 5, 3) * 88.0f;
            // A spark climbs 6 pixels per frame and re-enters at the bottom after passing the top.
            // The added 240 keeps the value positive, as fmod would keep a minus sign. With a
            // noise of 0.5 the spark is at 60 in frame 0 and at 6 in frame 9.
            const float sy =
                std::fmod(120.0f - noise(std::uint32_t(s), 6, 3) * 120.0f - float(f) * 6.0f + 240.0f, 120.0f);
            disc(c, sx, sy, 1.2f, rgb(255, 220, 120, 0.9f));
        }
        frames.push_back(std::move(c));
    }
    return frames;
}

Canvas scroll_panel() {
    // The measures come from the shared kScrollArt, so the picture follows any change to them.
    const float w = kScrollArt.width, h = kScrollArt.height, roll = kScrollArt.roller, margin = kScrollArt.margin;
    Canvas c{std::uint32_t(w), std::uint32_t(h)};
    c.each([&](float x, float y, vec4) {
        const bool in_roll = y < roll || y > h - roll;
        if (in_roll) {
            const float t = y < roll ? y / roll : (h - y) / roll;  // 0 at the outer edge
            // Dark at both edges of the roller and bright along its middle, which makes it look
            // round.
            const float shade = std::sin(t * 3.14159f);
            if (x < 0.5f || x > w - 0.5f) return vec4(0.0f);
            return mix(rgb(110, 70, 34), rgb(238, 208, 160), shade);
        }
        if (x < margin || x > w - margin) return vec4(0.0f);
        // Distance to the nearest side of the sheet; the paper darkens over the last 14 pixels.
        const float edge = std::min(std::min(x - margin, w - margin - x), std::min(y - roll, h - roll - y));
        // Dividing by 3 gives neighbouring pixels the same noise, so the grain comes in blocks of
        // 3 by 3.
        const float n = noise(std::uint32_t(x / 3), std::uint32_t(y / 3), 11) * 0.08f;
        vec4 col = mix(rgb(140, 90, 44), rgb(232, 206, 158), clamp01(edge / 14.0f));
        col -= vec4(n, n, n, 0.0f);
        col.a = 1.0f;
        return col;
    });
    return c;
}

Canvas marker() {
    Canvas c(32, 32);
    c.each([](float x, float y, vec4) {
        // A right-pointing arrowhead: |y - 16| < (28 - x) * 0.55, from x 6.
        const float inside = (28.0f - x) * 0.55f - std::abs(y - 16.0f);
        if (x < 6.0f || inside < -1.5f) return vec4(0.0f);
        // Just outside the arrowhead lies a dark rim, solid up to 0.5 and fading to nothing at
        // 1.5.
        if (inside < 0.0f) return rgb(40, 14, 4, clamp01(inside + 1.5f));
        return mix(rgb(255, 236, 150), rgb(214, 120, 20), (y - 6.0f) / 20.0f);
    });
    return c;
}

Canvas button(bool triangle) {
    Canvas c(32, 32);
    disc(c, 16, 16, 15, rgb(20, 14, 16));
    disc(c, 16, 16, 13, rgb(60, 48, 52));
    const vec4 sym = triangle ? rgb(90, 220, 140) : rgb(110, 160, 255);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const float fx = float(x) + 0.5f - 16.0f, fy = float(y) + 0.5f - 16.0f;
            float d;
            if (triangle) {
                // The larger of two edge tests, one for the base at fy = 6 and one for the slanted
                // sides meeting at fy = -7. It is 0 on the outline and negative inside, so its
                // absolute value draws only the line.
                const float edge = std::max(fy - 6.0f, std::abs(fx) * 1.7f - (fy + 7.0f) * 0.95f);
                d = std::abs(edge);
                if (fy < -8.0f) d = std::min(d, 9.0f);
            } else {
                // Distance to the nearer diagonal; 0.7071 turns the coordinate difference into a
                // true distance.
                d = std::min(std::abs(fx - fy), std::abs(fx + fy)) * 0.7071f;
                // Ends the arms of the cross 7 pixels from the middle: any distance of 2 or more
                // draws nothing.
                if (std::max(std::abs(fx), std::abs(fy)) > 7.0f) d = 9.0f;
            }
            c.over(x, y, sym, clamp01(2.0f - d));
        }
    return c;
}

Canvas side_arrow(bool right) {
    Canvas c(24, 32);
    c.each([&](float x, float y, vec4) {
        // The left arrow is the right one with x mirrored, so the shape is worked out once.
        const float fx = right ? x : 24.0f - x;
        const float inside = (20.0f - fx) * 0.7f - std::abs(y - 16.0f);
        if (fx < 4.0f || inside < 0.0f) return vec4(0.0f);
        return rgb(255, 210, 120, clamp01(inside));
    });
    return c;
}

Canvas bar(bool full) {
    Canvas c(256, 32);
    c.each([&](float x, float y, vec4) {
        // Rows 4 to 28 hold the bar and the rest stays transparent. Both versions share this
        // shape, so one fits exactly over the other.
        const float edge = std::min(std::min(x, 256.0f - x), std::min(y - 4.0f, 28.0f - y));
        if (edge < 0.0f) return vec4(0.0f);
        if (full) return mix(rgb(255, 150, 200), rgb(200, 40, 110), (y - 4.0f) / 24.0f) * vec4(1, 1, 1, clamp01(edge));
        return mix(rgb(30, 16, 12), rgb(70, 44, 30), (y - 4.0f) / 24.0f) * vec4(1, 1, 1, clamp01(edge));
    });
    return c;
}

Canvas slider_knob() {
    Canvas c(40, 40);
    disc(c, 20, 20, 15, rgb(40, 20, 8));
    disc(c, 20, 20, 13, rgb(232, 190, 100));
    disc(c, 17, 16, 5, rgb(255, 240, 200, 0.8f));
    return c;
}

Canvas transition_screen() {
    Canvas c(256, 192);
    c.each([](float x, float y, vec4) {
        // The factor 1.33 matches the 4 to 3 picture: the middle of each side is equally dark,
        // with d about 0.8.
        const float d = std::hypot(x - 128.0f, (y - 96.0f) * 1.33f) / 160.0f;
        vec4 col = mix(rgb(70, 20, 12), rgb(4, 2, 4), d);
        const float n = noise(std::uint32_t(x / 2), std::uint32_t(y / 2), 21) * 0.04f;
        col += vec4(n, n * 0.5f, 0.0f, 0.0f);
        col.a = 1.0f;
        return col;
    });
    return c;
}

// The control-style page's gamepad, painted whole over the screen's
// (96, 104)..(416, 296) and cut into its three pictures: the upper body
// (CONTROLER_1), its right end (CONTROLER_2) and the grips (CONTROLER_3).
std::array<Canvas, 3> controller_pictures() {
    Canvas c(320, 192);
    const vec4 edge = rgb(40, 34, 36), body = rgb(214, 210, 204), dark = rgb(120, 116, 112);
    // The same shape is painted twice, first 2 pixels larger in the edge colour, then at its own
    // size in the body colour, which leaves a rim. The order matters.
    auto outline = [&](auto inside) {
        c.shape([&](float x, float y) { return inside(x, y, 2.0f); }, edge);
        c.shape([&](float x, float y) { return inside(x, y, 0.0f); }, body);
    };
    // The body: a rounded slab and two grips below it.
    outline([](float x, float y, float grow) {
        // A core reaching 88 by 28 from its centre, rounded by a radius of 18, so the slab spans x
        // 54 to 266 and y 20 to 112.
        const float dx = std::max(std::abs(x - 160.0f) - 88.0f, 0.0f), dy = std::max(std::abs(y - 66.0f) - 28.0f, 0.0f);
        const float slab = 18.0f + grow - std::hypot(dx, dy);
        const float grips = std::max(42.0f + grow - std::hypot(x - 80.0f, y - 128.0f),
                                     42.0f + grow - std::hypot(x - 240.0f, y - 128.0f));
        // The larger value joins the slab and the grips into one shape, so no rim is drawn where
        // they meet.
        return std::max(slab, grips) + 0.5f;
    });
    // Shoulder buttons, the cross, the four face buttons, two sticks and the small middle pair.
    c.rect(76, 20, 118, 28, dark);
    c.rect(202, 20, 244, 28, dark);
    c.rect(90, 52, 118, 62, dark);
    c.rect(99, 43, 109, 71, dark);
    for (const auto& [x, y] : {std::pair{220.0f, 47.0f}, {220.0f, 71.0f}, {208.0f, 59.0f}, {232.0f, 59.0f}})
        c.disc(x, y, 6.0f, dark);
    for (float x : {128.0f, 192.0f}) {
        c.disc(x, 104.0f, 15.0f, edge);
        c.disc(x, 104.0f, 11.0f, dark);
    }
    c.rect(140, 58, 154, 64, dark);
    c.rect(166, 58, 180, 64, dark);
    // Below y = 128 only the grips remain, and with their rim they span x 36 to 284, so the third
    // piece, x 32 to 288, loses nothing.
    return {c.crop(0, 0, 256, 128), c.crop(256, 0, 64, 128), c.crop(32, 128, 256, 64)};
}

std::vector<Canvas> logo_frames() {
    std::vector<Canvas> frames;
    for (int f = 0; f < 5; ++f) {
        Canvas c(128, 96);
        disc(c, 64, 52, 36, rgb(70, 36, 16, 0.85f));
        disc(c, 64, 52, 31, rgb(150, 96, 48, 0.9f));
        const float flicker = 0.75f + 0.25f * std::sin(float(f) * 1.9f);
        c.each([&](float x, float y, vec4 p) {
            // A flame: a teardrop above the middle.
            const float fx = (x - 64.0f) / (14.0f + 4.0f * flicker), fy = (y - 62.0f) / 30.0f;
            // The two weights make the teardrop: it reaches about 51 pixels above its middle but
            // only 15 below.
            const float inside = 1.0f - (fx * fx + (fy < 0 ? fy * fy * 0.35f : fy * fy * 4.0f));
            if (inside <= 0.0f) return p;
            vec4 flame = mix(rgb(255, 80, 20), rgb(255, 236, 140), inside * flicker);
            flame.a = clamp01(inside * 3.0f);
            const float a = flame.a;
            return vec4(vec4(flame) * a + p * (1.0f - a));
        });
        frames.push_back(std::move(c));
    }
    return frames;
}

TextRomSpec english_text() {
    TextRomSpec t;
    t.fonts = {"font32", "font8x8"};
    t.groups.push_back({"GAME_OVER", {"GAME OVER"}, 0, {}});
    const std::array<const char*, 16> labels = {"Magic", "Turbo",  "Fire",          "Attack",     "Charge", "Strafe",
                                                "Menu",  "Select", "Move",          "Look",       "Power",  "Shield",
                                                "Throw", "Combo",  "First\nPerson", "Own\nCamera"};
    // The three control styles get the same sixteen labels in the same order; a line break inside
    // a label splits it over two rows.
    for (int style = 1; style <= 3; ++style) {
        TextGroupSpec g{"CONTROLS" + std::to_string(style), {}, 0, {}};
        for (const char* l : labels) g.strings.emplace_back(l);
        t.groups.push_back(std::move(g));
    }
    t.groups.push_back({"ATTS_DESC", {"Strength", "Speed", "Armor", "Magic"}, 0, {}});
    t.groups.push_back(
        {"PLAYER_CLASS_LC",
         {"warrior", "valkyrie", "wizard", "archer", "dwarf", "knight", "sorceress", "jester", "minotaur", "falconess",
          "jackal", "tigress", "ogre", "unicorn", "medusa", "hyena", "summoner"},
         0,
         {}});
    add_sample_hint_texts(t);
    return t;
}

}  // namespace

// Must build the font with the same arguments as add_sample_front_end, or this description won't
// match the texture written there. Without the system font the glyph list stays empty, while name
// and size are still given.
SampleFont sample_font32() {
    SampleFont f{"font32", {}, 512, 256};
    if (auto built = build_font(kSerifBold, kFont32Pixels, kFont32Cell, 512, 256, false)) f.spec = built->spec;
    return f;
}

// Kept by hand: a picture added to or renamed in add_sample_front_end must be changed here too.
// Any folder other than TITLE gets the STATIC list, and font names are listed even if their system
// font is missing.
std::vector<std::string> sample_ui_names(const std::string& folder) {
    if (folder == "TITLE") return {"TITLE00", "TITLE01", "TITLE02", "TITLE03", "GLOWCROP_00"};
    return {
        "font32",      "font8x8",     "score",      "namefont",          "8Hifonts",    "initials",    "FONT32_PARCH",
        "FONT32_GLOW", "FONT32GAR0",  "FONT32GAR1", "FONT32GAR2",        "FONT32GAR3",  "FONT32GAR4",  "FONT32GAR5",
        "SCROLL_A",    "MENU_MARKER", "LOGO_BURN1", "BUTTON_TRI",        "BUTTON_X",    "MARKER_LEFT", "MARKER_RIGHT",
        "EMPTY_BAR",   "PINK_BAR",    "SLIDER",     "TRANSITION_SCREEN", "CONTROLER_1", "CONTROLER_2", "CONTROLER_3"};
}

// The fonts come first, then the painted pictures, the title and the text. A Folder must be
// complete before its write call.
void add_sample_front_end(GameCopy& copy) {
    Folder stat;
    // The big font and its alternative textures: plain white, a halo to tint,
    // parchment ink, and the six steps of the burn-in (at half size).
    if (auto big = build_font(kSerifBold, kFont32Pixels, kFont32Cell, 512, 256, false)) {
        copy.add("FONTS/font32.fnt", font_file(big->spec));
        stat.add("font32", tinted(big->cover, [](float, float, float) { return rgb(255, 255, 255); }));
        const Coverage halo = big->cover.grown(3);
        stat.add("FONT32_GLOW", tinted(halo, [](float, float, float) { return rgb(255, 255, 255, 0.9f); }));
        stat.add("FONT32_PARCH", tinted(big->cover, [](float x, float y, float) {
                     return mix(rgb(74, 30, 8), rgb(110, 52, 16), noise(std::uint32_t(x / 2), std::uint32_t(y / 2), 5));
                 }));
        // Only the texture is halved; the metrics written above stay those of the full size.
        const Coverage half = big->cover.halved();
        for (int k = 0; k <= 5; ++k)
            stat.add("FONT32GAR" + std::to_string(k), tinted(half, [k](float, float, float) {
                         // Step 0 is amber at an alpha of 0.35 and step 5 solid white; step 2 has
                         // an alpha of 0.61.
                         return mix(rgb(255, 200, 60, 0.35f), rgb(255, 255, 255), float(k) / 5.0f);
                     }));
    }
    // One row of the table below. The cell is the height of a glyph row in the texture, apart from
    // the pixel size the font is drawn at; the texture width is 256 for all.
    struct Small {
        const char* name;
        const char* path;
        unsigned pixels;
        std::uint32_t cell;
        bool numeric;
        std::uint32_t texture_height;
    };
    for (const Small& s :
         {Small{"font8x8", kMonoBold, 9, 9, false, 64}, Small{"score", kSansBold, 15, 16, true, 64},
          Small{"namefont", kSansBold, 10, 11, false, 64}, Small{"8Hifonts", kSansBold, 9, 8, false, 64},
          Small{"initials", kSerifBold, 21, 25, false, 256}})
        if (auto f = build_font(s.path, s.pixels, s.cell, 256, s.texture_height, s.numeric)) {
            copy.add(std::string("FONTS/") + s.name + ".fnt", font_file(f->spec));
            stat.add(s.name, tinted(f->cover, [](float, float, float) { return rgb(255, 255, 255); }));
        }
    stat.add("SCROLL_A", scroll_panel());
    stat.add("MENU_MARKER", marker());
    stat.add_frames("LOGO_BURN1", logo_frames());
    stat.add("BUTTON_TRI", button(true));
    stat.add("BUTTON_X", button(false));
    stat.add("MARKER_LEFT", side_arrow(false));
    stat.add("MARKER_RIGHT", side_arrow(true));
    stat.add("EMPTY_BAR", bar(false));
    stat.add("PINK_BAR", bar(true));
    stat.add("SLIDER", slider_knob());
    stat.add("TRANSITION_SCREEN", transition_screen());
    const auto pad = controller_pictures();
    for (std::size_t i = 0; i < pad.size(); ++i) stat.add("CONTROLER_" + std::to_string(i + 1), pad[i]);
    stat.write(copy, "STATIC");

    Folder title;
    const Canvas art = title_art();
    // The 512 by 384 picture is cut into two tiles of 256 by 256 and, below them, two of 256 by
    // 128.
    title.add("TITLE00", art.crop(0, 0, 256, 256));
    title.add("TITLE01", art.crop(256, 0, 256, 256));
    title.add("TITLE02", art.crop(0, 256, 256, 128));
    title.add("TITLE03", art.crop(256, 256, 256, 128));
    title.add_frames("GLOWCROP_00", glow_frames());
    title.write(copy, "TITLE");

    copy.add("TEXT/ENGLISH.ROM", text_rom_file(text_rom_chunks(english_text())));
}

}  // namespace wux::testkit
