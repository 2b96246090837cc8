/*
 * Wires the heroes into the app: their resources, messages, online hooks and the order of their
 * systems. In a fixed tick the inputs are gathered, the autopilot may override them, a test hop
 * may move the heroes, and then the hero tick acts on the result. While the lockstep runs,
 * gathering is off and a sample taken before the fixed loop goes to the online driver instead.
 * Drawing poses are worked out separately, before the fixed update and again each frame.
 */
#include "engine/app.hpp"
#include "engine/time.hpp"
#include "game/online/online.hpp"
#include "game/player/online_sample.hpp"
#include "game/player/sync.hpp"
#include "game/player/systems.hpp"
#include "game/player_state/player_state.hpp"
#include "game/population/population.hpp"
#include "game/tick/tick.hpp"
#include "game/walker/walker.hpp"

namespace wux::player {

namespace {

// The desync test's "hero": this machine's own hero steps 3 along x and its
// member gains 50 gold; nothing on a machine without a slot of its own.
void diverge_hero(engine::World& world, std::string_view) {
    // Without a slot of its own a machine changes nothing, so it cannot cause the difference this
    // test wants.
    const auto slot = online::my_slot(world);
    if (!slot) return;
    world.query<engine::Mut<Player>>().each([&](engine::Entity, engine::Mut<Player> hero) {
        if (hero->slot != *slot) return;
        auto at = hero->mover.position;
        at[0] += 3.0f;
        hero.write().teleport(at, hero->mover.facing);
    });
    if (auto* party = world.get_resource_mut<party::Party>())
        if (party::Member* m = party->get(*slot)) m->record.gold += 50;
}

}  // namespace

// The entities are collected first and despawned afterwards, because removing them inside the
// query would change what it is walking over.
void leave_online(engine::World& world, std::size_t slot) {
    std::vector<engine::Entity> gone;
    world.query<const Player>().each([&](engine::Entity e, const Player& p) {
        if (p.slot == slot) gone.push_back(e);
    });
    for (engine::Entity e : gone) world.despawn(e);
}

void PlayerPlugin::build(engine::App& app) {
    using namespace engine;
    online::add_checksum(app, online::SyncPart::Heroes, &sync_hash);
    online::add_diverge(app, online::kDivergeHero, &diverge_hero);
    online::add_departure(app, &leave_online);
    // Presses gathered earlier are dropped here, so the power menu does not act on them after a
    // fresh start.
    online::add_fresh(app, online::FreshPart::HeroPad, [](World& world) {
        if (auto* pad = world.get_resource_mut<HeroPad>()) *pad = HeroPad{};
    });
    // Values counted in ticks depend on this rate: the default of 120 ticks between hops is four
    // seconds only at 30 a second.
    app.world().resource_mut<FixedTime>().set_timestep_seconds(1.0f / 30.0f);
    // The test script is read once, here; later changes to the environment have no effect on it.
    app.insert_resource(Controls::from_env());
    app.init_resource<HeroPad>();
    app.init_resource<party::Inputs>();
    app.init_resource<party::InputGate>();
    app.init_resource<Resume>();
    app.init_resource<HeroModels>();
    // When the party and the level change in the same frame, loading has to come first so that
    // spawning finds the models.
    app.add_systems(Update, system<&load_heroes>().run_if(resource_changed<party::Party>()).before(PlayerSpawn));
    app.add_systems(Update, system("player::level_stats", LevelStats{}));
    app.add_systems(Update, system("player::spawn_player", SpawnPlayer{})
                                .in_set(PlayerSpawn)
                                .run_if(resource_changed<population::LevelPopulation>()));
    // Off during the lockstep, when the sampling below reads the devices instead.
    app.add_systems(FixedUpdate,
                    system("player::gather_inputs", GatherInputs{}).before(PlayerTick).run_if(online::lockstep_off()));
    // The autopilot overrides one slot's inputs after the devices are read
    // and before anything acts on them.
    app.add_systems(FixedUpdate, system<&walker::steer>()
                                     .after(label_of<GatherInputs>())
                                     .before(label_of<Hop>())
                                     .before(PlayerTick)
                                     .run_if(walker::walking()));
    // It must run before the Drive set, or the driver would work with the previous frame's
    // controls.
    app.add_systems(RunFixedMainLoop, system("player::sample_online", SampleOnlineSystem{})
                                          .in_set(RunFixedMainLoopSystems::BeforeFixedMainLoop)
                                          .before(online::OnlineSet::Drive));
    // Before the hero tick, so that the tick already starts from the new place.
    app.add_systems(FixedUpdate, system("player::hop", Hop{}).before(PlayerTick));
    app.add_systems(FixedUpdate,
                    system<&tick>()
                        .writes<combat::Hit, projectiles::HeroShot, effects::UsePotion, effects::BreathAt,
                                effects::ChopAt, effects::EffectAt, effects::EffectOn, player_state::SpendPower,
                                player_state::HurtHero, audio::PlaySoundAt, audio::LoopSoundAt, hints::ShowHint>()
                        .in_set(PlayerTick));
    // This and show_body_looks both wait for the power timers, but no order is set between the
    // two.
    app.add_systems(FixedUpdate,
                    system("player::apply_powers", [](World& w) { apply_powers(w); }).after(player_state::PowersTick));
    app.add_systems(FixedUpdate, system<&show_body_looks>().after(player_state::PowersTick));
    app.add_message<GrabHero>();
    app.add_message<ThrowHero>();
    app.add_message<ReleaseHero>();
    // Before tick within the same set, so a hero seized or let go is treated as such in that very
    // tick.
    app.add_systems(FixedUpdate, system("player::take_grabs", TakeGrabs{})
                                     .reads<GrabHero, ThrowHero, ReleaseHero>()
                                     .in_set(PlayerTick)
                                     .before(label_of<&tick>()));
    app.add_systems(FixedPreUpdate, system<&interpolate>().in_set(tick::TickPlaces::Riders));
    app.add_systems(Update, system("player::remember_spots", RememberSpots{}));
    // After spawning, so a hero made this frame gets its pose in the same frame.
    app.add_systems(Update, system("player::interpolate", [](World& w) { interpolate(w); }).after(PlayerSpawn));
}

}  // namespace wux::player
