/*
 * Rasterises printable ASCII through FreeType into one coverage atlas, then places text as quads
 * that point into it. Loading records each glyph's atlas rectangle, bearing and advance in pixels
 * at kPixelSize, and FreeType is shut down before the font is returned. Layout and measuring read
 * only those records, scaling them by the requested size over kPixelSize.
 */
#include "engine/ui/font.hpp"

#include <algorithm>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <fmt/format.h>

namespace wux::engine {

std::unique_ptr<FallbackFont> FallbackFont::load(const std::string& path, std::string& error) {
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib) != 0) {
        error = "font: cannot start FreeType";
        return nullptr;
    }
    FT_Face face = nullptr;
    if (FT_New_Face(lib, path.c_str(), 0, &face) != 0 || FT_Set_Pixel_Sizes(face, 0, kPixelSize) != 0) {
        // The face is null if opening failed but live if only setting the size did; it has to go
        // before the library that owns it.
        if (face) FT_Done_Face(face);
        FT_Done_FreeType(lib);
        error = fmt::format("font: cannot read {}", path);
        return nullptr;
    }
    auto font = std::unique_ptr<FallbackFont>(new FallbackFont());
    // 16 x 6 cells, each large enough for any glyph of the size.
    constexpr unsigned cell = kPixelSize * 3 / 2, cols = 16, rows = 6;
    Image& a = font->atlas_;
    a.width = cell * cols;
    a.height = cell * rows;
    a.format = ImageFormat::R8Unorm;
    a.sampler.repeat = false;
    a.data.assign(std::size_t(a.width) * a.height, 0);
    // FreeType gives these metrics in 1/64 pixel units.
    font->ascender_ = float(face->size->metrics.ascender) / 64.0f;
    font->line_height_ = float(face->size->metrics.height) / 64.0f;
    for (unsigned i = 0; i < font->glyphs_.size(); ++i) {
        // A glyph that fails to load keeps its zeroed entry, so it draws nothing and does not move
        // the pen.
        if (FT_Load_Char(face, FT_ULong(32 + i), FT_LOAD_RENDER) != 0) continue;
        const FT_GlyphSlot g = face->glyph;
        // For 'A' (65), i is 33: column 1, row 2, so its 48-pixel cell starts at (48, 96).
        const unsigned x0 = (i % cols) * cell, y0 = (i / cols) * cell;
        // Clipped to the cell so that a large bitmap cannot overwrite its neighbours.
        const unsigned w = std::min(g->bitmap.width, cell), h = std::min(g->bitmap.rows, cell);
        for (unsigned y = 0; y < h; ++y) {
            for (unsigned x = 0; x < w; ++x) {
                a.data[std::size_t(y0 + y) * a.width + x0 + x] =
                    g->bitmap.buffer[std::ptrdiff_t(y) * g->bitmap.pitch + x];
            }
        }
        Glyph& out = font->glyphs_[i];
        out.uv_min = {float(x0) / float(a.width), float(y0) / float(a.height)};
        out.uv_max = {float(x0 + w) / float(a.width), float(y0 + h) / float(a.height)};
        out.size = {float(w), float(h)};
        out.bearing = {float(g->bitmap_left), float(g->bitmap_top)};
        out.advance = float(g->advance.x) / 64.0f;
    }
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    return font;
}

std::vector<GlyphQuad> FallbackFont::layout(std::string_view text, glm::vec2 origin, float size) const {
    std::vector<GlyphQuad> out;
    layout(text, origin, size, out);
    return out;
}

void FallbackFont::layout(std::string_view text, glm::vec2 origin, float size, std::vector<GlyphQuad>& out) const {
    const float scale = size / float(kPixelSize);
    out.clear();
    glm::vec2 pen = origin;
    for (char ch : text) {
        if (ch == '\n') {
            pen = {origin.x, pen.y + line_height_ * scale};
            continue;
        }
        unsigned c = static_cast<unsigned char>(ch);
        // Works byte by byte, so a two-byte UTF-8 character shows as two '?'. The range check also
        // keeps the index within the 95 glyphs.
        if (c < 32 || c > 126) c = '?';
        const Glyph& g = glyphs_[c - 32];
        if (g.size.x > 0 && g.size.y > 0) {
            GlyphQuad q;
            // The baseline lies ascender_ below the line's top, and bearing.y rises from it: with
            // 30 and 23, the quad starts 7 pixels down at scale 1.
            q.position = {pen.x + g.bearing.x * scale, pen.y + (ascender_ - g.bearing.y) * scale};
            q.size = g.size * scale;
            q.uv_min = g.uv_min;
            q.uv_max = g.uv_max;
            out.push_back(q);
        }
        pen.x += g.advance * scale;
    }
}

// Must treat newlines and replaced characters as layout does, or measured and drawn text disagree.
float FallbackFont::width(std::string_view text, float size) const {
    float widest = 0.0f, pen = 0.0f;
    for (char ch : text) {
        if (ch == '\n') {
            pen = 0.0f;
            continue;
        }
        unsigned c = static_cast<unsigned char>(ch);
        if (c < 32 || c > 126) c = '?';
        pen += glyphs_[c - 32].advance;
        widest = std::max(widest, pen);
    }
    return widest * size / float(kPixelSize);
}

}  // namespace wux::engine
