// The monsters' two costly steps: a level's monster set-up with ten monster
// families (three tiers each, ten generators and ten placed monsters: every
// folder read and parsed, every model built, the death looks loaded), and
// the generators' tick with 20 generators and four heroes, every generator
// due to make a monster (spot searches against the level collision and the
// bodies of the tick); and the monsters' action and hurt steps of one tick
// for 100 monsters fighting (with the allocations a tick makes).
#include <benchmark/benchmark.h>

#include <cmath>

#include <spdlog/spdlog.h>

#include "engine/engine.hpp"
#include "formats/world/collision.hpp"
#include "formats/world/world.hpp"
#include "game/deaths/deaths.hpp"
#include "game/generators/generators.hpp"
#include "game/level/level.hpp"
#include "game/monsters/monsters.hpp"
#include "game/monsters/steps.hpp"
#include "game/play_camera/play_camera.hpp"
#include "game/player/player.hpp"
#include "game/population/population.hpp"
#include "game/texanim/texanim.hpp"
#include "game/world/world.hpp"
#include "testkit/class_folders.hpp"
#include "testkit/hero_course.hpp"
#include "testkit/level_writer.hpp"
#include "testkit/sample_monsters.hpp"
#include "testkit/temp_dir.hpp"
#include "testkit/world_data_writer.hpp"
#include "testkit/world_writer.hpp"

using namespace wux;

std::uint64_t bench_allocations();

namespace {

// Ten families with their enemy numbers.
const std::array<std::pair<std::uint32_t, const char*>, 10> kFamilies = {{
    {0, "SCO"},
    {1, "TRO"},
    {2, "DEM"},
    {3, "RAT"},
    {4, "GRU"},
    {5, "KNI"},
    {6, "SNA"},
    {7, "SOR"},
    {8, "MUM"},
    {9, "SPI"},
}};

struct SetupFixture {
    testkit::TempDir dir;
    std::filesystem::path folder;
};

const SetupFixture& setup_fixture() {
    static const SetupFixture* f = [] {
        auto* fx = new SetupFixture;
        testkit::GameCopy copy;
        testkit::WorldDataFile wd;
        wd.audio.push_back({.name = "bench", .stream = "bench"});
        wd.cameras.push_back({.id = 0, .value = 0.4f, .tail = {18.0f, 28.0f}});
        testkit::LevelRecord l;
        l.name = "C1";
        for (const auto& [family, name] : kFamilies) {
            testkit::add_monster_family(copy, testkit::family_spec(name, 3));
            // The rats (family 3) need variant 1 to stand for themselves.
            wd.enemies.push_back(testkit::realm_enemy(family, name, family == 3 ? 1 : 0));
        }
        // A level names at most six realm enemies: the other four families
        // come out of containers, whose contents are loaded whatever the level names.
        l.enemies = {0, 1, 2, 3, 4, 5};
        l.monster_slots = 40;
        wd.levels.push_back(l);
        testkit::add_monster_family(copy, testkit::family_spec("DEATH", 2));
        copy.add("WDATA/BENCH.WAD", testkit::world_data_file(wd));
        testkit::RoomLevel room{.half = 60.0f, .items = 0};
        room.populate = [](testkit::PopulationSpec& pop, float) {
            testkit::ItemTypeSpec chest;
            chest.class_code = 2;
            chest.name = "CHEST";
            const auto chest_type = std::uint16_t(pop.types.size());
            pop.types.push_back(chest);
            for (std::size_t i = 0; i < kFamilies.size(); ++i) {
                testkit::ItemTypeSpec gen;
                gen.class_code = 3;
                gen.name = formats::enemy::enemy_name(std::int32_t(kFamilies[i].first)).value();
                gen.floats = {2.0f, 2.0f, 2.0f, 2.0f};
                gen.word_b = 20;
                testkit::ItemTypeSpec one = gen;
                one.class_code = 4;
                const auto t = std::uint16_t(pop.types.size());
                pop.types.push_back(gen);
                pop.types.push_back(one);
                const float x = -45.0f + 10.0f * float(i);
                if (i >= 6) {
                    testkit::PlacementSpec c;
                    c.item_type = chest_type;
                    c.position = {x, 0.0f, -30.0f};
                    c.i16(0, std::int16_t(t + 1));
                    pop.placements.push_back(c);
                    continue;
                }
                testkit::PlacementSpec g;
                g.item_type = t;
                g.position = {x, 0.0f, 30.0f};
                g.i16(0, std::int16_t(1 + i % 3)).i16(2, -1);
                pop.placements.push_back(g);
                testkit::PlacementSpec p;
                p.item_type = std::uint16_t(t + 1);
                p.position = {x, 0.0f, 0.0f};
                p.i16(0, std::int16_t(1 + (i + 1) % 3)).i16(2, -1);
                pop.placements.push_back(p);
            }
        };
        testkit::add_level_files(copy, "levelC1", testkit::room_level(room));
        testkit::add_look_banks(copy);
        fx->folder = fx->dir.path() / "game";
        testkit::write_extracted(fx->folder, copy);
        return fx;
    }();
    return *f;
}

// The ten-family level opened as the game opens it, with its ground; its
// population.
formats::Population open_level(engine::World& world) {
    auto install = install::GameInstall::locate(setup_fixture().folder);
    if (!install) std::abort();
    auto loaded = level::LoadedGame::load(std::move(*install), std::string("levelC1"));
    if (!loaded) std::abort();
    world.insert_resource(std::move(*loaded));
    world.insert_resource(engine::Assets<engine::Mesh>{});
    world.insert_resource(engine::Assets<engine::Image>{});
    world.insert_resource(engine::Assets<level_material::LevelMaterial>{});
    world.insert_resource(deaths::DeathTextures{});
    monsters::load_level_tunings(world);
    auto data = world.resource<level::LoadedGame>().load_current();
    if (!data) std::abort();
    world.insert_resource(
        world::LevelGround{std::make_shared<const formats::LevelCollision>(std::move(data->collision))});
    return std::move(data->population);
}

void BM_LevelSetupTenFamilies(benchmark::State& state) {
    engine::World world;
    const formats::Population population = open_level(world);
    std::size_t models = 0;
    // The set-up's summary line would flood the output.
    const auto level_before = spdlog::get_level();
    spdlog::set_level(spdlog::level::warn);
    for (auto _ : state) {
        world.insert_resource(population::LevelPopulation{"levelC1", population, 0, 1});
        monsters::setup_level(world);
        world.apply_commands();
        models = world.resource<monsters::MonsterLevel>().models.size();
        // The generator entities of this set-up go, as at a level change.
        state.PauseTiming();
        for (engine::Entity e : world.query<const generators::Generator>().entities()) world.commands().despawn(e);
        world.apply_commands();
        state.ResumeTiming();
    }
    spdlog::set_level(level_before);
    state.counters["models"] = double(models);
}
BENCHMARK(BM_LevelSetupTenFamilies)->Unit(benchmark::kMillisecond);

// 20 generators in two rows facing the camera, four heroes among them.
void BM_GeneratorTick20x4(benchmark::State& state) {
    const auto file = formats::WorldFile::parse(testkit::hero_course().world);
    auto collision =
        std::make_shared<const formats::LevelCollision>(std::move(*formats::LevelCollision::create(*file)));
    engine::World world;
    world.insert_resource(world::LevelGround{collision});
    monsters::MonsterLevel level;
    level.tuning = monsters::fixed_tuning(nullptr);
    level.slots = 1000;
    auto bare = std::make_shared<const character::CharacterModel>();
    for (std::int32_t e = 0; e < 10; ++e)
        level.models[{e, 1}] = std::make_shared<const monsters::MonsterModel>(monsters::MonsterModel{bare, {}, {}});
    world.insert_resource(std::move(level));
    // Made in place: gcc 12 at -O3 takes a moved camera's empty own views for unset.
    auto& camera = world.init_resource<play_camera::PlayCamera>();
    camera.rig.target = {-10.0f, 0.0f, 0.0f};
    camera.rig.distance = 80.0f;
    for (int h = 0; h < 4; ++h)
        world.spawn(player::Player::spawned(std::size_t(h), {-20.0f + 6.0f * float(h), 0.0f, -5.0f}, 0.0f, {}));
    std::vector<engine::Entity> gens;
    for (int i = 0; i < 20; ++i) {
        generators::Generator g;
        g.placement = std::uint64_t(i);
        g.enemy = i % 10;
        g.tier = 1;
        g.ai = 7;
        g.hit_points = 10.0f;
        g.position = {-35.0f + 5.0f * float(i % 10), 0.0f, i < 10 ? 5.0f : -25.0f};
        g.heading = i < 10 ? 3.14159265f : 0.0f;
        g.radius = 2.0f;
        g.margin = 6.0f;
        g.max = 255;
        gens.push_back(world.spawn(g));
    }
    generators::TickGenerators tick;
    std::size_t made = 0;
    for (auto _ : state) {
        tick(world);
        world.apply_commands();
        state.PauseTiming();
        // Every generator due again, the monsters of this tick gone.
        for (engine::Entity e : world.query<const monsters::Monster>().entities()) {
            world.commands().despawn(e);
            ++made;
        }
        world.apply_commands();
        for (engine::Entity e : gens) {
            auto* g = world.get_mut<generators::Generator>(e);
            g->wait = 0.0f;
            g->live = 0;
        }
        state.ResumeTiming();
    }
    state.counters["made/tick"] = benchmark::Counter(double(made), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_GeneratorTick20x4)->Unit(benchmark::kMicrosecond);

}  // namespace

// 100 monsters of the ten-family level (its built models, round robin), all
// attacking a hero: every tick each takes the blows it was dealt (each one is
// hit every 90th tick, once in three seconds) and plays its actions,
// landing its blows; their clips run on by one fixed step.
void BM_MonsterActions100(benchmark::State& state) {
    engine::World world;
    world.insert_resource(engine::Messages<monsters::MonsterHit>{});
    world.insert_resource(engine::Messages<projectiles::MonsterShot>{});
    const auto level_before = spdlog::get_level();
    spdlog::set_level(spdlog::level::warn);
    world.insert_resource(population::LevelPopulation{"levelC1", open_level(world), 0, 1});
    monsters::setup_level(world);
    world.apply_commands();
    spdlog::set_level(level_before);

    auto& level = world.resource_mut<monsters::MonsterLevel>();
    std::vector<std::pair<std::int32_t, std::int32_t>> pairs;
    for (const auto& [pair, model] : level.models) {
        if (model && pair.first != 30) pairs.push_back(pair);
    }
    const engine::Entity hero = world.spawn(player::Player::spawned(0, {0.0f, 0.0f, 0.0f}, 0.0f, {}));
    for (int i = 0; i < 100; ++i) {
        monsters::SpawnRequest r;
        r.enemy = pairs[std::size_t(i) % pairs.size()].first;
        r.tier = pairs[std::size_t(i) % pairs.size()].second;
        r.ai = 7;
        r.position = {float(i % 10) * 4.0f, 0.0f, float(i / 10) * 4.0f};
        monsters::spawn_monster(level, r, world.commands());
    }
    world.apply_commands();
    constexpr float kDt = 1.0f / 30.0f;
    const player_state::EnemyScale scale;
    engine::MessageWriter<monsters::MonsterHit> hits(world);
    engine::MessageWriter<projectiles::MonsterShot> shots(world);
    auto& hit_messages = world.resource_mut<engine::Messages<monsters::MonsterHit>>();
    std::uint64_t tick = 0, strikes = 0, ticks = 0, plays = 0;
    std::uint64_t allocations = 0;
    for (auto _ : state) {
        const std::uint64_t before = bench_allocations();
        auto& lvl = world.resource_mut<monsters::MonsterLevel>();
        monsters::ActContext context{kDt, lvl, scale, hits, shots};
        world.query<monsters::Monster, character::Animator>().each(
            [&](engine::Entity e, monsters::Monster& m, character::Animator& a) {
                const std::size_t clip_before = a.clip;
                const float time_before = a.time;
                if ((m.number + tick) % 90 == 0) m.pending_blow = {5.0f, 0x10, {0.3f, 0.0f, 0.4f}};
                monsters::react(m, a);
                monsters::settle_knock(m, kDt);
                bool held = false;
                if (m.action == monsters::kActionHit1 || m.action == monsters::kActionHit2) {
                    held = !monsters::action_finished(m, a, m.action);
                    if (!held) m.action = monsters::kActionReady;
                }
                if (!held) {
                    m.strike = hero;
                    m.request = (m.attacks & 7) == 7 ? monsters::kActionAttack3 : monsters::kActionAttack1;
                    const auto event = monsters::act(e, m, a, std::nullopt, context);
                    if (event == monsters::ActionEvent::Strike || event == monsters::ActionEvent::StrongStrike)
                        ++strikes;
                }
                if (a.clip != clip_before || a.time < time_before) ++plays;
                if (const formats::Action* clip = a.action()) character::advance_clip(a, *clip, kDt);
            });
        allocations += bench_allocations() - before;
        ++tick;
        ++ticks;
        state.PauseTiming();
        hit_messages.clear();
        state.ResumeTiming();
    }
    state.counters["strikes/tick"] = benchmark::Counter(double(strikes) / double(ticks));
    state.counters["allocations/tick"] = benchmark::Counter(double(allocations) / double(ticks));
    state.counters["clips started/tick"] = benchmark::Counter(double(plays) / double(ticks));
}
BENCHMARK(BM_MonsterActions100)->Unit(benchmark::kMicrosecond);
