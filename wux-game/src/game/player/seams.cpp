// Where the hero tick meets blows taken, contact powers, grabs, throws,
// going out and strikes: the tick's own view (HeroTick) turned into theirs,
// and their messages written to the world.
#include <vector>

#include "engine/transform.hpp"
#include "game/critters/critters.hpp"
#include "game/monsters/monsters.hpp"
#include "game/player/systems.hpp"

namespace wux::player {

namespace {

// Reused every call, so steady play allocates nothing for messages.
Outbox& outbox() {
    // One outbox serves every function here on the same thread, so whoever fills it must end with
    // send, or its messages would leak into the next caller's.
    static thread_local Outbox out;
    return out;
}

void send(const HeroTick& t, Outbox& out) {
    if (t.world) {
        out.flush(*t.world);
    } else {
        // With no world to receive them the messages are dropped, which leaves the shared outbox
        // empty for the next use.
        out.clear();
    }
}

std::vector<combat::Candidate>& candidates() {
    // Shared by search_within and strike, which both clear it before filling. Its entries point at
    // Targetable components inside the world, so they must not be used after those components may
    // have moved.
    static thread_local std::vector<combat::Candidate> list;
    return list;
}

}  // namespace

std::int32_t monster_level(const engine::World& world) {
    const auto* m = world.get_resource<monsters::MonsterLevel>();
    // -1 stands for no monster level loaded.
    return m ? m->tuning.boss_enemy : -1;
}

std::optional<Vec3> critter_focus(const engine::World& world) {
    const auto* level = world.get_resource<critters::CritterLevel>();
    // The focus counts only while the level is in its focus state; a focus entity left over in
    // another state is ignored.
    if (!level || level->state != critters::CritterLevel::kFocusState || !level->focus) return std::nullopt;
    const auto* at = world.get<engine::GlobalTransform>(*level->focus);
    if (!at) return std::nullopt;
    const auto p = at->translation();
    return Vec3{p.x, p.y, p.z};
}

std::optional<combat::Found> search_within(const engine::World* world, Vec3 origin, float heading, float reach) {
    if (!world) return std::nullopt;
    auto& list = candidates();
    list.clear();
    // The query call needs a non-const world, but it asks for const components only, so nothing is
    // written through the cast.
    const_cast<engine::World*>(world)->query<const engine::GlobalTransform, const combat::Targetable>().each(
        [&](engine::Entity e, const engine::GlobalTransform& g, const combat::Targetable& target) {
            const auto p = g.translation();
            list.push_back({e, {p.x, p.y, p.z}, &target});
        });
    return combat::search_within(origin, heading, reach, list);
}

void show_hint(const HeroTick& t, std::size_t slot, std::uint8_t hint) {
    // The hint is dropped when the world has no queue for it.
    if (t.world && t.world->get_resource<engine::Messages<hints::ShowHint>>())
        engine::MessageWriter<hints::ShowHint>(*t.world).write({slot, hint});
}

// Settles the blows waiting on the hero, tints the body's meshes if asked to, and hands the
// reaction back for touch to pass on to contact_powers.
BlowsTaken take_blows(Player& hero, character::Animator& animator, Intent intent, const HeroTick& t) {
    const auto* colours = t.world ? t.world->get_resource<flash::FlashColours>() : nullptr;
    const TakenBlows taken = take_pending_blows(hero, t.now, t.in_cut, intent, colours ? colours->body() : 0u);
    // The body's parts one by one: a blow in a fight builds no list.
    if (taken.flash_tag && t.world)
        for (const auto& [node, mesh] : animator.parts) flash::set_tag(*t.world, mesh, *taken.flash_tag);
    BlowsTaken out{taken.reaction.code, taken.stunned, std::nullopt};
    // The direction stays empty unless the reaction carries one, so callers can tell none from a
    // zero direction.
    if (taken.reaction.has_direction) out.strong_direction = taken.reaction.direction;
    return out;
}

// Runs the contact powers even when nothing was found; the target is then empty and the info keeps
// its defaults. The intent is the caller's own and may be changed.
Contact touch(Player& hero, const combat::Found* found, const BlowsTaken& blows, Intent& intent, const HeroTick& t) {
    TargetInfo info;
    if (found && t.world) {
        info.immune = found->contact_immune;
        if (const auto* death = t.world->get<monsters::DeathMonster>(found->entity)) {
            info.death = true;
            info.death_byte = death->tier_two ? 1 : 0;
        }
    }
    Outbox& out = outbox();
    const std::optional<combat::Found> target = found ? std::optional(*found) : std::nullopt;
    const ContactHits hits =
        contact_powers(hero, t.hero, target, info, blows.reaction, hero.actions.action, t.now, out);
    send(t, out);
    // Overrides what the player asked for, so whatever reads the intent after this call sees the
    // forced value.
    if (hits.walk) intent = 1;
    return {hits.struck, hits.draining};
}

// Must be called only while going_out is set, since it is dereferenced unchecked. The result is
// true on every call.
bool go_out(Player& hero, const HeroTick& t) {
    // The tick stands first in the condition so that it advances even without a world; only the
    // hiding depends on one.
    if (hero.going_out->tick(hero.mover.position, hero.mover.facing, hero.light, t.dt) && t.world) {
        t.world->commands().insert(t.hero, engine::Visibility::Hidden);
    }
    // Stuns and blows that arrived meanwhile are thrown away, so none is left to be settled later.
    hero.pending_stun.reset();
    hero.pending_blows = {};
    return true;
}

void step_death_light(Player& hero) {
    // Once the light has run out it is removed, and choose_body_look then stops picking a death
    // frame.
    if (hero.light && !hero.light->advance()) hero.light.reset();
}

void hold_grabbed(Player& hero, character::Animator& animator) {
    hold_grabbed_clip(hero, animator, clip_for(animator.clips.get(), 148));
}

void land_throw(Player& hero, const HeroTick& t) {
    Outbox& out = outbox();
    land_from_throw(hero, out);
    send(t, out);
}

void check_landing(Player& hero) { check_throw_landing(hero); }

actions::Switch shield_action(const Player& hero, actions::Switch next) {
    return shield_choice(next, hero.actions.action, hero.armour_bits);
}

// Gathers what release_strike needs into one context, so that the rules for strikes work without
// touching the world, then sends the messages they produced.
void strike(Player& hero, character::Animator& animator, actions::Strike bits, actions::Action left,
            const std::optional<combat::Found>& near, Vec3 start, float facing, float facing_target, std::uint32_t raw,
            const HeroTick& t) {
    StrikeContext at;
    at.hero = t.hero;
    at.now = t.now;
    at.facing = facing;
    at.feet = start;
    at.left = left;
    at.entered = hero.actions.action;
    at.raw = raw;
    at.in_cut = t.in_cut;
    at.far_search = t.far_search;
    at.near = near;
    at.collision = t.collision;
    at.first_person = hero.look.on;
    at.view_yaw = hero.look.yaw;
    at.view_direction = hero.look.direction();
    if (t.record) at.head_height = t.record->head_height;
    at.facing_target = facing_target;
    // The head's matrix is where a breath starts. If the node is missing or out of range, the
    // context keeps its default.
    if (const auto head = animator.node("HEAD"); head && *head < animator.nodes.size()) at.head = animator.nodes[*head];
    if (t.world) {
        // Filled before the release, because both the melee search and the far search for shots
        // scan this list.
        auto& list = candidates();
        list.clear();
        t.world->query<const engine::GlobalTransform, const combat::Targetable>().each(
            [&](engine::Entity e, const engine::GlobalTransform& g, const combat::Targetable& target) {
                const auto p = g.translation();
                list.push_back({e, {p.x, p.y, p.z}, &target});
            });
        at.targets = list;
    }
    Outbox& out = outbox();
    release_strike(hero, bits, at, out);
    send(t, out);
}

}  // namespace wux::player
