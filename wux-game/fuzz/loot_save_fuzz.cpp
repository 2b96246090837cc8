// A peer's loot record, read and applied to a level's loot in flight: the
// reader never crashes, and a record that is refused changes nothing.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/engine.hpp"
#include "formats/ron/ron.hpp"
#include "game/loot/loot.hpp"

using namespace wux;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto record = ron::from_text<loot::LootSave>(text);
    if (!record) return 0;
    engine::World world;
    world.insert_resource(
        loot::Flung{{{0x200000, {1, 2, 3}, {0, 1, 0}, false}, {0x200001, {4, 5, 6}, {0, 0, 0}, true}}, 12345});
    const auto before = loot::save_synced(world);
    const std::uint64_t hash = loot::sync_hash(world);
    if (!loot::load_synced(world, *record)) {
        if (!(loot::save_synced(world) == before) || loot::sync_hash(world) != hash) __builtin_trap();
        return 0;
    }
    if (world.resource<loot::Flung>().flung.size() > loot::kMostFlung) __builtin_trap();
    (void)loot::sync_hash(world);
    loot::LootSave merged = *before;
    merged.keep_progress(*record);
    const auto again = ron::to_text(*loot::save_synced(world));
    if (again && !ron::from_text<loot::LootSave>(*again)) __builtin_trap();
    return 0;
}
