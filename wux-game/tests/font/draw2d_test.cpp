// The 2D layer: texts in bitmap fonts, the fallback, the fit of the virtual
// screen into the window and the flush into the engine's screen layer.
#include <gtest/gtest.h>

#include "engine/app.hpp"
#include "engine/render/render.hpp"
#include "engine/ui/screen_layer.hpp"
#include "engine/window/window.hpp"
#include "formats/bytes.hpp"
#include "game/font/font.hpp"
#include "game/level/level.hpp"
#include "install/install.hpp"
#include "testkit/font_writer.hpp"
#include "testkit/game_copy.hpp"
#include "testkit/log_capture.hpp"
#include "testkit/sample_front_end.hpp"
#include "testkit/temp_dir.hpp"

using namespace wux;
using font::Colour;
using font::Draw2d;
using font::GameFonts;
using font::TextStyle;

namespace {

// Slot 6 with glyphs "A" (8 wide at 0,0), "B" (10 wide at 8,0), 0xC4 (6 wide
// at 18,0) and "?" (5 wide at 24,0); cells 16 high on a 64 x 32 texture.
struct Fonts {
    engine::Assets<engine::Image> images;
    GameFonts fonts;
    Fonts() {
        testkit::FontSpec spec{.icon_width = 16,
                               .numeric = false,
                               .glyphs = {{'A', 8, {0, 0}}, {'B', 10, {8, 0}}, {0xC4, 6, {18, 0}}, {'?', 5, {24, 0}}}};
        const auto bytes = testkit::font_file(spec);
        auto parsed = formats::FontFile::parse(bytes);
        font::UiImage own{images.add(engine::Image::solid(64, 32, {255, 255, 255, 255})), {64, 32}};
        fonts.fonts[6] = font::LoadedFont{std::move(*parsed), own, 16};
        fonts.textures.emplace("FONT32GAR5",
                               font::UiImage{images.add(engine::Image::solid(32, 16, {1, 2, 3, 4})), {32, 16}});
    }
};

}  // namespace

TEST(Draw2d, TextsAreCutFromTheFontAndCentredOnANegativeX) {
    Fonts f;
    Draw2d d;
    // "AB A": 8 + 10 + the space (16) + 8 = 42 at scale 1; at 2, 84.
    EXPECT_EQ(d.text(f.fonts, TextStyle::make(6, Colour::white(), 2.0f), "AB A", -256.0f, 10.0f), 84.0f);
    ASSERT_EQ(d.texts.size(), 3u);
    EXPECT_EQ(d.texts[0].x, 256.0f - 42.0f);
    EXPECT_EQ(d.texts[1].x, 214.0f + 16.0f);
    EXPECT_EQ(d.texts[2].x, 214.0f + 68.0f);
    EXPECT_EQ(d.texts[1].w, 20.0f);
    EXPECT_EQ(d.texts[1].h, 32.0f);
    ASSERT_TRUE(d.texts[1].source);
    EXPECT_EQ(d.texts[1].source->first, glm::vec2(8.35f, 0.35f));
    EXPECT_FLOAT_EQ(d.texts[1].source->second.x, 17.65f);
    EXPECT_FLOAT_EQ(d.texts[1].source->second.y, 15.65f);

    // An odd width: x = 256 - trunc(w / 2). "AB" at 1.0 is 18 wide; with 0.5, 9 -> 256 - 4.
    d.clear();
    d.text(f.fonts, TextStyle::make(6, Colour::white(), 0.5f), "AB", -256.0f, 0.0f);
    EXPECT_EQ(d.texts[0].x, 252.0f);

    // Latin-1: U+00C4 is byte 0xC4; U+20AC becomes "?"; an empty text draws nothing and is 0 wide.
    d.clear();
    EXPECT_EQ(d.text(f.fonts, TextStyle::make(6, Colour::white(), 1.0f), "\xC3\x84\xE2\x82\xAC", 0, 0), 11.0f);
    ASSERT_EQ(d.texts.size(), 2u);
    EXPECT_EQ(d.texts[0].w, 6.0f);
    EXPECT_EQ(d.texts[1].w, 5.0f);
    d.clear();
    EXPECT_EQ(d.text(f.fonts, TextStyle::make(6, Colour::white(), 1.0f), "", -100, 0), 0.0f);
    EXPECT_TRUE(d.texts.empty());
}

TEST(Draw2d, AlternativeTexturesGlowAndTheFallback) {
    Fonts f;
    Draw2d d;
    // Gar 9 is FONT32GAR5, half the size of the own texture: the cells are scaled by 0.5.
    d.text(f.fonts, TextStyle::make(6, Colour::white(), 1.0f).with_texture(font::FontTexture::Gar, 9), "B", 0, 0);
    ASSERT_EQ(d.texts.size(), 1u);
    EXPECT_EQ(d.texts[0].image_size, glm::vec2(32, 16));
    EXPECT_FLOAT_EQ(d.texts[0].source->first.x, 8.35f * 0.5f);
    // Parch is missing: the glyphs come from the own texture.
    d.clear();
    d.text(f.fonts, TextStyle::make(6, Colour::white(), 1.0f).with_texture(font::FontTexture::Parch), "A", 0, 0);
    EXPECT_EQ(d.texts[0].image_size, glm::vec2(64, 32));
    // Glow: 2 units of padding round the cell.
    d.clear();
    d.text(f.fonts, TextStyle::make(6, Colour::white(), 1.0f).glowing(), "A", 10, 20);
    EXPECT_EQ(d.texts[0].x, 8.0f);
    EXPECT_EQ(d.texts[0].y, 18.0f);
    EXPECT_EQ(d.texts[0].w, 12.0f);
    EXPECT_EQ(d.texts[0].h, 20.0f);
    // Slot 13 and an empty slot fall back: the slot's line height (slot 12's for 13) times the scale.
    d.clear();
    const float w = d.text(f.fonts, TextStyle::make(13, Colour::white(), 0.5f), "abc", -100, 0);
    EXPECT_FLOAT_EQ(w, 3 * 24 * 0.6f * 0.5f);
    ASSERT_EQ(d.texts.size(), 1u);
    EXPECT_EQ(d.texts[0].kind, font::Quad::Kind::Text);
    EXPECT_EQ(d.texts[0].size, 12.0f);
    EXPECT_EQ(d.texts[0].x, 100.0f - std::trunc(w / 2));
    EXPECT_EQ(f.fonts.line_height(4), 16u);
}

TEST(Draw2d, TheVirtualScreenIsScaledAndCentred) {
    const auto wide = font::fit({1920, 1080});
    EXPECT_FLOAT_EQ(wide.scale, 2.8125f);
    EXPECT_EQ(wide.offset, glm::vec2(240, 0));
    EXPECT_EQ(wide.offset.x + 512 * wide.scale, 1680.0f);
    const auto square = font::fit({1024, 1024});
    EXPECT_EQ(square.scale, 2.0f);
    EXPECT_EQ(square.offset, glm::vec2(0, 128));

    // Through the system: images first, then texts, in window pixels.
    engine::App app;
    app.add_plugin(engine::RenderPlugin{});
    app.add_plugin(font::Screen2dPlugin{});
    engine::Window window;
    window.physical_size = {1024, 1024};
    app.insert_resource(window);
    app.add_systems(engine::Update, engine::system("draw", [](engine::World& w) {
                        auto& d = w.resource_mut<Draw2d>();
                        d.text(GameFonts{}, TextStyle::make(0, Colour::white(), 1.0f), "x", 10, 10);
                        d.fill(0, 0, 512, 384, Colour::bytes(0, 0, 0, 0.5f));
                    }));
    app.update();
    const auto& layer = app.world().resource<engine::ScreenLayer>();
    ASSERT_EQ(layer.quads.size(), 2u);
    EXPECT_EQ(layer.quads[0].kind, engine::ScreenQuad::Kind::Fill);
    EXPECT_EQ(layer.quads[0].position, glm::vec2(0, 128));
    EXPECT_EQ(layer.quads[0].size, glm::vec2(1024, 768));
    EXPECT_EQ(layer.quads[1].kind, engine::ScreenQuad::Kind::Text);
    EXPECT_EQ(layer.quads[1].position, glm::vec2(20, 148));
    EXPECT_EQ(layer.quads[1].size.y, 18.0f);  // slot 0's fallback height 9, scaled by 2
    app.update();                             // the list is emptied each frame
    EXPECT_EQ(app.world().resource<engine::ScreenLayer>().quads.size(), 2u);
}

TEST(UiTextures, PicturesAndFontsOfTheSampleCopy) {
    testkit::TempDir dir;
    testkit::GameCopy copy = testkit::GameCopy().level("levelA1");
    testkit::add_sample_front_end(copy);
    // Without the score font's file slot 4 stays empty.
    std::erase_if(copy.files, [](const testkit::GameFile& f) { return f.path == "FONTS/score.fnt"; });
    testkit::write_extracted(dir.path(), copy);
    auto install = install::GameInstall::locate(dir.path());
    ASSERT_TRUE(install) << install.error().text();
    engine::Assets<engine::Image> images;
    testkit::LogCapture log;
    font::UiTextures ui = font::UiTextures::load(*install, font::UI_FOLDERS);
    EXPECT_EQ(ui.files.size(), 2u);  // STATIC and TITLE; SELECT and CREDITS are missing
    EXPECT_NE(log.text().find("2D textures in SELECT: "), std::string::npos) << log.text();
    auto a = ui.get("Scroll_a", images), b = ui.get("SCROLL_A", images);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->image.id(), b->image.id());
    EXPECT_EQ(a->size, glm::vec2(256, 192));
    EXPECT_TRUE(ui.frame("GLOWCROP_00", 9, images));
    const std::size_t before = images.len();
    EXPECT_FALSE(ui.frame("GLOWCROP_00", 200, images));  // past the bindings: none, and remembered
    EXPECT_FALSE(ui.frame("GLOWCROP_00", 200, images));
    EXPECT_EQ(images.len(), before);
    EXPECT_FALSE(ui.get("NO_SUCH_PICTURE", images));

    const GameFonts fonts = font::load_fonts(*install, ui, images);
    if (testkit::sample_font32().spec.glyphs.empty()) GTEST_SKIP() << "no system font to draw the sample's glyphs";
    EXPECT_TRUE(fonts.get(6));
    EXPECT_FALSE(fonts.get(4));
    EXPECT_NE(log.text().find("font score not loaded ("), std::string::npos) << log.text();
    EXPECT_NE(log.text().find("5 of 13 game fonts loaded"), std::string::npos) << log.text();
    EXPECT_EQ(fonts.textures.size(), 8u);
    EXPECT_GT(fonts.width(6, "Start", 1.0f), 40.0f);
}

TEST(Latin1, CodePointsBelow256AreTheirByte) {
    EXPECT_EQ(font::latin1("a\xC3\x84z"), "a\xC4z");
    EXPECT_EQ(font::latin1("\xE2\x82\xAC!"), "?!");
    EXPECT_EQ(font::latin1("\xFF"), "\xFF");  // a stray byte stands for itself
}
