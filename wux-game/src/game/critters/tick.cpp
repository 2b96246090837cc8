// The critter tick: once per fixed tick the boss intro and its darkening,
// the statues that come alive, every critter's (and body part's) step
// through its moves, its death and removal, the blows critters land on
// heroes, and the developer screenshot after a chosen critter event. The
// order of the steps is part of the lockstep: the blows and spawning draw
// from the critters' one random source in the order they run.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <string>

#include "engine/log.hpp"
#include "engine/messages.hpp"
#include "engine/time.hpp"
#include "engine/transform.hpp"
#include "engine/window/window.hpp"
#include "formats/detmath.hpp"
#include "game/character/character.hpp"
#include "game/critters/machine.hpp"
#include "game/critters/tick.hpp"
#include "game/flash/flash.hpp"
#include "game/mechanics/mechanics.hpp"
#include "game/monsters/monsters.hpp"
#include "game/party/party.hpp"
#include "game/play_camera/play_camera.hpp"
#include "game/player/player.hpp"
#include "game/player_state/player_state.hpp"
#include "game/population/population.hpp"
#include "game/projectiles/projectiles.hpp"
#include "game/world/world.hpp"

namespace wux::critters {

namespace {

// A statue wakes for a trigger this near (beyond its range), and counts as
// watched with a hero this near.
constexpr float kTriggerReach = 10.0f;
constexpr float kWatchReach = 50.0f;
// Seconds between the first step of a sleeping boss and the earliest moment it may wake.
constexpr float kBossWakeDelay = 2.0f;
// Stands in for the farthest hero when none is tracked. It exceeds any ordinary wake distance, so
// a boss that waits for heroes to come near keeps sleeping in an empty room.
constexpr float kNoWakeLimit = 1.0e21f;
// Ticks from the event to the screenshot, the event's own tick included: with 8, the request goes
// out 7 ticks after the event.
constexpr std::uint32_t kShotDelay = 8;

float distance3(Vec3 a, Vec3 b) {
    const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// An unset variable gives none and one set to nothing gives an empty string, so callers can tell
// the two apart.
std::optional<std::string> env(const char* name) {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
}

const char* move_name(const Critter& c, std::optional<std::uint64_t> i) {
    const CritterMove* m = move_at(c, i);
    return m ? m->name.c_str() : "-";
}

}  // namespace

// ---------------------------------------------------------------- the intro and its light

bool attacking_action(std::uint32_t a) {
    // All bounds are inclusive, so 9 to 31, 114 to 118 and 122 to 135 do not count. The answer is
    // stored with each hero at the start of the tick, and critters read it from there.
    return (a >= 4 && a <= 8) || (a >= 32 && a <= 113) || (a >= 119 && a <= 121) || (a >= 136 && a <= 147);
}

float intro_delay(std::int32_t level_number) {
    static constexpr std::array<float, 8> kDelays{1.0f, 3.0f, 3.0f, 3.0f, 3.0f, 3.0f, 1.0f, 1.0f};
    // Level 35 reads entry 0 and waits 1 s, level 36 reads entry 1 and waits 3 s, and levels 41
    // and 42 wait 1 s. The range test also keeps the index inside the table.
    if (level_number >= 35 && level_number <= 42) return kDelays[std::size_t(level_number - 35)];
    return 3.0f;
}

void ask_darkening(Darkening& d, float now) {
    // A request lasts a little over 0.1 s, so whoever wants the dark must ask again on each tick;
    // once the asking stops, step_darkening lets the light come back.
    const float t = now + 0.1f + TICK;
    if (t > d.until) {
        d.until = t;
        d.target = -0.8f;
    }
}

void step_darkening(Darkening& d, float now) {
    // After the last request lapses the target shrinks by 0.6 a tick: -0.8, -0.48, -0.288, -0.173,
    // -0.104, -0.062. The next value, -0.037, is under 0.05 and snaps to 0, which ends a decay
    // that would otherwise go on without end.
    if (d.target != 0.0f && d.until < now) {
        d.target *= 0.6f;
        if (std::fabs(d.target) < 0.05f) d.target = 0.0f;
    }
    // The light follows its target by at most 0.25 a tick downwards and 0.05 upwards. From 0 to
    // -0.8 takes four ticks (-0.25, -0.5, -0.75, -0.8), while coming back takes at least sixteen.
    d.light += std::min(std::max(d.target - d.light, -0.25f), 0.05f);
}

void update_intro(CritterLevel& level) {
    // These are references into level.intro, so assigning to them changes the level.
    auto& [step, timer] = level.intro;
    const std::int32_t old = step;
    // A dead boss overrides whatever step the intro was in, on each tick from then on.
    if (level.boss_dead) {
        step = 99;
    } else {
        switch (step) {
            case 2:
                // In step 2 a timer of 0 means "not set yet": the first tick stores the deadline
                // and later ticks wait for it. On level 36, entered at 10 s, it is 13 s. It goes
                // back to 0 on leaving, so that step 3 does not inherit a deadline.
                if (timer != 0.0f) {
                    if (level.now >= timer) {
                        step = 3;
                        timer = 0.0f;
                    }
                } else {
                    timer = level.now + intro_delay(level.level_number);
                }
                ask_darkening(level.darkening, level.now);
                break;
            case 3: ask_darkening(level.darkening, level.now); break;
            // Lasts a single tick. From here the timer holds the moment step 5 began, and no
            // longer a deadline as in step 2.
            case 4:
                step = 5;
                timer = level.now;
                break;
            case 5:
                // After 29 s, levels 36, 38, 39, 40 and 42 go on to step 6. On the others this
                // function leaves the intro at step 5 until the boss is dead.
                if (level.now - timer >= 29.0f) {
                    const std::int32_t n = level.level_number;
                    if (n == 36 || n == 38 || n == 39 || n == 40 || n == 42) step = 6;
                }
                break;
            default: break;
        }
    }
    // Runs in every step, including those that ask for no darkness, since that is when the light
    // has to recover.
    step_darkening(level.darkening, level.now);
    level.light = level.darkening.light;
    if (step != old)
        engine::log::info("critters", "boss intro {} → {} at {:.2f} s (light {:.2f})", old, step, level.now,
                          level.light);
}

// ---------------------------------------------------------------- statues

void wake_statues(engine::World& world, CritterLevel& level, std::span<const Hero> heroes,
                  std::span<const monsters::View> views, std::optional<float> wake_distance,
                  engine::Commands& commands) {
    std::vector<std::size_t> fired;
    // Swapping empties the queue, so each call is handled once, even one whose trigger is unknown
    // or has no statue near.
    if (auto* mech = world.get_resource_mut<mechanics::Mechanics>()) fired.swap(mech->wake_calls);
    const auto* population = world.get_resource<population::LevelPopulation>();
    for (std::size_t trigger : fired) {
        if (!population || trigger >= population->population.placements.size()) continue;
        const auto& at = population->population.placements[trigger].position;
        std::optional<std::size_t> best;
        float best_d = 0.0f;
        for (std::size_t i = 0; i < level.statues.size(); ++i) {
            const Statue& s = level.statues[i];
            if (s.woken || s.done) continue;
            const float dx = s.position[0] - at.x, dz = s.position[2] - at.z;
            // Measured on the ground plane from the statue's edge, height ignored. A statue 14
            // away with a radius of 5 counts as 9 and is in reach; with a radius of 3 it counts as
            // 11 and is not.
            const float d = std::sqrt(dx * dx + dz * dz) - s.radius;
            // One trigger wakes one statue, the nearest; at equal distance the earlier one in the
            // list stays chosen.
            if (d < kTriggerReach && (!best || d < best_d)) {
                best = i;
                best_d = d;
            }
        }
        if (!best) continue;
        level.statues[*best].woken = true;
        engine::log::info("critters", "trigger {} wakes the statue at placement {}", trigger,
                          level.statues[*best].placement);
    }
    // Unlike the trigger test, this measures in three dimensions and to the statue's centre, and
    // it can wake several statues in one tick.
    if (wake_distance) {
        for (Statue& s : level.statues) {
            if (s.woken || s.done) continue;
            const bool near = std::any_of(heroes.begin(), heroes.end(), [&](const Hero& h) {
                return distance3(h.position, s.position) <= *wake_distance;
            });
            if (!near) continue;
            s.woken = true;
            engine::log::info("critters", "the hero wakes the statue at placement {} (WUX_WAKE_STATUES)", s.placement);
        }
    }
    // The statues are settled first and their critters made in a second loop, in list order. That
    // order matters, as spawning draws from the critters' shared random source.
    std::vector<std::size_t> alive;
    for (std::size_t i = 0; i < level.statues.size(); ++i) {
        Statue& s = level.statues[i];
        if (!s.woken || s.done) continue;
        const bool watched = monsters::on_screen(views, s.position, 4.0f * s.radius) &&
                             std::any_of(heroes.begin(), heroes.end(), [&](const Hero& h) {
                                 return distance3(h.position, s.position) <= kWatchReach;
                             });
        character::Animator* animator = world.get_mut<character::Animator>(s.model);
        const formats::Action* action = animator ? animator->action() : nullptr;
        const bool active = action && action->name == "ACTIVE";
        bool completes = false;
        // A watched statue plays ACTIVE to its end before it gives way. It gives way at once when
        // it has no animator, when its animation has already moved off time 0, or when ACTIVE
        // cannot be started.
        if (watched) {
            if (!animator) {
                completes = true;
            } else if (!active && animator->time == 0.0f && animator->play_blended("ACTIVE", 0.0f)) {
                completes = false;
            } else if (active) {
                completes = animator->finished();
            } else {
                completes = true;
            }
        } else {
            // Nobody is watching: a statue already in ACTIVE may finish, but one that has not
            // started waits, still marked woken, until it is watched.
            completes = active && animator->finished();
        }
        if (!completes) continue;
        // Set before any critter is made, so the statue is not handled again even when its kind is
        // missing or the spawn gives nothing.
        s.done = true;
        if (world.is_alive(s.model)) commands.despawn(s.model);
        // The statue item would stand on in the critter's place, unseen.
        level.free_items.push_back(s.placement);
        alive.push_back(i);
    }
    for (std::size_t i : alive) {
        // A copy, because spawn_critter is handed the level that owns the list.
        const Statue s = level.statues[i];
        auto kind = level.kinds.find(s.enemy);
        if (kind == level.kinds.end()) continue;
        const std::optional<engine::Entity> made =
            spawn_critter(level, kind->second, s.position, s.placement, commands, s.yaw);
        if (!made) continue;
        engine::log::info("critters", "critter {} awakes at [{}, {}, {}] ({}:{})", kind->second->file.desc.name,
                          s.position[0], s.position[1], s.position[2], made->index, made->generation);
        // Filed under the new critter's entity; `fall` takes the entry in statue_links out again
        // when the critter is gone.
        if (s.held) {
            level.statue_links[*made] = *s.held;
            level.held_items[*made] = *s.held;
        }
        level.woken.push_back(s.placement);
    }
}

// ---------------------------------------------------------------- one critter

namespace {

// What every critter's step reads of the tick.
struct TickIn {
    engine::World& world;
    CritterLevel& level;
    std::span<const Hero> heroes;
    const formats::LevelCollision& collision;
    BlowOut out;
    // 0 when the world has no flash colours; meshes are then tagged as if nothing flashed.
    std::uint32_t flash_tag = 0;
};

std::optional<glm::mat4> bone_world(engine::World& world, const character::Animator& animator,
                                    std::optional<std::uint64_t> bone) {
    // No bone, a bone outside the animator's nodes and a node without a global transform all come
    // out as no pose, and the callers have to cope with that.
    if (!bone || *bone >= animator.nodes.size()) return std::nullopt;
    const auto* g = world.get<engine::GlobalTransform>(animator.nodes[*bone]);
    if (!g) return std::nullopt;
    return g->matrix;
}

BlowNode blow_node(engine::World& world, const Critter& c, const character::Animator& animator) {
    // Falls back on the critter's own transform with no bone, for a move that names no node or
    // whose bone has no pose.
    BlowNode node{own_transform(c), std::nullopt};
    const Body& body = c.body();
    if (!c.moves.current || *c.moves.current >= body.move_nodes.size()) return node;
    const std::optional<std::uint64_t> bone = body.move_nodes[*c.moves.current];
    if (const auto pose = bone_world(world, animator, bone)) {
        node.world = *pose;
        // Indexing is in range here, since bone_world gives a pose just for a bone that exists
        // among the nodes.
        node.bone = animator.nodes[*bone];
    }
    return node;
}

void place_spheres(engine::World& world, Critter& c, const character::Animator& animator, engine::Commands& commands) {
    const Body& body = c.body();
    std::vector<std::optional<glm::mat4>> poses;
    // One entry per node of the class, an empty one where no bone is known, so that the index of a
    // pose stays the index of its node.
    for (std::size_t i = 0; i < c.class_().nodes.size(); ++i)
        poses.push_back(i < body.node_bones.size() ? bone_world(world, animator, body.node_bones[i]) : std::nullopt);
    follow_spheres(c, poses, world, commands);
}

void despawn_spheres(const Critter& c, engine::Commands& commands) {
    // Covers this critter's own spheres and not those of its parts; callers go through the parts
    // themselves.
    commands.despawn(c.hit_sphere);
    for (engine::Entity s : c.spheres) commands.despawn(s);
}

// The record's clock, damage memory, centre, tracking and anger.
void look_around(Critter& c, std::span<const Hero> heroes, const CritterLevel& level) {
    // The same step serves the body and each part, every one with its own memory and tracking. For
    // the body it has to run before `wake`, which reads the distances it gathers.
    forget_damage(c);
    c.anger = anger_of(c);
    const CritterType& type = c.class_();
    track(c, type.tracking, type.class_, centre_of(c), heroes, level);
}

void wake(engine::Entity self, Critter& c, const CritterLevel& level, engine::World& world) {
    if (c.state != CritterState::Asleep) return;
    const CritterType& type = c.class_();
    // Anything but a boss wakes on its first step; the delay and the distance below are for
    // bosses.
    if (type.class_ != kClassBoss) {
        c.state = CritterState::Awake;
        return;
    }
    // 0 means the delay has not begun. A boss first stepped at 30 s may wake from 32 s on.
    if (c.times.wake_at == 0.0f) {
        c.times.wake_at = level.now + kBossWakeDelay;
        if (type.wake < 0)
            engine::log::debug("critters", "boss wake timer started at once (stand-in for its floor's flag)");
    }
    if (level.now < c.times.wake_at) return;
    float farthest = 0.0f;
    // The farthest tracked hero decides, so the boss waits until all of them are near. With a wake
    // distance of 60, heroes at 20 and 45 wake it, while heroes at 20 and 70 do not. A wake
    // distance of 0 or less needs no hero.
    for (const Tracked& t : c.tracked) farthest = std::max(farthest, t.distance);
    if (!(farthest > 0.0f)) farthest = kNoWakeLimit;
    if (!(type.wake_distance <= 0.0f || type.wake_distance > farthest)) return;
    c.state = CritterState::Awake;
    engine::log::info("critters", "the boss {}:{} wakes", self.index, self.generation);
    std::string spheres;
    auto list = [&](const Critter& r) {
        const auto& nodes = r.class_().nodes;
        for (std::size_t i = 0; i < r.spheres.size(); ++i) {
            const auto* t = world.get<engine::Transform>(r.spheres[i]);
            if (!t) continue;
            spheres += fmt::format("{}{} [{}, {}, {}]", spheres.empty() ? "" : ", ",
                                   i < nodes.size() ? nodes[i].name : std::string("?"), t->translation.x,
                                   t->translation.y, t->translation.z);
        }
    };
    list(c);
    for (const Critter& p : c.parts) list(p);
    engine::log::info("critters", "boss hit spheres: {}", spheres);
}

void show_flashes(engine::World& world, Critter& c, const character::Animator& animator, std::uint32_t tag) {
    bool changed = c.flash.step();
    // The step stands to the left of || so that it runs for each part. The other way round, once
    // `changed` was true the remaining parts' flashes would stop counting.
    for (Critter& p : c.parts) changed = p.flash.step() || changed;
    // Tags are rewritten just when some flash went on or off, not on each tick.
    if (!changed) return;
    for (const auto& [node, mesh] : animator.parts) {
        std::uint32_t t = 0;
        // A flash of the body lights every mesh. Otherwise a mesh lights up just when a flashing
        // part owns its bone, and the rest get 0, which also clears a flash that has ended.
        if (c.flash.on) {
            t = tag;
        } else {
            for (const Critter& p : c.parts) {
                if (!p.flash.on) continue;
                const auto& owned = p.body().owned_bones;
                if (std::find(owned.begin(), owned.end(), std::uint64_t(node)) != owned.end()) t = tag;
            }
        }
        flash::set_tag(world, mesh, t);
    }
}

// The critter's death move has run out: true when it is gone.
bool fall(engine::Entity self, Critter& c, CritterLevel& level, engine::Commands& commands) {
    const std::optional<std::int32_t> k = c.moves.current ? c.move_kind(*c.moves.current) : std::nullopt;
    // Being dead is not enough: the death move must be the current one and its clip must have run
    // out. Until then the critter goes on being stepped.
    if (!k || *k != kMoveDeath || !c.clip.ended) return false;
    const CritterType& type = c.class_();
    const bool boss = type.class_ == kClassBoss;
    const bool the_boss = level.boss && *level.boss == self;
    // Set as soon as the clip ends, before the hold below, so the intro can go to step 99 while
    // the body still lies there.
    if (boss && the_boss) level.boss_dead = true;
    // A boss stays until hold_until, while other critters go as soon as their clip ends.
    if (boss && level.now < c.times.hold_until) return false;
    engine::log::info("critters", "critter {}:{} is gone", self.index, self.generation);
    if (the_boss) {
        engine::log::info("critters", "the boss is gone");
        Victory v;
        // made_at keeps the place as the bits of three floats, which are turned back here. The key
        // therefore appears relative to where the boss was made, not where it died.
        for (std::size_t i = 0; i < 3; ++i) v.key_at[i] = std::bit_cast<float>(c.made_at[i]) + type.key_offset[i];
        level.victory = v;
    }
    if (!boss) {
        Fallen f;
        // The link moves into the Fallen entry and leaves the map, which would otherwise keep an
        // entry for an entity that no longer exists.
        if (auto it = level.statue_links.find(self); it != level.statue_links.end()) {
            f.statue_link = it->second;
            level.statue_links.erase(it);
        }
        f.statue = c.statue;
        f.position = c.position;
        f.class_ = type.class_;
        level.fallen.push_back(f);
    }
    despawn_spheres(c, commands);
    for (const Critter& p : c.parts) despawn_spheres(p, commands);
    commands.despawn(self);
    return true;
}

void note_changes(engine::Entity self, const Critter& c, std::optional<std::uint64_t> was,
                  std::span<const std::optional<std::uint64_t>> parts_were, CritterLevel& level) {
    // `was` and parts_were are the moves from before the move machine ran, so a line is logged and
    // an event raised at the change and not on each tick of the move.
    if (c.moves.current != was) {
        engine::log::debug("critters", "critter {}:{} {} → {} (anger {:.2f}, {} hp)", self.index, self.generation,
                           move_name(c, was), move_name(c, c.moves.current), c.anger, c.hit_points);
        if (c.switched && c.moves.current && c.move_kind(*c.moves.current) == kMoveDeath)
            level.events.emplace_back("death");
    }
    for (std::size_t i = 0; i < c.parts.size() && i < parts_were.size(); ++i) {
        const Critter& p = c.parts[i];
        if (p.moves.current == parts_were[i]) continue;
        engine::log::debug("critters", "critter {}:{} part {} {} → {} ({} hp)", self.index, self.generation, i,
                           move_name(p, parts_were[i]), move_name(p, p.moves.current), p.hit_points);
        const CritterMove* m = move_at(p, p.moves.current);
        // Raised when a part starts an attack; its other moves are just logged.
        if (m && m->is_attack()) level.events.emplace_back("part");
    }
    // hp_before still holds the total from the end of the critter's last step, so this has to run
    // before step_critter stores the new one.
    if (c.total_hit_points() < c.hp_before) level.events.emplace_back("hurt");
}

void step_critter(engine::Entity self, Critter& c, character::Animator& animator, TickIn& in) {
    CritterLevel& level = in.level;
    engine::Commands& commands = in.out.commands;
    const float now = level.now;
    const bool time_stop = level.time_stopped;
    c.now = now;
    // Taken before anything moves the critter this tick, so it holds where the last tick left it.
    c.previous = {c.position, c.yaw};
    c.switched = false;

    // The body looks around.
    if (c.class_().class_ != kClassBoss) knockback(c);
    // Looking around comes before waking, because a boss decides by the tracked distances that
    // this call refreshes.
    look_around(c, in.heroes, level);
    wake(self, c, level, in.world);

    // Parts have no place of their own: each tick they take the body's position and yaw, and then
    // look around from there.
    for (Critter& p : c.parts) {
        p.now = c.now;
        p.position = c.position;
        p.yaw = c.yaw;
        p.previous = {c.position, c.yaw};
        p.switched = false;
        look_around(p, in.heroes, level);
        // Parts do not wake by themselves; they follow on the tick in which the body stops
        // sleeping.
        if (p.state == CritterState::Asleep && c.state != CritterState::Asleep) p.state = CritterState::Awake;
    }
    for (Critter& p : c.parts) intro_reactions(p, level);
    intro_reactions(c, level);

    show_flashes(in.world, c, animator, in.flash_tag);

    // A body with parts dies with its last part. The test for empty is needed because all_of is
    // true for an empty list, which would kill every critter without parts as soon as it woke.
    if (c.state == CritterState::Awake && !c.parts.empty() &&
        std::all_of(c.parts.begin(), c.parts.end(), [](const Critter& p) { return p.state == CritterState::Dead; })) {
        engine::log::info("critters", "the boss's parts are all dead");
        c.state = CritterState::Dead;
        for (Critter& p : c.parts) {
            if (p.state == CritterState::Dead) continue;
            p.hit_points = std::min(p.hit_points, 0.0f);
            p.state = CritterState::Dead;
        }
    }

    // The despawn of the critter is queued by now, so the rest of the step, which would place
    // spheres and deal blows, must not run.
    if (fall(self, c, level, commands)) return;

    // The move machine.
    const std::optional<std::uint64_t> was = c.moves.current;
    std::vector<std::optional<std::uint64_t>> parts_were;
    for (const Critter& p : c.parts) parts_were.push_back(p.moves.current);
    const float roar = roar_at(level.players);
    // Choices do not carry over: each tick starts with nothing queued, and the steps below fill it
    // in order of priority.
    c.moves.queued.reset();
    c.chosen_pattern.reset();
    c.aims.chosen.reset();
    c.moves.queued = forced(c, level.intro.first, level.level_number);
    reactions(c, now, roar);
    // A forced move or a reaction breaks off the running attack pattern, for the parts as well as
    // for the body.
    if (c.moves.queued) {
        c.pattern.reset();
        for (Critter& p : c.parts) p.pattern.reset();
    }
    const bool boss = c.class_().class_ == kClassBoss;
    if (c.state == CritterState::Awake && !time_stop) {
        // From here each choice runs just while nothing is queued: block, then attack, then
        // movement, then idling. The parts' choice is the exception; it runs in any case and may
        // replace what the body has queued.
        if (!c.moves.queued) choose_block(c, in.heroes, now);
        if (!c.moves.queued) choose_attack(c, now);
        if (choose_parts(c, level.intro.first, level.level_number, roar, now))
            c.moves.queued = find(c, kMovePartsAttack, true, now);
        const CritterMove* cm = move_at(c, c.moves.current);
        // A boss in the middle of an attack is not offered a movement, so its attack is not cut
        // short by walking.
        if (!c.moves.queued && !(boss && cm && cm->is_attack())) choose_movement(c, now);
        if (!c.moves.queued) idle(c, now);
        // A critter that found nothing to do goes on with its current move; a boss is left with
        // nothing queued.
        if (!boss && !c.moves.queued) c.moves.queued = c.moves.current;
    }
    const auto kind_of = [&](std::optional<std::uint64_t> m) { return m ? c.move_kind(*m) : std::nullopt; };
    const auto waking_or_dying = [&](std::optional<std::uint64_t> m) {
        const auto k = kind_of(m);
        return k && (*k == kMoveWake || *k == kMoveDeath);
    };
    // A frozen critter keeps its move. While time is stopped, a switch is allowed just when the
    // current or the queued move is waking or dying, so deaths still go through.
    if (!(c.times.frozen > 0.0f) && (!time_stop || waking_or_dying(c.moves.current) || waking_or_dying(c.moves.queued)))
        switch_move(c, &animator, level.intro.first, true, now);
    if (!time_stop) switch_parts(c, level.intro.first, now);
    if (c.state == CritterState::Dead) despawn_spheres(c, commands);
    for (const Critter& p : c.parts)
        if (p.state == CritterState::Dead) despawn_spheres(p, commands);
    note_changes(self, c, was, parts_were, level);
    // Stored after note_changes has compared against the old value; the other order would hide
    // each loss of hit points.
    c.hp_before = c.total_hit_points();

    // Stopped time holds the animation too, except for a critter in its death move, which plays
    // on.
    const bool paused = time_stop && kind_of(c.moves.current) != kMoveDeath;
    if (animator.held != paused) animator.held = paused;

    if (c.moves.current && !time_stop) {
        engine::log::trace("critters", "critter {}:{} {} frame {:.1f}/{} ended {} next {} hold {:.2f}", self.index,
                           self.generation, move_name(c, c.moves.current), c.clip.frame, c.clip.frames, c.clip.ended,
                           move_name(c, c.moves.queued), c.times.hold_until - now);
        hold(c);
    }
    if (!time_stop) {
        for (Critter& p : c.parts) place_spheres(in.world, p, animator, commands);
    }
    if (c.moves.current && !time_stop) place_spheres(in.world, c, animator, commands);
    if (!time_stop) {
        for (Critter& p : c.parts) {
            // A mirrored part has no actions of its own; it takes over the body's clip at the end
            // of the step.
            if (p.mirrored || !p.moves.current) continue;
            act(p, self, *p.moves.current, blow_node(in.world, p, animator), in.heroes, level, in.out);
            // A part's frozen time stays until it is set again; only the body's runs down.
            if (p.times.frozen > 0.0f) continue;
            advance_clock(p.clip);
            p.times.stunned = std::max(p.times.stunned - TICK, 0.0f);
        }
    }
    // `act` sees the clip before its clock advances, so the first frame of a new move is acted on
    // and not skipped.
    if (c.moves.current && !time_stop) {
        act(c, self, *c.moves.current, blow_node(in.world, c, animator), in.heroes, level, in.out);
        // A boss moves without the level's collision, by walk_leashed, while other critters walk
        // against it.
        if (boss) {
            walk_leashed(c, level.speed_scale);
        } else {
            walk(c, in.collision, in.heroes, level.speed_scale);
        }
        turn(c, in.heroes);
        // While the body is frozen just the frozen time runs down; the clip and the stun wait and
        // continue from where they were.
        if (c.times.frozen > 0.0f) {
            c.times.frozen = std::max(c.times.frozen - TICK, 0.0f);
        } else {
            advance_clock(c.clip);
            c.times.stunned = std::max(c.times.stunned - TICK, 0.0f);
        }
    }
    // A critter can die with a hero in its grip, and the hero is handed over for release here,
    // since the dead critter will not do it.
    if (c.state == CritterState::Dead && c.held) {
        level.releases.push_back(*c.held);
        c.held.reset();
    }
    // Comes last, after the body's clock has advanced, so mirrored parts show the same frame as
    // the body and not the one before.
    for (Critter& p : c.parts)
        if (p.mirrored) p.clip = c.clip;
}

}  // namespace

// ---------------------------------------------------------------- the system

TickCritters::TickCritters() {
    if (auto v = env("WUX_WAKE_STATUES")) {
        char* end = nullptr;
        const float d = std::strtof(v->c_str(), &end);
        // Text that does not begin with a number leaves the distance unset, and with it the waking
        // by distance stays off.
        if (end != v->c_str()) wake_distance = d;
    }
    shot_path = env("WUX_CRITTER_SHOT");
    // note_changes raises "death", "part" and "hurt"; a name that nothing raises means no picture
    // is taken.
    shot_on = env("WUX_CRITTER_SHOT_ON").value_or("death");
    shot_delay = kShotDelay;
    if (auto v = env("WUX_CRITTER_SHOT_DELAY")) {
        char* end = nullptr;
        const unsigned long n = std::strtoul(v->c_str(), &end, 10);
        // The whole text has to be a number that fits 32 bits. The minus sign is tested separately
        // because strtoul accepts "-1" and wraps it round to a huge value. A rejected text keeps
        // the default delay.
        if (!v->empty() && end && *end == '\0' && (*v)[0] != '-' && n <= 0xFFFFFFFFul)
            shot_delay = std::max<std::uint32_t>(std::uint32_t(n), 1);
    }
}

void TickCritters::operator()(engine::World& world) {
    auto* level = world.get_resource_mut<CritterLevel>();
    const auto* ground = world.get_resource<world::LevelGround>();
    // Without a level, a ground or its collision nothing runs at all, and the critters' clocks
    // stand still as well.
    if (!level || !ground || !ground->collision) return;
    engine::Commands& commands = world.commands();

    // 1 and 2: the guard snapshot and the clocks.
    auto* guard = world.get_resource_mut<projectiles::PlayerGuard>();
    // Copied onto the map's own nodes, so that a tick allocates nothing while the heroes stay.
    if (guard)
        level->hero_times = guard->until;
    else
        level->hero_times.clear();
    if (const auto* fixed = world.get_resource<engine::FixedTime>()) level->clock = fixed->elapsed_secs_f64();
    // Grows by one fixed step for each tick run, so it depends on the number of ticks and not on
    // frame time. It runs on while time is stopped, and so do deadlines measured against it, such
    // as hold_until.
    level->now += TICK;
    if (const auto* scale = world.get_resource<player_state::EnemyScale>()) level->enemy_scale = scale->value;
    const auto* stop = world.get_resource<player_state::TimeStop>();
    level->time_stopped = stop && stop->on;

    // 3 and 4: the intro and the legendary item it uses up.
    update_intro(*level);
    if ((level->intro.first == 2 || level->intro.first == 3) && !level->legendary_used) {
        // Set even when nobody has the item, so one picked up later in the level is not used up by
        // this intro.
        level->legendary_used = true;
        // One bit of a 16-bit mask for each realm: realm 3 gives bit 3, which is 8.
        const auto bit = std::uint16_t(1u << (std::uint32_t(level->realm) % 16u));
        if (auto* party = world.get_resource_mut<party::Party>()) {
            for (std::size_t slot = 0; slot < party::kSlots; ++slot) {
                party::Member* m = party->get(slot);
                if (!m || !(m->record.quest.legendary & bit)) continue;
                m->record.quest.legendary &= std::uint16_t(~bit);
                engine::log::info("critters", "player {}'s legendary item is used up", slot + 1);
                // One item pays for the intro: the first slot that has the bit loses it, and the
                // others keep theirs.
                break;
            }
        }
    }

    // 5: the heroes in play and the views.
    heroes.clear();
    const auto* party = world.get_resource<party::Party>();
    world.query<const player::Player>().each([&](engine::Entity e, const player::Player& p) {
        const party::Member* m = party && p.slot < party::kSlots ? party->get(p.slot) : nullptr;
        // A player without a party member, or whose record is not alive, is left out of the list,
        // so critters do not notice that hero this tick.
        if (!m || !m->record.alive) return;
        // The hero's cylinder as its class record gives it.
        // A hero going out is still seen; an invisible one only by a boss.
        heroes.push_back(Hero{e, p.mover.position, m->record.radius, m->record.half_height,
                              attacking_action(p.actions.action),
                              (p.special_bits & player_state::power::kInvisible) != 0});
    });
    monsters::game_view(world.get_resource<play_camera::PlayCamera>(), camera_views, views);

    // 6 and 7: statues, and the intro step before the critters step.
    wake_statues(world, *level, heroes, views, wake_distance, commands);
    const std::int32_t intro_before = level->intro.first;

    // 8: every critter.
    blows.clear();
    sounds.clear();
    const auto* colours = world.get_resource<flash::FlashColours>();
    TickIn in{
        world, *level, heroes, *ground->collision, BlowOut{blows, sounds, commands}, colours ? colours->body() : 0u};
    // The blows of this loop are collected and not applied, so all critters of a tick work from
    // the same list of heroes, whichever is stepped first.
    world.query<Critter, character::Animator>().without<StatueModel>().each(
        [&](engine::Entity e, Critter& c, character::Animator& a) { step_critter(e, c, a, in); });

    // 9.
    if (level->intro.first != intro_before)
        engine::log::info("critters", "boss intro {} → {} at {:.2f} s", intro_before, level->intro.first, level->now);

    // 10: the blows on heroes, in the order dealt.
    for (const HeroBlow& b : blows) {
        player::Player* hero = world.get_mut<player::Player>(b.hero);
        // The hero may have vanished since the blow was dealt, or be going out; such a hero is
        // still seen by critters but takes no blow.
        if (!hero || hero->going_out) continue;
        const float taken = hero->take_blow(b.kinds, b.push, b.amount);
        // A blow that took nothing raises no cry and is not counted as landed.
        if (taken == 0.0f) continue;
        engine::write_if_registered(world, player_state::HurtHero{hero->slot, taken, b.kinds, player_state::Cry::Hurt});
        engine::log::info("critters", "a critter hits the hero for {:.1f} (kind {:#x})", taken, b.kinds);
        world.init_resource<CritterBlows>().landed += 1;
    }

    // 11: the developer screenshot.
    if (!countdown) {
        // Looks for the event just while no countdown exists. The countdown is not cleared after
        // it reaches 0, so there is one screenshot at most, for the first matching event.
        for (const std::string& e : level->events) {
            if (e != shot_on) continue;
            countdown = shot_delay;
            break;
        }
    }
    // Emptied on each tick, matched or not, so an old event cannot set off the screenshot later.
    level->events.clear();
    if (countdown && *countdown > 0) {
        *countdown -= 1;
        if (*countdown == 0 && shot_path) {
            engine::write_if_registered(world, engine::ScreenshotRequest{*shot_path});
            engine::log::debug("critters", "critter screenshot to {}", *shot_path);
        }
    }

    // 12.
    engine::write_all_if_registered(world, sounds);
    // The critters worked on level->hero_times, the copy taken at the start of the tick; merging
    // brings their changes back to the guard once all blows are settled.
    if (guard) guard->merge(level->hero_times);
}

}  // namespace wux::critters
