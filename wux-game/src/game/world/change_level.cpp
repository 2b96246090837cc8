#include <array>
#include <cstdlib>
#include <optional>

#include <fmt/format.h>

#include "engine/log.hpp"
#include "engine/render/material.hpp"
#include "engine/transform.hpp"
#include "engine/window/window.hpp"
#include "formats/work_pool.hpp"
#include "game/camera/camera.hpp"
#include "game/collision_debug/collision_debug.hpp"
#include "game/flash/flash.hpp"
#include "game/items/items.hpp"
#include "game/mechanics/mechanics.hpp"
#include "game/monsters/monsters.hpp"
#include "game/online/online.hpp"
#include "game/party/party.hpp"
#include "game/exits/exits.hpp"
#include "game/population/population.hpp"
#include "game/quest/quest.hpp"
#include "game/world/world.hpp"
#include "install/install.hpp"

namespace wux::world {
namespace {

using level_material::LevelMaterial;

constexpr std::uint32_t kHubRealm = 13;

std::uint8_t player_count(const engine::World& world) {
    const auto* party = world.get_resource<party::Party>();
    if (!party) return 1;
    const std::size_t n = party->members().size();
    return std::uint8_t(n < 1 ? 1 : n);
}

std::optional<WeaponsBank> load_weapons(const install::GameInstall& install) {
    auto objects = install.read("WEAPONS/objects.ngc");
    if (!objects) return std::nullopt;
    auto model = formats::ModelFile::parse(*objects);
    if (!model) return std::nullopt;
    auto textures = install.read("WEAPONS/textures.ngc");
    if (!textures) return std::nullopt;
    return WeaponsBank{std::move(model.value()), std::move(textures.value())};
}

bool camera_at_start() {
    const char* v = std::getenv("WUX_CAMERA");
    if (!v) return false;
    const std::string_view s(v);
    if (s.size() != 5) return false;
    for (std::size_t i = 0; i < 5; ++i) {
        const char c = s[i] >= 'A' && s[i] <= 'Z' ? char(s[i] - 'A' + 'a') : s[i];
        if (c != "start"[i]) return false;
    }
    return true;
}

void place_camera(engine::World& world, const formats::Population& population, std::uint16_t entry,
                  const Built& built) {
    const auto cameras = world.query<const camera::FlyCamera, const engine::Transform>().entities();
    if (cameras.empty()) return;
    std::pair<engine::Transform, camera::FlyCamera> placed;
    const auto start = population.player_start(entry);
    if (start && camera_at_start()) {
        placed = camera::FlyCamera::behind(population::start_transform(start->position, start->facing));
    } else {
        placed = camera::FlyCamera::looking_at_bounds(built.min, built.max);
    }
    const engine::Entity e = cameras.front();
    engine::Transform& t = *world.get_mut<engine::Transform>(e);
    t.translation = placed.first.translation;
    t.rotation = placed.first.rotation;
    *world.get_mut<camera::FlyCamera>(e) = placed.second;
}

// The level's textures start decoding once its model has parsed, while the
// rest of its files parse.
struct EarlyTextures final : level::EarlyWork {
    std::optional<texture_cache::EarlyDecode> decode;
    void start(const formats::ModelFile& model, Bytes textures) override { decode.emplace(model, textures); }
    void abandon() noexcept override { decode.reset(); }  // waits for the tasks under way
};

}  // namespace

LevelGround LevelGround::make(formats::LevelCollision collision) {
    LevelGround g;
    g.editable = std::make_shared<formats::LevelCollision>(std::move(collision));
    g.collision = g.editable;
    return g;
}

std::string level_title(std::string_view level) { return fmt::format("{} - {}", install::kGameName, level); }

std::size_t stepped_index(std::size_t current, std::ptrdiff_t step, std::size_t count) {
    const auto n = std::ptrdiff_t(count);
    const std::ptrdiff_t moved = (std::ptrdiff_t(current % count) + step % n) % n;
    return std::size_t(moved < 0 ? moved + n : moved);
}

void ChangeLevelSystem::operator()(engine::World& world) {
    if (new_games.unread(world) > 0) {
        new_games.skip(world);
        last_realm.reset();
    }
    if (changes.unread(world) == 0) return;
    std::ptrdiff_t step = 0;
    for (const ChangeLevel& c : changes.read(world)) step += c.step;

    if (auto* lockstep = world.get_resource_mut<online::Lockstep>()) lockstep->level_built = true;
    const std::uint8_t players = player_count(world);

    auto& game = world.resource_mut<level::LoadedGame>();
    game.current = stepped_index(game.current, step, game.levels.size());

    auto& commands = world.commands();
    world.query<const LevelEntity>().each([&](engine::Entity e, const LevelEntity&) { commands.despawn(e); });
    world.remove_resource<mechanics::Mechanics>();
    // The new level's items are built once its population is in.
    world.insert_resource(items::LevelItems{});
    world.remove_resource<monsters::MonsterLevel>();
    // The old level's texture animations hold its materials: they go with it,
    // also when the new level fails to load.
    world.remove_resource<texanim::LevelTexAnims>();

    CurrentLevelStats stats;
    stats.name = game.current_name();
    EarlyTextures early;
    auto level = game.load_current_in_parts(files, &early);
    // Whatever path leaves this scope, the decode ends before the level's bytes go.
    struct EndEarly {
        EarlyTextures& early;
        ~EndEarly() { early.abandon(); }
    } end_early{early};
    if (!level) {
        stats.error = level.error();
    } else {
        level::LevelData& data = *level;
        if (auto* flashes = world.get_resource_mut<flash::FlashColours>()) {
            flashes->level_white = flash::white_of(data.objects, data.textures);
        }
        const std::optional<WeaponsBank> weapons = load_weapons(game.install);
        auto& meshes = world.resource_mut<engine::Assets<engine::Mesh>>();
        auto& materials = world.resource_mut<engine::Assets<LevelMaterial>>();
        auto& images = world.resource_mut<engine::Assets<engine::Image>>();
        // The floors the population stands on, and then the collision
        // overlay's meshes when it shows (a hidden one is made when first
        // shown), are made on a helper while this thread builds the level;
        // the overlay is spawned after it as before.
        auto* overlay_materials = world.get_resource_mut<engine::Assets<collision_debug::OverlayMaterial>>();
        const auto* overlay = world.get_resource<collision_debug::CollisionOverlay>();
        const bool overlay_on = overlay && overlay->on;
        std::optional<collision_debug::OverlayMeshes> overlay_meshes;
        population::Floors floors;
        formats::WorkPool::Ticket collision_ahead = formats::WorkPool::shared().start_aside([&] {
            floors = population::floors_under(data, players);
            if (overlay_materials && overlay_on)
                overlay_meshes.emplace(collision_debug::overlay_meshes(data.collision));
        });
        // The level's static geometry is gathered on the pool while this
        // thread spawns the overlay and the population.
        LevelUnderWay under_way = start_level(data, weapons ? &*weapons : nullptr, players, commands, meshes, materials,
                                              images, early.decode ? &*early.decode : nullptr);
        collision_ahead.finish();

        if (overlay_materials && overlay_meshes) {
            collision_debug::spawn_overlay(std::move(*overlay_meshes), true, commands, meshes, *overlay_materials);
        } else if (overlay_materials) {
            collision_debug::spawn_hidden_overlay(commands, meshes, *overlay_materials);
        }
        stats.collision_triangles = data.collision.triangles().size();

        std::optional<population::WeaponsModel> weapons_model;
        if (weapons) weapons_model.emplace(population::WeaponsModel{weapons->model, weapons->textures});
        const auto* view = world.get_resource<population::PopulationView>();
        population::Stores stores{meshes, materials, world.resource_mut<engine::Assets<engine::StandardMaterial>>(),
                                  images};
        // The level's enemy families, as the monsters' tunings give them.
        const auto* tunings = world.get_resource<monsters::LevelTunings>();
        const std::optional<formats::LevelEnemies> enemies = tunings ? tunings->enemies(data.name) : std::nullopt;
        population::Spawned spawned = population::spawn(
            data, weapons_model, game.install, view ? *view : population::PopulationView{}, commands, stores,
            enemies ? &*enemies : nullptr, players, world.get_resource_mut<population::SourceShelf>(), &floors);
        stats.population_summary = std::move(spawned.summary);
        // The level's entities go in while the helpers finish its static geometry.
        world.apply_commands();
        Built built = under_way.finish(meshes);
        stats.meshes = built.meshes;
        stats.triangles = built.triangles;
        if (built.max.x >= built.min.x) stats.bounds = std::pair{built.min, built.max};
        engine::log::info("level", "{} texture animations on the level's items", spawned.tex_anims.size());
        for (auto& a : spawned.tex_anims) built.texanims.push_back(std::move(a));
        world.insert_resource(texanim::LevelTexAnims{std::move(built.texanims), 0});

        const auto realm = quest::level_of(data.name);
        const std::uint16_t entry = population::start_entry(data.name, last_realm);
        if (realm && realm->first != kHubRealm) last_realm = realm->first;
        // Back from a secret level, the heroes start where they left.
        if (const auto* back = world.get_resource<exits::SecretReturn>())
            back->arrive(data.name, data.population, entry);

        place_camera(world, data.population, entry, built);

        world.insert_resource(LevelGround::make(std::move(data.collision)));
        if (entry != 0) engine::log::info("level", "{}: arriving at start {}", data.name, entry);
        world.insert_resource(population::LevelPopulation{data.name, std::move(data.population), entry, players});

        // The texture file's room takes the next level's; what is left of
        // the files (the model's many small blocks above all) is freed on a
        // helper rather than on this thread.
        files.textures = std::move(data.textures);
        dropping = formats::WorkPool::shared().start_aside(
            [rest = std::make_shared<level::LevelData>(std::move(data))]() mutable { rest.reset(); });
    }

    if (auto* window = world.get_resource<engine::Window>()) {
        const std::string title = level_title(stats.name);
        if (window->title != title) world.resource_mut<engine::Window>().title = title;
    }
    engine::log::info("level", "level {}: {} meshes, {} triangles", stats.name, stats.meshes, stats.triangles);
    world.insert_resource(std::move(stats));
}

}  // namespace wux::world
