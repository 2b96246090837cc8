// The items' systems.
#include "engine/log.hpp"
#include "game/audio/audio.hpp"
#include "game/effects/effects.hpp"
#include "game/items/items.hpp"
#include "game/player/player.hpp"
#include "game/player_state/player_state.hpp"
#include "game/population/population.hpp"

namespace wux::items {

void attach_models(engine::World& world) {
    auto* items = world.get_resource_mut<LevelItems>();
    if (!items) return;
    std::size_t attached = 0, animated = 0;
    world.query<const population::PlacementIndex, const population::PopulationPart>().each(
        [&](engine::Entity e, const population::PlacementIndex& index, const population::PopulationPart& part) {
            if (part != population::PopulationPart::Model) return;
            Item* item = items->find(index.index);
            if (!item || item->gone || item->model) return;
            item->model = e;
            ++attached;
            if (const auto* rig = world.get<population::ItemRig>(e); rig && rig->skeleton) {
                item->anim = rig->skeleton;
                item->mount = rig->skeleton->node_index("NULL1").has_value();
                ++animated;
            }
        });
    engine::log::info("items", "{} item models attached ({} animated)", attached, animated);
}

void ItemsPlugin::build(engine::App& app) const {
    using namespace engine;
    app.insert_resource(LevelItems{});
    app.add_message<GoOut>();
    app.add_message<audio::PlaySoundAt>();
    app.add_message<audio::LoopSoundAt>();
    app.add_message<audio::QueueHeroLine>();
    app.add_message<hints::ShowHint>();
    app.add_message<message_box::ShowMessage>();
    app.add_message<effects::EffectAt>();
    app.add_message<player_state::HurtHero>();
    app.add_message<pickup_notices::PickupNotice>();
    app.add_message<exits::ChangeLevelTo>();
    app.add_message<exits::CoinTaken>();
    app.add_message<exits::SecretExitTaken>();
    app.add_systems(Update, chain(system<&build_items>().run_if(resource_changed<population::LevelPopulation>()),
                                  system<&attach_models>().run_if(resource_changed<population::LevelPopulation>())));
    app.configure_sets(FixedUpdate, sets(ItemTickSet).after(player::PlayerTick));
    app.add_systems(FixedUpdate, system("items::tick", ItemTick{}).in_set(ItemTickSet));
}

}  // namespace wux::items
