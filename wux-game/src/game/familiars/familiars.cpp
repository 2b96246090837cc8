/*
 * Keeps a small creature model attached to each hero that has earned one, and adds an extra
 * missile to the hero's shots. On each fixed tick Familiars takes in the new HeroShot messages,
 * advances the texture animations, brings each hero's Familiar component in line with its level
 * and powers, and last turns the shots of the tick before into missiles. FamiliarModels supplies
 * models and attachment points, reading them from the game install on first use and from its
 * caches afterwards. The free functions hold the rules for level, damage, file banks and flight
 * path.
 */
#include "game/familiars/familiars.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <glm/gtc/quaternion.hpp>

#include "engine/log.hpp"
#include "engine/transform.hpp"
#include "formats/chunk.hpp"
#include "formats/detmath.hpp"
#include "formats/models/anim.hpp"
#include "formats/models/texmod.hpp"
#include "game/level/level.hpp"
#include "game/monsters/monsters.hpp"
#include "game/player/player.hpp"
#include "game/player_state/player_state.hpp"
#include "game/texture_cache/texture_cache.hpp"

namespace wux::familiars {

namespace {

constexpr std::uint32_t PHOENIX = 0x80;
constexpr std::uint32_t kSuperShot = 0x100000;
// The order matters: effects_banks picks an entry by class index modulo 8.
constexpr std::array<std::string_view, 8> kBaseClasses{"WAR", "VAL", "WIZ", "ARC", "DWF", "KNI", "SOR", "JES"};

// Keeps at most three characters and raises only ASCII letters, so "blue" gives "BLU" and a
// shorter text stays short.
std::string upper3(std::string_view s) {
    std::string out(s.substr(0, std::min<std::size_t>(3, s.size())));
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return out;
}

// Puts the bytes together by hand, so the result does not depend on the byte order of the machine,
// and copies the bits with memcpy because a pointer cast would break the aliasing rules. There is
// no bounds check: the caller must make sure that at + 4 bytes exist.
float le_f32(Bytes b, std::size_t at) {
    const std::uint32_t u = std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
                            std::uint32_t(b[at + 3]) << 24;
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

}  // namespace

// The higher threshold is tested first, or level 80 would stop at the first form. The views point
// at string literals, so a Familiar can hold one for as long as it likes.
std::optional<std::string_view> familiar_for(std::uint32_t level) {
    if (level >= 80) return "FAMILIAR2";
    if (level >= 30) return "FAMILIAR1";
    return std::nullopt;
}

// Grows by 0.1 a level: 3.0 at level 30 and 8.0 at level 80. The level becomes a float before the
// subtraction, so a level under 25 does not wrap around as an unsigned number would.
float spit_damage(std::uint32_t level) { return (float(level) - 25.0f) * 0.1f + 2.5f; }

// Puts the class's own bank first and the base class's second, so get prefers the former. A class
// with index 12 falls back on entry 4, "DWF". A base class, or a code without an index, yields one
// bank only.
std::vector<std::string> effects_banks(const party::Member& member) {
    const std::string colour = upper3(member.variant);
    std::vector<std::string> banks{"PLAYERS/" + member.class_ + "/SFX" + colour};
    if (const auto index = character::class_index(member.class_)) {
        const std::string_view base = kBaseClasses[*index % 8];
        if (base != member.class_) banks.push_back("PLAYERS/" + std::string(base) + "/SFX" + colour);
    }
    return banks;
}

// Reads the points from the class's data file. The fallback is cached just like a good read, so a
// class that has none is warned about once and not on every tick.
FamiliarPoints FamiliarModels::points(const std::string& class_code, const install::GameInstall* install) {
    if (auto it = point_cache.find(class_code); it != point_cache.end()) return it->second;
    std::optional<FamiliarPoints> read;
    if (install && player_state::plain_name(class_code)) {
        if (auto bytes = install->read("PDATA/" + class_code + ".WAD"); bytes.ok()) {
            if (auto file = formats::ChunkFile::parse(*bytes); file.ok()) {
                // The last of the six floats starts at byte 376 and ends at 380, so this size
                // covers the reads below.
                if (auto pdat = file->bytes("PDAT"); pdat && pdat->size() >= 380) {
                    read = FamiliarPoints{{le_f32(*pdat, 356), le_f32(*pdat, 360), le_f32(*pdat, 364)},
                                          {le_f32(*pdat, 368), le_f32(*pdat, 372), le_f32(*pdat, 376)}};
                }
            }
        }
    }
    if (!read) {
        engine::log::warn("familiars", "no familiar points for {}", class_code);
        read = FamiliarPoints{{0, 0, 0}, {-1, 5, -1}};
    }
    point_cache.emplace(class_code, *read);
    return *read;
}

// Takes the first bank that has the named tree and readable model and texture files; a failure at
// any step moves on to the next bank. The cache key holds only the first bank, so lists that start
// alike must go on alike, as those from effects_banks do for one class and colour. A miss is
// cached too, which keeps the files from being searched again.
std::optional<SharedModel> FamiliarModels::get(const std::vector<std::string>& banks, std::string_view name,
                                               const install::GameInstall& install, Stores stores) {
    if (banks.empty()) return std::nullopt;
    const auto key = std::make_pair(banks.front(), std::string(name));
    if (auto it = model_cache.find(key); it != model_cache.end()) return it->second;
    if (weapons_state == WeaponsState::NotLoaded) {
        // Set before the reads, so that a failure on any path below leaves Absent behind and the
        // files are not tried a second time.
        weapons_state = WeaponsState::Absent;
        auto objects = install.read("WEAPONS/objects.ngc");
        auto textures = install.read("WEAPONS/textures.ngc");
        if (objects.ok() && textures.ok()) {
            if (auto model = formats::ModelFile::parse(*objects); model.ok()) {
                weapons = Weapons{std::move(*model), std::move(*textures)};
                weapons_state = WeaponsState::Loaded;
            }
        }
    }
    std::optional<SharedModel> result;
    for (const std::string& bank : banks) {
        auto anim_bytes = install.read(bank + "/ANIM.PS2");
        if (!anim_bytes.ok()) continue;
        auto anim = formats::AnimFile::parse(*anim_bytes);
        if (!anim.ok()) continue;
        auto tree = std::find_if(anim->trees.begin(), anim->trees.end(), [&](const auto& t) { return t.name == name; });
        if (tree == anim->trees.end()) continue;
        auto texmods = formats::TexMod::parse_all(*anim_bytes);
        auto objects = install.read(bank + "/objects.ngc");
        auto textures = install.read(bank + "/textures.ngc");
        if (!objects.ok() || !textures.ok()) continue;
        auto model_file = formats::ModelFile::parse(*objects);
        if (!model_file.ok()) continue;

        character::CharacterData data;
        data.name = bank + "/" + std::string(name);
        data.skeleton = *tree;
        data.model = std::move(*model_file);
        data.textures = std::move(*textures);
        data.clips = std::make_shared<const formats::Atree>(*tree);
        texture_cache::TextureCache cache(data.model, data.textures);
        auto built = character::CharacterModel::build_with(data, cache, stores.meshes, stores.materials, stores.images);
        // Texture animations are optional: if they do not parse, the model is still used without
        // them. Since a model is built once and then cached, its animations enter the list once.
        if (texmods.ok()) {
            character::CharacterModel::run_texmods(built, data, *texmods, cache, stores.images);
            std::optional<texture_cache::TextureCache> second;
            // Gives the flipbooks a second place to look for images, besides the bank's own
            // textures.
            if (weapons) second.emplace(weapons->model, weapons->textures);
            const texanim::FrameLoader frames = [&](const formats::TexMod& m) {
                return texanim::flipbook_images(m, cache, second ? &*second : nullptr, stores.images);
            };
            for (auto& a : texanim::bank_anims(*texmods, cache.materials_by_binding(), frames, stores.materials)) {
                anims.push_back(std::move(a));
            }
        }
        result = std::make_shared<const character::CharacterModel>(std::move(built));
        break;
    }
    if (!result) {
        std::string list;
        for (const auto& b : banks) list += (list.empty() ? "\"" : ", \"") + b + "\"";
        engine::log::warn("familiars", "no {} in [{}]", name, list);
    }
    model_cache.emplace(key, result);
    return result;
}

// Touches materials only when an animation's frame number changes. The number is stored even if
// that frame has no image, so the earlier texture stays in place until the next change.
void FamiliarModels::step(engine::Assets<level_material::LevelMaterial>* materials) {
    ++tick;
    for (texanim::TexAnim& a : anims) {
        const std::uint32_t frame = a.texmod.frame(tick);
        if (a.current == frame) continue;
        a.current = frame;
        if (frame >= a.frames.size() || !a.frames[frame] || !materials) continue;
        for (const auto& handle : a.materials) {
            if (auto* m = materials->get_mut(handle)) m->diffuse_texture = a.frames[frame];
        }
    }
}

// Turns the muzzle point by the hero's yaw about the y axis, after scaling it, and adds the
// position. With yaw 0, scale 2, position {10, 0, 20} and muzzle {-1, 5, -1} the start is {8, 10,
// 18}. The direction is the facing, sin and cos of the yaw on x and z, unless hero_aim returns a
// better one; a shot with the kSuperShot bit skips the aiming. On a boss level both the downward
// bias and the gravity are 0.
ShotPath shot(const Vec3& p, float yaw, float scale, const FamiliarPoints& points, const projectiles::HeroShot& s,
              std::uint32_t weapon_bits, std::string_view class_code, bool boss_level) {
    const float half = yaw * 0.5f;
    const glm::quat q(Det::dcos(half), 0.0f, Det::dsin(half), 0.0f);
    const glm::vec3 m = q * glm::vec3(points.muzzle[0] * scale, points.muzzle[1] * scale, points.muzzle[2] * scale);
    ShotPath out;
    out.start = {p[0] + m.x, p[1] + m.y, p[2] + m.z};
    const float fs = Det::dsin(yaw);
    const float fc = Det::dcos(yaw);
    const float rise = boss_level ? 0.0f : -0.5f;
    const float gravity = boss_level ? 0.0f : 10.0f;
    float x = fs, z = fc, u = rise;
    if (!(weapon_bits & kSuperShot)) {
        const auto index = character::class_index(class_code);
        // Indices 4 and 12 are both entry 4 in kBaseClasses. A class without an index compares
        // unequal to both and gets no lift.
        const float lift = (index == 4u || index == 12u) ? 0.2f : 0.0f;
        if (auto d = projectiles::hero_aim(yaw, s.aim, s.locked, lift)) {
            x = (*d)[0];
            z = (*d)[2];
            u = (*d)[1] * 21.0f + rise;
        }
    }
    // The arc of a missile of that gravity thrown at 50 units a second.
    const Vec3 v = projectiles::lob({21.0f * x, u, 21.0f * z}, gravity, 50.0f);
    out.velocity = {v[0] * 35.0f, v[1] * 35.0f, v[2] * 35.0f};
    return out;
}

// The three lists trade their room from tick to tick: each has room for a
// busy tick's shots, so that the first one to meet them allocates nothing.
Familiars::Familiars() {
    for (auto* list : {&kept_, &previous_, &now_}) list->reserve(projectiles::kShotsRoom);
}

void Familiars::operator()(engine::World& world) {
    // The lists are kept from frame to frame, so that a frame allocates nothing once they have grown.
    std::vector<projectiles::HeroShot>& previous = previous_;
    std::vector<projectiles::HeroShot>& now = now_;
    // The swap must come before kept_ is refilled, as kept_ still holds the last tick's shots. A
    // shot read on tick 10 is in `now` then and starts the spit animation; on tick 11 it is in
    // `previous` and launches the missile.
    previous.swap(kept_);
    now.clear();
    for (const auto& s : shots_.read(world)) now.push_back(s);
    kept_.assign(now.begin(), now.end());

    auto& models = world.resource_mut<FamiliarModels>();
    models.step(world.get_resource_mut<engine::Assets<level_material::LevelMaterial>>());
    const auto* monster_level = world.get_resource<monsters::MonsterLevel>();
    const bool boss = monster_level && monster_level->boss_level();
    const auto* party = world.get_resource<party::Party>();
    const auto* game = world.get_resource<level::LoadedGame>();
    auto* meshes = world.get_resource_mut<engine::Assets<engine::Mesh>>();
    auto* materials = world.get_resource_mut<engine::Assets<level_material::LevelMaterial>>();
    auto* images = world.get_resource_mut<engine::Assets<engine::Image>>();
    // While the game or a store is absent this answers none without asking the cache, so the lack
    // is not remembered as a failed lookup and a later tick can still load the model.
    auto get = [&](const std::vector<std::string>& banks, std::string_view name) -> std::optional<SharedModel> {
        if (!game || !meshes || !materials || !images) return std::nullopt;
        return models.get(banks, name, game->install, Stores{*meshes, *materials, *images});
    };
    const install::GameInstall* install = game ? &game->install : nullptr;
    auto& commands = world.commands();

    heroes_.clear();
    world.query<const player::Player, const engine::Transform>().each(
        [&](engine::Entity e, const player::Player&, const engine::Transform&) { heroes_.push_back(e); });
    for (engine::Entity hero : heroes_) {
        const player::Player& p = *world.get<player::Player>(hero);
        const party::Member* member = party ? party->get(p.slot) : nullptr;
        if (!member) continue;
        const std::uint32_t special = member->record.bits.special;
        const FamiliarPoints points = models.points(member->class_, install);
        Familiar* fam = world.get_mut<Familiar>(hero);
        // The component is added through commands, so there is nothing to work on yet; the hero is
        // taken up again on a later tick.
        if (!fam) {
            commands.insert(hero, Familiar{});
            continue;
        }
        const std::uint32_t level = member->record.level;
        const auto wanted = familiar_for(level);
        // Also true when the hero has no familiar and wants none, in which case nothing below
        // happens. Going from level 79 to 80 removes the first form and puts on the second in the
        // same pass. If the model cannot be had, fam->model stays empty and the request is
        // repeated each tick, answered from the cache.
        if (!(fam->model && fam->model == wanted)) {
            if (fam->model) {
                commands.despawn(fam->entity);
                fam->model.reset();
                fam->entity = engine::Entity::PLACEHOLDER;
            }
            if (wanted) {
                if (auto model = get(effects_banks(*member), *wanted); model && *model) {
                    // Only the offset from the hero grows at level 99, not the familiar, whose
                    // transform carries just a translation.
                    const float perch_scale = level >= 99 ? 1.2f : 1.0f;
                    const engine::Transform t = engine::Transform::from_translation(
                        {points.perch[0] * perch_scale, points.perch[1] * perch_scale, points.perch[2] * perch_scale});
                    const engine::Entity root = character::CharacterModel::spawn(*model, t, commands);
                    commands.set_parent(root, hero);
                    *fam = Familiar{wanted, root, false};
                    engine::log::debug("familiars", "familiar {} on at level {}", *wanted, level);
                }
            }
        }
        // Without a familiar, or with one only just ordered through commands, these components may
        // not be there; hiding and animation then wait.
        auto* anim = world.get_mut<character::Animator>(fam->entity);
        auto* vis = world.get_mut<engine::Visibility>(fam->entity);
        if (anim && vis) {
            const bool hidden = special & PHOENIX;
            // The flag changes only together with the Visibility, so a familiar put on while
            // Phoenix is in force is still hidden once its components exist.
            if (hidden != fam->hidden) {
                fam->hidden = hidden;
                *vis = hidden ? engine::Visibility::Hidden : engine::Visibility::Inherited;
            }
            const bool shot_now = std::any_of(now.begin(), now.end(), [&](const auto& s) { return s.hero == hero; });
            if (!hidden && shot_now) {
                anim->play(1);
            } else if (anim->clip == 1 && anim->finished()) {
                anim->play(0);
            }
        }
    }

    // A tick has passed since these shots, so the hero and its party member are looked up afresh
    // and may be gone. Phoenix, level, position and facing also count as they are now, not as they
    // were at the shot.
    for (const projectiles::HeroShot& s : previous) {
        const player::Player* p = world.get<player::Player>(s.hero);
        const engine::Transform* t = world.get<engine::Transform>(s.hero);
        if (!p || !t || p->slot > 3) continue;
        const party::Member* member = party ? party->get(p->slot) : nullptr;
        if (!member) continue;
        std::optional<SharedModel> model;
        std::string_view name;
        float damage;
        std::uint32_t kind;
        if (member->record.bits.special & PHOENIX) {
            name = "PHOENIX_FBALL";
            model = get({"WEAPONS"}, name);
            damage = 10.0f;
            kind = 17;
        } else {
            // A spit needs a familiar that is on, whereas the fireball above asks for none.
            const Familiar* fam = world.get<Familiar>(s.hero);
            if (!fam || !fam->model) continue;
            name = "FAMILIAR_SPIT";
            model = get(effects_banks(*member), name);
            damage = spit_damage(member->record.level);
            kind = 0;
        }
        const FamiliarPoints points = models.points(member->class_, install);
        const ShotPath path =
            shot(p->mover.position, p->mover.facing, t->scale.x, points, s, p->weapon_bits, member->class_, boss);
        const float speed = std::sqrt(path.velocity[0] * path.velocity[0] + path.velocity[1] * path.velocity[1] +
                                      path.velocity[2] * path.velocity[2]);
        // The last value repeats the gravity that shot used to work out the arc; if the two
        // differed, the missile would leave its planned path.
        projectiles::MissileValues values{kind, damage, speed, 0.5f, 0.0f, {}, boss ? 0.0f : 10.0f};
        // A failed model lookup does not cancel the missile: it is spawned with a null model.
        projectiles::spawn_projectile(commands, model.value_or(nullptr), {projectiles::Shooter::Side::Hero, s.hero},
                                      path.start, path.velocity, values, 0, 0.5f, damage, 1.0f);
        engine::log::debug("familiars", "{}: {:.1f} from [{}, {}, {}] at [{}, {}, {}]", name, damage, path.start[0],
                           path.start[1], path.start[2], path.velocity[0], path.velocity[1], path.velocity[2]);
    }
}

void FamiliarsPlugin::build(engine::App& app) {
    // The system fetches FamiliarModels without checking for it, so the resource has to exist
    // before the first tick.
    app.world().init_resource<FamiliarModels>();
    app.add_message<projectiles::HeroShot>();
    app.add_systems(engine::FixedUpdate, engine::system("familiars::familiars", Familiars{})
                                             .reads<projectiles::HeroShot>()
                                             .after(player_state::PowersTick));
}

}  // namespace wux::familiars
