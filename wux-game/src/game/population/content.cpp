// The content models a level prebuilds for play.
#include <algorithm>
#include <functional>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "engine/log.hpp"
#include "game/population/population.hpp"

namespace wux::population {
namespace {

using formats::ItemClass;
using formats::ItemType;
using formats::Placement;
using formats::PlacementParams;

constexpr std::int32_t kGoldSubtype = 1;
constexpr std::int32_t kKeySubtype = 2;
constexpr std::int32_t kGargoyleItemSubtype = 16;
constexpr std::int32_t kSafeRock = 41;
constexpr std::int32_t kSilverChest = 48;
constexpr std::uint32_t kGargoyleFamily = 32;
constexpr float kSeeThroughBias = 0.009765625f;
constexpr std::array<std::string_view, 7> kBossLoot = {"COIN_BRONZE", "COIN_SILVER", "COIN_GOLD", "BQLMR_IC",
                                                       "BMASK_IC",    "BHORN_IC",    "BQLML_IC"};

// Points at the held type instead of copying it, so it is good only while the population's item
// types stay in place.
struct Content {
    const ItemType* type;
    std::int16_t count;
};

// What a container placement holds, when its index names an item type.
std::optional<Content> content_of(const formats::Population& population, const Placement& p, const ItemType& type) {
    const PlacementParams params = p.params(type.item_class.position());
    const auto* c = std::get_if<PlacementParams::Container>(&params.value);
    // The index comes from level data, so it is checked against the list before it is resolved. A
    // placement that is no container, or one without contents, ends here as well.
    if (!c || !c->contents || *c->contents >= population.item_types.size()) return std::nullopt;
    const ItemType* held = formats::Population::resolve(population.item_types, *c->contents);
    if (!held) return std::nullopt;
    return Content{held, c->p4};
}

// A safe rock's stage, when the placement is one.
std::optional<std::int16_t> safe_rock_stage(const Placement& p, const ItemType& type) {
    const PlacementParams params = p.params(type.item_class.position());
    const auto* o = std::get_if<PlacementParams::Obstacle>(&params.value);
    if (!o) return std::nullopt;
    // A subtype above 0 on the placement overrides the one of its type.
    const std::int32_t subtype = o->subtype > 0 ? o->subtype : type.subtype;
    if (subtype != kSafeRock) return std::nullopt;
    return o->p2;
}

}  // namespace

// Fills `set` with the models this level may need, by name. The order of the steps matters: most
// of them skip a name already in the set, so an earlier step decides which build is kept, and the
// blast step reports on what the steps before it left.
void select_content(const formats::Population& population, ContentSet& set, const ModelBuilder& build,
                    engine::Assets<level_material::LevelMaterial>& materials) {
    // Builds only when the name is new, so a model wanted by several placements is built once.
    auto add_once = [&](std::string_view name) {
        if (!set.contains(name)) set.emplace(std::string(name), build(name));
    };
    struct Placed {
        const ItemType* type;
        std::optional<Content> content;
    };
    // Placements whose type does not resolve are dropped here, so the steps that walk this list
    // need no null test.
    std::vector<Placed> placed;
    for (const Placement& p : population.placements) {
        const ItemType* t = population.resolved_type(p);
        if (t) placed.push_back({t, content_of(population, p, *t)});
    }
    std::vector<const ItemType*> used;
    for (const Placed& p : placed) used.push_back(p.type);
    // What containers hold counts as used too, so a blast model can be wanted for an item that so
    // far exists only inside a chest.
    for (const Placed& p : placed) {
        if (p.content) used.push_back(p.content->type);
    }
    // Asked only whether some type passes a test: each once.
    std::sort(used.begin(), used.end(), std::less<const ItemType*>());
    // unique removes only neighbours that are equal, which is why the sort comes first. std::less
    // gives pointers a total order even when they do not belong to one array.
    used.erase(std::unique(used.begin(), used.end()), used.end());

    // 1. Chest contents; 2. a silver chest of gold.
    bool silver_gold = false;
    for (const Placed& p : placed) {
        if (!p.content) continue;
        if (!p.content->type->name.empty()) add_once(p.content->type->name);
        // All four tests must hold for the same placement: a silver chest with a key and another
        // chest with gold do not add CHESTSG.
        silver_gold |= p.type->item_class.kind == ItemClass::Container && p.type->subtype == kSilverChest &&
                       p.content->type->item_class.kind == ItemClass::Powerup &&
                       p.content->type->subtype == kGoldSubtype;
    }
    if (silver_gold) add_once("CHESTSG");

    // 3. A gargoyle brings its items.
    const bool gargoyle = std::any_of(placed.begin(), placed.end(), [](const Placed& p) {
        return p.type->item_class.kind == ItemClass::EnemyInfo && p.type->enemy() == kGargoyleFamily;
    });
    if (gargoyle) {
        for (const ItemType& t : population.item_types) {
            // Goes through all item types of the population, not just the placed ones, so these
            // items are ready even if no placement or chest names them.
            if (t.item_class.kind == ItemClass::Powerup && t.subtype == kGargoyleItemSubtype) add_once(t.name);
        }
    }

    // 4. Every stage of a safe rock.
    for (const Placement& p : population.placements) {
        // Walks the placements again because the stage is read from the placement itself, which
        // `placed` does not keep.
        const ItemType* t = population.resolved_type(p);
        if (!t || !safe_rock_stage(p, *t)) continue;
        // The stage of the placement is not used; being a safe rock is enough. A type named ROCK
        // brings ROCK0 to ROCK3.
        for (int stage = 0; stage < 4; ++stage) add_once(fmt::format("{}{}", t->name, stage));
    }

    // 5. Boss loot the population names.
    const bool boss =
        std::any_of(population.locators.begin(), population.locators.end(),
                    [](const formats::Locator& l) { return l.stored_kind() == formats::Locator::kBossPlace; });
    if (boss) {
        for (std::string_view name : kBossLoot) {
            // A boss place alone is not enough: loot is built only when some item type of the
            // population has that exact name.
            const bool named = std::any_of(population.item_types.begin(), population.item_types.end(),
                                           [&](const ItemType& t) { return t.name == name; });
            if (named) add_once(name);
        }
    }

    // 6. An exit's switched-off look (built afresh).
    const bool exit = std::any_of(placed.begin(), placed.end(),
                                  [](const Placed& p) { return p.type->item_class.kind == ItemClass::Exit; });
    // Replaces a model already stored under this name, where add_once would keep it.
    if (exit) set.insert_or_assign("EXIT_OFF", build("EXIT_OFF"));

    // 7. Pieces thrown by blasts.
    std::vector<std::string_view> built;
    std::size_t triangles = 0;
    for (const BlastModel& blast : BLAST_MODELS) {
        // A model from an earlier step is not built again or counted in the triangles, but it
        // still appears in the `present` list below.
        if (set.contains(blast.name)) continue;
        if (std::none_of(used.begin(), used.end(), [&](const ItemType* t) { return blast.test(*t); })) continue;
        BuiltModel model = build(blast.name);
        // An empty model is not stored, so a later lookup finds no entry rather than a model
        // without parts.
        if (model.parts.empty()) {
            engine::log::debug("", "no {} model for this level", blast.name);
            continue;
        }
        // The triangles are counted before the model is moved into the set.
        for (const BuiltMesh* m : model.meshes()) triangles += m->triangles;
        built.push_back(blast.name);
        set.emplace(std::string(blast.name), std::move(model));
    }
    std::vector<std::string_view> present;
    for (const BlastModel& blast : BLAST_MODELS) {
        const auto it = set.find(blast.name);
        // The parts are tested again because add_once stores whatever the build returned, even an
        // empty model.
        if (it != set.end() && !it->second.parts.empty()) present.push_back(blast.name);
    }
    auto quoted = [](const std::vector<std::string_view>& names) {
        std::vector<std::string> out;
        for (std::string_view n : names) out.push_back(fmt::format("\"{}\"", n));
        return fmt::format("[{}]", fmt::join(out, ", "));
    };
    engine::log::info("", "blast models {} ({} built for them: {} triangles)", quoted(present), quoted(built),
                      triangles);

    // 8. X-ray icons for what chests hold.
    bool see_through = false, death = false, keyring = false;
    for (const Placed& p : placed) {
        if (!p.content) continue;
        const ItemType& held = *p.content->type;
        see_through |= held.item_class.kind == ItemClass::Powerup || held.item_class.kind == ItemClass::EnemyInfo;
        death |= held.item_class.kind == ItemClass::EnemyInfo;
        // The key ring stands for several keys in one chest. A count of 3 asks for KEYRING, while
        // a single key asks only for SEETHRU.
        keyring |= held.item_class.kind == ItemClass::Powerup && held.subtype == kKeySubtype && p.content->count > 1;
    }
    for (const auto& [name, wanted] :
         {std::pair{"SEETHRU", see_through}, std::pair{"DEATH_ICON", death}, std::pair{"KEYRING", keyring}}) {
        // A model already in the set is left as it is, so a SEETHRU from an earlier step does not
        // get the depth bias below.
        if (!wanted || set.contains(std::string_view(name))) continue;
        BuiltModel model = build(name);
        if (std::string_view(name) == "SEETHRU") {
            for (const BuiltMesh* m : model.meshes()) {
                // The bias is set on the material in the shared store, not on the mesh, so
                // whatever else uses that material gets it too. A mesh whose material is not found
                // is passed over.
                if (auto* material = materials.get_mut(m->material)) material->set_depth_bias(kSeeThroughBias);
            }
        }
        engine::log::debug("", "x-ray model {}: {} parts", name, model.parts.size());
        set.emplace(name, std::move(model));
    }
}

}  // namespace wux::population
