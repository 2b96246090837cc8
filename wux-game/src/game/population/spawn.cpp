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

// The floors under the placements that rest on one, unless found ahead,
// found on the work pool while this thread loads the sources and builds the
// models: each is a cast of its own through the collision, which only reads it.
class FloorSearch {
public:
    FloorSearch(const level::LevelData& level, std::vector<std::size_t> resting, const Floors* ahead,
                std::uint8_t heroes)
        : level_(level), resting_(std::move(resting)) {
        const std::size_t n = level.population.placements.size();
        const bool found_ahead = ahead && ahead->heroes == heroes && ahead->heights.size() == n;
        floors_ = found_ahead ? ahead->heights : std::vector<std::optional<float>>(n);
        if (!found_ahead)
            ticket_ = formats::WorkPool::shared().start((resting_.size() + kFloorsPerTask - 1) / kFloorsPerTask,
                                                        [this](std::size_t t) { find(t); });
    }
    FloorSearch(const FloorSearch&) = delete;
    FloorSearch& operator=(const FloorSearch&) = delete;

    // Every placement's floor, once the tasks have finished.
    const std::vector<std::optional<float>>& finish() {
        ticket_.finish();
        return floors_;
    }

private:
    void find(std::size_t t) {
        const formats::Population& population = level_.population;
        for (std::size_t k = t * kFloorsPerTask; k < std::min(resting_.size(), (t + 1) * kFloorsPerTask); ++k)
            floors_[resting_[k]] = level_.collision.floor_height(population.placements[resting_[k]].position);
    }

    const level::LevelData& level_;
    std::vector<std::size_t> resting_;
    std::vector<std::optional<float>> floors_;
    formats::WorkPool::Ticket ticket_;  // last: finished before the floors go
};

// 1-4. The sources: the item banks, the level's own files, the monster
// folders of the generators' looks.
struct LevelSources {
    std::vector<ReadSource> banks;
    std::vector<std::optional<GeneratorLook>> looks_of;  // every placement's, for its folder and its models
    std::vector<std::pair<std::string, ReadSource>> monsters;
    Sources sources;
};

LevelSources read_sources(const level::LevelData& level, std::span<const ItemType* const> types,
                          const formats::LevelEnemies* enemies, const install::GameInstall& install,
                          SourceShelf::Reading& reading) {
    const formats::Population& population = level.population;
    const auto realm_of = quest::level_of(level.name);
    const std::uint32_t realm = realm_of ? realm_of->first : 0;
    LevelSources read;
    for (const std::string& path : bank_paths(level.name)) {
        if (auto s = reading.load(install, path)) read.banks.push_back(std::move(*s));
    }
    read.looks_of.resize(population.placements.size());
    std::set<std::string> families;
    for (std::size_t i = 0; i < population.placements.size(); ++i) {
        const Placement& p = population.placements[i];
        const ItemType* t = types[i];
        if (!t) continue;
        const auto& look = read.looks_of[i] = GeneratorLook::of(*t, p, realm, enemies);
        if (!look) continue;
        if (auto folder = look->folder(); folder && !folder->empty()) families.emplace(*folder);
    }
    for (const std::string& family : families) {
        if (auto s = reading.load(install, "MONSTERS/" + family)) read.monsters.emplace_back(family, std::move(*s));
    }
    std::vector<SourceRef> bank_refs;
    for (const ReadSource& b : read.banks) bank_refs.push_back(b.ref());
    std::vector<std::pair<std::string, SourceRef>> monster_refs;
    for (const auto& [family, source] : read.monsters) monster_refs.emplace_back(family, source.ref());
    const SourceRef own{&level.objects, level.textures, {}, level.texmods};
    read.sources = Sources::make(bank_refs, own, monster_refs);
    return read;
}

// The models built for the level's placements, each made once.
struct PlacementModels {
    BuildContext& context;
    ModelCache cache;

    const BuiltModel& operator()(std::string_view name, std::optional<std::size_t> own_source) {
        auto it = cache.find(std::pair{name, own_source});
        if (it == cache.end())
            it = cache.emplace(ModelKey{name, own_source}, build_model(context, name, own_source)).first;
        return it->second;
    }
};

// A model's own source: the monster folder of its generator's look or of its type.
std::optional<std::size_t> own_source_of(const std::optional<GeneratorLook>& look, const ItemType& type,
                                         MonsterCodes& codes, const Sources& sources) {
    std::optional<std::string_view> family = look ? look->folder() : codes.of(type);
    if (family && !family->empty()) {
        if (auto it = sources.named.find(*family); it != sources.named.end()) return it->second;
    }
    return std::nullopt;
}

// 6. Every placement that takes part: its marker's shape and its models are
// made here, in placement order, before the content models and the texture
// animations; its entities only once the floors are found (none of them adds
// an asset, so the stores fill in the same order as when each placement was
// made whole).
std::vector<Shown> show_placements(const formats::Population& population, std::uint8_t heroes,
                                   std::span<const ItemType* const> types, const LevelSources& read, Markers& markers,
                                   PlacementModels& models) {
    MonsterCodes codes{population.item_types, {}};
    LooksMade generator_looks;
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

        const std::optional<GeneratorLook>& look = read.looks_of[i];
        if (p.flags & kNoModel) continue;
        const auto name = model_name(p, *type, look);
        if (!name) continue;
        const std::optional<std::size_t> own_source = own_source_of(look, *type, codes, read.sources);

        std::vector<LookMeshes> looks;
        if (look) looks = generator_looks.of(*look, own_source, models);

        const BuiltModel& model = models(*name, own_source);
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
    return shown;
}

// 8-11. The texture animations over every item model's materials.
void add_tex_anims(std::vector<texanim::TexAnim>& out, const Sources& sources,
                   std::span<texture_cache::TextureCache> caches, const ModelCache& placed, const ContentSet& content,
                   const std::optional<WeaponsModel>& weapons, Stores stores) {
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
    for (const auto& [key, model] : placed) list(model);
    for (const auto& [name, model] : content) list(model);
    std::optional<texture_cache::TextureCache> weapons_cache;
    if (weapons) weapons_cache.emplace(weapons->model, weapons->textures);
    for (std::size_t s = 0; s < sources.refs.size(); ++s) {
        if (lists[s].empty()) continue;
        const texanim::FrameLoader frames = [&](const formats::TexMod& t) {
            return texanim::flipbook_images(t, caches[s], weapons_cache ? &*weapons_cache : nullptr, stores.images);
        };
        for (texanim::TexAnim& a : texanim::bank_anims(sources.refs[s].tex_mods, lists[s], frames, stores.materials)) {
            out.push_back(std::move(a));
        }
    }
}

// The placements' entities, standing on their floors; returns how many models were spawned.
std::uint64_t spawn_placements(std::vector<Shown>& shown, const formats::Population& population,
                               const std::vector<std::optional<float>>& floors, Markers& markers,
                               RotationCache& rotation_cache, PopulationView view, engine::Commands& commands) {
    std::uint64_t models = 0;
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
        ++models;
    }
    return models;
}

// 13. Player starts (pointing the way they face) and the boss's place.
void mark_locators(const formats::Population& population, Markers& markers, RotationCache& rotation_cache) {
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
}

// 14. The summary.
std::string summary_of(const std::array<std::uint64_t, Category::kCount>& n, std::uint64_t models) {
    return fmt::format(
        "{} starts, {} generators, {} monsters, {} keys, {} gold, {} food, {} potions, {} other powerups, "
        "{} containers, {} doors, {} exits, {} transporters, {} triggers, {} hazards; {} models",
        n[Category::Start], n[Category::Generator], n[Category::Monster], n[Category::Key], n[Category::Gold],
        n[Category::Food], n[Category::Potion], n[Category::OtherPowerup], n[Category::Container], n[Category::Door],
        n[Category::Exit], n[Category::Transporter], n[Category::Trigger], n[Category::Hazard], models);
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

    // Every placement's item type, found once; the floors are found meanwhile.
    std::vector<const ItemType*> types;
    FloorSearch floors(level, resting_of(population, heroes, types), floors_ahead, heroes);

    SourceShelf::Reading reading(shelf);
    const LevelSources read = read_sources(level, types, enemies, install, reading);
    const Sources& sources = read.sources;

    // 5. One texture cache per source.
    std::vector<texture_cache::TextureCache> caches;
    for (const SourceRef& r : sources.refs)
        caches.push_back(texture_cache::TextureCache(*r.model, r.textures).sharing_materials());
    BuildContext context{sources, caches, stores.meshes, stores.materials, stores.images};

    Markers markers{commands, stores, view, {}, {}};
    PlacementModels models{context, {}};
    RotationCache rotation_cache;
    std::vector<Shown> shown = show_placements(population, heroes, types, read, markers, models);

    Spawned out;
    // 7. What play copies in later.
    ContentSet content;
    select_content(
        population, content, [&](std::string_view name) { return build_model(context, name, std::nullopt); },
        stores.materials);
    add_tex_anims(out.tex_anims, sources, caches, models.cache, content, weapons, stores);

    out.models = spawn_placements(shown, population, floors.finish(), markers, rotation_cache, view, commands);
    // 12. The content models for play.
    commands.insert_resource(ContentModels{std::move(content), view});
    mark_locators(population, markers, rotation_cache);
    out.summary = summary_of(markers.counts, out.models);
    return out;
}

}  // namespace wux::population
