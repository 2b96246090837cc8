#pragma once
// What a critter's blows hand on: effect anchors and lives, touch slots,
// missiles and set-down effects, sound chains and effect models.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>

#include "engine/world.hpp"
#include "game/audio/audio.hpp"
#include "game/critters/records.hpp"

namespace wux::critters {

// Where a blow's effect comes from: a bone's world transform and the bone's
// entity (none: the critter's own root).
struct BlowNode {
    glm::mat4 world{1.0f};
    std::optional<engine::Entity> bone;
};

// Where an effect sits: an offset following an entity (the critter or a
// bone), or a fixed world point.
struct Anchor {
    std::optional<engine::Entity> follow;  // none: `offset` is a world point
    Vec3f offset{};

    static Anchor point(Vec3f at) { return {std::nullopt, at}; }
    static Anchor following(engine::Entity e, Vec3f offset) { return {e, offset}; }
    bool operator==(const Anchor&) const = default;
};

// Seconds effect `e` of a kind lives.
float record_life(const CritterKind& kind, std::int64_t e);
// A melee sweep's effect as a still projectile that hurts the first hero
// within its radius during its life.
void touch_slot(const Critter& critter, engine::Entity entity, const CritterDamage& blow, const BlowNode& node,
                CritterLevel& level, engine::Commands& commands, float damage);
// A direction turned by `turn` about the vertical axis, then tilted by `tilt`
// (a positive tilt lowers it).
Vec3f turn_dir(const Vec3f& d, float turn, float tilt);
// Damage kind 1.
void launch(const Critter& critter, engine::Entity entity, const CritterDamage& blow, float damage,
            CritterLevel& level, engine::Commands& commands);
// Damage kinds 2, 3 and 8; `target` is the aimed-at hero's position when
// that hero is in play.
void set_down(const Critter& critter, engine::Entity entity, const CritterDamage& blow, float damage,
              const BlowNode& node, const std::optional<Vec3f>& target, CritterLevel& level,
              engine::Commands& commands);
// The sound names of a chain of SFXX records from `i`, at most nine records.
void sound_chain(std::span<const CritterSound> records, std::int64_t i, char letter, std::vector<std::string>& names);
// Queues a chain's sounds at the critter; true when the chain asks for a
// camera shake.
bool effect_sounds(const Critter& critter, std::int64_t i, char letter, std::vector<audio::PlaySoundAt>& sounds);
// A blow's still effect.
void show_effect(const Critter& critter, engine::Entity entity, const CritterDamage& blow, const BlowNode& node,
                 CritterLevel& level, engine::Commands& commands);
// Spawns effect `i`'s model at the anchor, or queues it from the effect bank.
void spawn_effect(const CritterKind& kind, std::int64_t i, const Anchor& anchor, const BlowNode& node,
                  CritterLevel& level, engine::Commands& commands, float life);

}  // namespace wux::critters
