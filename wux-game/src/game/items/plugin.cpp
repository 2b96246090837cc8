// The items' systems.
#include "engine/log.hpp"
#include "game/audio/audio.hpp"
#include "game/effects/effects.hpp"
#include "game/items/display.hpp"
#include "game/items/items.hpp"
#include "game/items/sync.hpp"
#include "game/online/online.hpp"
#include "game/player/player.hpp"
#include "game/player_state/player_state.hpp"
#include "game/population/population.hpp"

namespace wux::items {

// Wires the items into the app: the LevelItems resource, their share of the online checksum with
// its text detail, the divergence hooks, the display systems and the game tick. Display work runs
// in Update as one chain, while the items themselves advance in FixedUpdate, after the player's
// tick.
void ItemsPlugin::build(engine::App& app) const {
    using namespace engine;
    app.insert_resource(LevelItems{});
    online::add_checksum(app, online::SyncPart::Items, &sync_hash);
    // One hook serves all three words; test_diverge picks the class of item from the word it is
    // handed.
    for (std::string_view word : {online::kDivergeChest, online::kDivergeItem, online::kDivergeDoor})
        online::add_diverge(app, word, &test_diverge);
    // A world without LevelItems gives nullopt, which differs from the empty text of a level that
    // has no items.
    online::add_item_lines(app, [](World& world) -> std::optional<std::string> {
        const auto* items = world.get_resource<LevelItems>();
        return items ? std::optional(items->sync_detail()) : std::nullopt;
    });
    app.add_message<GoOut>();
    // The order matters: items are rebuilt only on a changed population, and models are attached
    // before pose_items runs.
    app.add_systems(Update, chain(system<&build_items>().run_if(resource_changed<population::LevelPopulation>()),
                                  system<&attach_models>(), system<&pose_items>(), system<&show_rocks>(),
                                  system<&place_falling>(), system<&show_contents>()));
    app.configure_sets(FixedUpdate, sets(ItemTickSet).after(player::PlayerTick));
    app.add_systems(FixedUpdate,
                    system("items::tick", ItemTick{})
                        .reads<GoOut>()
                        .writes<exits::CoinTaken, exits::SecretExitTaken, exits::ChangeLevelTo, player_state::HurtHero,
                                audio::PlaySoundAt, audio::LoopSoundAt, audio::QueueHeroLine, hints::ShowHint,
                                message_box::ShowMessage, pickup_notices::PickupNotice, effects::EffectAt>()
                        .in_set(ItemTickSet));
}

}  // namespace wux::items
