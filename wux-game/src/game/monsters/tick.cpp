// The frame of the monster tick: the lists of the tick's start, target
// choice, the flash, the knock-back, the hit-reaction hold, idling out of
// view, the runner, and what is written after every monster has stepped.
#include "game/monsters/tick.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "engine/log.hpp"
#include "engine/messages.hpp"
#include "engine/time.hpp"
#include "formats/detmath.hpp"
#include "game/character/character.hpp"
#include "game/fade/fade.hpp"
#include "game/flash/flash.hpp"
#include "game/generators/generators.hpp"
#include "game/items/items.hpp"
#include "game/locomotion/locomotion.hpp"
#include "game/play_camera/play_camera.hpp"
#include "game/player/player.hpp"
#include "game/player_state/player_state.hpp"
#include "game/projectiles/projectiles.hpp"
#include "game/world/world.hpp"

namespace wux::monsters {

namespace {

// A monster notices the screen this far beyond its body.
constexpr float kScreenMargin = 15.0f;

// The body's hit flash as the flash step left it.
void show_flash(engine::World& world, const character::Animator& animator, bool shown) {
    // Without a FlashColours resource the body gets tag 0, the same as when the flash is off.
    const auto* colours = world.get_resource<flash::FlashColours>();
    tag_body(world, animator, shown && colours ? colours->body() : 0u);
}

}  // namespace

// ---------------------------------------------------------------- small helpers

void TickOut::clear() {
    // Clearing a vector keeps its capacity, so the room reserved on an earlier tick serves the
    // later ones too.
    hits.clear();
    drains.clear();
    sounds.clear();
    effects_on.clear();
    explosions.clear();
    hints.clear();
    sucking.reset();
}

void TickOut::reserve(std::size_t n) {
    hits.reserve(n);
    drains.reserve(n);
    sounds.reserve(n);
    effects_on.reserve(n);
    explosions.reserve(n);
    hints.reserve(n);
}

// Null both for no hero and for a hero missing from this tick's list. The pointer looks into that
// list, so it must not be kept past the tick.
const Target* TickContext::target_of(const std::optional<engine::Entity>& hero) const {
    if (!hero) return nullptr;
    for (const Target& t : targets)
        if (t.hero == *hero) return &t;
    return nullptr;
}

// The x difference goes first, which puts yaw 0 along +z: from the origin to (1, 0, 0) gives
// datan2(1, 0), or +pi/2. Height plays no part.
float heading_to(Vec3 from, Vec3 to) { return Det::datan2(to[0] - from[0], to[2] - from[2]); }

void lose_live(engine::World& world, const std::optional<engine::Entity>& generator) {
    if (!generator) return;
    // A generator that is gone is passed over, and the test against zero keeps the count from
    // dropping below none.
    if (auto* g = world.get_mut<generators::Generator>(*generator); g && g->live > 0) g->live -= 1;
}

// ---------------------------------------------------------------- the frame's steps

void select_target(Monster& m, std::span<const Target> targets, std::uint32_t tick) {
    // The low three bits of number and tick must agree for a fresh choice, which spreads the
    // searches over eight ticks: monster 13 (binary 1101) chooses on ticks 5, 13, 21. In between,
    // a listed target is kept even if it is now ignored or beyond awareness.
    if (m.target && ((m.number ^ tick) & 7u) != 0) {
        for (const Target& t : targets) {
            if (t.hero == *m.target) {
                m.target_distance = distance(m.position, t.position);
                return;
            }
        }
    }
    m.target.reset();
    // The largest float stands for no target, so the awareness test in step_monster then counts
    // the monster as out of range.
    m.target_distance = std::numeric_limits<float>::max();
    m.death.haloed.reset();
    const bool death = m.enemy == formats::enemy::kDeath;
    float haloed_best = std::numeric_limits<float>::max();
    for (const Target& t : targets) {
        if (t.ignored) continue;
        const float d = distance(m.position, t.position);
        // For the Death a haloed hero never becomes the target. The nearest one within awareness
        // is remembered apart, and stays remembered until the next fresh choice.
        if (death && t.haloed) {
            if (m.awareness >= d && d < haloed_best) {
                haloed_best = d;
                m.death.haloed = t.hero;
            }
            continue;
        }
        // The strict comparison lets the earlier hero in the list win when two are equally far.
        if (m.awareness >= d && d < m.target_distance) {
            m.target = t.hero;
            m.target_distance = d;
        }
    }
}

bool flash_step(Monster& m) {
    flash::Flash f{m.flash_on, m.flash_ticks};
    const bool changed = f.step();
    m.flash_on = f.on;
    m.flash_ticks = f.ticks;
    return changed;
}

void find_ground(Monster& m, const formats::LevelCollision& collision) {
    // The probe runs only until a floor is found. A miss leaves floor and ground_node as they
    // were, so the next call tries again.
    if (m.ground_node) return;
    const glm::vec3 at{m.position[0], m.position[1] + 2.0f, m.position[2]};
    if (auto hit = collision.floor_probe(at, m.body_size, -5.0f - m.body_size, 0.5f * m.radius, 2)) {
        m.floor = hit->point.y;
        m.ground_node = hit->node;
    }
}

void choose_runner(MonsterLevel& level, engine::World& world) {
    std::optional<std::pair<std::uint32_t, engine::Entity>> best;
    world.query<const Monster>().each([&](engine::Entity e, const Monster& m) {
        if (m.dying || m.ai != kAiSuicide || !m.near_screen) return;
        if (m.action != kActionRun && m.request != kActionRun) return;
        // Taking the smallest number makes the choice independent of the order in which the query
        // visits the monsters.
        if (!best || m.number < best->first) best = {m.number, e};
    });
    // With no candidate the former runner stays in place; TickMonsters drops it once it is dying
    // or gone.
    if (best) level.runner = best->second;
}

// ---------------------------------------------------------------- one monster

namespace {

// What the dying step is handed besides the world.
struct Dyings {
    TickContext& tick;
    DyingContext context;

    Dyings(TickContext& tick, engine::MessageWriter<effects::EffectAt>& effects)
        : tick(tick), context{*tick.world, tick.dt, effects, {}, {}, {}} {
        // The callbacks capture this pointer by value, so the TickContext must outlive the Dyings
        // built on it.
        TickContext* t = &tick;
        context.move = [t](Monster& m, Vec3 motion, float fall) {
            const MoveResult r = monster_move(t->collision, m, motion, fall);
            return DyingMove{r.motion, r.fell};
        };
        context.explode = [t](engine::Entity self, Monster& m) {
            // The explosion is only queued here; it is written with the tick's other lists after
            // the loop.
            t->out.explosions.push_back(suicide_explosion(m, t->level, self));
        };
        context.leave = [t](engine::Entity self, Monster& m, character::Animator&) { leave_tick(m, self, *t); };
    }
};

void step_monster(engine::Entity self, Monster& m, character::Animator& animator, TickContext& tick, bool time_stop,
                  Dyings& dyings, ActContext& acts) {
    engine::World& world = *tick.world;
    // Taken before any early return, so a monster that does not move this tick ends with equal
    // previous and current values instead of a stale pair.
    m.previous_position = m.position;
    m.previous_facing = m.facing;
    // This comes before the time stop test, so dying monsters go on dying while time stands.
    if (m.dying) {
        dying_step(self, m, animator, dyings.context);
        return;
    }
    // The margin grows with the body: a radius of 10 gives 2 * 10 + 15 = 35.
    m.near_screen = on_screen(tick.views, m.position, 2.0f * m.radius + kScreenMargin);
    if (animator.held != time_stop) animator.held = time_stop;
    if (time_stop) {
        // Blows are still taken while time stands.
        react(m, animator);
        if (flash_step(m)) show_flash(world, animator, m.flash_on);
        return;
    }
    select_target(m, tick.targets, tick.level.tick);
    react(m, animator);
    if (flash_step(m)) show_flash(world, animator, m.flash_on);
    Step step{self, m};
    step.knock_step = settle_knock(m, tick.dt);

    if (m.action == kActionHit1 || m.action == kActionHit2) {
        if (action_finished(m, animator, m.action)) {
            // The finished reaction falls through, so the monster chooses and acts again within
            // this same tick.
            m.action = kActionReady;
        } else {
            // While the reaction plays, the monster gets no motion of its own, just the knock-back
            // and the fall.
            const MoveResult r = monster_move(tick.collision, m, step.knock_step, tick.fall_step());
            for (int i = 0; i < 3; ++i) m.position[i] += r.motion[i];
            if (r.fell) despawn_monster(world, self);
            return;
        }
    }
    // Both conditions are needed to idle: a monster near the screen keeps behaving even without a
    // target in range. An idle one still looks for its floor.
    if (m.target_distance > m.awareness && !m.near_screen) {
        find_ground(m, tick.collision);
        return;
    }
    if (const Target* t = tick.target_of(m.target)) {
        step.target = t->position;
        step.yaw_to_target = heading_to(m.position, t->position);
    }
    // Nothing in this step clears the flag again, so a monster stays aware after its target moves
    // out of range.
    if (m.target && m.awareness >= m.target_distance) m.aware = true;

    // Ready is the default that behave may replace; without the reset, last tick's request would
    // carry over.
    m.request = kActionReady;
    behave(step, tick);
    // False means the monster fell out and was despawned, so m must not be touched afterwards. A
    // runner that blew up likewise skips its action.
    if (!move(step, tick)) return;
    if (m.ai == kAiSuicide && suicide_after_move(step, tick)) return;
    act(self, m, animator, step.target, acts);
}

}  // namespace

void TickMonsters::operator()(engine::World& world) {
    if (!world.get_resource<MonsterLevel>()) return;
    auto* level = world.get_resource_mut<MonsterLevel>();
    const auto* ground = world.get_resource<world::LevelGround>();
    if (!level || !ground || !ground->collision) return;
    // Counted only when the level has collision to walk on. This counter also sets the ticks on
    // which select_target chooses afresh.
    level->tick += 1;

    generators.clear();
    world.query<const generators::Generator>().each([&](engine::Entity, const generators::Generator& g) {
        if (g.hit_points > 0.0f) generators.push_back({g.placement, g.enemy});
    });
    game_view(world.get_resource<play_camera::PlayCamera>(), camera_views, views);
    targets.clear();
    world.query<const player::Player>().each([&](engine::Entity e, const player::Player& p) {
        targets.push_back({p.slot, e, p.mover.position, p.going_out.has_value(), (p.armour_bits & kHaloPower) != 0});
    });
    bodies.clear();
    world.query<const Monster>().each([&](engine::Entity e, const Monster& m) {
        // Dying monsters are left out, so they block nobody. The entries are copies, and moves
        // made during the loop do not show in them.
        if (!m.dying) bodies.push_back({e, m.position, m.radius, m.body_size});
    });
    out.clear();
    // Room for an entry of each list per monster the level holds (its slots,
    // or more when more stand): the first hint or laugh of a fight allocates nothing.
    if (const std::size_t room = std::bit_ceil(std::max<std::size_t>(level->slots, bodies.size())); room > out_room) {
        // Rounding up to a power of two keeps regrowth rare: 40 slots and 50 bodies reserve 64
        // entries, and the next reserve waits for a 65th.
        out.reserve(room);
        out_room = room;
    }

    const auto* clock = world.get_resource<engine::FixedTime>();
    const auto* stop = world.get_resource<player_state::TimeStop>();
    const bool time_stop = stop && stop->on;

    // Runs before the loop, so it judges near_screen, action and request as the previous tick left
    // them.
    choose_runner(*level, world);
    std::optional<Runner> runner;
    if (level->runner) {
        const Monster* r = world.get<Monster>(*level->runner);
        if (r && !r->dying) {
            runner = Runner{*level->runner, r->position, r->target_distance};
        } else {
            // The runner died or was despawned since it was chosen; forgetting it leaves the
            // others nobody to flee.
            level->runner.reset();
        }
    }

    // The index keeps a view of the bodies, not a copy, so the list must be complete here and
    // unchanged until the loop ends.
    body_index.build(bodies);
    TickContext tick{*level,
                     *ground->collision,
                     targets,
                     body_index,
                     views,
                     generators,
                     world.get_resource<items::LevelItems>(),
                     runner,
                     clock ? clock->timestep_secs() : 1.0f / 30.0f,
                     out,
                     &world};
    engine::MessageWriter<MonsterHit> hits(world);
    engine::MessageWriter<projectiles::MonsterShot> shots(world);
    engine::MessageWriter<effects::EffectAt> effects(world);
    const auto* scale = world.get_resource<player_state::EnemyScale>();
    const player_state::EnemyScale unscaled{};
    ActContext acts{tick.dt, *level, scale ? *scale : unscaled, hits, shots};
    Dyings dyings(tick, effects);
    world.query<Monster, character::Animator>().each([&](engine::Entity e, Monster& m, character::Animator& a) {
        step_monster(e, m, a, tick, time_stop, dyings, acts);
    });

    // The loop sound is placed again on each tick of draining and stopped once: draining on ticks
    // 10 to 12 sends the stop on tick 13 and nothing on tick 14.
    if (out.sucking) {
        engine::write_if_registered(
            world, audio::LoopSoundAt::at_place(std::string(kDeathSuck), *out.sucking, "death_suck", 127));
    } else if (level->death_sucking) {
        engine::write_if_registered(world, audio::LoopSoundAt::stop("death_suck"));
    }
    // Must follow the test above, which needs the previous tick's value to notice that the
    // draining ended.
    level->death_sucking = out.sucking.has_value();

    // Written after the loop, list by list, so order is kept within a list but not between two of
    // them.
    engine::write_all_if_registered(world, out.drains);
    engine::write_all_if_registered(world, out.sounds);
    engine::write_all_if_registered(world, out.effects_on);
    engine::write_all_if_registered(world, out.explosions);
    engine::write_all_if_registered(world, out.hints);
    engine::write_all_if_registered(world, out.hits);
}

}  // namespace wux::monsters
