// The engine's share of a level change, in one frame of a headless app: a
// system queues the despawn of the old level (plain meshes, and group
// entities whose meshes are their children) and the spawn of a new one of
// the same shape, with its meshes, pictures and materials added to their
// stores; then the commands are applied, the stores' maintenance frees the
// old level's assets, and transform propagation and visibility see a level
// in which every entity is new. The game's own building of the level is not
// here: only what the engine does with it.
//
// With the allocation counter preloaded (LD_PRELOAD=.../libwux-alloc-count.so)
// the `allocs` counter gives the main thread's allocations per frame.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstdint>
#include <vector>

#include "engine/engine.hpp"
#include "engine/render/render.hpp"

using namespace wux::engine;

namespace {

// As a level of the game has them.
constexpr int kPlainMeshes = 170;
constexpr int kGroups = 20;
constexpr int kGroupChildren = 2;
constexpr int kImages = 406;
constexpr int kMaterials = 200;
constexpr int kStaying = 60;  // the player, cameras, the interface: not the level's

struct LevelPart {};
struct Group {
    int id = 0;
};
struct Prewarmed {};

// A material holding its pictures, as the game's level materials do.
struct PictureMaterial {
    Handle<Image> texture;
    Handle<Image> detail;
};

struct ChangeLevel {
    bool pending = false;
};

Mesh small_mesh(int k) {
    Mesh m;
    const float f = float(k % 17);
    m.positions = {{f, 0, 0}, {f + 1, 0, 0}, {f, 1, 0}, {f + 1, 1, 0}};
    m.normals.assign(4, {0, 0, 1});
    m.uv0 = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    m.indices = {0, 1, 2, 2, 1, 3};
    return m;
}

void change_level(World& world) {
    if (!world.resource<ChangeLevel>().pending) return;
    world.resource_mut<ChangeLevel>().pending = false;
    Commands& commands = world.commands();
    world.query<const LevelPart>().each([&](Entity e, const LevelPart&) { commands.despawn(e); });

    auto& images = world.resource_mut<Assets<Image>>();
    auto& materials = world.resource_mut<Assets<PictureMaterial>>();
    auto& meshes = world.resource_mut<Assets<Mesh>>();
    std::vector<Handle<Image>> pictures;
    pictures.reserve(kImages);
    for (int k = 0; k < kImages; ++k) pictures.push_back(images.add(Image::solid(4, 4, {255, 255, 255, 255})));
    std::vector<Handle<PictureMaterial>> looks;
    looks.reserve(kMaterials);
    for (int k = 0; k < kMaterials; ++k) {
        looks.push_back(materials.add(PictureMaterial{pictures[std::size_t(k * 2)], pictures[std::size_t(k * 2 + 1)]}));
    }
    int mesh = 0;
    for (int k = 0; k < kPlainMeshes; ++k, ++mesh) {
        spawn_spatial(commands, Transform{}, Mesh3d{meshes.add(small_mesh(mesh))},
                      MeshMaterial<PictureMaterial>{looks[std::size_t(mesh % kMaterials)]}, LevelPart{}, Prewarmed{});
    }
    for (int g = 0; g < kGroups; ++g) {
        const Entity group =
            spawn_spatial(commands, Transform::from_translation({float(g), 0, 0}), Group{g}, LevelPart{});
        for (int c = 0; c < kGroupChildren; ++c, ++mesh) {
            const Entity child = spawn_spatial(commands, Transform{}, Mesh3d{meshes.add(small_mesh(mesh))},
                                               MeshMaterial<PictureMaterial>{looks[std::size_t(mesh % kMaterials)]});
            commands.set_parent(child, group);
        }
    }
}

std::uint64_t (*allocation_count())() {
    static auto* const f = reinterpret_cast<std::uint64_t (*)()>(dlsym(RTLD_DEFAULT, "wux_allocation_count"));
    return f;
}

void BM_LevelChangeFrame(benchmark::State& state) {
    App app;
    app.use_manual_clock();
    app.set_fixed_loop(false);
    app.add_plugin(TransformPlugin{});
    app.init_asset<Mesh>().init_asset<Image>().init_asset<PictureMaterial>();
    app.insert_resource(ChangeLevel{true});
    app.add_systems(Update, system<change_level>());
    World& w = app.world();
    for (int k = 0; k < kStaying; ++k) spawn_spatial(w, Transform::from_translation({0, float(k), 0}));
    app.update();  // the first level
    std::uint64_t allocations = 0;
    for (auto _ : state) {
        w.resource_mut<ChangeLevel>().pending = true;
        const std::uint64_t before = allocation_count() ? allocation_count()() : 0;
        app.update();
        if (allocation_count()) allocations += allocation_count()() - before;
    }
    wait_for_disposal();
    if (w.resource<Assets<Mesh>>().len() != std::size_t(kPlainMeshes + kGroups * kGroupChildren)) {
        state.SkipWithError("the old level's meshes were not freed");
    }
    if (allocation_count()) state.counters["allocs"] = double(allocations) / double(state.iterations());
    state.counters["entities"] = double(w.entity_count());
}
BENCHMARK(BM_LevelChangeFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
