// One item tick on a full level: 400 items of every class the heroes touch
// (pick-ups they cannot take, locked chests, doors, obstacles, generators,
// exits, teleporters, triggers) spread over the hero course, with four
// heroes walking circles through them against the level's collision.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstring>

#include "formats/detmath.hpp"
#include "formats/world/world.hpp"
#include "game/items/items.hpp"
#include "game/party/party.hpp"
#include "game/player/player.hpp"
#include "testkit/hero_course.hpp"

std::uint64_t bench_allocations();

namespace {

using namespace wux;
using formats::ItemClass;

constexpr int kItems = 400;

formats::ItemType item_type(ItemClass::Kind kind, std::int32_t subtype, float radius) {
    formats::ItemType t;
    t.item_class.kind = kind;
    t.subtype = subtype;
    t.name = "BENCH";
    const std::uint16_t shape = items::Shape::kCylinder;
    std::memcpy(t.raw.data() + items::record::kShapeKind, &shape, 2);
    std::memcpy(t.raw.data() + items::record::kRadius, &radius, 4);
    const float half_height = 1.5f;
    std::memcpy(t.raw.data() + items::record::kHalfHeight, &half_height, 4);
    return t;
}

void item_tick(benchmark::State& state) {
    const auto course = testkit::hero_course();
    auto file = formats::WorldFile::parse(course.world);
    auto ground = formats::LevelCollision::create(file.value());
    if (!file.ok() || !ground.ok()) {
        state.SkipWithError("the course does not load");
        return;
    }
    const std::array<formats::ItemType, 10> types{
        item_type(ItemClass::Powerup, items::kKey, 0.8f),
        item_type(ItemClass::Powerup, items::kFood, 0.8f),
        item_type(ItemClass::Powerup, items::kPotion, 0.8f),
        item_type(ItemClass::Container, 46, 1.2f),
        item_type(ItemClass::Door, 0, 2.0f),
        item_type(ItemClass::Obstacle, 45, 1.5f),
        item_type(ItemClass::Generator, 0, 1.5f),
        item_type(ItemClass::Exit, 0, 2.0f),
        item_type(ItemClass::Transporter, 0, 1.0f),
        item_type(ItemClass::Trigger, 0, 1.0f),
    };
    items::LevelItems li;
    li.realm = 1;
    for (int i = 0; i < kItems; ++i) {
        // A grid over the open ground, x -38..18, z -38..18.
        const items::Vec3 at{-38.0f + float(i % 20) * 2.9f, 0.0f, -38.0f + float(i / 20) * 2.9f};
        li.release_as(std::uint64_t(i), types[std::size_t(i) % types.size()], at, items::zero_rotation(), true, 1, 0);
        items::Item& it = li.items.back();
        if (it.item_class() == ItemClass::Container) it.flags = items::kLocked;
        if (it.item_class() == ItemClass::Transporter)
            it.params.value = formats::PlacementParams::Transporter{i, i + 10};
    }
    party::Party party;
    std::array<player::Player, party::kSlots> bodies{};
    std::vector<player::Player*> heroes;
    for (std::size_t s = 0; s < party::kSlots; ++s) {
        party.join(s, party::Member{});
        auto& record = party.get(s)->record;
        record.keys = 0;  // locked chests and doors hold them back
        record.potions.assign(9, 0);
        bodies[s].slot = s;
        heroes.push_back(&bodies[s]);
    }
    // Items count as on screen inside a 60-unit square round the party.
    const auto on_screen = [](const items::Vec3& p) { return std::fabs(p[0]) < 60.0f && std::fabs(p[2]) < 60.0f; };
    const float dt = 1.0f / 30.0f;
    std::uint64_t tick = 0;
    std::size_t touched = 0;
    // Kept between ticks, as the item system keeps it.
    items::TickOutput out;
    auto step = [&] {
        ++tick;
        for (std::size_t s = 0; s < party::kSlots; ++s) {
            const float angle = float(tick % 900) * 0.007f + float(s) * 1.57f;
            const auto [sn, cs] = Det::dsin_cos(angle);
            bodies[s].mover.position = {-10.0f + 22.0f * sn, 0.0f, -10.0f + 22.0f * cs};
        }
        const items::TickContext c{.dt = dt,
                                   .now = double(tick) * dt,
                                   .party = &party,
                                   .heroes = heroes,
                                   .ground = &ground.value(),
                                   .on_screen = on_screen};
        items::tick_items(li, c, out);
        touched += out.hints.size();
        benchmark::DoNotOptimize(out);
    };
    // One whole circle first: the kept lists grow to what the walk needs.
    for (int i = 0; i < 900; ++i) step();
    touched = 0;
    const std::uint64_t before = bench_allocations();
    for (auto _ : state) step();
    const std::uint64_t allocations = bench_allocations() - before;
    state.counters["allocs/tick"] = benchmark::Counter(double(allocations) / double(state.iterations()));
    if (allocations != 0) state.SkipWithError("the item tick allocated");
    state.counters["hints/tick"] = benchmark::Counter(double(touched) / double(state.iterations()));
}
BENCHMARK(item_tick);

}  // namespace
