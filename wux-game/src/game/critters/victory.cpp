// The victory sequence once the boss is gone: the realm counts as beaten, the
// boss key shows, the wizard appears among the heroes, speaks and comments on
// the runes the party holds, the heroes go out in a light and the party is
// sent to the tower. Each tick moves it on by the critter clock alone, so every
// machine of an online game runs the same steps on the same ticks.
#include <algorithm>

#include <fmt/format.h>

#include "engine/log.hpp"
#include "engine/transform.hpp"
#include "game/audio/audio.hpp"
#include "game/character/character.hpp"
#include "game/critters/critters.hpp"
#include "game/exits/exits.hpp"
#include "game/going_out/going_out.hpp"
#include "game/party/party.hpp"
#include "game/player/player.hpp"
#include "game/world/world.hpp"

namespace wux::critters {

namespace {

// On this level number the wizard stands at kWizardFixed, not at a spot worked out from the
// heroes.
constexpr std::int32_t kSecondLastBoss = 43;
// This level number only lengthens the wait before the wizard, to kWizardLongWait; his place is
// still worked out from the heroes.
constexpr std::int32_t kLastBoss = 44;

std::string listed(const Vec3f& v) { return fmt::format("[{}, {}, {}]", v[0], v[1], v[2]); }

// The model pointer must not be null: each caller tests both the optional and the pointer inside
// it first. The entity goes through the command queue, so its components may not be readable until
// the queue has been applied.
engine::Entity show_model(engine::Commands& commands, const std::shared_ptr<const character::CharacterModel>& model,
                          const Vec3f& at) {
    const engine::Entity e =
        character::CharacterModel::spawn(model, engine::Transform::from_translation({at[0], at[1], at[2]}), commands);
    commands.insert(e, world::LevelEntity{});
    return e;
}

// A looping model plays its first clip again once it has run out.
void keep_playing(engine::World& world, engine::Entity e) {
    character::Animator* a = world.get_mut<character::Animator>(e);
    // A model whose spawn is still queued has no animator yet, so this simply waits for a later
    // tick.
    if (!a || !a->clips) return;
    const auto& actions = a->clips->actions;
    // A clip index past the end of the list falls back to clip 0 instead of being used to index
    // the actions.
    if (a->clip >= actions.size()) {
        a->play(0);
        return;
    }
    const formats::Action& action = actions[a->clip];
    // Clips that loop by themselves are left alone. A clip that plays once is followed by clip 0
    // when its time reaches its end, whichever clip it was.
    if (!action.loops() && a->time >= character::clip_end(action)) a->play(0);
}

bool all_runes(std::int32_t level_number, std::uint32_t mask) {
    // Both conditions must hold: a full set of runes on another level counts as an ordinary
    // victory. The mask is compared after the AND, so extra bits do no harm.
    return level_number == kAllRunesLevel && (mask & kAllRunes) == kAllRunes;
}

// The living heroes of occupied slots, in query order.
std::vector<Vec3f> living_heroes(engine::World& world, const party::Party& party) {
    std::vector<Vec3f> out;
    world.query<const player::Player>().each([&](engine::Entity, const player::Player& hero) {
        // The slot is checked against kSlots before the party is asked, and an empty slot gives
        // null, so such a hero is left out.
        const party::Member* m = hero.slot < party::kSlots ? party.get(hero.slot) : nullptr;
        if (m && m->record.alive) out.push_back(hero.mover.position);
    });
    return out;
}

// Messages gathered during one tick. The scene only fills these lists; run_victory sends them
// after the new state has been stored.
struct Out {
    std::vector<audio::PlaySoundAt> sounds;
    std::vector<audio::QueueVoice> voices;
    std::vector<message_box::ShowCaption> captions;
    std::vector<exits::ChangeLevelTo> changes;
};

// The key runs on its own deadline beside the scene's steps. The first model stands for
// key_seconds, the second, if the level has one, for kSecondKeySeconds, and then the key is reset.
void step_key(engine::World& world, Victory& v, const CritterLevel& level, engine::Commands& commands) {
    if (!v.key) return;
    Victory::Key& key = *v.key;
    if (level.now >= key.until) {
        if (world.is_alive(key.entity)) commands.despawn(key.entity);
        if (!key.second && level.end_models.second_key && *level.end_models.second_key) {
            // This overwrites the object that `key` refers to, so the old entity must be despawned
            // and key.second read before this point. The `true` marks the second model and stops
            // the key from being replaced again.
            v.key = Victory::Key{show_model(commands, *level.end_models.second_key, v.key_at),
                                 level.now + kSecondKeySeconds, true};
            engine::log::debug("critters", "the boss key {}", "turns to its second model");
        } else {
            v.key.reset();
            engine::log::debug("critters", "the boss key {}", "goes");
        }
    } else if (key.second) {
        // Only the second model is restarted when its clip runs out; the first plays its clip
        // without help from here.
        keep_playing(world, key.entity);
    }
}

void step_scene(engine::World& world, Victory& v, CritterLevel& level, party::Party& party, std::uint32_t runes,
                Out& out, engine::Commands& commands) {
    const std::int32_t n = level.level_number;
    // A case that sets a new step takes effect on the next tick, so even steps without a wait last
    // one tick each. The last three steps share a case and can follow one another within a tick.
    switch (v.step) {
        case kStepBeaten: {
            // Shifting by a negative count or by 32 and more is undefined, so a realm outside 0 to
            // 31 gives no bit and the records stay as they are. Realm 3 gives 8.
            const std::uint32_t bit = level.realm >= 0 && level.realm < 32 ? std::uint32_t(1) << level.realm : 0;
            // Every occupied slot gets the bit, whether its hero is alive or dead.
            for (auto& slot : party.slots)
                if (slot) slot->record.realms_beaten |= bit;
            level.meters.hidden = true;
            engine::log::info("critters", "realm {} beaten", level.realm);
            if (level.end_models.key && *level.end_models.key) {
                v.key = Victory::Key{show_model(commands, *level.end_models.key, v.key_at),
                                     level.now + level.end_models.key_seconds, false};
                out.sounds.push_back(
                    audio::PlaySoundAt::panned(fmt::format("S_BOSSKEY{}", level.letter), v.key_at, kKeyVolume));
                engine::log::info("critters", "the boss key shows at {} for {:.2f} s", listed(v.key_at),
                                  level.end_models.key_seconds);
            }
            v.step = kStepWait;
            break;
        }
        case kStepWait:
            // The timer holds a moment on the level's clock, not a time left, so later steps
            // compare it with level.now.
            v.timer = level.now + (n == kAllRunesLevel || n == kLastBoss ? kWizardLongWait : kWizardWait);
            v.step = kStepWaiting;
            break;
        case kStepWaiting:
            if (level.now >= v.timer) v.step = kStepWizard;
            break;
        case kStepWizard: {
            if (n == kAllRunesLevel || n == kSecondLastBoss) {
                v.wizard_at = kWizardFixed;
            } else {
                const std::vector<Vec3f> heroes = living_heroes(world, party);
                v.wizard_at = wizard_spot(level.anchor, heroes);
                // The lift applies to the worked out spot only; kWizardFixed is used as it stands.
                v.wizard_at[1] += kWizardLift;
            }
            // Without a wizard model v.wizard stays empty, yet the speech, captions and level
            // change still follow.
            if (level.end_models.wizard && *level.end_models.wizard)
                v.wizard = show_model(commands, *level.end_models.wizard, v.wizard_at);
            engine::log::info("critters", "the wizard appears at {}", listed(v.wizard_at));
            if (auto* voices = world.get_resource_mut<audio::VoiceQueues>()) voices->close_announcer();
            v.fade = kFadeStart;
            v.step = kStepSpeech;
            break;
        }
        case kStepSpeech: {
            // The fade drops by a fixed amount each tick, not by elapsed time, and the speech
            // waits until it is zero or less.
            v.fade -= kFadeStep;
            if (v.fade > 0) break;
            speak(level.end_models.messages, all_runes(n, runes) ? 1 : 0, out.voices);
            const double seconds = show_message(level.end_models, first_message(n), out.captions);
            // The next step waits for the caption's time and half a second more: a 4 second
            // caption gives 4.5.
            v.timer = level.now + float(seconds) + 0.5f;
            v.step = kStepRunes;
            break;
        }
        case kStepRunes: {
            if (level.now < v.timer) break;
            // A negative realm is read as realm 0, because the conversion to unsigned would turn
            // it into a huge number.
            const std::uint8_t r = runes_held(level.realm < 0 ? 0 : std::uint32_t(level.realm), std::int32_t(runes));
            // The message index is the rune result plus one, so a result of 2 asks for message 3.
            // Levels above kLastRealmBoss get the caption without this voice.
            if (n <= kLastRealmBoss) speak(level.end_models.messages, std::uint64_t(r) + 1, out.voices);
            const double seconds = show_message(level.end_models, second_message(n, r, runes), out.captions);
            // The extra second is added only if a caption has a duration. With 0 seconds the timer
            // is already due on the next tick.
            v.timer = level.now + float(seconds) + (seconds > 0.0 ? 1.0f : 0.0f);
            v.step = kStepCount;
            break;
        }
        case kStepCount:
            if (level.now < v.timer) break;
            v.countdown = all_runes(n, runes) ? kAllRunesCountdown : kCountdown;
            v.step = kStepVoices;
            break;
        case kStepVoices:
        case kStepLight:
        case kStepOver: {
            // The countdown falls on every tick of these three steps, even while voices are still
            // playing. A countdown of 3 lasts about 90 ticks.
            v.countdown -= 1.0f / 30.0f;
            if (v.step == kStepVoices) {
                const auto* voices = world.get_resource<audio::VoiceQueues>();
                // A world without voice queues counts as silent, so the scene cannot hang there.
                if (!voices || !voices->busy()) v.step = kStepLight;
            }
            // The light needs both silence and a countdown of kLightBefore or less. Moving on to
            // kStepOver keeps it from being started again on each tick.
            if (v.step == kStepLight && v.countdown <= kLightBefore) {
                engine::log::debug("critters", "the heroes teleport out");
                world.query<engine::Mut<player::Player>>().each([&](engine::Entity, engine::Mut<player::Player> hero) {
                    const party::Member* m = hero->slot < party::kSlots ? party.get(hero->slot) : nullptr;
                    if (m && m->record.alive) hero.write().light = going_out::DeathLight{-0.5f, 0.5f, 1};
                });
                v.step = kStepOver;
            }
            // The level change depends on the countdown alone, not on the voices or the light. The
            // countdown goes on below zero, so `over` is what keeps the request from being sent
            // twice.
            if (v.countdown <= 0.0f && !v.over) {
                engine::log::info("critters", "the boss level is over: to {}", kVictoryTo);
                out.changes.push_back(exits::ChangeLevelTo::finishing_at(kVictoryTo));
                v.over = true;
            }
            break;
        }
        default: break;
    }
}

}  // namespace

void run_victory(engine::World& world) {
    auto* level = world.get_resource_mut<CritterLevel>();
    if (!level || !level->victory) return;
    auto* party = world.get_resource_mut<party::Party>();
    if (!party) return;
    // The steps work on a copy, which must be stored back below or the tick's progress is lost.
    Victory v = *level->victory;
    engine::Commands& commands = world.commands();

    // The runes of all members are joined into one mask, one bit per stone: stones 0 and 3 held by
    // different heroes give 9. Numbers outside 0 to 31 are skipped to keep the shift valid.
    std::uint32_t runes = 0;
    for (const auto& [slot, member] : party->members())
        for (std::int32_t r : member->record.runestones)
            if (r >= 0 && r < 32) runes |= std::uint32_t(1) << std::uint32_t(r);

    Out out;
    step_key(world, v, *level, commands);
    step_scene(world, v, *level, *party, runes, out, commands);
    if (v.wizard) keep_playing(world, *v.wizard);
    level->victory = v;
    engine::write_all_if_registered(world, out.sounds);
    engine::write_all_if_registered(world, out.voices);
    engine::write_all_if_registered(world, out.captions);
    engine::write_all_if_registered(world, out.changes);
}

}  // namespace wux::critters
