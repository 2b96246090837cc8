// A peer's items record, read, merged and applied to a level's items: the
// reader never crashes or hangs, a record that is refused changes nothing,
// and what the items become reads back.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "engine/world.hpp"
#include "formats/ron/ron.hpp"
#include "game/items/items.hpp"
#include "game/items/sync.hpp"
#include "game/population/population.hpp"

using namespace wux;

namespace {

formats::ItemType type(formats::ItemClass::Kind kind, std::int32_t subtype, const char* name, std::uint16_t flags) {
    formats::ItemType t;
    t.item_class.kind = kind;
    t.subtype = subtype;
    t.name = name;
    t.raw[items::record::kShapeKind] = std::uint8_t(items::Shape::kSphere);
    const float radius = 1.0f;
    std::memcpy(t.raw.data() + items::record::kRadius, &radius, 4);
    t.raw[items::record::kFlags] = std::uint8_t(flags);
    return t;
}

// Gold, a door, a locked chest holding gold, a trigger and a falling rock.
const population::LevelPopulation& sample_level() {
    static const population::LevelPopulation l = [] {
        using K = formats::ItemClass;
        population::LevelPopulation out;
        out.name = "levela1";
        auto& types = out.population.item_types;
        types.push_back(type(K::Powerup, items::kGold, "GOLD", 0));
        types.push_back(type(K::Door, 0, "DOOR", 0));
        types.push_back(type(K::Container, 45, "CHEST", items::kLocked));
        types.push_back(type(K::Trigger, 0, "SWITCH", 0));
        types.push_back(type(K::Obstacle, items::kFallingRock, "ROCK", 0));
        for (std::uint16_t k = 0; k < 5; ++k) {
            formats::Placement p;
            p.item_type = k;
            p.position = formats::Vec3(float(k), 0.0f, 0.0f);
            out.population.placements.push_back(p);
        }
        out.population.placements[2].param_bytes[0] = 0;  // the chest holds gold
        return out;
    }();
    return l;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto record = ron::from_text<items::ItemsSave>(text);
    if (!record) return 0;
    engine::World world;
    world.insert_resource(sample_level());
    items::build_items(world);
    // One run-time item of this machine's own.
    world.resource_mut<items::LevelItems>().release_contents(2);
    const items::ItemsSave before = *items::save_synced(world);

    items::ItemsSave merged = before;
    if (!merged.keep_progress(*record) && !(merged == before)) __builtin_trap();

    if (!items::load_synced(world, *record)) {
        if (!(*items::save_synced(world) == before)) __builtin_trap();
        return 0;
    }
    const auto& li = world.resource<items::LevelItems>();
    (void)li.sync_hash();
    (void)li.sync_detail();
    (void)items::printable(text);
    // Run-time items stand after the built ones, in the record's order.
    bool late = false;
    for (const items::Item& i : li.items) {
        if (i.placement > items::kNumberMask)
            late = true;
        else if (late)
            __builtin_trap();
    }
    const auto again = ron::to_text(*items::save_synced(world));
    if (again && !ron::from_text<items::ItemsSave>(*again)) __builtin_trap();
    return 0;
}
