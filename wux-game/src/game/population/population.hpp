#pragma once
// The current level's population: everything its population data places
// (items, chests, doors, exits, traps, generators ...), built from the
// level's model banks when the level is built, with a coloured marker at
// every placement, player start and boss place for the developer view.
//
// The level builder calls `spawn` once per level. It loads the model sources
// (the level's item banks, the power-ups, the level's own files and the
// monster folders its generators show), builds every model once, spawns a
// model entity per placement (`PlacementIndex`, `ItemRig`, `GeneratorLooks`)
// and prebuilds the models game code copies in later (`ContentModels`).
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat3x3.hpp>

#include "engine/app.hpp"
#include "engine/assets.hpp"
#include "engine/render/material.hpp"
#include "engine/render/mesh.hpp"
#include "engine/transform.hpp"
#include "engine/world.hpp"
#include "formats/models/anim.hpp"
#include "formats/models/model.hpp"
#include "formats/models/texmod.hpp"
#include "formats/tables/enemy.hpp"
#include "formats/world/population.hpp"
#include "game/billboard/billboard.hpp"
#include "game/level_material/level_material.hpp"
#include "game/model_mesh/model_mesh.hpp"
#include "game/texanim/texanim.hpp"
#include "game/texture_cache/texture_cache.hpp"

namespace wux::install {
class GameInstall;
}
namespace wux::level {
struct LevelData;
}

namespace wux::population {

// ---------------------------------------------------------------- view

// What a population entity is: a marker or the root of a model.
enum class PopulationPart : std::uint8_t { Marker = 0, Model = 1 };

// Which population entities are drawn (a resource for the whole run).
struct PopulationView {
    enum Code : std::uint8_t { All = 0, Models = 1, Markers = 2, Hidden = 3 };
    Code code = Models;

    constexpr PopulationView(Code c = Models) : code(c) {}

    // From WUX_POPULATION: "all", "markers", or "off", "none", "hidden", "0"
    // (ASCII case ignored, nothing trimmed); anything else, and unset, Models.
    static PopulationView from_env();
    static PopulationView parse(const char* value);
    // All, Models, Markers, Hidden, All ...
    PopulationView next() const { return PopulationView(Code((code + 1) % 4)); }
    bool shows(PopulationPart part) const { return part == PopulationPart::Model ? code < 2 : code % 2 == 0; }
    std::string_view label() const;
    friend bool operator==(PopulationView, PopulationView) = default;
};

engine::Visibility visibility(PopulationView view, PopulationPart part);

// Update: I (with the developer keys on) steps the view; whenever the view
// changed, every tagged entity gets the visibility the view gives its part.
void toggle_view(engine::World& world);

// Inserts the view from WUX_POPULATION and the shelf of the level builds'
// parsed model folders, and runs toggle_view in Update.
struct PopulationPlugin {
    void build(engine::App& app);
};

// ---------------------------------------------------------------- categories

// What a placement or locator counts as, and the marker it gets.
struct Category {
    enum Code : std::uint8_t {
        Start,
        Boss,
        Generator,
        Monster,
        Key,
        Gold,
        Food,
        Potion,
        OtherPowerup,
        Container,
        Door,
        Trigger,
        Hazard,
        Exit,
        Transporter,
        Obstacle,
        Other,
    };
    static constexpr std::size_t kCount = 17;
    Code code = Other;

    constexpr Category(Code c = Other) : code(c) {}
    // Never Start or Boss: those are locators'.
    static Category of(const formats::ItemType& type);
    engine::Mesh mesh() const;
    std::array<float, 3> color() const;  // sRGB
    float lift() const;                  // raised so the shape stands on the point
    friend auto operator<=>(Category, Category) = default;
};

// ---------------------------------------------------------------- rotations

// The rotation of a placement's stored angles (population::rotation_matrix)
// as a quaternion.
glm::quat game_rotation(float a, float b, float c);
glm::quat game_rotation(const formats::Vec3& stored);
// The quaternion of a rotation matrix (columns), by the same steps.
glm::quat matrix_rotation(const glm::mat3& m);
// Ry(b) Rx(-a) Rz(-c) of a locator's three angles, and back.
glm::mat3 locator_matrix(float a, float b, float c);
std::array<float, 3> locator_euler(const glm::mat3& m);
// The view from a locator: at its place, looking along its angles.
engine::Transform lookout_transform(const formats::Locator& locator);

// ---------------------------------------------------------------- sources

// One model folder: its objects, textures and (optional) ANIM.PS2.
struct Source {
    formats::ModelFile model;
    std::vector<std::uint8_t> textures;
    std::vector<std::shared_ptr<const formats::Atree>> skeletons;
    std::vector<formats::TexMod> tex_mods;

    // "{folder}/objects.ngc" and "{folder}/textures.ngc" must read (and the
    // objects parse); a missing or bad ANIM.PS2 only leaves the skeletons or
    // the modifiers empty.
    static std::optional<Source> load(const install::GameInstall& install, std::string_view folder);
};

struct SourceRef {
    const formats::ModelFile* model = nullptr;
    std::span<const std::uint8_t> textures;
    std::span<const std::shared_ptr<const formats::Atree>> skeletons;
    std::span<const formats::TexMod> tex_mods;

    static SourceRef of(const Source& source) {
        return {&source.model, source.textures, source.skeletons, source.tex_mods};
    }
};

// A model folder as a level build reads it: its parsed files (textures
// empty) shared with earlier builds that read the same bytes, and the
// textures as read now.
struct ReadSource {
    std::shared_ptr<const Source> parsed;
    std::vector<std::uint8_t> textures;

    SourceRef ref() const { return {&parsed->model, textures, parsed->skeletons, parsed->tex_mods}; }
};

// What the last level build parsed of its model folders, by folder, with the
// bytes it was parsed from: the next build reads every file again and parses
// only what reads differently (a changed game copy is never seen stale). The
// world's level builds share one (a resource the population's plug-in
// inserts); each keeps only the folders it read.
class SourceShelf {
public:
    // One level build's reads: what it does not read again is dropped when it
    // ends. Without a shelf, every folder it reads is parsed.
    class Reading {
    public:
        explicit Reading(SourceShelf* shelf) : shelf_(shelf) {}
        ~Reading();
        Reading(const Reading&) = delete;
        Reading& operator=(const Reading&) = delete;

        // As Source::load, the parse taken from the shelf when the bytes are the same.
        std::optional<ReadSource> load(const install::GameInstall& install, std::string_view folder);

    private:
        struct Entry {
            std::vector<std::uint8_t> objects;
            std::optional<std::vector<std::uint8_t>> anim;
            std::shared_ptr<const Source> parsed;
        };
        friend class SourceShelf;
        SourceShelf* shelf_;
        std::map<std::string, Entry, std::less<>> read_;
    };

private:
    std::map<std::string, Reading::Entry, std::less<>> kept_;
};

// A model file's objects by name, borrowing the names; a later duplicate wins.
class ObjectIndex {
public:
    ObjectIndex() = default;
    explicit ObjectIndex(const formats::ModelFile& model);
    std::optional<std::size_t> find(std::string_view name) const;

private:
    const formats::ModelFile* model_ = nullptr;
    std::vector<std::uint32_t> slots_;  // object + 1, 0 for none; a power of two long
};

// A model found among the sources: (node, object) parts, where, and the rig.
struct Resolved {
    std::vector<std::pair<std::size_t, std::size_t>> parts;
    std::size_t source = 0;
    std::shared_ptr<const formats::Atree> skeleton;
};

// Every model source of a level: the banks, then the level's own files, then
// the monster folders (by family code). A source index is a place in `refs`.
struct Sources {
    std::vector<SourceRef> refs;
    std::vector<ObjectIndex> object_names;
    std::vector<std::size_t> banks;
    std::map<std::string, std::size_t, std::less<>> named;
    std::size_t level = 0;

    static Sources make(std::span<const Source> banks, SourceRef level,
                        std::span<const std::pair<std::string, Source>> monsters);
    static Sources make(std::span<const SourceRef> banks, SourceRef level,
                        std::span<const std::pair<std::string, SourceRef>> monsters);

    // A skeleton tree named so in a bank (then the preferred source) that has
    // at least one object for its nodes wins; else the name, then name+"L1",
    // then name+"L1ROOT" as an object of a bank, the preferred source, or last
    // the level's own file.
    std::optional<Resolved> resolve(std::string_view name, std::optional<std::size_t> preferred) const;
};

// ---------------------------------------------------------------- built models

using model_mesh::BuiltMesh;

struct BuiltPart {
    std::size_t node = 0;
    std::vector<BuiltMesh> meshes;
    std::optional<billboard::Billboard> billboard;
};

// A flip-book node's frames: per action of the skeleton, per frame, the meshes.
using FlipFrames = std::vector<std::vector<std::vector<BuiltMesh>>>;

struct BuiltFlipbook {
    std::size_t node = 0;
    std::shared_ptr<const FlipFrames> frames;
};

// The texture modifiers each action of a rig runs, with their frame images
// (empty when a modifier has none).
struct ActionTexMods {
    std::vector<std::vector<std::pair<formats::TexMod, std::vector<engine::Handle<engine::Image>>>>> actions;

    // The target textures of the flip-book modifiers, ascending, once each.
    std::vector<std::uint16_t> bindings() const;
};

struct BuiltModel {
    std::optional<std::size_t> source;  // none: found nowhere, and everything else is empty
    std::vector<BuiltPart> parts;
    std::vector<BuiltFlipbook> flipbooks;
    std::shared_ptr<const formats::Atree> skeleton;
    std::shared_ptr<const ActionTexMods> tex_mods;

    // Every mesh: the parts' in order, then every flip-book frame's.
    std::vector<const BuiltMesh*> meshes() const;
};

// What a model build reads and writes.
struct BuildContext {
    const Sources& sources;
    std::span<texture_cache::TextureCache> caches;  // one per source
    engine::Assets<engine::Mesh>& meshes;
    engine::Assets<level_material::LevelMaterial>& materials;
    engine::Assets<engine::Image>& images;
};

// Builds a model by name (empty when found nowhere); never fails.
BuiltModel build_model(BuildContext& context, std::string_view name, std::optional<std::size_t> preferred);

// A skeleton node's meshes are not drawn when it is hidden or is the
// contents point "NULL1".
bool part_drawn(const formats::SkeletonNode& node);

// ---------------------------------------------------------------- spawned models

// The placement (index into LevelPopulation's placements) an entity stands for.
struct PlacementIndex {
    std::size_t index = 0;
};

struct RigFlipbook {
    engine::Entity holder;
    std::size_t node = 0;
    std::shared_ptr<const FlipFrames> frames;
    std::optional<billboard::Billboard> billboard;
};

struct RigBinding {
    engine::Entity mesh;
    std::uint16_t texture = 0;
    engine::Handle<level_material::LevelMaterial> material;
};

// On the root of a rigged model spawned for a placement: what the item
// animation poses and swaps.
struct ItemRig {
    std::vector<engine::Entity> nodes;  // one per skeleton node
    std::vector<RigFlipbook> flipbooks;
    std::vector<RigBinding> bindings;
    std::shared_ptr<const formats::Atree> skeleton;
    std::shared_ptr<const ActionTexMods> tex_mods;
};

// The node where a container shows what it holds ("NULL1").
std::optional<engine::Entity> contents_bone(const ItemRig& rig);

// Spawns a built model's entity tree; returns the root (a LevelEntity,
// tagged PopulationPart::Model, shown as the view says).
engine::Entity spawn_built(const BuiltModel& model, const engine::Transform& transform,
                           std::optional<std::size_t> placement, PopulationView view, engine::Commands& commands);

// Models the level's play copies in by name (chest contents, loot, blast
// pieces, x-ray icons); replaced at every level build.
struct ContentModels {
    std::map<std::string, BuiltModel, std::less<>> models;
    PopulationView view;  // as at the level build: copies are shown as it says

    // None (and nothing spawned) for an unknown name or a model without static parts.
    std::optional<engine::Entity> spawn(std::string_view name, const engine::Transform& transform,
                                        std::size_t placement, engine::Commands& commands) const;
    // The same without a placement: never animated.
    std::optional<engine::Entity> spawn_still(std::string_view name, const engine::Transform& transform,
                                              engine::Commands& commands) const;
};

// ---------------------------------------------------------------- generators

// The upper-case code of each enemy family (the generator models' stem and
// the family's monster folder): the enemy table's rows.
inline const auto& MONSTER_FAMILIES = formats::enemy::kFamilies;
std::optional<std::string_view> monster_family(std::int64_t family);
// The family code of an item type that names an enemy.
std::optional<std::string_view> monster_code(const formats::ItemType& type);

struct GeneratorLook {
    struct Normal {
        std::int32_t strength = 1;
        std::string family;
        bool operator==(const Normal&) const = default;
    };
    struct Special {
        std::int32_t kind = 0;
        bool operator==(const Special&) const = default;
    };
    std::variant<Normal, Special> look;

    // A generator placement's look in a level of `realm`; none for other
    // classes, other parameters, or a family without a code.
    static std::optional<GeneratorLook> of(const formats::ItemType& type, const formats::Placement& placement,
                                           std::uint32_t realm, const formats::LevelEnemies* enemies);
    std::string name() const;                        // GEN_SCO3, GEN_SPECIAL2
    std::optional<std::string_view> folder() const;  // the family of a normal look
    std::int32_t strength() const;                   // the special kind for a special look
    // The same look at another strength (another kind for a special look).
    GeneratorLook with_strength(std::int32_t strength) const;
    bool operator==(const GeneratorLook&) const = default;
};

using LookMeshes = std::vector<std::pair<engine::Handle<engine::Mesh>, engine::Handle<level_material::LevelMaterial>>>;

// On a generator's model root: the static meshes of its look at each
// strength from 0 (wrecked) up to its own.
struct GeneratorLooks {
    std::vector<LookMeshes> looks;
    const LookMeshes* broken() const { return !looks.empty() && !looks[0].empty() ? &looks[0] : nullptr; }
};

// Models thrown by blasts, built when some used item type passes the test.
struct BlastModel {
    std::string_view name;
    bool (*test)(const formats::ItemType& type);
};
extern const std::array<BlastModel, 6> BLAST_MODELS;

// ---------------------------------------------------------------- content models

using ContentSet = std::map<std::string, BuiltModel, std::less<>>;
using ModelBuilder = std::function<BuiltModel(std::string_view name)>;

// Fills the content set with what the level may copy in during play: chest
// contents, a silver chest of gold, gargoyle items, safe-rock stages, boss
// loot, the switched-off exit, blast pieces and x-ray icons, every placement
// considered whether it takes part or not.
void select_content(const formats::Population& population, ContentSet& set, const ModelBuilder& build,
                    engine::Assets<level_material::LevelMaterial>& materials);

// ---------------------------------------------------------------- the level's population

struct LevelPopulation {
    std::string name;  // as the level list gives it
    formats::Population population;
    std::uint16_t start = 0;  // the number of the player-start locator the heroes begin at
    std::uint8_t heroes = 1;  // the party size the level was built for, 1 to 4

    std::optional<formats::PlayerStart> player_start() const { return population.player_start(start); }
};

// The start entry of a level entered after a level of `last_realm`: the tower
// hub (realm 13) reached from realm 1 to 11 has a start for each; else 0.
std::uint16_t start_entry(std::string_view level_name, std::optional<std::uint32_t> last_realm);
engine::Transform start_transform(glm::vec3 position, float yaw);

// ---------------------------------------------------------------- the spawn

struct Spawned {
    std::string summary;
    std::vector<texanim::TexAnim> tex_anims;
    std::uint64_t models = 0;  // placement models spawned
};

// The folders of a level's item banks, in load order.
std::array<std::string, 3> bank_paths(std::string_view level_name);

// The engine stores a spawn writes.
struct Stores {
    engine::Assets<engine::Mesh>& meshes;
    engine::Assets<level_material::LevelMaterial>& materials;
    engine::Assets<engine::StandardMaterial>& standard;
    engine::Assets<engine::Image>& images;
};

// A level's weapons bank (flip-book frames may live there).
struct WeaponsModel {
    const formats::ModelFile& model;
    std::span<const std::uint8_t> textures;
};

// The floor under each placement that rests on one (by placement; none for
// the others and where no floor is found) for a party of `heroes`: the first
// thing a spawn finds. It only reads the level's collision, so it may be
// found on another thread once the collision is complete, while other work
// goes on.
struct Floors {
    std::uint8_t heroes = 1;
    std::vector<std::optional<float>> heights;
};
Floors floors_under(const level::LevelData& level, std::uint8_t heroes);

// Places the level's population for a party of `heroes` (1 to 4): markers,
// models, generator looks, the content models (inserted as ContentModels) and
// the texture animations of the item models. The item banks and monster
// folders are parsed anew unless `shelf` keeps their parse from the last build.
// The floors are cast anew unless `floors_ahead` (which the caller found for
// this level) is for the same party and the same number of placements.
Spawned spawn(const level::LevelData& level, std::optional<WeaponsModel> weapons, const install::GameInstall& install,
              PopulationView view, engine::Commands& commands, Stores stores, const formats::LevelEnemies* enemies,
              std::uint8_t heroes, SourceShelf* shelf = nullptr, const Floors* floors_ahead = nullptr);

// The model a placement shows (none for a generator without a look).
std::optional<std::string> model_name(const formats::Placement& placement, const formats::ItemType& type,
                                      const std::optional<GeneratorLook>& look);

}  // namespace wux::population
