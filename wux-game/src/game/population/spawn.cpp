// Placing a level's population at its build.
#include <algorithm>
#include <bit>
#include <map>
#include <set>
#include <span>
#include <tuple>

#include <fmt/format.h>

#include "engine/log.hpp"
#include "formats/work_pool.hpp"
#include "formats/ron/debug.hpp"
#include "game/level/level.hpp"
#include "game/population/population.hpp"
#include "game/quest/quest.hpp"
#include "game/tick/tick.hpp"
#include "game/world/world.hpp"
#include "install/install.hpp"

namespace wux::population {
namespace {

using formats::ItemType;
using formats::Placement;

// Placement flag bit: the placement shows no model.
constexpr std::uint8_t kNoModel = 0x2;
// Generator looks exist for the wrecked state and the tiers 1 to 3; a
// stored level above that asks for no further builds.
constexpr std::int32_t kTopLookStrength = 3;
// Set on the floor this far above it.
constexpr float kAboveFloor = 0.1f;
// Floors found a task on the work pool: few, so that a helper that took a task
// and lost its core keeps the level waiting only briefly.
constexpr std::size_t kFloorsPerTask = 16;

// The models built for a level's placements by name and own source, looked
// up by a name not yet copied; in the order of std::pair's comparison.
using ModelKey = std::pair<std::string, std::optional<std::size_t>>;
struct ModelKeyLess {
    using is_transparent = void;
    template <class A, class B>
    bool operator()(const A& a, const B& b) const {
        const int names = std::string_view(a.first).compare(std::string_view(b.first));
        return names != 0 ? names < 0 : a.second < b.second;
    }
};
using ModelCache = std::map<ModelKey, BuiltModel, ModelKeyLess>;

// The marker shapes are the same in every level: built once in a run and
// copied into each level's store.
const engine::Mesh& marker_mesh(Category c) {
    static const std::array<engine::Mesh, Category::kCount> meshes = [] {
        std::array<engine::Mesh, Category::kCount> out;
        for (std::size_t i = 0; i < Category::kCount; ++i) out[i] = Category(Category::Code(i)).mesh();
        return out;
    }();
    return meshes[c.code];
}

struct Markers {
    engine::Commands& commands;
    Stores& stores;
    PopulationView view;
    std::array<std::optional<std::pair<engine::Handle<engine::Mesh>, engine::Handle<engine::StandardMaterial>>>,
               Category::kCount>
        cache;
    std::array<std::uint64_t, Category::kCount> counts{};

    // The category's mesh and material, added to the stores at its first marker.
    const auto& shape(Category c) {
        auto& shape = cache[c.code];
        if (!shape) {
            const auto [r, g, b] = c.color();
            shape.emplace(stores.meshes.add(marker_mesh(c)),
                          stores.standard.add(engine::StandardMaterial::srgb(r, g, b)));
        }
        return *shape;
    }

    void spawn(Category c, engine::Transform t) {
        const auto& [mesh, material] = shape(c);
        t.translation.y += c.lift();
        engine::spawn_spatial(commands, t, engine::Mesh3d{mesh},
                              engine::MeshMaterial<engine::StandardMaterial>{material}, PopulationPart::Marker,
                              visibility(view, PopulationPart::Marker), world::LevelEntity{});
    }
};

// What a placement that takes part shows, settled before its floor is known.
struct Shown {
    std::size_t index = 0;
    const ItemType* type = nullptr;
    Category category;
    const BuiltModel* model = nullptr;  // none: only its marker
    std::optional<GeneratorLooks> looks;
};

// monster_code of each item type of a level, found once (it compares the
// type's name with every family's).
struct MonsterCodes {
    std::span<const ItemType> types;
    std::vector<std::optional<std::optional<std::string_view>>> found;

    std::optional<std::string_view> of(const ItemType& type) {
        const std::less<const ItemType*> before;
        if (before(&type, types.data()) || !before(&type, types.data() + types.size())) return monster_code(type);
        if (found.empty()) found.resize(types.size());
        auto& code = found[std::size_t(&type - types.data())];
        if (!code) code = monster_code(type);
        return *code;
    }
};

// game_rotation once for each distinct angles of a level: its six sines and
// cosines are the dearest part of placing a thing, and a level's placements
// share few angles. Angles are told apart by their bits.
class RotationCache {
public:
    glm::quat of(float a, float b, float c) {
        const auto [it, fresh] = known_.try_emplace(
            {std::bit_cast<std::uint32_t>(a), std::bit_cast<std::uint32_t>(b), std::bit_cast<std::uint32_t>(c)});
        if (fresh) it->second = game_rotation(a, b, c);
        return it->second;
    }

private:
    std::map<std::array<std::uint32_t, 3>, glm::quat> known_;
};

// The static meshes of a generator look at each strength up to its own, made
// once for each look and own source of a level.
class LooksMade {
public:
    template <class Cached>
    std::vector<LookMeshes> of(const GeneratorLook& look, std::optional<std::size_t> own_source, Cached& cached) {
        for (const auto& [l, source, looks] : made_) {
            if (l == look && source == own_source) return looks;
        }
        std::vector<LookMeshes> looks;
        const std::int32_t top = std::min(look.strength(), kTopLookStrength);
        for (std::int32_t s = 0; s <= top; ++s) {
            LookMeshes& meshes = looks.emplace_back();
            for (const BuiltPart& part : cached(look.with_strength(s).name(), own_source).parts) {
                for (const BuiltMesh& m : part.meshes) meshes.emplace_back(m.mesh, m.material);
            }
        }
        made_.emplace_back(look, own_source, looks);
        return looks;
    }

private:
    std::vector<std::tuple<GeneratorLook, std::optional<std::size_t>, std::vector<LookMeshes>>> made_;
};

// Every placement's item type, and the placements that rest on a floor.
std::vector<std::size_t> resting_of(const formats::Population& population, std::uint8_t heroes,
                                    std::vector<const ItemType*>& types) {
    types.assign(population.placements.size(), nullptr);
    std::vector<std::size_t> resting;
    for (std::size_t i = 0; i < population.placements.size(); ++i) {
        const Placement& p = population.placements[i];
        types[i] = population.resolved_type(p);
        if (p.active_for(heroes) && types[i] && !types[i]->keeps_height()) resting.push_back(i);
    }
    return resting;
}

std::string debug_quoted(std::string_view s) {
    std::string out;
    ron::detail::append_debug_string(out, s);
    return out;
}

}  // namespace

std::array<std::string, 3> bank_paths(std::string_view level_name) {
    constexpr std::string_view kPrefix = "level";
    char letter = 'A';
    if (level_name.starts_with(kPrefix) && level_name.size() > kPrefix.size()) letter = level_name[kPrefix.size()];
    return {fmt::format("ITEMS/level{}", letter), "POWERUPS", fmt::format("ITEMS/{}", level_name)};
}

std::optional<std::string> model_name(const Placement& placement, const ItemType& type,
                                      const std::optional<GeneratorLook>& look) {
    if (type.item_class.kind == formats::ItemClass::Generator) {
        if (!look) return std::nullopt;
        return look->name();
    }
    const auto params = placement.params(type.item_class.position());
    if (const auto* o = std::get_if<formats::PlacementParams::Obstacle>(&params.value)) {
        const std::int32_t subtype = o->subtype > 0 ? o->subtype : type.subtype;
        if (subtype == 41) return fmt::format("{}{}", type.name, o->p2);
    }
    return placement.model_name(type);
}

Floors floors_under(const level::LevelData& level, std::uint8_t heroes) {
    const formats::Population& population = level.population;
    std::vector<const ItemType*> types;
    Floors floors{std::max<std::uint8_t>(heroes, 1), std::vector<std::optional<float>>(population.placements.size())};
    for (const std::size_t k : resting_of(population, floors.heroes, types))
        floors.heights[k] = level.collision.floor_height(population.placements[k].position);
    return floors;
}

Spawned spawn(const level::LevelData& level, std::optional<WeaponsModel> weapons, const install::GameInstall& install,
              PopulationView view, engine::Commands& commands, Stores stores, const formats::LevelEnemies* enemies,
              std::uint8_t heroes, SourceShelf* shelf, const Floors* floors_ahead) {
    const formats::Population& population = level.population;
    heroes = std::max<std::uint8_t>(heroes, 1);

    // Every placement's item type, found once; the floors under the
    // placements that rest on one, unless found ahead, found on the work pool
    // while this thread loads the sources and builds the models: each is a
    // cast of its own through the collision, which only reads it.
    std::vector<const ItemType*> types;
    const std::vector<std::size_t> resting = resting_of(population, heroes, types);
    const bool found_ahead =
        floors_ahead && floors_ahead->heroes == heroes && floors_ahead->heights.size() == population.placements.size();
    std::vector<std::optional<float>> floors =
        found_ahead ? floors_ahead->heights : std::vector<std::optional<float>>(population.placements.size());
    const auto find = [&](std::size_t t) {
        for (std::size_t k = t * kFloorsPerTask; k < std::min(resting.size(), (t + 1) * kFloorsPerTask); ++k)
            floors[resting[k]] = level.collision.floor_height(population.placements[resting[k]].position);
    };
    formats::WorkPool::Ticket floors_found;
    if (!found_ahead)
        floors_found = formats::WorkPool::shared().start((resting.size() + kFloorsPerTask - 1) / kFloorsPerTask, find);

    // 1-4. The sources: the item banks, the level's own files, the monster
    // folders of the generators' looks.
    const auto realm_of = quest::level_of(level.name);
    const std::uint32_t realm = realm_of ? realm_of->first : 0;
    SourceShelf::Reading reading(shelf);
    std::vector<ReadSource> banks;
    for (const std::string& path : bank_paths(level.name)) {
        if (auto s = reading.load(install, path)) banks.push_back(std::move(*s));
    }
    // Every placement's generator look, here for its folder and below for its models.
    std::vector<std::optional<GeneratorLook>> looks_of(population.placements.size());
    std::set<std::string> families;
    for (std::size_t i = 0; i < population.placements.size(); ++i) {
        const Placement& p = population.placements[i];
        const ItemType* t = types[i];
        if (!t) continue;
        const auto& look = looks_of[i] = GeneratorLook::of(*t, p, realm, enemies);
        if (!look) continue;
        if (auto folder = look->folder(); folder && !folder->empty()) families.emplace(*folder);
    }
    std::vector<std::pair<std::string, ReadSource>> monsters;
    for (const std::string& family : families) {
        if (auto s = reading.load(install, "MONSTERS/" + family)) monsters.emplace_back(family, std::move(*s));
    }
    std::vector<SourceRef> bank_refs;
    for (const ReadSource& b : banks) bank_refs.push_back(b.ref());
    std::vector<std::pair<std::string, SourceRef>> monster_refs;
    for (const auto& [family, source] : monsters) monster_refs.emplace_back(family, source.ref());
    const SourceRef own{&level.objects, level.textures, {}, level.texmods};
    const Sources sources = Sources::make(bank_refs, own, monster_refs);

    // 5. One texture cache per source.
    std::vector<texture_cache::TextureCache> caches;
    for (const SourceRef& r : sources.refs)
        caches.push_back(texture_cache::TextureCache(*r.model, r.textures).sharing_materials());
    BuildContext context{sources, caches, stores.meshes, stores.materials, stores.images};

    // 6. Every placement that takes part: its marker's shape and its models
    // are made first, in placement order, then the content models and the
    // texture animations; its entities only once the floors are found (none
    // of them adds an asset, so the stores fill in the same order as when
    // each placement was made whole).
    Markers markers{commands, stores, view, {}, {}};
    ModelCache cache;
    auto cached = [&](std::string_view name, std::optional<std::size_t> own_source) -> const BuiltModel& {
        auto it = cache.find(std::pair{name, own_source});
        if (it == cache.end())
            it = cache.emplace(ModelKey{name, own_source}, build_model(context, name, own_source)).first;
        return it->second;
    };
    MonsterCodes codes{population.item_types, {}};
    LooksMade generator_looks;
    RotationCache rotation_cache;
    std::vector<Shown> shown;
    shown.reserve(population.placements.size());
    for (std::size_t i = 0; i < population.placements.size(); ++i) {
        const Placement& p = population.placements[i];
        if (!p.active_for(heroes)) continue;
        const ItemType* type = types[i];
        if (!type) continue;
        const Category category = Category::of(*type);
        ++markers.counts[category.code];
        markers.shape(category);
        Shown& placed = shown.emplace_back(Shown{i, type, category, nullptr, std::nullopt});

        const std::optional<GeneratorLook>& look = looks_of[i];
        if (p.flags & kNoModel) continue;
        const auto name = model_name(p, *type, look);
        if (!name) continue;

        std::optional<std::size_t> own_source;
        std::optional<std::string_view> family = look ? look->folder() : codes.of(*type);
        if (family && !family->empty()) {
            if (auto it = sources.named.find(*family); it != sources.named.end()) own_source = it->second;
        }

        std::vector<LookMeshes> looks;
        if (look) looks = generator_looks.of(*look, own_source, cached);

        const BuiltModel& model = cached(*name, own_source);
        if (model.parts.empty()) {
            // Its text is made only for a logger that shows it: levels have many such placements.
            if (engine::log::enabled(engine::log::Level::Debug))
                engine::log::debug("", "placement {}: no model {} ({} {})", i, debug_quoted(*name),
                                   type->item_class.debug(), type->name);
            continue;
        }
        placed.model = &model;
        if (look && !model.skeleton) placed.looks.emplace(GeneratorLooks{std::move(looks)});
    }

    Spawned out;
    // 7. What play copies in later.
    ContentSet content;
    select_content(
        population, content, [&](std::string_view name) { return build_model(context, name, std::nullopt); },
        stores.materials);

    // 8-11. The texture animations over every item model's materials.
    std::vector<texture_cache::MaterialsByBinding> lists(sources.refs.size());
    std::vector<std::set<engine::AssetId<level_material::LevelMaterial>>> listed(sources.refs.size());
    auto list = [&](const BuiltModel& model) {
        if (!model.source) return;
        for (const BuiltMesh* m : model.meshes()) {
            if (listed[*model.source].insert(m->material.id()).second) {
                lists[*model.source][m->binding].push_back(m->material);
            }
        }
    };
    for (const auto& [key, model] : cache) list(model);
    for (const auto& [name, model] : content) list(model);
    std::optional<texture_cache::TextureCache> weapons_cache;
    if (weapons) weapons_cache.emplace(weapons->model, weapons->textures);
    for (std::size_t s = 0; s < sources.refs.size(); ++s) {
        if (lists[s].empty()) continue;
        const texanim::FrameLoader frames = [&](const formats::TexMod& t) {
            return texanim::flipbook_images(t, caches[s], weapons_cache ? &*weapons_cache : nullptr, stores.images);
        };
        for (texanim::TexAnim& a : texanim::bank_anims(sources.refs[s].tex_mods, lists[s], frames, stores.materials)) {
            out.tex_anims.push_back(std::move(a));
        }
    }

    // The placements' entities, standing on the floors found meanwhile.
    floors_found.finish();
    for (Shown& placed : shown) {
        const Placement& p = population.placements[placed.index];
        glm::vec3 position = p.position;
        if (!placed.type->keeps_height()) {
            if (const std::optional<float>& floor = floors[placed.index]) position.y = *floor + kAboveFloor;
        }
        markers.spawn(placed.category, engine::Transform::from_translation(position));
        if (!placed.model) continue;
        engine::Transform t = engine::Transform::from_translation(position);
        t.rotation = rotation_cache.of(p.rotation.x, p.rotation.y, p.rotation.z);
        const engine::Entity root = spawn_built(*placed.model, t, placed.index, view, commands);
        if (placed.looks) commands.insert(root, std::move(*placed.looks));
        ++out.models;
    }

    // 12. The content models for play.
    commands.insert_resource(ContentModels{std::move(content), view});

    // 13. Player starts (pointing the way they face) and the boss's place.
    for (const formats::Locator& l : population.locators) {
        engine::Transform t = engine::Transform::from_translation(l.position);
        if (l.stored_kind() == formats::Locator::kPlayerStart) {
            const glm::vec3 facing = rotation_cache.of(0.0f, l.rotation.y, 0.0f) * glm::vec3(0.0f, 0.0f, 1.0f);
            t.rotation = rotations::arc(glm::vec3(0.0f, 1.0f, 0.0f), facing);
            ++markers.counts[Category::Start];
            markers.spawn(Category::Start, t);
        } else if (l.stored_kind() == formats::Locator::kBossPlace) {
            ++markers.counts[Category::Boss];
            markers.spawn(Category::Boss, t);
        }
    }

    // 14. The summary.
    const auto& n = markers.counts;
    out.summary = fmt::format(
        "{} starts, {} generators, {} monsters, {} keys, {} gold, {} food, {} potions, {} other powerups, "
        "{} containers, {} doors, {} exits, {} transporters, {} triggers, {} hazards; {} models",
        n[Category::Start], n[Category::Generator], n[Category::Monster], n[Category::Key], n[Category::Gold],
        n[Category::Food], n[Category::Potion], n[Category::OtherPowerup], n[Category::Container], n[Category::Door],
        n[Category::Exit], n[Category::Transporter], n[Category::Trigger], n[Category::Hazard], out.models);
    return out;
}

}  // namespace wux::population
