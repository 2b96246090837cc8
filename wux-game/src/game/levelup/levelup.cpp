/*
 * Compares the level in each party slot's record with the one remembered from the tick before and
 * turns a difference into messages: a hint and an effect for a rise, an announcer line for a fall.
 * The remembered level belongs to one hero, class and guide state, so a change of any of these, or
 * a newly built level, starts the watch afresh instead of being announced.
 */
#include "game/levelup/levelup.hpp"

#include <array>

#include "engine/log.hpp"
#include "engine/messages.hpp"
#include "game/audio/audio.hpp"
#include "game/character/character.hpp"
#include "game/effects/effects.hpp"
#include "game/hints/hints.hpp"
#include "game/party/party.hpp"
#include "game/player/player.hpp"
#include "game/player_state/player_state.hpp"
#include "game/population/population.hpp"
#include "game/tower_scenes/tower_scenes.hpp"

namespace wux::levelup {

namespace {

constexpr std::uint32_t kGrace = 30;

}  // namespace

// Only the first three characters count, in either case: "blu_x" gives 1, while "BL" is too short
// and gives 0.
std::size_t colour_of(std::string_view variant) {
    if (variant.size() < 3) return 0;
    constexpr std::array<std::string_view, 4> COLOURS{"YEL", "BLU", "RED", "GRE"};
    for (std::size_t i = 0; i < COLOURS.size(); ++i) {
        bool same = true;
        for (std::size_t k = 0; k < 3; ++k) {
            char c = variant[k];
            if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
            same = same && c == COLOURS[i][k];
        }
        if (same) return i;
    }
    return 0;
}

// The order must match COLOURS in colour_of. The remainder keeps the index in range, so 5 gives
// the blue flash.
std::string_view flash_of(std::size_t colour) {
    constexpr std::array<std::string_view, 4> kFlashes{"LEVELUP_YEL", "LEVELUP_BLU", "LEVELUP_RED", "LEVELUP_GRE"};
    return kFlashes[colour % 4];
}

std::pair<std::uint8_t, bool> record_key(const player_state::PlayerState& record) {
    const auto index = character::class_index(record.class_);
    return {index ? std::uint8_t(*index) : std::uint8_t(0xff), bool(record.olbrey)};
}

void WatchLevel::operator()(engine::World& world) {
    const bool level_built = world.resource_changed<population::LevelPopulation>();
    const auto* party = world.get_resource<party::Party>();
    for (std::size_t slot = 0; slot < watches_.size(); ++slot) {
        auto& watch = watches_[slot];
        const party::Member* member = party ? party->get(slot) : nullptr;
        std::optional<engine::Entity> hero;
        // The walk has no early exit, so the test on hero keeps the first match.
        world.query<const player::Player>().each([&](engine::Entity e, const player::Player& p) {
            if (!hero && p.slot == slot) hero = e;
        });
        if (!member || !hero) {
            // A slot that fills again later then gets a new watch with its own grace period.
            watch.reset();
            continue;
        }
        const auto [class_key, guide] = record_key(member->record);
        const std::uint32_t current = member->record.level;
        // The tick that sets a watch announces nothing; its level is just the starting point.
        if (!watch || watch->hero != *hero || watch->class_key != class_key || watch->guide != guide || level_built) {
            engine::log::debug("levelup", "watching player {} from level {}", slot + 1, current);
            watch = LevelWatch{*hero, class_key, guide, current, 0};
            continue;
        }
        ++watch->ticks;
        // During the grace period the baseline is the current level, so neither branch below
        // fires, yet the level is still stored. With a watch set at level 5, a record reading 7 on
        // tick 10 passes silently; a rise to 8 on tick 30 is measured from 7 and flashes.
        const std::uint32_t baseline = watch->ticks < kGrace ? current : watch->level;
        watch->level = current;
        const std::size_t colour = colour_of(member->variant);
        // A jump of several levels in one tick gives a single hint and flash.
        if (current > baseline) {
            engine::log::debug("levelup", "player {} level {} → {}: the level-up flash", slot + 1, baseline, current);
            engine::MessageWriter<hints::ShowHint>(world).write({slot, hints::kLevelUp});
            engine::MessageWriter<effects::EffectOn>(world).write({flash_of(colour), *hero, std::nullopt, 1.0f});
        } else if (current < baseline) {
            engine::log::debug("levelup", "player {} level {} → {}: lost", slot + 1, baseline, current);
            std::string line;
            if (member->record.bits.special & player_state::power::VIMO) {
                line = "S_VIMO2";
            } else {
                const auto index = character::class_index(member->class_);
                // The name is built from the level after the loss; an unknown class falls back to
                // index 0.
                line = tower_scenes::Rank{index.value_or(0), colour, current}.name_line();
            }
            engine::MessageWriter<audio::QueueVoice>(world).write(
                audio::QueueVoice::announcer(std::move(line), 3.0f).then("S_LOSTLEVEL"));
        }
    }
}

// Running after PowersTick lets a level changed there be noticed in the same tick.
void LevelUpPlugin::build(engine::App& app) {
    app.add_systems(engine::FixedUpdate, engine::system("levelup::watch_level", WatchLevel{})
                                             .writes<hints::ShowHint, effects::EffectOn, audio::QueueVoice>()
                                             .after(player_state::PowersTick));
}

}  // namespace wux::levelup
