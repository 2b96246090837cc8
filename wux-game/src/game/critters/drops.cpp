// After the critter tick: a beaten boss's loot goes out to the loot module,
// and what critters drop enters the level's items: the treasure a statue's
// critter carried, put down where it fell, and the piece a critter leaves
// behind (the level's leave item, a gargoyle's piece).
#include <fmt/format.h>

#include "engine/log.hpp"
#include "engine/transform.hpp"
#include "formats/bytes.hpp"
#include "game/critters/critters.hpp"
#include "game/hints/hints.hpp"
#include "game/items/items.hpp"
#include "game/population/population.hpp"

namespace wux::critters {

namespace {

// Empties the level's queues of what beaten critters leave. drop_items sends the boss loot first,
// then uses drops_of to turn fallen records into entries on the list that may already hold other
// drops, and handles that list in one pass. An entry that names an item puts that held item down;
// one with only a count creates a new item of the type item_type finds by name. hint_for decides
// whether a hint goes with it.
std::string listed(const Vec3f& v) { return fmt::format("[{}, {}, {}]", v[0], v[1], v[2]); }

std::optional<std::uint8_t> hint_for(std::uint16_t kind) {
    if (kind == kDropLeaves) return kHintLeft;
    if (kind == kDropHinted) return kHintDropped;
    return std::nullopt;
}

// The population's first item type of that name, letter case aside.
const formats::ItemType* item_type(const population::LevelPopulation* population, std::string_view name) {
    if (!population) return nullptr;
    for (const formats::ItemType& t : population->population.item_types)
        if (ascii_iequal(t.name, name)) return &t;
    return nullptr;
}

}  // namespace

// One fallen critter can yield no drop, one or two: a linked statue item, with a count of 0, and a
// counted piece with no item. The class number doubles as the drop kind, which later selects the
// handling and the hint.
std::vector<CritterDrop> drops_of(const Fallen& fallen) {
    std::vector<CritterDrop> out;
    const auto kind = std::uint16_t(fallen.class_);
    if (fallen.statue_link) out.push_back({fallen.statue_link, 0, fallen.position, kind});
    if (fallen.statue)
        out.push_back({std::nullopt, std::uint32_t(*fallen.statue & items::kNumberMask), fallen.position, kind});
    return out;
}

void drop_items(engine::World& world) {
    auto* level = world.get_resource_mut<CritterLevel>();
    auto* items = world.get_resource_mut<items::LevelItems>();
    // Without both resources nothing is consumed, so the queues stay as they are for a later call.
    if (!level || !items) return;

    engine::write_all_if_registered(world, level->boss_loot);
    level->boss_loot.clear();

    for (const Fallen& f : level->fallen)
        for (CritterDrop& d : drops_of(f)) level->drops.push_back(std::move(d));
    level->fallen.clear();

    const auto* population = world.get_resource<population::LevelPopulation>();
    const auto* models = world.get_resource<population::ContentModels>();
    engine::Commands& commands = world.commands();
    // The list is moved out so the loop works on a local copy; the clear is needed because a
    // moved-from vector has no guaranteed contents.
    std::vector<CritterDrop> drops = std::move(level->drops);
    level->drops.clear();
    for (const CritterDrop& drop : drops) {
        const items::Vec3 at{drop.at[0], drop.at[1], drop.at[2]};
        if (drop.item) {
            const std::uint64_t p = *drop.item;
            // The item's model, if drop_held returns one, is moved to the same spot so that
            // picture and item agree.
            if (const auto model = items->drop_held(p, at, kDropDelay)) {
                if (auto* t = world.get_mut<engine::Transform>(*model)) t->translation = {at[0], at[1], at[2]};
            }
            engine::log::info("critters", "a critter drops item {} at {}", p, listed(drop.at));
        } else {
            // Other kinds without an item are skipped here, hint included, as is a piece whose
            // type name isn't in the population.
            if (drop.kind != kDropLeaves) continue;
            const formats::ItemType* type = item_type(population, level->gargoyle_name);
            if (!type) continue;
            // The count is masked to the number bits before the critter-drop flag is added, so a
            // large count can't spill into the flags.
            const std::uint64_t p = (std::uint64_t(drop.count) & items::kNumberMask) | items::kCritterDrop;
            const auto [added, placement] =
                items->release_as(p, *type, at, items::zero_rotation(), false, 0, kDropDelay);
            // A model is spawned only for an item that was really added, using the placement
            // release_as returned.
            if (added) {
                if (models)
                    (void)models->spawn(type->name, engine::Transform::from_translation({at[0], at[1], at[2]}),
                                        std::size_t(placement), commands);
                engine::log::info("critters", "the gargoyle leaves {} at {}", type->name, listed(drop.at));
            }
        }
        if (const auto hint = hint_for(drop.kind))
            engine::write_if_registered(world, hints::ShowHint{kHintEveryHero, *hint, 0});
    }
}

}  // namespace wux::critters
