// One frame of particles: 50 level emitters kept at their full 512
// particles, simulated and their meshes rebuilt, with the allocations a
// frame makes (there should be none).
#include <benchmark/benchmark.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/render/camera.hpp"
#include "engine/time.hpp"
#include "engine/transform.hpp"
#include "formats/models/psys.hpp"
#include "game/camera/camera.hpp"
#include "game/particles/particles.hpp"
#include "testkit/sample_particles.hpp"

// Counted by the allocation hooks of this benchmark program.
std::uint64_t bench_allocations();

namespace {

using namespace wux;

constexpr int kEmitters = 50;
constexpr double kFrame = 1.0 / 60.0;

formats::ParticleRecord full_record() {
    // Ten seconds of life at 100 a second: always more owed than the 512 kept.
    return formats::ParticleRecord::parse(
        testkit::particle_bytes({.kind = 0,
                                 .id = 'f',
                                 .flags = particles::kFlagLife | particles::kFlagRate | particles::kFlagExtent,
                                 .life = 10.0f,
                                 .extent = {2.0f, 2.0f, 2.0f},
                                 .rate = 100.0f}));
}

struct Scene {
    engine::World w;
    std::vector<engine::AssetEvent<engine::Mesh>> events;

    Scene() {
        w.init_resource<engine::VirtualTime>();
        w.init_resource<engine::Assets<engine::Mesh>>();
        w.init_resource<engine::Assets<level_material::LevelMaterial>>();
        engine::Transform eye = engine::Transform::from_translation({0, 5, 30});
        engine::spawn_spatial(w, eye, camera::FlyCamera{}, engine::Camera{});
        const std::vector<formats::ParticleRecord> records = {full_record()};
        std::vector<std::pair<std::string, glm::vec3>> points;
        for (int i = 0; i < kEmitters; ++i)
            points.emplace_back("benchPSYSf", glm::vec3(float(i % 10) * 4.0f, 0.0f, float(i / 10) * 4.0f));
        particles::spawn_emitters(records, points, {}, w.commands(), w.resource_mut<engine::Assets<engine::Mesh>>(),
                                  w.resource_mut<engine::Assets<level_material::LevelMaterial>>());
        w.apply_commands();
        // Fill every emitter: 10 particles a 0.1 s frame.
        for (int i = 0; i < 60; ++i) frame(0.1);
    }

    void frame(double seconds) {
        w.resource_mut<engine::VirtualTime>().advance_by(engine::from_secs(seconds));
        particles::simulate(w);
        w.apply_commands();
        // What the engine does with the change events each frame.
        events.clear();
        w.resource_mut<engine::Assets<engine::Mesh>>().maintain(events);
    }

    std::size_t particles() {
        std::size_t n = 0;
        w.query<const particles::Emitter>().each([&](const particles::Emitter& e) { n += e.particles.size(); });
        return n;
    }
};

void BM_ParticleFrame(benchmark::State& state) {
    Scene scene;
    const std::size_t full = scene.particles();
    const std::uint64_t before = bench_allocations();
    for (auto _ : state) scene.frame(kFrame);
    const double allocations = double(bench_allocations() - before) / double(state.iterations());
    state.counters["allocs_per_frame"] = benchmark::Counter(allocations);
    state.counters["particles"] = double(full);
    state.counters["particles_per_s"] = benchmark::Counter(double(full), benchmark::Counter::kIsIterationInvariantRate);
    if (full != std::size_t(kEmitters) * particles::kMaxParticles) state.SkipWithError("emitters not full");
    if (allocations > 0.0) state.SkipWithError("a particle frame allocates");
}

}  // namespace

BENCHMARK(BM_ParticleFrame)->Unit(benchmark::kMicrosecond);
