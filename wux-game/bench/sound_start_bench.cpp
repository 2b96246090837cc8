// A fight's sounds on the game's side, frame by frame: a placed blow and an
// unplaced pick-up sound asked for every frame, each built from its bank
// call, spawned, started on the (silent) output and, finished, despawned.
// Once the first sounds have finished, a frame allocates nothing: the calls
// are built once and each sound plays on a finished sink's stream, source
// and controls.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "engine/audio.hpp"
#include "engine/messages.hpp"
#include "game/audio/sound.hpp"
#include "game/level/level.hpp"
#include "game/options/options.hpp"
#include "install/install.hpp"
#include "testkit/game_copy.hpp"
#include "testkit/sample_audio.hpp"
#include "testkit/temp_dir.hpp"

std::uint64_t bench_allocations();

using namespace wux;

namespace {

constexpr int kWarmFrames = 30;

void BM_FightSoundsFrame(benchmark::State& state) {
    testkit::TempDir dir;
    testkit::GameCopy copy;
    copy.level("levelA1");
    testkit::add_sample_audio(copy);
    const std::filesystem::path root = testkit::write_extracted(dir.path(), copy);
    engine::App app;
    app.add_plugin(engine::AudioPlugin{.silent = true});
    app.insert_resource(
        level::LoadedGame{install::GameInstall::locate(root).value(), {level::LevelSummary{"levelA1"}}, {}, 0});
    app.insert_resource(options::GameOptions{});
    app.add_plugin(audio::GameAudioPlugin{});
    // No fixed loop here: messages are let go of every frame, as the game's
    // ticking frames do.
    app.world().resource_mut<engine::MessageRegistry>().fixed_loop = false;
    app.update();

    std::uint64_t frame = 0;
    auto step = [&] {
        engine::World& w = app.world();
        const float x = float(frame++ % 64);
        engine::MessageWriter<audio::PlaySoundAt>(w).write(
            audio::PlaySoundAt::panned("S_WEAPONHITWOOD", {x, 0.0f, 2.0f}));
        engine::MessageWriter<audio::PlaySound>(w).write(audio::PlaySound{"S_PICKUPKEY"});
        app.update();
    };
    for (int i = 0; i < kWarmFrames; ++i) step();
    const std::uint64_t before = bench_allocations();
    for (auto _ : state) step();
    const std::uint64_t allocations = bench_allocations() - before;
    state.counters["allocations/frame"] = benchmark::Counter(double(allocations) / double(state.iterations()));
    state.counters["sounds/frame"] = benchmark::Counter(2.0);
    if (allocations != 0) state.SkipWithError("a frame of fight sounds allocated");
}
BENCHMARK(BM_FightSoundsFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
