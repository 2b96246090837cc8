#pragma once
// Characters: the hero classes, loading a hero or monster model folder into a
// CharacterData, and the Animator that plays a model's clips on its node
// entities.
//
// A character is not skinned: every skeleton node is an entity, the model
// objects of a node are rigid meshes under it, and posing moves node entities
// only. Clips are chosen through the Animator's operations; clip clocks
// advance in the fixed tick while the lockstep runs and once per frame
// otherwise; posing, cross-fades and flip-book frames run once per frame.
#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <glm/vec3.hpp>

#include "engine/app.hpp"
#include "engine/assets.hpp"
#include "engine/render/mesh.hpp"
#include "engine/transform.hpp"
#include "formats/models/anim.hpp"
#include "formats/models/model.hpp"
#include "formats/result.hpp"
#include "game/billboard/billboard.hpp"
#include "game/level_material/level_material.hpp"
#include "game/texanim/texanim.hpp"
#include "game/texture_cache/texture_cache.hpp"
#include "install/install.hpp"

namespace wux::character {

// ---------------------------------------------------------------- classes

struct ClassRow {
    std::string_view code;
    std::string_view hand;  // the skeleton node that holds the weapon
};

// The hero classes; the row number is the class index. Rows 8 to 15 play the
// clips of the class eight rows above. Bone names are the disc's eight-letter
// node names ("RIGHTHAN").
inline constexpr std::array<ClassRow, 17> CLASSES = {{
    {"WAR", "R_WRIST"},
    {"VAL", "R_WRIST"},
    {"WIZ", "R_WRIST"},
    {"ARC", "R_WRIST"},
    {"DWF", "RIGHTHAN"},
    {"KNI", "RIGHTHAN"},
    {"SOR", "RIGHTHAN"},
    {"JES", "RHEND"},
    {"MIN", "R_WRIST"},
    {"FAL", "R_WRIST"},
    {"JAC", "R_WRIST"},
    {"TIG", "R_WRIST"},
    {"OGR", "RIGHTHAN"},
    {"UNI", "RIGHTHAN"},
    {"MED", "RIGHTHAN"},
    {"HYE", "RHEND"},
    {"SUM", "R_WRIST"},
}};

// (left, right) arm bones of the first 16 classes; the last class has none.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 16> ARMS = {{
    {"L_WRIST", "R_WRIST"},
    {"L_WRIST", "R_WRIST"},
    {"L_WRIST", "R_WRIST"},
    {"L_WRIST", "R_WRIST"},
    {"LEFTHAND", "RIGHTHAN"},
    {"LEFTHAND", "RIGHTHAN"},
    {"LEFTHAND", "RIGHTHAN"},
    {"LEFTHAND", "RHEND"},
    {"L_WRIST", "R_WRIST"},
    {"L_WRIST", "R_WRIST"},
    {"L_WRIST", "R_WRIST"},
    {"L_WRIST", "R_WRIST"},
    {"LEFTHAND", "RIGHTHAN"},
    {"LEFTHAND", "RIGHTHAN"},
    {"LEFTHAND", "RIGHTHAN"},
    {"LEFTHAND", "RHEND"},
}};

// The row whose code equals `code` ignoring ASCII case.
std::optional<std::size_t> class_index(std::string_view code);
// The weapon bone of a class code matched exactly (three bytes, case
// included); "R_WRIST" for any other code.
std::string_view hand_bone(std::string_view code);

// ---------------------------------------------------------------- loading

// One character's disc data, as the loaders read it.
struct CharacterData {
    std::string name;         // "{class}/{variant}" or "{folder} ({tree})"
    std::string class_code;   // ASCII upper case; empty for a monster
    std::string color_code;   // first three characters of the variant, upper case; empty for a monster
    formats::Atree skeleton;  // the tree whose nodes the model's parts hang on
    formats::ModelFile model;
    std::vector<std::uint8_t> textures;           // textures.ngc, unparsed
    std::shared_ptr<const formats::Atree> clips;  // the tree whose actions are played
};

// The first tree of an ANIM.PS2; the error is the parse error's text or "no skeleton".
Result<formats::Atree, std::string> first_atree(Bytes bytes);
// A file of the game copy, or "{path}: {install error}".
Result<std::vector<std::uint8_t>, std::string> read_file(const install::GameInstall& install, std::string path);
// "{path}: {error}".
std::string prefix_error(std::string_view path, std::string error);

Result<CharacterData, std::string> load_player(const install::GameInstall& install, std::string_view class_code,
                                               std::string_view variant);
Result<CharacterData, std::string> load_monster(const install::GameInstall& install, std::string_view name);

// The class codes (PLAYERS/{code}/ANIM/ANIM.PS2) and monster folders
// (MONSTERS/{name}/ANIM.PS2, auxiliary folders left out) of the copy, sorted
// by bytes, each once.
std::vector<std::string> player_classes(const install::GameInstall& install);
std::vector<std::string> monster_names(const install::GameInstall& install);

// ---------------------------------------------------------------- clip clocks

// Frames a second: 900 / rate, or 30 for rate 0.
float clip_fps(const formats::Action& action);
// Where a clip that does not loop stops: max(frames - 0.5, 0).
float clip_end(const formats::Action& action);
// The unit quaternion of a rotation matrix (m[column][row]).
glm::quat quat_of(const formats::anim::Mat4& m);
// The clip end rounded up to whole 30 Hz ticks, at least one tick.
float loop_length(const formats::Action& action);

// ---------------------------------------------------------------- the animator

using MaterialHandle = engine::Handle<level_material::LevelMaterial>;

// One rigid mesh of a model with the material it is drawn with.
struct MeshPair {
    engine::Handle<engine::Mesh> mesh;
    MaterialHandle material;
};

// What a flip-book node shows during one action: the frames from `start` on.
struct FlipbookAction {
    std::uint16_t start = 0;
    std::vector<std::vector<MeshPair>> frames;
};
using FlipbookActions = std::vector<FlipbookAction>;  // one per action of the clip tree

// A flip-book node of a spawned character: hidden part entities under the
// node whose meshes and visibility follow the clip frame.
struct Flipbook {
    struct Shown {
        std::size_t clip = 0;
        std::optional<std::size_t> frame;
        bool operator==(const Shown&) const = default;
    };
    std::optional<Shown> shown;  // none until the first pose
    std::vector<engine::Entity> entities;
    std::shared_ptr<const FlipbookActions> entries;
};

// One mesh part of a spawned character that texture looks may change: it
// wears `base`, or `own`, its private copy with the look applied.
struct ModPart {
    // What `own` was last made from.
    struct Applied {
        std::optional<texanim::LookTexture> texture;  // after the slot test
        std::optional<std::uint8_t> fade;
        engine::AssetId<engine::Image> base_diffuse;
        bool operator==(const Applied&) const = default;
    };
    engine::Entity entity;
    std::size_t look = 0;  // the node whose look applies
    MaterialHandle base;
    std::optional<MaterialHandle> own;
    std::optional<Applied> applied;
};

// A spawned character's texture-modifier state.
struct InstanceMods {
    std::vector<texanim::Look> looks;  // one per skeleton node
    std::vector<ModPart> parts;
    std::shared_ptr<const texanim::ModelMods> mods;
};

// The cross-fade from a captured pose into the current clip.
struct Blend {
    enum class State : std::uint8_t { None, Pending, Active };
    State state = State::None;
    float duration = 0.0f;                // seconds
    float elapsed = 0.0f;                 // seconds, while active
    std::vector<engine::Transform> from;  // one per node, while active
};

// Node names with their parent nodes, shared by every copy of a model.
using NodeNames = std::vector<std::pair<std::string, std::optional<std::size_t>>>;

// One clip's decoded key tracks, per skeleton node (none: the node rests).
using ClipTracks = std::vector<std::optional<formats::Track>>;

// The decoded clips of one tree under one node-to-bone map, each decoded the
// first time an animator starts it. A model's animators share one, so that
// starting a clip again decodes and allocates nothing.
struct TrackCache {
    std::shared_ptr<const formats::Atree> tree;  // held, so that no other tree takes its place
    std::vector<std::optional<std::uint32_t>> clip_bones;
    std::vector<std::shared_ptr<const ClipTracks>> clips;  // by clip index

    // Whether it holds (or may take) the clips of `of` under `bones`.
    bool serves(const std::shared_ptr<const formats::Atree>& of,
                const std::vector<std::optional<std::uint32_t>>& bones) const;
    // The tracks of a clip of `of` (which the cache must serve).
    std::shared_ptr<const ClipTracks> get(const std::shared_ptr<const formats::Atree>& of,
                                          const std::vector<std::optional<std::uint32_t>>& bones, std::size_t clip);
};

// The turn a node was last posed with, kept by the bits of its key angles:
// most keys turn a node as the frame before did, and a turn costs up to three
// sines and three cosines. The turn is a function of the angles and flags
// alone, so a kept one is right whatever animator later has it.
struct PosedTurn {
    std::array<std::uint32_t, 3> angles{};
    std::uint16_t flags = 0;
    bool known = false;
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
    std::uint32_t key = 0;  // where the node's last sample stopped in its track
};

// How far the drawn parts of a copy of a model may reach from its root,
// whatever its clips do, in the root's own units: shared by the model's
// copies, and worked out the first time a copy is left unposed.
struct BodyReach {
    std::vector<float> parts;  // per node: the radius round its origin of the boxes drawn at it, in its units
    float shadow = 0.0f;       // the same for the shadow, round the root's origin
    std::shared_ptr<const formats::Atree> of;  // the clips `reach` was worked out for
    std::optional<float> reach;                // none until worked out (or when it cannot be)

    // The reach, worked out from the clips of `a` (all of them decoded).
    std::optional<float> of_clips(const struct Animator& a);
};

// A sphere in the world.
struct BodySphere {
    glm::vec3 centre{0.0f};
    float radius = 0.0f;
};

struct Animator {
    std::vector<engine::Entity> nodes;                     // per skeleton node
    std::vector<glm::vec3> rest;                           // per node: offset from its parent
    std::vector<std::optional<std::uint32_t>> clip_bones;  // per node: the bone of `clips` that drives it
    std::vector<std::pair<std::size_t, Flipbook>> flipbooks;
    std::shared_ptr<const ClipTracks> tracks;                   // per node, for the current clip
    std::shared_ptr<TrackCache> track_cache;                    // shared with the model's other copies
    std::vector<std::pair<std::size_t, engine::Entity>> parts;  // every node and hand mesh entity with its node
    std::vector<engine::Entity> hand_meshes;
    std::optional<InstanceMods> mods;
    Blend blend;
    std::shared_ptr<const formats::Atree> clips;
    std::shared_ptr<const NodeNames> names;
    std::size_t clip = 0;
    float time = 0.0f;             // frames into the clip
    float lift = 0.0f;             // added to the height of root nodes
    bool held = false;             // neither clock, pose, flip-books nor looks change
    std::vector<PosedTurn> turns;  // per node, as posing last turned it
    // Bodies left unposed while no view sees them (see place_seen_bodies).
    std::shared_ptr<BodyReach> reach;  // none: always posed
    // The root's own children: its root nodes and the shadow. Non-zero only
    // for a body CharacterModel::spawn built, every node of which hangs
    // under the root (posing lists the root for the propagation).
    std::uint32_t root_children = 0;
    // What the last frame that left the body unposed would have posed it
    // from; none while it is posed.
    struct Unposed {
        std::shared_ptr<const ClipTracks> tracks;
        float time = 0.0f;  // the clock the nodes are posed at (clamped to the clip)
        float lift = 0.0f;
        std::size_t clip = 0;  // and the clip and clock its flip-books show
        float clock = 0.0f;
    };
    std::optional<Unposed> unposed;
    std::optional<BodySphere> placed;  // round its parts where the walks last placed them
    float posed_lift = 0.0f;           // the lift its nodes were last posed with
    // The room of the texture-modifier lists while `mods` is empty: an
    // animator given back by a despawned body keeps it for the next body.
    struct ModsRoom {
        std::vector<texanim::Look> looks;
        std::vector<ModPart> parts;
    } mods_room;

    // What a new animator is, but for the room of its lists: for the
    // animators kept from despawned bodies (World::keep_removed), so that a
    // body spawned in a warm game allocates nothing for them.
    static void empty_keeping_room(Animator& a);

    // Restarts the clip (clamped to the last action) at frame 0; a blend runs on.
    void play(std::size_t clip_index);
    // Switches to the first action named exactly `name` unless it already
    // plays; a blend time above 0 asks for a cross-fade. False when no action
    // has that name.
    bool play_blended(std::string_view name, float blend_seconds);
    // Shows `time` frames into the clip; cancels any blend.
    void set_clip(std::size_t clip_index, float time);
    // The clip does not exist, or it does not loop and has reached its end.
    bool finished() const;
    // The mesh entities of the body, in `parts` order.
    std::vector<engine::Entity> meshes() const;
    // The first skeleton node named exactly `name`.
    std::optional<std::size_t> node(std::string_view name) const;
    // (parent of the hand node, or the hand node itself for a root; hand
    // node) for the right and then the left hand bone of the class.
    std::vector<std::pair<engine::Entity, engine::Entity>> first_person_arms(std::string_view class_code) const;

    // The current action, or null when `clip` names none.
    const formats::Action* action() const;
    // The current clip's track of a node, or null when the node rests.
    const formats::Track* track(std::size_t node) const;

    void rebuild_tracks();
};

// Advances an animator's clock by `dt` seconds of `action`: loops wrap at the
// loop length, other clips stop at their end.
void advance_clip(Animator& animator, const formats::Action& action, float dt);

// The frame of a flip-book entry to show at a rounded clip frame, or none.
std::optional<std::size_t> flipbook_frame(const formats::Action& action, const FlipbookAction& entry,
                                          std::int32_t frame);
// The clip clock rounded to the nearest whole frame (saturating; NaN gives 0).
std::int32_t rounded_frame(float time);

// Puts a part's look on it through its private material copy, or gives it
// its base material back when the look asks for nothing.
void show_look(ModPart& part, const texanim::Look& look, const texanim::ModelMods& mods,
               engine::MeshMaterial<level_material::LevelMaterial>& material,
               engine::Assets<level_material::LevelMaterial>& store);

// ---------------------------------------------------------------- body looks

// What forces new material copies when it changes.
struct BodyLookKey {
    std::optional<engine::AssetId<engine::Image>> chrome;
    bool over = false;
    bool fading = false;
    bool operator==(const BodyLookKey&) const = default;
};

// A look on every mesh of one body (chrome, a death texture laid over it,
// transparency) through private copies of its materials, one per source
// material and key; the sources are given back when the look ends. Shared
// materials are never changed in place.
struct BodyLook {
    std::optional<BodyLookKey> key;  // none: the body wears its own materials
    float amount = 0.0f;             // the transparency last written
    std::optional<engine::AssetId<engine::Image>> over;
    std::map<engine::AssetId<level_material::LevelMaterial>, MaterialHandle> copies;   // by source id
    std::map<engine::AssetId<level_material::LevelMaterial>, MaterialHandle> sources;  // by copy id

    // Called every tick with the look the body should have now.
    void show(const std::optional<engine::Handle<engine::Image>>& chrome,
              const std::optional<engine::Handle<engine::Image>>& over_texture, const struct Animator& animator,
              engine::World& world, float amount);
};

// ---------------------------------------------------------------- models

// A character's meshes and materials, built once and shared by every copy
// spawned from it.
struct CharacterModel {
    struct NodeMeshes {
        std::vector<MeshPair> meshes;
        std::optional<billboard::Billboard> billboard;
    };
    struct Hand {
        std::size_t node = 0;
        std::vector<MeshPair> meshes;  // the held weapon; may be empty
    };
    std::vector<std::pair<glm::vec3, std::optional<std::size_t>>> rest;  // per node: offset, parent
    std::vector<NodeMeshes> node_meshes;                                 // per node
    std::vector<std::pair<std::size_t, std::shared_ptr<const FlipbookActions>>> flipbooks;
    std::vector<MeshPair> shadow;
    std::vector<std::optional<std::uint32_t>> clip_bones;  // per node
    std::optional<Hand> hand;
    std::shared_ptr<BodyReach> reach;  // none: copies are always posed (a node faces the camera)
    std::shared_ptr<const NodeNames> names;
    std::shared_ptr<const formats::Atree> clips;
    std::shared_ptr<const texanim::ModelMods> mods;                            // set by run_texmods only
    std::shared_ptr<TrackCache> track_cache = std::make_shared<TrackCache>();  // for every copy spawned
    glm::vec3 bounds_min{std::numeric_limits<float>::max()};                   // rest joint positions, not vertices
    glm::vec3 bounds_max{-std::numeric_limits<float>::max()};

    static CharacterModel build(const CharacterData& data, engine::Assets<engine::Mesh>& meshes,
                                engine::Assets<level_material::LevelMaterial>& materials,
                                engine::Assets<engine::Image>& images);
    // With the caller's cache, so that textures decoded once are reused.
    static CharacterModel build_with(const CharacterData& data, texture_cache::TextureCache& cache,
                                     engine::Assets<engine::Mesh>& meshes,
                                     engine::Assets<level_material::LevelMaterial>& materials,
                                     engine::Assets<engine::Image>& images);
    // With the texture modifiers bound to the model's materials, and the
    // animations of its texture bank (monsters and bosses).
    static std::pair<CharacterModel, std::vector<texanim::TexAnim>> build_animated(
        const CharacterData& data, std::span<const formats::TexMod> texmods, engine::Assets<engine::Mesh>& meshes,
        engine::Assets<level_material::LevelMaterial>& materials, engine::Assets<engine::Image>& images);
    static void run_texmods(CharacterModel& model, const CharacterData& data, std::span<const formats::TexMod> texmods,
                            texture_cache::TextureCache& cache, engine::Assets<engine::Image>& images);

    // Queues the character's entity tree and returns its root at once.
    static engine::Entity spawn(const std::shared_ptr<const CharacterModel>& model, const engine::Transform& transform,
                                engine::Commands& commands);
};

struct Spawned {
    engine::Entity root;
    glm::vec3 bounds_min, bounds_max;
};
// Builds the model, spawns one copy and drops the model.
Spawned spawn_character(const CharacterData& data, const engine::Transform& transform, engine::Commands& commands,
                        engine::Assets<engine::Mesh>& meshes, engine::Assets<level_material::LevelMaterial>& materials,
                        engine::Assets<engine::Image>& images);

// Wants every texture the model's meshes draw with on the GPU
// (engine::want_upload). Called while a level loads, it keeps a body's first
// appearance from uploading its pictures mid-fight.
void want_draws(engine::World& world, const CharacterModel& model);

// ---------------------------------------------------------------- systems

enum class CharacterSets : std::uint8_t { Animate };
inline constexpr CharacterSets Animate = CharacterSets::Animate;

// Fixed tick, lockstep on: every clip clock by one fixed step.
void advance_clips(engine::World& world);
// Every frame: the clock (lockstep off), the pose, cross-fades and flip-books.
void animate(engine::World& world);

// A body that no view can see is left unposed and its nodes unplaced
// (TransformWalkHold on its root) when its root carries a TransformWalkHold:
// its clock runs on, and it is posed afresh on the frame a view can see it
// or where it was last placed. After the frame's walk the views are asked
// again as they are drawn; a body one of them sees is posed and placed then.
void place_seen_bodies(engine::World& world);

// Animators of despawned bodies kept for their room.
inline constexpr std::size_t kKeptAnimators = 64;

struct CharacterPlugin {
    void build(engine::App& app);
};

}  // namespace wux::character
