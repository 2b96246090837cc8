// A peer's magic record as the hero body carries it, loaded onto a hero: the
// reader and the load never crash, a refused record changes nothing, what is
// loaded is what the record holds, and the hero's magic input goes on from it.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/engine.hpp"
#include "formats/ron/ron.hpp"
#include "game/effects/effects.hpp"
#include "game/party/party.hpp"
#include "game/player/systems.hpp"
#include "game/player/sync.hpp"

using namespace wux;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto record = ron::from_text<effects::MagicState>(text);
    if (!record) return 0;
    const auto written = ron::to_text(*record);
    if (!written) __builtin_trap();
    const auto again = ron::from_text<effects::MagicState>(*written);
    if (!again) __builtin_trap();
    const auto rewritten = ron::to_text(*again);
    if (!rewritten || *rewritten != *written) __builtin_trap();

    engine::App app;
    engine::World& world = app.world();
    world.init_resource<engine::FixedTime>();
    auto& party = world.init_resource<party::Party>();
    party::Member m;
    m.record = player_state::PlayerState::fresh("WAR", {});
    party.join(0, std::move(m));
    const engine::Entity hero = world.spawn(player::Player::spawned(0, {0, 0, 0}, 0.0f, {}), character::Animator{},
                                            engine::Visibility::Inherited);
    const effects::MagicState before = world.get<player::Player>(hero)->magic;

    std::vector<player::HeroSave> saves(1);
    saves[0].record = party.get(0)->record;
    saves[0].body = player::HeroBody::of(*world.get<player::Player>(hero), character::Animator{}, 0.0);
    saves[0].body->magic = *record;
    const bool loaded = player::load_synced(world, saves);
    effects::MagicState& magic = world.get_mut<player::Player>(hero)->magic;
    // A charge that is not a finite number is no machine's honest state.
    if (loaded != std::isfinite(record->charge)) __builtin_trap();
    if (!loaded) {
        if (!(magic == before)) __builtin_trap();
        return 0;
    }
    if (!(magic == *record)) __builtin_trap();
    // The hero's magic buttons go on from the loaded state.
    constexpr actions::Action kMagics = 115;
    for (const std::uint32_t raw : {0x10000u, 0x10000u, 0u, 0x8000u, 0u})
        (void)player::observe_magic(magic, raw, kMagics);
    return 0;
}
