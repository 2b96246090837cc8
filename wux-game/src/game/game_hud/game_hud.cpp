/*
 * Draws the in-game panels along the bottom of the screen, one for each of four slots, and the
 * hourglass for stopped time or a level's time limit. Each frame Draw first compares the party's
 * records with what it remembers per slot, which starts flashes and notices, and then queues
 * pictures and texts in the shared Draw2d. When first-person panes are in use, a panel is still
 * drawn at its usual place, and PanelPlace then moves the entries just queued into the player's
 * pane. The turbo meter and the timers change their state as they are drawn, so they must run once
 * per panel and frame. DrawHourglass keeps its own memory of the running powers and also controls
 * the hourglass sound, even on frames where nothing of it is drawn.
 */
#include "game/game_hud/game_hud.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "engine/input/input.hpp"
#include "engine/render/warm.hpp"
#include "engine/time.hpp"
#include "formats/bytes.hpp"
#include "formats/detmath.hpp"
#include "game/audio/audio.hpp"
#include "game/camera/camera.hpp"
#include "game/exits/secret_realm.hpp"
#include "game/play_camera/play_camera.hpp"
#include "game/critters/critters.hpp"
#include "game/frontend/frontend.hpp"
#include "game/shop/shop.hpp"
#include "game/level/level.hpp"
#include "game/online/online.hpp"
#include "game/options/options.hpp"
#include "game/party/party.hpp"
#include "game/player/player.hpp"
#include "game/population/population.hpp"
#include "game/quest/quest.hpp"

namespace wux::game_hud {

namespace {

using font::Colour;
using font::TextStyle;

constexpr std::uint32_t kHiFont = 1, kScore = 4, kInitials = 7;
constexpr std::uint8_t kSecretRealm = 12;
// Runestones are counted from 0, so the thirteenth is number 12. It has its own picture and place,
// apart from the row of twelve.
constexpr std::size_t kRune13 = 12;
// Notice ids fall into ranges: 0 to 8 are crystals, 256 to 258 the three pieces, and kCoinNotice
// up to but not including this value are coins.
constexpr std::uint16_t kCoinNoticeEnd = 768;
constexpr std::uint32_t kMostCoinsShown = 32767;
// The turbo bar's gleam pictures, TRBO_GLEEM1 to 5, shown up and back down when it fills.
constexpr int kGleams = 5;

// bright colours the texts. dark_a tints an empty plate, dark_b the plate of a player who is
// waiting or whose hero is out.
struct ColourRow {
    std::array<std::uint8_t, 3> bright, dark_a, dark_b;
};
// Indexed by the slot for an empty panel, but by colour_index of the hero's variant for a
// member's, so row order must agree with that function.
constexpr std::array<ColourRow, 4> kColours = {{
    {{255, 255, 128}, {90, 90, 30}, {120, 120, 0}},
    {{135, 206, 235}, {30, 30, 105}, {30, 30, 120}},
    {{255, 192, 224}, {100, 40, 40}, {120, 0, 0}},
    {{128, 255, 128}, {30, 75, 30}, {0, 100, 0}},
}};
constexpr std::array<std::string_view, 4> kRuneColours = {"BLU", "RED", "YEL", "GRE"};
struct RealmKey {
    std::uint32_t bit;
    std::string_view colour;
};
// A key's position in this table is also its place in the row on screen; the bit is tested against
// the realms the hero has beaten. Colours repeat, so the bit and not the colour identifies a
// realm.
constexpr std::array<RealmKey, 8> kRealmKeys = {{{0x2000, "BLU"},
                                                 {0x80, "RED"},
                                                 {0x4, "YEL"},
                                                 {0x2, "GRE"},
                                                 {0x800, "GRE"},
                                                 {0x10, "RED"},
                                                 {0x8, "YEL"},
                                                 {0x200, "BLU"}}};
constexpr std::array<std::string_view, 9> kCrystals = {"TOW", "ORA", "RED", "PUR", "BLU", "GRE", "YEL", "WHI", "BLA"};
constexpr std::array<std::int32_t, 9> kCrystalTotals = {0, 15, 100, 125, 150, 175, 200, 225, 250};
constexpr std::array<std::string_view, 3> kPieces = {"FANGS", "FEATHERS", "CLAWS"};
constexpr std::array<std::int32_t, 3> kPieceTotals = {12, 20, 28};

Colour bytes3(const std::array<std::uint8_t, 3>& c, float a = 1.0f) { return Colour::bytes(c[0], c[1], c[2], a); }

struct Painter {
    font::Draw2d& draw;
    const font::GameFonts& fonts;
    font::UiTextures& ui;
    engine::Assets<engine::Image>& images;

    // The picture at its own size, or w x h.
    void image(std::string_view name, Colour c, float x, float y, std::optional<glm::vec2> size = std::nullopt) {
        // A picture that cannot be had is skipped, and the rest of the panel is still drawn.
        if (auto img = ui.get(name, images)) {
            const glm::vec2 s = size.value_or(img->size);
            draw.image(*img, c, x, y, s.x, s.y);
        }
    }
    float text(std::uint32_t slot, Colour c, float scale, std::string_view t, float x, float y) {
        return draw.text(fonts, TextStyle::make(slot, c, scale), t, x, y);
    }
};

std::optional<Notice> notice_of(std::uint16_t id, const player_state::PlayerState& r,
                                const exits::secret_realm::SecretCoins* coins) {
    // A negative count stands for a finished set and is shown as the full total: -1 for crystal 2
    // reads 100/100.
    const auto count = [](std::int32_t c, std::int32_t total) { return c < 0 ? total : c; };
    if (id < kCrystals.size())
        return Notice{fmt::format("SM_CRYSTAL_{}", kCrystals[id]), count(r.quest.crystals[id], kCrystalTotals[id]),
                      kCrystalTotals[id]};
    if (id >= 256 && id < 256 + kPieces.size()) {
        const std::size_t k = id - 256u;
        return Notice{fmt::format("SM_{}", kPieces[k]), count(r.quest.gargoyle[k], kPieceTotals[k]), kPieceTotals[k]};
    }
    // Both coin numbers are capped while still unsigned, so the conversion to a signed integer
    // cannot overflow. Without the coins resource the total shows as 0.
    if (id >= kCoinNotice && id < kCoinNoticeEnd)
        return Notice{exits::secret_realm::coin_icon(id - kCoinNotice),
                      std::int32_t(std::min<std::uint32_t>(r.coins, kMostCoinsShown)),
                      coins ? std::int32_t(std::min<std::uint32_t>(coins->count, kMostCoinsShown)) : 0};
    return std::nullopt;
}

std::string_view potion_icon(std::int32_t kind) {
    // Kinds below 1 share the red icon and kinds above 3 the green one, so any number gets a
    // picture. Preparing kinds 1 to 4 at level entry therefore covers all the results.
    if (kind <= 1) return "POTION_ICON_RED";
    if (kind == 2) return "POTION_ICON_BLU";
    if (kind == 3) return "POTION_ICON_YEL";
    return "POTION_ICON_GRE";
}

bool is_secret(std::string_view level) {
    const auto l = quest::level_of(level);
    return l && l->first == kSecretRealm;
}

// New runestones (or a fresh level outside the secret realm) light the
// runestone and realm-key rows; a new pickup popup starts its notice.
void note_news(std::array<PanelShow, 4>& shows, const party::Party& party, bool restart) {
    for (const auto& [slot, m] : party.members()) {
        PanelShow& s = shows[slot];
        const std::uint32_t bits = m->record.runestone_bits();
        // Only bits that were not there last time count: going from 0011 to 0111 leaves 0100 and
        // flashes, while losing a stone does not. The remembered bits are replaced either way.
        if (restart || (bits & ~s.runes) != 0) s.flash = kFlashTime;
        s.runes = bits;
        if (const auto& popup = m->record.popup) {
            // A popup stays in the record after it was noticed, so its time tells a new one from
            // the same one seen again. A difference of more than a sixtieth of a second starts the
            // notice afresh, even for the same id.
            if (!s.seen || std::abs(popup->second - s.notice_time) > 1.0f / 60.0f) {
                s.seen = true;
                s.notice = popup->first;
                s.notice_time = popup->second;
                // In seconds of virtual time: three for a crystal or piece, sixty for the coins.
                s.notice_timer = popup->first < kCoinNotice ? 3.0f : 60.0f;
            }
        }
    }
}

std::array<float, 4> turbo_by_slot(engine::World& world) {
    // Slots without a player entity keep 0, and a slot number past the last is ignored so that it
    // cannot write outside the array.
    std::array<float, 4> turbo{};
    world.query<const player::Player>().each([&](engine::Entity, const player::Player& pl) {
        if (pl.slot < 4) turbo[pl.slot] = pl.turbo;
    });
    return turbo;
}

// Whether the panels move into the players' first-person panes, and whether
// those panes split the screen.
struct Layout {
    party::SlotList<std::size_t> occupied;
    bool first_person = false, split = false;
};

// Decides where the panels go this frame. They stay in the ordinary row while free look is on,
// while a screen other than Playing is up, with no members, or without options.
Layout layout_of(engine::World& world, const party::Party& party, const std::optional<frontend::Screen>& screen) {
    Layout layout;
    for (const auto& [slot, m] : party.members()) layout.occupied.push_back(slot);
    const auto* free_look = world.get_resource<camera::FreeLook>();
    const auto* options = world.get_resource<options::GameOptions>();
    if (!(free_look && free_look->on) && !(screen && *screen != frontend::Screen::Playing) &&
        !layout.occupied.empty() && options) {
        // In a lockstep game the first player's options alone decide, and the screen is not split.
        if (online::lockstep_running(world)) {
            layout.first_person = options->players[0].first_person;
        } else {
            // Otherwise one member who wants first person is enough to move the panels of all
            // members, and more than one member means split panes.
            for (std::size_t s : layout.occupied)
                layout.first_person = layout.first_person || options->players[s].first_person;
            layout.split = layout.occupied.size() > 1;
        }
    }
    return layout;
}

// A free gamepad: one no member plays with.
bool any_free_pad(engine::World& world, const party::Party& party) {
    bool free_pad = false;
    world.query<const engine::Gamepad>().each([&](engine::Entity e, const engine::Gamepad&) {
        bool used = false;
        for (const auto& [slot, m] : party.members()) used = used || m->controls.pad == e;
        free_pad = free_pad || !used;
    });
    return free_pad;
}

// The first slot with no hero whose player is not waiting for the tower (a
// slot whose player has joined at the front end waits for it).
std::optional<std::size_t> invited_slot(const engine::World& world, const party::Party& party) {
    // An empty slot whose player waits for the tower is passed over, so that PRESS START goes to a
    // slot that is really open.
    for (std::size_t s = 0; s < 4; ++s)
        if (!party.get(s) && !frontend::waiting(world, s)) return s;
    return std::nullopt;
}

// Waiting wins over inviting, and a slot with neither shows just its plate and frame.
void draw_empty_panel(Painter& p, std::size_t slot, bool waits, bool invites) {
    const float x0 = 128.0f * float(slot);
    const ColourRow& row = kColours[slot];
    p.image("S3", Colour::white(), x0, 304, glm::vec2{128, 16});
    p.image("S4", bytes3(waits ? row.dark_b : row.dark_a), x0, 320, glm::vec2{128, 64});
    p.image("S4_FRAME", Colour::white(), x0, 320, glm::vec2{128, 64});
    if (waits)
        p.text(kHiFont, bytes3(row.bright), 1.2f, "IN TOWER", -(x0 + 64), 340);
    else if (invites)
        p.text(kHiFont, bytes3(row.bright), 1.2f, "PRESS START", -(x0 + 64), 340);
}

// The rows' flash runs down first, and only then a notice's time; true while
// the notice shows.
bool run_timers(PanelShow& s, float dt_virtual, bool out) {
    // The flash counts sixtieths of a second and is over once it drops below 1, so a remainder
    // such as 0.5 does not hold back the notice. The notice timer counts plain seconds and stands
    // still while the hero is out.
    if (s.flash >= 1.0f) {
        s.flash = std::max(s.flash - 60.0f * dt_virtual, 0.0f);
    } else if (s.notice_timer > 0.0f && !out) {
        s.notice_timer -= dt_virtual;
        return true;
    }
    return false;
}

// The class's portrait in its frame, or the colour's dark one while the hero is out.
void draw_portrait(Painter& p, float x0, const ColourRow& row, const std::string& class_, bool out) {
    if (out) {
        p.image("S3", Colour::white(), x0, 304, glm::vec2{128, 16});
        p.image("S4", bytes3(row.dark_b), x0, 320, glm::vec2{128, 64});
    } else {
        p.image("BK_RUNE_STONE_02", Colour::white(), x0, 304, glm::vec2{128, 16});
        p.image(fmt::format("S4_{}", ascii_upper(class_)), Colour::white(), x0, 320, glm::vec2{128, 64});
    }
    p.image("S4_FRAME", Colour::white(), x0, 320, glm::vec2{128, 64});
}

// The runestones found and, while the rows flash, the realms' keys.
void draw_stones(Painter& p, float x0, const PanelShow& s, const player_state::PlayerState& r, bool out) {
    if (!out)
        for (std::int32_t i : r.runestones) {
            // Twelve places exist in this row; number 12 is skipped here and drawn by the member
            // panel as RUNE13.
            if (i < 0 || i > 11) continue;
            // Three shades to a colour, with one extra unit between the colour groups. Stone 4 is
            // 4 / 3 = 1, red, and 4 % 3 + 1 = 2, so SM_RUNE_RED_02 at x0 + 32 + 1 + 15.
            p.image(fmt::format("SM_RUNE_{}_{:02}", kRuneColours[std::size_t(i / 3)], i % 3 + 1), Colour::white(),
                    x0 + 8.0f * float(i) + float(i / 3) + 15.0f, 306);
        }
    // The keys show only during the flash, and their places are fixed by the table, so an unbeaten
    // realm leaves a gap.
    if (s.flash >= 1.0f && r.alive)
        for (std::size_t k = 0; k < kRealmKeys.size(); ++k)
            if (r.realms_beaten & kRealmKeys[k].bit)
                p.image(fmt::format("SM_KEY_{}", kRealmKeys[k].colour), Colour::white(), x0 + 12.0f + 12.0f * float(k),
                        300);
}

// The quest icon and the thirteenth runestone follow the hero while it has
// health, keep their state while it has none, and go once it is out.
void mark_quest(PanelShow& s, const player_state::PlayerState& r, const critters::CritterLevel* critters, bool out) {
    if (r.health > 0.0f) {
        // Three things must hold together: the level has critter data, its intro begins with 1,
        // and the hero's legendary quest value is not zero.
        s.quest_on = critters && critters->intro.first == 1 && r.quest.legendary != 0;
        s.rune13_on = std::find(r.runestones.begin(), r.runestones.end(), std::int32_t(kRune13)) != r.runestones.end();
    } else if (out) {
        s.quest_on = s.rune13_on = false;
    }
}

void draw_turbo(Painter& p, PanelShow& s, float turbo, float step, float x0) {
    // The meter is advanced before the bar's picture is looked up, so its animation moves on even
    // if the picture is not there.
    const TurboLook look = turbo_meter(s, turbo, step);
    if (auto bar = p.ui.get("TRBO_FULL_NEW", p.images)) {
        const float w = bar->size.x, h = bar->size.y;
        p.draw.image(*bar, bytes3(look.back), x0, 304, w, h);
        // The fill grows from the middle to both sides, in whole units. On a bar 128 wide a
        // fraction of 0.5 gives 64, so half is 32 and the fill runs from x0 + 32 to x0 + 96. The
        // minimum of 1 keeps a sliver two units wide at zero.
        const float half = std::max(std::floor(std::trunc(look.fraction * w) / 2.0f), 1.0f);
        p.draw.image(*bar, bytes3(look.fill), x0 + w / 2.0f - half, 304, 2.0f * half, h);
    }
    p.image("TRBO_GLINT", Colour::white(), x0, 304);
    if (look.gleam) p.image(fmt::format("TRBO_GLEEM{}", *look.gleam), Colour::white(), x0 + 80, 310);
    if (look.glow) p.image("TURBO_GLOW_NEW", Colour::white(float(*look.glow) / 255.0f), x0, 304);
}

void draw_counter_icons(Painter& p, float x0, const player_state::PlayerState& r) {
    p.image("COIN", Colour::white(), x0 + 6, 357, glm::vec2{20, 20});
    p.image("HEART", Colour::white(), x0 + 61, 357, glm::vec2{20, 20});
    if (r.keys > 0) p.image("KEY_ICON", Colour::white(), x0 + 8, 323);
    // Only the potion at the back of the list is pictured; draw_numbers adds how many there are.
    if (!r.potions.empty()) p.image(potion_icon(r.potions.back()), Colour::white(), x0 + 102, 323);
}

// A quest piece's picture comes from the level's items where they have it;
// the coins' and any other from the interface's own pictures.
void draw_notice_picture(Painter& p, std::optional<font::UiTextures>& items, std::uint16_t id,
                         const std::string& picture, float x0) {
    if (items && id < kCoinNotice)
        if (auto pic = items->get(picture, p.images)) {
            p.draw.image(*pic, Colour::white(), x0 + 28, 288, 16, 16);
            return;
        }
    p.image(picture, Colour::white(), x0 + 28, 288, glm::vec2{16, 16});
}

// Keys and potions, name and level (or "IN TOWER"), gold and health, and the
// notice's count.
void draw_numbers(Painter& p, float x0, Colour bright, const party::Member& m, bool out,
                  const std::optional<Notice>& notice) {
    const player_state::PlayerState& r = m.record;
    if (r.keys > 0) p.text(kScore, bright, 0.8f, fmt::format("{}", r.keys), x0 + 26, 327);
    if (!r.potions.empty()) p.text(kScore, bright, 0.8f, fmt::format("{}", r.potions.size()), x0 + 92, 327);
    if (out) {
        p.text(kHiFont, bright, 1.2f, "IN TOWER", -(x0 + 64), 340);
    } else {
        std::string name = m.name;
        std::replace(name.begin(), name.end(), '_', ' ');
        p.text(kInitials, bright, 0.667f, name, -(x0 + 64), 339);
        p.text(kHiFont, Colour::white(), 1.0f, fmt::format("LV {}", r.level), -(x0 + 64), 326);
    }
    const std::string gold = fmt::format("{}", std::min<std::uint32_t>(r.gold, 99999));
    // The measured width is subtracted so that the last digit stays at x0 + 60 however many digits
    // there are; the health below ends at x0 + 116 in the same way.
    p.text(kScore, bright, 1.0f, gold, x0 + 60 - p.fonts.width(kScore, gold, 1.0f), 359);
    // Negative health reads as 0 and anything above 9999 as 9999. With the arguments in this order
    // a NaN also comes out as 0.
    const auto health = saturating_cast<std::int32_t>(std::min(9999.0f, std::max(0.0f, r.health)));
    const std::string hp = fmt::format("{}", health);
    p.text(kScore, bright, 1.0f, hp, x0 + 116 - p.fonts.width(kScore, hp, 1.0f), 359);
    if (notice)
        p.text(kHiFont, Colour::white(), 1.5f, fmt::format("{}/{}", notice->count, notice->total), x0 + 48, 292);
}

// What every member's panel reads this frame besides its own hero.
struct PanelFrame {
    // The pointers may be null when the world lacks the resource, so the panel tests each before
    // reading through it. The struct borrows from the world and is rebuilt each frame.
    const engine::World& world;
    float dt_virtual = 0.0f;
    float step_real = 0.0f;  // sixtieths of a second of real time
    const critters::CritterLevel* critters = nullptr;
    const level::LoadedGame* game = nullptr;
    const population::LevelPopulation* pop = nullptr;
    const exits::secret_realm::SecretCoins* coins = nullptr;
};

// A member's panel; `items` are the level's item pictures, loaded once a
// panel first needs them.
void draw_member_panel(Painter& p, PanelShow& s, std::optional<font::UiTextures>& items, bool& items_tried,
                       const party::Member& member, std::size_t slot, float turbo, const PanelFrame& f) {
    const float x0 = 128.0f * float(slot);
    const player_state::PlayerState& r = member.record;
    // The colour follows the hero's variant while the position follows the slot, so a blue hero in
    // slot 3 has a blue panel at the right.
    const ColourRow& row = kColours[colour_index(member.variant)];
    const bool out = frontend::hero_out(f.world, slot);

    // The timers run before the drawing because draw_stones reads the flash they have just
    // lowered, and their result decides whether the notice is shown.
    const bool live = run_timers(s, f.dt_virtual, out);
    draw_portrait(p, x0, row, member.class_, out);
    draw_stones(p, x0, s, r, out);
    mark_quest(s, r, f.critters, out);
    if (s.rune13_on) p.image("RUNE13", Colour::white(), x0 + 8, 340, glm::vec2{16, 16});

    const bool coin_live = live && s.seen && s.notice >= kCoinNotice;
    if ((s.quest_on || coin_live) && f.game && f.pop && !items_tried) {
        // Set before the load, so that a folder that yields nothing is not searched again each
        // frame. Draw clears it when a level is entered.
        items_tried = true;
        // The secret realm's levels share one item folder; the others use a folder of their own
        // name.
        const std::string folder = is_secret(f.pop->name) ? "ITEMS/levelS" : "ITEMS/" + f.pop->name;
        items = font::UiTextures::load(f.game->install, {folder});
    }
    if (s.quest_on && items)
        if (auto icon = items->get("QUEST_ICON", p.images)) p.draw.image(*icon, Colour::white(), x0 + 104, 338, 16, 16);

    // With no health the bar is not drawn and its meter does not advance; it carries on from the
    // value last shown.
    if (r.health > 0.0f) draw_turbo(p, s, turbo, f.step_real, x0);
    draw_counter_icons(p, x0, r);
    const std::optional<Notice> notice = s.seen && live ? notice_of(s.notice, r, f.coins) : std::nullopt;
    if (notice && !notice->picture.empty()) draw_notice_picture(p, items, s.notice, notice->picture, x0);
    draw_numbers(p, x0, bytes3(row.bright), member, out, notice);
}
}  // namespace

// Only the first three letters count, in either case, so "Blue" and "BLU" both give 1. Yellow,
// short names and unknown ones give 0.
std::uint32_t colour_index(std::string_view v) {
    if (v.size() < 3) return 0;
    const std::string head = ascii_upper(std::string(v.substr(0, 3)));
    if (head == "BLU") return 1;
    if (head == "RED") return 2;
    if (head == "GRE") return 3;
    return 0;
}

// Works out where a slot's panel goes on the 512 by 384 screen. The place depends on the position
// in the occupied list, not the slot number: heroes in slots 0 and 3 get the left and right
// halves. A slot that is not in the list has no place.
std::optional<PanelPlace> PanelPlace::of(std::size_t slot, std::span<const std::size_t> slots, bool split) {
    const auto it = std::find(slots.begin(), slots.end(), slot);
    if (it == slots.end()) return std::nullopt;
    const auto i = std::size_t(it - slots.begin());
    const std::size_t n = slots.size();
    PanelPlace p;
    float bottom = 384.0f;
    if (split && n != 1) {
        p.width = 256.0f;
        // Two players get side-by-side panes of full height. Three or four get quarters, the first
        // two players above, with their lower edge at 192.
        if (n == 2) {
            p.left = 256.0f * float(i);
        } else {
            p.left = 256.0f * float(i % 2);
            bottom = i < 2 ? 192.0f : 384.0f;
        }
    }
    if (split) {
        p.scale = n <= 2 ? 1.0f : 0.75f;
        // Centres the scaled panel in its pane. For the third of three players the pane is 256
        // wide from 0 and the panel 128 * 0.75 = 96, so x is 80.
        p.x = p.left + (p.width - 128.0f * p.scale) / 2.0f;
    } else {
        p.x = 128.0f * float(slot);
    }
    // Chosen so that the bottom of the scaled screen meets the bottom of the pane. In an upper
    // quarter y is 192 - 288 = -96, and a panel's lower edge at 384 lands on 384 * 0.75 - 96 =
    // 192.
    p.y = bottom - 384.0f * p.scale;
    p.home = 128.0f * float(slot);
    return p;
}

// Moves the entries queued since the two marks. The marks must be taken just before the panel is
// drawn and nothing else queued in between, or other drawings would be moved along with it.
void PanelPlace::apply(const PanelPlace& place, font::Draw2d& draw, std::size_t image_mark, std::size_t text_mark) {
    auto map = [&](font::Quad& q) {
        // Positions are taken relative to the slot's usual left edge before scaling. For slot 1 as
        // the second of two players, home is 128 and x is 320, so the panel's middle at 192 lands
        // on 384, the middle of the right half.
        q.x = (q.x - place.home) * place.scale + place.x;
        q.y = q.y * place.scale + place.y;
        q.w *= place.scale;
        q.h *= place.scale;
        q.size *= place.scale;
    };
    for (std::size_t i = image_mark; i < draw.images.size(); ++i) map(draw.images[i]);
    for (std::size_t i = text_mark; i < draw.texts.size(); ++i) map(draw.texts[i]);
}

// The limits must match the branches in turbo_meter, which picks colours by the same values and
// uses a change of band to start an animation.
int turbo_band(float v) {
    if (v < 0.4f) return 1;
    if (v < 0.99f) return 2;
    return 3;
}

// Moves the shown value towards the real one and returns how the bar looks now. Phase 0 is the
// plain bar, 1 the gleam after a change of band, 2 the pulsing glow of a full bar. step is in
// sixtieths of a second.
TurboLook turbo_meter(PanelShow& s, float turbo, float step) {
    const float t = std::min(100.0f, std::max(0.0f, turbo));
    const float old_v = s.turbo_shown / 100.0f;
    // The bar climbs by 1 and falls by 2 per sixtieth, stopping at the real value. Filling from
    // empty thus takes 100 sixtieths and draining 50.
    if (t > s.turbo_shown)
        s.turbo_shown = std::min(s.turbo_shown + step, t);
    else
        s.turbo_shown = std::max(s.turbo_shown - 2.0f * step, t);
    const float v = s.turbo_shown / 100.0f;
    // A change in either direction counts, so a bar that drops out of full also gleams. Reaching
    // the full band starts the glow instead.
    if (turbo_band(v) != turbo_band(old_v)) {
        s.turbo_phase = v >= 0.99f ? 2 : 1;
        s.turbo_timer = 0.0f;
    } else if (v >= 0.99f && old_v >= 0.99f && s.turbo_phase == 0) {
        s.turbo_phase = 2;
        s.turbo_timer = 0.0f;
    }
    // Fraction and colours are renewed only in the plain phase. While an animation runs, the bar
    // keeps the ones from before it began.
    if (s.turbo_phase == 0) {
        if (v < 0.4f) {
            // Each lower band fills the bar from empty to full on its own scale. At v = 0.2 the
            // fraction is 0.5 and the shade 0.5 * 127 + 128 = 191, a mid yellow on black; the next
            // band repeats this in red on yellow.
            s.turbo_fraction = v / 0.4f;
            const auto c = std::uint8_t(std::min(255.0f, std::max(0.0f, s.turbo_fraction * 127.0f + 128.0f)));
            s.fill = {c, c, 0};
            s.back = {0, 0, 0};
        } else if (v < 0.99f) {
            s.turbo_fraction = (v - 0.4f) / 0.6f;
            const auto c = std::uint8_t(std::min(255.0f, std::max(0.0f, s.turbo_fraction * 127.0f + 128.0f)));
            s.fill = {c, 0, 0};
            s.back = {255, 255, 0};
        } else {
            s.turbo_fraction = 1.0f;
            s.fill = {255, 0, 0};
            s.back = {255, 255, 0};
        }
    }
    TurboLook look{s.turbo_fraction, s.fill, s.back, std::nullopt, std::nullopt};
    // Fill and background are the same red, so the fraction held over from before does not show.
    if (s.turbo_phase == 2) look.fill = look.back = {255, 0, 0};
    if (s.turbo_phase == 1) {
        // Each gleam picture stays for four sixtieths. Counts 0 to 4 show pictures 1 to 5, counts
        // 5 to 9 show 5 back to 1, and at 10, after 40 sixtieths, the bar returns to the plain
        // phase.
        const int n = int(std::trunc(s.turbo_timer)) / 4;
        if (n < kGleams)
            look.gleam = n + 1;
        else if (n < 10)
            look.gleam = 10 - n;
        else
            s.turbo_phase = 0;
    } else if (s.turbo_phase == 2) {
        // The glow fades out over one second and back in over the next: at 0 it is 255, at 59 it
        // is 255 - 251 = 4, at 60 it is 0, and at 119 it is 507 - 256 = 251. The two ranges keep
        // the results within a byte.
        const int q = int(std::trunc(s.turbo_timer)) * 512 / 120;
        if (s.turbo_timer < 60.0f)
            look.glow = std::uint8_t(std::max(0, 255 - q));
        else if (s.turbo_timer < 120.0f)
            look.glow = std::uint8_t(std::min(255, q - 256));
        else
            s.turbo_timer = 0.0f;
    }
    // Advanced after it was read, so a new phase shows its first picture at time 0.
    s.turbo_timer += step;
    return look;
}

// Every panel picture decoded and sent to the GPU while the level loads, as a
// console keeps its HUD ready: a picture's first showing (a turbo bar's
// gleam, a potion's icon) then decodes and uploads nothing mid-fight.
void ready_panel_pictures(engine::World& world, Painter& p, const party::Party& party) {
    // Fetching the picture through the interface's textures decodes it, and the upload is then
    // requested by its id. Names without a picture are passed over.
    auto ready = [&](std::string_view name) {
        if (auto img = p.ui.get(name, p.images)) engine::want_upload(world, img->image.id());
    };
    for (std::string_view name : {"S3", "S4", "S4_FRAME", "BK_RUNE_STONE_02", "TRBO_GLINT", "TURBO_GLOW_NEW", "COIN",
                                  "HEART", "KEY_ICON", "RUNE13"})
        ready(name);
    for (std::int32_t kind = 1; kind <= 4; ++kind) ready(potion_icon(kind));
    for (int gleam = 1; gleam <= kGleams; ++gleam) ready(fmt::format("TRBO_GLEEM{}", gleam));
    for (std::string_view colour : kRuneColours) {
        for (int k = 1; k <= 3; ++k) ready(fmt::format("SM_RUNE_{}_{:02}", colour, k));
        ready(fmt::format("SM_KEY_{}", colour));
    }
    // Only the portraits of classes now in the party are prepared.
    for (const auto& [slot, m] : party.members()) ready(fmt::format("S4_{}", ascii_upper(m->record.class_)));
}

void Draw::operator()(engine::World& world) {
    // The remembered state is brought up to date before the checks for fonts, screens and menus.
    // Without that order a pickup made while the panels are hidden would go unnoticed until they
    // return.
    const auto* party = world.get_resource<party::Party>();
    if (!party) return;
    const std::optional<frontend::Screen> screen = frontend::screen(world);
    const auto* pop = world.get_resource<population::LevelPopulation>();

    // Bookkeeping, whether or not the panels are drawn.
    bool restart = false;
    const bool entered = pop && world.resource_changed<population::LevelPopulation>();
    if (entered) {
        // The item pictures belong to the level just left, so they are dropped and may be loaded
        // once more for this one.
        items_.reset();
        items_tried_ = false;
        restart = !is_secret(pop->name);
    }
    note_news(shows_, *party, restart);

    const auto* fonts = world.get_resource<font::GameFonts>();
    auto* ui = world.get_resource_mut<font::UiTextures>();
    auto* images = world.get_resource_mut<engine::Assets<engine::Image>>();
    if (!fonts || !ui || !images) return;
    // With no front-end screen at all the panels are drawn; otherwise only over play or the shop,
    // and not while a menu is open.
    if (screen &&
        (!(*screen == frontend::Screen::Playing || *screen == frontend::Screen::Shop) || frontend::menu_open(world)))
        return;
    auto& draw2d = world.resource_mut<font::Draw2d>();
    Painter p{draw2d, *fonts, *ui, *images};
    if (entered) ready_panel_pictures(world, p, *party);

    const std::array<float, 4> turbo = turbo_by_slot(world);
    const Layout layout = layout_of(world, *party, screen);
    const bool free_pad = any_free_pad(world, *party);
    const std::optional<std::size_t> invite = invited_slot(world, *party);

    // Flashes and notices run on virtual time, while the turbo animation runs on real time,
    // already turned into sixtieths.
    const PanelFrame frame{world,
                           world.resource<engine::VirtualTime>().delta_secs(),
                           60.0f * world.resource<engine::RealTime>().delta_secs(),
                           world.get_resource<critters::CritterLevel>(),
                           world.get_resource<level::LoadedGame>(),
                           pop,
                           world.get_resource<exits::secret_realm::SecretCoins>()};

    for (std::size_t slot = 0; slot < 4; ++slot) {
        const party::Member* m = party->get(slot);
        if (!m) {
            // Empty slots have no pane of their own, so in first person their panels are left out.
            if (!layout.first_person) {
                const bool waits = frontend::waiting(world, slot);
                draw_empty_panel(p, slot, waits, invite == slot && free_pad);
            }
            continue;
        }
        // The lengths of both queues before the panel is drawn; what comes after them is this
        // panel's and may be moved.
        const std::size_t image_mark = draw2d.images.size(), text_mark = draw2d.texts.size();
        draw_member_panel(p, shows_[slot], items_, items_tried_, *m, slot, turbo[slot], frame);
        if (layout.first_person)
            if (auto place =
                    PanelPlace::of(slot, std::span(layout.occupied.begin(), layout.occupied.end()), layout.split))
                PanelPlace::apply(*place, draw2d, image_mark, text_mark);
    }
}

Sand sand_of(float f) {
    // The upper band's place uses 39 rows and its source 41; the lower one 38 for both.
    const float a = std::round(38.0f * f), b = std::round(39.0f * f);
    Sand sand;
    // The upper sand sinks from the top while its lower edge stays at 65. At f = 0.5, b is 20: the
    // band starts at 44, is 21 high and takes rows 43.5 to 64 of the picture.
    if (41.0f - b > 0.0f) sand.upper = SandBand{24.0f + b, 41.0f - b, 23.0f + 41.0f * f, 64.0f};
    // The lower heap grows upward from a fixed edge at 129. At f = 0.5, a is 19: it starts at 87,
    // is 42 high and takes rows 86 to 128. At f = 0 a heap 23 high is already there.
    if (23.0f + a > 0.0f) sand.lower = SandBand{106.0f - a, 23.0f + a, 105.0f - 38.0f * f, 128.0f};
    return sand;
}

void DrawHourglass::operator()(engine::World& world) {
    const auto* party = world.get_resource<party::Party>();
    if (!party) return;
    const auto members = party->members();
    if (members.empty()) return;
    // The glass follows the first member who has stopped time; if nobody has, the first member
    // stands in so that the remembered powers are still kept up to date.
    std::size_t slot = members.front().first;
    for (const auto& [s, m] : members)
        if (m->record.bits.special & kStopTime) {
            slot = s;
            break;
        }
    const player_state::PlayerState& hero = party->get(slot)->record;

    // The watched powers: a new one, or one topped up, fills the glass anew.
    std::vector<WatchedPower> now;
    for (std::size_t i : hero.active_powers()) {
        const player_state::Power& p = hero.powers[i];
        if (p.value & kStopTime) now.push_back({p.subtype, p.value, p.time});
    }
    for (const WatchedPower& e : now) {
        const auto was = std::find_if(glass_.powers.begin(), glass_.powers.end(), [&](const WatchedPower& o) {
            return o.subtype == e.subtype && o.value == e.value;
        });
        // The time left when a power appears or grows becomes the full glass. A power topped up
        // from 4 to 12 seconds makes 12 the new full, and the sand starts from the top again.
        if (was == glass_.powers.end() || e.left > was->left) glass_.full = e.left;
    }
    // Stored after the comparison, so that the next frame sees this frame's remaining times as the
    // old ones.
    glass_.powers = now;

    const bool stop_time = (hero.bits.special & kStopTime) != 0;
    std::optional<std::array<float, 3>> at;
    if (stop_time)
        world.query<const player::Player>().each([&](engine::Entity, const player::Player& pl) {
            if (at || pl.slot != slot) return;
            const auto& p = pl.mover.position;
            at = std::array<float, 3>{p[0], p[1] + 4.4f, p[2]};
        });
    // While time is stopped and the hero has a body, the sound is written each frame with the
    // current place, a little above the hero. Once there is no place, stop is sent if it was
    // sounding.
    if (at)
        engine::MessageWriter<audio::LoopSoundAt>(world).write(
            audio::LoopSoundAt::at_place("S_HOURGLASS", *at, "hourglass", 127));
    else if (glass_.sounding)
        engine::MessageWriter<audio::LoopSoundAt>(world).write(audio::LoopSoundAt::stop("hourglass"));
    glass_.sounding = stop_time;

    float f = 0.0f;
    bool stream = true;
    if (stop_time && !now.empty()) {
        // The share of the time that is gone: with 12 full and 9 left it is 0.25. A glass with no
        // full time counts as untouched, which avoids dividing by zero.
        f = glass_.full > 0.0f ? std::min(1.0f, std::max(0.0f, (glass_.full - now.front().left) / glass_.full)) : 0.0f;
    } else {
        const auto* timer = world.get_resource<exits::secret_realm::LevelTimer>();
        // With neither a stopping power nor a running level timer there is no glass to draw.
        if (!timer || !timer->running()) return;
        f = timer->gone();
        const auto* camera = world.get_resource<play_camera::PlayCamera>();
        // While the camera plays its opening the glass and its sand are drawn without the falling
        // stream.
        stream = !(camera && camera->opening);
    }

    // Tested only here, after the powers and the sound are dealt with, so that both stay right
    // while play is hidden.
    if (!frontend::play_showing(world)) return;
    // Loaded the first time the glass is to be shown and kept afterwards; while no game is loaded,
    // it is tried again on later frames.
    if (!glass_.textures)
        if (const auto* game = world.get_resource<level::LoadedGame>())
            glass_.textures = font::UiTextures::load(game->install, {"POWERUPS"});
    if (!glass_.textures) return;
    auto* images = world.get_resource_mut<engine::Assets<engine::Image>>();
    if (!images) return;
    auto& draw = world.resource_mut<font::Draw2d>();
    font::UiTextures& ui = *glass_.textures;

    if (auto glass = ui.get("TIMER", *images)) draw.image(*glass, Colour::white(), 1, 1, glass->size.x, glass->size.y);
    if (stream) {
        // Thirty pictures a second out of a cycle of five numbered from 1: after 7 ticks, 7 % 5 +
        // 1 shows picture 3.
        const auto n = saturating_cast<std::uint64_t>(world.resource<engine::VirtualTime>().elapsed_secs_f64() * 30.0);
        if (auto img = ui.frame("SAND_ANIM", std::uint16_t(n % 5 + 1), *images))
            draw.image(*img, Colour::white(), 63, 58, img->size.x, img->size.y);
    }
    const auto sand = ui.get("TIMER_SAND", *images);
    if (!sand) return;
    const float w = sand->size.x;
    const Sand bands = sand_of(f);
    for (const auto& band : {bands.upper, bands.lower})
        if (band) draw.image_source(*sand, Colour::white(), 1, band->y, w, band->h, {0.0f, band->from}, {w, band->to});
}

void GameHudPlugin::build(engine::App& app) {
    // Over the between-levels screen's drawing.
    app.add_systems(engine::Update, engine::system("game_hud::draw", Draw{})
                                        .after(engine::label_of<&frontend::draw>())
                                        .after(shop::ShopDraw::Draw));
    // Declares the sound messages it writes, so the schedule knows of that access, and draws after
    // the front end and shop for the same reason as the panels.
    app.add_systems(engine::Update, engine::system("game_hud::draw_hourglass", DrawHourglass{})
                                        .writes<audio::LoopSoundAt>()
                                        .after(engine::label_of<&frontend::draw>())
                                        .after(shop::ShopDraw::Draw));
}

}  // namespace wux::game_hud
