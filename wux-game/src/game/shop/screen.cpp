// The between-levels screen's state and rules: opening it for the party,
// the tally bars, the stats pages and the stages of each hero's panel.
#include <algorithm>

#include <tuple>

#include <fmt/format.h>

#include "engine/log.hpp"
#include "formats/bytes.hpp"
#include "game/quest/quest.hpp"
#include "game/shop/shop.hpp"
#include "game/tower_scenes/tower_scenes.hpp"

namespace wux::shop {

namespace {

using player_state::PlayerState;

constexpr float kTallyStart = 20.0f;
// Limits of a bar's final height. A count equal to its divisor gives exactly 208, and even a zero
// or negative count gives 64.
constexpr std::int64_t kBarLow = 64, kBarHigh = 208;
constexpr std::uint8_t kLastRealm = 8;  // the game's last level: realm 8, level index 3
constexpr std::uint32_t kLastLevelIndex = 3;
constexpr float kFinalWait = 329.0f;
constexpr float kInventoryOpen = 119.0f;
constexpr float kInventoryClose = 14.0f;

// Compares only the first three letters, in any case. An unknown or shorter variant falls back to
// 0, the same index as YEL.
std::size_t colour_of(std::string_view variant) {
    static constexpr std::array<std::string_view, 4> kColours = {"YEL", "BLU", "RED", "GRE"};
    const std::string up = ascii_upper(variant.substr(0, 3));
    for (std::size_t i = 0; i < kColours.size(); ++i)
        if (up == kColours[i]) return i;
    return 0;
}

// An unknown code gives kClasses, one past the last valid index, so check the result before
// indexing an array of classes with it.
std::size_t class_of(std::string_view code) {
    for (std::size_t i = 0; i < CLASS_CODES.size(); ++i)
        if (ascii_iequal(code, CLASS_CODES[i])) return i;
    return kClasses;
}

// Entry `index` of the text list `list`: the first string of that group.
std::optional<std::string> list_entry(const formats::TextRom& t, std::string_view list, std::size_t index,
                                      std::size_t string = 0) {
    const formats::TextList* l = t.list(list);
    // The list holds indices into the text's groups, so both the position in the list and the
    // group number found there are checked before use.
    if (!l || index >= l->groups.size() || l->groups[index] >= t.groups.size()) return std::nullopt;
    const auto& strings = t.groups[l->groups[index]].strings;
    if (string >= strings.size()) return std::nullopt;
    return strings[string];
}

// From level 10 to 98 the fraction 205/4096 stands for one twentieth in whole numbers: level 19
// gives 3895/4096 = 0, level 20 gives 4100/4096 = 1 and level 98 gives 4. Below 10 the plain class
// name is used, from 99 the legend title.
std::optional<std::string> rank_text(const formats::TextRom& t, std::uint32_t level, std::size_t class_) {
    if (level >= 99) return t.get("LEGEND", 0);
    if (level >= 10) return list_entry(t, "CLASS_RANK", class_, std::size_t(level) * 205 / 4096);
    return t.get("PLAYER_CLASS_LC", class_);
}

void click(std::vector<ShopSound>& sounds) { sounds.push_back({ShopSound::Play{"S_OPTMENUSEL"}}); }

// The VIMO bit overrides the usual name line. Otherwise the class index is folded below 16 before
// the rank is built.
std::string voice_of(const Slot& slot, const PlayerState& h) {
    if (h.bits.special & player_state::power::VIMO) return "S_VIMO2";
    return tower_scenes::Rank{slot.class_ % 16, slot.colour, h.level}.name_line();
}

// Chooses the stage after the tally: the level-up page if the level differs from the one at the
// start, else the final stage after the last level, else the shop list. The caller must have set
// the timer to 0, because the level-up and final stages count from there.
void enter_level_up(ShopScreen& s, Slot& slot, const PlayerState& h) {
    if (std::uint32_t(slot.start_level) != h.level) {
        slot.stage = stage::kLevelUp;
        slot.page = page_for(0, slot, h.level);
    } else if (s.final_level) {
        slot.stage = stage::kFinal;
    } else {
        slot.stage = stage::kList;
        slot.list = ShopScreen::new_list(s.items, slot, h);
    }
}

// Advances one hero's panel by one step. A stage change takes effect on the next call, so one
// press of accept can't pass through two stages.
void step(ShopScreen& s, Slot& slot, PlayerState& h, const Presses& p, float elapsed) {
    switch (slot.stage) {
        case stage::kTally: {
            Tally& t = slot.tally;
            t.rising.reset();
            // Only the first unfinished row in the rising order grows; the break keeps the later
            // ones waiting. `rising` holds the position in that order, not the row number.
            for (std::size_t j = 0; j < 3; ++j) {
                const std::size_t r = t.order[j];
                if (t.shown[r] < t.heights[r]) {
                    t.shown[r] = std::min(t.shown[r] + 1.5f * elapsed, t.heights[r]);
                    t.rising = j;
                    break;
                }
            }
            // Accept counts only once no bar rises. The step in which the last bar reaches its
            // height still sets `rising`, so a press in that step is ignored.
            if (!t.rising && p.accept) {
                click(s.sounds);
                slot.timer = 0.0f;
                enter_level_up(s, slot, h);
            }
            break;
        }
        case stage::kLevelUp:
        case stage::kAfterShopping:
            // A timer of exactly 0 marks the first step of the page, when the announcement is
            // queued. Setting it to 1 right after keeps the announcement from repeating, even if
            // elapsed is 0.
            if (slot.stage == stage::kLevelUp && slot.timer == 0.0f)
                s.sounds.push_back({ShopSound::LevelUp{voice_of(slot, h)}});
            if (slot.timer == 0.0f) slot.timer = 1.0f;
            slot.timer += elapsed;
            // The limit comes from page_for and lies after the last timed entry, or on it for the
            // page after shopping, so the page can't be left before its entries are due.
            if (slot.timer >= slot.page.limit && p.accept) {
                click(s.sounds);
                slot.timer = 0.0f;
                if (slot.stage == stage::kLevelUp) {
                    if (s.final_level) {
                        slot.stage = stage::kFinal;
                    } else {
                        slot.stage = stage::kList;
                        slot.list = ShopScreen::new_list(s.items, slot, h);
                    }
                } else if (s.kind == ShopKind::Shop) {
                    // A plain shop ends here; the after-level screen goes on to the inventory,
                    // whose timer and flag have to start afresh.
                    slot.stage = stage::kDone;
                } else {
                    s.sounds.push_back({ShopSound::PlayAt{"S_STNDGLASS", 255}});
                    slot.inventory_timer = 0.0f;
                    slot.inventory_shown = false;
                    slot.stage = stage::kInventory;
                }
            }
            break;
        case stage::kFinal:
            slot.timer += elapsed;
            if (slot.timer > kFinalWait && p.accept) {
                click(s.sounds);
                slot.timer = 0.0f;
                slot.stage = stage::kDone;
            }
            break;
        case stage::kList:
            // The page is built after the hero has left the list, from the slot and level as they
            // stand then.
            if (slot.list.frame(slot, s.items, s.offsets, h, p, elapsed, s.seed, s.sounds)) {
                slot.stage = stage::kAfterShopping;
                slot.page = page_for(1, slot, h.level);
            }
            break;
        case stage::kInventory:
            // The timer stops once the inventory is shown. Accept also works before that and goes
            // straight to closing.
            if (!slot.inventory_shown) {
                slot.inventory_timer += elapsed;
                slot.inventory_shown = slot.inventory_timer > kInventoryOpen;
            }
            if (p.accept) {
                click(s.sounds);
                // The same timer now measures the closing, so it has to restart from 0.
                slot.inventory_timer = 0.0f;
                slot.inventory_shown = false;
                slot.closing = true;
                slot.stage = stage::kClosing;
            }
            break;
        case stage::kClosing:
            slot.inventory_timer += elapsed;
            if (slot.inventory_timer > kInventoryClose) slot.stage = stage::kDone;
            break;
        default: break;
    }
}

}  // namespace

std::string_view kind_name(ShopKind k) {
    switch (k) {
        case ShopKind::AfterLevel: return "AfterLevel";
        case ShopKind::Shop: return "Shop";
        case ShopKind::Inventory: return "Inventory";
    }
    return "?";
}

// Brings the file's order into Strength, Armor, Magic, Speed: the first and last pairs come from
// stats_a, the middle two from stats_b.
ClassRange ClassRange::of(const formats::PlayerStats& s) {
    ClassRange r;
    r.stats = {std::pair{s.stats_a[0], s.stats_a[1]}, std::pair{s.stats_b[0], s.stats_b[1]},
               std::pair{s.stats_b[2], s.stats_b[3]}, std::pair{s.stats_a[2], s.stats_a[3]}};
    return r;
}

// Climbs from level 1 while the experience is enough to leave the current level, and stops at
// kTopLevel however much is left over.
std::uint32_t level_for(std::uint32_t experience) {
    std::uint32_t level = 1;
    while (level < PlayerState::kTopLevel && experience >= PlayerState::experience_to_leave(level)) ++level;
    return level;
}

// Each level above the first adds 5 to the class's start value, up to the class maximum; the bonus
// comes on top and may pass that maximum, but not 999. With start 100, maximum 300 and bonus 20,
// level 11 gives 150 + 20 = 170 and level 60 gives 300 + 20 = 320. Without class statistics only
// the bonus counts.
Stats raw_stats(const Slot& slot, std::uint32_t level, const player_state::StatBonus& bonus) {
    if (slot.guide) return {999.0f, 999.0f, 999.0f, 999.0f};
    const std::array<float, 4> bought = {bonus.strength, bonus.armour, bonus.magic, bonus.speed};
    // Level 0 is treated as level 1, since the unsigned subtraction would otherwise wrap round to
    // a huge number.
    const float grown = 5.0f * float(level == 0 ? 0 : level - 1);
    Stats out{};
    for (std::size_t s = 0; s < 4; ++s) {
        float v = bought[s];
        if (slot.has_class_stats)
            v += std::min(slot.class_stats.stats[s].first + grown, slot.class_stats.stats[s].second);
        out[s] = std::min(v, 999.0f);
    }
    return out;
}

// Scales each count against its divisor, and lets the fullest bars rise first. Counts {50, 10,
// 300} over {101, 21, 201} give 102, 99 and 310; the last is drawn at 208, and the order is
// experience, gold, kills.
Tally Tally::make(std::array<std::int64_t, 3> counts, std::array<std::int64_t, 3> divisors) {
    Tally t;
    t.counts = counts;
    std::array<std::int64_t, 3> H{}, C{};
    for (std::size_t r = 0; r < 3; ++r) {
        H[r] = std::max(counts[r] * kBarHigh / std::max<std::int64_t>(divisors[r], 1), kBarLow);
        C[r] = std::min(H[r], kBarHigh);
        t.heights[r] = float(C[r]);
    }
    std::size_t first;
    // H is the height before the upper cap and C the one after it. A row's own H is compared with
    // the others' C, so a row at or above 208 wins against any other: gold is asked first, then
    // experience, and ties go the same way.
    if (H[kGold] >= C[kKills] && H[kGold] >= C[kExperience])
        first = kGold;
    else if (H[kExperience] >= C[kGold] && H[kExperience] >= C[kKills])
        first = kExperience;
    else
        first = kKills;
    std::size_t second;
    if (first == kGold)
        second = H[kExperience] >= C[kKills] ? kExperience : kKills;
    else if (first == kExperience)
        second = H[kGold] >= C[kKills] ? kGold : kKills;
    else
        second = H[kGold] >= C[kExperience] ? kGold : kExperience;
    // The row numbers 0, 1 and 2 add up to 3, so the subtraction leaves the row not yet placed.
    t.order = {first, second, 3 - first - second};
    t.shown = {kTallyStart, kTallyStart, kTallyStart};
    return t;
}

// Kind 0 compares the starting level and earlier bonus with the present ones; kind 1 uses the
// present level on both sides, so only a bonus can differ. Each changed stat delays what follows
// by 60. If only Strength and Magic changed on a level-up, the times are 90, 150, 150 and 210,
// health comes at 210 and the limit is 270.
StatsPage page_for(std::uint8_t kind, const Slot& slot, std::uint32_t level) {
    StatsPage page;
    page.kind = kind;
    page.level = level;
    // A negative starting level is raised to 0 before the conversion to unsigned.
    const std::uint32_t c = kind == 0 ? std::uint32_t(std::max(slot.start_level, 0)) : level;
    page.after = raw_stats(slot, level, slot.bought);
    page.before = raw_stats(slot, c, slot.before_bonus);
    float t = kind == 0 ? 90.0f : 30.0f;
    for (std::size_t s = 0; s < 4; ++s) {
        page.time[s] = t;
        page.changed[s] = page.before[s] != page.after[s];
        if (page.changed[s]) t += 60.0f;
    }
    page.show_health = kind == 0;
    page.health_time = t;
    page.health_after = max_health(level);
    // Takes 100 off for each level gained: from level 3 to 5 it is 200 below health_after.
    page.health_before = page.health_after - (float(level) - float(c)) * 100.0f;
    page.limit = t + (kind == 0 ? 60.0f : 0.0f);
    return page;
}

// Gives the top of each item as a running sum of the heights before it. An icon with a two-line
// name at scale 1 takes 24 + 2 * 16 + 16 = 72. An item with neither takes no room, so the next one
// gets the same offset.
std::vector<float> item_offsets(const std::vector<ShopItem>& items, const std::vector<bool>& has_icon) {
    std::vector<float> out;
    float at = 0.0f;
    for (std::size_t i = 0; i < items.size(); ++i) {
        out.push_back(at);
        if (i < has_icon.size() && has_icon[i]) at += 24.0f;
        if (!items[i].name.empty()) {
            const auto lines =
                std::min<std::size_t>(std::count(items[i].name.begin(), items[i].name.end(), '\n') + 1, 16);
            at += std::trunc(items[i].text_scale * 16.0f) * float(lines) + 16.0f;
        }
    }
    return out;
}

// Rebuilds the shared state and a panel for each hero taking part. A slot without a member stays
// empty, and so does that of a skipped or dead hero after a level.
void ShopScreen::open(const ShopData& data, const party::Party& party, const ShopOpen& request) {
    std::array<std::int64_t, 3> divisors{1, 1, 1};
    if (request.level)
        if (auto it = data.marks.find(ascii_lower(*request.level)); it != data.marks.end())
            for (std::size_t r = 0; r < 3; ++r) divisors[r] = std::int64_t(std::max(it->second[r], 0)) + 1;

    items = data.items;
    has_icon.clear();
    for (const ShopItem& i : items) has_icon.push_back(data.model_textures.contains(ascii_upper(i.icon)));
    offsets = item_offsets(items, has_icon);
    // The seed carries on from one opening to the next; only a zero, from which xorshift can't
    // move, is replaced.
    if (seed == 0) seed = kOpenSeed;
    clock = 0.0f;
    tally_playing = false;
    sounds.clear();
    slots = {};

    // The realm and level index of the level left; realm 0 for none (gcc 12
    // at -O3 reads an optional pair here as uninitialised, so plain values).
    std::uint32_t realm = 0, index = 0;
    if (request.level)
        if (const auto at = quest::level_of(*request.level)) std::tie(realm, index) = *at;
    tally_sound.reset();
    // Realms 1 to 11 map to the letters A to K, so realm 3 asks for S_TALLYSFXC. Realm 0, meaning
    // no level, gets no sound.
    if (request.kind == ShopKind::AfterLevel && realm >= 1 && realm <= 11)
        tally_sound = fmt::format("S_TALLYSFX{}", char('A' + realm - 1));
    final_level = request.kind == ShopKind::AfterLevel && realm == kLastRealm && index == kLastLevelIndex;
    kind = request.kind;

    std::vector<std::size_t> opened;
    for (std::size_t k = 0; k < party::kSlots; ++k) {
        const party::Member* m = party.get(k);
        if (!m) continue;
        const PlayerState& h = m->record;
        if (request.kind == ShopKind::AfterLevel && (request.skip[k] || !h.alive)) continue;
        Slot slot;
        slot.class_ = class_of(m->class_);
        slot.colour = colour_of(m->variant);
        if (auto it = data.class_stats.find(ascii_upper(m->class_)); it != data.class_stats.end()) {
            slot.has_class_stats = true;
            slot.class_stats = ClassRange::of(it->second);
        }
        // The title is looked up only at exactly level 25 or 50. Classes from 8 up share the
        // entries of the first eight: class 10 reads entry 2.
        if (data.text && (h.level == 25 || h.level == 50))
            slot.magic_title = list_entry(*data.text, h.level == 25 ? "MAGIC_ATT1" : "MAGIC_ATT2",
                                          slot.class_ >= 8 ? slot.class_ - 8 : slot.class_);
        const auto& start = request.start[k];
        // Without a starting record the present level is used, so the level-up page is passed over
        // and the gold and experience gained below count as 0.
        slot.start_level = std::int32_t(start ? level_for(start->experience) : h.level);
        slot.bought = request.bought[k];
        slot.before_bonus = request.before ? (*request.before)[k] : request.bought[k];
        slot.totals = request.totals[k];
        // Subtracted as signed 64-bit numbers, since a hero may hold less than at the start: 40
        // after 100 gives -60 instead of a huge unsigned value.
        const std::int64_t gold = start ? std::int64_t(h.gold) - std::int64_t(start->gold) : 0;
        const std::int64_t exp = start ? std::int64_t(h.experience) - std::int64_t(start->experience) : 0;
        slot.tally = Tally::make({gold, std::int64_t(request.kills[k]), exp}, divisors);
        if (data.text) slot.rank_title = rank_text(*data.text, h.level, slot.class_);
        slot.guide = h.olbrey.has_value();
        if (request.kind == ShopKind::AfterLevel) {
            slot.stage = stage::kTally;
        } else if (request.kind == ShopKind::Shop) {
            slot.stage = stage::kList;
            // Made after the class, bonus and guide fields are set, because new_list receives the
            // slot.
            slot.list = new_list(items, slot, h);
        } else {
            slot.stage = stage::kInventory;
        }
        slots[k] = std::move(slot);
        opened.push_back(k);
    }
    engine::log::info("shop", "the {} screen opens for players [{}]", kind_name(request.kind), fmt::join(opened, ", "));
}

// Queues the loop's stop before the screen counts as closed. The request stays in `sounds` until
// play_sounds takes it.
void ShopScreen::close() {
    if (tally_playing) {
        sounds.push_back({ShopSound::Loop{std::nullopt}});
        tally_playing = false;
    }
    kind.reset();
}

std::uint8_t tick(ShopScreen& screen, const std::array<Presses, 4>& presses, party::Party& party, float elapsed) {
    if (!screen.kind) return 1;
    screen.clock += elapsed;
    bool any = false;
    for (std::size_t k = 0; k < screen.slots.size(); ++k) {
        if (!screen.slots[k]) continue;
        any = true;
        party::Member* m = party.get(k);
        // A hero who has left the party is marked done, so an abandoned panel can't hold the
        // screen open.
        if (!m)
            screen.slots[k]->stage = stage::kDone;
        else
            step(screen, *screen.slots[k], m->record, presses[k], elapsed);
    }
    // Worked out after all panels have stepped, because they share one loop: it goes on while any
    // hero's bar rises.
    const bool rising = std::any_of(screen.slots.begin(), screen.slots.end(), [](const std::optional<Slot>& s) {
        return s && s->stage == stage::kTally && s->tally.rising;
    });
    // The start is requested again in each tick with a rising bar, the stop only in the tick after
    // which none rises any more.
    if (rising && screen.tally_sound) screen.sounds.push_back({ShopSound::Loop{screen.tally_sound}});
    if (!rising && screen.tally_playing) screen.sounds.push_back({ShopSound::Loop{std::nullopt}});
    screen.tally_playing = rising;
    // Empty slots count as done, so a screen without heroes closes on its first tick and returns
    // 1, even after a level.
    const bool done = std::all_of(screen.slots.begin(), screen.slots.end(),
                                  [](const std::optional<Slot>& s) { return !s || s->stage == stage::kDone; });
    if (!done) return 0;
    // Read before close(), which clears the kind.
    const bool after_level = screen.kind == ShopKind::AfterLevel;
    screen.close();
    return after_level && any ? 2 : 1;
}

}  // namespace wux::shop
