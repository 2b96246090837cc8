// Placement and visibility of many skeletons, as the game's tick has them: each
// frame every root moves and propagation runs, then every bone takes a new
// pose and propagation and visibility run again. A skeleton is a root, a
// chain-and-branch of bones and a rigid part under each bone.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "engine/engine.hpp"

using namespace wux::engine;

namespace {

constexpr int kBones = 17;

struct Bone {
    int n = 0;
};

struct Skeletons {
    App app;
    std::vector<Entity> roots;
    std::vector<Entity> bones;
    std::vector<Entity> loose;  // entities with neither parent nor children
    float frame = 0.0f;

    // With riders: 500 loose entities move with the roots, and after the
    // first propagation four roots move again and propagation runs once more
    // (the game's fixed tick runs it after the movers and after the riders).
    explicit Skeletons(int count, bool riders = false) {
        app.use_manual_clock();
        World& w = app.world();
        for (int k = 0; k < count; ++k) {
            const Entity root = spawn_spatial(w, Transform::from_translation({float(k % 32), 0.0f, float(k / 32)}));
            roots.push_back(root);
            std::vector<Entity> own;
            for (int b = 0; b < kBones; ++b) {
                const Entity bone = spawn_spatial(w, Transform::from_translation({0.0f, 0.3f, 0.0f}), Bone{b});
                // Spine first, then limbs branching off it.
                w.set_parent(bone, b == 0 ? root : own[b < 6 ? b - 1 : (b - 6) / 3 + 1]);
                const Entity part = spawn_spatial(w, Transform::from_translation({0.0f, 0.1f, 0.05f}));
                w.set_parent(part, bone);
                own.push_back(bone);
                bones.push_back(bone);
            }
        }
        // Roots move (the fixed tick), then bones take their pose (the frame).
        if (riders) {
            for (int k = 0; k < 500; ++k)
                loose.push_back(spawn_spatial(w, Transform::from_translation({0.0f, 0.0f, 0.0f})));
            app.add_systems(Update,
                            chain(system("move", [this](World& world) { move(world); }), transform_propagation(),
                                  system("ride", [this](World& world) { ride(world); }), transform_propagation(),
                                  system("pose", [this](World& world) { pose(world); })));
        } else {
            app.add_systems(Update,
                            chain(system("move", [this](World& world) { move(world); }), transform_propagation(),
                                  system("pose", [this](World& world) { pose(world); })));
        }
        app.add_plugin(TransformPlugin{});
        app.update();
    }

    void move(World& w) {
        frame += 1.0f;
        for (std::size_t k = 0; k < roots.size(); ++k) w.get_mut<Transform>(roots[k])->translation.x += 0.01f;
        for (Entity e : loose) w.get_mut<Transform>(e)->translation.z += 0.01f;
    }
    void ride(World& w) {
        for (std::size_t k = 0; k < 4 && k < roots.size(); ++k) w.get_mut<Transform>(roots[k])->translation.y += 0.01f;
    }
    void pose(World& w) {
        const float a = 0.01f * frame;
        for (Entity bone : bones) {
            Transform* t = w.get_mut<Transform>(bone);
            t->rotation = glm::normalize(glm::quat(1.0f, a, 0.5f * a, 0.0f));
        }
    }
};

void skeleton_frame(benchmark::State& state) {
    Skeletons s(int(state.range(0)));
    for (auto _ : state) s.app.update();
    state.counters["nodes"] = double(s.bones.size() * 2 + s.roots.size());
}

void BM_SkeletonFrame(benchmark::State& state) { skeleton_frame(state); }
BENCHMARK(BM_SkeletonFrame)->Arg(100)->Arg(1024)->Unit(benchmark::kMicrosecond);

// The same frame with 500 loose movers and a second propagation after four
// riders moved: what the later run costs when little changed since the first.
void BM_SkeletonFrameWithRiders(benchmark::State& state) {
    Skeletons s(int(state.range(0)), true);
    for (auto _ : state) s.app.update();
    state.counters["nodes"] = double(s.bones.size() * 2 + s.roots.size() + s.loose.size());
}
BENCHMARK(BM_SkeletonFrameWithRiders)->Arg(1024)->Unit(benchmark::kMicrosecond);

// The same skeletons standing still: what a frame costs when nothing moved.
void BM_SkeletonsAtRest(benchmark::State& state) {
    App app;
    app.use_manual_clock();
    app.add_plugin(TransformPlugin{});
    World& w = app.world();
    for (int k = 0; k < int(state.range(0)); ++k) {
        Entity parent = spawn_spatial(w, Transform{});
        for (int b = 0; b < 2 * kBones; ++b) {
            const Entity bone = spawn_spatial(w, Transform::from_translation({0.0f, 0.3f, 0.0f}));
            w.set_parent(bone, parent);
            if (b % 2 == 0) parent = bone;
        }
    }
    app.update();
    for (auto _ : state) app.update();
}
BENCHMARK(BM_SkeletonsAtRest)->Arg(1024)->Unit(benchmark::kMicrosecond);

}  // namespace
