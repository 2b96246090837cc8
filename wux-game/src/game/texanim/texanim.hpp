#pragma once
// Texture animation: the texture modifiers of a model's ANIM.PS2 bound to the
// LevelMaterials that draw their target binding.
//
// Free-running modifiers (tag 0xFFFF) of the level and of the models that join
// it run in LevelTexAnims: flip-books switch frames on fixed ticks
// (step_frames), scrolls slide texture coordinates every frame (scroll),
// drawn at the tick count plus the overstep so they move smoothly and restart
// with the level. A character's modifiers that belong to its actions or
// skeleton nodes become a ModelMods, which writes one Look per node for the
// action playing.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "engine/app.hpp"
#include "engine/assets.hpp"
#include "engine/render/material.hpp"
#include "engine/render/mesh.hpp"
#include "formats/models/anim.hpp"
#include "formats/models/texmod.hpp"
#include "game/level_material/level_material.hpp"
#include "game/texture_cache/texture_cache.hpp"

namespace wux::texanim {

inline constexpr std::uint16_t kFreeRunning = 0xFFFF;

// Flip-book frames (an empty handle is a frame that did not decode) and one
// alpha mode that can show every frame.
struct Frames {
    std::vector<engine::Handle<engine::Image>> images;
    engine::AlphaMode alpha;
};

// Supplies the frames of a flip-book modifier (none when its first frame
// cannot be found); callers wrap flipbook_images over their own sources.
using FrameLoader = std::function<std::optional<Frames>(const formats::TexMod&)>;

bool is_flipbook(const formats::TexMod& texmod);

// One running level animation.
struct TexAnim {
    formats::TexMod texmod;
    std::vector<engine::Handle<level_material::LevelMaterial>> materials;
    std::vector<engine::Handle<engine::Image>> frames;  // empty for scrolls
    std::optional<std::uint32_t> current;               // the frame applied last

    TexAnim(formats::TexMod texmod, std::vector<engine::Handle<level_material::LevelMaterial>> materials,
            std::vector<engine::Handle<engine::Image>> frames)
        : texmod(std::move(texmod)), materials(std::move(materials)), frames(std::move(frames)) {}
};

// The running animations of the current level; the level build replaces it
// (tick 0) on every level change.
struct LevelTexAnims {
    std::vector<TexAnim> anims;
    std::uint64_t tick = 0;  // fixed ticks since it was made
};

// The TexAnims of the free-running flip-books and scrolls among `texmods`, in
// modifier order. Every flip-book whose frames are found, free-running or
// not, puts its first frame on its materials at once and widens their alpha
// mode to what the frames need.
std::vector<TexAnim> bank_anims(std::span<const formats::TexMod> texmods,
                                const texture_cache::MaterialsByBinding& by_binding, const FrameLoader& frames,
                                engine::Assets<level_material::LevelMaterial>& materials);

// A flip-book's frames: consecutive bindings from its first one, which it
// names by index (in `primary`) or by texture name (in `primary`, else in
// `second`). None for other modifiers or an unknown name.
std::optional<Frames> flipbook_images(const formats::TexMod& texmod, texture_cache::TextureCache& primary,
                                      texture_cache::TextureCache* second, engine::Assets<engine::Image>& images);

// Fixed update: counts the tick and switches flip-book frames (materials are
// touched only when an animation's frame changes).
void step_frames(engine::World& world);
// Update: writes every scroll's offset at the tick count plus the overstep.
void scroll(engine::World& world);

struct TexAnimPlugin {
    void build(engine::App& app);
};

// ---- characters

// A replacement texture for a node's meshes and the binding it animates.
struct LookTexture {
    std::uint16_t binding = 0;
    engine::Handle<engine::Image> image;
    engine::AlphaMode alpha;
    friend bool operator==(const LookTexture&, const LookTexture&) = default;
};

// What texture modifiers ask of one skeleton node of a spawned character.
// A node keeps the last value written until a modifier writes again.
struct Look {
    std::optional<LookTexture> texture;
    std::optional<std::uint8_t> fade;  // 255 fully shown, 0 fully faded
    friend bool operator==(const Look&, const Look&) = default;
};

// The action plays its modifier frames from the last to the first.
bool backwards(const formats::Action& action);
// How far a fade modifier has got at an action frame, 0 to 1.
float fade(const formats::TexMod& texmod, std::int32_t frame);

// One modifier bound to a character.
struct RunMod {
    formats::TexMod texmod;
    std::optional<Frames> frames;  // flip-books whose first frame was found

    void apply(std::int32_t frame, std::span<const std::size_t> nodes, std::vector<Look>& looks) const;
};

// The nodes a modifier of `start` changes: start, and below it every child
// not flagged 0x10, unless a node's first child is flagged (then none of its
// children).
std::vector<std::size_t> reach(const formats::Atree& tree, std::size_t start);

// A character model's modifiers, shared by its spawned copies.
struct ModelMods {
    std::vector<std::vector<RunMod>> per_action;  // one list per action of the tree
    std::vector<std::size_t> targets;             // the nodes per_action modifiers change
    std::vector<std::pair<std::vector<std::size_t>, RunMod>> node_mods;
    std::map<engine::AssetId<level_material::LevelMaterial>, std::uint16_t> bindings;

    // None when the model has nothing to run.
    static std::optional<ModelMods> make(const formats::Atree& tree, std::span<const formats::TexMod> texmods,
                                         const FrameLoader& frames,
                                         const texture_cache::MaterialsByBinding& by_binding);
    // Rewrites the looks for `action` of `clips` at `time` (in animation
    // frames); nothing when the action does not exist.
    void run(const formats::Atree& clips, std::size_t action, std::vector<Look>& looks, float time) const;
};

}  // namespace wux::texanim
