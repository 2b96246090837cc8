// The level order and the level changes.
#include "game/exits/exits.hpp"
#include "game/exits/secret_realm.hpp"

#include "engine/log.hpp"
#include "formats/bytes.hpp"
#include "game/audio/audio.hpp"
#include "game/frontend/frontend.hpp"
#include "game/level/level.hpp"
#include "game/level_intro/level_intro.hpp"
#include "game/online/online.hpp"
#include "game/party/party.hpp"
#include "game/quest/quest.hpp"

namespace wux::exits {

// Loads the level order, time limits and intros at start-up, and later carries out requests to
// change level. ChangeLevelToSystem holds the newest request in `pending` until no voice plays,
// then turns its name into a step along the loaded level list. A finishing request is first
// recorded by finish_level, which finds the level's id through the LevelIds filled here. The step
// then goes out as world::ChangeLevel or is handed to the level intro. Clocks and intros are keyed
// by lower-case folder, so a lookup must lower its name first.
void load_level_ids(engine::World& world) {
    LevelIds ids;
    LevelClocks clocks;
    level_intro::LevelIntros intros;
    if (const auto* game = world.get_resource<level::LoadedGame>()) {
        level::each_world_data(game->install, "exits", [&](const formats::WorldData& data) {
            std::vector<std::string> names;
            for (const formats::WorldLevel& l : data.levels) names.push_back(l.name);
            ids.order.add(names);
            for (const formats::WorldLevel& l : data.levels) {
                std::string key = ascii_lower(l.folder());
                if (l.flags() & kTimedLevel) clocks.seconds.insert_or_assign(key, l.time_limit());
                // The key is moved only here, after the clocks took their copy. A folder met again
                // in a later data file replaces the earlier entry.
                intros.intros.insert_or_assign(std::move(key), level_intro::IntroInfo::of(l));
            }
        });
    }
    // Without a loaded game the three resources are still inserted, empty.
    auto& commands = world.commands();
    commands.insert_resource(std::move(ids));
    commands.insert_resource(std::move(clocks));
    commands.insert_resource(std::move(intros));
}

// The step is signed: with `current` 5, a name at index 2 gives -3 and the current level itself
// gives 0. The first match wins.
std::optional<std::ptrdiff_t> step_to(std::span<const std::string> names, std::size_t current, std::string_view name) {
    for (std::size_t i = 0; i < names.size(); ++i)
        if (ascii_iequal(names[i], name)) return std::ptrdiff_t(i) - std::ptrdiff_t(current);
    return std::nullopt;
}

namespace {

bool voices_busy(const engine::World& world) {
    const auto* voices = world.get_resource<audio::VoiceQueues>();
    return voices && voices->busy();
}

// The quests of the living heroes, and the trail, learn that the party
// finished the level it leaves.
void finish_level(engine::World& world, std::string_view leaving) {
    const auto* ids = world.get_resource<LevelIds>();
    std::optional<std::pair<std::uint32_t, std::uint32_t>> id;
    if (ids) {
        // When the level order is present its answer is final, even if it is none; quest::level_of
        // serves only when the resource is missing.
        id = ids->id(leaving);
    } else if (const auto q = quest::level_of(leaving)) {
        id = std::pair<std::uint32_t, std::uint32_t>{q->first, q->second};
    }
    auto* party = world.get_resource_mut<party::Party>();
    // Tower levels are not recorded, so the trail keeps the last level finished outside the tower.
    if (!party || !id || id->first == kTowerRealm) return;
    if (!party->any([](const player_state::PlayerState& hero) { return hero.alive; })) return;
    engine::log::info("exits", "{} finished", leaving);
    for (auto& slot : party->slots)
        if (slot && slot->record.alive) slot->record.quest.finish_level(id->first, id->second);
    world.resource_mut<LevelTrail>().level = std::string(leaving);
}

}  // namespace

void ChangeLevelToSystem::operator()(engine::World& world) {
    std::optional<ChangeLevelTo> last;
    for (const ChangeLevelTo& r : requests.read(world)) last = r;
    const bool busy = voices_busy(world);
    if (last) {
        // Logged only when nothing was waiting yet, so a request that replaces a waiting one adds
        // no second line.
        if (busy && !pending) engine::log::info("exits", "{} waits for the voices", last->level);
        pending = std::move(last);
    }
    if (busy || !pending) return;
    // Taken out before the checks below, so a request for an unknown level is dropped instead of
    // being tried again every frame.
    const ChangeLevelTo request = std::move(*pending);
    pending.reset();

    const auto* game = world.get_resource<level::LoadedGame>();
    if (!game) return;
    std::vector<std::string> names;
    names.reserve(game->levels.size());
    for (const auto& l : game->levels) names.push_back(l.name);
    const auto step = step_to(names, game->current, request.level);
    if (!step) {
        engine::log::warn("exits", "no level named {} to go to", request.level);
        return;
    }
    const std::string target = names[std::size_t(std::ptrdiff_t(game->current) + *step)];
    // Comes before the change is sent, while current_name() is still the level being left.
    if (request.finishing) finish_level(world, game->current_name());

    const std::optional<frontend::Screen> screen = frontend::screen(world);
    // The intro is passed over for a plain change, outside the Playing screen, on the way to the
    // tower, or when intros are skipped. A missing screen does not count against it.
    const bool direct = !request.finishing || (screen && *screen != frontend::Screen::Playing) ||
                        ascii_iequal(target, kTowerLevel) || level_intro::skipped();
    const world::ChangeLevel change{*step};
    auto* intro = world.get_resource_mut<level_intro::LevelIntro>();
    if (direct || !intro) {
        engine::MessageWriter<world::ChangeLevel>(world).write(change);
    } else {
        std::optional<level_intro::IntroInfo> info;
        if (const auto* intros = world.get_resource<level_intro::LevelIntros>()) {
            if (auto it = intros->intros.find(ascii_lower(target)); it != intros->intros.end()) info = it->second;
        }
        const auto* back = world.get_resource<SecretReturn>();
        // A level without an intro record still gets an intro, with a default IntroInfo.
        intro->begin(target, change, info ? info : level_intro::IntroInfo{}, back && back->coming_back_to(target));
    }
    if (auto* lockstep = world.get_resource_mut<online::Lockstep>()) lockstep->unsettle = true;
}

void ExitsPlugin::build(engine::App& app) const {
    app.add_message<ChangeLevelTo>();
    app.add_plugin(secret_realm::SecretRealmPlugin{});
    // finish_level takes the trail without checking that it exists.
    app.init_resource<LevelTrail>();
    app.add_systems(engine::Startup, engine::system<&load_level_ids>());
    app.add_systems(engine::Update, engine::system("exits::change_level_to", ChangeLevelToSystem{})
                                        .reads<ChangeLevelTo>()
                                        .writes<world::ChangeLevel>());
}

}  // namespace wux::exits
