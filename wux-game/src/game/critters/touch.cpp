// Where a critter's effects sit, how long they live, what a critter missile
// leaves when it stops, and the touch slots of melee sweeps.
#include <fmt/format.h>
#include <glm/vec4.hpp>

#include "engine/log.hpp"
#include "formats/detmath.hpp"
#include "game/critters/blow_effects.hpp"

namespace wux::critters {

namespace {

constexpr float kClipFramesWhenZero = 30.0f;
constexpr float kClipTicksPerSecond = 900.0f;
constexpr float kDefaultFps = 30.0f;

Vec3f add(const Vec3f& a, const Vec3f& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }

// The stored rate counts ticks per frame at 900 ticks a second: a rate of 30 plays at 30 frames a
// second, a rate of 60 at 15. A rate of zero would divide by zero, so it takes the default.
float clip_fps(std::uint16_t rate) { return rate == 0 ? kDefaultFps : kClipTicksPerSecond / float(rate); }

}  // namespace

std::string shown(const Vec3f& v) { return fmt::format("({:.2f}, {:.2f}, {:.2f})", v[0], v[1], v[2]); }

Vec3f through(const glm::mat4& m, const Vec3f& p) {
    const glm::vec4 w = m * glm::vec4(p[0], p[1], p[2], 1.0f);
    return {w.x, w.y, w.z};
}

// The pointer reaches into the kind's own list, so it holds only while that list is unchanged.
// Testing for a negative index first keeps the unsigned cast from wrapping to a huge number.
const CritterSound* sound_of(const CritterKind& kind, std::int64_t e) {
    if (e < 0 || std::uint64_t(e) >= kind.sounds.size()) return nullptr;
    return &kind.sounds[std::size_t(e)];
}

// Turns about the vertical axis and leaves height alone. At a yaw of a quarter turn the offset (0,
// 0, 1) becomes (1, 0, 0), the same sense of rotation that own_transform builds as a matrix.
Vec3f turned(const Vec3f& offset, float yaw) {
    const float s = Det::dsin(yaw);
    const float c = Det::dcos(yaw);
    return {offset[0] * c + offset[2] * s, offset[1], offset[2] * c - offset[0] * s};
}

// For a followed entity other than the critter, the node passed in supplies the matrix without a
// check against that entity. Callers must therefore pass the same node the anchor was made with.
Vec3f Anchor::point(const Critter& critter, engine::Entity entity, const BlowNode& node) const {
    if (!follow) return at;
    if (*follow == entity) return add(critter.position, turned(at, critter.yaw));
    return through(node.world, at);
}

// The flags are tried in a fixed order: following beats home, and home beats the node. Only when
// none is set does the kind of blow decide, giving a fixed point for a blow at a point and a
// moving one for the rest.
Anchor anchor(const Critter& critter, engine::Entity entity, const CritterDamage& blow, const CritterSound& sound,
              const BlowNode& node, const std::optional<Vec3f>& target) {
    const std::uint32_t f = sound.flags;
    const bool follows = (f & (kSfxFollowToo | kSfxFollow)) != 0;
    if (blow.kind == kDamageAtPoint) {
        // Used only by the last return of this branch. Without a target the blow is measured from
        // the critter itself.
        const Vec3f p = add(target ? *target : critter.position, turned(blow.offset, critter.yaw));
        if (follows) return Anchor::following(entity, sound.offset);
        if (f & kSfxAtHome) return Anchor::fixed(add(critter.home, sound.offset));
        // On the blow node: the effect's offset carried by the node.
        if (f & kSfxOnNode) return Anchor::fixed(through(node.world, sound.offset));
        return Anchor::fixed(add(p, sound.offset));
    }
    if (follows) return Anchor::following(entity, sound.offset);
    if (f & kSfxAtHome) return Anchor::fixed(add(critter.home, sound.offset));
    // The effect's offset turns with the node, but the blow's offset is added afterwards along the
    // world axes.
    if (f & kSfxOnNode) return Anchor::fixed(add(through(node.world, sound.offset), blow.offset));
    // Here both offsets are summed first, so both move with the bone. A node without a bone falls
    // back to the critter, and they turn with its yaw instead.
    return Anchor::following(node.bone.value_or(entity), add(sound.offset, blow.offset));
}

// A positive life on the record wins, then the clip's length, then one second. For example, 45
// frames at rate 60 run at 15 frames a second and last 3 seconds.
float record_life(const CritterKind& kind, std::int64_t e) {
    if (const CritterSound* s = sound_of(kind, e); s && s->life > 0.0f) return s->life;
    if (e >= 0) {
        if (auto it = kind.effect_clips.find(std::uint64_t(e)); it != kind.effect_clips.end()) {
            const auto [frames, rate] = it->second;
            return (frames == 0 ? kClipFramesWhenZero : float(frames)) / clip_fps(rate);
        }
    }
    return 1.0f;
}

// Replaces each "%c" with the letter, so "hit%c" with 'b' gives "hitb". A percent sign before
// anything else, or at the end of the name, is copied as it stands.
std::string with_letter(std::string_view name, char letter) {
    std::string out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '%' && i + 1 < name.size() && name[i + 1] == 'c') {
            out.push_back(letter);
            ++i;
        } else {
            out.push_back(name[i]);
        }
    }
    return out;
}

// An index without a sound record gives an untouched stop. The burst reach is filled in only when
// the record also has a clip, while the model is looked up separately from it.
projectiles::CritterStop hit_record(const CritterKind& kind, std::int64_t e, char letter, float burst) {
    projectiles::CritterStop stop;
    const CritterSound* s = sound_of(kind, e);
    if (!s) return stop;
    if (!s->sound.empty()) stop.sound = with_letter(s->sound, letter);
    if (auto it = kind.effect_clips.find(std::uint64_t(e)); it != kind.effect_clips.end()) {
        const auto [frames, rate] = it->second;
        stop.life = float(frames) / clip_fps(rate);
        stop.reach = burst;
    }
    if (auto it = kind.missile_models.find(std::uint64_t(e)); it != kind.missile_models.end()) stop.model = it->second;
    return stop;
}

void touch_slot(const Critter& critter, engine::Entity entity, const CritterDamage& blow, const BlowNode& node,
                CritterLevel& level, engine::Commands& commands, float damage) {
    const CritterKind& kind = *critter.kind;
    const std::int64_t e = blow.effect;
    // Passing these tests also makes the unchecked index and the unsigned casts below valid.
    if (blow.kind != kDamageSweep || !sound_of(kind, e) || !kind.effect_clips.contains(std::uint64_t(e))) return;
    const CritterSound& sound = kind.sounds[std::size_t(e)];
    const float within = blow.radius * level.enemy_scale;
    const Anchor where = anchor(critter, entity, blow, sound, node, std::nullopt);
    const Vec3f at = where.point(critter, entity, node);
    const float life = record_life(kind, e);

    // A touch is a still missile with a life of its own.
    projectiles::CritterMissile slot;
    // Two records are in play: the blow's own effect shapes the slot while it lives, and the hit
    // effect shapes what it leaves on stopping.
    slot.stop = hit_record(kind, blow.hit_effect, level.letter, blow.reach);
    slot.life = life;
    slot.critter = entity;
    // The held offset is in the followed entity's frame, while the start below is the same place
    // already worked out in the world.
    if (where.follow) slot.held = std::pair{*where.follow, where.at};
    slot.start = at;
    slot.velocity = {0.0f, 0.0f, 0.0f};
    slot.gravity = 0.0f;
    slot.radius = within;
    slot.damage = damage;
    slot.flags = blow.kinds;
    slot.scale = sound.scale;
    slot.hits_heroes = (blow.flags & kBlowSparesHeroes) == 0;
    slot.hits_world = false;
    projectiles::spawn_critter_missile(commands, slot);
    engine::log::info("critters", "critter {}'s {} slot: {} to the first hero within {:.1f} for {:.2f} s at {}",
                      entity.index, sound.name, damage, within, life, shown(at));
    level.events.emplace_back("touch");
}

}  // namespace wux::critters
