// The shop list of one hero's panel: what every item type does, when it can
// be bought and when it is owned, and the list's step with its gliding rows.
#include <algorithm>
#include <cmath>

#include "engine/log.hpp"
#include "game/shop/shop.hpp"

namespace wux::shop {

namespace {

using player_state::PlayerState;
namespace pw = player_state::power;

constexpr std::uint32_t kMostHeld = 9;  // keys and potions a hero may carry
// Rows between top and the last place the cursor may take, counting both, so frame keeps cursor -
// top within 0 to 6.
constexpr std::size_t kWindow = 7;
constexpr float kFlash = 30.0f;
// The largest value an unsigned 32-bit purse can hold, used as the upper limit in pay.
constexpr std::int64_t kMostGold = 4294967295;

// Item types with a fixed meaning.
constexpr std::uint32_t kKey = 1, kPotion = 3, kStrength = 5, kSpeed = 6, kArmor = 7, kMagic = 8, kHealing = 17;

// What a power item grants. The kind and value together identify the power in a hero's slots, and
// amount and time are passed on to grant_power. When ownable is false the item can be bought but
// does not count as owned, so it cannot be sold back.
struct PowerItem {
    std::int32_t kind = 0;
    std::uint32_t value = 0;
    float amount = 0.0f, time = 0.0f;
    bool ownable = true;
};

std::optional<PowerItem> power_item(std::uint32_t type) {
    const std::int32_t W = pw::WEAPON, A = pw::kArmour, S = pw::SPECIAL;
    switch (type) {
        case 2: return PowerItem{W, 2097152, 0.0f, 90.0f};
        case 4: return PowerItem{S, 256, 0.0f, 30.0f, false};
        case 9: return PowerItem{A, 131072, 0.0f, 30.0f};
        case 10: return PowerItem{S, 128, 0.0f, 45.0f};
        case 11: return PowerItem{W, 536870912, 0.0f, 30.0f};
        case 12: return PowerItem{W, 524288, 0.0f, 45.0f};
        case 13: return PowerItem{W, 268435456, 3.0f, -1.0f};
        case 14: return PowerItem{A, 4194304, 0.0f, 15.0f};
        case 15: return PowerItem{A, 2097152, 0.0f, 15.0f};
        case 16: return PowerItem{A, 1114112, 0.0f, 20.0f, false};
        case 18: return PowerItem{S, 1, 0.0f, 60.0f};
        case 19: return PowerItem{S, 256, 0.0f, 30.0f, false};
        case 20:
        case 21:
        case 22:
        // Types 20 to 23 give the values 1 to 4.
        case 23: return PowerItem{W, type - 19, 0.0f, 90.0f};
        case 24: return PowerItem{W, 1048576, 5.0f, -1.0f};
        case 25: return PowerItem{S, 16, 5.0f, -1.0f};
        case 26: return PowerItem{S, 64, 5.0f, -1.0f};
        case 27: return PowerItem{S, 32, 5.0f, -1.0f};
        case 28: return PowerItem{S, 65536, 4.0f, 40.0f};
        case 29: return PowerItem{S, 512, 0.0f, 15.0f, false};
        case 30: return PowerItem{S, 4, 0.0f, 15.0f};
        case 31: return PowerItem{A, 65536, 0.0f, 30.0f};
        case 32: return PowerItem{S, 2, 0.0f, 120.0f};
        case 33: return PowerItem{A, 8200, 0.0f, 15.0f};
        case 34: return PowerItem{W, 4194304, 0.0f, 45.0f};
        case 35: return PowerItem{A, 524288, 0.0f, 120.0f};
        case 36: return PowerItem{S, 2097152, 0.0f, 120.0f};
        case 37: return PowerItem{S, 4194304, 0.0f, 120.0f};
        case 38: return PowerItem{S, 1048576, 0.0f, 120.0f};
        case 39: return PowerItem{S, 8, 0.0f, 25.0f};
        default: return std::nullopt;
    }
}

// The item type's own condition of sale, beside the price.
bool condition(std::uint32_t type, const PlayerState& h, const Stats& stats) {
    // The stats are indexed as strength, armour, magic, speed, which is not the order of the item
    // types: speed is type 6 but index 3.
    switch (type) {
        case kKey: return h.keys < kMostHeld;
        case kPotion: return h.potions.size() < kMostHeld;
        case kStrength: return stats[0] < 999.0f;
        case kSpeed: return stats[3] < 999.0f;
        case kArmor: return stats[1] < 999.0f;
        case kMagic: return stats[2] < 999.0f;
        case kHealing: return h.health < max_health(h.level);
        default: return true;
    }
}

bool affords(const PlayerState& h, const ShopItem& item) { return std::int64_t(h.gold) >= item.price; }

// A negative amount pays the hero, which is how sales use it. Working in signed 64 bits and
// clamping keeps the purse from wrapping at either end.
void pay(PlayerState& h, std::int64_t amount) {
    h.gold = std::uint32_t(std::clamp<std::int64_t>(std::int64_t(h.gold) - amount, 0, kMostGold));
}

// Searches from the bottom for a row that can be afforded or is owned. Row 0 is not tested but is
// the fallback, which also covers an empty list.
std::size_t last_reachable(const std::vector<ShopItem>& items, const PlayerState& h) {
    for (std::size_t i = items.size(); i-- > 1;)
        if (affords(h, items[i]) || owns(items[i].item_type, h)) return i;
    return 0;
}

void play(std::vector<ShopSound>& sounds, std::string name) { sounds.push_back({ShopSound::Play{std::move(name)}}); }

bool sell(const ShopItem& item, PlayerState& h) {
    if (auto p = power_item(item.item_type); p && p->ownable) {
        // The first matching slot is cleared, so a sale gives up one power even if several slots
        // match.
        auto slot = owned_slot(h.powers, p->kind, p->value);
        if (!slot) return false;
        h.powers[*slot] = player_state::Power{};
        return true;
    }
    if (item.item_type == kKey) return h.use_key();
    if (item.item_type == kPotion && !h.potions.empty()) {
        h.potions.pop_back();
        return true;
    }
    return false;
}

// The purchase's effect: false when it is refused; `leaves` when the item
// has no effect of its own.
bool effect(const ShopItem& item, PlayerState& h, Slot& slot, std::uint32_t& seed, bool& leaves) {
    const std::uint32_t type = item.item_type;
    if (type == kKey) {
        if (h.keys >= kMostHeld) return false;
        ++h.keys;
    } else if (type == kPotion) {
        if (h.potions.size() >= kMostHeld) return false;
        // The lowest two bits of the draw plus one give a potion of 1 to 4.
        h.potions.push_back(std::int32_t(random(seed) & 3) + 1);
    } else if (type >= kStrength && type <= kMagic) {
        // Bought stats are collected in the slot, 10 at a time, not on the hero. They reach the
        // sale conditions through raw_stats when the rows are marked again.
        float& stat = type == kStrength ? slot.bought.strength
                      : type == kSpeed  ? slot.bought.speed
                      : type == kArmor  ? slot.bought.armour
                                        : slot.bought.magic;
        stat += 10.0f;
    } else if (type == kHealing) {
        h.health = std::min(h.health + float(item.amount), max_health(h.level));
    } else if (auto p = power_item(type)) {
        h.grant_power(p->kind, p->value, p->amount, p->time);
    } else {
        leaves = true;
    }
    return true;
}

}  // namespace

// A xorshift step that writes its result back into the seed, so successive calls continue one
// sequence. Zero would map to itself for good, so it is replaced by kDrawSeed first.
std::uint32_t random(std::uint32_t& seed) {
    std::uint32_t x = seed == 0 ? kDrawSeed : seed;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    seed = x;
    return x;
}

std::optional<std::size_t> owned_slot(const std::array<player_state::Power, player_state::kPowerSlots>& powers,
                                      std::int32_t kind, std::uint32_t value) {
    // A time of zero means that the slot is free. The test is for not zero, not for above zero,
    // because some items in the table have a time of -1.
    for (std::size_t i = 0; i < powers.size(); ++i)
        if (powers[i].time != 0.0f && powers[i].subtype == kind && powers[i].value == value) return i;
    return std::nullopt;
}

bool owns(std::uint32_t item_type, const PlayerState& hero) {
    if (item_type == kKey) return hero.keys > 0;
    if (item_type == kPotion) return !hero.potions.empty();
    const auto p = power_item(item_type);
    return p && p->ownable && owned_slot(hero.powers, p->kind, p->value).has_value();
}

// Three quarters of the price, with the fraction dropped: 150 sells for 112. Widening before the
// multiplication prevents overflow.
std::int64_t sale_price(std::int32_t price) { return std::int64_t(price) * 3 / 4; }

// Starts at 500 and adds 100 per level above the first, up to 9999. Levels 0 and 1 both give 500,
// level 2 gives 600, and the cap is met at level 96.
float max_health(std::uint32_t level) {
    const std::uint32_t l = level == 0 ? 0 : level - 1;
    return float(std::min<std::uint64_t>(500 + 100ull * l, 9999));
}

// Scales the heap to the gold held when the list opened. With 1000 at opening, it is 207 high at
// first and 113 once 500 is left. The added 1 avoids dividing by zero for a hero who arrived with
// nothing.
std::int64_t gold_heap(std::uint32_t gold, std::uint32_t gold_at_open) {
    return std::int64_t(gold) * 188 / (std::int64_t(gold_at_open) + 1) + 20;
}

List ShopScreen::new_list(const std::vector<ShopItem>& items, const Slot& slot, const PlayerState& hero) {
    List l;
    const std::size_t n = items.size();
    l.positions.assign(n, 0.0f);
    l.flash.assign(n, 0.0f);
    l.marks.assign(n, 0);
    l.skip.assign(n, false);
    // The number of affordable items becomes the length of the open part of the list, counted from
    // row 0. Prices of 0, 50, 100 and 500 with 100 gold give 3. At least one row stays open.
    l.count = std::max<std::size_t>(
        1, std::size_t(std::count_if(items.begin(), items.end(), [&](const ShopItem& i) { return affords(hero, i); })));
    l.gold_at_open = hero.gold;
    l.heap = slot.tally.heights[kGold];
    // Marking comes last because mark works on the vectors sized above and goes no further than
    // their length.
    l.mark(items, hero, raw_stats(slot, hero.level, slot.bought));
    return l;
}

void List::mark(const std::vector<ShopItem>& items, const PlayerState& hero, const Stats& stats) {
    // Starts at 1, so row 0 keeps a clear mark and is not skipped. The cursor thus has a row to
    // land on when nothing can be bought or sold.
    for (std::size_t i = 1; i < items.size() && i < marks.size(); ++i) {
        const bool owned = owns(items[i].item_type, hero);
        const bool available = affords(hero, items[i]) && condition(items[i].item_type, hero, stats);
        marks[i] = std::uint8_t((owned ? kOwned : 0) | (available ? kBuyable : 0));
        skip[i] = !owned && !available;
    }
}

// Advances one list: the heap, the cursor, selling and buying, then the window and the gliding
// rows. It returns true when the hero should leave, either after accepting an item without an
// effect or when the lists are empty or differ in length.
bool List::frame(Slot& slot, const std::vector<ShopItem>& items, const std::vector<float>& offsets, PlayerState& h,
                 const Presses& p, float elapsed, std::uint32_t& seed, std::vector<ShopSound>& sounds) {
    const std::size_t n = items.size();
    if (n == 0 || positions.size() != n || offsets.size() != n) return true;
    const float v = 1.5f * elapsed;

    const auto target = float(gold_heap(h.gold, gold_at_open));
    // The heap jumps up at once when gold is gained but sinks gradually when it is spent, without
    // passing the target.
    heap = heap <= target ? target : std::max(heap - v, target);

    float speed = scroll > 0.0f ? scroll : 1.0f;
    // The cursor's place in the window before any movement. The scrolling rules further down
    // compare it with the new place to tell which way the cursor went.
    const auto before = std::int64_t(cursor) - std::int64_t(top);
    bool jump = false;

    auto step = [&](bool down) {
        if (down) {
            if (++cursor >= count) {
                cursor = top = 0;
                jump = true;
            }
        } else if (cursor == 0) {
            // Going up from row 0 wraps to the last row that can be bought or sold, and count
            // grows or shrinks to end there. For row 9, count becomes 10 and top becomes 3,
            // placing the cursor in the seventh window row.
            cursor = last_reachable(items, h);
            count = cursor + 1;
            top = cursor > kWindow - 1 ? cursor - (kWindow - 1) : 0;
            jump = true;
        } else {
            --cursor;
        }
    };
    if (p.down || p.up) {
        play(sounds, p.down ? "S_SECRETCLOCK2" : "S_SECRETCLOCK1");
        if (scroll > 0.0f) speed = scroll + 1.0f;
        step(p.down);
        // Passes over skipped rows in the direction pressed. The limit on moves ends the search
        // even if it finds no row to stop at.
        for (std::size_t moves = 0; cursor < n && skip[cursor] && moves <= count; ++moves) step(p.down);
    }

    // Buying and selling wait until the rows have stopped gliding, as recorded by the previous
    // frame, so presses made during a glide do not trade.
    const bool at_rest = scroll == 0.0f;
    bool tried = false, changed = false, leaves = false;
    if (at_rest) {
        const ShopItem& item = items[cursor];
        if (p.x && (marks[cursor] & kOwned)) {
            if (sell(item, h)) {
                pay(h, -sale_price(item.price));
                play(sounds, "S_PICKUPMAGIC");
                changed = true;
            } else {
                play(sounds, "S_NO");
            }
        }
        if (p.accept) {
            tried = true;
            // The price is tested first, so effect does not run for a hero who cannot pay, and the
            // gold is taken after effect has agreed.
            if (!affords(h, item) || !effect(item, h, slot, seed, leaves)) {
                play(sounds, "S_NO");
            } else {
                pay(h, item.price);
                changed = true;
                if (cursor != 0) {
                    play(sounds, "S_PICKUPMAGIC");
                    engine::log::info("shop", "bought {} for {}; {} gold left, {} potions", item.name, item.price,
                                      h.gold, h.potions.size());
                }
            }
        }
    }
    // Going back moves the cursor to row 0 instead of leaving. It is ignored in a frame that also
    // tried to buy.
    if (p.back && cursor != 0 && !tried) {
        cursor = 0;
        jump = true;
    }
    if (changed) {
        mark(items, h, raw_stats(slot, h.level, slot.bought));
        // Set before the cursor moves off a row that is no longer affordable, so the flash stays
        // on the item just traded.
        flash[cursor] = kFlash;
        while (cursor > 0 && (!affords(h, items[cursor]) || skip[cursor])) --cursor;
        if (cursor < top) {
            top = cursor;
            count = last_reachable(items, h) + 1;
            jump = true;
        }
    }

    // Scrolls the window by one to hold the cursor near its middle. Moving down from place 3 to 4
    // raises top while rows remain below, which puts the cursor back at 3. Moving up from 3 or
    // less lowers top unless it is already 0.
    if (!jump) {
        const auto d = std::int64_t(cursor) - std::int64_t(top);
        if (d > std::int64_t(kWindow) - 1)
            top = cursor - (kWindow - 1);
        else if (d < 0)
            top = cursor;
        else if (d > before && before > 2 && std::int64_t(count) - std::int64_t(top) - std::int64_t(kWindow) > 0)
            ++top;
        else if (d <= before && top > 0 && before <= 3 && d < before)
            --top;
    }
    // Rows start at position 0, so the first frame places them directly instead of letting them
    // glide in.
    if (!settled) jump = true;
    if (!jump) speed = std::max(speed, 2.0f);
    settled = true;

    auto clamped = [](float f) { return std::clamp(f, -1024.0f, 1024.0f); };
    const float a = clamped(offsets[0] - offsets[cursor]);
    // The cursor's row rests at 148, midway between 72 and 224, unless that would leave a gap at
    // either end. With the cursor on row 0 the base becomes 72. The second test can override the
    // first, setting the last row at 224.
    float base = a + 148.0f > 72.0f ? 72.0f - a : 148.0f;
    const float b = clamped(offsets[n - 1] - offsets[cursor]);
    if (base + b < 224.0f) base = 224.0f - b;
    bool moved = false;
    for (std::size_t i = 0; i < n; ++i) {
        const float t = clamped(offsets[i] - offsets[cursor]) + base;
        if (jump) {
            positions[i] = t;
        } else if (std::abs(t - positions[i]) > 1.0f) {
            // Taking the smaller of the step and the remaining distance stops a row from
            // overshooting and swinging around its target.
            const float by = std::min(speed * elapsed, std::abs(t - positions[i]));
            positions[i] += t > positions[i] ? by : -by;
            moved = true;
        }
    }
    // Carries the speed into the next frame, where another press adds 1 to it. Zero means that the
    // rows are at rest, which allows trading again.
    scroll = !jump && moved ? speed : 0.0f;
    for (float& f : flash)
        if (f >= 1.0f) f = std::max(f - elapsed, 0.0f);
    return leaves;
}

}  // namespace wux::shop
