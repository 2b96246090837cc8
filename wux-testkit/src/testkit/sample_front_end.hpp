#pragma once
// The sample copy's front end: the bitmap fonts (FONTS/*.fnt with their
// textures, among them a digits-only score font), the front end's text table
// (TEXT/ENGLISH.ROM) and the UI folders STATIC and TITLE with pictures drawn
// here: the title art with its glow, the scroll panel, the menu marker, the
// button and slider pictures and the loading screen.
//
// Glyphs are rasterised from a system font (DejaVu, fonts-dejavu-core);
// without it the copy has no font files and the game falls back to its
// developer font.
#include <cstdint>
#include <string>
#include <vector>

#include "testkit/font_writer.hpp"
#include "testkit/game_copy.hpp"

namespace wux::testkit {

void add_sample_front_end(GameCopy& copy);

// The printable characters of the sample fonts, with their cells: for tests.
struct SampleFont {
    std::string name;
    FontSpec spec;
    std::uint32_t texture_width = 0, texture_height = 0;
};
// font32 (slot 6) as the sample copy holds it; empty glyphs when no system font is found.
SampleFont sample_font32();

// The big font's cell: its line height. 28 lets the longest settings page
// (17 lines at half size from y 96) end above the scroll's bottom roller.
constexpr std::uint32_t kFont32Cell = 28;

// The scroll panel's picture (SCROLL_A), in its own pixels: its size, the
// height of each roller (top and bottom) and the margin left and right of
// the parchment between them. The parchment spans nearly the whole width,
// so that a settings page's dark box stands on it.
struct ScrollArt {
    float width, height, roller, margin;
};
constexpr ScrollArt kScrollArt{256, 192, 14, 4};

// The texture names each UI folder of the sample holds.
std::vector<std::string> sample_ui_names(const std::string& folder);

}  // namespace wux::testkit
