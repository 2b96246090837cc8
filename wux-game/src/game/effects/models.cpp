// Effect models: loaded once per key per run, drawn by name, played as
// one-shot models with one particle burst per particle node.
#include <cmath>

#include <fmt/format.h>

#include "engine/transform.hpp"
#include "formats/detmath.hpp"
#include "formats/models/model.hpp"
#include "formats/models/texmod.hpp"
#include "game/character/character.hpp"
#include "game/effects/effects.hpp"
#include "game/texture_cache/texture_cache.hpp"
#include "game/world/world.hpp"
#include "install/install.hpp"

namespace wux::effects {

namespace {

// An odd step, so adding it again and again modulo 2^32 passes through every 32-bit value before a
// seed comes round again.
constexpr std::uint32_t kGolden = 0x9E3779B9u;
constexpr float kFadedOut = 96.0f / 255.0f;

// Matched exactly by effect_translucent, letter case included, whereas load_effect finds its tree
// whatever the case.
constexpr std::array<std::string_view, 12> kTranslucent = {"BLOODHIT", "BLOODDIE", "BLOODFX1", "BLOODFX2",
                                                           "LIGHTDIE", "FIREHIT",  "FIREDIE",  "ELECDIE",
                                                           "ACIDDIE",  "SPARKS",   "HITCOL",   "HITDIE"};

// Folds only a to z, without the locale; every other byte has to match as it is.
bool ascii_equal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto up = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; };
        if (up(a[i]) != up(b[i])) return false;
    }
    return true;
}

}  // namespace

// Gives one system per particle node, in the tree's order. A node whose texture is not among the
// model's names, or whose image the cache cannot give, still gets a system; its material is then
// made without an image.
std::vector<ParticleSystem> particle_systems(const formats::Atree& tree, const formats::ModelFile& model,
                                             texture_cache::TextureCache& cache, ModelStores stores) {
    std::vector<ParticleSystem> out;
    out.reserve(tree.particles.size());
    for (const formats::ParticleNode& node : tree.particles) {
        ParticleSystem s;
        s.params = particles::Params::of(node.record);
        std::optional<engine::Handle<engine::Image>> image;
        const std::string texture = node.record.texture();
        for (const formats::TextureName& t : model.texture_names) {
            if (t.name != texture) continue;
            if (auto c = cache.get(t.binding, stores.images)) image = c->image;
            // The first texture of that name decides, even when the cache had no image for it;
            // later ones of the same name are not tried.
            break;
        }
        s.material = s.params.material(image, stores.materials);
        s.direction = {node.position[0], node.position[1], node.position[2]};
        out.push_back(std::move(s));
    }
    return out;
}
namespace {

// Every material the model's meshes draw with, each once.
std::vector<character::MaterialHandle> materials_of(const character::CharacterModel& model) {
    std::vector<character::MaterialHandle> out;
    auto add = [&](const character::MeshPair& p) {
        for (const auto& h : out)
            if (h == p.material) return;
        out.push_back(p.material);
    };
    for (const auto& n : model.node_meshes)
        for (const auto& p : n.meshes) add(p);
    // The hand's meshes are held apart from the node meshes, so they need a pass of their own or
    // dress would miss their materials.
    if (model.hand)
        for (const auto& p : model.hand->meshes) add(p);
    return out;
}

// Changes the materials in the store, so whatever draws with the same handles changes too. The
// bias comes out positive and small: effect_bias -128 gives 0.0015625, -512 gives 0.00625, and 0
// leaves it at zero. No translucent name starts with LEVELUP_, so the additive and the translucent
// branch never both run for one effect.
void dress(const character::CharacterModel& model, std::string_view name,
           engine::Assets<level_material::LevelMaterial>& materials) {
    const float bias = float(effect_bias(name)) * -2048.0f * 5.9604645e-8f * 0.1f;
    const bool additive = effect_additive(name);
    const bool translucent = effect_translucent(name);
    for (const auto& h : materials_of(model)) {
        level_material::LevelMaterial* m = materials.get_mut(h);
        if (!m) continue;
        if (additive) {
            m->alpha = engine::AlphaMode{engine::AlphaMode::Kind::Add, 0.5f};
            m->uv_offset.z = 1.0f;
        }
        if (translucent) {
            m->uv_offset.w = kFadedOut;
            m->widen_alpha(engine::AlphaMode::blend());
        }
        m->set_depth_bias(bias);
    }
}

// Keeps failures as well: an empty result is stored under the key, so a missing effect costs one
// load and is not looked for on disk again. The counter therefore tells attempts, not successes.
template <class Map, class Key>
std::optional<EffectModel> cached(Map& map, Key key, std::size_t& loads, auto load) {
    if (auto it = map.find(key); it != map.end()) return it->second;
    loads += 1;
    auto loaded = load();
    map.emplace(std::move(key), loaded);
    return loaded;
}

}  // namespace

// Exact names are tried first, then prefixes, then the second list of exact names; what matches
// none gets -128. So BAG_HIT gives 0, LEVELUP_2 gives -512 and FIREDIE gives -128. Case matters
// throughout.
std::int16_t effect_bias(std::string_view name) {
    for (std::string_view n : {"NULLFX", "MAGICFX", "BAG_HIT", "BAG_THROW", "FIREBREATHE", "ACIDBREATHE", "ELECBREATHE",
                               "BOSS_BREATHE", "L_SHLD_ACTIVE"})
        if (name == n) return 0;
    for (std::string_view p : {"LEVELUP_", "COMBO_", "BLOCKFX", "STARTFX", "GETGEM"})
        if (name.starts_with(p)) return -512;
    for (std::string_view n : {"GETGARG", "GETRUNE", "SUICIDEEXP"})
        if (name == n) return -512;
    return -128;
}

bool effect_additive(std::string_view name) { return name.size() >= 8 && name.starts_with("LEVELUP_"); }

bool effect_translucent(std::string_view name) {
    for (std::string_view n : kTranslucent)
        if (name == n) return true;
    return false;
}

// Seconds that the tree's first action lasts; further actions do not count. An action of 0 frames
// is taken as 30, so at 15 frames a second it lasts 2 seconds, and a tree without actions gets 1
// second.
float effect_life(const formats::Atree& tree) {
    if (tree.actions.empty()) return 1.0f;
    const formats::Action& a = tree.actions.front();
    const float frames = a.frames == 0 ? 30.0f : float(a.frames);
    return frames / character::clip_fps(a);
}

// Any of the three files missing, or an animation or object file that does not parse, or no tree
// of that name, gives nothing. Texture modifiers are the exception: if they fail to parse, the
// effect loads without them.
std::optional<EffectModel> load_effect(const install::GameInstall& install, std::string_view folder,
                                       std::string_view name, ModelStores stores) {
    auto anim = install.read(fmt::format("{}/ANIM.PS2", folder));
    if (!anim) return std::nullopt;
    auto file = formats::AnimFile::parse(*anim);
    if (!file) return std::nullopt;
    // Points into file->trees, so file has to stay alive and unchanged until the last use of found
    // below.
    const formats::Atree* found = nullptr;
    for (const formats::Atree& t : file->trees)
        if (ascii_equal(t.name, name)) {
            found = &t;
            break;
        }
    if (!found) return std::nullopt;
    auto texmods = formats::TexMod::parse_all(*anim);
    const std::vector<formats::TexMod> mods = texmods ? std::move(*texmods) : std::vector<formats::TexMod>{};
    auto objects = install.read(fmt::format("{}/objects.ngc", folder));
    if (!objects) return std::nullopt;
    auto model_file = formats::ModelFile::parse(*objects);
    if (!model_file) return std::nullopt;
    auto textures = install.read(fmt::format("{}/textures.ngc", folder));
    if (!textures) return std::nullopt;

    character::CharacterData data;
    data.name = fmt::format("{}/{}", folder, name);
    data.skeleton = *found;
    data.clips = std::make_shared<const formats::Atree>(*found);
    data.model = std::move(*model_file);
    data.textures = std::move(*textures);
    const float life = effect_life(*found);

    // One cache serves the particles, the model and the texture modifiers. It is made from data's
    // model and textures, so both must have been moved into data by now.
    texture_cache::TextureCache cache = texture_cache::TextureCache(data.model, data.textures).sharing_materials();
    auto systems =
        std::make_shared<const std::vector<ParticleSystem>>(particle_systems(*found, data.model, cache, stores));
    character::CharacterModel model =
        character::CharacterModel::build_with(data, cache, stores.meshes, stores.materials, stores.images);
    // The modifiers and dress have to run before the return, where the model becomes const and is
    // shared by every copy of the EffectModel.
    character::CharacterModel::run_texmods(model, data, mods, cache, stores.images);
    dress(model, name, stores.materials);
    return EffectModel{std::make_shared<const character::CharacterModel>(std::move(model)), std::move(systems), life};
}

std::optional<EffectModel> EffectModels::effect(std::string_view name, const install::GameInstall& install,
                                                ModelStores stores) {
    return cached(weapons, std::string(name), loads, [&] { return load_effect(install, "WEAPONS", name, stores); });
}

// Keyed by folder and name together, so effects of the same name in two folders stay apart.
std::optional<EffectModel> EffectModels::effect_from(std::string_view folder, std::string_view name,
                                                     const install::GameInstall& install, ModelStores stores) {
    return cached(folders, std::pair{std::string(folder), std::string(name)}, loads,
                  [&] { return load_effect(install, folder, name, stores); });
}

// Reads the same folder as effect but fills a map of its own; a name asked for through both is
// loaded and counted once in each.
std::optional<EffectModel> EffectModels::effect_named(const std::string& name, const install::GameInstall& install,
                                                      ModelStores stores) {
    return cached(named, name, loads, [&] { return load_effect(install, "WEAPONS", name, stores); });
}

// The caller's seed moves on by one step per system and keeps its new value, so the next call gets
// other numbers. An empty list leaves it untouched. Parameters are scaled first and then fitted to
// the effect's life.
void spray(engine::Commands& commands, std::span<const ParticleSystem> systems, glm::vec3 at, float scale,
           std::uint32_t& seed, engine::Assets<engine::Mesh>& meshes, float life) {
    for (std::size_t i = 0; i < systems.size(); ++i) {
        seed += kGolden;
        const particles::Params p = systems[i].params.scaled(scale).within(life);
        particles::spawn_burst(p, systems[i].material, at, systems[i].direction, seed ^ std::uint32_t(i), commands,
                               meshes);
    }
}

// Particles take only scale.x and get neither the yaw nor the root entity: they burst at the given
// point in the directions stored with their systems, while the model alone is stretched and
// turned.
engine::Entity play_effect(engine::Commands& commands, const EffectModel& effect, glm::vec3 at, glm::vec3 scale,
                           std::uint32_t& seed, engine::Assets<engine::Mesh>& meshes, float yaw) {
    if (effect.systems) spray(commands, *effect.systems, at, scale.x, seed, meshes, effect.life);
    engine::Transform t;
    t.translation = at;
    const auto [s, c] = Det::dsin_cos(yaw * 0.5f);
    // A turn about the y axis, with the quaternion's real part first and half the angle in each
    // term: a yaw of 90 degrees gives about (0.707, 0, 0.707, 0).
    t.rotation = glm::quat(c, 0.0f, s, 0.0f);
    t.scale = scale;
    const engine::Entity root = character::CharacterModel::spawn(effect.model, t, commands);
    commands.insert(root, OneShot{effect.life});
    commands.insert(root, world::LevelEntity{});
    return root;
}

}  // namespace wux::effects
