/*
 * Times bulk spawning, despawning, component iteration and messaging, each iteration handling
 * kEntities items so the rates compare per item. The spawn, despawn and query benchmarks build
 * their worlds through one helper, and the two iteration loops do the same arithmetic, once
 * through a World query and once over plain vectors. The ratio benchmark runs both loops back to
 * back, so the vector loop serves as the baseline for the query.
 */
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "bench_components.hpp"
#include "engine/engine.hpp"

using namespace wux::engine;
using namespace wux::engine::bench;

namespace {

// Handles are collected only when `out` is given; despawning needs them, the other callers don't.
void fill(World& w, std::vector<Entity>* out = nullptr) {
    for (int i = 0; i < kEntities; ++i) {
        Entity e = w.spawn(Position{float(i), 0, 0}, Velocity{1, 2, 3});
        if (out) out->push_back(e);
    }
}

void BM_Spawn(benchmark::State& state) {
    for (auto _ : state) {
        // Built and destroyed within the iteration, so the teardown of the full world counts in
        // the spawn time.
        World w;
        fill(w);
        benchmark::DoNotOptimize(w.entity_count());
    }
    state.SetItemsProcessed(state.iterations() * kEntities);
}
BENCHMARK(BM_Spawn)->Unit(benchmark::kMillisecond);

void BM_Despawn(benchmark::State& state) {
    for (auto _ : state) {
        // Filling is kept off the clock, but `w` and `es` are destroyed after timing resumes, so
        // their teardown is measured.
        state.PauseTiming();
        World w;
        std::vector<Entity> es;
        fill(w, &es);
        state.ResumeTiming();
        for (Entity e : es) w.despawn(e);
        benchmark::DoNotOptimize(w.entity_count());
    }
    state.SetItemsProcessed(state.iterations() * kEntities);
}
BENCHMARK(BM_Despawn)->Unit(benchmark::kMillisecond);

void integrate(World& w) {
    w.query<Position, const Velocity>().each([](Position& p, const Velocity& v) {
        p.x += v.x;
        p.y += v.y;
        p.z += v.z;
    });
}

// `vs` must be at least as long as `ps`: only the length of `ps` bounds the loop.
void integrate_vectors(std::vector<Position>& ps, const std::vector<Velocity>& vs) {
    for (std::size_t i = 0; i < ps.size(); ++i) {
        ps[i].x += vs[i].x;
        ps[i].y += vs[i].y;
        ps[i].z += vs[i].z;
    }
}

void BM_QueryIterate(benchmark::State& state) {
    World w;
    fill(w);
    for (auto _ : state) {
        integrate(w);
        // Makes the compiler treat the written positions as observed, so it can't drop the stores.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kEntities);
}
BENCHMARK(BM_QueryIterate)->Unit(benchmark::kMicrosecond);

void BM_VectorIterate(benchmark::State& state) {
    std::vector<Position> ps(kEntities);
    std::vector<Velocity> vs(kEntities, Velocity{1, 2, 3});
    for (auto _ : state) {
        integrate_vectors(ps, vs);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kEntities);
}
BENCHMARK(BM_VectorIterate)->Unit(benchmark::kMicrosecond);

// Both loops timed in the same run, alternating; `ratio` is query time over
// vector time (the target is at most 2).
void BM_QueryVsVectorRatio(benchmark::State& state) {
    World w;
    fill(w);
    std::vector<Position> ps(kEntities);
    std::vector<Velocity> vs(kEntities, Velocity{1, 2, 3});
    using clock = std::chrono::steady_clock;
    // Totals over all iterations: 300 us of query against 200 us of vector gives a ratio of 1.5.
    clock::duration query{0}, plain{0};
    for (auto _ : state) {
        auto t0 = clock::now();
        integrate(w);
        benchmark::ClobberMemory();
        auto t1 = clock::now();
        integrate_vectors(ps, vs);
        benchmark::ClobberMemory();
        auto t2 = clock::now();
        query += t1 - t0;
        plain += t2 - t1;
    }
    state.counters["ratio"] = double(query.count()) / double(plain.count() ? plain.count() : 1);
}
BENCHMARK(BM_QueryVsVectorRatio)->Unit(benchmark::kMicrosecond);

struct Hit {
    std::uint32_t target;
    float amount;
};

void BM_Messages(benchmark::State& state) {
    World w;
    register_message<Hit>(w);
    MessageReader<Hit> reader;
    for (auto _ : state) {
        MessageWriter<Hit> writer(w);
        for (int i = 0; i < kEntities; ++i) writer.write(Hit{std::uint32_t(i), 1.0f});
        // Adding 100,000 ones stays exact in a float, being far below 2^24.
        float sum = 0;
        for (const Hit& h : reader.read(w)) sum += h.amount;
        benchmark::DoNotOptimize(sum);
        w.resource_mut<Messages<Hit>>().update();
    }
    state.SetItemsProcessed(state.iterations() * kEntities);
}
BENCHMARK(BM_Messages)->Unit(benchmark::kMicrosecond);

}  // namespace
