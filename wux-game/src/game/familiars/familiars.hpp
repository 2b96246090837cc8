#pragma once
// Heroes' familiars: from level 30 a small creature rides on the hero
// (a second form from level 80) and spits a missile one tick after each of
// its hero's shots; a hero with Phoenix in force hides it and throws a
// fireball instead, at any level.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/app.hpp"
#include "engine/messages.hpp"
#include "engine/world.hpp"
#include "formats/models/model.hpp"
#include "game/character/character.hpp"
#include "game/party/party.hpp"
#include "game/projectiles/projectiles.hpp"
#include "game/texanim/texanim.hpp"
#include "install/install.hpp"

namespace wux::familiars {

using Vec3 = std::array<float, 3>;

// On a hero entity: the familiar it shows.
struct Familiar {
    std::optional<std::string_view> model;  // "FAMILIAR1" or "FAMILIAR2"
    engine::Entity entity = engine::Entity::PLACEHOLDER;
    bool hidden = false;  // Phoenix is in force
};

// Where a class's familiar sits and where its spit starts, relative to the hero.
struct FamiliarPoints {
    Vec3 perch{};
    Vec3 muzzle{};
    bool operator==(const FamiliarPoints&) const = default;
};

using SharedModel = std::shared_ptr<const character::CharacterModel>;

// The stores a model is built into.
struct Stores {
    engine::Assets<engine::Mesh>& meshes;
    engine::Assets<level_material::LevelMaterial>& materials;
    engine::Assets<engine::Image>& images;
};

// Models, attachment points and the familiars' texture animations, loaded
// once a run; a lookup that failed is remembered.
struct FamiliarModels {
    std::map<std::pair<std::string, std::string>, std::optional<SharedModel>> model_cache;
    std::map<std::string, FamiliarPoints> point_cache;
    struct Weapons {
        formats::ModelFile model;
        std::vector<std::uint8_t> textures;
    };
    enum class WeaponsState : std::uint8_t { NotLoaded, Absent, Loaded };
    WeaponsState weapons_state = WeaponsState::NotLoaded;
    std::optional<Weapons> weapons;
    std::vector<texanim::TexAnim> anims;
    std::uint64_t tick = 0;

    std::optional<SharedModel> get(const std::vector<std::string>& banks, std::string_view name,
                                   const install::GameInstall& install, Stores stores);
    FamiliarPoints points(const std::string& class_code, const install::GameInstall* install);
    // One tick of the texture animations.
    void step(engine::Assets<level_material::LevelMaterial>* materials);
};

// "FAMILIAR2" from level 80, "FAMILIAR1" from 30, none below.
std::optional<std::string_view> familiar_for(std::uint32_t level);
float spit_damage(std::uint32_t level);
// The banks searched for a member's familiar and spit models.
std::vector<std::string> effects_banks(const party::Member& member);

// Start and velocity of a spit or fireball after a shot.
struct ShotPath {
    Vec3 start{};
    Vec3 velocity{};
};
ShotPath shot(const Vec3& position, float yaw, float scale, const FamiliarPoints& points,
              const projectiles::HeroShot& s, std::uint32_t weapon_bits, std::string_view class_code, bool boss_level);

class Familiars {
public:
    Familiars();
    void operator()(engine::World& world);

private:
    engine::MessageReader<projectiles::HeroShot> shots_;
    std::vector<projectiles::HeroShot> kept_, previous_, now_;
    std::vector<engine::Entity> heroes_;
};

struct FamiliarsPlugin {
    void build(engine::App& app);
};

}  // namespace wux::familiars
