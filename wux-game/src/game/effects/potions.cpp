// Potions and hero magic: the strength of a potion from the hero behind it,
// a hero's use of one (burst, shield or throw), potions lying in the level
// set off by blasts and missiles, and the class magic read at level set-up.
#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "engine/log.hpp"
#include "formats/detmath.hpp"
#include "formats/world/collision.hpp"
#include "game/combat/combat.hpp"
#include "game/audio/audio.hpp"
#include "game/effects/effects.hpp"
#include "game/effects/magic.hpp"
#include "game/effects/loader.hpp"
#include "game/hints/hints.hpp"
#include "game/items/items.hpp"
#include "game/level/level.hpp"
#include "game/party/party.hpp"
#include "game/player/player.hpp"
#include "game/player_state/player_state.hpp"
#include "game/projectiles/projectiles.hpp"
#include "game/world/world.hpp"

namespace wux::effects {

namespace {

// A class's magic grows by this much a level from its start value.
constexpr float kMagicPerLevel = 5.0f;
constexpr float kMaxMagic = 999.0f;
constexpr float kReachFloor = 8.0f;
constexpr float kReachCeiling = 32.0f;
constexpr float kLightBoost = 1.1f;
// A used potion's blows and reaches by mode.
constexpr float kBurstDamage = 40.0f;
constexpr float kShieldDamage = 25.0f;
// These two are fractions of the potion's reach R, not distances; potion_blow multiplies them.
constexpr float kThrowReach = 0.75f;
constexpr float kShieldReach = 0.25f;
constexpr float kShieldLife = 3.0f;
// A potion lying in the level goes off with this blast, and with a second,
// stronger one when a hero struck it.
constexpr float kStruckDamage = 32.0f;
constexpr float kStruckReach = 16.0f;
constexpr float kStrikerDamage = 40.0f;
constexpr float kStrikerReach = 0.8f;
// A throw: the release point ahead of and above the feet, the throw's speed.
constexpr float kReleaseAhead = 2.0f;
// Also the height of the hand from which the wall test starts, so that test runs level.
constexpr float kReleaseUp = 4.0f;
constexpr float kThrowLift = 0.707f;
constexpr float kThrowBase = 5.0f;
constexpr float kThrowPerCharge = 1.5f;
constexpr std::size_t kMaxPotions = 9;

// The hero entity's party slot (0 for an entity that is not a hero) and the
// member in it, if any.
struct Behind {
    std::size_t slot = 0;
    const party::Member* member = nullptr;
    const player::Player* hero = nullptr;
};

// An entity without a Player, or none at all, leaves slot at 0, so member is then whoever holds
// the first slot while hero stays null. Callers that need a real hero must test hero, not member.
Behind behind(engine::World& world, std::optional<engine::Entity> e) {
    Behind out;
    if (e) out.hero = world.get<player::Player>(*e);
    if (out.hero) out.slot = out.hero->slot;
    if (const auto* party = world.get_resource<party::Party>(); party && out.slot < party::kSlots)
        out.member = party->get(out.slot);
    return out;
}

// For changing the record, as the member that behind gives is const. Null without a party, for a
// slot out of range or for an empty slot.
party::Member* member_mut(engine::World& world, std::size_t slot) {
    auto* party = world.get_resource_mut<party::Party>();
    return party && slot < party::kSlots ? party->get(slot) : nullptr;
}

std::string sound_of(const std::array<std::string_view, 4>& table, std::int32_t value) {
    // potion_element stays within 1 to 4, so the index is within 0 to 3 for any value, negative
    // ones included.
    return std::string(table[potion_element(value) - 1u]);
}

// A wall of the level between two points (cast as the missiles cast).
bool wall_between(const formats::LevelCollision& collision, Vec3 from, Vec3 to) {
    const formats::Query q{-2.0f, 2.0f, 0.0f, projectiles::kMissileSurfaces, 0, 0};
    return collision.cast({from[0], from[1], from[2]}, {to[0], to[1], to[2]}, q).has_value();
}

// The casts matter: isspace is undefined for a negative char, which a byte above 127 can be.
std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// Decimal digits (after a sign where one is allowed), saturating; anything
// else reads as 0.
std::int64_t parse_number(std::string_view s, bool sign) {
    bool negative = false;
    // A plus is taken either way. A minus where no sign is allowed stays in the text and fails the
    // digit test below, so "-3" reads as 0 for a count.
    if (!s.empty() && (s.front() == '+' || (sign && s.front() == '-'))) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return 0;
    std::int64_t n = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return 0;
        // The cap of 2^40 keeps n * 10 + 9 well inside 64 bits however long the text is, and still
        // lies above the 32-bit limits, so the caller's own clamps take effect.
        n = std::min<std::int64_t>(n * 10 + (c - '0'), std::int64_t(1) << 40);
    }
    return negative ? -n : n;
}

}  // namespace

// Bought magic is added after the class maximum, so it can lift a hero past that, but not past
// 999. With start 400 and maximum 440, level 11 makes 450, capped to 440, and 100 bought gives
// 540. Level 0 counts as 1, and a slot too high uses the last one.
float HeroMagic::at(std::size_t slot, std::uint32_t level, float bought) const {
    const auto [start, maximum] = slots[std::min<std::size_t>(slot, slots.size() - 1)];
    float m = start + kMagicPerLevel * float(std::max<std::uint32_t>(level, 1) - 1);
    if (m > maximum) m = maximum;  // a maximum that is not a number does not cap
    m += bought;
    return m > kMaxMagic ? kMaxMagic : m;
}

// Only the low four bits are filled in; higher bits stay. They are 0 before the addition, so
// adding 1 to 4 cannot carry: with count 5, 0x20 becomes 0x22 and count becomes 6. A value that
// has an element leaves the cycle where it is.
std::int32_t draw_element(std::int32_t value, PotionCycle& cycle) {
    if (value < 0) value = 0;
    if ((value & kElementMask) == 0) {
        value += std::int32_t(cycle.count & 3) + 1;
        cycle.count += 1;
    }
    return value;
}

// Keeps table look-ups in range: 0 or a negative value gives 1, and elements 5 to 15 give 4.
std::uint8_t potion_element(std::int32_t value) {
    const std::int32_t e = std::max(value, 0) & kElementMask;
    return std::uint8_t(std::clamp(e, 1, 4));
}

float powered_magic(const HeroMagic* magic, std::size_t slot, const party::Member* member) {
    if (member && member->record.olbrey.has_value()) return kGuideMagic;  // plays the guide
    if (!magic || slot >= party::kSlots) return kDefaultMagic;
    if (!member) return magic->at(slot, 1, 0.0f);
    return magic->at(slot, member->record.level, member->record.bought.magic);
}

float magic_power(float magic, float bonus) {
    // Magic 400 without a bonus gives 9.6 + 8 = 17.6; magic 999 gives 31.976, just under the
    // ceiling. The order of the arguments counts: for a sum that is not a number, std::max returns
    // its first argument, so the result is the floor of 8.
    return std::min(kReachCeiling, std::max(kReachFloor, magic * 0.001f * 24.0f + 8.0f + bonus));
}

PotionEffect potion_effect(std::int32_t element, float reach_base) {
    // The boost comes after the clamp, so a light potion can pass the ceiling: a base of 32
    // reaches 35.2.
    if (element == kLight) return {reach_base * kLightBoost, kLightBoost};
    return {reach_base, 1.0f};
}

PotionStrength potion_strength(std::int32_t value, std::size_t slot, const party::Member* member,
                               const HeroMagic* magic) {
    value = std::max(value, 0);
    const std::uint32_t level = member ? std::max<std::uint32_t>(member->record.level, 1) : 1;
    const float bonus = member ? member->record.bits.magic : 0.0f;
    const float r0 = magic_power(powered_magic(magic, slot, member), bonus);
    // The kind carries the whole value, not just its element, so callers pass a value that
    // draw_element has already completed.
    std::uint32_t kind = std::uint32_t(value) | combat::MAGIC;
    if (level >= kHighLevel) kind |= kHighLevelKind;
    return {kind, r0, potion_effect(value & kElementMask, r0)};
}

// For a hero of magic 400 without bonus, a fire potion has R 17.6: thrown it deals 40 out to 13.2,
// as a shield 25 out to 4.4, as a burst 40 out to 17.6. Light raises the burst to 44 out to 19.36.
std::pair<float, float> potion_blow(std::uint8_t mode, const PotionEffect& effect) {
    if (mode >= kPotionThrow) return {kBurstDamage * effect.factor, kThrowReach * effect.reach};
    if (mode == kPotionShield) return {kShieldDamage * effect.factor, kShieldReach * effect.reach};
    return {kBurstDamage * effect.factor, effect.reach};
}

// A reach of 6 gives 0.5; below 3.96 the scale stays at 0.33 and from 12 on at 1. Only the model
// is bounded, not the reach that strikes.
float shield_scale(float reach) { return std::min(1.0f, std::max(0.33f, reach / 12.0f)); }

// "3,2" gives three potions of value 2; "5" gives a count of 5 and value 0, which add_test_potions
// takes as the elements in turn. A second comma makes the value part unreadable, so it counts as
// 0.
std::pair<std::uint32_t, std::int32_t> parse_test_potions(std::string_view text) {
    const auto comma = text.find(',');
    const std::string_view count = trim(text.substr(0, comma));
    const std::string_view value = comma == std::string_view::npos ? std::string_view{} : trim(text.substr(comma + 1));
    const std::int64_t n = parse_number(count, false);
    const std::int64_t k = parse_number(value, true);
    return {std::uint32_t(std::min<std::int64_t>(n, std::int64_t(UINT32_MAX))),
            std::int32_t(std::clamp<std::int64_t>(k, INT32_MIN, INT32_MAX))};
}

void add_test_potions(std::vector<std::int32_t>& potions, std::uint32_t count, std::int32_t value) {
    // The turn starts at element 1 on each call and is separate from PotionCycle, so test potions
    // do not shift the elements drawn in play.
    for (std::uint32_t i = 0; i < count && potions.size() < kMaxPotions; ++i)
        potions.push_back(value >= 1 ? value : std::int32_t(i & 3) + 1);
}

void UsePotions::operator()(engine::World& world) {
    if (reader.unread(world) == 0) return;
    detail::Loader loader(world);
    const auto* ground = world.get_resource<world::LevelGround>();
    const auto* magic = world.get_resource<HeroMagic>();
    auto& cycle = world.resource_mut<PotionCycle>();
    engine::Commands& commands = world.commands();
    for (const UsePotion& m : reader.read(world)) {
        const Behind who = behind(world, m.hero);
        std::int32_t value = 0;
        std::size_t left = 0;
        // The potion is taken from the end of the list. Without a member or with an empty list the
        // use is not turned down: value stays 0 and draw_element gives it an element, so a
        // UsePotion always has an effect.
        if (party::Member* member = who.member ? member_mut(world, who.slot) : nullptr) {
            auto& list = member->record.potions;
            if (!list.empty()) {
                value = list.back();
                list.pop_back();
            }
            left = list.size();
        }
        // Has to come before the strength, since the blast's kind includes the drawn element.
        value = draw_element(value, cycle);
        const std::int32_t e = value & kElementMask;
        const PotionStrength strength = potion_strength(value, who.slot, who.member, magic);
        const auto [damage, reach] = potion_blow(m.mode, strength.effect);
        engine::log::info("effects", "potion {} (mode {}): {:.1f} damage out to {:.1f}; {} left", e, m.mode, damage,
                          reach, left);
        // The clamped table index, unlike e above, which is the raw element and serves only the
        // log.
        const std::size_t i = potion_element(value) - 1u;
        if (m.mode == kPotionBurst) {
            engine::write_if_registered(world, audio::PlaySoundAt::panned(sound_of(kBurstSounds, value), m.at));
            // SpawnBlasts runs later in the same chain, so the burst starts in the tick that used
            // the potion.
            engine::write_if_registered(world, BlastAt{m.hero, m.at, strength.kind, damage, reach});
        } else if (m.mode == kPotionShield) {
            engine::write_if_registered(world, audio::PlaySoundAt::panned(sound_of(kShieldSounds, value), m.at));
            const auto model = loader.effect(kShieldModels[i]);
            const float s = shield_scale(reach);
            // The shield's blast is built here rather than sent as BlastAt, because it follows the
            // hero, lasts 3 seconds and has its own model. The scale narrows it across only; its
            // height stays at 1.
            Blast b;
            b.anchor = BlastAnchor::on_hero(m.hero);
            b.by = m.hero;
            b.at = m.at;
            b.kind = strength.kind;
            b.damage = damage;
            b.reach = reach;
            b.duration = kShieldLife;
            b.scale = {s, 1.0f, s};
            spawn_blast(commands, model ? &model->model : nullptr, std::move(b), std::uint8_t(i));
        } else {
            const auto model = loader.effect(kThrownModels[i]);
            // Sine and cosine make a level unit vector: facing 0 looks along +z, a quarter turn
            // along +x.
            const float s = Det::dsin(m.facing), c = Det::dcos(m.facing);
            const Vec3 release{m.at[0] + kReleaseAhead * s, m.at[1] + kReleaseUp, m.at[2] + kReleaseAhead * c};
            // Used for both the level and the upward part, so the throw leaves at 45 degrees. A
            // charge of 2 gives 0.707 * (3 + 5) = 5.656 each way, about 8 in all.
            const float speed = kThrowLift * (m.charge * kThrowPerCharge + kThrowBase);
            const Vec3 velocity{s * speed, speed, c * speed};
            const Vec3 hand{m.at[0], m.at[1] + kReleaseUp, m.at[2]};
            // The release point lies 2 ahead of the hero, so one standing close to a wall could
            // let go beyond it. With a wall between, the potion goes off at once at that point
            // instead of flying. Without level collision there is no test and it flies.
            if (ground && ground->collision && wall_between(*ground->collision, hand, release)) {
                engine::write_if_registered(world, BlastAt{m.hero, release, strength.kind, damage, reach});
            } else {
                // Strength is settled at the throw and travels with the missile; what the hero
                // gains or loses during the flight does not alter it.
                projectiles::spawn_potion(commands, model ? model->model : nullptr, m.hero, release, velocity,
                                          projectiles::PotionBlast{strength.kind, damage, reach});
            }
        }
    }
}

void SetOffPotions::operator()(engine::World& world) {
    auto* items = world.get_resource_mut<items::LevelItems>();
    if (!items) {
        // Strikes that wait while there are no level items are passed over, so they are not
        // applied to a later level's items.
        reader.skip(world);
        return;
    }
    const auto* magic = world.get_resource<HeroMagic>();
    auto& cycle = world.resource_mut<PotionCycle>();
    engine::Commands& commands = world.commands();
    for (const StrikePotion& m : reader.read(world)) {
        const auto view = items->view(m.item);
        // These tests come before the cycle and the item are touched, so a strike on something
        // else than a floor potion changes nothing.
        if (!view || !is_floor_potion(*view)) continue;
        const items::Item* item = items->find(m.item);
        if (!item) continue;
        const Vec3 at = item->position;
        const auto stored = std::int32_t(items::record::value(item->item_type));
        const std::int32_t value = draw_element(stored, cycle);
        // Position and stored value were copied out above; item must not be used from here on.
        items->free(m.item, commands);
        engine::log::info("effects", "a potion is struck at [{}, {}, {}]", at[0], at[1], at[2]);
        // This first blast has no owner and a fixed strength, whoever struck the potion.
        engine::write_if_registered(world, BlastAt{engine::Entity::PLACEHOLDER, at,
                                                   std::uint32_t(value) | combat::MAGIC, kStruckDamage, kStruckReach});
        if (!m.by) continue;
        const Behind who = behind(world, *m.by);
        // Drawn from the stored value again, not from the first result. A potion without an
        // element thus moves the cycle twice and its two blasts differ: from count 0 the first is
        // element 1, the second 2. A stored element is kept by both.
        const std::int32_t again = draw_element(stored, cycle);
        const PotionStrength strength = potion_strength(again, who.slot, who.member, magic);
        // A hero of magic 400 striking a light potion deals 44 out to 0.8 * 19.36, about 15.5.
        const float damage = kStrikerDamage * strength.effect.factor;
        const float reach = kStrikerReach * strength.effect.reach;
        const Vec3 heard = who.hero ? who.hero->mover.position : at;
        engine::write_if_registered(world, audio::PlaySoundAt::panned(sound_of(kBurstSounds, again), heard));
        engine::write_if_registered(world, BlastAt{*m.by, at, strength.kind, damage, reach});
        engine::write_if_registered(world, hints::ShowHint{who.slot, kStruckPotionHint, 0});
    }
}

// Slots that are empty, or whose class has no stats to read, keep the default pair, so the result
// can be used for every slot.
HeroMagic hero_magic(engine::World& world) {
    HeroMagic out;
    const auto* party = world.get_resource<party::Party>();
    const auto* game = world.get_resource<level::LoadedGame>();
    if (!party) return out;
    for (std::size_t slot = 0; slot < party::kSlots; ++slot) {
        const party::Member* m = party->get(slot);
        if (!m) continue;
        // The class code comes from saves and peers: class_stats reads only a plain name.
        if (const auto stats = player_state::class_stats(game ? &game->install : nullptr, m->class_))
            out.slots[slot] = {stats->stats_b[2], stats->stats_b[3]};
    }
    return out;
}

void SetupLevel::operator()(engine::World& world) {
    setup_level(world);
    detail::Loader loader(world);
    // Loading here fills the cache, so UsePotions finds the models ready instead of reading files
    // during a tick. The results are dropped because only that filling counts; a model that fails
    // is remembered as missing.
    for (const auto* table : {&kShieldModels, &kThrownModels})
        for (std::string_view name : *table) (void)loader.effect(name);
    world.insert_resource(hero_magic(world));
    if (potions_given) return;
    party::Member* first = member_mut(world, 0);
    if (!first) return;
    const char* env = std::getenv("WUX_POTIONS");
    if (!env) return;
    const auto [count, value] = parse_test_potions(env);
    add_test_potions(first->record.potions, count, value);
    engine::log::info("effects", "WUX_POTIONS: the hero has {} potions", first->record.potions.size());
    // Set only once the potions are handed out: a level set up before anyone holds the first slot
    // leaves the aid to be tried at the next one.
    potions_given = true;
}

}  // namespace wux::effects
