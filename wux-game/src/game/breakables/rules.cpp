// The breakables' rules: which items can be struck and how, the blows that
// wreck an item in place, and the safe rocks that blasts wear down.
#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "engine/log.hpp"
#include "formats/tables/enemy.hpp"
#include "game/combat/combat.hpp"
#include "game/breakables/breakables.hpp"
#include "game/items/display.hpp"
#include "game/monsters/monsters.hpp"
#include "game/population/population.hpp"

namespace wux::breakables {

using formats::ItemClass;

namespace {

// Models of the level's loose content that blows show.
constexpr std::string_view kWreckModel = "ITEMEXP0";
constexpr std::string_view kJunkModel = "TREAS_JUNK";
constexpr std::string_view kBadMeatModel = "BADMEAT";
constexpr std::string_view kBadFruitModel = "GAPPLE";
constexpr std::string_view kGoldChestWreck = "CHESTGEXP0";
constexpr std::string_view kSilverChestWreck = "CHESTSEXP0";
constexpr std::string_view kTickingSound = "S_TICKY";

// Pick-up subtypes that blows never touch: keys, potions, runestones and
// the rest of the kept things.
bool never_struck(std::int32_t subtype) {
    // Both ends of the range count: subtypes 10 and 16 are kept, 9 and 17 are not covered by it.
    return subtype == items::kKey || subtype == items::kPotion || (subtype >= 10 && subtype <= 16);
}

// A food type's hit points word tells meat (2) from fruit.
constexpr std::int16_t kMeat = 2;
// This replaces the item's own amount once gold has turned to junk; the item itself stays in the
// level.
constexpr std::int32_t kJunkAmount = 10;
constexpr std::int32_t kBadMeatAmount = -100;
constexpr std::int32_t kBadFruitAmount = -50;
// A spoiling gas blow must be stronger than this.
constexpr float kSpoilingBlow = 2.0f;
// A wreck spawned for a placement the item keeps.
constexpr std::uint32_t kNoAi = 7;

}  // namespace

// The doubled braces are fmt's escape for a literal brace, so a spoiled piece of meat prints as
// "Spoiled { meat: true }".
std::string ItemBlow::debug() const {
    switch (kind) {
        case Kind::Nothing: return "Nothing";
        case Kind::Junk: return "Junk";
        case Kind::Destroyed: return "Destroyed";
        case Kind::Spoiled: return fmt::format("Spoiled {{ meat: {} }}", flag);
        case Kind::ChestBlown: return fmt::format("ChestBlown {{ silver: {} }}", flag);
        case Kind::ChestArmed: return "ChestArmed";
    }
    // Reached only by a value outside the enum, since each named kind returns above.
    return "Nothing";
}

// The order of the tests matters: rocks and statues are settled first, so neither the armour nor
// the class of their type is looked at.
bool blast_reaches(const items::ItemView& item, std::uint32_t kind) {
    if (!item.free) return false;
    // `hit_rock` sets `blocking` to -1 when a rock is worn out, which makes this test refuse it
    // from then on.
    if (item.safe_rock) return item.blocking >= 0 && !(kind & combat::MAGIC);
    if (item.statue) return true;
    if (!item.item_type) return false;
    const std::int8_t armour = item.item_type->armour();
    const auto c = item.item_type->item_class.kind;
    if (armour >= 0) return false;
    if (c != ItemClass::Powerup && c != ItemClass::Container) return false;
    // Armour -2 or lower lets any kind through, while -1 needs the magic or the strong bit.
    return armour != -1 || (kind & (combat::MAGIC | kStrongKind));
}

bool hittable(const items::Item& item) {
    // Only exactly -1 rules an item out here; armour of -2 passes this test and can also pass the
    // one in `blast_reaches`.
    if (!item.free() || item.item_type.armour() == -1) return false;
    const std::int32_t subtype = item.item_type.subtype;
    switch (item.item_class()) {
        case ItemClass::Obstacle:
            if (subtype == kSafeRock) return false;
            // State matters only for obstacle subtypes 43 to 45. Any other obstacle apart from the
            // safe rock counts as hittable in every state.
            return !(subtype >= 43 && subtype <= 45) || item.state == 0;
        case ItemClass::Trigger: return subtype == kSwitch;
        case ItemClass::Container: return subtype >= 43 && subtype <= 45 && item.state == 0;
        default: return false;
    }
}

bool holds_death(const items::ItemView& item) {
    if (!item.contents) return false;
    // The family is optional, so contents that name no enemy give false instead of being compared.
    const auto family = item.contents->enemy();
    return family && *family == kDeathFamily;
}

ItemBlow powerup_blow(const items::ItemView& item, std::uint32_t kind, float damage) {
    const std::int32_t subtype = item.item_type ? item.item_type->subtype : 0;
    // Both the bit and the amount are needed: a strong blow of 5.0 wrecks, one of 4.9 does not,
    // and 50.0 without the bit does not either.
    const bool strong = (kind & kStrongKind) && damage >= kStrongBlow;
    if (never_struck(subtype)) return ItemBlow::nothing();
    // Gold is settled before gas is looked at, so a blow carrying both the gas and the strong bit
    // still turns it to junk.
    if (subtype == items::kGold) return strong ? ItemBlow::junk() : ItemBlow::nothing();
    if (subtype == items::kFood) {
        // Gas is tested first, so a blow with both bits spoils food rather than destroying it.
        if (kind & kGasKind) {
            // Exactly 2.0 leaves the food good. Written as a negation, the test also turns away a
            // damage that is not a number.
            if (!(damage > kSpoilingBlow)) return ItemBlow::nothing();
            return ItemBlow::spoiled(item.item_type->hit_points() == kMeat);
        }
        return strong ? ItemBlow::destroyed() : ItemBlow::nothing();
    }
    // For the remaining pick-ups the gas bit cancels the blow even when the strong bit is set too.
    if (kind & kGasKind) return ItemBlow::nothing();
    return strong ? ItemBlow::destroyed() : ItemBlow::nothing();
}

ItemBlow container_blow(std::int32_t subtype) {
    if (subtype == kExplosiveChest) return ItemBlow::chest_armed();
    return ItemBlow::chest_blown(subtype == kSilverChest);
}

ItemBlow blasted_container_blow(const items::ItemView& item, std::uint32_t kind, float damage) {
    const std::int32_t subtype = item.item_type ? item.item_type->subtype : 0;
    const bool strong = (kind & kStrongKind) && damage >= kStrongBlow;
    // Against the death family a magic blow works only on subtype 43, and only when strong.
    // Without the magic bit the contents make no difference and the usual rule below applies.
    if (holds_death(item) && (kind & combat::MAGIC))
        return subtype == kFullBarrel && strong ? ItemBlow::chest_blown(false) : ItemBlow::nothing();
    return strong ? container_blow(subtype) : ItemBlow::nothing();
}

std::optional<audio::PlaySoundAt> barrel_sound(std::uint64_t realm, std::string_view kind, const Vec3& at) {
    // The realm is checked before the letter is made, so only 1 to 4 and 7 to 11 get through.
    if (realm < 1 || realm > 11 || realm == 5 || realm == 6) return std::nullopt;
    // 64 is one below 'A' in ASCII, so realm 1 gives 'A', realm 4 gives 'D' and realm 11 gives
    // 'K'.
    const char letter = char(64 + realm);
    return audio::PlaySoundAt{fmt::format("S_BARREL_{}{}", kind, letter), at, true, kLoud};
}

// ---------------------------------------------------------------- blows

engine::Transform item_pose(const items::ItemView& item, const engine::World& world) {
    // A model entity without a transform falls through to the shape's centre, just like an item
    // with no model.
    if (item.model)
        if (const auto* t = world.get<engine::Transform>(*item.model)) return *t;
    const Vec3& c = item.shape.centre;
    return engine::Transform::from_translation({c[0], c[1], c[2]});
}

void pieces(const Vec3& at, Out& out) {
    out.effects.push_back(effects::EffectAt{"CHESTDEST", std::nullopt, at, 0.0f, 1.0f});
    out.effects.push_back(effects::EffectAt{"DESTSMOKE", std::nullopt, at, 0.0f, 1.0f});
}

void wreck(items::LevelItems& items, std::uint64_t placement, std::string_view model, const engine::Transform& pose,
           const population::ContentModels* models, engine::Commands& commands) {
    // The item is freed before any model is looked up, so it goes even when the level has no
    // models or lacks this one.
    items.free(placement, commands);
    if (!models) return;
    if (const auto spawned = models->spawn(model, pose, std::size_t(placement), commands))
        commands.insert(*spawned, items::WreckModel{});
    else
        engine::log::debug("breakables", "no {} model in this level", model);
}

void swap_model(items::LevelItems& items, std::uint64_t placement, std::string_view model,
                const engine::Transform& pose, const population::ContentModels* models, engine::Commands& commands) {
    if (!models) return;
    // The new model is spawned before the old one is touched, so a missing model leaves the item
    // looking as it did.
    const auto spawned = models->spawn(model, pose, std::size_t(placement), commands);
    if (!spawned) {
        engine::log::debug("breakables", "no {} model in this level", model);
        return;
    }
    items::Item* item = items.find(placement);
    if (!item) {
        // With no item to own it, the fresh model would stay in the level, so it is taken away
        // again.
        commands.despawn(*spawned);
        return;
    }
    // The animation state belongs to the model being replaced and must not carry over to the new
    // one.
    item->anim.reset();
    if (item->model) commands.despawn(*item->model);
    item->model = *spawned;
}

std::optional<engine::Entity> let_out_monster(const formats::ItemType& contents, const Vec3& place,
                                              monsters::MonsterLevel* level, engine::Commands& commands) {
    if (contents.item_class.kind != ItemClass::EnemyInfo || !level) return std::nullopt;
    const auto family = contents.enemy();
    if (!family) return std::nullopt;
    monsters::SpawnRequest r;
    r.enemy = std::int32_t(*family);
    r.tier = 1;
    // The second coordinate is the height: contents at height 3.0 put the monster at 2.0.
    r.position = {place[0], place[1] - 1.0f, place[2]};
    const auto stats = formats::enemy::enemy_stats(r.enemy);
    // An enemy without stats still gets spawned, with the fallback value 7.
    r.ai = stats ? stats->ai : std::int16_t(kNoAi);
    r.placed = true;
    const auto made = monsters::spawn_monster(*level, r, commands);
    if (made) engine::log::info("breakables", "a container lets out monster {:#x}", *family);
    return made;
}

void apply_blow(ItemBlow blow, std::uint64_t placement, const engine::Transform& pose, items::LevelItems& items,
                const population::ContentModels* models, monsters::MonsterLevel* level, engine::Commands& commands,
                Out& out) {
    // An unknown placement ends here, before any effect, sound or hint is queued.
    const auto view = items.view(placement);
    if (!view) return;
    // The contents are copied out now, so that the monster does not depend on an item the blow is
    // about to remove.
    const std::optional<formats::ItemType> death =
        holds_death(*view) ? std::optional<formats::ItemType>(*view->contents) : std::nullopt;
    const Vec3 centre = view->shape.centre;
    const std::uint64_t actions = view->actions;
    engine::log::info("breakables", "{} ({}): {}", view->item_type->name, placement, blow.debug());
    const Vec3 at{pose.translation.x, pose.translation.y, pose.translation.z};
    switch (blow.kind) {
        case ItemBlow::Kind::Nothing: break;
        case ItemBlow::Kind::Junk:
            pieces(at, out);
            swap_model(items, placement, kJunkModel, pose, models, commands);
            // The item is looked up again after the swap. The new amount is set even when the
            // model was missing and the old one stayed.
            if (items::Item* i = items.find(placement)) i->amount = kJunkAmount;
            break;
        case ItemBlow::Kind::Destroyed:
            pieces(at, out);
            wreck(items, placement, kWreckModel, pose, models, commands);
            out.hints.push_back({kEveryHero, kHintDestroyed, 0});
            break;
        case ItemBlow::Kind::Spoiled:
            swap_model(items, placement, blow.flag ? kBadMeatModel : kBadFruitModel, pose, models, commands);
            // As with junk, the amount changes whether or not the model did, so spoiled food may
            // still look fresh in a level without the model.
            if (items::Item* i = items.find(placement)) i->amount = blow.flag ? kBadMeatAmount : kBadFruitAmount;
            out.hints.push_back({kEveryHero, kHintGasPoison, 0});
            break;
        case ItemBlow::Kind::ChestBlown:
            // The monster starts from the shape's centre, while the pieces and the wreck use the
            // model's pose. Without the monsters' level the chest is still wrecked.
            if (death) let_out_monster(*death, centre, level, commands);
            pieces(at, out);
            wreck(items, placement, blow.flag ? kSilverChestWreck : kGoldChestWreck, pose, models, commands);
            break;
        case ItemBlow::Kind::ChestArmed: {
            items::Item* i = items.find(placement);
            i->flags |= kBroken | kArmed;
            const std::uint64_t n = actions;
            // Picks the last action but never one past index 2: 0 or 1 actions give 0, 2 give 1, 3
            // or more give 2. The test on zero keeps the unsigned subtraction from wrapping.
            i->play(std::min<std::uint64_t>(n > 0 ? n - 1 : 0, 2));
            // Any state but 0 makes `hittable` refuse the chest, so it no longer counts as a shut
            // container.
            i->state = 2;
            out.sounds.push_back(audio::PlaySoundAt::centred(std::string(kTickingSound), kLoud));
            break;
        }
    }
}

void flush(engine::World& world, Out& out) {
    engine::write_all_if_registered(world, out.effects);
    engine::write_all_if_registered(world, out.sounds);
    engine::write_all_if_registered(world, out.hints);
    engine::write_all_if_registered(world, out.explosions);
}

// ---------------------------------------------------------------- safe rocks and statues

void strike_statue(items::LevelItems& items, std::uint64_t placement) {
    const items::Item* item = items.find(placement);
    // The statue itself is left unchanged here; only its placement is recorded.
    if (item && item->statue && !item->gone) items.struck_statues.push_back(placement);
}

// A returned stage can be 0, for a rock just worn out, which is not the same as no value. Callers
// must test whether there is a value, not whether it is zero.
std::optional<std::int16_t> hit_rock(items::LevelItems& items, std::uint64_t placement, float damage) {
    items::Item* rock = items.find(placement);
    if (!rock || rock->stage < 0 || rock->blocking < 0) return std::nullopt;
    // `blocking` acts as the rock's armour, and each blow takes at least 1. With blocking 5,
    // damage 12.6 takes 8 and damage 3 takes 1.
    const float a = std::round(std::max(damage - float(rock->blocking), 1.0f));
    // Clamped to the hit points' range; a blow that is not a number takes 1.
    const std::int32_t lost = std::isnan(a) ? 1 : std::int32_t(std::clamp(a, -32768.0f, 32767.0f));
    // The sum is done in 32 bits and clamped before it is narrowed, so a huge blow ends at 0
    // instead of wrapping round.
    std::int32_t hp = std::int32_t(rock->hit_points) - lost;
    hp = std::clamp(hp, 0, 32767);
    rock->hit_points = std::int16_t(hp);
    const std::int16_t old = rock->stage;
    if (hp == 0) {
        // A rock already at stage 0 reports no change.
        if (old == 0) return std::nullopt;
        rock->stage = 0;
        rock->blocking = -1;
        return rock->stage;
    }
    const std::int32_t h = rock->item_type.hit_points();
    // The type's hit points set the stage limits. With 100, a rock at 1 to 100 is in stage 1, at
    // 101 to 200 in stage 2, and above that in stage 3. The cap keeps the doubled limit within 16
    // bits.
    const std::int32_t twice = std::min(2 * h, 32767);
    const std::int16_t stage = hp <= h ? 1 : hp <= twice ? 2 : 3;
    // Lost hit points are already stored, so a blow within one stage still counts though nothing
    // is returned.
    if (stage == old) return std::nullopt;
    rock->stage = stage;
    return stage;
}

}  // namespace wux::breakables
