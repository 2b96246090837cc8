// The least of the level flow: level ids and the change to a named level.
#include "game/exits/exits.hpp"

#include "engine/log.hpp"
#include "formats/bytes.hpp"
#include "game/level/level.hpp"
#include "game/world/world.hpp"

namespace wux::exits {

void load_level_ids(engine::World& world) {
    LevelIds ids;
    if (const auto* game = world.get_resource<level::LoadedGame>()) {
        level::each_world_data(game->install, "exits", [&](const formats::WorldData& data) {
            std::vector<std::string> names;
            for (const formats::WorldLevel& l : data.levels) names.push_back(l.name);
            ids.order.add(names);
        });
    }
    world.insert_resource(std::move(ids));
}

std::optional<std::ptrdiff_t> step_to(std::span<const std::string> names, std::size_t current, std::string_view name) {
    for (std::size_t i = 0; i < names.size(); ++i)
        if (ascii_iequal(names[i], name)) return std::ptrdiff_t(i) - std::ptrdiff_t(current);
    return std::nullopt;
}

void ChangeLevelToSystem::operator()(engine::World& world) {
    std::optional<ChangeLevelTo> last;
    for (const ChangeLevelTo& r : requests.read(world)) last = r;
    if (!last) return;
    const auto* game = world.get_resource<level::LoadedGame>();
    if (!game) return;
    std::vector<std::string> names;
    names.reserve(game->levels.size());
    for (const auto& l : game->levels) names.push_back(l.name);
    const auto step = step_to(names, game->current, last->level);
    if (!step) {
        engine::log::warn("exits", "no level named {} to go to", last->level);
        return;
    }
    engine::MessageWriter<world::ChangeLevel>(world).write(world::ChangeLevel{*step});
}

void ExitsPlugin::build(engine::App& app) const {
    app.add_message<ChangeLevelTo>();
    app.add_message<CoinTaken>();
    app.add_message<SecretExitTaken>();
    app.add_systems(engine::Startup, engine::system<&load_level_ids>());
    app.add_systems(engine::Update, engine::system("exits::change_level_to", ChangeLevelToSystem{})
                                        .reads<ChangeLevelTo>()
                                        .writes<world::ChangeLevel>());
}

}  // namespace wux::exits
