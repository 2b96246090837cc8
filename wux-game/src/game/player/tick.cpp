// The hero's state machine for one fixed tick: controls to intent, the action
// machine and its clips, what happens to the hero, and the move through the
// level.
#include <algorithm>
#include <cmath>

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
    // Controls. While input is held only the view and option bits pass.
    std::uint32_t raw = input.buttons;
    glm::vec2 move = input.move, look = input.look;
    if (t.input_held) {
        raw &= k::kFirstPerson | k::kAutoAim | k::kAutoAttack | k::kTwinStick;
        move = look = glm::vec2(0.0f);
    }
    // The tick's own masked word; `b` below is rewritten for the intent
    // (magic dropped, first-person strafing added), the action record is not.
    const std::uint32_t masked = raw & k::kGated;
    std::uint32_t b = masked;
    const std::uint32_t presses = b & ~hero.held;
    hero.held = b;

    locomotion::Mover& mover = hero.mover;
    hero.look.tick((raw & k::kFirstPerson) != 0, (raw & k::kMouseLook) != 0, look, t.dt, mover.facing);

    // Headings: the sticks turned by the view.
    const float view = (hero.look.on && !t.input_held)         ? hero.look.yaw
                       : t.camera && hero.slot < party::kSlots ? t.camera->yaw[hero.slot]
                                                               : 0.0f;
    const auto [vs, vc] = Det::dsin_cos(view);
    const float move_heading = stick_heading(move, vs, vc);
    const bool twin = (raw & k::kTwinStick) && !hero.look.on;
    const float aim_heading = twin ? stick_heading(look, vs, vc) : 0.0f;
    const float aim = twin ? std::min(length(look), 1.0f) : 0.0f;

    hero.previous = {mover.position, mover.facing};
    if (hero.light) step_death_light(hero);
    if (hero.going_out) {
        go_out(hero, t);
        return presses;
    }
    if (hero.grab) {
        hold_grabbed(hero, animator);
        return presses;
    }
    if (hero.throw_state == 2) land_throw(hero, t);

    // Intent.
    const Action cur = hero.actions.action;
    const std::optional<std::size_t> base = hero.base_class();
    float m = std::min(length(move), 1.0f) * stick_scale(cur);
    if (t.critter_focus) m = 0.0f;
    const MagicIntent magic = observe_magic(hero.magic, raw, cur);
    if (!magic) b &= k::kGated & ~k::kAnyMagic;
    if (m > 0.0f && hero.look.on &&
        (std::fabs(wrap(move_heading - view)) > 0.7853982f || (raw & (k::kAttack | k::POWER))))
        b |= k::kStrafe;
    auto [intent, side] = combat::classify(b, presses, m, wrap(move_heading - mover.facing), hero.turbo);
    if (intent == 10 && t.potions == 0) {
        show_hint(t, hero.slot, 4);
        intent = combat::move_class(m);
        side = 0;
    }
    bool standing_aim = false;
    if (aim > 0.0f && intent != 3 && intent != 9 && intent != 10) {
        if (m > 0.0f) {
            intent = 8;
            side = side_from_offset(wrap(aim_heading - move_heading));
        } else {
            intent = (b & k::POWER) ? 7 : 6;
            standing_aim = true;
        }
    }
    hero.actions.observe_buttons(masked, raw);
    float scale = m;
    if (!keeps_facing(intent) && in(cur, 62, 78) && m == 0.0f) scale = 0.5f;
    const float facing_target = hero.look.on                              ? view
                                : (scale > 0.0f && !keeps_facing(intent)) ? move_heading
                                                                          : mover.facing;

    // What happened to the hero since the last tick.
    const BlowsTaken blows = take_blows(hero, animator, intent, t);

    // The nearest target, contact powers, auto attack and range.
    const Vec3 feet = mover.position;
    const float facing = mover.facing;
    const std::optional<combat::Found> found =
        search_within(t.world, Vec3{feet[0], feet[1] + 2.5f, feet[2]}, facing_target, 30.0f);
    const combat::Found* target = found ? &*found : nullptr;
    const Contact contact = touch(hero, target, blows, intent, t);
    bool auto_attack = false;
    if (blows.reaction == 0 && (raw & k::kAutoAttack) && !contact.struck && (intent == 1 || intent == 2) &&
        !in(cur, 39, 114) && hero.actions.edges == 0 && target && target->kind != combat::TargetKind::Breakable &&
        target->distance < hero.radius + 1.0f &&
        (!target->contact_immune || t.monster_level == 37 || t.monster_level == 41)) {
        intent = 6;
        auto_attack = true;
    }
    const actions::Range range = combat::range(target, hero.radius, is_attack(intent) && !auto_attack);
    hero.actions.range = range;
    const bool locks = (raw & k::kTurboHigh) || (raw & k::kStrafe) || in(cur, 9, 16) || in(cur, 71, 78);
    float aim_point = facing_target;
    if (standing_aim)
        aim_point = aim_heading;
    else if (!hero.look.on && !locks && (raw & k::kAutoAim))
        aim_point = target ? combat::heading_of(feet, target->position) : facing;
    hero.actions.target_angle = wrap(aim_point - facing);

    // The request.
    Action req = combat::request(intent, side, range, hero.actions.combo, m, auto_attack, hero.request);
    if (contact.halo_drain) req = 29;
    if (intent >= 6 && intent <= 8 && !auto_attack) req = special_attack(hero.special_bits, hero.weapon_bits, req);
    if (intent == 10 && magic) {
        if (*magic == 1)
            req = 117;
        else {
            req = 115;
            if (*magic == 2) hero.magic.flags |= 0x2;
        }
    }
    if (intent == 9) {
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
    if (auto r = reaction_action(blows.reaction, cur, intent)) req = *r;
    if (req != 0) {
        hero.idle_ticks = 0;
    } else if (cur < 4 && !t.input_held) {
        if (hero.idle_ticks != UINT32_MAX) ++hero.idle_ticks;
        req = hero.idle_ticks == 1800 ? 1 : hero.idle_ticks == 600 ? 2 : 0;
    } else if (t.input_held) {
        hero.idle_ticks = 0;
    }
    hero.request = req;

    // The action machine and its clip.
    const formats::Atree* tree = animator.clips.get();
    const bool finished = clip_finished(animator, hero.last_clip);
    hero.came_round = hero.came_round || finished;
    const Action low = tree && std::any_of(tree->actions.begin(), tree->actions.end(),
                                           [](const formats::Action& a) { return a.name == "ATTLOW2"; })
                           ? 80
                           : 79;
    const auto [turn_factor, speed_factor] = actions::factors(cur, base);
    actions::Switch next =
        hero.actions.next(actions::Asked{req, animator.time, hero.came_round, hero.magic.flags, base, low});
    next = shield_action(hero, next);
    const std::size_t clip = clip_for(tree, next.action);
    const std::size_t playing = animator.clip;
    bool took = false;
    if (next.restart && finished && clip == playing) {
        animator.play(clip);
        took = true;
    } else if (actions::applies(next.kind, finished, clip != playing)) {
        if (clip == playing)
            animator.play(clip);
        else if (tree && clip < tree->actions.size())
            animator.play_blended(tree->actions[clip].name, next.blend);
        else
            animator.play(clip);
        took = true;
    }
    if (took) {
        hero.came_round = false;
        const actions::Strike bits = hero.actions.switched(next.action, base);
        if (cur == 86 || cur == 87) {
            hero.turbo = std::max(hero.turbo - hero.turbo_cost, 0.0f);
            hero.turbo_cost = 0.0f;
        }
        engine::log::debug("player", "action {} -> {} (asked {}, clip {})", actions::name(cur),
                           actions::name(next.action), actions::name(req), animator.clip);
        strike(hero, animator, bits, cur, found, feet, facing, facing_target, raw, t);
    }

    hero.last_clip = {animator.clip, animator.time};
    if (actions::category(hero.actions.action) < 11) {
        if (hero.actions.action == 8)
            hero.turbo = std::max(hero.turbo - 20.0f * t.dt, 0.0f);
        else
            hero.turbo = std::min(hero.turbo + 2.0f * t.dt, 100.0f);
    }

    // Movement.
    const float magnitude = blows.stunned ? 0.0f : scale;
    float target_facing = move_heading;
    bool turn = false;
    if (hero.look.on && !blows.stunned && !t.input_held) {
        target_facing = hero.look.yaw;
        turn = true;
    } else {
        turn = !keeps_facing(intent) && !blows.stunned && scale > 0.0f;
        const std::uint8_t g = actions::category(hero.actions.action);
        if (in(g, 1, 10) && g != 7 && !hero.look.on && (raw & k::kAutoAim) && !locks && magnitude == 0.0f) {
            target_facing = aim_point;
            turn = true;
        }
    }
    if (blows.strong_direction) {
        target_facing = *blows.strong_direction;
        turn = true;
    }
    if (t.critter_focus) {
        target_facing = Det::datan2((*t.critter_focus)[0] - feet[0], (*t.critter_focus)[2] - feet[2]);
        turn = true;
    }
    const float direction = (m == 0.0f && magnitude > 0.0f) ? mover.facing : move_heading;
    mover.factors = {hero.move_factor, turn_factor};
    Vec3 d = mover.step(direction, magnitude, target_facing, t.dt, turn);
    hero.move_factor = speed_factor;
    if (t.camera && t.camera->boss)
        d = boss_camera::to_f3(
            t.camera->boss->keep_in_view(boss_camera::from_f3(mover.position), boss_camera::from_f3(d)));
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
    check_landing(hero);
    // A move over no floor sinks toward the collision's kill height and never
    // below it, so 4.5 under it is never reached: a hero within half a unit
    // of it has fallen out as well.
    if (t.collision && (mover.position[1] <= t.collision->kill_height() - 4.5f ||
                        mover.position[1] <= t.collision->kill_height() + 0.5f)) {
        hero.teleport(hero.safe_spot.first, hero.safe_spot.second);
        engine::log::debug("player", "player at [{}, {}, {}]", mover.position[0], mover.position[1], mover.position[2]);
    }
    return presses;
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
