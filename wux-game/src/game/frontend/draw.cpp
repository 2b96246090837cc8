// Drawing the front end into the 2D layer: the screens, a menu, the notice,
// and the black backdrop and side bars behind them.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "engine/transform.hpp"
#include "engine/ui/ui.hpp"
#include "engine/window/window.hpp"
#include "formats/detmath.hpp"
#include "game/frontend/screens.hpp"
#include "game/online/session.hpp"
#include "game/menu_arrow/menu_arrow.hpp"
#include "game/message_box/message_box.hpp"
#include "game/options/options.hpp"
#include "game/play_camera/play_camera.hpp"
#include "game/world/world.hpp"
#include "install/install.hpp"

namespace wux::frontend {

namespace {

using font::Colour;
using font::TextStyle;

constexpr std::uint32_t kBig = 6;  // font32
constexpr std::uint32_t kInitials = 7;
using detmath::kPi;
const Colour PURPLE = Colour::bytes(130, 0, 234);
const Colour GREY = Colour::bytes(204, 204, 204);

Colour bytes3(const std::array<std::uint8_t, 3>& c, float alpha = 1.0f) {
    return Colour::bytes(c[0], c[1], c[2], alpha);
}

float clamp01(float v) { return std::min(1.0f, std::max(0.0f, v)); }

// Non-negative t mod 85.
float mod85(float t) {
    // fmod keeps the sign of t, so -5 gives -5 and is lifted to 80.
    float m = std::fmod(t, 85.0f);
    return m < 0.0f ? m + 85.0f : m;
}

// Where each control-style label stands: its anchor's x from the screen's
// middle, how the block sits on it, and the middle of the block.
enum class Align : std::uint8_t { Start, Centre, End };
struct StyleLabel {
    float ax;
    Align align;
    float ay;
};
// The position in this table is also the index of the string in its CONTROLS group, so entries
// can't be reordered without the strings.
constexpr std::array<StyleLabel, 16> kStyleLabels = {{{-125, Align::End, 108},
                                                      {-142, Align::End, 128},
                                                      {-155, Align::End, 145},
                                                      {-155, Align::End, 174},
                                                      {-152, Align::End, 200},
                                                      {-136, Align::End, 223},
                                                      {-26, Align::Centre, 256},
                                                      {30, Align::Centre, 256},
                                                      {-72, Align::End, 245},
                                                      {72, Align::Start, 245},
                                                      {127, Align::Start, 110},
                                                      {140, Align::Start, 128},
                                                      {136, Align::Start, 148},
                                                      {156, Align::Start, 168},
                                                      {136, Align::Start, 191},
                                                      {160, Align::Start, 222}}};
constexpr float kStyleLabelScale = 0.4f;
const Colour kStyleLabelColour = Colour::bytes(92, 26, 3);

}  // namespace

// Draws at the picture's own size. A name that isn't found draws nothing, so callers needn't
// check.
void Painter::image(std::string_view name, Colour colour, float x, float y) {
    if (auto img = ui.frame(name, 0, images)) draw.image(*img, colour, x, y, img->size.x, img->size.y);
}

// Stretches the picture to w by h. frame counts on from the name's first picture, which is how the
// animated ones are stepped.
void Painter::image_sized(std::string_view name, std::uint16_t frame, Colour colour, float x, float y, float w,
                          float h) {
    if (auto img = ui.frame(name, frame, images)) draw.image(*img, colour, x, y, w, h);
}

// Swaps single characters, so the length stays the same: "Ready: go-on" becomes "Ready, go on". A
// hyphen turns into a space and so becomes a place to break, which is why callers apply this
// before wrap().
std::string font32_text(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c == '"')
            c = '\'';
        else if (c == '-')
            c = ' ';
        else if (c == ':' || c == ';')
            c = ',';
    }
    return out;
}

// Width counts bytes, not pixels. At width 10, "press start now" gives "press" and "start now",
// since "press start" needs 11. A word longer than the width stands unbroken on its own line, and
// blank text still gives one empty line.
std::vector<std::string> wrap(std::string_view text, std::size_t width) {
    std::vector<std::string> lines(1);
    std::size_t i = 0;
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (i < text.size()) {
        while (i < text.size() && blank(text[i])) ++i;
        const std::size_t start = i;
        while (i < text.size() && !blank(text[i])) ++i;
        // Reached when only blanks were left, so trailing space adds no empty word.
        if (i == start) break;
        const std::string_view word = text.substr(start, i - start);
        // Fetched anew for each word, because emplace_back may move the lines and leave an older
        // reference dangling.
        std::string& line = lines.back();
        if (line.empty())
            line = word;
        else if (line.size() + 1 + word.size() <= width)
            line.append(" ").append(word);
        else
            lines.emplace_back(word);
    }
    return lines;
}

// Climbs from 0.5 at 0 to 1 at 40, falls back to 0.5 at 80 and rests there until 85: 20 and 60
// both give 0.75.
float pulse(float t) {
    const float m = mod85(t);
    if (m > 80.0f) return 0.5f;
    return 0.5f + 0.5f * (m <= 40.0f ? m / 40.0f : (80.0f - m) / 40.0f);
}

// Opens with a black fill over the 512 by 384 canvas, so it has to be drawn before anything else
// on the screen.
void title(Painter& p, float t) {
    p.draw.fill(0, 0, 512, 384, Colour::bytes(0, 0, 0));
    static constexpr std::array<std::string_view, 4> parts = {"TITLE00", "TITLE01", "TITLE02", "TITLE03"};
    static constexpr std::array<std::pair<float, float>, 4> at = {{{0, 0}, {256, 0}, {0, 256}, {256, 256}}};
    for (std::size_t i = 0; i < 4; ++i) p.image(parts[i], Colour::white(), at[i].first, at[i].second);
    // Each frame lasts 4 units and ten of them repeat: t = 47 gives 11, hence frame 1. The clamp
    // comes first because converting a negative or oversized float to an integer is undefined.
    const auto frame = std::uint16_t(std::uint32_t(std::trunc(std::min(std::max(t / 4.0f, 0.0f), 65535.0f))) % 10);
    // The glow fades in over the first 60 units, half strong at 30.
    p.image_sized("GLOWCROP_00", frame, Colour::white(clamp01(t / 60.0f)), 192, 0, 128, 128);
}

void centred_lines(Painter& p, std::string_view text, float y, Colour colour) {
    const auto lines = wrap(font32_text(text), 52);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const float w = p.fonts.width(kBig, lines[i], 0.5f);
        p.draw.text(p.fonts, TextStyle::make(kBig, colour, 0.5f), lines[i], 256.0f - std::trunc(w / 2.0f),
                    y + 14.0f * float(i));
    }
}

// Gives the arrow's tip and turn as it glides from the row in shown to the cursor's row. Halfway,
// at arrow_time 7.5, rows with middles at 100 and 120 put it at 110 with a quarter turn added. The
// menu must have at least one row, since the last index is taken as n - 1.
std::pair<glm::vec2, float> Menu::arrow_pose(float top, float row, float left) const {
    const std::size_t n = len();
    auto mid = [&](std::size_t k) {
        // Keeps an index past the end on the last row.
        k = std::min(k, n - 1);
        float y = top;
        // Rows can have extra space below them, so the rows above are added up one by one. This
        // has to match the steps draw_menu() takes.
        for (std::size_t j = 0; j < k; ++j) y += row + extra(j);
        return y + std::trunc(row / 2.0f);
    };
    const float t = arrow_time;
    const float base = cursor % 2 == 1 ? kPi : 0.0f;
    float y = mid(cursor), spin = base;
    // For the first unit of time the arrow still waits on the old row; at zero or below it sits on
    // the cursor's row.
    if (t > 0.0f && t <= 1.0f) y = mid(shown);
    if (t > 1.0f) {
        // The glide ends at 15, after which f stays 1 and the arrow holds still.
        const float f = std::min(t, 15.0f) / 15.0f;
        y = mid(shown) + std::trunc(f * (mid(cursor) - mid(shown)));
        spin = base + kPi * f;
    }
    return {{left - 16.0f, y}, spin};
}

// Paints from back to front: panel, logo, dark box, arrow, rows, then button prompts. Later parts
// cover earlier ones, so the order of the blocks matters. The layout works in the same 512 by 384
// space as the other screens.
void draw_menu(Painter& p, const Menu& menu, const options::GameOptions& options) {
    const MenuDef& def = *menu.def;
    const float age = menu.age;
    // Fade-in strength: age 15 gives 0.5 and 30 or more gives 1. Menus without the flag start at
    // full strength.
    const float M = def.has(flag::kFadeIn) ? clamp01(age / 30.0f) : 1.0f;
    // Cut to a whole number so the rows step evenly: a line height of 33 at scale 0.5 gives 16.
    const float row = std::trunc(def.line_scale * float(p.fonts.line_height(kBig)));
    const std::size_t n = menu.len();
    const bool parch = def.has(flag::kParchment);
    const auto own_or_parch = parch ? font::FontTexture::Parch : font::FontTexture::Own;

    // The panel is centred on x 256, so a width of 400 starts at 56. The title and the note hang
    // from its top edge and are drawn only when there is a panel.
    if (def.panel) {
        const font::Colour white = Colour::white(M);
        p.image_sized("SCROLL_A", 0, white, 256.0f - def.panel->width / 2.0f, def.panel->top, def.panel->width,
                      def.panel->height);
        if (def.title)
            p.draw.text(p.fonts, TextStyle::make(kBig, white, def.title_scale).with_texture(own_or_parch), *def.title,
                        -256.0f, def.panel->top + 58.0f);
        if (menu.note) {
            const auto lines = wrap(font32_text(*menu.note), 34);
            for (std::size_t i = 0; i < lines.size(); ++i)
                p.draw.text(p.fonts, TextStyle::make(kBig, white, 0.55f).with_texture(own_or_parch), lines[i], -256.0f,
                            def.panel->top + 104.0f + 18.0f * float(i));
        }
    }
    if (def.has(flag::kLogo)) {
        // Five frames of 8 units each: age 20 gives 2.5, hence frame 2, and age 40 starts over at
        // 0.
        const auto frame =
            std::uint16_t(std::uint32_t(std::trunc(std::min(std::max(age * 0.125f, 0.0f), 65535.0f))) % 5);
        p.image_sized("LOGO_BURN1", frame, Colour::white(M), 290, 142, 224, 172);
    }

    // The full height, extras included, is needed before the first row is placed, because a
    // centred menu starts half of it above its middle.
    float total = 0.0f;
    for (std::size_t i = 0; i < n; ++i) total += row + menu.extra(i);
    // The sign of y picks the rule: zero or more is the top edge, -1 centres the rows on 192, and
    // any other negative centres them on its absolute value. With y = -200 and a total of 100 the
    // top is 150.
    float top = 0.0f;
    if (def.y >= 0.0f)
        top = def.y;
    else if (def.y == -1.0f)
        top = 192.0f - std::trunc(total / 2.0f);
    else
        top = -def.y - std::trunc(total / 2.0f);
    // A negative x stands for a centre line at its absolute value, so subtracting the shift moves
    // the text right: -256 with a shift of 10 centres on 266. Left-aligned menus ignore the shift.
    const float lx = def.x >= 0.0f ? def.x : def.x - menu.shift;

    // The box leaves equal margins left and right: with lx at 100 it runs from 76 to 436.
    if (def.has(flag::kDarkBox))
        p.draw.fill(lx - 24.0f, top - 6.0f, 512.0f - 2.0f * (lx - 24.0f), total + 12.0f,
                    Colour::bytes(0, 0, 0, 0.6f * M));

    // Between ages 10 and 22 the burn frame climbs from 0 to 5, one every 2 units: age 15 gives 2.
    // Outside that span burn stays empty and the rows use their usual look.
    std::optional<std::uint8_t> burn;
    if (def.has(flag::kBurnIn) && age >= 10.0f && age < 22.0f)
        burn = std::uint8_t(std::trunc(std::min(255.0f, std::max(0.0f, (age - 10.0f) * 0.5f))));

    // The row check is required, as arrow_pose() can't handle an empty menu.
    if (def.has(flag::ARROW) && n > 0) {
        float le = lx;
        // For centred labels the arrow goes left of the widest one, so it keeps its x while moving
        // between rows. Only the part before a tab is measured. With a centre of 256 and a widest
        // label of 101, the left edge is 206.
        if (lx < 0.0f) {
            float widest = 0.0f;
            for (std::size_t i = 0; i < n; ++i) {
                const std::string_view l = menu.label(i);
                widest = std::max(widest, p.fonts.width(kBig, l.substr(0, l.find('\t')), def.line_scale));
            }
            le = -lx - std::trunc(widest / 2.0f);
        }
        const auto [tip, spin] = menu.arrow_pose(top, row, le);
        // The image's corner is placed 96 left of and 40 above the tip. Without the arrow resource
        // a flat marker is centred on the tip instead, and the spin goes unused.
        if (p.arrow) {
            const font::UiImage img{p.arrow->show(tip, spin),
                                    {float(menu_arrow::kImageWidth), float(menu_arrow::kImageHeight)}};
            p.draw.image(img, Colour::white(), tip.x - 96.0f, tip.y - 40.0f, menu_arrow::kShownWidth,
                         menu_arrow::kShownHeight);
        } else {
            p.image_sized("MENU_MARKER", 0, Colour::white(M), tip.x - 12.0f, tip.y - 12.0f, 24, 24);
        }
    }

    // The same curve as pulse(), run on the menu's age, for the glow of the chosen row.
    const float m = mod85(age);
    const float pl = m > 80.0f ? 0.5f : 0.5f + 0.5f * (m <= 40.0f ? m / 40.0f : (80.0f - m) / 40.0f);
    float y = top;
    for (std::size_t i = 0; i < n; ++i) {
        const std::string_view text = menu.label(i);
        // A tab splits a row into a label and a value drawn 220 to its right. Without one, the
        // whole text is the label and there is no value.
        const std::size_t tab = text.find('\t');
        const std::string_view label = text.substr(0, tab);
        const std::optional<std::string_view> value =
            tab == std::string_view::npos ? std::nullopt : std::optional(text.substr(tab + 1));
        // Disabled rows are drawn at half strength, on top of any fade-in.
        const float a = menu.enabled(i) ? M : M / 2.0f;
        // The chosen row is drawn twice: a pulsing glow first, then solid white over it. The other
        // way round, the glow would lie over the letters.
        if (i == menu.cursor) {
            p.draw.text(p.fonts, TextStyle::make(kBig, bytes3(def.cursor_colour, pl * a), def.line_scale).glowing(),
                        label, lx, y);
            p.draw.text(p.fonts, TextStyle::make(kBig, Colour::white(a), def.line_scale), label, lx, y);
            if (value)
                p.draw.text(p.fonts, TextStyle::make(kBig, Colour::white(a), def.line_scale), *value, lx + 220.0f, y);
        } else {
            TextStyle s = TextStyle::make(kBig, bytes3(def.text_colour, a), def.line_scale);
            // Burning wins over parchment while it lasts. Only the label changes texture; the
            // value keeps the plain text colour.
            if (burn)
                s = s.with_texture(font::FontTexture::Gar, *burn);
            else if (parch)
                s = TextStyle::make(kBig, Colour::white(a), def.line_scale).with_texture(font::FontTexture::Parch);
            p.draw.text(p.fonts, s, label, lx, y);
            if (value)
                p.draw.text(p.fonts, TextStyle::make(kBig, bytes3(def.text_colour, a), def.line_scale), *value,
                            lx + 220.0f, y);
        }
        const Item it = menu.item(i);
        if (it.kind == ItemKind::Volume) {
            // The item's a selects the setting: 0 is the master volume, 1 the music, and anything
            // else the effects.
            const float v = it.a == 0 ? options.master_volume : it.a == 1 ? options.music : options.sfx;
            // The bar stands one row below its label, so it is extra(i) that keeps the next row
            // clear of it.
            const float ys = y + row;
            // A volume of 0.5 fills 132 of the 264, and silence still leaves a sliver 1 wide. The
            // slider's place follows from this same length.
            const float fill = std::trunc(std::max(v * 264.0f, 1.0f));
            const Colour sa = Colour::white(i == menu.cursor ? M : 0.6f * M);
            p.image("MARKER_LEFT", sa, lx - 52.0f, ys);
            p.image("MARKER_RIGHT", sa, lx + 240.0f, ys);
            p.image_sized("EMPTY_BAR", 0, sa, lx, ys + 11.0f, 264, 32);
            p.image_sized("PINK_BAR", 0, sa, lx, ys + 15.0f, fill, 32);
            p.image("SLIDER", sa, lx + fill - 20.0f, ys + 2.0f);
        }
        // Must stay the same step as in the total above and in arrow_pose(), or the arrow and the
        // box drift away from the rows.
        y += row + menu.extra(i);
    }

    if (def.has(flag::kPrompts)) {
        const TextStyle s = TextStyle::make(kBig, Colour::white(M), 0.667f).with_texture(own_or_parch);
        // text() returns the drawn width, which places the button left of the centred word: a
        // width of 40 puts it at 170 - 20 - 25 = 125.
        const float wb = p.draw.text(p.fonts, s, "Back", -170.0f, 304.0f);
        p.image_sized("BUTTON_TRI", 0, Colour::white(M), 170.0f - std::trunc(wb / 2.0f) - 25.0f, 304, 21, 21);
        const float ws = p.draw.text(p.fonts, s, "Select", -340.0f, 304.0f);
        p.image_sized("BUTTON_X", 0, Colour::white(M), 340.0f - std::trunc(ws / 2.0f) - 25.0f, 304, 21, 21);
    }
}

// The strings are numbered from one and choice from zero, so choice 0 reads the group CONTROLS1.
void style_labels(Painter& p, const Strings& strings, std::uint32_t choice) {
    p.image("CONTROLER_1", Colour::white(), 96, 104);
    p.image("CONTROLER_2", Colour::white(), 352, 104);
    p.image("CONTROLER_3", Colour::white(), 128, 232);
    const std::string group = fmt::format("CONTROLS{}", std::uint64_t(choice) + 1);
    const TextStyle style = TextStyle::make(kInitials, kStyleLabelColour, kStyleLabelScale);
    const float h = std::trunc(float(p.fonts.line_height(kInitials)) * kStyleLabelScale) + 2.0f;
    for (std::size_t i = 0; i < kStyleLabels.size(); ++i) {
        const std::optional<std::string> text = strings.get(group, i);
        // A missing string leaves its place blank without moving the other labels.
        if (!text) continue;
        std::vector<std::string_view> pieces;
        // The "<=" lets empty text and the part after a final newline count as a piece, so blank
        // lines keep their height. After the last piece, at becomes size + 1 and the loop ends.
        for (std::size_t at = 0; at <= text->size();) {
            const std::size_t end = std::min(text->find('\n', at), text->size());
            std::string_view piece = std::string_view(*text).substr(at, end - at);
            // Trailing blanks would count in the width and push the label off its anchor.
            while (!piece.empty() && (piece.back() == ' ' || piece.back() == '\t' || piece.back() == '\r'))
                piece.remove_suffix(1);
            pieces.push_back(piece);
            at = end + 1;
        }
        float widest = 0.0f;
        for (std::string_view piece : pieces)
            widest = std::max(widest, p.fonts.width(kInitials, piece, kStyleLabelScale));
        const float half = std::trunc(widest / 2.0f);
        const StyleLabel& at = kStyleLabels[i];
        // Turns the anchor into the block's centre. An End label at -125 with a widest line of 60
        // has its right edge at 131 and its centre at 101; a Start label grows to the right
        // instead. The negated value passed below asks for centred text.
        const float cx = at.ax + 256.0f + (at.align == Align::End ? -half : at.align == Align::Start ? half : 0.0f);
        // ay is the block's middle, so two lines with a step of 14 start 14 above it.
        const float top = at.ay - std::trunc(float(pieces.size()) * h * 0.5f);
        for (std::size_t j = 0; j < pieces.size(); ++j) p.draw.text(p.fonts, style, pieces[j], -cx, top + h * float(j));
    }
}

namespace {

// The lobby's two lines under the columns: the invite or the game's state,
// and what everyone waits for.
void lobby_lines(Painter& p, const Frontend& fe, const online::Online& o) {
    // An empty column doesn't hold anyone up; only a taken one that isn't ready does.
    const bool all_ready =
        std::all_of(fe.columns.begin(), fe.columns.end(), [](const auto& c) { return !c || c->ready; });
    std::string first, second;
    if (o.host) {
        first = !o.invite  ? std::string("Getting the invite code...")
                : o.copied ? std::string("Invite code copied, paste it to your friends (C copies it again)")
                           : fmt::format("Invite code {}", *o.invite);
        second = all_ready ? "Everyone's ready, press Start to begin" : "Waiting for everyone to be ready";
    } else if (o.joined_late) {
        first = "The game is under way, you join at the tower";
        second = all_ready ? "Waiting for the party to reach the tower" : "Pick your hero";
    } else {
        first = "Online game";
        second = all_ready ? "Waiting for the host to start" : "Pick your hero";
    }
    // Friends behind home routers cannot come in without a relay: say why there is none.
    if (o.host && !o.relay_failures.empty())
        centred_lines(p, fmt::format("No relay: {}", online::clean_text(o.relay_failures.front())), 298.0f, GREY);
    centred_lines(p, first, 328.0f, Colour::white());
    centred_lines(p, second, 358.0f, PURPLE);
}

// While this machine's screen shows another player's own camera: whose it is.
std::optional<std::string> watching_line(const engine::World& world, const online::Online& o) {
    // Gives a line only when cameras are per hero, both slots are known and the one shown isn't
    // this player's own.
    const auto* camera = world.get_resource<play_camera::PlayCamera>();
    if (!camera || !camera->per_hero() || !o.my_slot || !camera->screen || *camera->screen == *o.my_slot)
        return std::nullopt;
    const auto* party = world.get_resource<party::Party>();
    // The slot shown may have no member, in which case slot 1 reads "Player 2".
    const party::Member* m = party ? party->get(*camera->screen) : nullptr;
    std::string who = m ? m->name : fmt::format("Player {}", *camera->screen + 1);
    std::replace(who.begin(), who.end(), '_', ' ');
    return fmt::format("Watching {}  (L / R for another player)", who);
}

}  // namespace

// Runs once the fonts, pictures, strings, 2D layer, images and options are all present, and draws
// nothing before that. The screen goes first, then the notice, then the open menu, so a menu
// covers what is under it. The arrow is optional, and draw_menu() copes without it.
void draw(engine::World& world) {
    auto* fonts = world.get_resource<font::GameFonts>();
    auto* ui = world.get_resource_mut<font::UiTextures>();
    auto* strings = world.get_resource<Strings>();
    auto* draw2d = world.get_resource_mut<font::Draw2d>();
    auto* images = world.get_resource_mut<engine::Assets<engine::Image>>();
    const auto* options = world.get_resource<options::GameOptions>();
    if (!fonts || !ui || !strings || !draw2d || !images || !options) return;
    const Frontend& fe = world.resource<Frontend>();
    Painter p{*draw2d, *fonts, *ui, *images, world.get_resource_mut<menu_arrow::MenuArrow>()};
    const float t = fe.screen_time;
    switch (fe.screen) {
        case Screen::Title:
            title(p, t);
            if (fe.menus.empty()) p.draw.shimmer(*fonts, kBig, "Press Start", 1.0f, -256.0f, 320.0f, PURPLE, pulse(t));
            break;
        case Screen::Connecting:
            title(p, t);
            if (const auto* failed = world.get_resource<online::OnlineFailed>()) {
                centred_lines(p, fmt::format("Couldn't go online, {}", online::clean_text(failed->text)), 300.0f,
                              Colour::white());
                centred_lines(p, "Press A to go back", 350.0f, GREY);
            } else {
                // Opening covers the time before an Online resource exists; after that its host
                // flag decides the wording.
                const bool hosting = world.has_resource<online::Opening>() ||
                                     (world.has_resource<online::Online>() && world.resource<online::Online>().host);
                p.draw.shimmer(*fonts, kBig, hosting ? "Creating the game..." : "Joining the game...", 1.0f, -256.0f,
                               304.0f, PURPLE, pulse(t));
                centred_lines(p, "Press B to cancel", 350.0f, GREY);
            }
            break;
        case Screen::LoadingSelect:
        case Screen::LoadingGame: {
            if (fe.screen == Screen::LoadingSelect)
                title(p, t);
            else
                p.image_sized("TRANSITION_SCREEN", 0, Colour::white(), 0, 0, 512, 384);
            p.draw.shimmer(*fonts, kBig, "Loading...", 1.0f, -256.0f, 320.0f, PURPLE, pulse(t));
            break;
        }
        case Screen::GameOver: {
            const std::string text = strings->get("GAME_OVER", 0).value_or("GAME OVER");
            const float w = fonts->width(kBig, text, 2.0f);
            // One more character appears every 8 units after 60, up to nine: t = 92 gives 4, hence
            // "GAME".
            const auto k = std::size_t(std::min(9.0f, std::max(0.0f, std::floor((t - 60.0f) * 0.125f))));
            std::size_t cut = 0;  // k characters, not bytes
            for (std::size_t chars = 0; cut < text.size() && chars < k; ++chars) {
                // Bytes of the form 10xxxxxx continue a UTF-8 character, so they are taken along
                // with its first byte and a character is never cut in half.
                ++cut;
                while (cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) ++cut;
            }
            // Placed by the width of the full text, so the letters already shown stay put while
            // the rest appear.
            if (k > 0)
                p.draw.text(*fonts, TextStyle::make(kBig, Colour::white(), 2.0f), std::string_view(text).substr(0, cut),
                            256.0f - std::trunc(w / 2.0f), 120.0f);
            break;
        }
        case Screen::Select:
            if (const auto* stats = world.get_resource<ClassStats>()) select_screen(p, fe, strings, *stats);
            // The lobby's lines are left out when the select screen was opened over a running
            // game.
            if (const auto* o = world.get_resource<online::Online>(); o && !fe.select_over_game) lobby_lines(p, fe, *o);
            break;
        case Screen::Playing:
            if (const auto* o = world.get_resource<online::Online>()) {
                for (std::size_t i = 0; i < o->notices.size(); ++i)
                    centred_lines(p, o->notices[i].first, 60.0f + 16.0f * float(i), Colour::white());
                if (auto line = watching_line(world, *o)) centred_lines(p, *line, 350.0f, Colour::white());
            }
            break;
        default: break;
    }
    if (fe.notice && (fe.screen == Screen::Title || fe.screen == Screen::GameOver || fe.screen == Screen::Select))
        centred_lines(p, fe.notice->first, 364.0f, Colour::white());
    // A message box in play covers the open menu, which stays open under it.
    const auto* box = world.get_resource<message_box::MessageBox>();
    if (!fe.menus.empty() && !(fe.screen == Screen::Playing && box && box->is_open())) {
        // Menus form a stack, and just the last one opened is drawn.
        const Menu& top = fe.menus.back();
        draw_menu(p, top, *options);
        if (top.page_kind == kStylePage) style_labels(p, *strings, fe.style_choice);
    }
}

// The nodes start hidden and without a size; show_backdrop() finds them by their marker components
// and gives them both size and visibility.
void spawn_backdrop(engine::World& world) {
    auto black = [] {
        engine::UiNode n;
        n.background = {0.0f, 0.0f, 0.0f, 1.0f};
        n.z_index = 99;
        n.ignore_picking = true;
        return n;
    };
    world.spawn(black(), Backdrop{}, engine::Visibility::Hidden);
    world.spawn(black(), SideBar{false}, engine::Visibility::Hidden);
    world.spawn(black(), SideBar{true}, engine::Visibility::Hidden);
}

void show_backdrop(engine::World& world) {
    const Frontend& fe = world.resource<Frontend>();
    glm::vec2 window{0.0f};
    // The physical size is preferred, and the plain size is used while the physical width is still
    // zero.
    if (const auto* w = world.get_resource<engine::Window>())
        window = glm::vec2(w->physical_size.x ? w->physical_size : w->size);
    // Half of what a 4:3 picture leaves free: at 1920 by 1080 the picture is 1440 wide and each
    // bar 240. A window narrower than 4:3, or one without height, gets no bars.
    const float bar = window.y > 0.0f ? std::max((window.x - window.y * 512.0f / 384.0f) / 2.0f, 0.0f) : 0.0f;
    const bool backdrop = fe.full_screen();
    const bool bars = fe.covers_sides() && bar > 0.0f;
    world.query<engine::UiNode, engine::Visibility, const Backdrop>().each(
        [&](engine::UiNode& n, engine::Visibility& v, const Backdrop&) {
            // Sized even while hidden, so it already fits the window when it is shown.
            n.size = window;
            v = backdrop ? engine::Visibility::Inherited : engine::Visibility::Hidden;
        });
    world.query<engine::UiNode, engine::Visibility, const SideBar>().each(
        [&](engine::UiNode& n, engine::Visibility& v, const SideBar& side) {
            n.size = {bar, window.y};
            // At 1920 wide with bars of 240, the right one starts at 1680.
            n.position = {side.right ? window.x - bar : 0.0f, 0.0f};
            v = bars ? engine::Visibility::Inherited : engine::Visibility::Hidden;
        });
}

// Tells whether the window title may carry a level's name. The select screen counts only when it
// was opened over a game; screens not listed here count as being in one.
bool names_level(const Frontend& fe) {
    switch (fe.screen) {
        case Screen::Title:
        case Screen::Connecting:
        case Screen::LoadingSelect:
        case Screen::Intro: return false;
        case Screen::Select: return fe.select_over_game;
        default: return true;
    }
}

void window_title(engine::World& world) {
    const auto* window = world.get_resource<engine::Window>();
    const auto* stats = world.get_resource<world::CurrentLevelStats>();
    if (!window || !stats) return;
    const bool level = names_level(world.resource<Frontend>());
    // Compared in place: a frame whose title stands allocates nothing.
    const std::string_view now = window->title, game = install::kGameName;
    // The size is compared first, which keeps the substr within bounds. The test spells out the
    // form level_title() must return; if the two differed, the title would be written again on
    // each call.
    const bool right = level ? now.size() == game.size() + 3 + stats->name.size() && now.starts_with(game) &&
                                   now.substr(game.size(), 3) == " - " && now.ends_with(stats->name)
                             : now == game;
    if (!right)
        world.resource_mut<engine::Window>().title = level ? world::level_title(stats->name) : std::string(game);
}

}  // namespace wux::frontend
