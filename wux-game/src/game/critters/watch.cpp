// Statues heroes walk into, the boss watch (the level's boss summarised each
// fixed tick for the game camera and the hero records) and the critters'
// plug-in.
#include <algorithm>
#include <bit>

#include "engine/log.hpp"

#include "engine/window/window.hpp"
#include "game/critters/critters.hpp"
#include "game/critters/meter.hpp"
#include "game/critters/sync.hpp"
#include "game/character/character.hpp"
#include "game/critters/tick.hpp"
#include "game/exits/exits.hpp"
#include "game/items/items.hpp"
#include "game/monsters/monsters.hpp"
#include "game/online/online.hpp"
#include "game/population/population.hpp"
#include "game/tick/tick.hpp"

namespace wux::critters {

namespace {

glm::vec3 vec(const Vec3f& v) { return {v[0], v[1], v[2]}; }

}  // namespace

// Turns the touches and strikes gathered in LevelItems into wake flags, then frees the items the
// critter level has listed. The three lists are emptied here, so each entry is handled once.
void touch_statues(engine::World& world) {
    auto* level = world.get_resource_mut<CritterLevel>();
    auto* items = world.get_resource_mut<items::LevelItems>();
    if (!level || !items) return;
    // The first sleeping statue of the placement is asked to wake.
    const auto wake = [&](std::uint64_t p) {
        // Several statues may share a placement. Statues already woken or done are passed over, so
        // with two sleeping statues at one placement, two entries for it wake both.
        const auto statue = std::find_if(level->statues.begin(), level->statues.end(),
                                         [p](const Statue& s) { return s.placement == p && !s.woken && !s.done; });
        if (statue == level->statues.end()) return false;
        // Only the flag is set here; the statue's state is not otherwise changed.
        statue->woken = true;
        return true;
    };
    for (const std::uint64_t p : items->touched_statues) {
        if (wake(p)) engine::log::info("critters", "the hero walks into the statue at placement {}: it wakes", p);
    }
    // Entries that matched no sleeping statue are dropped too, so a touch does not linger and wake
    // something later.
    items->touched_statues.clear();
    // Blasts and missiles that reached a statue wake it the same way.
    for (const std::uint64_t p : items->struck_statues) {
        if (wake(p)) engine::log::info("critters", "a blast strikes the statue at placement {}: it wakes", p);
    }
    items->struck_statues.clear();
    auto& commands = world.commands();
    for (const std::uint64_t p : level->free_items) items->free(p, commands);
    level->free_items.clear();
}

// Rebuilds the summary from the level on each run. Most fields are overwritten, but
// left_state_zero and the boss's last place carry over for as long as the same boss is watched.
void watch_boss(engine::World& world) {
    if (!world.get_resource<BossWatch>()) world.insert_resource(BossWatch{});
    const auto* level = world.get_resource<CritterLevel>();
    if (!level) {
        // Without a critter level nothing may remain from the previous one, so the whole watch is
        // reset.
        world.resource_mut<BossWatch>() = BossWatch{};
        return;
    }
    const std::optional<engine::Entity> boss = level->boss;
    const std::optional<glm::vec3> anchor = vec(level->anchor);
    const bool dead = level->boss_dead;
    std::optional<glm::vec3> key_at, wizard_at;
    if (level->victory) {
        // The places are given only while the key or the wizard has a model; otherwise they stay
        // empty even though the victory still holds coordinates.
        if (level->victory->key) key_at = vec(level->victory->key_at);
        if (level->victory->wizard) wizard_at = vec(level->victory->wizard_at);
    }
    const bool victory = level->victory.has_value();
    const Critter* critter = boss ? world.get<Critter>(*boss) : nullptr;
    std::optional<Critter> seen;
    if (critter) seen = *critter;

    BossWatch& watch = world.resource_mut<BossWatch>();
    // A different boss, or a change to or from none, starts from a blank watch. Otherwise the new
    // boss would inherit left_state_zero and the old position.
    if (watch.critter != boss) {
        watch = BossWatch{};
        watch.critter = boss;
    }
    watch.boss_dead = dead;
    watch.victory = victory;
    watch.key_at = key_at;
    watch.wizard_at = wizard_at;
    // With no boss the death and victory values set above remain valid; only the anchor and the
    // state are cleared.
    if (!boss) {
        watch.anchor = std::nullopt;
        watch.in_state_one = std::nullopt;
        return;
    }
    watch.anchor = anchor;
    // The boss is named but its critter cannot be found. Position and yaw keep their last values,
    // while the emptied state makes boss() return nothing.
    if (!seen) {
        watch.in_state_one = std::nullopt;
        return;
    }
    watch.position = vec(seen->position);
    // The three numbers are stored as bit patterns, so they are reinterpreted and not converted:
    // the bits 0x3F800000 read as 1.0.
    watch.made_at = {std::bit_cast<float>(seen->made_at[0]), std::bit_cast<float>(seen->made_at[1]),
                     std::bit_cast<float>(seen->made_at[2])};
    watch.yaw = seen->yaw;
    // The type index is checked before class_() is used; a critter without a kind or with an index
    // out of range gets size 0.
    watch.type_value = seen->kind && seen->type_index < seen->kind->types.size() ? seen->class_().size : 0.0f;
    watch.in_state_one = seen->state == CritterState::Dead;
    // This is only ever set to true here, so it remembers that the boss once woke even if it
    // returns to Asleep. A reset of the watch clears it.
    if (seen->state != CritterState::Asleep) watch.left_state_zero = true;
}

std::optional<boss_camera::Boss> BossWatch::boss() const {
    // This asks whether the optional holds a value, not whether that value is true. A living boss
    // stores false here and still gives a result.
    if (!in_state_one) return std::nullopt;
    return boss_camera::Boss{position, made_at, yaw, type_value, boss_dead};
}

void CrittersPlugin::build(engine::App& app) {
    using namespace engine;
    app.add_plugin(meter::MeterPlugin{});
    app.insert_resource(BossWatch{});
    online::add_checksum(app, online::SyncPart::Critters, &critters_hash);
    online::add_checksum(app, online::SyncPart::CritterLevel, [](World& world) {
        const auto* level = world.get_resource<CritterLevel>();
        return level ? sync_hash(*level) : 0;
    });
    online::add_diverge(app, online::kDivergeCritter,
                        [](World& world, std::string_view) { test_diverge(world, false); });
    online::add_diverge(app, online::kDivergeSlay, [](World& world, std::string_view) { test_diverge(world, true); });
    app.init_resource<CritterBlows>();
    // Running before the critters' tick lets a statue touched earlier be seen as woken in that
    // same tick.
    app.add_systems(FixedUpdate, system<&touch_statues>().before(label_of<TickCritters>()));
    app.add_systems(FixedUpdate, system("critters::tick_critters", TickCritters{})
                                     .writes<player_state::HurtHero, audio::PlaySoundAt, engine::ScreenshotRequest>()
                                     .after(monsters::MonsterTick));
    app.add_systems(FixedUpdate,
                    system<&drop_items>().writes<BossLoot, hints::ShowHint>().after(label_of<TickCritters>()));
    app.add_systems(FixedUpdate,
                    system<&rock_blows>()
                        .writes<player::GrabHero, player::ThrowHero, player::ReleaseHero, effects::CritterBlast,
                                effects::BankEffect, play_camera::Shake, audio::PlaySoundAt>()
                        .after(label_of<TickCritters>()));
    // This runs after the critters' tick, so the victory works from the level state that tick has
    // left.
    app.add_systems(FixedUpdate,
                    system<&run_victory>()
                        .writes<audio::PlaySoundAt, audio::QueueVoice, message_box::ShowCaption, exits::ChangeLevelTo>()
                        .after(label_of<TickCritters>()));
    // The watch comes after the victory step, so a key or wizard set in this tick is already in
    // the summary.
    app.add_systems(FixedUpdate, system<&watch_boss>().after(label_of<&run_victory>()));
    // The level is set up only when the population changes, once monsters and items have been
    // built, and the chain keeps interpolation behind it.
    app.add_systems(Update, chain(system<&setup_level>()
                                      .run_if(resource_changed<population::LevelPopulation>())
                                      .after(label_of<&monsters::setup_level>())
                                      .after(label_of<&items::build_items>()),
                                  system<&interpolate>()));
    // The same interpolation also runs before each fixed update, registered under a name of its
    // own beside the one in Update.
    app.add_systems(FixedPreUpdate, system("critters::interpolate_at_tick", [](World& w) {
                                        interpolate(w);
                                    }).in_set(tick::TickPlaces::Movers));
    // Parts are posed after the animators have advanced, so they follow the current frame's pose.
    app.add_systems(Update, system<&pose_parts>().after(character::Animate));
}

}  // namespace wux::critters
