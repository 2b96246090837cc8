// Monsters' blows and the Death's drain on heroes.
#include <cmath>

#include "engine/log.hpp"
#include "game/audio/audio.hpp"
#include "game/combat/combat.hpp"
#include "game/damage/damage.hpp"
#include "game/hints/hints.hpp"
#include "game/party/party.hpp"
#include "game/player/player.hpp"
#include "game/player_state/player_state.hpp"

namespace wux::damage {

namespace {

constexpr std::uint8_t kHurtVolume = 127;

// Turns the cry code from blow_cry into the message's Cry; each non-zero code counts as Hurt.
player_state::Cry cry_of(std::uint8_t code) { return code ? player_state::Cry::Hurt : player_state::Cry::Quiet; }

}  // namespace

// Picks what is heard when a monster's blow lands: first the hero's cry code, then a named sound
// if there is one. The size test is strict, so a body of exactly 2.0 counts as small. Among big
// bodies, enemies 4, 5 and 10 replace the cry with a sound chosen by tier (tier 2 and up
// S_PLYRDMG4, tier 1 S_PLYRDMG5), enemies 2, 8 and 11 give neither, and the rest make the hero
// cry. Among small ones only enemy 31 does.
BlowCry blow_cry(std::int32_t enemy, std::int32_t tier, float body_size) {
    if (body_size > 2.0f) {
        if (enemy == 4 || enemy == 5 || enemy == 10) return {0, tier >= 2 ? "S_PLYRDMG4" : "S_PLYRDMG5"};
        if (enemy == 2 || enemy == 8 || enemy == 11) return {0, std::nullopt};
        return {1, std::nullopt};
    }
    return {std::uint8_t(enemy == 31 ? 1 : 0), std::nullopt};
}

// Each hit is worked out in three steps: the monster's kind sets sound and flags, the hero may
// turn the blow back, and take_blow then decides what is really lost. HurtHero carries that
// result, not the hit's own amount.
void HurtHero::operator()(engine::World& world) {
    const auto* scale = world.get_resource<player_state::EnemyScale>();
    // Without the EnemyScale resource the monsters count as full size.
    const bool shrunk = scale && player_state::shrunk(*scale);
    for (const monsters::MonsterHit& hit : hits.read(world)) {
        player::Player* hero = world.get_mut<player::Player>(hit.hero);
        if (!hero) continue;
        float amount = hit.amount;
        // These defaults stand when the monster entity is gone by the time its hit is read: the
        // blow still lands at its full amount, with a cry but without flags or push.
        std::uint32_t flags = 0;
        std::uint8_t cry = 1;
        monsters::Vec3 push{};
        if (const monsters::Monster* m = world.get<monsters::Monster>(hit.monster)) {
            // The sound goes out before the turning test below, so a blow the hero turns back is
            // still heard.
            const BlowCry c = blow_cry(m->enemy, m->tier, m->body_size);
            cry = c.cry;
            if (c.sound)
                engine::write_if_registered(
                    world, audio::PlaySoundAt::panned(std::string(*c.sound), hero->mover.position, kHurtVolume));
            if (shrunk) {
                // Shrunk monsters lose their knock bits whatever their kind, so the push below is
                // never worked out for them.
                flags = kWeaponLow;
            } else {
                // The three tests add up. A strong blow from enemy 29 at size 3.0 carries
                // kKnockDown and kKnockBack; at size 1.5 it carries kKnockDown and kWeaponLow.
                if (m->enemy == 29) flags = kKnockDown;
                if (hit.strong && m->body_size > 2.0f) flags |= kKnockBack;
                if (m->body_size <= 2.0f) flags |= kWeaponLow;
            }
            const auto turns = hero->turns_blows();
            if (turns != player::Player::Turns::No) {
                const bool vampire = turns == player::Player::Turns::Vampire;
                // The monster gets the hero's full incoming amount back as an ordinary combat::Hit
                // aimed at its centre. The vampire kind marks it as MAGIC, which resist() lets
                // past the armour value, and heals the hero by the same amount.
                engine::write_if_registered(world, combat::Hit{hit.monster,
                                                               engine::Entity::PLACEHOLDER,
                                                               amount,
                                                               vampire ? combat::MAGIC : 0u,
                                                               {},
                                                               m->centre(),
                                                               combat::TargetKind::Monster,
                                                               false});
                if (vampire) engine::write_if_registered(world, player_state::HealPlayer{hero->slot, amount});
                engine::log::debug("damage", "the hero's hand turns a blow of {:.1f} back on the monster", amount);
                // The turned blow still goes through take_blow, but with nothing to take, no knock
                // bit and a zero push.
                amount = 0.0f;
                flags = kWeaponLow;
            } else if (flags & (kKnockBack | kKnockDown | kKnockOver)) {
                const float dx = hero->mover.position[0] - m->position[0];
                const float dz = hero->mover.position[2] - m->position[2];
                // The push is a level direction of length 1 from monster to hero: offsets 3 and 4
                // give inv 0.2 and a push of (0.6, 0, 0.8). If both stand on the same spot, the
                // division gives infinity, the finite test fails and the push stays zero.
                const float inv = 1.0f / std::sqrt(dx * dx + dz * dz);
                if (std::isfinite(inv) && inv > 0.0f) push = {dx * inv, 0.0f, dz * inv};
            }
        }
        const float taken = hero->take_blow(flags, push, amount);
        if (taken != 0.0f)
            engine::write_if_registered(world, player_state::HurtHero{hero->slot, taken, flags, cry_of(cry)});
    }
}

void DeathDrains::operator()(engine::World& world) {
    for (const monsters::DeathDrain& drain : drains.read(world)) {
        player::Player* hero = world.get_mut<player::Player>(drain.hero);
        if (!hero) continue;
        const std::size_t slot = hero->slot;
        if (drain.drains_level) {
            auto* party = world.get_resource_mut<party::Party>();
            // A missing party or a slot out of range gives null; the level is then left alone, but
            // the hint below still shows.
            party::Member* member = party && slot < party::kSlots ? party->get(slot) : nullptr;
            // A hero already at kTopLevel loses no experience to Death.
            if (member && member->record.level < player_state::PlayerState::kTopLevel) {
                player_state::PlayerState& record = member->record;
                const std::uint32_t before = record.level;
                record.lose_experience();
                // Losing experience need not cost a level, so the log line waits for a real drop.
                if (record.level < before)
                    engine::log::info("damage", "Death drains the hero down to level {}", record.level);
            }
            engine::write_if_registered(world, hints::ShowHint{slot, kHintDeathDrainsLevel});
        } else {
            // The amount goes in negated. resist() reads a negative amount as one that armour
            // doesn't lessen: a plain -10 against armour 4 comes out as 10, where 10 would come
            // out as 6.
            const float taken = hero->take_blow(kDeathStun, {}, -drain.amount);
            if (taken != 0.0f)
                engine::write_if_registered(world,
                                            player_state::HurtHero{slot, taken, kDeathStun, player_state::Cry::Hurt});
            engine::write_if_registered(world, hints::ShowHint{slot, kHintDeathDrainsHealth});
        }
        engine::log::debug("damage", "Death {}:{} drains the hero", drain.monster.index, drain.monster.generation);
    }
}

void name_death_sounds(engine::World& world) {
    const auto* level = world.get_resource<monsters::MonsterLevel>();
    // Levels without Death ask for neither the sound nor the hint voices.
    if (!level || !level->holds(formats::enemy::kDeath)) return;
    if (auto* load = world.get_resource_mut<audio::SoundsToLoad>()) load->names.emplace_back(kDeathDie);
    hints::want_voices(world, {hints::Hint{kHintDeathDrainsLevel}, hints::Hint{kHintDeathDrainsHealth},
                               hints::Hint{kHintDeathUnharmed}});
}

void DamagePlugin::build(engine::App& app) {
    app.add_message<monsters::DeathDrain>();
    app.add_systems(engine::FixedUpdate, engine::system("damage::apply_hits", ApplyHits{})
                                             .reads<combat::Hit>()
                                             .writes<audio::PlaySoundAt, effects::EffectAt, hints::ShowHint>()
                                             .after(player::PlayerTick)
                                             .after(monsters::MonsterTick));
    // combat::Hit and HealPlayer are among the writes because of turned blows; a system that gains
    // another message must list it here too.
    app.add_systems(engine::FixedUpdate,
                    engine::system("damage::hurt_hero", HurtHero{})
                        .reads<monsters::MonsterHit>()
                        .writes<audio::PlaySoundAt, combat::Hit, player_state::HealPlayer, player_state::HurtHero>());
    // Runs when the level's monsters change, not on every update, so the names aren't added again
    // each frame.
    app.add_systems(engine::Update, engine::system("damage::name_death_sounds", name_death_sounds)
                                        .run_if(engine::resource_changed<monsters::MonsterLevel>()));
    app.add_systems(engine::FixedUpdate, engine::system("damage::death_drains", DeathDrains{})
                                             .reads<monsters::DeathDrain>()
                                             .writes<hints::ShowHint, player_state::HurtHero>());
}

}  // namespace wux::damage
