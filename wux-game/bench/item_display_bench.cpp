// The items' frame-rate systems over a level of animated item models whose
// clips run (each frame), and the boss loot's flight step (each tick).
#include <benchmark/benchmark.h>

#include <memory>

#include "engine/engine.hpp"
#include "game/items/display.hpp"
#include "game/level_material/level_material.hpp"
#include "game/loot/loot.hpp"
#include "game/population/population.hpp"

namespace {

using namespace wux;

// Times two unrelated steps. The display benchmark gives many items a copy of one small flipbook
// model, then moves their frame on by hand and updates the app, so the cost includes showing new
// frames. The model's flipbook has eight frames of two meshes on node 1, matching the eight frames
// of its action. The loot benchmark needs no world: it steps bare positions and velocities over a
// flat floor and throws landed pieces again.
population::BuiltModel flipping_model() {
    auto tree = std::make_shared<formats::Atree>();
    formats::SkeletonNode root, flame;
    root.name = "ROOT";
    flame.name = "FLAME";
    flame.parent = 0;
    flame.kind = formats::NodeKind::Flipbook;
    tree->nodes = {root, flame};
    formats::Action a;
    a.frames = 8;
    tree->actions = {a};
    auto frames = std::make_shared<population::FlipFrames>();
    frames->push_back(std::vector<std::vector<population::BuiltMesh>>(8, std::vector<population::BuiltMesh>(2)));
    population::BuiltModel m;
    m.source = 0;
    m.skeleton = tree;
    m.parts.push_back({1, {population::BuiltMesh{}}, std::nullopt});
    m.flipbooks.push_back({1, frames});
    return m;
}

void BM_ItemDisplayFrame(benchmark::State& state) {
    engine::App app;
    app.set_fixed_loop(false);
    app.add_plugin(items::ItemsPlugin{});
    app.world().insert_resource(engine::Assets<level_material::LevelMaterial>{});
    engine::World& world = app.world();
    items::LevelItems li;
    const population::BuiltModel model = flipping_model();
    const auto n = std::size_t(state.range(0));
    formats::ItemType type;
    type.item_class.kind = formats::ItemClass::Other;
    for (std::size_t i = 0; i < n; ++i) {
        li.release_as(i, type, {float(i), 0, 0}, items::zero_rotation(), false, 0, 0);
        // The item and its model are given the same i. The spawn is only queued, so the commands
        // are applied and one untimed update is run before measuring.
        population::spawn_built(model, engine::Transform{}, i, population::PopulationView::Models, world.commands());
    }
    world.insert_resource(std::move(li));
    world.apply_commands();
    app.update();
    float f = 0.0f;
    for (auto _ : state) {
        // A clip runs: every item shows a new frame now and then.
        f = f >= 7.0f ? 0.0f : f + 0.25f;
        // f goes from 0 to 7 in quarter steps, so its whole part changes on every fourth update
        // and never passes 7, the last of the eight frames.
        for (items::Item& item : world.resource_mut<items::LevelItems>().items) item.frame = f;
        app.update();
    }
}
BENCHMARK(BM_ItemDisplayFrame)->Arg(64)->Arg(512);

void BM_LootFlight(benchmark::State& state) {
    loot::Vec3 p[loot::kMostFlung], v[loot::kMostFlung];
    const auto floor = [](const loot::Vec3&) -> std::optional<float> { return 0.0f; };
    for (auto _ : state) {
        for (std::size_t i = 0; i < loot::kMostFlung; ++i) {
            // A piece at height 1 or lower with no x speed is thrown again from height 8, which
            // keeps the loop timing flight. Where i is a multiple of 5 the x speed starts at 0, so
            // height alone decides.
            if (p[i][1] <= 1.0f && v[i][0] == 0.0f) p[i] = {0, 8, 0}, v[i] = {float(i % 5), 6, 3};
            loot::fly(p[i], v[i], floor, 1.0f / 30.0f);
        }
        benchmark::DoNotOptimize(p);
    }
}
BENCHMARK(BM_LootFlight);

}  // namespace
