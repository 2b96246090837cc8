/*
 * Paints a set of small pictures in code and packs them, together with the scroll texts, into the
 * game copy it is given. Each painter function returns a finished canvas and knows nothing of its
 * picture's name. add_sample_select_hud pairs canvases with names and adds them to one folder,
 * which ends up as a model file and a texture file under SELECT. Class and colour numbers index
 * the tables at the top, so the painters and the name-building loops depend on the same order.
 * Within a painter the order of calls matters too, since later shapes go over earlier ones.
 */
#include "testkit/sample_select_hud.hpp"
#include "testkit/sample_tower.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string_view>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <glm/vec4.hpp>

#include "testkit/canvas.hpp"
#include "testkit/model_writer.hpp"
#include "testkit/text_writer.hpp"
#include "testkit/texture_writer.hpp"

namespace wux::testkit {

namespace {

using namespace paint;

// An absolute path on the machine that builds the sample. Where the font is absent, label draws
// nothing and the pictures are still made, only without their words.
constexpr const char* kSansBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

// The index here is the class number used by weapon, portrait and class_panel, and kClassNames
// must keep the same order. Position also decides what a class gets: the first 8 have a weapon
// picture, the first 16 have portraits in four colours and a shadow, and the last has one
// portrait.
constexpr std::array<std::string_view, 17> kCodes = {"WAR", "VAL", "WIZ", "ARC", "DWF", "KNI", "SOR", "JES", "MIN",
                                                     "FAL", "JAC", "TIG", "OGR", "UNI", "MED", "HYE", "SUM"};
constexpr std::array<std::string_view, 17> kClassNames = {
    "WARRIOR",   "VALKYRIE", "WIZARD",  "ARCHER", "DWARF",   "KNIGHT", "SORCERESS", "JESTER",  "MINOTAUR",
    "FALCONESS", "JACKAL",   "TIGRESS", "OGRE",   "UNICORN", "MEDUSA", "HYENA",     "SUMMONER"};
// Runs parallel to kHues: the portrait loop takes the name from here and the paint from there with
// one index, so index 2 must be red in both.
constexpr std::array<std::string_view, 4> kColours = {"YEL", "BLU", "RED", "GRE"};

// Also the players' colours, as banner indexes it with the player number less one: player 1 is
// yellow and player 4 green.
const std::array<vec4, 4> kHues = {rgb(236, 206, 60), rgb(70, 130, 230), rgb(214, 50, 40), rgb(60, 180, 80)};

// Text in a system font, centred on cx with its baseline at `baseline`.
void label(Canvas& c, std::string_view text, unsigned pixels, float cx, int baseline, vec4 colour) {
    // Leaving here is not an error; the caller goes on with whatever it had painted before.
    if (!std::filesystem::exists(kSansBold)) return;
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&lib) != 0) return;
    if (FT_New_Face(lib, kSansBold, 0, &face) == 0) {
        FT_Set_Pixel_Sizes(face, 0, pixels);
        // The first pass only measures, since the start of the line depends on its full width.
        // Advances are in 64ths of a pixel, so an advance of 640 counts as 10 pixels. The drawing
        // pass rounds in the same way, which keeps the text centred as measured.
        int width = 0;
        for (char ch : text)
            if (FT_Load_Char(face, std::uint8_t(ch), FT_LOAD_DEFAULT) == 0) width += int(face->glyph->advance.x >> 6);
        // With cx 64 and a measured width of 41 the pen starts at 64 - 20 = 44.
        int pen = int(cx) - width / 2;
        for (char ch : text) {
            // A glyph that cannot be loaded is passed over without moving the pen, just as the
            // measuring pass leaves its width out. The cast to an unsigned byte keeps a negative
            // char from turning into a huge character code; each byte counts as one character, so
            // multi-byte text would not come out as written.
            if (FT_Load_Char(face, std::uint8_t(ch), FT_LOAD_RENDER) != 0) continue;
            const FT_GlyphSlot g = face->glyph;
            for (unsigned r = 0; r < g->bitmap.rows; ++r)
                for (unsigned col = 0; col < g->bitmap.width; ++col) {
                    // Rows are stepped by pitch and not by width, because FreeType may pad a row.
                    // The byte is the pixel's coverage, from 0 to 255.
                    const float a = float(g->bitmap.buffer[std::ptrdiff_t(r) * g->bitmap.pitch + col]) / 255.0f;
                    // bitmap_top counts upwards from the baseline while the canvas's y grows
                    // downwards, hence the subtraction: with baseline 18 and a top of 8, the first
                    // row lands on y 10.
                    const int x = pen + g->bitmap_left + int(col), y = baseline - g->bitmap_top + int(r);
                    // The shadow lies one pixel right and down. The loops reach that pixel later
                    // than this one, so the glyph's own colour, where it has any there, is laid
                    // over the shadow and not under it.
                    c.over(x + 1, y + 1, rgb(0, 0, 0, 0.7f), a);
                    c.over(x, y, colour, a);
                }
            pen += int(g->advance.x >> 6);
        }
        FT_Done_Face(face);
    }
    // Reached whether or not the face opened; the face, when there is one, has to be released
    // before the library that owns it.
    FT_Done_FreeType(lib);
}

// ---- The select screen ----

Canvas banner(int n) {
    Canvas c(128, 28);
    c.shape([](float, float y) { return y < 26.0f ? 1.0f : 0.0f; }, rgb(40, 22, 12));
    // The coloured strip starts at y 24 while the ground runs to y 26, so it must be painted
    // second to keep its full height. n counts from 1; a 0 would index far outside kHues.
    c.shape([](float, float y) { return y >= 24.0f ? 1.0f : 0.0f; }, kHues[std::size_t(n - 1)]);
    // Centred under where the between-levels screens put their tab (x 32 to
    // 96), which then hides it whole rather than cutting it.
    label(c, "PLAYER " + std::to_string(n), 11, 64, 18, rgb(240, 220, 170));
    return c;
}

// Only the strip below y 44 is painted; the rest of the picture is left as the new canvas has it.
Canvas lower_banner() {
    Canvas c(128, 48);
    c.shape([](float, float y) { return y > 44.0f ? 1.0f : 0.0f; }, rgb(60, 34, 16, 0.9f));
    return c;
}

// The lighter middle column is painted over the darker one, which leaves a dark pixel on either
// side. The height is a parameter because the two screens use 256 and 128.
Canvas border(std::uint32_t h) {
    Canvas c(3, h);
    c.rect(0, 0, 3, float(h), rgb(150, 100, 40));
    c.rect(1, 0, 2, float(h), rgb(240, 200, 120));
    return c;
}

// A light plate for tinting, and the frame round it.
Canvas plate(std::uint32_t w, std::uint32_t h) {
    Canvas c(w, h);
    c.shape([&](float x, float y) { return 0.75f + 0.25f * std::sin(x * 0.15f + y * 0.3f) > 0.0f ? 1.0f : 0.0f; },
            rgb(235, 235, 235));
    return c;
}

Canvas frame(std::uint32_t w, std::uint32_t h) {
    Canvas c(w, h);
    const float fw = float(w), fh = float(h);
    c.shape([&](float x, float y) { return std::min(std::min(x, fw - x), std::min(y, fh - y)) < 3.0f ? 1.0f : 0.0f; },
            rgb(200, 150, 60));
    c.shape(
        [&](float x, float y) {
            // Distance to the nearest edge. The frame is 3 wide and the light line takes the band
            // from 1 to 2 inside it: a point 1.5 from the left edge is in the line, one 2.5 from
            // it shows the darker gold.
            const float d = std::min(std::min(x, fw - x), std::min(y, fh - y));
            return d >= 1.0f && d < 2.0f ? 1.0f : 0.0f;
        },
        rgb(255, 230, 150));
    return c;
}

// Drawn into the right half of the banner's strip, beside its text.
Canvas weapon(std::size_t cls) {
    // The weapon is drawn at the strip's full width first and squeezed afterwards. c refers to
    // this same canvas, so every case below paints into full, and out receives only the reduced
    // copy.
    Canvas full(128, 28);
    Canvas& c = full;
    const vec4 steel = rgb(200, 205, 215), wood = rgb(120, 70, 30);
    // Case numbers follow the order of kCodes, so reordering that table would hand weapons to the
    // wrong classes.
    switch (cls) {
        case 0:
            c.rect(24, 12, 104, 16, steel);
            c.rect(16, 9, 24, 19, wood);
            break;  // sword
        case 1:
            c.rect(16, 13, 100, 15, wood);
            c.disc(104, 14, 6, steel);
            break;  // spear
        case 2:
            c.rect(16, 12, 104, 16, wood);
            c.disc(108, 14, 7, rgb(120, 200, 255));
            break;  // staff
        case 3:
            // The ring's centre is at y 40, below the strip's 28 rows, so only its upper arc shows
            // and makes the bow.
            c.ring(64, 40, 34, 3, wood);
            c.rect(30, 13, 98, 14, rgb(230, 230, 200));
            break;  // bow
        case 4:
            c.rect(20, 13, 90, 16, wood);
            c.rect(88, 4, 104, 24, steel);
            break;  // hammer
        case 5:
            c.rect(28, 12, 110, 16, steel);
            c.rect(20, 6, 28, 22, rgb(200, 170, 60));
            break;  // lance
        case 6:
            c.rect(20, 12, 96, 15, wood);
            c.disc(100, 13, 6, rgb(220, 90, 220));
            break;  // wand
        default:
            c.disc(64, 14, 10, rgb(230, 200, 60));
            c.disc(44, 14, 6, rgb(60, 200, 80));
            break;  // juggling balls
    }
    Canvas out(128, 28);
    // Squeezes 128 columns into the 54 from x 72 to 125 by taking the nearest column to the left;
    // rows keep their size. x 72 reads column 0, x 73 reads 128 / 54 = 2 and x 125 reads 53 * 128
    // / 54 = 125. The columns left of 72 are not touched, which leaves the text's side free.
    for (std::uint32_t y = 0; y < 28; ++y)
        for (std::uint32_t x = 72; x < 126; ++x)
            out.px[std::size_t(y) * 128 + x] =
                full.px[std::size_t(y) * 128 + std::min<std::uint32_t>(127, (x - 72) * 128 / 54)];
    return out;
}

// A hero figure: a head and a body in the colour, the class's mark on it.
Canvas portrait(std::size_t cls, std::size_t colour, bool shadow) {
    Canvas c(128, 128);
    // A shadow uses one dark colour for body and head and ignores the colour argument, so it has
    // the outline of the portrait without its details.
    const vec4 hue = shadow ? rgb(16, 12, 20, 0.9f) : kHues[colour];
    const vec4 skin = shadow ? rgb(16, 12, 20, 0.9f) : rgb(238, 196, 160);
    if (!shadow)
        c.shape([](float x, float y) { return clamp01(1.0f - std::hypot(x - 64.0f, y - 70.0f) / 70.0f); },
                rgb(255, 230, 170, 0.5f));
    // Shoulders and body.
    c.shape(
        [](float x, float y) {
            // The body widens downwards: half its width is 18 at y 60, 33 at y 90 and 51 at y 126,
            // where it ends.
            const float half = 18.0f + (y - 60.0f) * 0.5f;
            return y > 60.0f && y < 126.0f && std::abs(x - 64.0f) < half ? 1.0f : 0.0f;
        },
        hue);
    c.disc(64, 40, 20, skin);
    if (!shadow) {
        // The badge's radius runs from 6 to 13 and repeats after eight classes: classes 3 and 11
        // both get 9, and the halo is what tells them apart.
        const float t = float(cls % 8);
        c.rect(50, 34, 56, 40, rgb(30, 20, 20));
        c.rect(72, 34, 78, 40, rgb(30, 20, 20));
        c.disc(64, 96, 6.0f + t, mix(hue, rgb(255, 255, 255), 0.5f));  // the class's badge
        if (cls >= 8) c.ring(64, 40, 24, 3, rgb(255, 215, 80));        // secret classes wear a halo
    }
    return c;
}

Canvas name_plate(std::string_view name) {
    Canvas c(112, 16);
    c.shape(
        [](float x, float y) { return std::min(std::min(x, 112.0f - x), std::min(y, 16.0f - y)) > 0.5f ? 1.0f : 0.0f; },
        rgb(60, 30, 12, 0.85f));
    label(c, name, 11, 56, 12, rgb(255, 226, 150));
    return c;
}

// The glyph is the whole picture, with no ground behind it, so without the font it stays blank.
Canvas question_mark() {
    Canvas c(64, 64);
    label(c, "?", 56, 32, 56, rgb(255, 220, 120));
    return c;
}

// The smaller disc leaves a darker rim 2 pixels wide. The glyph goes on last, in a font size that
// fits inside the inner disc.
Canvas button(std::string_view glyph, vec4 colour) {
    Canvas c(32, 32);
    c.disc(16, 16, 15, rgb(20, 14, 16));
    c.disc(16, 16, 13, rgb(60, 48, 52));
    label(c, glyph, 18, 16, 23, colour);
    return c;
}

Canvas glow(std::uint32_t w, std::uint32_t h) {
    Canvas c(w, h);
    c.shape(
        [&](float x, float y) {
            // Offsets are divided by half the width and half the height, so the glow is an ellipse
            // that reaches 0 at the middle of each side. On the 68 by 32 picture, x 51 on the
            // middle row is 17 / 34 = 0.5 out and gets half strength. In the corners the value
            // falls below 0 and the clamp holds it there.
            return clamp01(1.0f - std::hypot((x - float(w) / 2.0f) / (float(w) / 2.0f),
                                             (y - float(h) / 2.0f) / (float(h) / 2.0f)));
        },
        rgb(200, 120, 255, 0.8f));
    return c;
}

// ---- The HUD ----

Canvas class_panel(std::size_t cls) {
    Canvas c(128, 64);
    const vec4 top = rgb(70, 44, 26), low = rgb(30, 18, 12);
    c.shape([](float, float) { return 1.0f; }, rgb(40, 24, 14));
    // One rectangle for each row makes the vertical blend: row 0 is the top colour, row 32
    // halfway, and row 63 just short of the low one.
    for (std::uint32_t y = 0; y < 64; ++y) c.rect(0, float(y), 128, float(y + 1), mix(top, low, float(y) / 64.0f));
    // There are four hues for 17 classes, so classes 0, 4, 8, 12 and 16 share an accent.
    const vec4 accent = mix(kHues[cls % 4], rgb(255, 255, 255), 0.2f);
    c.rect(3, 3, 6, 61, accent);
    c.rect(122, 3, 125, 61, accent);
    return c;
}

Canvas stone_strip() {
    Canvas c(128, 16);
    for (std::uint32_t y = 0; y < 16; ++y)
        c.rect(0, float(y), 128, float(y + 1), mix(rgb(90, 80, 70), rgb(50, 44, 40), float(y) / 16.0f));
    return c;
}

Canvas gem(std::uint32_t size, vec4 colour, bool diamond) {
    Canvas c(size, size);
    const float h = float(size) / 2.0f;
    // The diamond measures distance as the sum of the x and y offsets. With size 16 the centre is
    // at 8: the point (10, 10) gives 8 - 4 = 4 and lies well inside, while (12, 12) gives 0 and is
    // on the edge.
    if (diamond)
        c.shape([&](float x, float y) { return (h - 0.5f - (std::abs(x - h) + std::abs(y - h))) + 0.5f; }, colour);
    else
        c.disc(h, h, h - 1.0f, colour);
    // The highlight sits up and left of the centre. Its radius is a quarter of the half size, 2
    // for a 16-pixel gem, and does not drop below 1.
    c.disc(h * 0.7f, h * 0.7f, std::max(1.0f, h * 0.25f), rgb(255, 255, 255, 0.7f));
    return c;
}

Canvas key_icon(vec4 colour) {
    Canvas c(14, 14);
    c.ring(4.5f, 7, 3, 2, colour);
    c.rect(7, 6, 13, 8, colour);
    c.rect(11, 8, 13, 11, colour);
    return c;
}

Canvas coin() {
    Canvas c(20, 20);
    c.disc(10, 10, 9, rgb(150, 110, 20));
    c.disc(10, 10, 7, rgb(250, 210, 60));
    c.rect(9, 5, 11, 15, rgb(170, 120, 20));
    return c;
}

Canvas heart() {
    Canvas c(20, 20);
    c.disc(6.5f, 7, 4.5f, rgb(220, 30, 40));
    c.disc(13.5f, 7, 4.5f, rgb(220, 30, 40));
    // The point of the heart: half its width shrinks by one for each row, from 10 at y 7 to 5 at y
    // 12 and nothing at y 17. It starts at the height of the two discs' centres so that the parts
    // join.
    c.shape([](float x, float y) { return y > 7.0f && std::abs(x - 10.0f) < (17.0f - y) ? 1.0f : 0.0f; },
            rgb(220, 30, 40));
    return c;
}

Canvas potion(vec4 colour) {
    Canvas c(14, 14);
    c.disc(7, 9, 5, colour);
    c.rect(5, 1, 9, 5, rgb(200, 200, 210));
    return c;
}

Canvas bar(std::uint32_t h, float alpha) {
    Canvas c(128, h);
    c.rect(0, 0, 128, float(h), rgb(255, 255, 255, alpha));
    return c;
}

// A pick-up plate's picture: a dark band the plate's width with the icons
// laid side by side in its middle and a word beside them.
Canvas pickup_plate(std::initializer_list<Canvas> icons, std::string_view word) {
    Canvas c(128, 24);
    c.rect(0, 0, 128, 24, rgb(30, 26, 24, 0.85f));
    c.rect(0, 22, 128, 24, rgb(90, 80, 70));
    int x = 8;
    for (const Canvas& icon : icons) {
        // Centres the icon in the 22 rows above the bottom line: a 20-pixel coin starts at y 1, a
        // 16-pixel gem at y 3. An icon taller than 22 would start above the plate.
        const int y0 = (22 - int(icon.h)) / 2;
        for (std::uint32_t y = 0; y < icon.h; ++y)
            for (std::uint32_t ix = 0; ix < icon.w; ++ix) {
                const vec4 px = icon.px[std::size_t(y) * icon.w + ix];
                c.over(x + int(ix), y0 + int(y), px);
            }
        // Icons are placed from the left with 2 pixels between them, so three coins start at x 8,
        // 30 and 52.
        x += int(icon.w) + 2;
    }
    label(c, word, 12, 80.0f, 16, rgb(250, 240, 210));
    return c;
}

TextRomSpec scroll_texts() {
    TextRomSpec t;
    // The scale fields take a plain 32-bit word, so the float's bits are passed unchanged; an
    // ordinary conversion would turn 0.75 into 0.
    const std::uint32_t one = std::bit_cast<std::uint32_t>(1.0f), small = std::bit_cast<std::uint32_t>(0.75f);
    t.fonts = {"font32"};
    t.groups.push_back(
        {"SCROLLSE1",
         {"Welcome, traveller.\r\nThe tower has waited long.",
          "A key opens the door ahead;\r\nthe exit lies beyond it.", "Gold, food and potions\r\nkeep a hero going."},
         small,
         {}});
    t.groups.push_back({"NEEDCRYSTALS", {"The gate is sealed.", "Bring more crystals to open it."}, one, {}});
    t.groups.push_back({"NEEDGARGITEMS", {"The gargoyle stirs.", "Bring it what it lacks."}, one, {}});
    // The tower's texts go into the same spec, because all of them share the one ROM file.
    add_tower_texts(t);
    return t;
}

}  // namespace

void add_sample_select_hud(GameCopy& copy) {
    Folder f;
    for (int n = 1; n <= 4; ++n) f.add("S1_PLYR" + std::to_string(n), banner(n));
    for (int n = 1; n <= 4; ++n) f.add("S2_PLYR" + std::to_string(n), lower_banner());
    f.add("S1_BORDER", border(256));
    f.add("S2_BORDER", border(128));
    f.add("S3", stone_strip());
    f.add("S4", plate(128, 64));
    f.add("S4_FRAME", frame(128, 64));
    for (std::size_t c = 0; c < 8; ++c) f.add("S12_WEAP_" + std::string(kCodes[c]), weapon(c));
    // Stops before the last class, which has neither a shadow nor the four colours; its single
    // blue portrait is added after the loop under a name without a colour.
    for (std::size_t c = 0; c < 16; ++c) {
        for (std::size_t k = 0; k < 4; ++k)
            f.add("S12_" + std::string(kCodes[c]) + "_" + std::string(kColours[k]), portrait(c, k, false));
        f.add("S12_" + std::string(kCodes[c]) + "_SHADW", portrait(c, 0, true));
    }
    f.add("S12_SUM", portrait(16, 1, false));
    for (std::size_t c = 0; c < 17; ++c) f.add(std::string(kCodes[c]) + "_NAME", name_plate(kClassNames[c]));
    f.add("SELSCRN_QUESTMARK", question_mark());
    f.add("BUTTON_L", button("L", rgb(240, 240, 240)));
    f.add("BUTTON_R", button("R", rgb(240, 240, 240)));
    f.add("BUTTON_U", button("+", rgb(240, 240, 240)));
    f.add("BUTTON_D", button("-", rgb(240, 240, 240)));
    f.add("ATT_GLOW", glow(68, 32));

    f.add("BK_RUNE_STONE_02", stone_strip());
    for (std::size_t c = 0; c < 17; ++c) f.add("S4_" + std::string(kCodes[c]), class_panel(c));
    // Names and hues are paired by hand here because this order is not that of kHues.
    const std::array<std::pair<std::string_view, vec4>, 4> rune_colours = {
        {{"BLU", kHues[1]}, {"RED", kHues[2]}, {"YEL", kHues[0]}, {"GRE", kHues[3]}}};
    for (const auto& [name, colour] : rune_colours) {
        // Three tints of each colour: the first is pure, the second is 15 percent and the third 30
        // percent of the way to white.
        for (int n = 1; n <= 3; ++n)
            f.add("SM_RUNE_" + std::string(name) + "_0" + std::to_string(n),
                  gem(8, mix(colour, rgb(255, 255, 255), 0.15f * float(n - 1)), true));
        f.add("SM_KEY_" + std::string(name), key_icon(colour));
    }
    f.add("RUNE13", gem(16, rgb(240, 240, 255), true));
    f.add("COIN", coin());
    f.add("HEART", heart());
    f.add("KEY_ICON", key_icon(rgb(250, 210, 60)));
    f.add("POTION_ICON_RED", potion(kHues[2]));
    f.add("POTION_ICON_BLU", potion(kHues[1]));
    f.add("POTION_ICON_YEL", potion(kHues[0]));
    f.add("POTION_ICON_GRE", potion(kHues[3]));
    f.add("TRBO_FULL_NEW", bar(4, 1.0f));
    f.add("TRBO_GLINT", bar(1, 0.5f));
    // Sizes grow by two pixels a step, from 8 for the first to 16 for the fifth.
    for (int n = 1; n <= 5; ++n)
        f.add("TRBO_GLEEM" + std::to_string(n), gem(std::uint32_t(6 + 2 * n), rgb(255, 255, 220, 0.9f), false));
    f.add("TURBO_GLOW_NEW", bar(8, 0.6f));
    const std::array<std::pair<std::string_view, vec4>, 9> crystals = {{{"TOW", rgb(200, 200, 200)},
                                                                        {"ORA", rgb(255, 150, 40)},
                                                                        {"RED", kHues[2]},
                                                                        {"PUR", rgb(160, 60, 220)},
                                                                        {"BLU", kHues[1]},
                                                                        {"GRE", kHues[3]},
                                                                        {"YEL", kHues[0]},
                                                                        {"WHI", rgb(250, 250, 250)},
                                                                        {"BLA", rgb(40, 40, 50)}}};
    for (const auto& [name, colour] : crystals) f.add("SM_CRYSTAL_" + std::string(name), gem(16, colour, true));
    f.add("SM_FANGS", gem(16, rgb(240, 240, 220), false));
    f.add("SM_FEATHERS", gem(16, rgb(120, 200, 240), false));
    f.add("SM_CLAWS", gem(16, rgb(150, 120, 100), false));
    // The pick-up plates' pictures.
    f.add("JUNK", pickup_plate({coin()}, "GOLD"));
    f.add("GOLD", pickup_plate({coin(), coin(), coin()}, "GOLD"));
    f.add("COINHUD", pickup_plate({coin()}, "COIN"));
    f.add("KEY", pickup_plate({key_icon(rgb(250, 210, 60))}, "KEY"));
    f.add("KEY_RING", pickup_plate({key_icon(rgb(250, 210, 60)), key_icon(rgb(250, 210, 60))}, "KEYS"));
    f.add("FRUIT", pickup_plate({gem(14, rgb(230, 60, 40), false)}, "FRUIT"));
    f.add("MEAT", pickup_plate({gem(16, rgb(170, 80, 50), false)}, "MEAT"));
    // Same shape and size as the good fruit; only the colour and the word tell them apart, and the
    // same holds for the meat.
    f.add("BADFRUIT", pickup_plate({gem(14, rgb(110, 140, 40), false)}, "ROTTEN"));
    f.add("BADMEAT", pickup_plate({gem(16, rgb(90, 110, 40), false)}, "ROTTEN"));
    f.add("MAGIC", pickup_plate({potion(kHues[1])}, "MAGIC"));
    f.add("SPECIALS", pickup_plate({gem(16, rgb(200, 120, 250), true)}, "POWER"));
    f.add("RUNESTONE", pickup_plate({gem(16, rgb(240, 240, 255), true)}, "RUNE"));
    f.add("LEGEND", pickup_plate({gem(16, rgb(250, 200, 40), true)}, "LEGEND"));
    f.add("CRYSTAL", pickup_plate({gem(16, rgb(120, 220, 250), true)}, "CRYSTAL"));
    f.add("GOLDNICON", pickup_plate({gem(16, rgb(150, 120, 100), false)}, "PIECE"));

    // Both files come from the one folder, so each picture must have been added by now. The
    // texture bytes are moved out on the next line, after which the folder is no longer usable.
    copy.add("SELECT/objects.ngc", write_model(f.model));
    copy.add("SELECT/textures.ngc", std::move(f.textures));
    copy.add("TEXT/SCROLL_E.ROM", text_rom_file(text_rom_chunks(scroll_texts())));
}

}  // namespace wux::testkit
