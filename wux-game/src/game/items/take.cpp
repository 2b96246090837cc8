// What a hero gains from a pick-up, and what it shares with the party.
#include <algorithm>
#include <array>

#include "engine/log.hpp"
#include "formats/bytes.hpp"
#include "formats/detmath.hpp"
#include "game/items/items.hpp"
#include "game/party/party.hpp"
#include "game/player_state/record.hpp"

namespace wux::items {

namespace {

using hints::Hint;

// Caps the keys a hero carries. pick_up splits a pile at this limit and leaves the rest in the
// item.
constexpr std::uint32_t kMaxKeys = 9;
// Decides only whether a potion pile is refused. A pile that finds any room at all is taken whole.
constexpr std::size_t kMaxPotions = 9;
constexpr std::uint64_t kSecretRealm = 12;
constexpr std::uint32_t kVimo = 0x400;  // the special power that turns chicken to poison
constexpr float kPoisonChicken = -100.0f;
// Tested as a mask on both sides: a hero with any of these four bits refuses an item that carries
// any of them, the same bit included.
constexpr std::uint32_t kOneOfTheGiants = 0xF000;  // special powers of which a hero holds one

// Hint ids.
constexpr std::uint8_t kFullOfBombs = 2;
constexpr std::uint8_t kFullOfKeys = 3;
constexpr std::uint8_t kUseKeyOpenChest = 1;
constexpr std::uint8_t kSaveKeys = 8;
constexpr std::uint8_t kEatMeat = 11;
constexpr std::uint8_t kEatFruit = 12;
constexpr std::uint8_t kCollectGold = 14;
constexpr std::uint8_t kPoisonedFood = 18;
constexpr std::uint8_t kHealthFull = 19;
// The order matters: pick_up shows the first of these the hero has not seen yet, so they come out
// one per potion.
constexpr std::array<std::uint8_t, 3> kMagicHints{5, 6, 7};  // USEMAGIC2, THROWMAGIC, MAGICSHIELD

constexpr std::array<std::string_view, 8> kSpeakingClasses{"WAR", "VAL", "WIZ", "ARC", "DWF", "KNI", "SOR", "JES"};

// Gem colour slots' sparkles. Slot 3's colour is the purple gem.
constexpr std::array<std::string_view, 9> kGemSparkles{"",           "GETGEMORANGE", "GETGEMRED",    "GETGEMPURPLE",
                                                       "GETGEMBLUE", "GETGEMGREEN",  "GETGEMYELLOW", "GETGEMWHITE",
                                                       "GETGEMBLACK"};

// One draw for the whole program, built on first use. Each call of rand_quarter moves the same
// sequence on, so adding or removing a call changes what later callers get.
QuarterDraw& program_draw() {
    static QuarterDraw draw;
    return draw;
}

// Picks the voice line for a meal, or none when the class is not in kSpeakingClasses. Being hurt
// goes before the random line, and only ARC has lines by fruit: a BANANA gives S_ARCEAT3, and a
// name not listed gives S_ARCEAT1.
std::optional<std::string> eat_sound(std::string_view class_code, bool hurt, const std::string& name) {
    if (std::find(kSpeakingClasses.begin(), kSpeakingClasses.end(), class_code) == kSpeakingClasses.end())
        return std::nullopt;
    if (hurt) return fmt::format("S_{}POISON", class_code);
    // Reached only by a speaking class that was not hurt, so other meals leave the random sequence
    // where it was.
    if (rand_quarter()) return fmt::format("S_{}EATSFX", class_code);
    if (class_code == "ARC") {
        const int n = name == "APPLE" ? 2 : name == "BANANA" ? 3 : name == "PINEAPPLE" ? 4 : 1;
        return fmt::format("S_ARCEAT{}", n);
    }
    return fmt::format("S_{}EAT", class_code);
}

// Chooses the sound by category first, then by bits of the value. The bit tests run in order and
// the first match wins: a special value of 0x102 sounds as 0x2, not as 0x100.
void power_sound(std::uint32_t category, std::uint32_t value, Out& out) {
    if (category == kArmour) {
        out.sound(value & 0x200000 ? "S_PICKUPSHIELD" : "S_PICKUPSPECIAL");
    } else if (category == kSpecial) {
        if (value & 0x2)
            out.sound("S_LEVITATEUP");
        else if (value & 0x100)
            out.sound_as("S_GROW", 180);
        else if (value & 0x200)
            out.sound_as("S_SHRINK", 180);
        else if (value & 0x400)
            out.sound("S_VIMO");
        else
            out.sound("S_PICKUPSPECIAL");
    } else {
        out.sound("S_PICKUPSPECIAL");
    }
}

// Returns whether the food was eaten; false leaves it lying there. Healing is applied here, but
// harm is only queued in out.blows, which tick_items later hands to the body's take_blow.
bool eat(player_state::PlayerState& hero, const std::string& name, std::int32_t amount, Out& out) {
    const float v = (hero.bits.special & kVimo) && ascii_iequal(name, "chicken") ? kPoisonChicken : float(amount);
    const bool hurt = v < 0.0f;
    if (hurt) {
        // Blows are positive amounts, so the sign is turned: a poison chicken's -100 becomes a
        // blow of 100.
        out.blows.push_back(-v);
    } else {
        // Full health refuses healing food but not food of amount 0. Harmful food never gets here,
        // so it is eaten at any health.
        if (amount != 0 && hero.health >= hero.max_health()) {
            out.hint({kHealthFull, 0});
            return false;
        }
        // Healing stops at the maximum: 480 health plus 50 with a maximum of 500 gives 500.
        hero.health = std::min(hero.health + v, hero.max_health());
    }
    // Taken from v and not from amount, so that a poisoned chicken is reported as -100. The hints
    // follow from it: 100 and up is meat, 50 to 99 fruit, 0 to 49 shows none, and below 0 is
    // poisoned food.
    const std::int32_t m = saturating_cast<std::int32_t>(v);
    if (m > 99)
        out.hint({kEatMeat, 0});
    else if (m >= 50)
        out.hint({kEatFruit, 0});
    else if (m < 0)
        out.hint({kPoisonedFood, 0});
    if (auto line = eat_sound(hero.class_, hurt, name)) out.voice(std::move(*line));
    out.notice(kFood, m);
    return true;
}

}  // namespace

bool rand_quarter() { return program_draw().next(); }

// Gives the hero one item and queues its sounds, hints and notices in out. True means the item is
// used up; false means it stays, either refused or, for keys, taken in part. The amount is changed
// only by the key case; elsewhere it is a count, an id or a piece number, depending on the
// category.
bool pick_up(player_state::PlayerState& hero, std::uint32_t category, std::uint32_t value, const std::string& name,
             std::int32_t& amount, float seconds, std::uint64_t doors, Out& out) {
    // A negative amount counts as 0, as the cast to unsigned would otherwise make it huge. Keys
    // and potions with a count of 0 are then refused like a full hero's.
    const std::uint32_t n = std::uint32_t(std::max(amount, 0));
    switch (category) {
        case kGold:
            hero.add_gold(n);
            out.notice(kGold, std::int32_t(n));
            // In this realm the sound goes by the exact amount: 50 is bronze, 100 silver, and any
            // other amount gold. Each pick-up adds one coin whatever its amount, and ItemTick
            // sends one CoinTaken for each.
            if (out.realm == kSecretRealm) {
                out.sound(n == 50 ? "S_PKUPBRONZE1" : n == 100 ? "S_PKUPSILVER1" : "S_PKUPGOLD1");
                ++out.coins;
            } else {
                out.sound("S_PICKUPMAGIC");
                if (amount >= 25) out.hint({kCollectGold, 0});
            }
            return true;
        case kKey: {
            // The test comes before the subtraction because both are unsigned: a hero holding more
            // than 9 would otherwise wrap round to a huge room.
            const std::uint32_t room = hero.keys < kMaxKeys ? kMaxKeys - hero.keys : 0;
            const std::uint32_t t = std::min(room, n);
            if (t == 0) {
                out.hint({kFullOfKeys, 0});
                return false;
            }
            hero.take_keys(t);
            out.hint({doors == 0 ? kUseKeyOpenChest : kSaveKeys, 0});
            out.sound("S_PICKUPKEY");
            // With 7 keys held and a pile of 5, the room is 2, so amount drops to 3, the notice
            // shows 3 and the result is false: the pile stays with 3 keys. When all fit, amount is
            // 0 by now, so the notice shows n instead.
            amount -= std::int32_t(t);
            out.notice(kKey, amount <= 0 ? std::int32_t(n) : amount);
            return amount <= 0;
        }
        case kFood: return eat(hero, name, amount, out);
        case kPotion: {
            const std::size_t room = hero.potions.size() < kMaxPotions ? kMaxPotions - hero.potions.size() : 0;
            if (std::min<std::size_t>(room, n) == 0) {
                out.hint({kFullOfBombs, 0});
                return false;
            }
            // A pile larger than the room left is taken whole: the surplus is lost.
            hero.take_potions(n, std::int32_t(value));
            // Shows at most one hint per pick-up. Without a record of seen hints the first id is
            // shown each time.
            for (std::uint8_t id : kMagicHints) {
                if (out.seen && out.seen->seen(out.slot, {id, 0})) continue;
                out.hint({id, 0});
                break;
            }
            out.sound("S_PICKUPMAGIC");
            out.notice(kPotion, 0);
            return true;
        }
        // Categories 5 to 8 are granted in the same way as kSpecial; only the rule about the
        // giants is kSpecial's own.
        case 5:
        case 6:
        case 7:
        case 8:
        case kSpecial: {
            // Must come before grant_power: the refused item stays, with nothing granted and no
            // sound.
            if (category == kSpecial && (value & kOneOfTheGiants) && (hero.bits.special & kOneOfTheGiants))
                return false;
            hero.grant_power(std::int32_t(category), value, float(amount), seconds);
            const Hint h = Hint::for_power(category, value);
            if (h.id != Hint::kNone) out.hint(h);
            power_sound(category, value, out);
            out.notice(std::int32_t(category), 0);
            return true;
        }
        // The amount is the stone's id. A stone the hero already has is left lying and not shared;
        // a new one is queued in out.shared for share_pickup.
        case kRunestone: {
            const std::int32_t id = amount;
            if (std::find(hero.runestones.begin(), hero.runestones.end(), id) != hero.runestones.end()) return false;
            hero.runestones.push_back(id);
            out.shared.emplace_back(kRunestone, id);
            out.sound("S_PICKUPRUNE");
            out.notice(kRunestone, id);
            out.sparkle("GETRUNE");
            return true;
        }
        case kLegendary: {
            const std::int32_t k = amount;
            // The range test keeps the shift inside the 16-bit mask: 3 sets 0x8. An id outside 0
            // to 15 sets nothing, yet the item is still taken.
            if (k >= 0 && k < 16) hero.quest.legendary |= std::uint16_t(1u << k);
            if (k >= 1 && k <= 11) out.hint({Hint::kLegendary, std::uint8_t(k)});
            out.sound("S_PICKUPMAGIC");
            out.notice(kLegendary, k);
            return true;
        }
        case kCountedPowerup: {
            // The amount counts from 1, so 1 shows scroll 0. An amount of 0 or less shows nothing,
            // but the item is used up all the same.
            const std::int32_t k = amount - 1;
            if (k >= 0) out.message(message_box::ShowMessage::one(out.scrolls, std::uint64_t(k)));
            return true;
        }
        case kGem: {
            const std::int32_t code = amount;
            // Queued before the hero's own add_gem, so the others are offered the gem even when it
            // gives no slot for this hero.
            out.shared.emplace_back(kGem, code);
            // The gem's kind is the item's amount.
            if (const auto s = hero.quest.add_gem(std::uint32_t(code))) {
                engine::log::info("items", "{} crystals: {}/{}", quest::kCrystalColours[*s], hero.quest.crystals[*s],
                                  quest::Quest::crystals_needed(*s));
                hero.popup = std::pair{std::uint16_t(*s), out.now};
                // Slot 0 has an empty name in the table and so shows no sparkle.
                if (!kGemSparkles[*s].empty()) out.sparkle(kGemSparkles[*s]);
            }
            out.sound("S_PICKUPMAGIC");
            out.notice(kGem, code);
            return true;
        }
        case kGargoylePiece: {
            const std::int32_t p = amount;
            out.shared.emplace_back(kGargoylePiece, p);
            if (p >= 0 && p <= 2) {
                hero.quest.add_gargoyle(std::uint32_t(p));
                engine::log::info("items", "gargoyle pieces {}: {}/{}", p, hero.quest.gargoyle[std::size_t(p)],
                                  quest::Quest::gargoyle_needed(std::size_t(p)));
                // Gargoyle pieces use 0x100 and up in the popup, which keeps them apart from the
                // gems' slot numbers: piece 2 is 0x102.
                hero.popup = std::pair{std::uint16_t(0x100 + p), out.now};
            }
            out.sparkle("GETGARG");
            out.sound("S_PICKUPMAGIC");
            out.notice(kGargoylePiece, p);
            return true;
        }
        default: return false;
    }
}

// Takes what a chest holds. `held` is the placement of the contents and `index` the chest's
// position in the list. Nothing happens when no item of that placement is still present or the
// index is past the end. A refusal leaves both chest and contents, with any keys left over still
// in the contents.
void take_contents(LevelItems& items, std::size_t index, std::uint64_t held, player_state::PlayerState& hero,
                   Out& out) {
    std::size_t c = 0;
    while (c < items.items.size() &&
           !(items.items[c].placement == held && !items.items[c].gone && !items.items[c].leaving))
        ++c;
    if (c == items.items.size() || index >= items.items.size()) return;
    Item& contents = items.items[c];
    const bool taken = pick_up(hero, std::uint32_t(contents.item_type.subtype), record::value(contents.item_type),
                               contents.name(), contents.amount, record::seconds(contents.item_type), items.doors, out);
    // Puts the sparkle that pick_up may have named at the contents and clears the name, so it
    // can't show up at a later item.
    out.sparkle_at(contents.shape.centre);
    if (!taken) return;
    Item& chest = items.items[index];
    engine::log::info("items", "took {} from {}", contents.name(), chest.name());
    // Both leave together. update_items takes 2 off the timer per tick, so from 15 they are gone
    // on the eighth tick.
    for (Item* i : {&contents, &chest}) {
        i->leaving = true;
        i->timer = 15;
    }
}

// Gives the queued pick-ups to every other living member; the taker in `slot` already has them. It
// repeats pick_up's changes to the record and its popups, but queues no sounds, hints or notices,
// and `now` becomes the popup's time.
void share_pickup(std::span<const std::pair<std::uint32_t, std::int32_t>> shared, party::Party& party, std::size_t slot,
                  float now) {
    for (const auto& [category, value] : shared) {
        for (std::size_t other = 0; other < party::kSlots; ++other) {
            party::Member* m = party.get(other);
            if (other == slot || !m || !m->record.alive) continue;
            player_state::PlayerState& r = m->record;
            if (category == std::uint32_t(kRunestone)) {
                // Keeps each stone once in a member's list, as pick_up does for the taker.
                if (std::find(r.runestones.begin(), r.runestones.end(), value) == r.runestones.end())
                    r.runestones.push_back(value);
            } else if (category == std::uint32_t(kGem)) {
                // No popup for a member whose quest gives no slot for the gem.
                if (const auto s = r.quest.add_gem(std::uint32_t(value))) {
                    r.popup = std::pair{std::uint16_t(*s), now};
                }
            } else if (category == std::uint32_t(kGargoylePiece) && value >= 0 && value <= 2) {
                // The range was tested before this cast. pick_up queues pieces outside 0 to 2 as
                // well, and they are dropped here.
                r.quest.add_gargoyle(std::uint32_t(value));
                r.popup = std::pair{std::uint16_t(0x100 + value), now};
            }
        }
    }
}

}  // namespace wux::items
