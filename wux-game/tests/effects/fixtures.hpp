#pragma once
// A headless app with the combat and effects plug-ins, the fixed loop held
// at the game's step and driven one tick at a time, and the queues the
// effects systems write registered.
#include <optional>
#include <utility>
#include <vector>

#include "../bare_world.hpp"
#include "engine/engine.hpp"
#include "game/audio/audio.hpp"
#include "game/combat/combat.hpp"
#include "game/effects/effects.hpp"
#include "game/hints/hints.hpp"
#include "game/level/level.hpp"
#include "game/level_material/level_material.hpp"
#include "game/play_camera/play_camera.hpp"
#include "game/player_state/player_state.hpp"
#include "install/install.hpp"

namespace wux::effects::test {

struct EffectsWorld {
    engine::App app;

    explicit EffectsWorld(std::optional<install::GameInstall> install = std::nullopt) {
        using namespace engine;
        auto& w = app.world();
        w.resource_mut<FixedTime>().set_timestep_seconds(1.0f / 30.0f);  // as the game sets it
        w.resource_mut<FixedTime>().set_held(true);
        w.init_resource<Assets<Mesh>>();
        w.init_resource<Assets<level_material::LevelMaterial>>();
        w.init_resource<Assets<Image>>();
        w.init_resource<Assets<StandardMaterial>>();
        if (install) w.insert_resource(level::LoadedGame{std::move(*install), {level::LevelSummary{}}, {}, 0});
        app.add_plugin(combat::CombatPlugin{});
        app.add_message<player_state::HurtHero>();
        app.add_message<audio::PlaySoundAt>();
        app.add_message<play_camera::Shake>();
        app.add_message<hints::ShowHint>();
        app.add_plugin(EffectsPlugin{});
        wux::test::bare_world_messages(app.world());
        app.update();  // start-up: the fixed loop runs from the next frame
    }
    engine::World& world() { return app.world(); }
    template <class M>
    void send(M m) {
        engine::MessageWriter<M>(world()).write(std::move(m));
    }
    void tick() {
        world().resource_mut<engine::FixedTime>().run_ticks(1);
        app.update();
    }
    template <class M>
    std::vector<M> all(engine::MessageReader<M>& reader) {
        std::vector<M> out;
        for (const M& m : reader.read(world())) out.push_back(m);
        return out;
    }
};

}  // namespace wux::effects::test
