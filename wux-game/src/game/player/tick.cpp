// The hero's state machine for one fixed tick: controls to intent, the action
// machine and its clips, what happens to the hero, and the move through the
// level.
#include <algorithm>
#include <cmath>
#include <tuple>

#include "engine/log.hpp"
#include "engine/time.hpp"
#include "formats/detmath.hpp"
#include "game/camera/camera.hpp"
#include "game/player/systems.hpp"
#include "game/world/world.hpp"

namespace wux::player {
namespace {

using actions::Action;
using locomotion::wrap;

constexpr bool in(unsigned a, unsigned lo, unsigned hi) { return a >= lo && a <= hi; }

float length(glm::vec2 v) { return std::sqrt(v.x * v.x + v.y * v.y); }

// The heading a stick points to on screen, turned by the view's yaw.
float stick_heading(glm::vec2 stick, float s, float c) {
    return Det::datan2(stick.x * c + stick.y * s, stick.y * c - stick.x * s);
}

// The tick's controls. While input is held only the view and option bits pass.
struct TickInput {
    std::uint32_t raw = 0;
    // The tick's own masked word; `b` is rewritten for the intent (magic
    // dropped, first-person strafing added), the action record is not.
    std::uint32_t masked = 0, b = 0;
    std::uint32_t presses = 0;  // newly down
    glm::vec2 move{}, look{};
};

TickInput read_controls(Player& hero, const party::SlotInput& input, bool input_held) {
    namespace k = party::buttons;
    TickInput c;
    c.raw = input.buttons;
    c.move = input.move;
    c.look = input.look;
    if (input_held) {
        c.raw &= k::kFirstPerson | k::kAutoAim | k::kAutoAttack | k::kTwinStick;
        c.move = c.look = glm::vec2(0.0f);
    }
    c.masked = c.raw & k::kGated;
    c.b = c.masked;
    c.presses = c.b & ~hero.held;
    hero.held = c.b;
    return c;
}

// The sticks turned by the view; `aim` is how far the twin stick is pushed
// (0 without it).
struct Headings {
    float view = 0.0f;
    float move_heading = 0.0f;
    float aim_heading = 0.0f, aim = 0.0f;
};

Headings headings_of(const Player& hero, const TickInput& c, const HeroTick& t) {
    namespace k = party::buttons;
    Headings h;
    h.view = (hero.look.on && !t.input_held)         ? hero.look.yaw
             : t.camera && hero.slot < party::kSlots ? t.camera->yaw[hero.slot]
                                                     : 0.0f;
    const auto [vs, vc] = Det::dsin_cos(h.view);
    h.move_heading = stick_heading(c.move, vs, vc);
    const bool twin = (c.raw & k::kTwinStick) && !hero.look.on;
    h.aim_heading = twin ? stick_heading(c.look, vs, vc) : 0.0f;
    h.aim = twin ? std::min(length(c.look), 1.0f) : 0.0f;
    return h;
}

// What the player means this tick, before the target is weighed.
struct Intention {
    Action cur = 0;  // the action playing as the tick starts
    std::optional<std::size_t> base;
    float m = 0.0f;  // the move stick, as far as the current action lets it move the hero
    MagicIntent magic;
    Intent intent = 0;
    Side side = 0;
    bool standing_aim = false;  // the twin stick aims a swing on the spot
    float scale = 0.0f;         // the move's magnitude
    float facing_target = 0.0f;
};

Intention intention_of(Player& hero, TickInput& c, const Headings& h, const HeroTick& t) {
    namespace k = party::buttons;
    const locomotion::Mover& mover = hero.mover;
    Intention i;
    i.cur = hero.actions.action;
    i.base = hero.base_class();
    i.m = std::min(length(c.move), 1.0f) * stick_scale(i.cur);
    if (t.critter_focus) i.m = 0.0f;
    i.magic = observe_magic(hero.magic, c.raw, i.cur);
    if (!i.magic) c.b &= k::kGated & ~k::kAnyMagic;
    if (i.m > 0.0f && hero.look.on &&
        (std::fabs(wrap(h.move_heading - h.view)) > 0.7853982f || (c.raw & (k::kAttack | k::POWER))))
        c.b |= k::kStrafe;
    std::tie(i.intent, i.side) = combat::classify(c.b, c.presses, i.m, wrap(h.move_heading - mover.facing), hero.turbo);
    if (i.intent == 10 && t.potions == 0) {
        show_hint(t, hero.slot, 4);
        i.intent = combat::move_class(i.m);
        i.side = 0;
    }
    if (h.aim > 0.0f && i.intent != 3 && i.intent != 9 && i.intent != 10) {
        if (i.m > 0.0f) {
            i.intent = 8;
            i.side = side_from_offset(wrap(h.aim_heading - h.move_heading));
        } else {
            i.intent = (c.b & k::POWER) ? 7 : 6;
            i.standing_aim = true;
        }
    }
    hero.actions.observe_buttons(c.masked, c.raw);
    i.scale = i.m;
    if (!keeps_facing(i.intent) && in(i.cur, 62, 78) && i.m == 0.0f) i.scale = 0.5f;
    i.facing_target = hero.look.on                                  ? h.view
                      : (i.scale > 0.0f && !keeps_facing(i.intent)) ? h.move_heading
                                                                    : mover.facing;
    return i;
}

// The nearest target, contact powers, auto attack and range.
struct Targeting {
    Vec3 feet{};  // where the hero stood when it looked
    float facing = 0.0f;
    std::optional<combat::Found> found;
    Contact contact;
    bool auto_attack = false;
    actions::Range range = 0;
    bool locks = false;  // turbo, strafing or a strafe swing hold the facing
    float aim_point = 0.0f;
};

Targeting targeting(Player& hero, Intention& i, const TickInput& c, const Headings& h, const BlowsTaken& blows,
                    const HeroTick& t) {
    namespace k = party::buttons;
    Targeting g;
    g.feet = hero.mover.position;
    g.facing = hero.mover.facing;
    const Vec3& feet = g.feet;
    g.found = search_within(t.world, Vec3{feet[0], feet[1] + 2.5f, feet[2]}, i.facing_target, 30.0f);
    const combat::Found* target = g.found ? &*g.found : nullptr;
    g.contact = touch(hero, target, blows, i.intent, t);
    if (blows.reaction == 0 && (c.raw & k::kAutoAttack) && !g.contact.struck && (i.intent == 1 || i.intent == 2) &&
        !in(i.cur, 39, 114) && hero.actions.edges == 0 && target && target->kind != combat::TargetKind::Breakable &&
        target->distance < hero.radius + 1.0f &&
        (!target->contact_immune || t.monster_level == 37 || t.monster_level == 41)) {
        i.intent = 6;
        g.auto_attack = true;
    }
    g.range = combat::range(target, hero.radius, is_attack(i.intent) && !g.auto_attack);
    hero.actions.range = g.range;
    g.locks = (c.raw & k::kTurboHigh) || (c.raw & k::kStrafe) || in(i.cur, 9, 16) || in(i.cur, 71, 78);
    g.aim_point = i.facing_target;
    if (i.standing_aim)
        g.aim_point = h.aim_heading;
    else if (!hero.look.on && !g.locks && (c.raw & k::kAutoAim))
        g.aim_point = target ? combat::heading_of(feet, target->position) : g.facing;
    hero.actions.target_angle = wrap(g.aim_point - g.facing);
    return g;
}

// A turbo attack: the breath for a hero that has it, else the greater power
// on a full meter and the lesser from 40; each books its cost.
void turbo_attack(Player& hero, Action& req) {
    if (hero.special_bits & player_state::power::VIMO) {
        if (hero.turbo >= 40.0f) {
            req = actions::code::ATTBREATHE;
            hero.turbo_cost = 40.0f;
        }
    } else if (hero.turbo >= 100.0f) {
        req = 87;
        hero.turbo_cost = 100.0f;
    } else if (hero.turbo >= 40.0f) {
        req = 86;
        hero.turbo_cost = 40.0f;
    }
}

// A hero left standing asks for its idles: the second after 600 ticks, the
// first after 1800. A request, or held input, starts the count again.
Action with_idles(Player& hero, Action req, Action cur, bool input_held) {
    if (req != 0) {
        hero.idle_ticks = 0;
    } else if (cur < 4 && !input_held) {
        if (hero.idle_ticks != UINT32_MAX) ++hero.idle_ticks;
        req = hero.idle_ticks == 1800 ? 1 : hero.idle_ticks == 600 ? 2 : 0;
    } else if (input_held) {
        hero.idle_ticks = 0;
    }
    return req;
}

// What the hero asks the action machine for.
Action request_of(Player& hero, const Intention& i, const Targeting& g, const BlowsTaken& blows, const HeroTick& t) {
    Action req = combat::request(i.intent, i.side, g.range, hero.actions.combo, i.m, g.auto_attack, hero.request);
    if (g.contact.halo_drain) req = 29;
    if (i.intent >= 6 && i.intent <= 8 && !g.auto_attack)
        req = special_attack(hero.special_bits, hero.weapon_bits, req);
    if (i.intent == 10 && i.magic) {
        if (*i.magic == 1)
            req = 117;
        else {
            req = 115;
            if (*i.magic == 2) hero.magic.flags |= 0x2;
        }
    }
    if (i.intent == 9) turbo_attack(hero, req);
    if (auto r = reaction_action(blows.reaction, i.cur, i.intent)) req = *r;
    req = with_idles(hero, req, i.cur, t.input_held);
    hero.request = req;
    return req;
}

// Plays the switch's clip when its kind lets it start now; true when it did.
bool play_switch(character::Animator& animator, const formats::Atree* tree, const actions::Switch& next,
                 bool finished) {
    const std::size_t clip = clip_for(tree, next.action);
    const std::size_t playing = animator.clip;
    if (next.restart && finished && clip == playing) {
        animator.play(clip);
        return true;
    }
    if (!actions::applies(next.kind, finished, clip != playing)) return false;
    if (clip == playing)
        animator.play(clip);
    else if (tree && clip < tree->actions.size())
        animator.play_blended(tree->actions[clip].name, next.blend);
    else
        animator.play(clip);
    return true;
}

// The action machine and its clip; a switch taken releases what the action
// left lets go. Returns the left action's (turn, speed) factors.
std::pair<float, float> run_actions(Player& hero, character::Animator& animator, Action req, const Intention& i,
                                    const Targeting& g, const TickInput& c, const HeroTick& t) {
    const formats::Atree* tree = animator.clips.get();
    const bool finished = clip_finished(animator, hero.last_clip);
    hero.came_round = hero.came_round || finished;
    const Action low = tree && std::any_of(tree->actions.begin(), tree->actions.end(),
                                           [](const formats::Action& a) { return a.name == "ATTLOW2"; })
                           ? 80
                           : 79;
    const std::pair<float, float> factors = actions::factors(i.cur, i.base);
    actions::Switch next =
        hero.actions.next(actions::Asked{req, animator.time, hero.came_round, hero.magic.flags, i.base, low});
    next = shield_action(hero, next);
    if (play_switch(animator, tree, next, finished)) {
        hero.came_round = false;
        const actions::Strike bits = hero.actions.switched(next.action, i.base);
        if (i.cur == 86 || i.cur == 87) {
            hero.turbo = std::max(hero.turbo - hero.turbo_cost, 0.0f);
            hero.turbo_cost = 0.0f;
        }
        engine::log::debug("player", "action {} -> {} (asked {}, clip {})", actions::name(i.cur),
                           actions::name(next.action), actions::name(req), animator.clip);
        strike(hero, animator, bits, i.cur, g.found, g.feet, g.facing, i.facing_target, c.raw, t);
    }
    return factors;
}

// Outside powers and throws the meter fills, and drains while shoving.
void run_turbo(Player& hero, float dt) {
    if (actions::category(hero.actions.action) < 11) {
        if (hero.actions.action == 8)
            hero.turbo = std::max(hero.turbo - 20.0f * dt, 0.0f);
        else
            hero.turbo = std::min(hero.turbo + 2.0f * dt, 100.0f);
    }
}

// The facing the hero turns toward this tick, and whether it turns at all.
std::pair<float, bool> turn_of(const Player& hero, const Intention& i, const Targeting& g, const TickInput& c,
                               const Headings& h, const BlowsTaken& blows, float magnitude, const HeroTick& t) {
    namespace k = party::buttons;
    float target_facing = h.move_heading;
    bool turn = false;
    if (hero.look.on && !blows.stunned && !t.input_held) {
        target_facing = hero.look.yaw;
        turn = true;
    } else {
        turn = !keeps_facing(i.intent) && !blows.stunned && i.scale > 0.0f;
        const std::uint8_t group = actions::category(hero.actions.action);
        if (in(group, 1, 10) && group != 7 && !hero.look.on && (c.raw & k::kAutoAim) && !g.locks && magnitude == 0.0f) {
            target_facing = g.aim_point;
            turn = true;
        }
    }
    if (blows.strong_direction) {
        target_facing = *blows.strong_direction;
        turn = true;
    }
    if (t.critter_focus) {
        target_facing = Det::datan2((*t.critter_focus)[0] - g.feet[0], (*t.critter_focus)[2] - g.feet[2]);
        turn = true;
    }
    return {target_facing, turn};
}

// The step through the level's collision (straight on without one).
void slide(Player& hero, const Vec3& d, const HeroTick& t) {
    locomotion::Mover& mover = hero.mover;
    if (t.collision) {
        formats::FloorMemory memory{std::uint8_t(hero.ground.second ? 1 : 0), hero.ground.second.value_or(0),
                                    hero.ground.first};
        const formats::PlayerMove made =
            t.collision->move_player(formats::Vec3(mover.position[0], mover.position[1], mover.position[2]),
                                     formats::Vec3(d[0], d[1], d[2]), hero_collision(), memory);
        hero.ground = {memory.floor_y, memory.grounded ? std::optional<std::size_t>(memory.node) : std::nullopt};
        if (made.wall)
            hero.wall_hit =
                std::pair{made.wall->node, Vec3{made.wall->point.x, made.wall->point.y, made.wall->point.z}};
        else
            hero.wall_hit.reset();
        for (int i = 0; i < 3; ++i) mover.position[i] += made.motion[i];
    } else {
        for (int i = 0; i < 3; ++i) mover.position[i] += d[i];
    }
}

// A move over no floor sinks toward the collision's kill height and never
// below it, so 4.5 under it is never reached: a hero within half a unit of it
// has fallen out as well, and goes back to its safe spot.
void catch_fall(Player& hero, const HeroTick& t) {
    const locomotion::Mover& mover = hero.mover;
    if (t.collision && (mover.position[1] <= t.collision->kill_height() - 4.5f ||
                        mover.position[1] <= t.collision->kill_height() + 0.5f)) {
        hero.teleport(hero.safe_spot.first, hero.safe_spot.second);
        engine::log::debug("player", "player at [{}, {}, {}]", mover.position[0], mover.position[1], mover.position[2]);
    }
}

void move_hero(Player& hero, const Intention& i, const Targeting& g, const TickInput& c, const Headings& h,
               const BlowsTaken& blows, std::pair<float, float> factors, const HeroTick& t) {
    locomotion::Mover& mover = hero.mover;
    const float magnitude = blows.stunned ? 0.0f : i.scale;
    const auto [target_facing, turn] = turn_of(hero, i, g, c, h, blows, magnitude, t);
    const float direction = (i.m == 0.0f && magnitude > 0.0f) ? mover.facing : h.move_heading;
    mover.factors = {hero.move_factor, factors.first};
    Vec3 d = mover.step(direction, magnitude, target_facing, t.dt, turn);
    hero.move_factor = factors.second;
    if (t.camera && t.camera->boss)
        d = boss_camera::to_f3(
            t.camera->boss->keep_in_view(boss_camera::from_f3(mover.position), boss_camera::from_f3(d)));
    slide(hero, d, t);
    check_landing(hero);
    catch_fall(hero, t);
}

}  // namespace

formats::PlayerCollision hero_collision() { return formats::PlayerCollision{1.5f, 2.5f, 2.5f, 0.53333336f}; }

std::size_t clip_for(const formats::Atree* tree, Action a) {
    if (!tree) return 0;
    auto find = [&](std::string_view name) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < tree->actions.size(); ++i)
            if (tree->actions[i].name == name) return i;
        return std::nullopt;
    };
    if (auto i = find(actions::name(a))) return *i;
    if (a == 85)
        if (auto i = find("ATTPWRACLOSER")) return *i;
    if (a == 84)
        if (auto i = find("ATTPWRACLOSE")) return *i;
    return 0;
}

bool clip_finished(const character::Animator& animator, std::pair<std::size_t, float> last_clip) {
    const formats::Action* clip = animator.action();
    if (!clip) return true;
    if (clip->loops()) return last_clip.first == animator.clip && last_clip.second > animator.time;
    return animator.time >= std::max(float(clip->frames) - 0.5f, 0.0f);
}

std::uint32_t tick_hero(Player& hero, character::Animator& animator, const party::SlotInput& input, const HeroTick& t) {
    namespace k = party::buttons;
    TickInput c = read_controls(hero, input, t.input_held);
    hero.look.tick((c.raw & k::kFirstPerson) != 0, (c.raw & k::kMouseLook) != 0, c.look, t.dt, hero.mover.facing);
    const Headings h = headings_of(hero, c, t);

    hero.previous = {hero.mover.position, hero.mover.facing};
    if (hero.light) step_death_light(hero);
    if (hero.going_out) {
        go_out(hero, t);
        return c.presses;
    }
    if (hero.grab) {
        hold_grabbed(hero, animator);
        return c.presses;
    }
    if (hero.throw_state == 2) land_throw(hero, t);

    Intention i = intention_of(hero, c, h, t);
    // What happened to the hero since the last tick.
    const BlowsTaken blows = take_blows(hero, animator, i.intent, t);
    const Targeting g = targeting(hero, i, c, h, blows, t);
    const Action req = request_of(hero, i, g, blows, t);
    const std::pair<float, float> factors = run_actions(hero, animator, req, i, g, c, t);
    hero.last_clip = {animator.clip, animator.time};
    run_turbo(hero, t.dt);
    move_hero(hero, i, g, c, h, blows, factors, t);
    return c.presses;
}

void tick(engine::World& world) {
    const auto* party = world.get_resource<party::Party>();
    const auto* inputs = world.get_resource<party::Inputs>();
    if (!party || !inputs) return;
    HeroTick t;
    if (const auto* clock = world.get_resource<engine::FixedTime>()) {
        t.dt = clock->timestep_secs();
        t.now = clock->elapsed_secs_f64();
    }
    const std::optional<TickCamera> camera = tick_camera(world);
    t.camera = camera ? &*camera : nullptr;
    t.in_cut = camera && camera->in_cut;
    const auto* free_look = world.get_resource<camera::FreeLook>();
    t.input_held = (free_look && free_look->on) || t.in_cut || others_hold_input(world);
    t.critter_focus = critter_focus(world);
    t.monster_level = monster_level(world);
    t.far_search = t.monster_level >= 0;
    const auto* ground = world.get_resource<world::LevelGround>();
    t.collision = ground && ground->collision ? ground->collision.get() : nullptr;
    t.world = &world;
    auto* pad = world.get_resource_mut<HeroPad>();
    world.query<Player, character::Animator>().each([&](engine::Entity e, Player& hero, character::Animator& animator) {
        const party::Member* member = hero.slot < party::kSlots ? party->get(hero.slot) : nullptr;
        if (!member || !member->record.alive) return;
        t.record = &member->record;
        t.potions = member->record.potions.size();
        t.hero = e;
        const std::uint32_t presses = tick_hero(hero, animator, inputs->slots[hero.slot], t);
        if (pad) pad->pressed[hero.slot] |= presses;
    });
}

}  // namespace wux::player
