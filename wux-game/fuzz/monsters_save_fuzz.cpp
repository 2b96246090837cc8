// A peer's monsters record, read and applied to a small level, and a peer's
// monster summary merged into a record: the readers never crash, a record
// that is refused changes nothing, and one that is applied reads back and
// applies again to the same state.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "engine/engine.hpp"
#include "formats/ron/ron.hpp"
#include "game/generators/generators.hpp"
#include "game/monsters/sync.hpp"
#include "game/player/player.hpp"

using namespace wux;

namespace {

// Rats (3, 1) and scorpions (0, 1) with bare models; a hero in slot 1, two
// generators, two monsters and three pre-placed monsters, one of them out.
std::unique_ptr<engine::World> small_level() {
    auto world = std::make_unique<engine::World>();
    monsters::MonsterLevel l;
    l.tuning = monsters::fixed_tuning(nullptr);
    l.slots = 15;
    auto character = std::make_shared<const character::CharacterModel>();
    for (auto pair : {std::pair{3, 1}, std::pair{0, 1}})
        l.models[pair] = std::make_shared<const monsters::MonsterModel>(monsters::MonsterModel{character, {}, {}});
    world->insert_resource(std::move(l));
    const auto hero = world->spawn(player::Player::spawned(1, {0.0f, 0.0f, 0.0f}, 0.0f, {}));
    std::optional<engine::Entity> first;
    for (std::uint64_t placement : {6u, 2u}) {
        generators::Generator g;
        g.placement = placement;
        g.enemy = 3;
        g.tier = 1;
        g.hit_points = 10.0f;
        const auto e = world->spawn(g);
        if (!first) first = e;
    }
    generators::PlacedMonsters placed;
    for (std::uint64_t placement : {1u, 4u, 8u}) {
        generators::PlacedMonster p;
        p.placement = placement;
        p.out = placement == 4;
        placed.list.push_back(p);
    }
    world->insert_resource(std::move(placed));
    for (std::int32_t enemy : {3, 0}) {
        monsters::SpawnRequest r;
        r.enemy = enemy;
        r.tier = 1;
        r.generator = enemy == 3 ? first : std::nullopt;
        const auto e = monsters::spawn_monster(world->resource_mut<monsters::MonsterLevel>(), r, world->commands());
        world->apply_commands();
        if (e) world->get_mut<monsters::Monster>(*e)->target = hero;
    }
    return world;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto seen = ron::from_text<monsters::MonstersSeen>(text)) {
        auto world = small_level();
        monsters::MonstersSave own = *monsters::save_synced(*world);
        const std::size_t monsters_before = own.monsters.size();
        const std::size_t generators_before = own.generators.size();
        own.keep_progress(*seen);
        if (own.monsters.size() > monsters_before || own.generators.size() > generators_before) __builtin_trap();
        return 0;
    }
    const auto record = ron::from_text<monsters::MonstersSave>(text);
    if (!record) return 0;
    auto world = small_level();
    const monsters::MonstersSave before = *monsters::save_synced(*world);
    if (!monsters::load_synced(*world, *record)) {
        if (!(*monsters::save_synced(*world) == before)) __builtin_trap();
        return 0;
    }
    (void)monsters::sync_hash(*world);
    const monsters::MonstersSave after = *monsters::save_synced(*world);
    const auto again = ron::to_text(after);
    if (!again) return 0;
    const auto read = ron::from_text<monsters::MonstersSave>(*again);
    if (!read || !(*read == after)) __builtin_trap();
    if (!monsters::load_synced(*world, *read) || !(*monsters::save_synced(*world) == after)) __builtin_trap();
    return 0;
}
