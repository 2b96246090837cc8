#pragma once
// Power-up looks: what a hero's powers show on its body. Shields and boss
// armour on the wrists, a crossbow or hammer in the right hand, horns, masks,
// a halo or a gas mask on the head, and animated companions on the body
// (a creature, wings, a phoenix, breath heads, an active force shield).
//
// `wear` does one hero's tick from its powers, action and this tick's blows
// and shots; `wear_looks` runs it for every hero. `xray` shows what the
// nearest closed container holds while a hero has the see-through power.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/app.hpp"
#include "engine/messages.hpp"
#include "game/combat/combat.hpp"
#include "game/character/character.hpp"
#include "game/player_state/player_state.hpp"
#include "game/projectiles/projectiles.hpp"
#include "install/install.hpp"

namespace wux::items {
struct Item;
}

namespace wux::power_looks {

struct Look {
    std::string_view name;    // the model's name, also the cache key
    std::string_view folder;  // POWERUPS or WEAPONS
    bool operator==(const Look&) const = default;
};

// A power a look needs: any bit of `mask` in one word of the hero's power bits.
struct Bits {
    enum class Word : std::uint8_t { Weapon, Armour, Special };
    Word word = Word::Special;
    std::uint32_t mask = 0;
    bool on(const player_state::PowerBits& bits) const;
};

struct BoneLook {
    Bits bits;
    Look look;
};
enum class Mount : std::uint8_t { Root, Head, FirstChild };
struct BodyModel {
    Bits bits;
    Look look;
    Mount mount = Mount::Root;
};

// Each group in priority order: the first row whose power is on is worn.
extern const std::array<BoneLook, 4> LEFT_HAND;
extern const std::array<BoneLook, 3> RIGHT_HAND;
extern const std::array<BoneLook, 5> HEAD;
extern const std::array<BoneLook, 2> SECOND_HEAD;
extern const std::array<BodyModel, 7> BODY_MODELS;

std::optional<Look> first_on(std::span<const BoneLook> rows, const player_state::PowerBits& bits);

// A loaded look: the meshes of one object, or an animated model.
using MeshList = std::shared_ptr<const std::vector<character::MeshPair>>;
using LookModel = std::variant<MeshList, std::shared_ptr<const character::CharacterModel>>;

// Every look model asked for this run; a name is loaded once, a failure kept as none.
struct LookModels {
    std::map<std::string, std::optional<LookModel>, std::less<>> models;

    std::optional<LookModel> get(const Look& look, bool animated, const install::GameInstall& install,
                                 engine::Assets<engine::Mesh>& meshes,
                                 engine::Assets<level_material::LevelMaterial>& materials,
                                 engine::Assets<engine::Image>& images);
};

// Reads a look's model from its folder: none when anything is missing.
std::optional<LookModel> load(const Look& look, bool animated, const install::GameInstall& install,
                              engine::Assets<engine::Mesh>& meshes,
                              engine::Assets<level_material::LevelMaterial>& materials,
                              engine::Assets<engine::Image>& images);

// On each hero: what it wears.
struct Worn {
    struct Slot {
        std::optional<Look> look;
        engine::Entity holder = engine::Entity::PLACEHOLDER;
    };
    std::array<Slot, 4> slots;  // left hand, right hand, head, second head
    std::optional<Look> body;
    engine::Entity body_root = engine::Entity::PLACEHOLDER;
    float hold = 0.0f;           // seconds before the body model may change its action
    std::array<bool, 2> once{};  // HEAD_HANDOFDEATH, HEAD_HEALTHVAMP put on since their power came on
    bool hid_body = false;
    bool hid_weapon = false;

    // The worn body model's root when its name is exactly `name`.
    std::optional<engine::Entity> body_model(std::string_view name) const;
};

// The largest time left of the powers that hold a body look on (a power
// without time limit counts as 99999 seconds), or `start` when larger.
float body_fade(std::span<const player_state::Power> powers, float start);
// How long action `action` of a tree plays before it may be changed (0 past the list).
float play_time(const formats::Atree& clips, std::size_t action);

// One hero's tick of looks.
struct HeroTick {
    std::string_view class_code;
    player_state::PowerBits bits;
    std::span<const player_state::Power> powers;
    std::uint8_t action = 0;  // the hero's current action code
    bool struck = false;      // struck a blow this tick
    bool shot = false;        // shot this tick
    float dt = 0.0f;
};
void wear(engine::World& world, engine::Entity hero, const HeroTick& tick, const install::GameInstall& install);

// Fixed tick, after the powers: every hero whose party slot holds a member,
// with the heroes that struck a blow or shot this tick.
struct WearLooks {
    engine::MessageReader<combat::Hit> hits;
    engine::MessageReader<projectiles::HeroShot> shots;
    void operator()(engine::World& world);
};

// The see-through power: the container shown and the holder of its models.
struct Xray {
    bool showing = false;
    std::uint64_t item = 0;  // the shown container's placement
    engine::Entity container = engine::Entity::PLACEHOLDER;
    std::optional<std::string> model;  // the content model shown
    std::optional<engine::Entity> shown;
};
inline constexpr float kXrayReach = 10.0f;      // containers strictly nearer show
inline constexpr float kXrayFade = 0.7529412f;  // 192/255: the container seen through
inline constexpr float kXrayContentScale = 0.65f;
inline constexpr float kXraySoundLift = 4.4f;
inline constexpr std::string_view kSeeThrough = "SEETHRU";

// What a container shows under the x-ray while it is closed: a death icon
// for a monster, the key ring for several keys, else the power-up's own
// model; none for other contents, an open container or none known.
std::optional<std::string_view> xray_model(const items::Item& container);
// Fixed tick, after the powers and the items.
void xray(engine::World& world);
// On a new level: nothing shown (the level change took the holder away).
void forget_xray(engine::World& world);

struct PowerLooksPlugin {
    void build(engine::App& app);
};

}  // namespace wux::power_looks
