// The list of the frame and the text drawing in bitmap fonts.
#include <cmath>

#include "formats/bytes.hpp"
#include "game/font/font.hpp"

namespace wux::font {

namespace {

float to_srgb(float c) {
    // Clamping first keeps negative input away from pow. A linear 0.5 becomes 1.055 * 0.749 -
    // 0.055, about 0.735.
    c = c < 0.0f ? 0.0f : c > 1.0f ? 1.0f : c;
    return c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
}

// ASCII text has the same bytes in UTF-8 and Latin-1, so callers can skip the conversion for it.
bool ascii(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

Bytes bytes_of(std::string_view s) { return Bytes(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()); }

}  // namespace

const std::array<FontSlot, kFontSlots> kSlots = {{
    {"font8x8", 8, 9},
    {"8Hifonts", 8, 8},
    {"bars", 4, 7},
    {"arrows", 8, 10},
    {"score", 9, 16},
    {"scoratt", 12, 8},
    {"font32", 16, 32},
    {"initials", 12, 25},
    {"scoratt8", 8, 8},
    {"namefont", 8, 11},
    {"kanji10a", 10, 16},
    {"kanji10b", 10, 16},
    {"kanji20a", 20, 24},
}};

// Alpha passes through unconverted, as it is a coverage value and not a gamma-coded channel.
Colour Colour::linear(float r, float g, float b, float a) { return {{to_srgb(r), to_srgb(g), to_srgb(b), a}}; }

void latin1_into(std::string_view text, std::string& out) {
    // `text` must not view `out`, which is emptied before the first byte is read.
    out.clear();
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        // The sequence length follows from the lead byte. 0 marks bytes that cannot start a
        // character: continuation bytes, C0 and C1, and F5 upwards.
        std::size_t len = c < 0x80                   ? 1
                          : (c >= 0xC2 && c <= 0xDF) ? 2
                          : (c >= 0xE0 && c <= 0xEF) ? 3
                          : (c >= 0xF0 && c <= 0xF4) ? 4
                                                     : 0;
        // The length test comes first, so a sequence cut off by the end of the text is rejected
        // before its missing bytes are read.
        bool good = len != 0 && i + len <= n;
        for (std::size_t j = 1; good && j < len; ++j) good = (p[i + j] & 0xC0) == 0x80;
        if (!good) {  // a stray byte: itself
            out.push_back(char(c));
            // Only this one byte is consumed; the next one is tried as a lead byte again.
            ++i;
            continue;
        }
        std::uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1Fu) : len == 3 ? (c & 0x0Fu) : (c & 0x07u);
        // Each continuation byte adds six bits: C3 A9 gives 3 << 6 | 0x29 = 0xE9, which fits one
        // byte, while E2 82 AC gives 0x20AC and is written as "?".
        for (std::size_t j = 1; j < len; ++j) cp = (cp << 6) | (p[i + j] & 0x3Fu);
        out.push_back(cp < 256 ? char(cp) : '?');
        i += len;
    }
}

std::string latin1(std::string_view text) {
    std::string out;
    latin1_into(text, out);
    return out;
}

std::uint32_t GameFonts::line_height(std::uint32_t slot) const {
    // The font's icon_width serves as the glyph height here, as it does for H in Draw2d::text.
    if (const LoadedFont* f = get(slot)) return f->font.icon_width;
    return kSlots[slot < kFontSlots ? slot : kFontSlots - 1].fallback_height;
}

float GameFonts::width(std::uint32_t slot, std::string_view text, float scale) const {
    const LoadedFont* f = get(slot);
    if (!f) {
        // Characters, not bytes.
        std::size_t chars = 0;
        for (char c : text) chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
        // An estimate for the fallback text: three characters in slot 0 at scale 1 give 3 * 9 *
        // 0.6 = 16.2.
        return float(chars) * float(line_height(slot)) * 0.6f * scale;
    }
    if (ascii(text)) return float(f->font.width(bytes_of(text), f->space)) * scale;
    const std::string bytes = latin1(text);
    return float(f->font.width(bytes_of(bytes), f->space)) * scale;
}

const UiImage* GameFonts::texture(const TextStyle& style) const {
    const LoadedFont* f = get(style.slot);
    if (!f) return nullptr;
    std::string_view name;
    switch (style.texture) {
        case FontTexture::Own: return &f->image;
        case FontTexture::Parch: name = kAltTextures[0]; break;
        case FontTexture::Glow: name = kAltTextures[1]; break;
        // A `gar` above 5 is held at 5, so the index stays within 2 to 7, the end of the table.
        case FontTexture::Gar: name = kAltTextures[2 + std::min<std::uint8_t>(style.gar, 5)]; break;
    }
    const auto it = textures.find(name);
    // An alternative texture that was not found falls back to the font's own picture.
    return it == textures.end() ? &f->image : &it->second;
}

std::size_t GameFonts::loaded() const {
    std::size_t n = 0;
    for (const auto& f : fonts) n += f ? 1 : 0;
    return n;
}

void Draw2d::image(const UiImage& img, Colour colour, float x, float y, float w, float h) {
    Quad q;
    q.kind = Quad::Kind::Image;
    q.x = x, q.y = y, q.w = w, q.h = h;
    q.colour = colour;
    q.image = img.image.id();
    q.image_size = img.size;
    images.push_back(std::move(q));
}

void Draw2d::image_source(const UiImage& img, Colour colour, float x, float y, float w, float h, glm::vec2 min,
                          glm::vec2 max) {
    image(img, colour, x, y, w, h);
    // image() has just appended the quad, so back() is the one to receive the source rectangle.
    images.back().source = std::pair{min, max};
}

void Draw2d::fill(float x, float y, float w, float h, Colour colour) {
    Quad q;
    q.kind = Quad::Kind::Fill;
    q.x = x, q.y = y, q.w = w, q.h = h;
    q.colour = colour;
    images.push_back(std::move(q));
}

float Draw2d::text(const GameFonts& fonts, const TextStyle& style, std::string_view text, float x, float y) {
    const LoadedFont* f = fonts.get(style.slot);
    std::string_view bytes = text;
    if (f && !ascii(text)) {
        // `bytes` now views scratch_, which must stay untouched until the glyphs are placed.
        latin1_into(text, scratch_);
        bytes = scratch_;
    }
    const float w =
        f ? float(f->font.width(bytes_of(bytes), f->space)) * style.scale : fonts.width(style.slot, text, style.scale);
    // Must run before any quad takes x. With x = -256 and w = 101 the text starts at 256 - 50 =
    // 206; the truncation keeps a whole-numbered centre on whole units.
    if (x < 0.0f) x = -x - std::trunc(w / 2.0f);
    if (!f) {
        Quad q;
        q.kind = Quad::Kind::Text;
        q.x = x, q.y = y;
        q.colour = style.colour;
        // The fallback quad carries the original text, not the Latin-1 bytes.
        q.text = std::string(text);
        q.size = float(fonts.line_height(style.slot)) * style.scale;
        texts.push_back(std::move(q));
        return w;
    }
    // texture() returns null only for an empty slot, which has been handled above.
    const UiImage& t = *fonts.texture(style);
    // Glyph positions are in pixels of the font's own picture; k converts them to the chosen one.
    // If that is twice as large, k is 2 on both axes.
    const glm::vec2 k = f->image.size.x > 0 && f->image.size.y > 0 ? t.size / f->image.size : glm::vec2(1.0f);
    // A glow quad grows by 2 units on every side while its source rectangle stays the same, so a
    // glyph 16 wide is stretched to 20 at scale 1. The returned width leaves this out.
    const float pad = style.glow ? 2.0f : 0.0f;
    const float H = float(f->font.icon_width), s = style.scale;
    const auto id = t.image.id();
    f->font.place(
        bytes_of(bytes), f->space,
        [&](std::uint32_t gx, const formats::Glyph& g) {
            const float u = float(g.extra[0]), v = float(g.extra[1]), gw = float(g.width);
            Quad q;
            q.kind = Quad::Kind::Image;
            q.x = x + float(gx) * s - pad;
            q.y = y - pad;
            q.w = gw * s + 2.0f * pad;
            q.h = H * s + 2.0f * pad;
            q.colour = style.colour;
            q.image = id;
            q.image_size = t.size;
            // The corners are pulled in by 0.35 font pixels, before scaling by k, to limit
            // bleeding from neighbouring glyphs: u = 16 with width 16 samples 16.35 to 31.65.
            q.source = std::pair{glm::vec2((u + 0.35f) * k.x, (v + 0.35f) * k.y),
                                 glm::vec2((u + gw - 0.35f) * k.x, (v + H - 0.35f) * k.y)};
            texts.push_back(std::move(q));
        },
        [](std::uint32_t, char) {});
    return w;
}

float Draw2d::shimmer(const GameFonts& fonts, std::uint32_t slot, std::string_view s, float scale, float x, float y,
                      Colour colour, float alpha) {
    // The glow goes first so that the white text lies over it. Both calls share slot, scale and x,
    // so a centred text gets the same start in each.
    text(fonts, TextStyle::make(slot, colour.with_alpha(alpha), scale).glowing(), s, x, y);
    return text(fonts, TextStyle::make(slot, Colour::white(), scale), s, x, y);
}

}  // namespace wux::font
