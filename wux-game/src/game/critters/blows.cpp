// A critter's blows: the windows a move opens on its clip frames, and what
// each damage record does: melee sweeps and rings, grabs and throws, boss
// loot and rock blows (missiles, set-downs and touch slots are handed on).
// Nothing here writes a message: hero blows and sounds go to the tick's
// lists, everything else to the level's pending lists.
#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/log.hpp"
#include "formats/detmath.hpp"
#include "game/critters/calls.hpp"
#include "game/critters/machine.hpp"
#include "game/projectiles/projectiles.hpp"

namespace wux::critters {

namespace {

// DAMG kinds.
constexpr std::uint16_t kBlowSweep = 0;
constexpr std::uint16_t kBlowMissile = 1;
constexpr std::uint16_t kBlowSetDown = 2;
constexpr std::uint16_t kBlowSetDownGrowing = 3;
constexpr std::uint16_t kBlowRing = 4;
constexpr std::uint16_t kBlowAllRocks = 5;
constexpr std::uint16_t kBlowRock = 6;
constexpr std::uint16_t kBlowGrab = 7;
constexpr std::uint16_t kBlowSetDownAt = 8;
constexpr std::uint16_t kBlowLoot = 9;

// Move kinds whose windows deal on every frame.
bool repeats(std::int32_t kind) { return kind == 128 || kind == 131 || kind == 134; }
// In a move of this kind the first window deals on every frame inside its range, while the second
// deals once, on the first tick at or past its start.
constexpr std::int32_t kMoveSecondOnce = 129;

// A struck hero is passed by for this long (clock seconds).
constexpr double kHeroGrace = 0.25;
// A grabbed hero hangs this far below the holding point.
constexpr float kGrabDrop = 4.4f;

Vec3 add(Vec3 a, Vec3 b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec3 sub(Vec3 a, Vec3 b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 scaled(Vec3 a, float k) { return {a[0] * k, a[1] * k, a[2] * k}; }
float length(Vec3 a) { return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]); }
// A zero, infinite or NaN length gives the zero vector, so pushes and aims built on it become zero
// instead of spreading NaN. The negated test is what catches NaN.
Vec3 unit(Vec3 a) {
    const float l = length(a);
    if (!(l > 0.0f) || !std::isfinite(l)) return {0.0f, 0.0f, 0.0f};
    return scaled(a, 1.0f / l);
}

// An offset carried through the 3 x 3 part of a transform.
Vec3 rotated(const glm::mat4& m, const std::array<float, 3>& o) {
    // With w = 0 the transform's translation drops out. Callers add the node's position
    // themselves, because they need the same offset at both the last and the current position.
    const glm::vec4 v = m * glm::vec4(o[0], o[1], o[2], 0.0f);
    return {v.x, v.y, v.z};
}

// The centre handed to the cylinder tests. It is lifted by the hero's full `height`, the same
// value those tests take as the vertical extent, so the two must change together.
Vec3 middle(const Hero& h) { return {h.position[0], h.position[1] + h.height, h.position[2]}; }

// Null when no entity is given or when that hero is not in this tick's list, so callers must be
// ready for a target that has gone.
const Hero* hero_of(std::span<const Hero> heroes, std::optional<engine::Entity> e) {
    if (!e) return nullptr;
    for (const Hero& h : heroes)
        if (h.entity == *e) return &h;
    return nullptr;
}

// Converting a float outside the integer's range is undefined, so NaN becomes 0 and both ends are
// clamped first. Otherwise the fraction is cut off: 12.9 gives frame 12.
std::int32_t whole_frame(float frame) {
    if (std::isnan(frame)) return 0;
    if (frame >= float(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
    if (frame <= float(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
    return std::int32_t(frame);
}

void note(CritterLevel& level, const char* event) { level.events.emplace_back(event); }

// Critters other than bosses deal half when the enemy scale is below 1, so 10 becomes 5. Only
// sweeps, rings and throws come through here; missiles, set-downs and rock blows keep the damage
// that `deal` worked out.
float melee_damage(const Critter& c, const CritterLevel& level, float damage) {
    if (c.class_().class_ != kClassBoss && level.enemy_scale < 1.0f) return damage * 0.5f;
    return damage;
}

// Sweeps the holding point along the node's path over this tick and takes the hero nearest to the
// path's end. `deal` calls this on every open frame, so a repeating window keeps trying until
// someone is held; after that the call does nothing. The grace time in `hero_times` is not looked
// at.
void grab(Critter& c, engine::Entity self, const CritterDamage& d, const BlowNode& node, std::span<const Hero> heroes,
          CritterLevel& level, BlowOut out) {
    if (c.held) return;
    const Vec3 o = rotated(node.world, d.offset);
    // Both ends use the offset as the node is turned now, so the swept path shows the node's
    // movement but not its turning within the tick.
    const Vec3 from = add(c.node_was.value_or(c.position), o);
    const Vec3 to = add(c.node_at.value_or(c.position), o);
    const Hero* best = nullptr;
    float best_d = 0.0f;
    for (const Hero& h : heroes) {
        const Vec3 m = middle(h);
        if (!projectiles::cylinder_hit(from, to, m, h.radius + d.reach, h.height + d.reach)) continue;
        const float dist = length(sub(m, to));
        // The strict comparison keeps the earlier hero in the list when two are equally near.
        if (!best || dist < best_d) {
            best = &h;
            best_d = dist;
        }
    }
    if (!best) return;
    c.held = best->entity;
    // The hero gets two forms of the holding point: the record's offset in the axes of the
    // followed bone (or the critter's root without one), left unrotated, and the rotated point in
    // the world. Both are lowered by the same drop.
    level.grabs.push_back(player::GrabHero{best->entity,
                                           node.bone.value_or(self),
                                           {d.offset[0], d.offset[1] - kGrabDrop, d.offset[2]},
                                           {to[0], to[1] - kGrabDrop, to[2]}});
    if (d.hit_effect >= 0) {
        if (effect_sounds(c, d.hit_effect, level.letter, out.sounds)) level.shake = true;
        // The anchor follows the hero with no offset, so the blow's own node plays no part and a
        // default one is passed.
        spawn_effect(*c.kind, d.hit_effect, Anchor::following(best->entity, {0.0f, 0.0f, 0.0f}), BlowNode{}, level,
                     out.commands, record_life(*c.kind, d.hit_effect));
    }
    engine::log::info("critters", "critter {}:{} grabs the hero", self.index, self.generation);
    note(level, "grab");
}

// Does nothing unless a hero is held. `deal` may call it on several frames of a repeating window,
// but clearing `held` on the first makes the later calls harmless.
void throw_hero(Critter& c, engine::Entity self, const CritterDamage& d, float damage, CritterLevel& level) {
    if (!c.held) return;
    const engine::Entity hero = *c.held;
    c.held.reset();
    damage = melee_damage(c, level, damage);
    const auto [s, co] = Det::dsin_cos(c.yaw);
    // The throw goes where the critter faces and slightly down. At yaw 0 the direction is (0,
    // -0.1, 1), about (0, -0.1, 0.995) as a unit vector, so speed 20 gives a push near (0, -2,
    // 19.9).
    const Vec3 push = scaled(unit({s, -0.1f, co}), d.speed);
    level.throws.push_back(player::ThrowHero{hero, damage, push});
    // Without this grace a sweep or ring could strike the hero in the moment after the throw.
    level.hero_times[hero] = level.clock + kHeroGrace;
    engine::log::info("critters", "critter {}:{} throws the hero: {} damage, push [{}, {}, {}]", self.index,
                      self.generation, damage, push[0], push[1], push[2]);
    note(level, "throw");
}

void rock_blow(Critter& c, engine::Entity self, const CritterDamage& d, float damage, std::span<const Hero> heroes,
               CritterLevel& level) {
    RockBlow blow;
    if (const Hero* h = hero_of(heroes, c.aims.running)) blow.target = h->position;
    // The sounds go into the blow itself and not the tick's list, so they travel with it to
    // whatever carries out the rock blow.
    if (d.effect >= 0 && effect_sounds(c, d.effect, level.letter, blow.sounds)) level.shake = true;
    // A negative effect would wrap to a huge unsigned key, so it is raised to 0 here; the lookups
    // below still run only for a real effect.
    const auto e = std::uint64_t(std::max<std::int16_t>(d.effect, 0));
    if (d.effect >= 0) {
        if (auto it = c.kind->effect_clips.find(e); it != c.kind->effect_clips.end()) {
            // The clip pair holds a frame count and a rate divisor, and zero in either stands for
            // 30 frames or 30 frames a second. A pair of 60 and 30 gives 900 / 30 = 30 frames a
            // second and a life of 2 seconds. `record_life` uses the same sum.
            const float frames = it->second.first == 0 ? 30.0f : float(it->second.first);
            const float fps = it->second.second == 0 ? 30.0f : 900.0f / float(it->second.second);
            blow.life = frames / fps;
            blow.frames = it->second.first;
        }
        if (auto it = c.kind->missile_models.find(e); it != c.kind->missile_models.end()) blow.effect = it->second;
    }
    blow.critter = self;
    blow.damage = damage;
    blow.radius = d.reach;
    blow.kinds = d.kinds;
    blow.all_rocks = d.kind == kBlowAllRocks;
    level.rock_blows.push_back(std::move(blow));
    note(level, "rocks");
}

void boss_loot(Critter& c, const CritterDamage& d, CritterLevel& level) {
    const auto [s, co] = Det::dsin_cos(c.yaw);
    const Vec3 dir = turn_dir({s, 0.0f, co}, d.turn, d.tilt);
    BossLoot loot;
    loot.at = c.node_at.value_or(c.position);
    loot.velocity = scaled(dir, d.speed);
    // The cone is a cosine: 1 gives no spread and -1 the widest. Clamping keeps the arc cosine
    // within its domain.
    loot.spread = Det::dacos(std::min(std::max(d.cone, -1.0f), 1.0f));
    loot.boss_enemy = level.boss_enemy;
    loot.realm = level.realm;
    level.boss_loot.push_back(loot);
    note(level, "loot");
}

// Tests every hero and can strike several in one call. It runs on each open frame, not just the
// first, so the grace time is what spaces out repeated hits on one hero.
void melee(Critter& c, engine::Entity self, const CritterDamage& d, float damage, bool first, const BlowNode& node,
           std::span<const Hero> heroes, CritterLevel& level, BlowOut out) {
    damage = melee_damage(c, level, damage);
    const Vec3 o = rotated(node.world, d.offset);
    const Vec3 a = add(c.node_at.value_or(c.position), o);
    const Vec3 w = add(c.node_was.value_or(c.position), o);
    // The node's third column is its forward axis in the world; making it a unit vector removes
    // any scale before the reach is applied.
    const Vec3 axis = unit({node.world[2][0], node.world[2][1], node.world[2][2]});
    const Vec3 aim = turn_dir(axis, d.turn, d.tilt);
    const Vec3 reach_end = add(a, scaled(aim, d.reach));
    for (const Hero& h : heroes) {
        // The times belong to the level, not to this critter, so a hero just struck by one critter
        // is passed by for all of them.
        if (auto it = level.hero_times.find(h.entity); it != level.hero_times.end() && it->second > level.clock)
            continue;
        const Vec3 m = middle(h);
        bool struck = false;
        // A sweep tests the node's path over this tick, widened by the reach, so a fast limb does
        // not skip over a hero between two ticks.
        if (d.kind == kBlowSweep) {
            struck = projectiles::cylinder_hit(w, a, m, h.radius + d.reach, h.height + d.reach).has_value();
        } else if (d.kind == kBlowRing) {
            // A ring needs two things: the floor distance from the node lies between the inner and
            // outer reach, and the hero touches the beam along the aim. With reaches 3 and 8, a
            // hero 3 and 4 units off on the two floor axes is at 5 and passes; one at distance 2
            // is spared.
            const float dx = h.position[0] - a[0], dz = h.position[2] - a[2];
            const float dist = std::sqrt(dx * dx + dz * dz);
            struck = d.reach_min <= dist && dist <= d.reach &&
                     projectiles::cylinder_hit(a, reach_end, m, h.radius + d.radius, h.height + d.radius).has_value();
        }
        if (!struck) continue;
        // The fixed upward 1 lifts the hero and keeps the vector from being zero when hero and
        // critter stand at the same spot.
        const Vec3 away = unit({h.position[0] - c.position[0], 1.0f, h.position[2] - c.position[2]});
        // The node's movement in this tick is added, then the sum halved. For a hero 3 units away
        // along x and a node that moved 1 the same way, (0.949, 0.316, 0) becomes about (0.974,
        // 0.158, 0).
        const Vec3 push = scaled(add(away, sub(a, w)), 0.5f);
        std::uint32_t kinds = d.kinds;
        if (damage > 0.0f && d.hit_effect >= 0) {
            if (effect_sounds(c, d.hit_effect, level.letter, out.sounds)) level.shake = true;
            kinds |= kBlowSounded;
        }
        out.blows.push_back(HeroBlow{h.entity, damage, kinds, push});
        level.hero_times[h.entity] = level.clock + kHeroGrace;
        c.blows_dealt += 1;
        engine::log::debug("critters", "critter {}:{} blow kind {} lands for {:.1f}", self.index, self.generation,
                           d.kind, damage);
    }
    if (first && d.kind != kBlowSweep && d.kind != kBlowRing)
        engine::log::debug("critters", "critter {}:{}: damage kind {} not done yet", self.index, self.generation,
                           d.kind);
}

}  // namespace

// Bit 1 is the first window and bit 2 the second; `dealt` holds those already opened in this move.
// A negative first start closes both windows, whatever the second says.
std::uint8_t blow_bits(const CritterMove& move, std::int32_t f, std::uint8_t dealt) {
    const std::int32_t from0 = move.blow_from[0];
    if (from0 < 0) return 0;
    const std::int32_t from1 = move.blow_from[1];
    const std::int32_t to0 = move.blow_to[0], to1 = move.blow_to[1];
    const std::int32_t kind = move.kind;
    std::uint8_t bits = 0;
    if (repeats(kind) || kind == kMoveSecondOnce) {
        // Both ends count, so a range of 10 to 14 deals on five frames. `dealt` is ignored here,
        // which is what lets the window repeat.
        if (from0 <= f && f <= to0) bits |= 1;
        if (repeats(kind)) {
            if (from1 >= 0 && from1 <= f && f <= to1) bits |= 2;
        } else if (from1 >= 0 && f >= from1 && !(dealt & 2)) {
            bits |= 2;
        }
        return bits;
    }
    // One-shot windows ignore their end frame. With a start of 10, a clip that steps from 9 to 12
    // still opens the window at 12, and `dealt` keeps it from opening again.
    if (!(dealt & 1) && f >= from0) bits |= 1;
    if (from1 >= 0 && !(dealt & 2) && f >= from1) bits |= 2;
    return bits;
}

// One tick of a critter's move: settles the target, updates the node's path, deals the open
// windows, then plays the cues. The path must be updated before `deal`, since grabs, sweeps and
// loot read it.
void act(Critter& c, engine::Entity self, std::uint64_t move_index, const BlowNode& node, std::span<const Hero> heroes,
         CritterLevel& level, BlowOut out) {
    const CritterMove* move = move_at(c, move_index);
    if (!move) return;
    // The target is kept for the whole move, so both windows aim at the same hero; it is picked
    // again only on a switch or when there is none.
    if (!c.aims.running || c.switched)
        c.aims.running = c.aims.chosen ? c.aims.chosen : best_target(c, move->condition, true);
    if (c.switched) {
        c.done = {0, 0};
        c.node_was.reset();
    }
    const Vec3 p{node.world[3][0], node.world[3][1], node.world[3][2]};
    // Worked out before the positions shift. After a switch or on first use both ends are set to
    // the current point, so a blow does not sweep across the gap from the previous move's pose.
    const bool reset = !c.node_at || (!c.node_was && c.switched);
    c.node_was = c.node_at;
    c.node_at = p;
    if (reset) c.node_was = p;

    const std::int32_t f = whole_frame(c.clip.frame);
    const std::uint8_t open = blow_bits(*move, f, c.done.blows);
    const auto& damages = c.kind->damages;
    for (std::size_t w = 0; w < 2; ++w) {
        const std::uint8_t bit = std::uint8_t(1u << w);
        if (!(open & bit)) continue;
        // Must be read before the bit is set on the next line, or no blow would ever count as the
        // first.
        const bool first = !(c.done.blows & bit);
        c.done.blows |= bit;
        const std::int16_t b = move->blows[w];
        if (b >= 0 && std::size_t(b) < damages.size()) deal(c, self, damages[b], w, first, node, heroes, level, out);
    }
    for (std::size_t i = 0; i < 2; ++i) {
        const std::uint8_t bit = std::uint8_t(1u << i);
        const auto [sound, frame] = move->cues[i];
        // Cues are separate from the blow windows: each plays once a move, on the first tick at or
        // past its frame, and a negative sound means no cue.
        if ((c.done.cues & bit) || sound < 0 || f < frame) continue;
        c.done.cues |= bit;
        if (effect_sounds(c, sound, level.letter, out.sounds)) level.shake = true;
    }
}

// Sends one record to its handler. `first` is true only on a window's first open frame, which
// keeps missiles, set-downs, loot and rocks from being made again on each frame of a repeating
// window.
void deal(Critter& c, engine::Entity self, const CritterDamage& record, std::size_t window, bool first,
          const BlowNode& node, std::span<const Hero> heroes, CritterLevel& level, BlowOut out) {
    const CritterDamage& d = record;
    const float damage = d.damage * level.damage_scale;
    if (d.kind == kBlowLoot) {
        if (first) boss_loot(c, d, level);
        return;
    }
    const bool rocks = d.kind == kBlowAllRocks || d.kind == kBlowRock;
    // Rock blows carry their own sounds and a grab sounds only when it catches someone, so both
    // are left out here.
    if (first && !rocks && d.kind != kBlowGrab && d.effect >= 0) {
        if (effect_sounds(c, d.effect, level.letter, out.sounds)) level.shake = true;
    }
    switch (d.kind) {
        case kBlowMissile:
            if (first) launch(c, self, record, damage, level, out.commands);
            return;
        case kBlowSetDown:
        case kBlowSetDownGrowing:
        case kBlowSetDownAt:
            if (first) {
                const Hero* target = hero_of(heroes, c.aims.running);
                set_down(c, self, record, damage, node, target ? std::optional<Vec3>(target->position) : std::nullopt,
                         level, out.commands);
            }
            return;
        case kBlowGrab:
            // The same record kind grabs in the first window and throws in the second.
            if (window == 1) {
                throw_hero(c, self, d, damage, level);
            } else {
                grab(c, self, d, node, heroes, level, out);
            }
            return;
        case kBlowAllRocks:
        case kBlowRock:
            if (first) rock_blow(c, self, d, damage, heroes, level);
            return;
        case kBlowSweep:
        case kBlowRing:
            // The visible effect and the touch slot are made once, while the melee test after the
            // switch runs on every open frame.
            if (first) {
                show_effect(c, self, record, node, level, out.commands);
                if (d.kind == kBlowSweep) touch_slot(c, self, record, node, level, out.commands, damage);
            }
            break;
        default: break;
    }
    melee(c, self, d, damage, first, node, heroes, level, out);
}

}  // namespace wux::critters
