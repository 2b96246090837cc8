// Landed blows on monsters, the Death and generators: hit points, the
// pending blow the monster tick reacts to, sounds, hit effects, deaths,
// wrecked generators, and the striker's experience, kills and levels.
#include <algorithm>
#include <cmath>

#include "engine/log.hpp"
#include "formats/detmath.hpp"
#include "formats/tables/enemy.hpp"
#include "game/audio/audio.hpp"
#include "game/critters/blow_effects.hpp"
#include "game/damage/damage.hpp"
#include "game/deaths/deaths.hpp"
#include "game/effects/effects.hpp"
#include "game/generators/generators.hpp"
#include "game/hints/hints.hpp"
#include "game/party/party.hpp"
#include "game/player/player.hpp"
#include "game/player_state/player_state.hpp"

namespace wux::damage {

namespace {

using monsters::Monster;
using monsters::MonsterLevel;
using monsters::Vec3;

constexpr std::uint8_t kMonsterSoundVolume = 224;
constexpr std::uint8_t kGeneratorHitVolume = 180;
constexpr std::uint8_t kGeneratorKillVolume = 127;
constexpr std::uint8_t kDeathDieVolume = 127;
// Generator sounds are placed this far above the generator's own position.
constexpr float kGeneratorSoundRaise = 2.0f;
// The largest value of a 16 bit signed integer, at which a monster's count of hits stops.
constexpr std::int16_t kMostHits = 32767;
// The Death's magic heal: ((level - 75) x 0.032 + 0.2) of its hit points, from level 76.
constexpr std::uint32_t kDeathHealFrom = 76;
constexpr std::uint32_t kDeathHealBase = 75;
constexpr float kDeathHealPerLevel = 0.032f;
constexpr float kDeathHealFloor = 0.2f;
constexpr std::int16_t kDeathGiftGrade = 2;
// Enemies of the table the wounded-blow rule covers.
constexpr std::int32_t kLastTableEnemy = 33;
constexpr float kWoundedLow = 0.333f;
constexpr float kWoundedHigh = 0.667f;

void sound_at(engine::World& world, std::string name, Vec3 at, bool fade, std::uint8_t volume) {
    engine::write_if_registered(world, audio::PlaySoundAt{std::move(name), at, fade, volume});
}

// A blow from something other than a player gives an empty striker. A hero may also come back
// without a record, if the slot is out of range or unoccupied, so `hero` and `record` must be
// tested separately.
Striker striker_of(engine::World& world, engine::Entity by) {
    Striker s;
    const auto* hero = world.get<player::Player>(by);
    if (!hero) return s;
    s.hero = true;
    s.slot = hero->slot;
    auto* party = world.get_resource_mut<party::Party>();
    if (party && s.slot < party::kSlots) {
        if (party::Member* member = party->get(s.slot)) s.record = &member->record;
    }
    return s;
}

// A level gained is applied to the record at once, so later hits in the same batch are reckoned
// with the new level.
void credit(player_state::PlayerState& record, std::uint32_t experience) {
    if (record.add_experience(experience)) engine::log::info("damage", "the hero reaches level {}", record.level);
}

void count_down(engine::World& world, const std::optional<engine::Entity>& generator) {
    if (!generator) return;
    // The generator may already be gone, and the count of living monsters never goes below zero
    // here.
    if (auto* g = world.get_mut<generators::Generator>(*generator); g && g->live > 0) g->live -= 1;
}

// A wounded monster deals a third or two thirds of its base damage.
void wounded(Monster& m, const MonsterLevel& level) {
    // Enemies outside 0 to 33 keep the damage they have.
    if (m.enemy < 0 || m.enemy > kLastTableEnemy) return;
    const auto stats = formats::enemy::enemy_stats(m.enemy);
    if (!stats) return;
    // The thresholds come from the table's base hit points with the level's tuning, not from what
    // this monster started with.
    const float base_hit_points = stats->base_hit_points(level.tuning);
    const float base_damage = stats->damage * level.tuning.monster_damage;
    // The lower threshold must be tested first, since it also satisfies the second. With 60 base
    // hit points, 19 left gives a third of the damage, 35 gives two thirds and 50 changes nothing.
    // The damage is set from the base, so repeated blows do not shrink it further.
    if (m.hit_points <= kWoundedLow * base_hit_points) {
        m.damage = kWoundedLow * base_damage;
    } else if (m.hit_points <= kWoundedHigh * base_hit_points) {
        m.damage = kWoundedHigh * base_damage;
    }
}

// The shared end of ordinary monsters and the Death. The generator's count is lowered here, so
// this must run once per monster; the hit point test in hit_monster sees to that.
void kill(engine::World& world, engine::Entity target, Monster& m, const combat::Hit& hit, const Striker& striker) {
    count_down(world, m.generator);
    m.die(hit.flags, hit.at);
    // The removal is queued, so further hits on this target may still arrive in the same batch.
    world.commands().remove<combat::Targetable>(target);
    if (striker.record) striker.record->kills += 1;
}

void hit_monster(engine::World& world, const combat::Hit& hit, const Striker& striker) {
    Monster* m = world.get_mut<Monster>(hit.target);
    // A monster already at zero is left alone. Without this a second hit in the batch would count
    // the kill twice and lower its generator's count again.
    if (!m || m->hit_points <= 0.0f) return;
    if (m->enemy == formats::enemy::kDeath) {
        blow_on_death(world, hit.target, *m, hit, striker);
        return;
    }
    const MonsterLevel* level = world.get_resource<MonsterLevel>();
    const auto* scale = world.get_resource<player_state::EnemyScale>();
    // resist may strip bits from the flags it is given, so it works on a copy. The monster's
    // reaction, death and effect below use the untouched hit.flags.
    std::uint32_t flags = hit.flags;
    const float a = resist(flags, 0, level && level->boss_level(), hit.amount, 0.0f);
    // Blows count double while the enemies are shrunk: 6 becomes 12.
    float x = scale && scale->shrunk() ? 2.0f * a : a;
    // A hero's blow takes at least 1, so 0.4 becomes 1, and so does a negative result that would
    // have healed. Blows from others keep their value.
    if (striker.hero && x < 1.0f) x = 1.0f;
    m->take_hit(x, hit.flags, hit.push);
    // This is settled right after the hit because the choice of sound, the experience and the path
    // below all depend on it.
    const bool dead = m->hit_points <= 0.0f;

    if (x > 0.0f) {
        // The sum is made as an int and capped before it is narrowed, so the count stays at 32767
        // instead of wrapping. It is raised before the sound is chosen, so the first hit passes 1.
        m->hits = std::int16_t(std::min<int>(m->hits + 1, kMostHits));
        if (level) {
            if (auto it = level->sounds.find(m->enemy); it != level->sounds.end() && it->second) {
                const formats::MonsterSounds& s = *it->second;
                sound_at(world, dead ? s.die(hit.missile, m->grade) : s.hit(hit.missile, m->grade, m->hits),
                         m->position, true, kMonsterSoundVolume);
            }
        }
    }
    // Experience is reckoned for each blow, not just the killing one; `dead` tells the formula
    // which it is.
    if (striker.record && level) {
        credit(*striker.record,
               formats::enemy::experience(m->enemy, dead, striker.record->level, level->tuning.experience_level,
                                          level->tuning.experience_scale));
    }
    // A survivor has its damage adjusted and may show a hit effect. A dying monster skips both and
    // goes to kill().
    if (!dead) {
        if (level) wounded(*m, *level);
        if (x > 0.0f) {
            if (const auto name = deaths::hit_effect(hit.flags, m->enemy)) {
                engine::write_if_registered(
                    world, effects::EffectAt{*name, std::nullopt, deaths::effect_origin(*m, hit.at), 0.0f,
                                             deaths::die_effect_scale(m->enemy, m->body_size)});
            }
        }
        engine::log::debug("damage", "monster {}:{} hit for {:.1f}: {:.1f} left", hit.target.index,
                           hit.target.generation, x, m->hit_points);
        return;
    }
    kill(world, hit.target, *m, hit, striker);
    engine::log::debug("damage", "monster {}:{} dies", hit.target.index, hit.target.generation);
}

void hit_generator(engine::World& world, const combat::Hit& hit, const Striker& striker) {
    auto* g = world.get_mut<generators::Generator>(hit.target);
    // A generator already at zero is ignored, so it is wrecked and credited once even if more hits
    // follow in the batch.
    if (!g || g->hit_points <= 0.0f) return;
    const MonsterLevel* level = world.get_resource<MonsterLevel>();
    // Without a monster level the experience level is 0, and a striker without a record counts as
    // level 1, so damage can still be worked out.
    const float experience_level = level ? level->tuning.experience_level : 0.0f;
    const float hero_level = striker.record ? float(striker.record->level) : 1.0f;
    // The damage is a whole number here, so generators lose hit points in whole steps.
    const std::int32_t taken = formats::enemy::item_damage(hit.amount, hero_level, experience_level, g->armour);
    g->hit_points -= float(taken);
    const bool destroyed = g->hit_points <= 0.0f;

    if (striker.record && level) {
        credit(*striker.record, formats::enemy::generator_experience(g->enemy, destroyed, striker.record->level,
                                                                     experience_level, level->tuning.experience_scale));
    }
    // A blow that takes nothing makes no sound.
    if (level && taken > 0) {
        if (const auto names = formats::enemy::generator_sounds(level->letter, g->enemy)) {
            const Vec3 at{g->position[0], g->position[1] + kGeneratorSoundRaise, g->position[2]};
            if (!destroyed) {
                // The sound of destruction is left out on boss levels, while a blow that does not
                // destroy is heard on all levels.
                sound_at(world, names->damage, at, true, kGeneratorHitVolume);
            } else if (!level->boss_level()) {
                sound_at(world, names->kill, at, true, kGeneratorKillVolume);
            }
        }
    }
    // The placement is copied out first, since it is still needed after the generator has been
    // handed over for wrecking.
    const std::uint64_t placement = g->placement;
    if (destroyed) {
        generators::wreck_queued(world, world.commands(), hit.target, placement);
        if (striker.record) striker.record->generators += 1;
        engine::log::debug("damage", "generator {} destroyed", placement);
        return;
    }
    // Written as a negated comparison so that zero, negative and NaN values all return here,
    // before the division.
    if (!(g->tier_hit_points > 0.0f)) return;
    // The tier is the number of tiers needed to hold what is left, rounded up: 25 hit points at 10
    // per tier give 2.5 and so tier 3. The result is kept between 1 and kHighestStruckTier.
    const float steps = std::ceil(g->hit_points / g->tier_hit_points);
    const std::int32_t tier =
        saturating_cast<std::int32_t>(std::max(1.0f, std::min(steps, float(generators::kHighestStruckTier))));
    // The look is rebuilt only when the tier changes, not on every blow.
    if (tier == g->tier) return;
    g->tier = tier;
    for (const generators::LookEntry& entry : generators::look_of(world, placement, std::uint64_t(tier))) {
        // Entries without a look keep their present children.
        if (entry.look) show_look(world.commands(), entry.entity, *entry.look, entry.children);
    }
    engine::log::debug("damage", "generator {} drops to strength {}", placement, tier);
}

// A hit on a critter's hit sphere reaches the body that owns it.
void hit_critter(engine::World& world, const combat::Hit& hit, const Striker& striker) {
    // A hit aimed at the critter itself (the sync code's) has no sphere.
    const auto* sphere = world.get<critters::CritterSphere>(hit.target);
    // The struck entity is usually a sphere that names its body; without one the target is taken
    // to be the body itself.
    const engine::Entity model = sphere ? sphere->model : hit.target;
    critters::Critter* body = world.get_mut<critters::Critter>(model);
    if (!body) return;
    critters::CritterHit h;
    h.kinds = hit.flags;
    h.push = hit.push;
    h.missile = hit.missile;
    h.damage = hit.amount;
    // The struck sphere's place among the node spheres of the body and its
    // parts, in the order they were made.
    std::uint64_t at = 0;
    // The counter runs on across calls. With 3 spheres on the body and 2 on the first part, that
    // part's second sphere gets index 4.
    auto find = [&](const std::vector<engine::Entity>& spheres) {
        for (engine::Entity s : spheres) {
            if (s == hit.target) h.sphere = at;
            ++at;
        }
    };
    // The body must be searched before its parts, because the index depends on this order.
    find(body->spheres);
    for (const critters::Critter& part : body->parts) find(part.spheres);
    // A sphere found in none of the lists is passed on by its owner instead of by an index.
    if (!h.sphere && sphere) h.part = sphere->owner;
    const critters::CritterLevel* level = world.get_resource<critters::CritterLevel>();
    std::vector<std::string> pains;
    // take_hit returns experience, not damage, so the loss is measured from totals taken before
    // and after. The body's own hit points are kept apart for the boss's log line, which leaves
    // out blows that only hurt a part.
    const float before = body->total_hit_points();
    const float body_before = body->hit_points;
    const std::uint32_t experience = critters::take_hit(*body, h, level, pains);
    const float taken = before - body->total_hit_points();
    const Vec3 where = body->position;
    engine::log::debug("damage", "critter {} hit for {:.1f}: {:.1f} off, credit {}", model.index, hit.amount, taken,
                       experience);
    // The boss's health as its meter would show it, once a blow has told.
    if (level && level->boss == model && body->hit_points < body_before)
        engine::log::info("damage", "the boss {}:{} loses {:.1f}: {:.1f} of {:.1f} hit points left", model.index,
                          model.generation, body_before - body->hit_points, body->hit_points, body->full_hit_points);
    // Only a hero with a record can be credited, and a blow worth nothing is skipped.
    if (striker.record && experience > 0) credit(*striker.record, experience);
    for (std::string& name : pains) sound_at(world, std::move(name), where, true, kMonsterSoundVolume);
}

}  // namespace

bool blow_on_death(engine::World& world, engine::Entity target, Monster& death, const combat::Hit& hit,
                   const Striker& striker) {
    player_state::PlayerState* record = striker.record;
    // A magic blow ignores its amount and the Death's remaining hit points.
    if (hit.flags & combat::MAGIC) {
        if (record && record->level >= kDeathHealFrom) {
            // At level 80 the share is 5 x 0.032 + 0.2 = 0.36, so a Death with 50 hit points left
            // heals 18. The heal must come before the hit points are set to zero.
            const float share = float(record->level - kDeathHealBase) * kDeathHealPerLevel + kDeathHealFloor;
            record->heal(share * death.hit_points);
        }
        death.hit_points = 0.0f;
    } else {
        death.hit_points -= 1.0f;
        if (record) {
            // With this power a plain blow also rewards the hero: one drain step of experience
            // from a Death of grade 2, or 1 health from other grades.
            if (record->bits.armour & player_state::power::kAntiDeath) {
                if (death.grade == kDeathGiftGrade) {
                    credit(*record, record->drain_step());
                } else {
                    record->health += 1.0f;
                }
            } else {
                // The hint is sent on each plain blow a hero with a record strikes without the
                // power, including the last one.
                engine::write_if_registered(world, hints::ShowHint{striker.slot, kHintDeathUnharmed});
            }
        }
    }
    // Both kinds of blow meet here. A Death with 3 hit points outlasts two plain blows and dies of
    // the third.
    if (death.hit_points > 0.0f) return false;
    sound_at(world, std::string(kDeathDie), death.position, false, kDeathDieVolume);
    // The kill goes through the same path as other monsters, so the generator's count and the
    // striker's kills are kept.
    kill(world, target, death, hit, striker);
    engine::log::info("damage", "Death dies");
    return true;
}

void show_look(engine::Commands& commands, engine::Entity entity, const population::LookMeshes& look,
               std::span<const engine::Entity> children) {
    // The caller must pass the entity's present children, since only those are removed. An empty
    // look therefore leaves the entity with no parts from here.
    for (engine::Entity child : children) commands.despawn(child);
    for (const auto& [mesh, material] : look) {
        // Each part has an identity transform, so once parented it sits exactly where the entity
        // is.
        const engine::Entity part =
            engine::spawn_spatial(commands, engine::Transform{}, engine::Mesh3d{mesh},
                                  engine::MeshMaterial<level_material::LevelMaterial>{material});
        commands.set_parent(part, entity);
    }
}

void ApplyHits::operator()(engine::World& world) {
    // Hits are applied one after another and hit points change at once, so a later hit in the
    // batch sees what the earlier ones did.
    for (const combat::Hit& hit : hits.read(world)) {
        // The striker is looked up afresh for each hit, so the record pointer is not kept from one
        // hit to the next.
        const Striker striker = striker_of(world, hit.by);
        switch (hit.kind) {
            case combat::TargetKind::Monster: hit_monster(world, hit, striker); break;
            case combat::TargetKind::Generator: hit_generator(world, hit, striker); break;
            case combat::TargetKind::Object: hit_critter(world, hit, striker); break;
            // Breakables take their own hits.
            default: break;
        }
    }
}

}  // namespace wux::damage
