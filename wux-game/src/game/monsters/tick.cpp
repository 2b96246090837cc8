// The frame of the monster tick: the lists of the tick's start, target
// choice, the flash, the knock-back, the hit-reaction hold, idling out of
// view, the runner, and what is written after every monster has stepped.
#include "game/monsters/tick.hpp"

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
#include "game/world/world.hpp"

namespace wux::monsters {

namespace {

// A monster notices the screen this far beyond its body.
constexpr float kScreenMargin = 15.0f;
// Knock-back decays by this each tick; smaller axes stop.
constexpr float kKnockDecay = 0.8f;
constexpr float kKnockRest = 0.01f;
// Falling further than this below its floor takes a monster out of the level.
constexpr float kFallOut = 5.0f;

template <class T>
void send_all(engine::World& world, const std::vector<T>& list) {
    if (list.empty()) return;
    auto* messages = world.get_resource_mut<engine::Messages<T>>();
    if (!messages) return;
    for (const T& m : list) messages->write(m);
}

// Whether action `a` has played out: no clip for it, another clip playing,
// or its clip (looping neither by the model nor by itself) at its end.
bool action_finished(const Monster& m, const character::Animator& animator, std::uint8_t a) {
    if (!m.model || !m.model->has(a)) return true;
    const std::size_t clip = *m.model->clips[a];
    if (animator.clip != clip || !animator.clips || clip >= animator.clips->actions.size()) return true;
    const formats::Action& action = animator.clips->actions[clip];
    if (m.model->loops[a] || action.loops()) return false;
    return animator.time >= std::max(float(action.frames) - 0.5f, 0.0f);
}

void tag_flash(engine::World& world, const character::Animator& animator, bool shown) {
    const auto* colours = world.get_resource<flash::FlashColours>();
    const std::uint32_t tag = shown && colours ? colours->body() : 0u;
    for (const auto& [node, entity] : animator.parts) flash::set_tag(world, entity, tag);
}

}  // namespace

// ---------------------------------------------------------------- small helpers

void TickOut::clear() {
    hits.clear();
    monster_hits.clear();
    drains.clear();
    sounds.clear();
    effects_on.clear();
    explosions.clear();
    hints.clear();
    sucking.reset();
}

const Target* TickContext::target_of(const std::optional<engine::Entity>& hero) const {
    if (!hero) return nullptr;
    for (const Target& t : targets)
        if (t.hero == *hero) return &t;
    return nullptr;
}

float heading_to(Vec3 from, Vec3 to) { return Det::datan2(to[0] - from[0], to[2] - from[2]); }

void lose_live(engine::World& world, const std::optional<engine::Entity>& generator) {
    if (!generator) return;
    if (auto* g = world.get_mut<generators::Generator>(*generator); g && g->live > 0) g->live -= 1;
}

// ---------------------------------------------------------------- the frame's steps

void select_target(Monster& m, std::span<const Target> targets, std::uint32_t tick) {
    if (m.target && ((m.number ^ tick) & 7u) != 0) {
        for (const Target& t : targets) {
            if (t.hero == *m.target) {
                m.target_distance = distance(m.position, t.position);
                return;
            }
        }
    }
    m.target.reset();
    m.target_distance = std::numeric_limits<float>::max();
    m.death.haloed.reset();
    const bool death = m.enemy == formats::enemy::kDeath;
    float haloed_best = std::numeric_limits<float>::max();
    for (const Target& t : targets) {
        if (t.ignored) continue;
        const float d = distance(m.position, t.position);
        if (death && t.haloed) {
            if (m.awareness >= d && d < haloed_best) {
                haloed_best = d;
                m.death.haloed = t.hero;
            }
            continue;
        }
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

Vec3 settle_knock(Monster& m, float dt, float gravity) {
    const Vec3 step{dt * m.knock[0], dt * m.knock[1], dt * m.knock[2]};
    for (float& k : m.knock) {
        k *= kKnockDecay;
        if (std::fabs(k) < kKnockRest) k = 0.0f;
    }
    if (m.knock[1] > 0.0f) m.knock[1] = std::max(m.knock[1] - gravity, 0.0f);
    return step;
}

void find_ground(Monster& m, const formats::LevelCollision& collision) {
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
        if (m.dying || m.ai != AI_SUICIDE || !m.near_screen) return;
        if (m.action != ACTION_RUN && m.request != ACTION_RUN) return;
        if (!best || m.number < best->first) best = {m.number, e};
    });
    if (best) level.runner = best->second;
}

// ---------------------------------------------------------------- one monster

namespace {

void dying_step(engine::Entity self, Monster& m, character::Animator& animator, TickContext& tick) {
    engine::World& world = *tick.world;
    animator.held = false;
    Dying& dying = *m.dying;
    if (!dying.started) {
        dying.started = true;
        const bool was_on = m.flash_on;
        m.flash_on = false;
        m.flash_ticks = 0;
        if (was_on) tag_flash(world, animator, false);
        // The death effect and the dissolve start here.
        if (m.ai == AI_SUICIDE) tick.out.explosions.push_back(suicide_explosion(m, tick.level, self));
    }
    if (m.enemy == formats::enemy::kDeath) {
        leave_tick(m, self, tick);
        return;
    }
    // The dying body slides and dissolves to its removal.
    if (!dying.look) {
        world.commands().despawn(self);
        return;
    }
    dying.progress += 0.5f;
    if (dying.progress >= 10.0f) world.commands().despawn(self);
}

void step_monster(engine::Entity self, Monster& m, character::Animator& animator, TickContext& tick, bool time_stop) {
    engine::World& world = *tick.world;
    m.previous_position = m.position;
    m.previous_facing = m.facing;
    if (m.dying) {
        dying_step(self, m, animator, tick);
        return;
    }
    m.near_screen = on_screen(tick.views, m.position, 2.0f * m.radius + kScreenMargin);
    if (animator.held != time_stop) animator.held = time_stop;
    if (time_stop) {
        // Blows are still taken while time stands.
        if (flash_step(m)) tag_flash(world, animator, m.flash_on);
        return;
    }
    select_target(m, tick.targets, tick.level.tick);
    // The blows summed since the last tick are taken here.
    if (flash_step(m)) tag_flash(world, animator, m.flash_on);
    Step step{self, m};
    step.knock_step = settle_knock(m, tick.dt, tick.gravity());

    if (m.action == ACTION_HIT1 || m.action == ACTION_HIT2) {
        if (action_finished(m, animator, m.action)) {
            m.action = ACTION_READY;
        } else {
            const MoveResult r = monster_move(tick.collision, m, step.knock_step, tick.fall_step());
            for (int i = 0; i < 3; ++i) m.position[i] += r.motion[i];
            if (r.fell) despawn_monster(world, self);
            return;
        }
    }
    if (m.target_distance > m.awareness && !m.near_screen) {
        find_ground(m, tick.collision);
        return;
    }
    if (const Target* t = tick.target_of(m.target)) {
        step.target = t->position;
        step.yaw_to_target = heading_to(m.position, t->position);
    }
    if (m.target && m.awareness >= m.target_distance) m.aware = true;

    m.request = ACTION_READY;
    behave(step, tick);
    if (!move(step, tick)) return;
    if (m.ai == AI_SUICIDE && suicide_after_move(step, tick)) return;
    // The throw pause, the actions, and the blows and throws follow here.
}

}  // namespace

void TickMonsters::operator()(engine::World& world) {
    auto* level = world.get_resource_mut<MonsterLevel>();
    const auto* ground = world.get_resource<world::LevelGround>();
    if (!level || !ground || !ground->collision) return;
    level->tick += 1;

    generators.clear();
    world.query<const generators::Generator>().each([&](engine::Entity, const generators::Generator& g) {
        if (g.hit_points > 0.0f) generators.push_back({g.placement, g.enemy});
    });
    game_view(world.get_resource<play_camera::PlayCamera>(), camera_views, views);
    targets.clear();
    world.query<const player::Player>().each([&](engine::Entity e, const player::Player& p) {
        targets.push_back({p.slot, e, p.mover.position, p.going_out.has_value(), (p.armour_bits & HALO_POWER) != 0});
    });
    bodies.clear();
    world.query<const Monster>().each([&](engine::Entity e, const Monster& m) {
        if (!m.dying) bodies.push_back({e, m.position, m.radius, m.body_size});
    });
    out.clear();

    const auto* clock = world.get_resource<engine::FixedTime>();
    const auto* stop = world.get_resource<player_state::TimeStop>();
    const bool time_stop = stop && stop->on;

    choose_runner(*level, world);
    std::optional<Runner> runner;
    if (level->runner) {
        const Monster* r = world.get<Monster>(*level->runner);
        if (r && !r->dying) {
            runner = Runner{*level->runner, r->position, r->target_distance};
        } else {
            level->runner.reset();
        }
    }

    TickContext tick{*level,
                     *ground->collision,
                     targets,
                     bodies,
                     views,
                     generators,
                     world.get_resource<items::LevelItems>(),
                     runner,
                     clock ? clock->timestep_secs() : 1.0f / 30.0f,
                     out,
                     &world};
    world.query<Monster, character::Animator>().each(
        [&](engine::Entity e, Monster& m, character::Animator& a) { step_monster(e, m, a, tick, time_stop); });

    auto* loops = world.get_resource_mut<engine::Messages<audio::LoopSoundAt>>();
    if (out.sucking) {
        if (loops) loops->write(audio::LoopSoundAt::at_place("S_DEATHSUCK", *out.sucking, "death_suck", 127));
    } else if (level->death_sucking) {
        if (loops) loops->write(audio::LoopSoundAt::stop("death_suck"));
    }
    level->death_sucking = out.sucking.has_value();

    send_all(world, out.monster_hits);
    send_all(world, out.drains);
    send_all(world, out.sounds);
    send_all(world, out.effects_on);
    send_all(world, out.explosions);
    send_all(world, out.hints);
    send_all(world, out.hits);
}

}  // namespace wux::monsters
