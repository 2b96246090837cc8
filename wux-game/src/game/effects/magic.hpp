#pragma once
// Potions and hero magic, how blasts are seen, and blasts in online play.
//
// A hero's potion bursts at its feet, wraps it in a damaging shield or is
// thrown; potions lying in the level go off when blasts or missiles strike
// them. Their strength follows the hero behind them: class magic (from the
// class's player-data file), level, bought magic and active magic power.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <glm/vec3.hpp>

#include "engine/assets.hpp"
#include "engine/messages.hpp"
#include "engine/render/material.hpp"
#include "engine/render/mesh.hpp"
#include "engine/world.hpp"
#include "game/effects/effects.hpp"

namespace wux::party {
struct Member;
}

namespace wux::effects {

// ---------------------------------------------------------------- potions and hero magic

// How a hero uses a potion (UsePotion::mode); 2 and 3 both throw.
inline constexpr std::uint8_t kPotionBurst = 0;
inline constexpr std::uint8_t kPotionShield = 1;
inline constexpr std::uint8_t kPotionThrow = 2;

// A potion's value: its low four bits are the element (1 fire, 2
// electricity, 3 light, 4 acid; 0 none yet).
inline constexpr std::int32_t kElementMask = 0xf;
inline constexpr std::int32_t kLight = 3;
// Every potion's blast carries combat::MAGIC; a hero of high level's also this bit.
inline constexpr std::uint32_t kHighLevelKind = 1u << 23;
inline constexpr std::uint32_t kHighLevel = 25;
// The magic of a hero without class values, and the guide's.
inline constexpr float kDefaultMagic = 400.0f;
inline constexpr float kGuideMagic = 999.0f;
// The hint shown to a hero who sets off a potion lying in the level.
inline constexpr std::uint8_t kStruckPotionHint = 13;

// Each party slot's class magic: (start, maximum). Made at each level set-up.
struct HeroMagic {
    std::array<std::pair<float, float>, 4> slots{{{kDefaultMagic, kDefaultMagic},
                                                  {kDefaultMagic, kDefaultMagic},
                                                  {kDefaultMagic, kDefaultMagic},
                                                  {kDefaultMagic, kDefaultMagic}}};
    // The magic of a hero in `slot` (below 4) of `level` with `bought` magic:
    // the start grown by 5 a level up to the maximum (one that is not a
    // number does not cap), plus what was bought, at most 999.
    float at(std::size_t slot, std::uint32_t level, float bought) const;
};

// Hands out the elements of potions that have none, in turn for everybody.
struct PotionCycle {
    std::uint32_t count = 0;
};

// A negative value counts as 0; without an element the next one of the cycle
// is added and the cycle moves on.
std::int32_t draw_element(std::int32_t value, PotionCycle& cycle);
// The element of a value clamped to 1..4 (the element tables' index plus one).
std::uint8_t potion_element(std::int32_t value);

// A hero's magic M: 999 for the guide, 400 without class values or for a
// slot of 4 or more, else HeroMagic::at of the member's level and bought
// magic (level 1 and nothing bought for an empty slot).
float powered_magic(const HeroMagic* magic, std::size_t slot, const party::Member* member);
// The reach base R0 of magic M and the active magic power B.
float magic_power(float magic, float bonus);
// Light reaches further (after the clamp of R0) and strikes harder.
struct PotionEffect {
    float reach = 0.0f;
    float factor = 1.0f;
};
PotionEffect potion_effect(std::int32_t element, float reach_base);

// What a potion of `value` does for the hero in `slot` (its member, if any):
// the blast's kind, the reach base, and the light's effect.
struct PotionStrength {
    std::uint32_t kind = 0;
    float reach_base = 0.0f;
    PotionEffect effect;
};
PotionStrength potion_strength(std::int32_t value, std::size_t slot, const party::Member* member,
                               const HeroMagic* magic);
// (damage, reach) of a used potion by mode: thrown 40 out to 0.75 R, a
// shield 25 out to 0.25 R, a burst 40 out to R (damage times the factor).
std::pair<float, float> potion_blow(std::uint8_t mode, const PotionEffect& effect);
// The shield model's scale across: reach / 12 within 0.33..1.
float shield_scale(float reach);

// The element tables, index = element - 1.
inline constexpr std::array<std::string_view, 4> kBurstSounds = {"S_POTION2", "S_POTION1", "S_POTION3", "S_POTION4"};
inline constexpr std::array<std::string_view, 4> kShieldSounds = {"S_SHIELD2", "S_SHIELD1", "S_SHIELD3", "S_SHIELD4"};
inline constexpr std::array<std::string_view, 4> kShieldModels = {"MS_FIRE", "MS_ELEC", "MS_LIGHT", "MS_ACID"};
inline constexpr std::array<std::string_view, 4> kThrownModels = {"POT_RED_TW", "POT_BLU_TW", "POT_YEL_TW",
                                                                  "POT_GRE_TW"};

// The test aid's text: a count, then after a comma an optional potion value;
// a part that does not parse counts as 0.
std::pair<std::uint32_t, std::int32_t> parse_test_potions(std::string_view text);
// Adds `count` potions (of `value` when it is 1 or more, else the elements
// in turn) while the list holds fewer than 9.
void add_test_potions(std::vector<std::int32_t>& potions, std::uint32_t count, std::int32_t value);

// The first two systems of the fixed chain.
struct UsePotions {
    engine::MessageReader<UsePotion> reader;
    void operator()(engine::World& world);
};
struct SetOffPotions {
    engine::MessageReader<StrikePotion> reader;
    void operator()(engine::World& world);
};

// The class magic of the party's members ((400, 400) where unknown).
HeroMagic hero_magic(engine::World& world);
// Each level built: the blast effects loaded (setup_level), the shield and
// thrown models too, HeroMagic made anew, and once per run the test aid
// WUX_POTIONS.
struct SetupLevel {
    bool potions_given = false;
    void operator()(engine::World& world);
};

// ---------------------------------------------------------------- blast visuals

// Marks the translucent sphere that shows a model-less blast's reach.
struct ReachSphere {};
// The listed colours of the reach spheres, index = colour index; drawn at
// half of them with alpha 0.25.
inline constexpr std::array<std::array<float, 3>, 4> kSphereColours = {
    {{2.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}, {2.0f, 2.0f, 0.0f}, {0.0f, 2.0f, 0.0f}}};
inline constexpr float kSphereAlpha = 0.25f;
// The radius a blast shows now: its front's; 0 before it begins and once faded.
float shown_reach(const Blast& blast);
// The scale of a blast's sphere child that measures `radius` in the world.
glm::vec3 sphere_scale(const Blast& blast, float radius);
// Every frame: each blast entity to its centre, its reach sphere sized (made
// on the first frame for a blast without a model).
struct FollowBlasts {
    std::optional<engine::Handle<engine::Mesh>> sphere;
    std::array<engine::Handle<engine::StandardMaterial>, 4> colours{};
    void operator()(engine::World& world);
};

// ---------------------------------------------------------------- online sync
// Called by the co-op side between ticks, never by the module itself.

// A blast's key: SipHash-1-3 over its kind, damage, reach, duration, age and
// centre (floats folded); owner, anchor, cone, maps, scale and flags are left out.
std::uint64_t sync_key(const Blast& blast);
// Whether a blast can still strike anything.
inline bool hurts(const Blast& blast) { return blast.reach > 0.0f; }
// The wrapping sum of the keys of every blast that hurts; 0 without one.
std::uint64_t blasts_key(engine::World& world);
// Drops the pending messages that would start blasts (both buffers of
// each); the one-shot effects' messages stay.
void drop_pending(engine::World& world);
// Moves every re-strike time by `seconds` (the fixed clock was set anew).
void shift_clock(engine::World& world, double seconds);
// Makes every blast that hurts harmless (reach and damage 0); how many.
std::size_t spend_blasts(engine::World& world);

}  // namespace wux::effects
