// Powers applied to the bodies, body looks and the pose between ticks.
#include <algorithm>
#include <cmath>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat3x3.hpp>

#include "engine/log.hpp"
#include "engine/render/mesh.hpp"
#include "engine/transform.hpp"
#include "game/tick/tick.hpp"
#include "formats/detmath.hpp"
#include "game/deaths/deaths.hpp"
#include "game/monsters/monsters.hpp"
#include "game/player/systems.hpp"
#include "game/projectiles/projectiles.hpp"

namespace wux::player {
namespace ps = player_state;

// Folds the running powers of one subtype that share a bit with the mask into one time left. A
// negative time means no limit and beats any number: 4 and 9 give 9, while 4 and -1 give -1. An
// empty result means no such power is running, which callers must tell apart from a time.
std::optional<float> longest_power(const ps::PlayerState& record, std::int32_t kind, std::uint32_t bits) {
    std::optional<float> out;
    for (const ps::Power& p : record.powers) {
        // A slot that is on with a time of exactly zero counts as run out, so the times folded
        // below are nonzero.
        if (p.state != ps::SlotState::On || p.time == 0.0f || p.subtype != kind || (p.value & bits) == 0) continue;
        if (!out)
            out = p.time;
        else
            out = (*out < 0.0f || p.time < 0.0f) ? -1.0f : std::max(*out, p.time);
    }
    return out;
}

namespace {
// The armour power "Reflective Armor", whose shield turns enemies' missiles.
constexpr std::uint32_t kReflectiveArmour = 0x20000;
}  // namespace

// Copies the record's power bits onto the hero, where strike_blow, breath_of and shield_action
// later read them. Most fields are plain overwrites, but turbo is a running total, so a second
// call in the same tick would add the gain twice.
void apply_powers(Player& hero, const ps::PlayerState& record, bool boss_level) {
    const ps::PowerBits& bits = record.bits;
    hero.weapon_bits = bits.weapon;
    hero.armour_bits = bits.armour;
    hero.special_bits = bits.special;
    // The reflective armour holds the shield up that turns enemies' missiles.
    hero.active_bits = (bits.armour & kReflectiveArmour) ? projectiles::kReflectShield : std::uint16_t(0);
    hero.milder_factors = boss_level;
    // Hand of Death is tested first and wins when both bits are held. Each branch sets only its
    // own flag; both flags drop to false only when neither power is held.
    if (bits.special & ps::power::kHandOfDeath)
        hero.death_hand[0] = true;
    else if (bits.special & ps::power::kHealthVamp)
        hero.death_hand[1] = true;
    else
        hero.death_hand = {false, false};
    // The first match wins and sizes don't multiply: class 12 stays at 1.6 even with growth, and
    // growth at 1.3 hides the 1.2 of level 99. The size scales the model in interpolate and raises
    // the eye in release_strike.
    if (hero.class_index == 12u)
        hero.size = 1.6f;  // the ogre
    else if (bits.special & ps::power::kGrowth)
        hero.size = 1.3f;
    else if (record.level >= 99)
        hero.size = 1.2f;
    else
        hero.size = 1.0f;
    // Keeps the sum inside the range run_speed uses: a base of 11 with a bonus of 3 gives 14 and
    // is held at 12.5, and a strong slow-down can't go below 5.
    const float speed = std::min(std::max(bits.speed + hero.base_speed, 5.0f), 12.5f);
    if (hero.mover.speed != speed) hero.mover.speed = speed;
    if (bits.turbo > 0.0f) hero.turbo = std::min(hero.turbo + bits.turbo, 100.0f);
}

namespace {

// Shown: without a time limit, with more than three seconds left, or in the
// "on" eighths of a second of the last three.
bool showing(std::optional<float> t) {
    // Eighths are counted down and the odd ones show: 2.9 gives 23 and shows, 2.8 gives 22 and
    // hides. Below 0.125 the count is 0, so the look is already off when the power ends.
    return t && (*t < 0.0f || *t > 3.0f || saturating_cast<std::int64_t>(8.0f * *t) % 2 != 0);
}

}  // namespace

// Picks one hero's look for this frame. It also steps the chrome flash and may stop the hit flash,
// so it must run once per frame for each hero and not serve as a mere query.
BodyLookChoice choose_body_look(Player& hero, const ps::PlayerState& record, std::size_t death_frames,
                                std::array<bool, 2> chrome_images) {
    BodyLookChoice out;
    const auto t = longest_power(record, ps::power::kArmour, ps::power::kInvulnerable);
    const auto u = longest_power(record, ps::power::SPECIAL, ps::power::kInvisible);
    if (showing(u)) {
        // The fade swings once per second of time left. The sine spans -16 to 16, so the result
        // runs from 144/255 to 176/255, about 0.56 to 0.69. A limitless -1 lands on a sine of zero
        // and holds steady near 0.63.
        const float wave = Det::dsin(*u * 6.2831855f) * 16.0f;
        out.fade = (std::trunc(wave) + 160.0f) / 255.0f;
    }
    if (showing(t)) hero.chrome_flash.start();
    // The flash is stepped with or without the power, and the result only decides whether to log.
    // The choice below reads the flash's own state, not the power's time.
    if (hero.chrome_flash.step()) {
        if (t)
            engine::log::debug("player", "chrome {} (time {})", hero.chrome_flash.on ? "on" : "off", *t);
        else
            engine::log::debug("player", "chrome {} (time none)", hero.chrome_flash.on ? "on" : "off");
    }
    // The death light outranks chrome. Requiring at least one frame also keeps the subtraction
    // below from wrapping round.
    if (death_frames > 0 && hero.light) {
        const auto frame = saturating_cast<std::size_t>(std::max(hero.light->counter, 0.0f));
        // Past its end the light holds the last picture: with 12 frames a counter of 15.4 becomes
        // 15 and then 11.
        out.death_frame = std::min(frame, death_frames - 1);
    } else if (hero.chrome_flash.on) {
        const std::size_t index = (record.bits.armour & ps::power::kGoldInvuln) ? 1 : 0;
        // With no image loaded no chrome is chosen, and the hit flash is then left running too.
        if (chrome_images[index]) out.chrome = index;
    }
    if (out.death_frame || out.chrome) out.clear_hit_flash = hero.flash.stop();
    return out;
}

// Mixes the previous tick's pose with the current one: h of 0 gives the old pose, 1 the new.
Pose blended_pose(const Player& hero, float h) {
    Pose out;
    const auto& [from, from_facing] = hero.previous;
    for (int i = 0; i < 3; ++i) out.position[i] = from[i] * (1.0f - h) + hero.mover.position[i] * h;
    using detmath::kPi;
    // Finds the shorter turn. From 3.0 to -3.0 the raw difference is -6; adding pi and wrapping
    // gives 3.425, and taking pi off again leaves 0.283, a small step across the seam in place of
    // nearly a full turn back.
    float w = std::fmod(hero.mover.facing - from_facing + kPi, 2.0f * kPi);
    // fmod keeps the sign of its input, so negative remainders are lifted into the range from 0 to
    // a full circle before pi comes off.
    if (w < 0.0f) w += 2.0f * kPi;
    w -= kPi;
    if (w == -kPi) w = kPi;  // half a circle turns the positive way
    out.facing = from_facing + w * h;
    return out;
}

}  // namespace wux::player

namespace wux::player {
namespace {

// The rotation part of a world matrix, as the engine splits one into
// scale, rotation and translation.
glm::quat rotation_of(const glm::mat4& m) {
    glm::mat3 r(m);
    for (int c = 0; c < 3; ++c) {
        // Each column's length is the scale on that axis. It has to be divided out because
        // quat_cast expects a pure rotation; a column of length zero is left alone to avoid
        // dividing by it.
        const float len = std::sqrt(r[c].x * r[c].x + r[c].y * r[c].y + r[c].z * r[c].z);
        if (len > 0.0f) r[c] /= len;
    }
    return glm::quat_cast(r);
}

}  // namespace

void interpolate(engine::World& world) {
    const auto* between = world.get_resource<tick::Between>();
    // Without the resource the heroes are drawn at the latest tick's pose, unblended.
    const float h = between ? between->value : 1.0f;
    // Holders' world transforms, read before the heroes' transforms are written.
    std::vector<std::pair<engine::Entity, glm::mat4>> holders;
    world.query<const Player>().each([&](const Player& p) {
        if (!p.grab) return;
        const engine::Entity e = p.grab->holder;
        const auto* g = world.get<engine::GlobalTransform>(e);
        // A holder that is itself a hero is left out, since its transform is among those written
        // below. Whoever it holds then takes the stored grab position.
        if (g && !world.has<Player>(e)) holders.emplace_back(e, g->matrix);
    });
    world.query<const Player, engine::Transform>().each([&](const Player& p, engine::Transform& t) {
        if (p.grab) {
            auto held =
                std::find_if(holders.begin(), holders.end(), [&](const auto& x) { return x.first == p.grab->holder; });
            if (held != holders.end()) {
                const glm::vec4 at =
                    held->second * glm::vec4(p.grab->offset[0], p.grab->offset[1], p.grab->offset[2], 1.0f);
                t.translation = glm::vec3(at);
                t.rotation = rotation_of(held->second);
            } else {
                // Only the position is known here, so the rotation stays as it was.
                t.translation = {p.grab->position[0], p.grab->position[1], p.grab->position[2]};
            }
            return;
        }
        const Pose pose = blended_pose(p, h);
        t.translation = {pose.position[0], pose.position[1], pose.position[2]};
        // A turn about the vertical axis needs the half angle in its quaternion: facing pi gives w
        // 0 and y 1, a half turn.
        const auto [s, c] = Det::dsin_cos(pose.facing * 0.5f);
        t.rotation = glm::quat(c, 0.0f, s, 0.0f);
        if (!(t.scale.x == p.size && t.scale.y == p.size && t.scale.z == p.size)) t.scale = glm::vec3(p.size);
    });
}

void apply_powers(engine::World& world) {
    const auto* party = world.get_resource<party::Party>();
    if (!party) return;
    const auto* monsters = world.get_resource<monsters::MonsterLevel>();
    const bool boss_level = monsters && monsters->boss_level();
    world.query<Player>().each([&](Player& p) {
        if (const party::Member* m = party->get(p.slot)) apply_powers(p, m->record, boss_level);
    });
}

}  // namespace wux::player

namespace wux::player {

void show_body_looks(engine::World& world) {
    const auto* party = world.get_resource<party::Party>();
    if (!party) return;
    const auto* colours = world.get_resource<flash::FlashColours>();
    // Tells choose_body_look which chrome images exist, so that it never picks one that can't be
    // drawn.
    const std::array<bool, 2> chrome_images = {colours && colours->chrome[0].has_value(),
                                               colours && colours->chrome[1].has_value()};
    // The death light's flip-book, when the death textures hold it.
    const auto* textures = world.get_resource<deaths::DeathTextures>();
    const std::optional<deaths::SharedImages> light_frames =
        textures ? textures->frames(deaths::DeathSet::element(deaths::kDeathLight)) : std::nullopt;
    const std::size_t death_frames = light_frames && *light_frames ? (*light_frames)->size() : 0;
    struct Body {
        engine::Entity hero;
        BodyLookChoice look;
    };
    // Kept from frame to frame, so that a frame allocates nothing once it has grown.
    thread_local std::vector<Body> bodies;
    bodies.clear();
    // Looks are only chosen here and applied in the loop below, because applying them needs the
    // whole world. Asking for the animator in the query also keeps a hero without one from having
    // its flashes stepped.
    world.query<Player, const character::Animator>().each([&](engine::Entity e, Player& p, const character::Animator&) {
        const party::Member* m = party->get(p.slot);
        if (!m) return;
        bodies.push_back({e, choose_body_look(p, m->record, death_frames, chrome_images)});
    });
    for (const Body& b : bodies) {
        Player* p = world.get_mut<Player>(b.hero);
        const auto* animator = world.get<character::Animator>(b.hero);
        if (!p || !animator) continue;
        if (b.look.clear_hit_flash) {
            for (const auto& [node, mesh] : animator->parts)
                if (auto* tag = world.get_mut<engine::MeshTag>(mesh); tag && tag->value != 0) tag->value = 0;
        }
        std::optional<engine::Handle<engine::Image>> chrome;
        if (b.look.chrome && colours) chrome = colours->chrome[*b.look.chrome];
        std::optional<engine::Handle<engine::Image>> death;
        // A frame is only ever chosen when death_frames is above zero, which in turn means both
        // the optional and the list behind it are set.
        if (b.look.death_frame && *b.look.death_frame < death_frames) death = (**light_frames)[*b.look.death_frame];
        // Moved out while the look writes the world: the component stays in place.
        character::BodyLook look = std::move(p->body_look);
        look.show(chrome, death, *animator, world, b.look.fade);
        // The hero is fetched again and not reached through p, since show was handed the world in
        // between.
        world.get_mut<Player>(b.hero)->body_look = std::move(look);
    }
}

}  // namespace wux::player
