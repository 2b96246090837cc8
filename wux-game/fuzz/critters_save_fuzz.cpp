// A peer's critters record, read and applied to a boss level's critters:
// the reader never crashes or hangs, a record that is refused changes
// nothing, the host's merge takes any report, a statue it lets out is made
// here and restored from it, and the safe rocks it leaves pending are made
// in the ticks after.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "engine/engine.hpp"
#include "formats/ron/ron.hpp"
#include "game/character/character.hpp"
#include "game/critters/critters.hpp"
#include "game/critters/sync.hpp"
#include "game/items/items.hpp"
#include "game/player/player.hpp"
#include "game/world/world.hpp"

using namespace wux;
using namespace wux::critters;

namespace {

std::shared_ptr<const character::CharacterModel> model() {
    static const auto m = std::make_shared<const character::CharacterModel>();
    return m;
}

std::shared_ptr<const CritterKind> kind() {
    static const std::shared_ptr<const CritterKind> k = [] {
        auto out = std::make_shared<CritterKind>();
        for (int i = 0; i < 2; ++i) {
            CritterType t;
            t.class_ = std::int16_t(i == 0 ? kClassBoss : 2);
            t.moves.resize(5);
            t.nodes.resize(3);
            t.patterns.resize(2);
            out->types.push_back(t);
            Body b;
            b.actions.resize(4);
            out->bodies.push_back(b);
        }
        return out;
    }();
    return k;
}

// The statue's kind: a body with a model and one part, so that a record
// which lets the statue out makes a critter here and is checked against it.
std::shared_ptr<const CritterKind> statue_kind() {
    static const std::shared_ptr<const CritterKind> k = [] {
        auto out = std::make_shared<CritterKind>(*kind());
        out->types[0].class_ = 2;
        out->types[0].part_link = 1;
        out->bodies[0]->model = model();
        return out;
    }();
    return k;
}

Critter critter(std::uint64_t type, std::array<std::uint32_t, 3> made_at) {
    Critter c;
    c.kind = kind();
    c.type_index = type;
    c.made_at = made_at;
    c.state = CritterState::Awake;
    c.hit_points = 50.0f;
    c.ends.assign(5, 0.0f);
    c.pattern_starts.assign(2, 0.0f);
    c.sphere_damage.assign(3, 0.0f);
    c.spent.assign(3, false);
    return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto record = ron::from_text<CrittersSave>(text);
    if (!record) return 0;
    engine::World world;
    engine::register_message<combat::Hit>(world);
    CritterLevel level;
    Statue statue;
    statue.placement = 4;
    statue.enemy = 21;
    statue.held = 3;
    statue.position = {6.0f, 0.0f, 2.0f};
    statue.model = world.spawn(StatueModel{}, world::LevelEntity{});
    level.statues.push_back(statue);
    level.kinds[21] = statue_kind();
    // The victory sequence's models, so a record's key and wizard are made.
    level.end_models.key = model();
    level.end_models.second_key = model();
    level.end_models.wizard = model();
    world.insert_resource(std::move(level));
    // Two safe rocks (placements 3 and 5) and a gold coin (4).
    items::LevelItems li;
    formats::ItemType rock;
    rock.item_class.kind = formats::ItemClass::Obstacle;
    rock.subtype = items::kSafeRock;
    formats::ItemType gold;
    gold.item_class.kind = formats::ItemClass::Powerup;
    const items::Rotation r{1, 0, 0, 0, 1, 0, 0, 0, 1};
    li.release_as(3, rock, {0, 0, 0}, r, false, 0, 0);
    li.release_as(4, gold, {1, 0, 0}, r, false, 0, 0);
    li.release_as(5, rock, {2, 0, 0}, r, false, 0, 0);
    world.insert_resource(std::move(li));
    world.spawn(player::Player::spawned(0, {0, 0, 0}, 0.0f, {}));
    Critter boss = critter(0, {1, 2, 3});
    boss.parts.push_back(critter(1, {1, 2, 3}));
    world.spawn(std::move(boss), world::LevelEntity{});
    world.spawn(critter(1, {7, 7, 7}), world::LevelEntity{});

    const CrittersSave before = *save_synced(world);
    if (record->critters.size() <= kMostSynced) {
        CrittersSave merged = before;
        merged.keep_progress(*record);
    }
    if (!load_synced(world, *record)) {
        if (!(*save_synced(world) == before)) __builtin_trap();
        return 0;
    }
    (void)sync_hash(world.resource<CritterLevel>());
    (void)critters_hash(world);
    // Rock blows on the rocks as restored, then the pending ones are made.
    RockBlow blow;
    world.resource_mut<CritterLevel>().rock_blows = {blow};
    for (int tick = 0; tick < 3; ++tick) {
        rock_blows(world);
        world.apply_commands();
    }
    const auto again = ron::to_text(*save_synced(world));
    if (again && !ron::from_text<CrittersSave>(*again)) __builtin_trap();
    return 0;
}
