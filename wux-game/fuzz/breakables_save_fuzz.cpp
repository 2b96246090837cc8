// A peer's breakables record, read and applied to a level's breakables: the
// reader never crashes, and a record that is refused changes nothing.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/engine.hpp"
#include "formats/ron/ron.hpp"
#include "game/breakables/breakables.hpp"

using namespace wux;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto record = ron::from_text<breakables::BreakablesSave>(text);
    if (!record) return 0;
    engine::World world;
    engine::register_message<combat::Hit>(world);
    // The three placements are distinct with gaps between them, so a record can name one the level
    // has, such as 8, or one it lacks, such as 4.
    for (std::uint64_t placement : {3u, 8u, 9u})
        world.spawn(breakables::Breakable{placement, 5, 0, false}, engine::Transform{});
    // Taken before the load, since it is both the state a refused record must leave behind and the
    // base of the merge below.
    const breakables::BreakablesSave before = breakables::save_synced(world);
    if (!breakables::load_synced(world, *record)) {
        if (!(breakables::save_synced(world) == before)) __builtin_trap();
        return 0;
    }
    (void)breakables::sync_hash(world);
    breakables::BreakablesSave merged = before;
    // The merge runs on a copy of the earlier save, not on the world, and must not end with more
    // standing entries than it began with.
    merged.keep_progress(*record);
    if (merged.standing.size() > before.standing.size()) __builtin_trap();
    const auto again = ron::to_text(breakables::save_synced(world));
    if (again && !ron::from_text<breakables::BreakablesSave>(*again)) __builtin_trap();
    return 0;
}
