#pragma once
// The 2D layer: every flat picture and every text of the game is appended to
// Draw2d during a frame, in the units of a 512 x 384 virtual screen, and one
// flush in post-update hands the whole list to the engine's screen layer,
// scaled into the window and centred. Texts are drawn in the disc's bitmap
// fonts (GameFonts); a missing font falls back to the developer font. UI
// pictures are found by name in the disc's UI folders (UiTextures).
//
// Text is drawn byte by byte in Latin-1: a character above U+00FF becomes "?".
// The text reader hands non-UTF-8 bytes over as their Latin-1 characters, so
// a copy's own bytes reach the font unchanged.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "engine/app.hpp"
#include "engine/assets.hpp"
#include "engine/render/mesh.hpp"
#include "formats/models/model.hpp"
#include "formats/tables/font.hpp"

namespace wux::install {
class GameInstall;
}

namespace wux::font {

inline constexpr float kScreenW = 512.0f;
inline constexpr float kScreenH = 384.0f;
inline constexpr std::size_t kFontSlots = 13;

// A colour as the engine's UI takes it: sRGB with straight alpha.
struct Colour {
    glm::vec4 srgb{1.0f};
    static constexpr Colour white(float alpha = 1.0f) { return {{1.0f, 1.0f, 1.0f, alpha}}; }
    static Colour linear(float r, float g, float b, float a = 1.0f);
    static constexpr Colour bytes(std::uint8_t r, std::uint8_t g, std::uint8_t b, float a = 1.0f) {
        return {{float(r) / 255.0f, float(g) / 255.0f, float(b) / 255.0f, a}};
    }
    constexpr Colour with_alpha(float a) const { return {{srgb.r, srgb.g, srgb.b, a}}; }
    bool operator==(const Colour&) const = default;
};

// A picture the layer can draw: the engine image and its size in pixels.
struct UiImage {
    engine::Handle<engine::Image> image;
    glm::vec2 size{0.0f};
};

// One entry of the list. Image quads name their picture by id: the picture's
// owner (UiTextures, GameFonts or the caller) keeps it alive.
struct Quad {
    enum class Kind : std::uint8_t { Image, Fill, Text };
    Kind kind = Kind::Fill;
    float x = 0, y = 0, w = 0, h = 0;
    Colour colour;
    engine::AssetId<engine::Image> image;
    glm::vec2 image_size{0.0f};                             // Image: for the source rectangle
    std::optional<std::pair<glm::vec2, glm::vec2>> source;  // pixels: min and max corner
    std::string text;                                       // Text: the fallback text
    float size = 0;                                         // Text: font size in screen units
};

enum class FontTexture : std::uint8_t { Own, Parch, Glow, Gar };

struct TextStyle {
    std::uint32_t slot = 0;
    Colour colour;
    float scale = 1.0f;
    FontTexture texture = FontTexture::Own;
    std::uint8_t gar = 0;  // FontTexture::Gar: FONT32GAR0..5
    bool glow = false;

    static TextStyle make(std::uint32_t slot, Colour colour, float scale) { return {slot, colour, scale}; }
    TextStyle glowing() const {
        TextStyle s = *this;
        s.texture = FontTexture::Glow;
        s.glow = true;
        return s;
    }
    TextStyle with_texture(FontTexture t, std::uint8_t gar_index = 0) const {
        TextStyle s = *this;
        s.texture = t;
        s.gar = gar_index;
        return s;
    }
};

struct LoadedFont {
    formats::FontFile font;
    UiImage image;
    std::uint32_t space = 0;
};

// The slot table: file name, space advance, fallback line height.
struct FontSlot {
    std::string_view name;
    std::uint32_t space = 0;
    std::uint32_t fallback_height = 0;
};
extern const std::array<FontSlot, kFontSlots> kSlots;

// The alternative font textures, in load order: FONT32_PARCH, FONT32_GLOW, FONT32GAR0..5.
inline constexpr std::array<std::string_view, 8> kAltTextures = {
    "FONT32_PARCH", "FONT32_GLOW", "FONT32GAR0", "FONT32GAR1", "FONT32GAR2", "FONT32GAR3", "FONT32GAR4", "FONT32GAR5"};

struct GameFonts {
    std::array<std::optional<LoadedFont>, kFontSlots> fonts;
    std::map<std::string, UiImage, std::less<>> textures;  // only the alternative textures found

    float width(std::uint32_t slot, std::string_view text, float scale) const;
    std::uint32_t line_height(std::uint32_t slot) const;
    // The picture a loaded slot's glyphs are cut from; null for an empty slot.
    const UiImage* texture(const TextStyle& style) const;
    const LoadedFont* get(std::uint32_t slot) const {
        return slot < kFontSlots && fonts[slot] ? &*fonts[slot] : nullptr;
    }

    std::size_t loaded() const;
};

// One byte per character: the code point below 256, else "?". A byte that is
// not well-formed UTF-8 stands for itself.
std::string latin1(std::string_view text);
// The same into a buffer the caller keeps (no allocation once it has grown).
void latin1_into(std::string_view text, std::string& out);

// The frame's list (resource): images first, then texts, each in call order.
struct Draw2d {
    std::vector<Quad> images;
    std::vector<Quad> texts;

    void clear() {
        images.clear();
        texts.clear();
    }
    void image(const UiImage& image, Colour colour, float x, float y, float w, float h);
    void image_source(const UiImage& image, Colour colour, float x, float y, float w, float h, glm::vec2 min,
                      glm::vec2 max);
    void fill(float x, float y, float w, float h, Colour colour);
    // Returns the text's width; a negative x centres it on -x.
    float text(const GameFonts& fonts, const TextStyle& style, std::string_view text, float x, float y);
    float shimmer(const GameFonts& fonts, std::uint32_t slot, std::string_view text, float scale, float x, float y,
                  Colour colour, float alpha);

private:
    std::string scratch_;  // the Latin-1 bytes of the text being laid out
};

// UI pictures by name from the UI folders of the copy.
struct UiTextures {
    std::vector<std::pair<formats::ModelFile, std::vector<std::uint8_t>>> files;
    std::map<std::string, std::pair<std::size_t, std::uint16_t>, std::less<>> names;  // upper-cased
    std::map<std::pair<std::size_t, std::uint16_t>, std::optional<UiImage>> frames;

    static UiTextures load(const install::GameInstall& install, const std::vector<std::string>& folders);
    // Frame n: the binding n places after the named one.
    std::optional<UiImage> frame(std::string_view name, std::uint16_t n, engine::Assets<engine::Image>& images);
    std::optional<UiImage> get(std::string_view name, engine::Assets<engine::Image>& images) {
        return frame(name, 0, images);
    }
};

// The UI folders the front end's pictures come from, in look-up order.
extern const std::vector<std::string> UI_FOLDERS;

// The 13 slots from FONTS/*.fnt and their textures in `ui`, with the alternative textures.
GameFonts load_fonts(const install::GameInstall& install, UiTextures& ui, engine::Assets<engine::Image>& images);

// The virtual screen in a window of that size: scale and offset.
struct ScreenFit {
    float scale = 1.0f;
    glm::vec2 offset{0.0f};
};
ScreenFit fit(glm::vec2 window);

// Systems.
void load_ui(engine::World& world);   // start-up
void clear_2d(engine::World& world);  // first stage
void flush(engine::World& world);     // post-update, set Flush2d

enum class Flush2d : std::uint8_t { Flush };

struct Screen2dPlugin {
    void build(engine::App& app);
};

}  // namespace wux::font
