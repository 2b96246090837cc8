// One tick of missile flight: 200 missiles in the air over the heroes'
// course (half of them heroes', half monsters'), 4 heroes and 100 monsters;
// every missile tests the heroes or the bodies, the generators, the level's
// items and the level's collision. Missiles that stop are put back between
// iterations, so each one measures a full tick of 200.
#include <benchmark/benchmark.h>

#include <spdlog/spdlog.h>

#include "engine/engine.hpp"
#include "formats/detmath.hpp"
#include "formats/world/collision.hpp"
#include "formats/world/world.hpp"
#include "game/audio/audio.hpp"
#include "game/breakables/breakables.hpp"
#include "game/combat/combat.hpp"
#include "game/effects/effects.hpp"
#include "game/monsters/monsters.hpp"
#include "game/player/player.hpp"
#include "game/player_state/player_state.hpp"
#include "game/projectiles/projectiles.hpp"
#include "game/world/world.hpp"
#include "testkit/hero_course.hpp"

// Counted by the allocation hooks of this benchmark program.
std::uint64_t bench_allocations();

using namespace wux;
using projectiles::Projectile;

namespace {

// The world a flight tick runs in, with what is needed to put its missiles back. Each launch keeps
// a shooter with two vectors, the starting point and the motion, and `missiles` holds the entities
// spawned from the launches by the latest refill, so that the next one can despawn them.
struct Air {
    engine::World world;
    std::vector<std::pair<projectiles::Shooter, std::array<projectiles::Vec3, 2>>> launches;
    std::vector<engine::Entity> missiles;

    Air() {
        auto file = formats::WorldFile::parse(testkit::hero_course().world);
        auto collision = formats::LevelCollision::create(file.value());
        world.insert_resource(world::LevelGround::make(std::move(collision.value())));
        world.init_resource<engine::FixedTime>().set_timestep_seconds(1.0 / 30.0);
        // Registered before the constructor reaches refill(), which fetches the Hit and HurtHero
        // messages as resources.
        engine::register_message<combat::Hit>(world);
        engine::register_message<player_state::HurtHero>(world);
        engine::register_message<audio::PlaySoundAt>(world);
        engine::register_message<effects::StrikePotion>(world);
        engine::register_message<effects::BlastAt>(world);
        engine::register_message<effects::CritterBlast>(world);
        engine::register_message<breakables::BlastItem>(world);
        std::vector<engine::Entity> heroes;
        for (std::size_t i = 0; i < 4; ++i)
            heroes.push_back(world.spawn(player::Player::spawned(i, {-20.0f + 10.0f * float(i), 0, -5}, 0.0f, {})));
        std::vector<engine::Entity> monsters;
        // A grid of ten by ten, 5 apart in x and 5.5 in z: monster 37 stands in column 7 of row 3,
        // at x = 0 and z = -18.5.
        for (int i = 0; i < 100; ++i) {
            monsters::Monster m;
            m.enemy = 1;
            m.position = {-35.0f + 5.0f * float(i % 10), 0.0f, -35.0f + 5.5f * float(i / 10)};
            m.radius = 1.5f;
            m.body_size = 1.5f;
            // The transform is filled in by hand to agree with the monster's position; column 3 of
            // a glm matrix is its translation.
            engine::GlobalTransform g;
            g.matrix[3] = glm::vec4(m.position[0], m.position[1], m.position[2], 1.0f);
            monsters.push_back(world.spawn(
                g, m,
                combat::Targetable{.radius = 1.5f, .height = 6.0f, .top = 1.5f, .kind = combat::TargetKind::Monster}));
        }
        // Even missiles are the heroes', odd ones the monsters'. An even i leaves 0 or 2 modulo 4,
        // so heroes 0 and 2 fire 50 each; the odd monsters fire two each.
        for (int i = 0; i < 200; ++i) {
            const bool hero = i % 2 == 0;
            const auto shooter = hero ? projectiles::Shooter::hero(heroes[std::size_t(i) % 4])
                                      : projectiles::Shooter::enemy(monsters[std::size_t(i) % 100]);
            // Turning 0.7 radians per missile spreads the directions all round, each with a
            // horizontal length of 30.
            const float a = float(i) * 0.7f;
            // The starts run diagonally over the course at five heights: missile 100 begins at
            // (-10, 1, -7).
            const projectiles::Vec3 at{-37.0f + 0.27f * float(i), 1.0f + float(i % 5), -37.0f + 0.3f * float(i)};
            launches.push_back({shooter, {at, {30.0f * Det::dsin(a), 2.0f, 30.0f * Det::dcos(a)}}});
        }
        refill();
    }
    // Puts every missile back where it started.
    void refill() {
        // Commands still queued from the last flight are carried out first, so that none is left
        // to run among the new spawns.
        world.apply_commands();
        for (engine::Entity e : missiles) world.despawn(e);
        missiles.clear();
        auto& commands = world.commands();
        const projectiles::MissileValues values{0, 10.0f, 30.0f, 0.5f, 0.0f, {}, 8.0f};
        for (const auto& [shooter, l] : launches)
            missiles.push_back(
                projectiles::spawn_projectile(commands, nullptr, shooter, l[0], l[1], values, 0, 0.5f, 10.0f, 1.0f));
        // The spawns above were only queued; the missiles are in the world from here on.
        world.apply_commands();
        // Hits of the last tick would otherwise pile up from one iteration to the next.
        world.resource_mut<engine::Messages<combat::Hit>>().clear();
        world.resource_mut<engine::Messages<player_state::HurtHero>>().clear();
    }
};

void BM_MissilesFlyOneTick(benchmark::State& state) {
    spdlog::set_level(spdlog::level::warn);
    Air air;
    projectiles::Fly fly;
    // The first tick grows the flight's lists; later ones reuse them.
    fly(air.world);
    std::uint64_t allocations = 0;
    for (auto _ : state) {
        state.PauseTiming();
        air.refill();
        state.ResumeTiming();
        // The count is read close round the flight, because pausing the timer does not pause the
        // counter and refill() has work of its own.
        const std::uint64_t before = bench_allocations();
        fly(air.world);
        allocations += bench_allocations() - before;
    }
    state.counters["missiles"] = 200;
    state.counters["allocations/tick"] = benchmark::Counter(double(allocations) / double(state.iterations()));
    // The total is tested, not the average, so one allocation in any iteration fails the run.
    if (allocations != 0) state.SkipWithError("the missiles' tick allocated");
}
BENCHMARK(BM_MissilesFlyOneTick)->Unit(benchmark::kMicrosecond);

}  // namespace
