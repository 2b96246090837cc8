#pragma once
// How monster deaths and hits look: the death look a dying monster gets, the
// names and places of the hit and death effects, the element flip-books and
// the level's alternative one, and the dissolve that steps a dead body's
// materials through the chosen flip-book. The look choice runs in the
// lockstep monster code; loading and dissolving are presentation only.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "engine/app.hpp"
#include "engine/assets.hpp"
#include "engine/render/mesh.hpp"
#include "engine/world.hpp"
#include "formats/models/model.hpp"
#include "formats/models/texmod.hpp"
#include "game/level_material/level_material.hpp"
#include "game/texture_cache/texture_cache.hpp"

namespace wux::install {
class GameInstall;
}
namespace wux::monsters {
struct Monster;
struct MonsterFolder;
}  // namespace wux::monsters

namespace wux::deaths {

using Vec3 = std::array<float, 3>;
using Images = std::vector<engine::Handle<engine::Image>>;
using SharedImages = std::shared_ptr<const Images>;

// The death look of a dying monster: an element's flip-book (0 blood, 1 fire,
// 2 electricity, 3 light, 4 acid) or the level's alternative one.
struct DeathSet {
    struct Element {
        std::uint64_t element = 0;
        bool operator==(const Element&) const = default;
    };
    struct Alt {
        bool operator==(const Alt&) const = default;
    };
    std::variant<Element, Alt> set;

    static DeathSet element(std::uint64_t e) { return {Element{e}}; }
    static DeathSet alt() { return {Alt{}}; }
    bool operator==(const DeathSet&) const = default;
};

// The element flip-books, in DeathSet::Element order.
inline constexpr std::array<std::string_view, 5> kElementFlipbooks = {"DEATHBLOOD", "DEATHFIRE", "DEATHELEC",
                                                                      "DEATHLIGHT", "DEATHACID"};
inline constexpr std::string_view kAltFlipbook = "DEATHALT";
// The light element's flip-book, which a hero going out shows as well.
inline constexpr std::uint64_t kDeathLight = 3;
static_assert(kElementFlipbooks[kDeathLight] == "DEATHLIGHT");

// The blow's element: the low four bits of its flags.
inline constexpr std::uint32_t kElementBits = 0xF;

// Enemies 5 and 11 killed without an element: Alt; a big body (half size
// above 2.0): the element's flip-book (blood for 5 and up); small bodies: none.
std::optional<DeathSet> death_set(std::int32_t enemy, float body_size, std::uint32_t flags);
// The one-shot effect of a hit that leaves the monster alive, and of a death.
std::optional<std::string_view> hit_effect(std::uint32_t flags, std::int32_t enemy);
std::optional<std::string_view> die_effect(std::uint32_t flags, std::int32_t enemy);
// Where either effect shows: the body's centre below a half size of 4.0, else
// where the blow landed.
Vec3 effect_origin(const monsters::Monster& monster, Vec3 point);
float die_effect_scale(std::int32_t enemy, float body_size);

struct DeathTextures {
    std::optional<std::array<std::optional<SharedImages>, 5>> sets;  // none until load_shared ran
    std::optional<SharedImages> alt;

    // Builds the element flip-books from WEAPONS once per run.
    void load_shared(const install::GameInstall& install, engine::Assets<engine::Image>& images);
    // The first DEATHALT flip-book among the folders, in order; none without one.
    void set_alt(std::span<const std::shared_ptr<const monsters::MonsterFolder>> folders,
                 engine::Assets<engine::Image>& images);
    std::optional<SharedImages> frames(const DeathSet& set) const;
};

// The frames of the texture modifier named `name` whose first texture is a
// texture number or a texture name of `model`; frames that do not decode are
// left out; none when nothing is left.
std::optional<SharedImages> flipbook(std::span<const formats::TexMod> texmods, std::string_view name,
                                     const formats::ModelFile& model, texture_cache::TextureCache& cache,
                                     engine::Assets<engine::Image>& images);

// On a dying monster's root while its body dissolves.
struct Dissolve {
    std::optional<std::size_t> shown;
    SharedImages frames;  // never empty
    // Each source material's copy, in the order the body's walk met them.
    std::vector<
        std::pair<engine::AssetId<level_material::LevelMaterial>, engine::Handle<level_material::LevelMaterial>>>
        copies;

    // `room` is a kept removed Dissolve (World::reused), whose list of copies
    // serves again: a body's death then allocates nothing for it.
    static Dissolve make(SharedImages frames, Dissolve room = {}) {
        empty_keeping_room(room);
        room.frames = std::move(frames);
        return room;
    }
    static void empty_keeping_room(Dissolve& d) {
        d.shown.reset();
        d.frames.reset();
        d.copies.clear();
    }
};

// The frame a dying progress shows: truncated, held at the last frame; none
// before the progress reaches 0.
std::optional<std::size_t> dissolve_frame(float progress, std::size_t frames);

// Update, after the animation: every dissolving body's materials swapped for
// dissolving copies that show the current frame.
struct DissolveBodies {
    std::vector<engine::Entity> stack;  // kept: the walk of a body's tree
    void operator()(engine::World& world);
};
void dissolve_bodies(engine::World& world);

struct DeathsPlugin {
    void build(engine::App& app);
};

}  // namespace wux::deaths
