// The party through the levels: what a level start does for the party (the
// after-level screen at the tower, fallen heroes back, the Snapshot), and the
// fall of heroes who are no longer alive.
#include <fmt/format.h>

#include "engine/log.hpp"
#include "engine/time.hpp"
#include "engine/transform.hpp"
#include "formats/bytes.hpp"
#include "game/character/character.hpp"
#include "game/exits/exits.hpp"
#include "game/frontend/screens.hpp"
#include "game/level/level.hpp"
#include "game/online/online.hpp"
#include "game/player/player.hpp"
#include "game/player_state/player_state.hpp"
#include "game/population/population.hpp"
#include "game/saves/saves.hpp"
#include "game/shop/shop.hpp"

namespace wux::frontend {

namespace {

// Level names are lowered before they are compared with these two. The first must match the whole
// name, the second only its beginning.
constexpr std::string_view kTower = "levell1";
constexpr std::string_view kTowerRealm = "levell";
constexpr std::string_view kDeathClip = "DEATH";
constexpr std::string_view kStandClip = "READY";
constexpr float kLongestFall = 4.0f;   // seconds: a fall without a finished DEATH clip ends here
constexpr float kShortestFall = 0.5f;  // seconds: a short DEATH clip still keeps the hero down this long

// Puts the whole record back to the one given, so whatever changed since is lost; without one only
// life and health are mended. The record may itself hold a hero without health, so health is
// raised to at least 1: 0 becomes 1, 35 stays 35.
void bring_back(player_state::PlayerState& record, const std::optional<player_state::PlayerState>& start) {
    if (start) record = *start;
    record.alive = true;
    record.health = std::max(record.health, 1.0f);
}

}  // namespace

// Levels whose start keeps the records already in the Snapshot instead of taking new ones. Two are
// prefixes and cover every level that begins so; the other two must match in full.
bool continues_snapshot(std::string_view level) {
    const std::string lower = ascii_lower(level);
    return lower.starts_with("levell") || lower.starts_with("levels") || lower == "levele2" || lower == "levelf2";
}

void reset_game_state(Frontend& fe) {
    fe.deaths = {};
    // The Snapshot itself isn't touched here; each slot's old record is dropped at the next level
    // start that finds a hero in it.
    fe.renew_snapshot = {true, true, true, true};
    fe.tower_sent = false;
    fe.after_level.reset();
    fe.devices = {};
}

void level_started(engine::World& world) {
    const auto* population = world.get_resource<population::LevelPopulation>();
    if (!population || !world.has_resource<party::Party>()) return;
    if (!world.has_resource<Snapshot>()) world.insert_resource(Snapshot{});
    Frontend& fe = world.resource_mut<Frontend>();
    const std::string name = population->name;
    const std::string lower = ascii_lower(name);

    if (lower == kTower) {
        const auto* trail = world.get_resource<exits::LevelTrail>();
        // The level last handled is remembered, so starting the tower again after the same level
        // doesn't bring its screen up twice. Entering any other level clears the memory, so a
        // second visit to that level counts again.
        const bool came = trail && trail->level && (!fe.after_level || *fe.after_level != *trail->level);
        if (came && (fe.screen == Screen::Playing || online::lockstep_running(world))) {
            const std::string from = *trail->level;
            const party::Party& party = world.resource<party::Party>();
            // Built before the loop below, which may drop records from the Snapshot and put fallen
            // heroes back to them.
            const shop::ShopOpen request = after_level_request(fe, party, world.resource<Snapshot>(), from);
            engine::log::info("front end", "after {}: the after-level screen", from);
            fe.after_level = from;
            if (auto* screen = world.get_resource_mut<shop::ShopScreen>())
                open_shop(fe, *screen, world.get_resource<shop::ShopData>(), party, request);
        }
        // Players who joined during the level get their select screen here.
        if (fe.screen == Screen::Playing && fe.any_waiting()) {
            const auto* saves = world.get_resource<saves::Saves>();
            // The changes are gathered first and sent as messages once start_select is done
            // reading the party.
            std::vector<player_state::PartyChange> changes;
            start_select(fe, SelectStart::FromParty, saves && !saves->file.characters.empty(),
                         world.resource<party::Party>(), changes);
            engine::MessageWriter<player_state::PartyChange> out(world);
            for (auto& c : changes) out.write(std::move(c));
            fe.go(Screen::Select);
        }
    } else {
        fe.after_level.reset();
    }

    // For example "LEVELA1" is fresh and takes every present hero's record anew, while "LEVELL1"
    // only fills slots that have none yet.
    const bool fresh = !continues_snapshot(lower);
    fe.tower_sent = false;
    const party::Party& seen = world.resource<party::Party>();
    for (std::size_t k = 0; k < party::kSlots; ++k) {
        if (!seen.get(k)) continue;
        Snapshot& snap = world.resource_mut<Snapshot>();
        // The order in this loop matters: an outdated record goes first, so a hero isn't brought
        // back from it, and the new record is taken last, so it holds a living hero.
        if (fe.renew_snapshot[k]) {
            fe.renew_snapshot[k] = false;
            snap.records[k].reset();
        }
        // A hero still falling when the level was left (aborted during its
        // death) comes back as one who had fallen.
        if (fe.deaths[k].fallen || !seen.get(k)->record.alive) {
            fe.deaths[k] = {};
            bring_back(world.resource_mut<party::Party>().get(k)->record, snap.records[k]);
            engine::log::info("front end", "player {} is back in {}", k + 1, name);
        }
        if (fresh || !snap.records[k]) snap.records[k] = world.resource<party::Party>().get(k)->record;
    }
}

// Runs the fall of each dead hero: the DEATH clip plays, then the hero stands up again in the
// tower's realm or is out until the next level start. Once the whole party is out, it asks for the
// tower.
void death(engine::World& world) {
    Frontend& fe = world.resource_mut<Frontend>();
    if (fe.screen != Screen::Playing) {
        // Off the Playing screen the falls are wound back, so a DEATH clip starts over when play
        // returns. Heroes already out stay out.
        for (Death& d : fe.deaths) d.time = 0.0f;
        return;
    }
    const auto* party = world.get_resource<party::Party>();
    if (!party) return;
    const auto members = party->members();
    // all_of is true for an empty list, so without the first check a party with no members would
    // be sent to the tower.
    const bool all_out = !members.empty() && std::all_of(members.begin(), members.end(),
                                                         [&](const auto& m) { return fe.deaths[m.first].fallen; });
    if (all_out) {
        if (!fe.tower_sent) {
            // The request goes out once; level_started clears the flag for the next level.
            fe.tower_sent = true;
            engine::MessageWriter<exits::ChangeLevelTo>(world).write(
                exits::ChangeLevelTo::to(std::string(exits::kTowerLevel)));
            engine::log::info("front end", "no hero left standing: back to the tower");
        }
        return;
    }
    const auto* game = world.get_resource<level::LoadedGame>();
    const bool tower_realm =
        game && !game->levels.empty() && ascii_lower(game->current_name()).starts_with(kTowerRealm);
    // In lockstep the machines must count the same time, so the fixed step is used there and not
    // this machine's frame time.
    const float step = online::lockstep_running(world) ? world.resource<engine::FixedTime>().timestep_secs()
                                                       : world.resource<engine::VirtualTime>().delta_secs();
    const auto* snapshot = world.get_resource<Snapshot>();

    struct Fall {
        std::size_t slot;
        engine::Entity hero;
    };
    // Falls that end are only noted during the query; the party, the visibility and the clips are
    // changed after it.
    std::vector<Fall> over;
    world.query<const player::Player, character::Animator>().each(
        [&](engine::Entity e, const player::Player& hero, character::Animator& animator) {
            const std::size_t slot = hero.slot;
            const party::Member* m = slot < party::kSlots ? party->get(slot) : nullptr;
            if (!m) return;
            Death& d = fe.deaths[slot];
            if (m->record.alive || d.fallen) {
                d.time = 0.0f;
                return;
            }
            // A time of 0 means the fall hasn't begun, so the clip is started here and left alone
            // once time has been added.
            if (d.time == 0.0f) animator.play_blended(kDeathClip, 0.0f);
            d.time += step;
            const formats::Action* clip = animator.action();
            // The name is checked because another clip may be the one that finished. A DEATH clip
            // of 0.3 seconds holds the hero down until just past 0.5, one of 2 seconds ends the
            // fall at 2, and without a finished one it ends at 4.
            const bool clip_done = clip && clip->name == kDeathClip && animator.finished() && d.time > kShortestFall;
            if (d.time < kLongestFall && !clip_done) return;
            d.time = 0.0f;
            over.push_back({slot, e});
        });
    for (const Fall& f : over) {
        if (tower_realm) {
            // A named empty record lets both branches of the choice below be references of one
            // type, so nothing is copied.
            const std::optional<player_state::PlayerState> none;
            bring_back(world.resource_mut<party::Party>().get(f.slot)->record,
                       snapshot ? snapshot->records[f.slot] : none);
            // Without this the hero would be alive again but still in the DEATH clip.
            if (auto* animator = world.get_mut<character::Animator>(f.hero)) animator->play_blended(kStandClip, 0.0f);
            engine::log::info("front end", "player {} stands up again in the tower", f.slot + 1);
        } else {
            // The hero's entity stays in the world and is only hidden; this flag keeps the fall
            // from starting again and counts towards the party being out.
            fe.deaths[f.slot].fallen = true;
            world.commands().insert(f.hero, engine::Visibility::Hidden);
            engine::log::info("front end", "player {} is out of the level", f.slot + 1);
        }
    }
}

}  // namespace wux::frontend
