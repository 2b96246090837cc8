// The items' systems.
#include "game/items/items.hpp"
#include "game/population/population.hpp"

namespace wux::items {

void ItemsPlugin::build(engine::App& app) const {
    using namespace engine;
    app.insert_resource(LevelItems{});
    app.add_systems(Update, system<&build_items>().run_if(resource_changed<population::LevelPopulation>()));
}

}  // namespace wux::items
