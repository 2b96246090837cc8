// Collision queries on a synthetic level: bumpy terrain in chunks of 16x16
// quads (one node each) with a square pillar every ten quads. Size 40 gives
// about 3 500 triangles, size 150 about 50 000.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <vector>

#include "formats/world/collision.hpp"
#include "formats/detmath.hpp"
#include "formats/world/world.hpp"
#include "testkit/bumpy_terrain.hpp"

using namespace wux;
using namespace wux::formats;

namespace {

// Times five kinds of query against a LevelCollision built from generated terrain. A benchmark's
// argument is the level size: run passes it to level, which builds a Level through make_level on
// first use and keeps it for later calls. When parsing or creation fails, collision stays null and
// spots stays empty, so run has to check the pointer before it picks a spot. It then hands the
// query body the collision, a start position and the running number n, from which step derives the
// motion.
struct Level {
    std::unique_ptr<LevelCollision> collision;
    std::vector<Vec3> spots;  // positions on the terrain
    std::size_t triangles = 0;
};

Level make_level(int size) {
    constexpr float kQuad = testkit::kBumpyQuad;
    const testkit::WorldImage image = testkit::bumpy_terrain(size);
    Level level;
    const auto file = WorldFile::parse(image.bytes);
    if (!file.ok()) return level;
    level.triangles = file->collision.triangles.size();
    auto lc = LevelCollision::create(file.value());
    if (!lc.ok()) return level;
    level.collision = std::make_unique<LevelCollision>(std::move(lc.value()));
    XorShift32 rng{2024};
    // The random quotient runs from 0 to 0.9999, so with 4 taken off the side and 2 added back, x
    // and z stay between 2 and size * kQuad - 2.
    const float extent = float(size) * kQuad - 4.0f;
    for (int i = 0; i < 256; ++i) {
        const float x = 2.0f + float(rng.next() % 10000) / 10000.0f * extent;
        const float z = 2.0f + float(rng.next() % 10000) / 10000.0f * extent;
        level.spots.push_back({x, 0.2f, z});
    }
    return level;
}

const Level& level(int size) {
    // std::map leaves its elements in place when others are added, so a reference returned for
    // size 40 stays valid once size 150 is built.
    static std::map<int, Level> levels;
    auto it = levels.find(size);
    if (it == levels.end()) it = levels.emplace(size, make_level(size)).first;
    return it->second;
}

// The motion of the n-th query: 0.4 units in one of eight directions.
Vec3 step(std::size_t n) {
    // 0.28 on both axes gives a length of about 0.396, close to the straight directions.
    static const Vec3 dirs[8] = {{0.4f, 0, 0},  {0.28f, 0, 0.28f},   {0, 0, 0.4f},  {-0.28f, 0, 0.28f},
                                 {-0.4f, 0, 0}, {-0.28f, 0, -0.28f}, {0, 0, -0.4f}, {0.28f, 0, -0.28f}};
    return dirs[n % 8];
}

template <class Fn>
void run(benchmark::State& state, Fn fn) {
    const Level& l = level(int(state.range(0)));
    if (!l.collision) {
        state.SkipWithError("level did not build");
        return;
    }
    std::size_t n = 0;
    for (auto _ : state) {
        // The 256 spots are a multiple of the 8 directions, so n = 3 and n = 259 give the same
        // spot and motion: the load is 256 queries repeated.
        fn(*l.collision, l.spots[n % l.spots.size()], n);
        ++n;
    }
    state.SetItemsProcessed(std::int64_t(n));
    state.counters["triangles"] = double(l.triangles);
}

void BM_MovePlayer(benchmark::State& state) {
    const PlayerCollision body{1.0f, 2.0f, 4.0f, 1.0f};
    run(state, [&](const LevelCollision& lc, Vec3 p, std::size_t n) {
        // Made anew for each query, so no floor state carries over from the previous, unrelated
        // spot.
        FloorMemory g{1, 0, p.y};
        benchmark::DoNotOptimize(lc.move_player(p, step(n), body, g));
    });
}

void BM_MoveActor(benchmark::State& state) {
    const MoveParams params{0.6f, 1.5f, 2.5f, 0.4f, 0.7f};
    run(state, [&](const LevelCollision& lc, Vec3 p, std::size_t n) {
        benchmark::DoNotOptimize(lc.move_actor(p, step(n), params));
    });
}

void BM_WallCast(benchmark::State& state) {
    run(state, [](const LevelCollision& lc, Vec3 p, std::size_t n) {
        const Vec3 from = p + Vec3(0, 1, 0);
        benchmark::DoNotOptimize(lc.wall(from, from + step(n) * 10.0f, 1.0f));
    });
}

void BM_FloorProbe(benchmark::State& state) {
    run(state, [](const LevelCollision& lc, Vec3 p, std::size_t) {
        benchmark::DoNotOptimize(lc.floor_probe(p, 3.0f, -3.0f, 0.5f, 2));
    });
}

void BM_LongCast(benchmark::State& state) {
    // A line of sight across a quarter of the level.
    run(state, [](const LevelCollision& lc, Vec3 p, std::size_t n) {
        const Vec3 from = p + Vec3(0, 1.5f, 0);
        // About 16 units at either level size, against 4 in BM_WallCast.
        benchmark::DoNotOptimize(lc.cast(from, from + step(n) * 40.0f, Query::walls(0.3f)));
    });
}

}  // namespace

BENCHMARK(BM_MovePlayer)->Arg(40)->Arg(150);
BENCHMARK(BM_MoveActor)->Arg(40)->Arg(150);
BENCHMARK(BM_WallCast)->Arg(40)->Arg(150);
BENCHMARK(BM_FloorProbe)->Arg(40)->Arg(150);
BENCHMARK(BM_LongCast)->Arg(40)->Arg(150);
