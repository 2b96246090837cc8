// Placing a level's population at its build.
#include <algorithm>
#include <set>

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

using ModelKey = std::pair<std::string, std::optional<std::size_t>>;

struct Markers {
    engine::Commands& commands;
    Stores& stores;
    PopulationView view;
    std::array<std::optional<std::pair<engine::Handle<engine::Mesh>, engine::Handle<engine::StandardMaterial>>>,
               Category::kCount>
        cache;
    std::array<std::uint64_t, Category::kCount> counts{};

    void spawn(Category c, engine::Transform t) {
        auto& shape = cache[c.code];
        if (!shape) {
            const auto [r, g, b] = c.color();
            shape.emplace(stores.meshes.add(c.mesh()), stores.standard.add(engine::StandardMaterial::srgb(r, g, b)));
        }
        t.translation.y += c.lift();
        engine::spawn_spatial(commands, t, engine::Mesh3d{shape->first},
                              engine::MeshMaterial<engine::StandardMaterial>{shape->second}, PopulationPart::Marker,
                              visibility(view, PopulationPart::Marker), world::LevelEntity{});
    }
};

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

Spawned spawn(const level::LevelData& level, std::optional<WeaponsModel> weapons, const install::GameInstall& install,
              PopulationView view, engine::Commands& commands, Stores stores, const formats::LevelEnemies* enemies,
              std::uint8_t heroes) {
    const formats::Population& population = level.population;
    heroes = std::max<std::uint8_t>(heroes, 1);

    // 1-4. The sources: the item banks, the level's own files, the monster
    // folders of the generators' looks.
    const auto realm_of = quest::level_of(level.name);
    const std::uint32_t realm = realm_of ? realm_of->first : 0;
    std::vector<Source> banks;
    for (const std::string& path : bank_paths(level.name)) {
        if (auto s = Source::load(install, path)) banks.push_back(std::move(*s));
    }
    std::set<std::string> families;
    for (const Placement& p : population.placements) {
        const ItemType* t = population.resolved_type(p);
        if (!t) continue;
        const auto look = GeneratorLook::of(*t, p, realm, enemies);
        if (!look) continue;
        if (auto folder = look->folder(); folder && !folder->empty()) families.emplace(*folder);
    }
    std::vector<std::pair<std::string, Source>> monsters;
    for (const std::string& family : families) {
        if (auto s = Source::load(install, "MONSTERS/" + family)) monsters.emplace_back(family, std::move(*s));
    }
    const SourceRef own{&level.objects, level.textures, {}, level.texmods};
    const Sources sources = Sources::make(banks, own, monsters);

    // 5. One texture cache per source.
    std::vector<texture_cache::TextureCache> caches;
    for (const SourceRef& r : sources.refs)
        caches.push_back(texture_cache::TextureCache(*r.model, r.textures).sharing_materials());
    BuildContext context{sources, caches, stores.meshes, stores.materials, stores.images};

    // 6. Every placement that takes part.
    Markers markers{commands, stores, view, {}, {}};
    std::map<ModelKey, BuiltModel> cache;
    auto cached = [&](const std::string& name, std::optional<std::size_t> own_source) -> const BuiltModel& {
        ModelKey key{name, own_source};
        auto it = cache.find(key);
        if (it == cache.end()) it = cache.emplace(std::move(key), build_model(context, name, own_source)).first;
        return it->second;
    };
    // The floors under the placements that rest on one, found on the work
    // pool: each is a cast of its own through the collision, which only reads it.
    std::vector<std::optional<float>> floors(population.placements.size());
    {
        std::vector<std::size_t> resting;
        for (std::size_t i = 0; i < population.placements.size(); ++i) {
            const Placement& p = population.placements[i];
            const ItemType* type = p.active_for(heroes) ? population.resolved_type(p) : nullptr;
            if (type && !type->keeps_height()) resting.push_back(i);
        }
        const std::size_t tasks = (resting.size() + kFloorsPerTask - 1) / kFloorsPerTask;
        const auto find = [&](std::size_t t) {
            for (std::size_t k = t * kFloorsPerTask; k < std::min(resting.size(), (t + 1) * kFloorsPerTask); ++k)
                floors[resting[k]] = level.collision.floor_height(population.placements[resting[k]].position);
        };
        formats::WorkPool::shared().run(tasks, find);
    }
    Spawned out;
    for (std::size_t i = 0; i < population.placements.size(); ++i) {
        const Placement& p = population.placements[i];
        if (!p.active_for(heroes)) continue;
        const ItemType* type = population.resolved_type(p);
        if (!type) continue;
        const Category category = Category::of(*type);
        ++markers.counts[category.code];

        glm::vec3 position = p.position;
        if (!type->keeps_height()) {
            if (const std::optional<float>& floor = floors[i]) position.y = *floor + kAboveFloor;
        }
        markers.spawn(category, engine::Transform::from_translation(position));
        const std::optional<GeneratorLook> look = GeneratorLook::of(*type, p, realm, enemies);
        if (p.flags & kNoModel) continue;
        const auto name = model_name(p, *type, look);
        if (!name) continue;

        std::optional<std::size_t> own_source;
        std::optional<std::string_view> family = look ? look->folder() : monster_code(*type);
        if (family && !family->empty()) {
            if (auto it = sources.named.find(*family); it != sources.named.end()) own_source = it->second;
        }

        std::vector<LookMeshes> looks;
        if (look) {
            const std::int32_t top = std::min(look->strength(), kTopLookStrength);
            for (std::int32_t s = 0; s <= top; ++s) {
                LookMeshes& meshes = looks.emplace_back();
                for (const BuiltPart& part : cached(look->with_strength(s).name(), own_source).parts) {
                    for (const BuiltMesh& m : part.meshes) meshes.emplace_back(m.mesh, m.material);
                }
            }
        }

        const BuiltModel& model = cached(*name, own_source);
        if (model.parts.empty()) {
            // Its text is made only for a logger that shows it: levels have many such placements.
            if (engine::log::enabled(engine::log::Level::Debug))
                engine::log::debug("", "placement {}: no model {} ({} {})", i, debug_quoted(*name),
                                   type->item_class.debug(), type->name);
            continue;
        }
        engine::Transform t = engine::Transform::from_translation(position);
        t.rotation = game_rotation(p.rotation);
        const engine::Entity root = spawn_built(model, t, i, view, commands);
        if (look && !model.skeleton) commands.insert(root, GeneratorLooks{std::move(looks)});
        ++out.models;
    }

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

    // 12. The content models for play.
    commands.insert_resource(ContentModels{std::move(content), view});

    // 13. Player starts (pointing the way they face) and the boss's place.
    for (const formats::Locator& l : population.locators) {
        engine::Transform t = engine::Transform::from_translation(l.position);
        if (l.stored_kind() == formats::Locator::kPlayerStart) {
            const glm::vec3 facing = game_rotation(0.0f, l.rotation.y, 0.0f) * glm::vec3(0.0f, 0.0f, 1.0f);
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
