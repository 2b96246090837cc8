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

// The texture names each UI folder of the sample holds.
std::vector<std::string> sample_ui_names(const std::string& folder);

}  // namespace wux::testkit
