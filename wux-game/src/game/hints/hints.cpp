/*
 * Turns ShowHint requests into a text box on screen and a spoken line, one hint at a time.
 * load_text reads the game's text at startup, and without it no hint shows. A step runs down the
 * time of the current hint, skips requests already seen or still cooling down, and lets show()
 * fill the lines and queue the voice. ShowHints steps once per frame and NetHints once per
 * lockstep tick, both through step_hints on the shared Hints resource. draw_hint only reads that
 * state. The strings of an ended hint are kept for the next one, to save allocations in play.
 */
#include "game/hints/hints.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <span>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "engine/log.hpp"
#include "engine/render/warm.hpp"
#include "engine/time.hpp"
#include "formats/bytes.hpp"
#include "game/audio/audio.hpp"
#include "game/camera/camera.hpp"
#include "game/character/character.hpp"
#include "game/font/font.hpp"
#include "game/frontend/frontend.hpp"
#include "game/game_hud/game_hud.hpp"
#include "game/level/level.hpp"
#include "game/message_box/message_box.hpp"
#include "game/online/online.hpp"
#include "game/options/options.hpp"
#include "game/party/party.hpp"
#include "game/play_camera/play_camera.hpp"
#include "game/population/population.hpp"

namespace wux::hints {

namespace {

constexpr std::string_view kGameText = "TEXT/ENGLISH.ROM";
constexpr std::size_t kEveryHero = 4;  // a slot above 3: every hero
constexpr float kVoiceWait = 0.5f;
constexpr float kScrollAlpha = 0.75f;
// The hint box's picture.
constexpr std::string_view kScroll = "Scroll_A";
// Legendary parameters count from 1 and those past 11 use the last entry, so this has to match the
// length of kLegendVoices.
constexpr float kLegendCount = 11;

// bit is a position from 0 to 31, not a mask, and code becomes the parameter of a kItem hint.
struct BitCode {
    std::uint8_t bit;
    std::uint8_t code;
};

// The order within these tables is the priority: a weapon with bits 19 and 22 both set gives code
// 37.
constexpr BitCode kWeapon[] = {{19, 37}, {22, 47}, {21, 38}, {20, 48}, {28, 86}, {29, 87}};
constexpr BitCode kArmour[] = {{20, 54}, {16, 35}, {19, 49}, {17, 52}, {21, 91}, {22, 92}, {13, 132}};
constexpr BitCode kSpecial[] = {{2, 36},   {1, 39},   {3, 51},   {0, 53},   {4, 81},  {5, 82},  {6, 83},
                                {7, 84},   {8, 88},   {9, 89},   {10, 93},  {13, 98}, {12, 99}, {15, 100},
                                {14, 100}, {19, 113}, {20, 148}, {21, 149}, {22, 150}};

template <std::size_t N>
std::optional<std::uint8_t> first_set(const BitCode (&table)[N], std::uint32_t bits) {
    for (const BitCode& e : table)
        if (bits & (1u << e.bit)) return e.code;
    return std::nullopt;
}

// key names a group of the game's text and voice a sound; waits holds the hint back while the
// cooldown runs.
struct Row {
    std::string_view key, voice;
    bool waits;
};

// Ids 0 to 29 and 32; 30 and 31 take their names from their parameter.
constexpr Row kHints[] = {
    {"USEKEYOPENDOOR", "S_USEKEY", true},
    {"USEKEYOPENCHEST", "S_USEKEY2", true},
    {"FULLOFBOMBS", "S_MAGICFULL", true},
    {"FULLOFKEYS", "S_KEYFULL", true},
    {"COLLECTMAGICFIRST", "S_COLLECTPOT", true},
    {"USEMAGIC2", "S_USEMAGIC2", true},
    {"THROWMAGIC", "S_THROWMAGIC", false},
    {"MAGICSHIELD", "S_SHIELDMAGIC", false},
    {"SAVEKEYS", "S_SAVEKEYS", true},
    {"TRANSPORTERSMOVEYOU", "S_TRANSPORTER", true},
    {"HOWTOEXIT", "S_SAMEEXIT", true},
    {"EATMEAT", "S_MEATGIVES", true},
    {"EATFRUIT", "S_FRUITGIVES", true},
    {"SHOOTPOTIONLESSER", "S_SHOOTINGMAGIC", true},
    {"COLLECTGOLD", "S_COLLECTGOLD", true},
    {"FOUNDSECRETWALLS", "S_MULTIPLEHITS", true},
    {"AVOIDOBJECTS", "S_AVOID", true},
    {"WOODBARREL", "S_SOMEBARRELS", true},
    {"POISONEDFOOD", "S_POISONEDFOOD", true},
    {"HEALTHFULL", "S_HEALTHFULL", false},
    {"GENSCARRY", "S_GENSCARRY", false},
    {"EXPDESTROY", "S_EXPDSTITMS", false},
    {"GASPOISON", "S_GASFOODBAD", false},
    {"CHESTSEXPL", "S_CHESTSEXPL", false},
    {"DEFEATGAR", "S_DEFGRG4GLD", false},
    {"USEMAGIC", "S_USEMAGIC", true},
    {"DEATHDRAINEXP", "S_DEATHDRAINXP", false},
    {"DEATHDRAINHEALTH", "S_DEATHDRAINS", false},
    {"DEATHDIEEXP", "S_DIESAFTERXP", false},
    {"DEATHDIEHEALTH", "S_DIESAFTER", false},
};
constexpr Row kLevelUpRow = {"LEVELUP", "S_GAINEDLEVEL", false};

// Parameter 1 takes the first voice; parameters 5, 6 and 8 share one.
constexpr std::string_view kLegendVoices[] = {"S_SCIMITARVOX", "S_ICEAXEVOX",  "S_LAMPVOX",   "S_BELLOWSVOX",
                                              "S_SAVIORVOX",   "S_SAVIORVOX",  "S_BOOKVOX",   "S_SAVIORVOX",
                                              "S_PARCHVOX",    "S_LANTERNVOX", "S_JAVELINVOX"};

// code is matched against the parameter of a kItem hint. A code without a row gets neither key nor
// voice.
struct ItemRow {
    std::uint8_t code;
    std::string_view key, voice;
};
constexpr std::string_view kInvulnerable = "INVULNERABILITY";
constexpr ItemRow kItems[] = {
    {32, "SPEEDUP", "S_SPEEDUPVOX"},
    {33, "MAGICUP", "S_XMAGIC"},
    {35, kInvulnerable, "S_INVULVOX"},
    {36, "INVISIBILITY", "S_INVISVOX"},
    {37, "THREEWAYS", "S_3WAYSHOTVOX"},
    {38, "REFLECTSHOT", "S_REFLECTVOX"},
    {39, "SEETHRU", "S_XRAYVOX"},
    {40, "REDAMULET", "S_FIREAMVOX"},
    {41, "BLUEAMULET", "S_LGHTNGAMVOX"},
    {42, "YELAMULET", "S_LIGHTAMVOX"},
    {43, "GREENAMULET", "S_ACIDAMVOX"},
    {47, "FIVEWAYS", "S_5WAYSHOTVOX"},
    {48, "SUPERSHOT", "S_SUPERVOX"},
    {49, "HALO", "S_ANTIDEATHVOX"},
    {51, "TIMESTOP", "S_STOPPEDVOX"},
    {52, "REFLECTARMOR", "S_REFLECTSHVOX"},
    {53, "LEVITATION", "S_LEVVOX"},
    {54, kInvulnerable, "S_INVULVOX"},
    {81, "FIREBREATHE", "S_FIREBRVOX"},
    {82, "ACIDBREATHE", "S_ACIDBRVOX"},
    {83, "ELECBREATHE", "S_LGHTNGBRVOX"},
    {84, "PHOENIX", "S_PHOENIXVOX"},
    {86, "HAMMERMSG", "S_HAMMERVOX"},
    {87, "RAPIDFIREMSG", "S_RAPIDFIREVOX"},
    {88, "GROWTHMSG", "S_GROWTHVOX"},
    {89, "SHRINKMSG", "S_SHRINKVOX"},
    {91, "FIRESHIELDMSG", "S_FIREWALLSHVOX"},
    {92, "ELECSHIELDMSG", "S_LGHTNGSHVOX"},
    {kVimoCode, "VIMOMSG", "S_VIMOVOX"},
    {98, "MASKMSG", "S_MASKVOX"},
    {99, "HORNSMSG", "S_HORNSVOX"},
    {100, "QUILLMARMSG", "S_QUILLMARVOX"},
    {113, "TURBOBOOST", "S_TURBOBOOST"},
    {132, "GASMASK", "S_GASMASK"},
    {148, "PELKO", "S_PICKUPCRYST"},
    {149, "HANDOFDEATH", "S_PICKUPCRYST"},
    {150, "HEALTHVAMP", "S_PICKUPCRYST"},
};

// Item codes below this, and these, wait for the cooldown.
constexpr std::uint8_t kItemWaitsBelow = 29;
constexpr std::uint8_t kItemWaits[] = {44, 45, 55, 80};

// The result points into s, and trim_in counts on that to work out its offset.
std::string_view trimmed_view(std::string_view s) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

// The index picks the line of the PLAYER_COLOR group, so the order of kColours matters: a variant
// of "blue", in upper or lower case, gives 1.
std::optional<std::size_t> colour_of(std::string_view variant) {
    const std::string v = ascii_upper(variant);
    if (v.size() <= 2) return std::nullopt;
    constexpr std::string_view kColours[] = {"YEL", "BLU", "RED", "GRE"};
    for (std::size_t i = 0; i < std::size(kColours); ++i)
        if (v.starts_with(kColours[i])) return i;
    return std::nullopt;
}

// The view points into text and lives no longer than it. A missing group, an empty index and one
// past the end all give nothing, and the callers bring their own fallback.
std::optional<std::string_view> line_of(const formats::TextRom& text, std::string_view group,
                                        std::optional<std::size_t> i) {
    const formats::TextGroup* g = text.group(group);
    if (!g || !i || *i >= g->strings.size()) return std::nullopt;
    return g->strings[*i];
}

// Replacing one match per call lets fill_hero_into put the colour in the first "%s" and the class
// in the second.
void replace_first_in(std::string& line, std::string_view what, std::string_view with) {
    if (const auto at = line.find(what); at != std::string::npos) line.replace(at, what.size(), with);
}

// The search goes on behind the text just put in, so a replacement that holds the pattern itself
// cannot loop for ever.
void replace_all_in(std::string& line, std::string_view what, std::string_view with) {
    for (std::size_t at = line.find(what); at != std::string::npos; at = line.find(what, at + with.size()))
        line.replace(at, what.size(), with);
}

void trim_in(std::string& line) {
    const std::string_view t = trimmed_view(line);
    if (t.size() == line.size()) return;
    // The offset is taken before the line changes, and the tail goes first so that it still holds:
    // "  ab " has offset 2 and length 2, is cut to four characters and then loses the first two.
    // Working in place keeps the string's capacity.
    const auto from = std::size_t(t.data() - line.data());
    line.erase(from + t.size());
    line.erase(0, from);
}

// The most digits a hero's level fills a "%d" with.
constexpr std::size_t kLevelDigits = 10;

// The inks of slots 0 to 3 and of a hint for every hero.
constexpr std::array<std::array<std::uint8_t, 3>, 5> kInks = {
    {{31, 31, 0}, {0, 0, 31}, {31, 0, 0}, {0, 31, 0}, {22, 12, 3}}};

}  // namespace

Hint Hint::for_power(std::uint32_t kind, std::uint32_t bits) {
    std::optional<std::uint8_t> code;
    switch (kind) {
        case 5:
            code = first_set(kWeapon, bits);
            if (!code) {
                // With none of the table's bits set, the low four bits count as a number: 1 to 4
                // give codes 40 to 43, so 3 gives 42. Other numbers give no hint.
                const std::uint32_t n = bits & 0xF;
                if (n >= 1 && n <= 4) code = std::uint8_t(40 + (n - 1));
            }
            break;
        case 6: code = first_set(kArmour, bits); break;
        case 7: code = 32; break;
        case 8: code = 33; break;
        case 9: code = first_set(kSpecial, bits); break;
        default: break;
    }
    return code ? Hint{kItem, *code} : Hint{kNone, 0};
}

// The plain table is tried first, so the ids of the special kinds have to lie beyond its end. An
// id or item code that matches nothing comes back with an empty key and voice.
Entry Hint::entry() const {
    if (id < std::size(kHints)) return {std::string(kHints[id].key), std::string(voice()), checked()};
    if (id == kLevelUp) return {std::string(kLevelUpRow.key), std::string(voice()), checked()};
    if (id == kLegendary) {
        // Parameters 0 and 1 both give LEGEND_ITEMS000, and 20 is held to LEGEND_ITEMS010.
        const std::size_t i = parameter == 0 ? 0 : std::min<std::size_t>(parameter - 1, kLegendCount - 1);
        return {fmt::format("LEGEND_ITEMS{:03}", i), std::string(voice()), checked()};
    }
    if (id == kItem) {
        for (const ItemRow& r : kItems)
            if (r.code == parameter) return {std::string(r.key), std::string(voice()), checked()};
    }
    return {"", "", checked()};
}

// Goes through the same cases as entry(), which takes its voice from here, but builds no strings.
// The view points at constant tables, so it stays valid.
std::string_view Hint::voice() const {
    if (id < std::size(kHints)) return kHints[id].voice;
    if (id == kLevelUp) return kLevelUpRow.voice;
    if (id == kLegendary)
        return kLegendVoices[parameter == 0 ? 0 : std::min<std::size_t>(parameter - 1, kLegendCount - 1)];
    if (id == kItem) {
        for (const ItemRow& r : kItems)
            if (r.code == parameter) return r.voice;
    }
    return {};
}

// Adds the voices of these hints to the sounds to load, each name once even when hints share it.
// Without the SoundsToLoad resource nothing happens.
void want_voices(engine::World& world, std::initializer_list<Hint> hints) {
    auto* load = world.get_resource_mut<audio::SoundsToLoad>();
    if (!load) return;
    for (const Hint& hint : hints) {
        const std::string_view voice = hint.voice();
        if (!voice.empty() && std::find(load->names.begin(), load->names.end(), voice) == load->names.end())
            load->names.emplace_back(voice);
    }
}

// Whether having been seen holds a hint back. A level-up and the kVimoCode item answer false and
// may show again; an unknown hint answers true.
bool Hint::checked() const {
    if (id < std::size(kHints)) return true;
    if (id == kLevelUp) return false;
    if (id == kItem) {
        for (const ItemRow& r : kItems)
            if (r.code == parameter) return r.code != kVimoCode;
    }
    return true;
}

// Whether the cooldown holds a hint back. Among items it is the codes below 29 and the few in
// kItemWaits; level-ups and legendary items do not wait.
bool Hint::waits() const {
    if (id < std::size(kHints)) return kHints[id].waits;
    if (id == kItem)
        return parameter < kItemWaitsBelow ||
               std::find(std::begin(kItemWaits), std::end(kItemWaits), parameter) != std::end(kItemWaits);
    return false;
}

// A slot past the lists stands for every hero, and then one hero having seen the hint is enough.
bool Hints::seen(std::size_t slot, Hint hint) const {
    auto in = [&](const std::vector<Hint>& list) { return std::find(list.begin(), list.end(), hint) != list.end(); };
    if (slot < seen_by.size()) return in(seen_by[slot]);
    return std::any_of(seen_by.begin(), seen_by.end(), in);
}

// The pause in sixtieths after a hint, given how many were shown before it on this level: none
// after the first, 120 (two seconds) after the second, then 240, 420, and 600 from the fifth on.
float cooldown(std::uint32_t shown) {
    constexpr float kSteps[] = {0.0f, 120.0f, 240.0f, 420.0f, 600.0f};
    return kSteps[std::min<std::size_t>(shown, std::size(kSteps) - 1)];
}

// For callers without a string to reuse; show() calls fill_hero_into directly to keep its
// allocations.
std::string fill_hero(std::string_view line, const formats::TextRom& text, Hint hint, const party::Member* member,
                      bool creature) {
    std::string out;
    fill_hero_into(out, line, text, hint, member, creature);
    return out;
}

// Puts the hero's colour and class into a line, writing over out so that its capacity is reused. A
// "%d" is left alone here; show() fills it afterwards.
void fill_hero_into(std::string& out, std::string_view line, const formats::TextRom& text, Hint hint,
                    const party::Member* member, bool creature) {
    out.assign(line);
    // A line that names no hero is kept exactly, spaces at its ends included.
    if (line.find("%s") == std::string_view::npos) return;
    // For a creature the whole line gives way to the creature's name, not just the "%s". The
    // kVimoCode item is the exception and still names the hero's colour and class.
    if (creature && !(hint.id == Hint::kItem && hint.parameter == kVimoCode)) {
        out.assign(line_of(text, "VIMO", 0).value_or("VIMO"));
        return;
    }
    // Without a member both stay empty and so do the names. A class the text does not know falls
    // back to the member's own class string, an unknown colour to nothing.
    std::optional<std::size_t> colour, cls;
    if (member) {
        colour = colour_of(member->variant);
        cls = character::class_index(member->class_);
    }
    const std::string_view colour_name = line_of(text, "PLAYER_COLOR", colour).value_or("");
    const std::string_view class_name =
        line_of(text, "PLAYER_CLASS", cls).value_or(member ? std::string_view(member->class_) : std::string_view());
    replace_first_in(out, "%s", colour_name);
    replace_first_in(out, "%s", class_name);
    // An empty colour in "%s %s" leaves a space before the class, which goes here.
    trim_in(out);
}

// Reserves for the largest hint the text can give, so that showing one in play finds its strings
// ready. It measures text, so it has to run after text is set.
void Hints::make_room() {
    if (!text) return;
    // The most lines in a group, the longest line, and the longest name that may be put in. With a
    // longest line of 40 and names of 10, each string gets room for max(40 + 20, 10) + 10 = 70
    // characters.
    std::size_t lines = 0, longest = 0, names = 0;
    auto group = [&](std::string_view key) {
        if (const formats::TextGroup* g = text->group(key)) {
            lines = std::max(lines, g->strings.size());
            for (const std::string& s : g->strings) longest = std::max(longest, s.size());
        }
    };
    for (const Row& r : kHints) group(r.key);
    group(kLevelUpRow.key);
    // These names have to be built the same way as in Hint::entry().
    for (std::size_t i = 0; i < std::size_t(kLegendCount); ++i) group(fmt::format("LEGEND_ITEMS{:03}", i));
    for (const ItemRow& r : kItems) group(r.key);
    for (std::string_view key : {"PLAYER_COLOR", "PLAYER_CLASS", "VIMO"}) {
        if (const formats::TextGroup* g = text->group(key))
            for (const std::string& s : g->strings) names = std::max(names, s.size());
    }
    // A line with both names put in, or the creature's, and the level.
    const std::size_t room = std::max(longest + 2 * std::max<std::size_t>(names, 8), names) + kLevelDigits;
    spare_list.reserve(lines);
    spare_lines.reserve(lines);
    while (spare_lines.size() < lines) spare_lines.emplace_back().reserve(room);
    // Strings that were in the list before this call grow too.
    for (std::string& s : spare_lines) s.reserve(room);
    // Room for each kind of hint once. It is no limit: a hint that may repeat is recorded each
    // time it shows, and the list can grow past this.
    const std::size_t kinds = std::size(kHints) + 1 + std::size_t(kLegendCount) + std::size(kItems);
    for (auto& list : seen_by) list.reserve(kinds);
}

// Ends the hint and hands its strings and their vector back to the spares. Resetting current
// directly would throw their capacity away, and the next hint would have to allocate.
void Hints::end_current() {
    if (!current) return;
    std::vector<std::string>& lines = current->lines;
    for (std::string& line : lines) {
        line.clear();
        spare_lines.push_back(std::move(line));
    }
    // Drops the moved-from strings but keeps the vector's own capacity for spare_list.
    lines.clear();
    spare_list = std::move(lines);
    current.reset();
}

// Centres the box in its slot's column, 128 wide, or on the middle of the screen for every hero,
// then pushes it back inside 0 to 511 across and 2 to 304 down. The centre moves along, so the
// text stays in the box.
BoxPlace place_box(float w, float h, std::size_t slot) {
    const bool one = slot < kEveryHero;
    float cx = one ? 128.0f * float(slot) + 64.0f : 256.0f;
    float cy = one ? 250.0f : 192.0f;
    // Slot 0 with a width of 200 has its centre at 64 and its left edge at -36, so the centre
    // moves to 100 and the edge to 0. Slot 3 would reach 548, so it moves back by 37 to a left
    // edge of 311.
    float left = cx - std::trunc(w / 2.0f);
    if (left < 0.0f) {
        cx -= left;
        left = 0.0f;
    } else if (left + w > 511.0f) {
        cx -= left + w - 511.0f;
        left = 511.0f - w;
    }
    // A height of 120 around 250 runs from 190 to 310, 6 too far, so the top becomes 184 and the
    // centre 244.
    float top = cy - std::trunc(h / 2.0f);
    if (top < 2.0f) {
        cy += 2.0f - top;
        top = 2.0f;
    } else if (top + h > 304.0f) {
        cy -= top + h - 304.0f;
        top = 304.0f - h;
    }
    return {left, top, cx, cy};
}

// On a failed read or parse Hints::text stays unset, and show() then turns down every request.
void load_text(engine::World& world) {
    const auto* game = world.get_resource<level::LoadedGame>();
    if (!game) return;
    auto bytes = game->install.read(kGameText);
    if (!bytes) {
        engine::log::warn("hints", "no game text, hints disabled: {}", bytes.error().text());
        return;
    }
    auto rom = formats::TextRom::parse(*bytes);
    if (!rom) {
        engine::log::warn("hints", "no game text, hints disabled: {}", rom.error().text());
        return;
    }
    Hints& hints = world.resource_mut<Hints>();
    hints.text = std::move(*rom);
    hints.make_room();
}

namespace {

// Shows the hint for the request; false when its text cannot be found.
bool show(Hints& hints, const ShowHint& r, const party::Party* party, std::vector<audio::QueueVoice>& voices) {
    const Hint hint{r.hint, r.parameter};
    if (!hints.text) return false;
    const Entry e = hint.entry();
    // Both lookups come before anything in hints changes, so a request without text uses up no
    // cooldown and is not marked as seen.
    const formats::TextGroup* g = hints.text->group(e.key);
    if (!g) return false;
    // A hint for every hero takes its names and level from slot 0.
    const party::Member* member = party ? party->get(r.slot < 4 ? r.slot : 0) : nullptr;
    const std::uint32_t level = member ? member->record.level : 1;
    const bool creature = member && (member->record.bits.special & player_state::power::VIMO) != 0;
    CurrentHint now;
    // Filled in the room of the lines of hints that ended.
    now.lines = std::move(hints.spare_list);
    now.lines.clear();
    const std::string digits = std::to_string(level);
    for (const std::string& line : g->strings) {
        std::string filled;
        // Once the spares run out, filled simply starts empty and allocates for itself.
        if (!hints.spare_lines.empty()) {
            filled = std::move(hints.spare_lines.back());
            hints.spare_lines.pop_back();
        }
        fill_hero_into(filled, line, *hints.text, hint, member, creature);
        replace_all_in(filled, "%d", digits);
        now.lines.push_back(std::move(filled));
    }
    // The group's first four bytes, little-endian, are an index into the text's font list; an
    // index past its end falls back to font slot 0.
    const std::uint32_t font_index = le32(g->bytes.data());
    now.font =
        font_index < hints.text->fonts.size() ? formats::font::slot_for_rom_font(hints.text->fonts[font_index]) : 0;
    now.scale = message_box::scale_of(*g);
    // In sixtieths: two lines stay for 150, or two and a half seconds.
    now.time = 60.0f * float(now.lines.size()) + 30.0f;
    now.slot = r.slot;
    engine::log::info("hints", "hint: {}", fmt::join(now.lines, " / "));
    hints.current = std::move(now);
    // A hint for one hero counts as seen by that hero alone, one for everybody as seen by all of
    // them.
    if (r.slot < 4)
        hints.seen_by[r.slot].push_back(hint);
    else
        for (auto& list : hints.seen_by) list.push_back(hint);
    // Read before shown goes up, so the first hint of a level starts no cooldown and the second
    // starts 120. It runs from the moment the hint appears, not from its end.
    hints.cooldown = cooldown(hints.shown);
    ++hints.shown;
    voices.push_back(audio::QueueVoice::announcer(e.voice, kVoiceWait).gated());
    return true;
}

}  // namespace

namespace {

// One step of `d` sixtieths with these requests.
void step_hints(engine::World& world, const std::vector<ShowHint>& requests, float d) {
    Hints& hints = world.resource_mut<Hints>();
    // A new level ends the hint and starts the cooldown steps afresh. The seen lists stay, so a
    // hint that shows once is not repeated on the next level.
    if (world.get_resource<population::LevelPopulation>() && world.resource_changed<population::LevelPopulation>()) {
        hints.end_current();
        hints.cooldown = 0.0f;
        hints.shown = 0;
    }
    const auto* box = world.get_resource<message_box::MessageBox>();
    // An open message box stops both the hint's time and the cooldown. The requests of this step
    // are lost, because the caller has already taken them from the reader.
    if (box && box->is_open()) return;
    hints.cooldown = std::max(hints.cooldown - d, 0.0f);
    const auto* camera = world.get_resource<play_camera::PlayCamera>();
    // The cooldown above runs on through a cut scene, but the hint's own time stands still, since
    // draw_hint does not show it then.
    if (hints.current && !(camera && camera->in_cut())) {
        hints.current->time -= d;
        if (hints.current->time < kHintEnds) hints.end_current();
    }
    const auto* party = world.get_resource<party::Party>();
    thread_local std::vector<audio::QueueVoice> voices;  // kept: asked for every tick of a drain
    voices.clear();
    for (const ShowHint& r : requests) {
        if (hints.current) break;  // the rest are dropped
        const Hint hint{r.hint, r.parameter};
        // A level-up passes by both tests, but it still gives way to a hint that is on screen.
        if (hint.id != kLevelUp) {
            if (hint.checked() && hints.seen(r.slot, hint)) continue;
            if (hint.waits() && hints.cooldown > 0.0f) continue;
        }
        // A request that finds no text leaves current empty, so the next one gets its turn in the
        // same step.
        show(hints, r, party, voices);
    }
    engine::write_all_if_registered(world, voices);
}

// Copies the requests out of the world before step_hints changes it, into a vector the caller
// keeps so that its room is reused.
const std::vector<ShowHint>& take(engine::MessageReader<ShowHint>& reader, engine::World& world,
                                  std::vector<ShowHint>& out) {
    out.clear();
    for (const ShowHint& r : reader.read(world)) out.push_back(r);
    return out;
}

// Online the hints step once per lockstep tick, by the tick's own time, so
// that every machine shows, ends and speaks them on the same ticks whatever
// its frames take: a voice line on one machine alone would hold a level
// change there alone.
class NetHints {
public:
    void operator()(engine::World& world) { step_hints(world, take(requests_, world, taken_), kNetStep); }

private:
    // A thirtieth of a second per tick, so a hint of 150 sixtieths lasts about 75 ticks on every
    // machine.
    static constexpr float kNetStep = 2.0f;  // sixtieths
    engine::MessageReader<ShowHint> requests_;
    std::vector<ShowHint> taken_;
};

}  // namespace

void ShowHints::operator()(engine::World& world) {
    // The hint box's picture decoded and sent to the GPU as a level loads:
    // a first hint mid-fight then decodes and uploads nothing.
    if (world.get_resource<population::LevelPopulation>() && world.resource_changed<population::LevelPopulation>()) {
        auto* ui = world.get_resource_mut<font::UiTextures>();
        auto* images = world.get_resource_mut<engine::Assets<engine::Image>>();
        if (ui && images)
            if (auto scroll = ui->get(kScroll, *images)) engine::want_upload(world, scroll->image.id());
    }
    // Seconds become sixtieths, the unit of the hint's time and of the cooldown: a frame of 0.05
    // seconds counts as 3.
    step_hints(world, take(requests_, world, taken_), world.resource<engine::VirtualTime>().delta_secs() * 60.0f);
}

// Sizes the box by its text and places it for the full screen first; only then are its entries in
// the draw list moved into the hero's pane, if panes are on.
void draw_hint(engine::World& world) {
    const Hints& hints = world.resource<Hints>();
    if (!hints.current) return;
    const auto* fonts = world.get_resource<font::GameFonts>();
    auto* ui = world.get_resource_mut<font::UiTextures>();
    auto* images = world.get_resource_mut<engine::Assets<engine::Image>>();
    if (!fonts || !ui || !images) return;
    if (!frontend::play_showing(world)) return;
    // The message box and the cut scene that hide the hint here also stop its time in step_hints,
    // so no reading time is lost.
    if (const auto* box = world.get_resource<message_box::MessageBox>(); box && box->is_open()) return;
    if (const auto* camera = world.get_resource<play_camera::PlayCamera>(); camera && camera->in_cut()) return;
    const CurrentHint& h = *hints.current;

    float widest = 0.0f;
    for (const std::string& line : h.lines) widest = std::max(widest, fonts->width(h.font, line, h.scale));
    const float w = widest + 64.0f;
    const float line_h = std::trunc(h.scale * float(fonts->line_height(h.font)));
    const auto n = float(h.lines.size());
    // The box allows 8 between lines but the text is set 2 apart, and the rest becomes margin. Two
    // lines of height 16 give a box of 64 and a text block of 34, which starts 17 above the
    // centre.
    const float box_h = (line_h + 8.0f) * n + 16.0f;
    const BoxPlace place = place_box(w, box_h, h.slot);

    auto& draw = world.resource_mut<font::Draw2d>();
    // Taken before anything is added, so that the moves below touch this hint's entries and not
    // what others have drawn.
    const std::size_t image_mark = draw.images.size(), text_mark = draw.texts.size();
    if (auto scroll = ui->get(kScroll, *images))
        draw.image(*scroll, font::Colour::white(kScrollAlpha), place.left, place.top, w, box_h);
    const auto& ink = kInks[std::min(h.slot, kEveryHero)];
    const font::TextStyle style = font::TextStyle::make(h.font, font::Colour::bytes(ink[0], ink[1], ink[2]), h.scale);
    const float y0 = std::trunc(place.cy - std::trunc(((n - 1.0f) * (line_h + 2.0f) + line_h) / 2.0f));
    for (std::size_t k = 0; k < h.lines.size(); ++k)
        draw.text(*fonts, style, h.lines[k], -place.cx, y0 + float(k) * (line_h + 2.0f));

    // Into the hero's pane when first-person views are on.
    const auto* party = world.get_resource<party::Party>();
    const auto* options = world.get_resource<options::GameOptions>();
    const auto* free_look = world.get_resource<camera::FreeLook>();
    // A hint for every hero belongs to no pane and stays where it is, as does any hint during free
    // look.
    if (!party || !options || (free_look && free_look->on) || h.slot >= kEveryHero) return;
    std::array<std::size_t, party::kSlots> slots{};
    std::size_t count = 0;
    for (const auto& [slot, m] : party->members())
        if (count < slots.size()) slots[count++] = slot;
    const std::span<const std::size_t> occupied(slots.data(), count);
    if (occupied.empty()) return;
    bool layout = false, split = false;
    // In lockstep only the first player's option counts and the screen is not split. Otherwise one
    // hero in first person is enough to turn panes on for all, and a second hero splits the
    // screen.
    if (online::lockstep_running(world)) {
        layout = options->players[0].first_person;
    } else {
        for (std::size_t s : occupied) layout = layout || options->players[s].first_person;
        split = occupied.size() > 1;
    }
    if (!layout) return;
    const auto pane = game_hud::PanelPlace::of(h.slot, occupied, split);
    if (!pane) return;
    game_hud::PanelPlace::apply(*pane, draw, image_mark, text_mark);
    // Start values that any text replaces. lowest() is needed for the right edge, because min() is
    // a small positive number for a float.
    float m = std::numeric_limits<float>::max(), big = std::numeric_limits<float>::lowest();
    for (std::size_t i = text_mark; i < draw.texts.size(); ++i) {
        m = std::min(m, draw.texts[i].x);
        big = std::max(big, draw.texts[i].x + draw.texts[i].w);
    }
    // With no text the two edges still hold their start values and would give a senseless shift.
    if (text_mark == draw.texts.size()) return;
    float s = 0.0f;
    // Text past the right edge moves left, but never beyond the pane's left edge. In a pane from 0
    // to 256, text from 100 to 300 moves by -44; text from 20 to 320 is too wide and moves only by
    // -20, to start at the edge.
    if (m < pane->left)
        s = pane->left - m;
    else if (big > pane->left + pane->width)
        s = std::max(pane->left + pane->width - big, pane->left - m);
    if (s == 0.0f) return;
    // The picture moves by the same amount as the text, so the scroll stays behind its lines.
    for (std::size_t i = image_mark; i < draw.images.size(); ++i) draw.images[i].x += s;
    for (std::size_t i = text_mark; i < draw.texts.size(); ++i) draw.texts[i].x += s;
}

void HintsPlugin::build(engine::App& app) {
    using namespace engine;
    // A hint a hero at once (the first level-up of a party is no allocation).
    app.add_message<ShowHint>(2 * party::kSlots);
    app.world().init_resource<Hints>();
    app.add_systems(Startup, system<&load_text>());
    // The frame system runs only with lockstep off, leaving the hints to the tick system below
    // while online; both running would count the time down twice.
    app.add_systems(Update, system("hints::show_hints", ShowHints{})
                                .reads<ShowHint>()
                                .writes<audio::QueueVoice>()
                                .run_if(online::lockstep_off()));
    // Placed before NetVoices so that a hint's voice is already queued when that runs in the same
    // tick.
    app.add_systems(
        online::NetTick,
        system("hints::net_hints", NetHints{}).reads<ShowHint>().writes<audio::QueueVoice>().before(audio::NetVoices));
    // Has to come before the flush, which takes up what was added to Draw2d, and before the
    // message box so that the hint's entries come first.
    app.add_systems(PostUpdate, system<&draw_hint>().before(message_box::DrawBox::Draw).before(font::Flush2d::Flush));
}

}  // namespace wux::hints
