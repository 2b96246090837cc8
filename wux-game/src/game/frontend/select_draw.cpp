// Drawing the select screen: the name plates, banners and borders of the
// four columns, and in each present column its menu, the name being entered
// or the class card.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "game/cheats/cheats.hpp"
#include "game/frontend/screens.hpp"
#include "game/options/options.hpp"

namespace wux::frontend {

namespace {

using font::Colour;
using font::TextStyle;

constexpr std::uint32_t kSmallSlot = 0, kBig = 6, kInitials = 7;
constexpr float kSmallScale = 1.2f, kHeadingScale = 0.8f, kTypedScale = 0.9f, kNameScale = 0.75f;
const Colour kPurple = Colour::bytes(130, 0, 234);

constexpr std::array<std::array<std::uint8_t, 3>, 4> kPlatePresent = {
    {{120, 120, 0}, {30, 30, 120}, {120, 0, 0}, {0, 100, 0}}};
constexpr std::array<std::array<std::uint8_t, 3>, 4> kPlateAbsent = {
    {{90, 90, 30}, {30, 30, 105}, {100, 40, 40}, {30, 75, 30}}};
constexpr std::array<std::array<std::uint8_t, 3>, 4> kPlayerColour = {
    {{255, 255, 0}, {135, 206, 235}, {255, 0, 0}, {0, 255, 0}}};
// Where the first typed letter starts in each column. The columns begin at 0, 128, 256 and 384, so
// the offsets inside them are 8, 10, 10 and 7, not one fixed margin.
constexpr std::array<float, 4> kNameLeft = {8, 138, 266, 391};
constexpr std::array<std::string_view, 4> kStatLabels = {"Strength", "Speed", "Armor", "Magic"};

Colour bytes3(const std::array<std::uint8_t, 3>& c) { return Colour::bytes(c[0], c[1], c[2]); }

TextStyle small() { return TextStyle::make(kSmallSlot, Colour::white(), kSmallScale); }

void small_text(Painter& p, std::string_view text, float x, float y) { p.draw.text(p.fonts, small(), text, x, y); }

void prompts(Painter& p, float x) {
    p.image_sized("BUTTON_X", 0, Colour::white(), x + 20, 252, 19, 19);
    small_text(p, "Select", x + 47, 256);
    p.image_sized("BUTTON_TRI", 0, Colour::white(), x + 20, 272, 19, 19);
    small_text(p, "Back", x + 47, 276);
}

// Draws the name screen for both of its steps: while typing, the six letter cells; once the step
// is Named, the whole name blinking in their place. The column's wait value drives the blink in
// both.
void name_entry(Painter& p, const Column& col, std::size_t k, float x) {
    // Converting a float outside the range of a 32-bit unsigned integer is undefined, so the wait
    // is clamped first. The upper bound is the largest float below 2^32, and a NaN falls through
    // both comparisons to 0.
    const auto w = std::uint32_t(std::max(0.0f, std::min(col.wait, 4294967040.0f)));
    // Bit 4 flips every 16 counts: 0 to 15 give false, 16 to 31 true, 32 to 47 false again.
    const bool blink = (w & 16u) != 0;
    const TextStyle heading = TextStyle::make(kBig, Colour::white(), kHeadingScale);
    // x + 64 is the middle of a 128-wide column. It is passed negated, unlike the plain left
    // positions used for the button captions below.
    p.draw.text(p.fonts, heading, "Enter", -(x + 64), 64);
    p.draw.text(p.fonts, heading, "Your", -(x + 64), 90);
    p.draw.text(p.fonts, heading, "Name", -(x + 64), 116);
    p.image_sized("BUTTON_U", 0, Colour::white(), x + 10, 180, 19, 19);
    p.image_sized("BUTTON_D", 0, Colour::white(), x + 29, 180, 19, 19);
    small_text(p, "Change", x + 56, 184);
    p.image_sized("BUTTON_L", 0, Colour::white(), x + 10, 200, 19, 19);
    p.image_sized("BUTTON_R", 0, Colour::white(), x + 29, 200, 19, 19);
    small_text(p, "Edit", x + 56, 204);
    p.image_sized("BUTTON_X", 0, Colour::white(), x + 29, 220, 19, 19);
    small_text(p, "Accept", x + 56, 224);
    p.image_sized("BUTTON_TRI", 0, Colour::white(), x + 29, 240, 19, 19);
    small_text(p, "Cancel", x + 56, 244);

    const Colour player = bytes3(kPlayerColour[k]);
    // The accepted name needs no cells, so this step returns before the letter, the offered
    // character and the underscores are drawn.
    if (col.step == Step::Named) {
        if (blink) p.draw.text(p.fonts, TextStyle::make(kInitials, player, kNameScale), col.name, -(x + 64), 340);
        return;
    }
    const float s = kNameLeft[k];
    const std::size_t len = col.name.size();
    for (std::size_t i = 0; i < len; ++i)
        p.draw.text(p.fonts, TextStyle::make(kInitials, player, kTypedScale), std::string_view(col.name).substr(i, 1),
                    s + 18.0f * float(i), 340);
    // Cells are 18 units apart and numbered 0 to 5. With two letters typed, they fill cells 0 and
    // 1, the offered letter sits in cell 2, and underscores fill 3, 4 and 5. At six letters
    // nothing more is offered.
    if (len <= 5) {
        // The text call takes a string, so the single character gets a terminating zero after it.
        const char offered[2] = {col.letter, 0};
        const Colour c = blink ? Colour::white() : Colour::bytes(64, 64, 64);
        p.draw.text(p.fonts, TextStyle::make(kInitials, c, kTypedScale), offered, s + 18.0f * float(len), 340);
    }
    for (std::size_t j = len + 1; j <= 5; ++j)
        p.draw.text(p.fonts, TextStyle::make(kInitials, Colour::white(), kTypedScale), "_", s + 18.0f * float(j), 340);
}

// The hero's finished name on its column's plate, under the class card.
void plate_name(Painter& p, const Column& col, std::size_t k, float x) {
    if (col.name.empty()) return;
    p.draw.text(p.fonts, TextStyle::make(kInitials, bytes3(kPlayerColour[k]), kNameScale), col.name, -(x + 64), 340);
}

}  // namespace

// Draws one class: weapon, portrait or shadow, button hints if asked for, stats and level. A ready
// column passes false for hints, because its choice is already made.
void class_card(Painter& p, const Column& col, const Strings* strings, const ClassStats& stats, bool hints, float x) {
    // A class index past the last is a caller's error: nothing is drawn for it.
    if (col.class_ >= kClassCount) return;
    const std::size_t c = col.class_;
    const std::string_view code = cheats::kClassCodes[c];
    const bool open = class_open(c, col.unlocked);
    // The weapon pictures repeat after eight classes: class 8 uses the code of class 0, class 9
    // that of class 1.
    p.image(fmt::format("S12_WEAP_{}", cheats::kClassCodes[c % 8]), Colour::white(), x, 0);
    if (open) {
        // The guide class has a single portrait with no colour in its name. For the others the
        // colour is wrapped to 0 to 3 before it indexes the colour names.
        const std::string portrait =
            c == kGuideClass ? std::string("S12_SUM") : fmt::format("S12_{}_{}", code, cheats::COLOURS[col.colour % 4]);
        p.image(portrait, Colour::white(), x, 28);
        p.image(fmt::format("{}_NAME", code), Colour::white(), x + 8, 272);
    } else {
        p.image(fmt::format("S12_{}_SHADW", code), Colour::white(), x, 28);
        p.image("SELSCRN_QUESTMARK", Colour::white(), x + 32, 160);
    }
    if (hints) {
        p.image_sized("BUTTON_L", 0, Colour::white(), x + 10, 232, 19, 19);
        p.image_sized("BUTTON_R", 0, Colour::white(), x + 29, 232, 19, 19);
        small_text(p, "Change", x + 56, 236);
        // A locked class can be looked at and passed over, but Select is not offered for it.
        if (open) {
            p.image_sized("BUTTON_X", 0, Colour::white(), x + 20, 252, 19, 19);
            small_text(p, "Select", x + 47, 256);
        }
    }
    // Experience is kept per class, so the card looks for this class among the column's kept ones;
    // without an entry the level is 1.
    const auto kept = std::find_if(col.kept.begin(), col.kept.end(), [&](const KeptClass& k) { return k.class_ == c; });
    const std::uint32_t level = kept != col.kept.end() ? level_of(kept->experience) : 1;
    if (const auto values = card_values(col, stats)) {
        std::optional<std::size_t> best;
        // On a tie max_element returns the first of the equal values, so the stat listed higher
        // gets the glow. For the guide class best stays empty, and an empty optional equals no
        // index.
        if (c != kGuideClass) best = std::size_t(std::max_element(values->begin(), values->end()) - values->begin());
        for (std::size_t i = 0; i < 4; ++i) {
            const float y = 162.0f + 16.0f * float(i);
            std::string label = std::string(kStatLabels[i]);
            if (strings)
                if (auto s = strings->get("ATTS_DESC", i)) label = *s;
            // The width is measured at the same 0.5 scale as the drawing, so that labels of
            // different lengths end together at x + 81, just left of the numbers at x + 84.
            const float w = p.fonts.width(kBig, label, 0.5f);
            if (best == i) {
                p.image_sized("ATT_GLOW", 0, Colour::white(), x + 78, y - 6, 68, 32);
                p.draw.shimmer(p.fonts, kBig, label, 0.5f, x + 81 - w, y - 2, kPurple, 1.0f);
            } else {
                p.draw.text(p.fonts, TextStyle::make(kBig, Colour::white(), 0.5f), label, x + 81 - w, y - 2);
            }
            p.draw.text(p.fonts, TextStyle::make(kInitials, Colour::white(), 0.5f), fmt::format("{:03}", (*values)[i]),
                        x + 84, y);
        }
    }
    // A kept entry with no experience still counts as new, so it reads NEW and not Level followed
    // by a number.
    const bool fresh = c == kGuideClass || kept == col.kept.end() || kept->experience == 0;
    small_text(p, fresh ? std::string("NEW") : fmt::format("Level {}", level), -(x + 64), 292);
}

void column_screen(Painter& p, const Column& col, std::size_t k, const Strings* strings, const ClassStats& stats) {
    const float x = 128.0f * float(k);
    // Ready is tested before the step, so a ready column shows its card whatever step it holds.
    if (col.ready) {
        class_card(p, col, strings, stats, false, x);
        plate_name(p, col, k, x);
        return;
    }
    // The menu drawing wants options to read from; these menus get a default set, not the player's
    // current one.
    const options::GameOptions defaults;
    switch (col.step) {
        case Step::QuitAsk:
            small_text(p, "Character", -(x + 64), 100);
            small_text(p, "Not Saved", -(x + 64), 110);
            small_text(p, "Quit Anyway?", -(x + 64), 120);
            // The warning is only extra text above the same menu and prompts, so the case runs on
            // into theirs.
            [[fallthrough]];
        case Step::NewLoad:
        case Step::HeroMenu:
            draw_menu(p, col.menu, defaults);
            prompts(p, x);
            break;
        case Step::LoadList:
            small_text(p, "Load Character", -(x + 64), 60);
            draw_menu(p, col.menu, defaults);
            prompts(p, x);
            break;
        case Step::Name:
        case Step::Named: name_entry(p, col, k, x); break;
        case Step::Class:
            class_card(p, col, strings, stats, true, x);
            plate_name(p, col, k, x);
            break;
    }
}

// Pictures are queued from back to front: plates and frames, then the banners, then the columns'
// contents, and the borders last so that they lie over the pictures beneath.
void select_screen(Painter& p, const Frontend& fe, const Strings* strings, const ClassStats& stats) {
    for (std::size_t k = 0; k < 4; ++k) {
        const float x = 128.0f * float(k);
        p.image_sized("S3", 0, Colour::white(), x, 304, 128, 16);
        p.image_sized("S4", 0, bytes3(fe.columns[k] ? kPlatePresent[k] : kPlateAbsent[k]), x, 320, 128, 64);
        p.image_sized("S4_FRAME", 0, Colour::white(), x, 320, 128, 64);
    }
    for (int n = 1; n <= 4; ++n) {
        p.image(fmt::format("S1_PLYR{}", n), Colour::white(), float(n - 1) * 128.0f, 0);
        p.image(fmt::format("S2_PLYR{}", n), Colour::white(), float(n - 1) * 128.0f, 256);
    }
    for (std::size_t k = 0; k < 4; ++k)
        if (fe.columns[k]) column_screen(p, *fe.columns[k], k, strings, stats);
    for (float c : {0.0f, 128.0f, 256.0f, 384.0f}) {
        p.image("S1_BORDER", Colour::white(), c, 0);
        p.image("S2_BORDER", Colour::white(), c, 256);
    }
}

}  // namespace wux::frontend
