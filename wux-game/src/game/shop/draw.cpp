// Drawing the between-levels screen: four panels side by side, one per
// party slot, each showing its hero's stage.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "formats/bytes.hpp"
#include "formats/detmath.hpp"
#include "game/shop/shop.hpp"

namespace wux::shop {

namespace {

using font::Colour;
using player_state::PlayerState;

// The number given to the font tables and text styles for the text on this screen. The lines
// helper reads its line height from the same font.
constexpr std::uint32_t kFont = 6;
using detmath::kPi;

// Tint handed to shimmer for glowing text. White or a caller's colour is used when the same text
// is not glowing.
const Colour kGlow = Colour::bytes(130, 0, 234);
const Colour kBlack = Colour::bytes(0, 0, 0);
// Tints of the S4 strip at the foot of a panel, indexed by party slot, for slots that have a
// member. A slot without one takes its tint from kEmpty at the same index.
constexpr std::array<std::array<std::uint8_t, 3>, 4> kOccupied = {
    {{120, 120, 0}, {30, 30, 120}, {120, 0, 0}, {0, 100, 0}}};
constexpr std::array<std::array<std::uint8_t, 3>, 4> kEmpty = {
    {{90, 90, 30}, {30, 30, 105}, {100, 40, 40}, {30, 75, 30}}};
// The colour codes for which a SHOP_TOP_ picture is asked by name. Any other code falls back to
// YEL in draw.
constexpr std::array<std::string_view, 4> kColourCodes = {"YEL", "BLU", "RED", "GRE"};

// Bundles what the drawing functions need for one frame. It holds references and a borrowed
// pointer, so it must not outlive the draw_screen call that builds it. The ui pointer may be null,
// and glow_value is shared by all glowing text so that the panels pulse in step.
struct Paint {
    font::Draw2d& draw;
    const font::GameFonts& fonts;
    font::UiTextures& shop;
    font::UiTextures* ui;
    engine::Assets<engine::Image>& images;
    float glow_value = 0.5f;

    // The shop's own textures win over the general UI textures when both have the name. A name
    // found in neither gives an empty result, and image, sized, heap and the inventory's place
    // then draw nothing.
    std::optional<font::UiImage> find(std::string_view name) {
        if (auto img = shop.get(name, images)) return img;
        if (ui) return ui->get(name, images);
        return std::nullopt;
    }
    void image(std::string_view name, Colour c, float x, float y) {
        if (auto img = find(name)) draw.image(*img, c, x, y, img->size.x, img->size.y);
    }
    void sized(std::string_view name, Colour c, float x, float y, float w, float h) {
        if (auto img = find(name)) draw.image(*img, c, x, y, w, h);
    }
    float text(std::string_view t, float x, float y, float scale, Colour c) {
        return draw.text(fonts, font::TextStyle::make(kFont, c, scale), t, x, y);
    }
    void glow(std::string_view t, float x, float y, float scale) {
        draw.shimmer(fonts, kFont, t, scale, x, y, kGlow, glow_value);
    }
    void either(bool glowing, std::string_view t, float x, float y, float scale, Colour c = Colour::white()) {
        if (glowing)
            glow(t, x, y, scale);
        else
            text(t, x, y, scale, c);
    }
    // The middle of the panel is passed as a negative x, -64 for column 0 and -192 for column 1,
    // while left-edge positions are passed as positive values. The stats, final and list panels
    // follow the same sign rule for centred text, so keep the minus when moving things.
    void title(std::string_view t, std::size_t column) {
        text(t, -(64.0f + 128.0f * float(column)), 8.0f, 0.45f, kBlack);
    }
    // Splits the text at newlines and draws one row per piece, stopping after 16 rows. The row
    // height is truncated to whole units, with 32 as the base height when the font is not loaded.
    void lines(bool glowing, Colour c, std::string_view t, float scale, float x, float y) {
        const float height =
            fonts.get(kFont) ? std::trunc(float(fonts.line_height(kFont)) * scale) : std::trunc(32.0f * scale);
        std::size_t n = 0, start = 0;
        while (n < 16 && start <= t.size()) {
            // When no newline is left, find returns npos, which min turns into the text's end. A
            // trailing newline therefore still yields one last empty row, and the break below ends
            // the loop.
            const std::size_t end = std::min(t.find('\n', start), t.size());
            either(glowing, t.substr(start, end - start), x, y + height * float(n), scale, c);
            ++n;
            if (end == t.size()) break;
            start = end + 1;
        }
    }
    // The value of text_x also selects the layout. Exactly 32 adds a leading space and lowers the
    // word by 3, as the tally page wants, and the other pages pass 40. A new offset gets the
    // second form.
    void prompt(float left, float y, float size, float text_x) {
        sized("BUTTON_X", Colour::white(), left + 16.0f, y, size, size);
        glow(text_x == 32.0f ? " Continue" : "Continue", left + text_x, y + (text_x == 32.0f ? 3.0f : 0.0f), 0.5f);
    }
    void heap(std::string_view name, float x, float h) {
        auto img = find(name);
        if (!img) return;
        // Limiting h to the picture's height keeps the source rectangle inside the picture. The
        // heap's foot stays at y 320, so a height of 50 shows the top 50 rows of the picture
        // starting at y 270.
        h = std::clamp(h, 0.0f, img->size.y);
        if (h <= 0.0f) return;
        draw.image_source(*img, Colour::white(), x, 320.0f - h, img->size.x, h, {0.0f, 0.0f}, {img->size.x, h});
    }
};

// Turns a fade amount, where 0 is opaque, into an alpha. A fade of 160 gives 0.375, and 255 still
// leaves about 0.004, because the divisor is 256.
float alpha_of(float f) { return std::clamp(1.0f - f / 256.0f, 0.0f, 1.0f); }

// Drops the fraction instead of rounding, so 149.9 is shown as 149.
std::string whole(float v) { return fmt::format("{}", std::int64_t(std::trunc(v))); }

void draw_tally(Paint& p, const Slot& s, float left, std::size_t column) {
    static constexpr std::array<std::string_view, 3> kLabels = {"Gold", "Kills", "Exp."};
    for (std::size_t r = 0; r < 3; ++r) {
        // The rising value is a position in tally.order, not a row number, so it has to go through
        // order before it is compared with the row. With order {2, 0, 1} and rising 0, the Exp.
        // row glows.
        const bool rising = s.tally.rising && s.tally.order[*s.tally.rising] == r;
        p.either(rising, fmt::format("{}: {}", kLabels[r], s.tally.counts[r]), left + 16.0f, 32.0f + 20.0f * float(r),
                 0.5f);
    }
    // An empty rising means that no count is still going up, and the prompt waits for that.
    if (!s.tally.rising) p.prompt(left, 89.0f, 20.0f, 32.0f);
    p.title("Stats", column);
}

// Draws both the level-up page and the page after shopping, told apart by page.kind. The slot's
// timer is compared with the times stored in the page, so the reveal keeps no state here.
void draw_stats(Paint& p, const Slot& s, float left, std::size_t column) {
    static constexpr std::array<std::string_view, 4> kNames = {"Strength", "Armor", "Magic", "Speed"};
    const StatsPage& page = s.page;
    const float centre = -(64.0f + 128.0f * float(column));
    const float t = s.timer;
    const bool level_up = page.kind == 0;
    p.either(level_up, fmt::format("Level {}", page.level), centre, 32.0f, 0.75f);
    if (s.rank_title) p.text(*s.rank_title, centre, 64.0f, 0.6f, Colour::white());
    for (std::size_t i = 0; i < 4; ++i) {
        const float y = 96.0f + 20.0f * float(i);
        // The label glows for 60 timer units after its stat changes, while the number switches to
        // the new value at page.time and keeps glowing. With a time of 30, the label glows between
        // 30 and 90, and the number from 30 on.
        const bool fresh = page.changed[i] && t > page.time[i] && t < page.time[i] + 60.0f;
        p.either(fresh, kNames[i], left + 8.0f, y, 0.48f);
        // A stat that did not change stays on its before value in white for as long as the page is
        // up.
        const bool shown = page.changed[i] && t >= page.time[i];
        p.either(shown, whole(shown ? page.after[i] : page.before[i]), left + 88.0f, y, 0.48f);
    }
    if (level_up) {
        // Max health has no changed flag. On a level-up page it is revealed by health_time alone,
        // with the same 60-unit glow on its label as the four stats above.
        const bool fresh = t > page.health_time && t < page.health_time + 60.0f;
        p.either(fresh, "Max", left + 8.0f, 188.0f, 0.48f);
        p.either(fresh, "Health", left + 8.0f, 204.0f, 0.48f);
        const bool shown = t >= page.health_time;
        p.either(shown, whole(shown ? page.health_after : page.health_before), left + 88.0f, 196.0f, 0.48f);
        if (s.magic_title) p.lines(false, Colour::bytes(255, 128, 192), *s.magic_title, 0.45f, centre, 224.0f);
    } else {
        p.text("Max", left + 8.0f, 188.0f, 0.48f, Colour::white());
        p.text("Health", left + 8.0f, 204.0f, 0.48f, Colour::white());
        // Outside a level-up there is nothing to reveal, so the final health is shown from the
        // first frame.
        p.text(whole(page.health_after), left + 88.0f, 196.0f, 0.48f, Colour::white());
    }
    if (t >= page.limit) p.prompt(left, 280.0f, 16.0f, 40.0f);
    p.title("Stats", column);
}

void draw_final(Paint& p, const Slot& s, std::size_t column) {
    const float c = -(64.0f + 128.0f * float(column));
    const float t = s.timer;
    p.glow("Final Stats", c, 32.0f, 0.56f);
    // Playtime is converted to sixtieths of a second, so a day is 5184000, an hour 216000 and a
    // minute 3600. For 93784 seconds this gives 1 day, 2 hours and 3 minutes, and the seconds left
    // over are dropped.
    const double f = double(s.totals.play_seconds) * 60.0;
    const auto days = std::int64_t(f / 5184000.0);
    const auto hours = std::int64_t((f - double(days) * 5184000.0) / 216000.0);
    const auto minutes = std::int64_t((f - double(days) * 5184000.0 - double(hours) * 216000.0) / 3600.0);
    // One block of the final page. The floats paired with the strings are y positions, and time is
    // when the block's values appear.
    struct Group {
        float time;
        std::vector<std::pair<std::string, float>> labels, values;
    };
    const std::array<Group, 4> groups = {
        Group{90.0f, {{"Enemies Killed", 60.0f}}, {{fmt::format("{}", s.totals.kills), 78.0f}}},
        Group{
            150.0f, {{"Generators", 98.0f}, {"Destroyed", 116.0f}}, {{fmt::format("{}", s.totals.generators), 134.0f}}},
        Group{210.0f, {{"Gold Found", 154.0f}}, {{fmt::format("{}", s.totals.gold_found), 172.0f}}},
        Group{270.0f,
              {{"Total Playtime", 192.0f}},
              {{fmt::format("{} Days", days), 210.0f},
               {fmt::format("{} Hours", hours), 228.0f},
               {fmt::format("{} Minutes", minutes), 246.0f}}}};
    // Labels are drawn from the start and glow for 60 units once their group's time has passed.
    // Values are absent until then and glow from there on.
    for (const Group& g : groups) {
        const bool fresh = t > g.time && t < g.time + 60.0f;
        for (const auto& [text, y] : g.labels) p.either(fresh, text, c, y, 0.48f);
        if (t > g.time)
            for (const auto& [text, y] : g.values) p.glow(text, c, y, 0.48f);
    }
    // The last group starts at 270 and its label glows until 330, so the prompt arrives as that
    // glow ends.
    if (t > 329.0f) p.prompt(128.0f * float(column), 280.0f, 16.0f, 40.0f);
    p.title("Stats", column);
}

void draw_list(Paint& p, const ShopScreen& screen, const Slot& s, float left, std::size_t column) {
    const List& l = s.list;
    const float centre = 64.0f + 128.0f * float(column);
    bool above = false, below = false;
    // The positions, skip, flash and marks vectors are given one length by new_list, so testing
    // positions covers all four. Rows from count on are not drawn even though they have positions.
    for (std::size_t i = 0; i < l.count && i < l.positions.size() && i < screen.items.size(); ++i) {
        const ShopItem& item = screen.items[i];
        const float y = l.positions[i];
        const bool skipped = l.skip[i];
        // Rows outside 8 to 288 are not drawn, but a selectable one still lights the arrow on its
        // side. Skipped rows light no arrow, since the cursor would pass over them.
        if (y < 8.0f || y > 288.0f) {
            if (!skipped && y < 72.0f) above = true;
            if (!skipped && y > 224.0f) below = true;
            continue;
        }
        // Between 72 and 224 a row is fully visible, and beyond that it fades with distance. At y
        // 56 the distance is 16, giving a fade of 127 and an alpha of about 0.5. At 32 units past
        // the edge the fade has reached its cap of 255.
        const float distance = y < 72.0f ? 72.0f - y : y > 224.0f ? y - 224.0f : 0.0f;
        float f = std::min(std::trunc(distance * 510.0f / 64.0f), 255.0f);
        // A skipped row inside the clear band is dimmed to an alpha of 0.375, which marks it as
        // not selectable. Outside the band the distance fade alone applies.
        if (distance == 0.0f && skipped) f = 160.0f;
        if (!skipped && distance > 0.0f && f > 0.0f) (y < 72.0f ? above : below) = true;
        const float a = alpha_of(f);
        const Colour colour = l.flash[i] > 0.0f ? Colour::bytes(255, 0, 0, a) : kBlack.with_alpha(a);
        const bool at_cursor = i == l.cursor;
        if (i < screen.has_icon.size() && screen.has_icon[i]) p.image(item.icon, Colour::white(a), left + 20.0f, y);
        if (item.price > 0) {
            // An owned item shows its buying price with the selling price below it, such as B:100
            // and S:75. Otherwise the buying price takes the lower place. Items priced at zero or
            // less get no price text.
            if (l.marks[i] & kOwned) {
                p.either(at_cursor, fmt::format("B:{}", item.price), left + 58.0f, y - 6.0f, 0.5f, colour);
                p.either(at_cursor, fmt::format("S:{}", sale_price(item.price)), left + 58.0f, y + 12.0f, 0.5f, colour);
            } else {
                p.either(at_cursor, fmt::format("B:{}", item.price), left + 58.0f, y + 12.0f, 0.5f, colour);
            }
        }
        if (!item.name.empty()) {
            const bool icon = i < screen.has_icon.size() && screen.has_icon[i];
            // The name moves down to leave room for the icon. Its centre is negated, as for the
            // titles.
            p.lines(at_cursor, colour, item.name, item.text_scale * 0.5f, -centre, y + (icon ? 32.0f : 12.0f));
        }
    }
    if (above) p.image("MORE_UP", Colour::white(), centre - 32.0f, 32.0f);
    if (below) p.image("MORE_DOWN", Colour::white(), centre - 32.0f, 280.0f);
    p.title("Shop", column);
}

// A picture and its resting place: dx counts from the panel's left edge, dy from the top of the
// screen.
struct Piece {
    std::string_view name;
    float dx, dy;
};

// Draws the pictures through place, which handles the opening, resting and closing motion, and
// then the counters, which fade but do not move. The caller must have a party member, because the
// quest progress comes from its record.
void draw_inventory(Paint& p, const Slot& s, const PlayerState& h, float left, std::size_t column) {
    const float t = s.inventory_timer;
    auto place = [&](std::string_view name, float dx, float dy) {
        auto img = p.find(name);
        if (!img) return;
        float x, y, scale, a;
        if (!s.inventory_shown && !s.closing) {
            // Opening: m goes from 0 to 1 over 120 timer units while the piece spirals in from a
            // radius of 60, shrinks from double size and fades in. At t 60, FANGS has turn 22 + 56
            // + 116 = 194, which is step 14 or 84 degrees, with radius 30 and scale 1.75.
            const float m = t / 120.0f;
            const auto turn = std::int64_t(std::trunc(180.0f * m * m * m)) + std::int64_t(dx) + std::int64_t(dy);
            // The remainder in C++ keeps the sign of its left side, so 60 is added before the
            // second remainder to keep the step within 0 to 59. Each step is 6 degrees.
            const float angle = float(((turn % 60) + 60) % 60) * 6.0f * kPi / 180.0f;
            const float r = (1.0f - m) * 60.0f;
            x = std::trunc(left + dx + Det::dcos(angle) * r);
            y = std::trunc(dy + Det::dsin(angle) * r);
            scale = 2.0f - m * m;
            a = alpha_of(std::trunc((1.0f - m * m) * 255.0f));
        } else if (s.closing) {
            // Closing: over 15 units each piece flies away from the point 64, 180 by ten times its
            // distance from it, growing to six times its size as it fades. Halfway, FANGS at 56,
            // 116 is at left + 16, -204.
            const float m = t / 15.0f;
            x = std::trunc(left + (dx - 64.0f) * 10.0f * m + dx);
            y = std::trunc((dy - 180.0f) * 10.0f * m + dy);
            scale = 1.0f + 5.0f * m;
            a = alpha_of(std::trunc(m * 255.0f));
        } else {
            x = left + dx;
            y = dy;
            scale = 1.0f;
            a = 1.0f;
        }
        p.draw.image(*img, Colour::white(a), x, y, img->size.x * scale, img->size.y * scale);
    };
    // The window comes first because the rest lie on it. It also shifts the indexes by one:
    // gargoyle count 0 belongs to entry 1, which is why the counters below read kGargoyle[i + 1].
    static constexpr std::array<Piece, 4> kGargoyle = {
        {{"WINDOW_EMPTY", 0, 0}, {"FANGS", 56, 116}, {"FEATHER", 56, 140}, {"CLAW", 56, 164}}};
    // The order must match quest.crystals and kCrystalNeeded, since one index is used for all
    // three.
    static constexpr std::array<Piece, 8> kCrystals = {{{"ORANGE_CRYSTLE", 6, 200},
                                                        {"RED_CRYSTLE", 6, 216},
                                                        {"PURPLE_CRYSTLE", 6, 232},
                                                        {"CYAN_CRYSTLE", 6, 248},
                                                        {"GREEN_CRYSTLE", 64, 200},
                                                        {"YELLOW_CRYSTLE", 64, 216},
                                                        {"WHITE_CRYSTLE", 64, 232},
                                                        {"BLACK_CRYSTLE", 64, 248}}};
    // The index is the bit number in quest.legendary, so SCIMITAR is tested with mask 2. Bits 0, 6
    // and 8 have no picture, and their blank entries hold the later ones in place.
    static constexpr std::array<Piece, 12> kLegendary = {{{"", 0, 0},
                                                          {"SCIMITAR", 96, 32},
                                                          {"ICE_AX", 76, 32},
                                                          {"LAMP", 94, 58},
                                                          {"BILLOWS", 77, 56},
                                                          {"SOUL_SAVIOR", 98, 82},
                                                          {"", 0, 0},
                                                          {"BOOK", 54, 32},
                                                          {"", 0, 0},
                                                          {"FIRE_SCROLL", 56, 80},
                                                          {"LANTERN", 77, 81},
                                                          {"JAVILIN", 54, 56}}};
    // Here the first value is the mask itself, tested against realms_beaten, so the order of the
    // table is free of bit numbers. Unlike the legendary items, a missing piece has no _EMPTY
    // picture and is left out.
    static constexpr std::array<std::pair<std::uint32_t, Piece>, 8> kBossPieces = {{{0x80, {"LITCH_PIECE", 0, 86}},
                                                                                    {0x4, {"DRAGON_PIECE", 0, 124}},
                                                                                    {0x2, {"CHIMERA_PIECE", 0, 167}},
                                                                                    {0x800, {"PLAGUE_PIECE", 22, 131}},
                                                                                    {0x10, {"DRYDER_PIECE", 0, 106}},
                                                                                    {0x8, {"GENIE_PIECE", 25, 72}},
                                                                                    {0x200, {"YETTI_PIECE", 0, 148}},
                                                                                    {0x400, {"WRAITH_PIECE", 0, 63}}}};
    for (const Piece& piece : kGargoyle) place(piece.name, piece.dx, piece.dy);
    for (const Piece& piece : kCrystals) place(piece.name, piece.dx, piece.dy);
    for (std::size_t i = 0; i < kLegendary.size(); ++i) {
        const Piece& piece = kLegendary[i];
        if (piece.name.empty()) continue;
        if (h.quest.legendary & (1u << i))
            place(piece.name, piece.dx, piece.dy);
        else
            place(fmt::format("{}_EMPTY", piece.name), piece.dx, piece.dy);
    }
    for (const auto& [bit, piece] : kBossPieces)
        if (h.realms_beaten & bit) place(piece.name, piece.dx, piece.dy);

    // Fade for the counters, on the same timer as the pictures. It is linear, where the pictures
    // fade in with the square of m, so halfway through the opening the numbers are at about 0.5
    // and the pictures at 0.25.
    float f = 0.0f;
    if (s.stage == stage::kClosing)
        f = std::trunc(t * 255.0f / 15.0f);
    else if (!s.inventory_shown)
        f = std::trunc((1.0f - t / 120.0f) * 255.0f);
    const Colour white = Colour::white(alpha_of(f));
    // A negative count is shown as the full amount and a larger one is capped, so with 12 needed
    // both -1 and 14 read 12/12. Subtracting the text width ends the count at the anchor, where
    // the slash begins, so the slash stays put as digits are added.
    auto counter = [&](std::int32_t count, std::int32_t needed, float anchor, float y, float scale) {
        const std::string n = fmt::format("{}", count < 0 ? needed : std::min(count, needed));
        p.text(n, anchor - p.fonts.width(kFont, n, scale), y, scale, white);
        p.text(fmt::format("/{}", needed), anchor, y, scale, white);
    };
    static constexpr std::array<std::int32_t, 3> kGargoyleNeeded = {12, 20, 28};
    static constexpr std::array<std::int32_t, 8> kCrystalNeeded = {15, 100, 125, 150, 175, 200, 225, 250};
    for (std::size_t i = 0; i < 3 && i < h.quest.gargoyle.size(); ++i)
        counter(h.quest.gargoyle[i], kGargoyleNeeded[i], left + kGargoyle[i + 1].dx + 30.0f, kGargoyle[i + 1].dy + 2.0f,
                0.5f);
    for (std::size_t i = 0; i < 8 && i < h.quest.crystals.size(); ++i)
        counter(h.quest.crystals[i], kCrystalNeeded[i], left + kCrystals[i].dx + 28.0f, kCrystals[i].dy + 2.0f, 0.35f);
    if (!s.closing) p.prompt(left, 280.0f, 16.0f, 40.0f);
    p.title("Inv", column);
}

// Paints from back to front in separate passes over the four columns: bases, heaps and scrolls,
// borders, top pictures, then the text of the current stage. Merging the passes would change what
// covers what.
void draw(const ShopScreen& screen, const party::Party& party, Paint& p) {
    for (std::size_t k = 0; k < 4; ++k) {
        const float left = 128.0f * float(k);
        const auto& c = party.get(k) ? kOccupied[k] : kEmpty[k];
        p.sized("S3", Colour::white(), left, 304.0f, 128.0f, 16.0f);
        p.sized("S4", Colour::bytes(c[0], c[1], c[2]), left, 320.0f, 128.0f, 64.0f);
        p.sized("S4_FRAME", Colour::white(), left, 320.0f, 128.0f, 64.0f);
    }
    for (std::size_t k = 0; k < 4; ++k) {
        p.image(fmt::format("S1_PLYR{}", k + 1), Colour::white(), 128.0f * float(k), 0.0f);
        p.image(fmt::format("S2_PLYR{}", k + 1), Colour::white(), 128.0f * float(k), 256.0f);
    }
    for (std::size_t k = 0; k < 4; ++k) {
        if (!screen.slots[k]) continue;
        const Slot& s = *screen.slots[k];
        const float left = 128.0f * float(k);
        if (s.stage == stage::kTally) {
            static constexpr std::array<std::string_view, 3> kHeaps = {"SHP_GOLD", "SHP_BONES", "SHP_EXP"};
            // Heaps are drawn in tally order up to the one now rising, so later ones stay hidden
            // until their turn. With nothing rising, all three are shown.
            const std::size_t last = s.tally.rising ? *s.tally.rising : 2;
            for (std::size_t j = 0; j <= last; ++j)
                p.heap(kHeaps[s.tally.order[j]], left, s.tally.shown[s.tally.order[j]]);
        } else if (s.stage == stage::kList) {
            // gold_heap gives at least 20 even for no gold, so the gold is tested here to keep an
            // empty purse from showing a heap. The scroll is painted after the heap and so lies
            // over it.
            if (const party::Member* m = party.get(k); m && m->record.gold > 0) p.heap("SHP_GOLD", left, s.list.heap);
            p.image("SHOP_SCROLL_1", Colour::white(), left, 0.0f);
            p.image("SHOP_SCROLL_2", Colour::white(), left, 256.0f);
        }
    }
    for (std::size_t k = 0; k < 4; ++k) {
        p.image("S1_BORDER", Colour::white(), 128.0f * float(k), 0.0f);
        p.image("S2_BORDER", Colour::white(), 128.0f * float(k), 256.0f);
    }
    for (std::size_t k = 0; k < 4; ++k) {
        const party::Member* m = party.get(k);
        if (!m) continue;
        // A variant shorter than three characters is simply taken whole by substr. A variant
        // starting with "blu" gives BLU, and an unlisted code uses the yellow top.
        const std::string up = ascii_upper(std::string_view(m->variant).substr(0, 3));
        const bool known = std::find(kColourCodes.begin(), kColourCodes.end(), up) != kColourCodes.end();
        p.image(fmt::format("SHOP_TOP_{}", known ? up : "YEL"), Colour::white(), 128.0f * float(k) + 32.0f, 0.0f);
    }
    for (std::size_t k = 0; k < 4; ++k) {
        if (!screen.slots[k]) continue;
        const Slot& s = *screen.slots[k];
        const float left = 128.0f * float(k);
        switch (s.stage) {
            case stage::kTally: draw_tally(p, s, left, k); break;
            case stage::kLevelUp:
            case stage::kAfterShopping: draw_stats(p, s, left, k); break;
            case stage::kFinal: draw_final(p, s, k); break;
            case stage::kList: draw_list(p, screen, s, left, k); break;
            case stage::kInventory:
            case stage::kClosing:
                // The other stages draw from the slot alone, but the inventory needs the hero's
                // record, so a slot without a member is passed over.
                if (const party::Member* m = party.get(k)) draw_inventory(p, s, m->record, left, k);
                break;
            default: break;
        }
    }
}

}  // namespace

// A triangle wave with a period of 85: it climbs from 0.5 to 1 over 40 units, falls back over the
// next 40 and rests for the last 5. A clock of 105 wraps to 20 and gives 0.75. Since fmod keeps
// the sign of its input, negative clocks are shifted up by one period.
float glow(float clock) {
    float t = std::fmod(clock, 85.0f);
    if (t < 0.0f) t += 85.0f;
    const float s = t <= 40.0f ? t / 40.0f : t <= 80.0f ? (80.0f - t) / 40.0f : 0.0f;
    return 0.5f + 0.5f * s;
}

void draw_screen(engine::World& world) {
    const auto* screen = world.get_resource<ShopScreen>();
    const auto* fonts = world.get_resource<font::GameFonts>();
    auto* textures = world.get_resource_mut<ShopTextures>();
    auto* party = world.get_resource<party::Party>();
    auto* draw2d = world.get_resource_mut<font::Draw2d>();
    auto* images = world.get_resource_mut<engine::Assets<engine::Image>>();
    // A closed shop or a missing resource draws nothing. The general UI textures are not tested
    // here because Paint::find can do without them.
    if (!screen || !screen->is_open() || !fonts || !textures || !party || !draw2d || !images) return;
    Paint p{*draw2d, *fonts, textures->ui, world.get_resource_mut<font::UiTextures>(), *images, glow(screen->clock)};
    draw(*screen, *party, p);
}

}  // namespace wux::shop
