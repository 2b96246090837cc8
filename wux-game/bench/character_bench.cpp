// Posing one frame: 4 heroes and 100 other characters of about twenty nodes
// each, a quarter of them in a cross-fade, with the allocations a frame makes;
// the copies of one model either in step (seven clocks to a clip) or each on
// a clock of its own.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <new>

#include "engine/engine.hpp"
#include "game/character/character.hpp"
#include "game/level_material/level_material.hpp"
#include "testkit/class_folders.hpp"
#include "testkit/game_copy.hpp"
#include "testkit/temp_dir.hpp"

namespace {

// Each thread counts in a slot of its own, on a cache line of its own: one
// counter that every thread bumped made the work pool's threads, which
// allocate at once while a level is built, queue for its line. Threads past
// the last slot share that one, and there count with an atomic add.
struct alignas(64) AllocationSlot {
    std::atomic<std::uint64_t> count{0};
};
constexpr std::size_t kAllocationSlots = 256;
AllocationSlot allocation_slots[kAllocationSlots];
std::atomic<std::size_t> allocation_slots_taken{0};
thread_local AllocationSlot* own_slot = nullptr;

void count_allocation() noexcept {
    if (!own_slot) {
        const std::size_t i = allocation_slots_taken.fetch_add(1, std::memory_order_relaxed);
        own_slot = &allocation_slots[std::min(i, kAllocationSlots - 1)];
    }
    if (own_slot == &allocation_slots[kAllocationSlots - 1]) {
        own_slot->count.fetch_add(1, std::memory_order_relaxed);
    } else {
        // Only this thread writes here: no read-modify-write needed.
        own_slot->count.store(own_slot->count.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }
}

}  // namespace

// The allocations of the whole benchmark program so far (every thread's,
// those of threads that have ended too), for the other benchmarks of this
// program.
std::uint64_t bench_allocations() {
    const std::size_t used = std::min(allocation_slots_taken.load(), kAllocationSlots);
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < used; ++i) sum += allocation_slots[i].count.load(std::memory_order_acquire);
    return sum;
}

// Counts every allocation of the benchmark program. Every plain form of new
// and delete is replaced, so that none pairs with a library's own.
namespace {
void* counted(std::size_t size) noexcept {
    count_allocation();
    return std::malloc(size ? size : 1);
}
void* counted_or_throw(std::size_t size) {
    if (void* p = counted(size)) return p;
    throw std::bad_alloc();
}
}  // namespace
void* operator new(std::size_t size) { return counted_or_throw(size); }
void* operator new[](std::size_t size) { return counted_or_throw(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return counted(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return counted(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

using namespace wux;
using namespace wux::engine;

struct Scene {
    testkit::TempDir dir;
    App app;
    std::vector<Entity> roots;

    explicit Scene(bool in_step = true) {
        testkit::GameCopy copy = testkit::GameCopy().level("levelA1");
        testkit::add_class_folders(copy);
        auto game = install::GameInstall::locate(testkit::write_extracted(dir.path(), copy));
        app.init_asset<Mesh>().init_asset<Image>().init_asset<level_material::LevelMaterial>();
        app.add_plugin(character::CharacterPlugin{});
        auto& clock = app.use_manual_clock();
        app.update();
        World& w = app.world();
        auto build = [&](std::string_view code) {
            auto data = character::load_player(*game, code, "BLU");
            return std::make_shared<const character::CharacterModel>(character::CharacterModel::build(
                *data, w.resource_mut<Assets<Mesh>>(), w.resource_mut<Assets<level_material::LevelMaterial>>(),
                w.resource_mut<Assets<Image>>()));
        };
        std::vector<std::shared_ptr<const character::CharacterModel>> heroes = {build("WAR"), build("VAL"),
                                                                                build("WIZ"), build("DWF")};
        auto crowd = build("KNI");
        for (int i = 0; i < 104; ++i) {
            const auto& model = i < 4 ? heroes[std::size_t(i)] : crowd;
            roots.push_back(character::CharacterModel::spawn(
                model, Transform::from_translation({float(i % 10) * 3, 0, float(i / 10) * 3}), w.commands()));
        }
        w.apply_commands();
        const char* clips[] = {"WALK1", "RUN1", "IDLE1", "ATTQUICK1"};
        for (std::size_t i = 0; i < roots.size(); ++i) {
            auto& a = *w.get_mut<character::Animator>(roots[i]);
            a.play_blended(clips[i % 4], 0.0f);
            a.time = in_step ? float(i % 7) : float(i) * 0.137f;
        }
        clock.advance(std::chrono::milliseconds(16));
        app.update();
        // A quarter fade into another clip over a long time: their blends stay active.
        for (std::size_t i = 0; i < roots.size(); i += 4) {
            w.get_mut<character::Animator>(roots[i])->play_blended("VICTORY", 1000.0f);
        }
        character::animate(w);
    }
};

void pose_frames(benchmark::State& state, bool in_step) {
    Scene scene(in_step);
    World& w = scene.app.world();
    std::size_t nodes = 0;
    for (Entity e : scene.roots) nodes += w.get<character::Animator>(e)->nodes.size();
    const std::uint64_t before = bench_allocations();
    for (auto _ : state) character::animate(w);
    state.counters["allocs_per_frame"] =
        benchmark::Counter(double(bench_allocations() - before) / double(state.iterations()));
    state.counters["characters"] = double(scene.roots.size());
    state.counters["nodes"] = double(nodes);
    state.counters["nodes_per_s"] = benchmark::Counter(double(nodes), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_PoseFrame(benchmark::State& state) { pose_frames(state, true); }
BENCHMARK(BM_PoseFrame)->Unit(benchmark::kMicrosecond);

void BM_PoseFrameOutOfStep(benchmark::State& state) { pose_frames(state, false); }
BENCHMARK(BM_PoseFrameOutOfStep)->Unit(benchmark::kMicrosecond);

}  // namespace
