// One fixed tick of the game's whole schedule, as online play drives it
// (every plug-in in the program entry's order on a headless app, one tick
// per frame): the heroes' course with its lift and door, four heroes
// walking small circles, 100 or 1,024 monsters, 300 items, 200 missiles in
// the air, 20 live blasts and the game camera; with the allocations a tick
// makes once warm, which must be none: the level's set-up made the room of
// every kept list (message queues, the storages and laid-out trees of the
// bodies it can hold), and a body spawned takes the room of one that went
// away.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "engine/app.hpp"
#include "engine/audio/audio.hpp"
#include "engine/render/render.hpp"
#include "engine/time.hpp"
#include "engine/transform.hpp"
#include "engine/window/window.hpp"
#include "formats/detmath.hpp"
#include "game/bootstrap/bootstrap.hpp"
#include "game/character/character.hpp"
#include "bench_items.hpp"
#include "game/effects/effects.hpp"
#include "game/items/items.hpp"
#include "game/level/level.hpp"
#include "game/level_material/level_material.hpp"
#include "game/monsters/monsters.hpp"
#include "game/online/online.hpp"
#include "game/party/party.hpp"
#include "game/player/player.hpp"
#include "game/player_state/player_state.hpp"
#include "game/projectiles/projectiles.hpp"
#include "install/install.hpp"
#include "testkit/class_folders.hpp"
#include "testkit/game_copy.hpp"
#include "testkit/hero_course.hpp"
#include "testkit/hero_pdata.hpp"
#include "testkit/level_writer.hpp"
#include "testkit/sample_cameras.hpp"
#include "testkit/sample_hazards.hpp"
#include "testkit/sample_items.hpp"
#include "testkit/sample_monsters.hpp"
#include "testkit/temp_dir.hpp"

// Counted by the allocation hooks of this benchmark program.
std::uint64_t bench_allocations();

namespace {

using namespace wux;

constexpr char kLevel[] = "levelA1";
constexpr std::size_t kItems = 300;
constexpr std::size_t kMissiles = 200;
constexpr int kBlasts = 20;

install::GameInstall course_install(const std::filesystem::path& dir) {
    testkit::GameCopy copy;
    testkit::LevelFileSet files = testkit::room_level({.props = 0, .items = 0, .anim = false});
    files.world = testkit::hero_course([](testkit::PopulationSpec& p) {
                      testkit::populate_course(p);
                      testkit::populate_course_items(p);
                      testkit::add_course_hazards(p);
                  }).world;
    testkit::add_level_files(copy, kLevel, files);
    testkit::add_characters(copy);
    testkit::add_hero_pdata(copy);
    testkit::add_sample_world_data(copy);
    testkit::add_course_monsters(copy);
    testkit::write_extracted(dir, copy);
    auto install = install::GameInstall::locate(dir);
    if (!install) throw std::runtime_error("the course copy does not open");
    return std::move(*install);
}

struct WholeGame {
    testkit::TempDir dir;
    engine::App app;
    std::uint64_t tick = 0;
    std::vector<std::pair<projectiles::Shooter, std::array<projectiles::Vec3, 2>>> launches;

    explicit WholeGame(std::size_t monster_count) {
        auto loaded = level::LoadedGame::load(course_install(dir.path()), kLevel);
        if (!loaded) throw std::runtime_error(loaded.error());
        party::Party party;
        const std::array<const char*, party::kSlots> classes{"WAR", "VAL", "WIZ", "DWF"};
        for (std::size_t i = 0; i < party::kSlots; ++i)
            party.join(i, player_state::new_member(loaded->install, {classes[i], "BLU"}, fmt::format("BENCH{}", i),
                                                   nullptr, party::Controls{.pad = std::nullopt, .skip_input = true}));
        app.add_plugin(engine::TransformPlugin{})
            .add_plugin(engine::RenderPlugin{})
            .add_plugin(engine::AudioPlugin{.silent = true});
        bootstrap::add_view_modules(app);
        app.insert_resource(std::move(*loaded));
        app.insert_resource(std::move(party));
        app.insert_resource(online::Lockstep{.running = true});
        // The window's drawable size, as the runner writes it before each
        // frame: the frame knows its views and leaves the bodies that none
        // of them sees unposed, as the game does.
        app.insert_resource(engine::Window{.physical_size = {1280, 720}});
        bootstrap::add_game_modules(app, true);
        app.use_manual_clock();
        engine::World& world = app.world();
        world.resource_mut<engine::FixedTime>().set_held(true);
        for (int frame = 0; frame < 20 && world.query<const player::Player>().count() < party::kSlots; ++frame)
            app.update();
        if (world.query<const player::Player>().count() < party::kSlots)
            throw std::runtime_error("the heroes were never spawned on the course");

        // Monsters of the course's first enemy, in rings round the start.
        auto& level = world.resource_mut<monsters::MonsterLevel>();
        if (level.models.empty()) throw std::runtime_error("the course has no monster models");
        monsters::SpawnRequest like;
        like.enemy = level.models.begin()->first.first;
        like.tier = level.models.begin()->first.second;
        level.slots = std::max<std::uint64_t>(level.slots, monster_count + 100);
        // Chasers, side-steppers, wanderers and unaware walkers.
        constexpr std::int16_t kAis[] = {9, 7, 2, 5};
        for (std::size_t i = world.query<const monsters::Monster>().count(), k = 0; i < monster_count; ++i, ++k) {
            const auto [s, c] = Det::dsin_cos(float(k) * 0.37f);
            monsters::SpawnRequest r = like;
            r.ai = kAis[k % 4];
            const float radius = 12.0f + float(k % 8) * 2.5f;
            r.position = {-10.0f + s * radius, 0.0f, -8.0f + c * radius};
            r.yaw = float(k);
            r.awareness = 80.0f;
            monsters::spawn_monster(level, r, world.commands());
        }
        world.apply_commands();
        // The level now holds that many: its room for bodies, as its set-up
        // gives it for the slots it has.
        monsters::make_room_for_bodies(world);
        // Nothing dies in the run: the load stays the same from tick to tick.
        world.query<monsters::Monster>().each([](monsters::Monster& m) { m.hit_points = 1e9f; });

        auto& li = world.resource_mut<items::LevelItems>();
        const items::Rotation identity{1, 0, 0, 0, 1, 0, 0, 0, 1};
        for (std::size_t i = li.items.size(); i < kItems; ++i)
            li.release_as(1000 + i, bench::gold_piece(),
                          {-38.0f + float(i % 20) * 2.9f, 0.0f, -38.0f + float(i / 20 % 20) * 2.9f}, identity, false, 0,
                          0);

        for (int i = 0; i < kBlasts; ++i) {
            effects::Blast b;
            b.at = {-30.0f + float(i % 5) * 9.0f, 0.0f, -30.0f + float(i / 5) * 9.0f};
            b.damage = 1.0f;  // weak: no re-strike time
            b.reach = 6.0f;
            b.duration = 1e9f;  // lives through the run
            b.heroes = effects::kHurtHeroes;
            effects::spawn_blast(world.commands(), nullptr, std::move(b), 0);
        }

        std::vector<engine::Entity> heroes, shooters;
        world.query<const player::Player>().each([&](engine::Entity e, const player::Player&) { heroes.push_back(e); });
        world.query<const monsters::Monster>().each(
            [&](engine::Entity e, const monsters::Monster&) { shooters.push_back(e); });
        for (std::size_t i = 0; i < kMissiles; ++i) {
            const bool hero = i % 2 == 0;
            const auto shooter = hero ? projectiles::Shooter::hero(heroes[i % heroes.size()])
                                      : projectiles::Shooter::enemy(shooters[i % shooters.size()]);
            const float a = float(i) * 0.7f;
            const projectiles::Vec3 at{-37.0f + 0.27f * float(i), 1.0f + float(i % 5), -37.0f + 0.3f * float(i)};
            launches.push_back({shooter, {at, {6.0f * Det::dsin(a), 0.5f, 6.0f * Det::dcos(a)}}});
        }
        refill();
        // Every strike and hit logs its line at info level; printed, they
        // would be what is measured.
        spdlog::set_level(spdlog::level::warn);
    }

    // Missiles that stopped are launched again, so that about 200 fly.
    void refill() {
        engine::World& world = app.world();
        std::size_t flying = world.query<const projectiles::Projectile>().count();
        const projectiles::MissileValues values{0, 10.0f, 6.0f, 0.5f, 0.0f, {}, 0.0f};
        for (std::size_t i = 0; flying < kMissiles && i < launches.size(); ++i, ++flying) {
            const auto& [shooter, l] = launches[(tick + i) % launches.size()];
            projectiles::spawn_projectile(world.commands(), nullptr, shooter, l[0], l[1], values, 0, 0.5f, 10.0f, 1.0f);
        }
        world.apply_commands();
    }

    void step() {
        engine::World& world = app.world();
        ++tick;
        auto& inputs = world.resource_mut<party::Inputs>();
        for (std::size_t i = 0; i < party::kSlots; ++i) {
            const auto [s, c] = Det::dsin_cos(float(tick + i * 40) * 0.05f);
            inputs.slots[i].move = {0.4f * s, 0.4f * c};
            inputs.slots[i].buttons = 0;
        }
        // Nobody falls in the run.
        for (std::size_t i = 0; i < party::kSlots; ++i)
            if (party::Member* m = world.resource_mut<party::Party>().get(i)) m->record.health = 500.0f;
        if (auto* lockstep = world.get_resource_mut<online::Lockstep>()) ++lockstep->tick;
        world.resource_mut<engine::FixedTime>().run_ticks(1);
        app.update();
    }
};

void whole_tick(benchmark::State& state, std::size_t monster_count) {
    // The smoke run under the sanitizers keeps to a hundred.
    const bool small = std::getenv("WUX_BENCH_SMALL") != nullptr;
    WholeGame game(small ? std::min<std::size_t>(monster_count, 100) : monster_count);
    // The heroes' level-up flashes loaded, as the first level-up of each
    // colour would (the weapons bank's blasts are loaded with the level).
    {
        engine::World& w = game.app.world();
        const effects::ModelStores stores{w.resource_mut<engine::Assets<engine::Mesh>>(),
                                          w.resource_mut<engine::Assets<level_material::LevelMaterial>>(),
                                          w.resource_mut<engine::Assets<engine::Image>>()};
        const install::GameInstall& install = w.resource<level::LoadedGame>().install;
        for (const char* flash : {"LEVELUP_YEL", "LEVELUP_BLU", "LEVELUP_RED", "LEVELUP_GRE"})
            w.resource_mut<effects::EffectModels>().effect(flash, install, stores);
    }
    // Past the first ticks, while the lists the systems keep grow and each
    // clip is decoded the first time it plays: a whole circle of the heroes'
    // walk (about 126 ticks), so that every clip of the loop has played.
    for (int i = 0; i < (small ? 5 : 600); ++i) {
        game.step();
        game.refill();
    }
    // Every clip of every body decoded, as the first playing of each would,
    // and of every effect model loaded.
    auto decode = [](const std::shared_ptr<const formats::Atree>& clips,
                     const std::shared_ptr<character::TrackCache>& cache,
                     const std::vector<std::optional<std::uint32_t>>& bones) {
        if (!clips || !cache || !cache->serves(clips, bones)) return;
        for (std::size_t clip = 0; clip < clips->actions.size(); ++clip) cache->get(clips, bones, clip);
    };
    game.app.world().query<const character::Animator>().each(
        [&](const character::Animator& a) { decode(a.clips, a.track_cache, a.clip_bones); });
    {
        const auto& models = game.app.world().resource<effects::EffectModels>();
        auto decode_all = [&](const auto& map) {
            for (const auto& [name, effect] : map)
                if (effect && effect->model)
                    decode(effect->model->clips, effect->model->track_cache, effect->model->clip_bones);
        };
        decode_all(models.weapons);
        decode_all(models.folders);
        decode_all(models.named);
    }
    // The newest body (a character: a monster's missile, an effect; the
    // bench's own missiles have none), by spawn serial.
    auto newest_body = [&game] {
        engine::World& w = game.app.world();
        std::uint64_t newest = 0;
        w.query<const character::Animator>().each(
            [&](engine::Entity e, const character::Animator&) { newest = std::max(newest, w.spawn_serial(e)); });
        return newest;
    };
    std::uint64_t allocations = 0, bodies = 0, body_allocations = 0, quiet = 0, quiet_allocating = 0;
    for (auto _ : state) {
        state.PauseTiming();
        game.refill();
        const std::uint64_t newest = newest_body();
        state.ResumeTiming();
        const std::uint64_t before = bench_allocations();
        game.step();
        const std::uint64_t made = bench_allocations() - before;
        state.PauseTiming();
        allocations += made;
        // A new body takes the room of a despawned one's animator and child
        // lists, and its tree is laid out in the node list of a tree that
        // went away; both kinds of tick are counted apart, to tell which
        // one allocated.
        if (newest_body() > newest) {
            ++bodies;
            body_allocations += made;
        } else {
            ++quiet;
            quiet_allocating += made != 0;
        }
        state.ResumeTiming();
    }
    engine::World& world = game.app.world();
    state.counters["allocations/tick"] = benchmark::Counter(double(allocations) / double(state.iterations()));
    state.counters["bodies/tick"] = benchmark::Counter(double(bodies) / double(state.iterations()));
    state.counters["allocations/body tick"] =
        benchmark::Counter(double(body_allocations) / double(bodies ? bodies : 1));
    state.counters["allocating/quiet tick"] = benchmark::Counter(double(quiet_allocating) / double(quiet ? quiet : 1));
    // The smoke run is not warmed. The short runs that size the iterations
    // build a game of their own and warm it as this one: they are checked
    // the same.
    if (!small && quiet_allocating > 0) state.SkipWithError("a warm tick that spawns no body allocates");
    if (!small && body_allocations > 0) state.SkipWithError("a warm tick that spawns a body allocates");
    state.counters["monsters"] = double(world.query<const monsters::Monster>().count());
    state.counters["items"] = double(world.resource<items::LevelItems>().items.size());
    state.counters["missiles"] = double(world.query<const projectiles::Projectile>().count());
    state.counters["blasts"] = double(world.query<const effects::Blast>().count());
}

void BM_WholeTick100(benchmark::State& state) { whole_tick(state, 100); }
BENCHMARK(BM_WholeTick100)->Unit(benchmark::kMicrosecond);

void BM_WholeTick1024(benchmark::State& state) { whole_tick(state, 1024); }
BENCHMARK(BM_WholeTick1024)->Unit(benchmark::kMicrosecond);

}  // namespace
