#pragma once
// The current level as a scene: building it from its parsed files
// (spawn_level), tearing it down and building the next one on ChangeLevel
// (ChangeLevelSystem), and the developer level keys and tour that step
// through the levels (LevelKeys).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <glm/vec3.hpp>

#include "engine/app.hpp"
#include "engine/assets.hpp"
#include "engine/messages.hpp"
#include "engine/render/mesh.hpp"
#include "engine/world.hpp"
#include "formats/models/model.hpp"
#include "formats/work_pool.hpp"
#include "formats/world/collision.hpp"
#include "game/level/level.hpp"
#include "game/level_material/level_material.hpp"
#include "game/model_mesh/model_mesh.hpp"
#include "game/online/online.hpp"
#include "game/texanim/texanim.hpp"
#include "game/texture_cache/texture_cache.hpp"

namespace wux::world {

// Marks everything that belongs to the current level; a level change
// despawns all of it (children go with their parents).
struct LevelEntity {};

// Warm-up steps left on a new static level mesh: while they last the mesh is
// drawn whatever the camera sees, so the renderer prepares every mesh and
// material of a level right after it is built.
struct Prewarm {
    std::uint8_t left = 3;
};

// The shared weapons bank, a fallback source of textures for the level.
struct WeaponsBank {
    formats::ModelFile model;
    std::vector<std::uint8_t> textures;
};

// What spawn_level made.
struct Built {
    std::vector<texanim::TexAnim> texanims;
    std::size_t meshes = 0;        // every mesh entity, a billboard's once per billboard
    std::size_t triangles = 0;     // over those meshes
    glm::vec3 min{3.4028235e38f};  // empty: max below min
    glm::vec3 max{-3.4028235e38f};
};

// Spawns the level's scenery (static meshes, moving groups, tower pieces,
// billboards, particle emitters), every entity a LevelEntity or the child of
// one, and inserts LevelNodes, all through `commands`. The level's textures
// decode on the work pool from the start: a decode started early on the
// level's model and bytes is taken over.
Built spawn_level(const level::LevelData& level, const WeaponsBank* weapons, std::uint8_t players,
                  engine::Commands& commands, engine::Assets<engine::Mesh>& meshes,
                  engine::Assets<level_material::LevelMaterial>& materials, engine::Assets<engine::Image>& images,
                  texture_cache::EarlyDecode* early_textures = nullptr);

// A level spawned but for its static geometry's buffers, which the work pool
// is still gathering (start_level).
class LevelUnderWay {
public:
    // Waits for the buffers and fills the static meshes: the level is then
    // as spawn_level builds it.
    Built finish(engine::Assets<engine::Mesh>& meshes);

private:
    friend LevelUnderWay start_level(const level::LevelData&, const WeaponsBank*, std::uint8_t, engine::Commands&,
                                     engine::Assets<engine::Mesh>&, engine::Assets<level_material::LevelMaterial>&,
                                     engine::Assets<engine::Image>&, texture_cache::EarlyDecode*);
    Built built_;  // all but the static geometry's triangles and reach
    model_mesh::Gathering plain_;
};

// spawn_level up to the static geometry's buffers: every entity is queued and
// every other asset made, and the static meshes' places in their store are
// taken, so the caller may go on with other work (adding meshes of its own
// too) while the helpers gather. `level` must outlive it.
LevelUnderWay start_level(const level::LevelData& level, const WeaponsBank* weapons, std::uint8_t players,
                          engine::Commands& commands, engine::Assets<engine::Mesh>& meshes,
                          engine::Assets<level_material::LevelMaterial>& materials,
                          engine::Assets<engine::Image>& images, texture_cache::EarlyDecode* early_textures = nullptr);

// The point of WUX_LIST_NEAR: exactly three comma-separated numbers, each
// piece parsed whole (no spaces); otherwise none and nothing is listed.
std::optional<glm::vec3> near_point(const char* value);

// Counts every Prewarm down: the no-culling marker goes on at 3 and comes
// off, with Prewarm, at 0.
void prewarm(engine::World& world);

// Rebuilds the level `step` places along the level list from the current
// one (0 the current level again; the steps of one frame add up; wrapping).
struct ChangeLevel {
    std::ptrdiff_t step = 0;
};

// The current level's collision, shared: whoever still holds the previous
// level's keeps it valid.
//
// Only the mechanisms tick edits it (moving parts' poses, switched-off
// nodes), in place and only through `edit`, which refuses while anything
// keeps the collision past the tick that handed it out: such a keeper takes a
// `Hold`.
struct LevelGround {
    std::shared_ptr<const formats::LevelCollision> collision;
    // The same collision for editing; none: never edited.
    std::shared_ptr<formats::LevelCollision> editable{};
    std::shared_ptr<const int> holds = std::make_shared<const int>(0);

    static LevelGround make(formats::LevelCollision collision);

    struct Hold {
        std::shared_ptr<const formats::LevelCollision> collision;
        std::shared_ptr<const int> token;
    };
    Hold hold() const { return {collision, holds}; }
    // The collision to edit in place; none while a Hold lives.
    formats::LevelCollision* edit() { return editable && holds.use_count() == 1 ? editable.get() : nullptr; }
};

// What the last level build made of the current level; replaced by every
// build, successful or not.
struct CurrentLevelStats {
    std::string name;
    std::string population_summary;  // the population spawner's own summary
    std::uint64_t meshes = 0;
    std::uint64_t triangles = 0;
    std::uint64_t collision_triangles = 0;
    std::optional<std::string> error;                       // set when the level failed to build
    std::optional<std::pair<glm::vec3, glm::vec3>> bounds;  // none when nothing was placed
};

// The window's title while a level is played: the game's name and the level's.
std::string level_title(std::string_view level);

// The index a step leads to along `count` levels (count > 0).
std::size_t stepped_index(std::size_t current, std::ptrdiff_t step, std::size_t count);

// The level change (an exclusive system).
struct ChangeLevelSystem {
    engine::MessageReader<ChangeLevel> changes;
    engine::MessageReader<online::NewGame> new_games;
    std::optional<std::uint32_t> last_realm;  // of the last level built outside realm 13
    level::LevelBuffers files;                // what level after level is read into
    formats::WorkPool::Ticket dropping;       // the last build's files being freed
    void operator()(engine::World& world);
};

// The tour's settings from WUX_TOUR and WUX_TOUR_STEP (interval 0: no tour).
struct Tour {
    float interval = 0.0f;
    std::ptrdiff_t step = 1;
    static Tour parse(const char* interval, const char* step);
};

// The level keys (] or Page Down forward, [ or Page Up back, with the
// developer keys on) and the tour, which steps every `interval` seconds of
// wall-clock time.
struct LevelKeys {
    std::optional<Tour> tour;
    float left = 0.0f;
    void operator()(engine::World& world);
};

// Registers ChangeLevel, asks for the first build at start-up, and runs the
// keys, the level change and the prewarm in Update.
struct WorldPlugin {
    void build(engine::App& app);
};

}  // namespace wux::world
