// The critters' level set-up: the critter files the level's enemies name,
// their models and bodies, the statues of the population, the boss at its
// locator, its end models and the boss intro.
#include <algorithm>
#include <cstdlib>
#include <set>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "engine/log.hpp"
#include "engine/render/material.hpp"
#include "engine/render/shapes.hpp"
#include "engine/transform.hpp"
#include "formats/bytes.hpp"
#include "formats/detmath.hpp"
#include "formats/models/model.hpp"
#include "formats/models/texmod.hpp"
#include "game/character/character.hpp"
#include "game/critters/critters.hpp"
#include "game/items/items.hpp"
#include "game/level/level.hpp"
#include "game/monsters/monsters.hpp"
#include "game/party/party.hpp"
#include "game/population/population.hpp"
#include "game/texanim/texanim.hpp"
#include "game/world/world.hpp"

namespace wux::critters {

namespace {

// The boss stands at the population's first locator of the boss locator
// kind: value 2 of the locator kinds, which the population derives from the
// stored code 6, the boss's place (stored code 2 are the camera's path points).
constexpr auto kBossLocator = formats::LocatorKind::Code6;
// The build stops if the enumerator's number ever shifts, rather than letting the boss search
// below match another kind of locator.
static_assert(static_cast<int>(kBossLocator) == 2);
// The boss place that anchors the arena.
constexpr std::uint8_t BOSS_PLACE = formats::Locator::kBossPlace;
// The enemy-info item class.
constexpr auto kEnemyClass = formats::ItemClass::EnemyInfo;
// Bosses up to this enemy number have an intro.
constexpr std::int32_t kLastIntroBoss = 42;

// One critter model folder as read from the disc.
struct Folder {
    // The skeleton trees, each with its own clips; models, statues and missiles are all picked
    // from here by name.
    std::vector<formats::Atree> trees;
    // Stays empty when the texture animation data cannot be parsed; the folder is still usable
    // then.
    std::vector<formats::TexMod> texmods;
    formats::ModelFile model;
    std::vector<std::uint8_t> textures;

    // The first tree whose name matches without regard to case. The pointer leads into `trees`, so
    // it is good only while this Folder lives and the vector is unchanged.
    const formats::Atree* tree(std::string_view name) const {
        for (const formats::Atree& t : trees)
            if (ascii_iequal(t.name, name)) return &t;
        return nullptr;
    }
};

// All or nothing for the animation, object and texture files: if one cannot be read, or the first
// two cannot be parsed, there is no folder. Only the texture animations may be missing.
std::optional<Folder> read_folder(const install::GameInstall& install, const std::string& dir) {
    auto anim = install.read(dir + "/ANIM.PS2");
    if (!anim) return std::nullopt;
    auto file = formats::AnimFile::parse(*anim);
    if (!file) return std::nullopt;
    auto objects = install.read(dir + "/objects.ngc");
    if (!objects) return std::nullopt;
    auto model = formats::ModelFile::parse(*objects);
    if (!model) return std::nullopt;
    auto textures = install.read(dir + "/textures.ngc");
    if (!textures) return std::nullopt;
    Folder f;
    f.trees = std::move(file->trees);
    if (auto texmods = formats::TexMod::parse_all(*anim)) f.texmods = std::move(*texmods);
    f.model = std::move(*model);
    f.textures = std::move(*textures);
    return f;
}

// Builds the named tree of the folder as a model; none when the folder has no such tree.
std::shared_ptr<const character::CharacterModel> build_named(const Folder& folder, const std::string& dir,
                                                             std::string_view name, ModelStores stores,
                                                             std::vector<texanim::TexAnim>& anims) {
    const formats::Atree* tree = folder.tree(name);
    if (!tree) return nullptr;
    character::CharacterData data;
    data.name = fmt::format("{}/{}", dir, tree->name);
    // The tree, model and textures are copied, not moved, because one folder is used to build
    // several models: bodies, statue, missiles and meter.
    data.skeleton = *tree;
    data.clips = std::make_shared<const formats::Atree>(*tree);
    data.model = folder.model;
    data.textures = folder.textures;
    auto [model, built] =
        character::CharacterModel::build_animated(data, folder.texmods, stores.meshes, stores.materials, stores.images);
    // The texture animations gather in the caller's list across all critters, and setup_level
    // hands them to the level in one go.
    for (auto& a : built) anims.push_back(std::move(a));
    return std::make_shared<const character::CharacterModel>(std::move(model));
}

// A node and every bone whose parent links reach it, in index order; the
// walk up gives up after 256 steps.
std::vector<std::uint64_t> subtree_of(const formats::Atree& tree, std::string_view node) {
    // Each bone is tested by walking up its parents until the wanted node turns up. With parents
    // -1, 0, 1, 0 for bones 0 to 3, asking for node 1 gives bones 1 and 2. An unknown node name
    // gives an empty list.
    std::vector<std::uint64_t> out;
    const auto n = tree.node_index(node);
    if (!n) return out;
    for (std::size_t b = 0; b < tree.nodes.size(); ++b) {
        std::int64_t at = std::int64_t(b);
        // The step limit ends the walk even if the parent links form a ring.
        for (int step = 0; step <= 256 && at >= 0; ++step) {
            if (std::size_t(at) == *n) {
                out.push_back(b);
                break;
            }
            const std::int32_t parent = tree.nodes[std::size_t(at)].parent;
            // A negative parent marks a root, and one past the end of the nodes is treated the
            // same way, so the index stays in range.
            at = parent >= 0 && std::size_t(parent) < tree.nodes.size() ? parent : -1;
        }
    }
    return out;
}

// The types reached from type 0 through the part links: they use type 0's model.
std::vector<bool> part_types(const CritterKind& kind) {
    // One flag per type, in type order. If type 0 links to 2 and 2 links to 1, types 1 and 2 are
    // flagged; type 0 itself never is, even when a link leads back to it.
    std::vector<bool> parts(kind.types.size(), false);
    if (kind.types.empty()) return parts;
    auto link = kind.types[0].part_link;
    // The count bounds the walk when links form a ring, and a link past the last type ends it.
    for (std::size_t n = 0; n < kMaxParts && link && *link < kind.types.size(); ++n) {
        if (*link != 0) parts[*link] = true;
        link = kind.types[*link].part_link;
    }
    return parts;
}

// The body of type m: its own model, or for a part the bones it moves of its body's tree.
std::optional<Body> build_body(const CritterKind& kind, std::size_t m, bool part, const Folder& folder,
                               const std::string& dir, ModelStores stores, std::vector<texanim::TexAnim>& anims) {
    // A part looks up type 0's tree, since it moves bones of that body and has no tree of its own.
    // A missing name or tree leaves this type without a body.
    const auto name = kind.file.atree_name(part ? 0 : m);
    if (!name) return std::nullopt;
    const formats::Atree* found = folder.tree(*name);
    if (!found) return std::nullopt;
    Body body;
    body.tree = std::make_shared<const formats::Atree>(*found);
    const formats::Atree& tree = *body.tree;
    const CritterType& type = kind.types[m];
    for (const CritterMove& move : type.moves) {
        // A move whose clip name is not in the tree falls back to clip 0, so move_clips keeps one
        // entry per move and can be indexed by move number.
        std::uint64_t clip = 0;
        for (std::size_t a = 0; a < tree.actions.size(); ++a) {
            if (tree.actions[a].name == move.clip_name) {
                clip = a;
                break;
            }
        }
        body.move_clips.push_back(clip);
        std::optional<std::uint64_t> node;
        if (!move.node_name.empty()) {
            if (auto i = tree.node_index(move.node_name)) node = *i;
        }
        // An unnamed or unknown node is stored as none rather than skipped, which keeps this list
        // in step with the moves.
        body.move_nodes.push_back(node);
    }
    for (const CritterNode& n : type.nodes) {
        const auto i = tree.node_index(n.name);
        // Nodes without a matching bone keep an empty slot too, so node n of the type is entry n
        // here.
        body.node_bones.push_back(i ? std::optional<std::uint64_t>(*i) : std::nullopt);
    }
    for (const formats::Action& a : tree.actions) body.actions.push_back({a.frames, a.rate, a.loops()});
    if (part) {
        // For a part, owned_bones sets the order for everything that follows: rest[k] and
        // tracks[clip][k] both belong to owned_bones[k]. Change one and the others must change
        // with it.
        body.owned_bones = subtree_of(tree, type.part_node);
        for (std::uint64_t b : body.owned_bones) body.rest.push_back(tree.nodes[b].offset);
        for (std::size_t a = 0; a < tree.actions.size(); ++a) {
            std::vector<std::optional<formats::Track>> per_bone;
            for (std::uint64_t b : body.owned_bones) {
                std::optional<formats::Track> track;
                const auto node = tree.node_index(tree.nodes[b].name);
                const auto channel = node ? tree.clip_bone(*node) : std::nullopt;
                if (channel) {
                    // Keys that cannot be read leave the bone at rest.
                    if (auto got = tree.track(*channel, a)) track = std::move(got).value();
                }
                // A bone without a channel gets an empty track instead of being left out, or the
                // tracks after it would drive the wrong bones.
                per_bone.push_back(std::move(track));
            }
            body.tracks.push_back(std::move(per_bone));
        }
    } else {
        // Only a type that is not a part gets a model of its own; parts leave `model` unset.
        body.model = build_named(folder, dir, tree.name, stores, anims);
    }
    return body;
}

// The first tree of WEAPONS/ANIM.PS2 named so, read once per set-up.
struct Weapons {
    // Empty both before the first look-up and after a failed read; `tried` tells the two apart.
    std::optional<std::vector<formats::Atree>> trees;
    bool tried = false;

    // Reads the file on the first call only. `tried` is set before the read, so a failure is not
    // repeated for each name. The returned pointer leads into `trees` and lives as long as this
    // object.
    const formats::Atree* find(const install::GameInstall& install, std::string_view name) {
        if (!tried) {
            tried = true;
            if (auto bytes = install.read("WEAPONS/ANIM.PS2"))
                if (auto file = formats::AnimFile::parse(*bytes)) trees = std::move(file->trees);
        }
        if (!trees) return nullptr;
        for (const formats::Atree& t : *trees)
            if (ascii_iequal(t.name, name)) return &t;
        return nullptr;
    }
};

// Reads one critter file and builds its kind; none (logged) when it cannot be used.
std::optional<CritterKind> load_kind(const install::GameInstall& install, const std::string& file_name,
                                     std::int32_t enemy, char letter, const std::string& gargoyle, ModelStores stores,
                                     items::LevelItems* items, Weapons& weapons, std::vector<texanim::TexAnim>& anims) {
    // The steps build on each other: the parsed file names the model folder, the folder supplies
    // the bodies, and the statue, missile and meter models come last because the kind can do
    // without them.
    const std::string path = "CRITTER/" + file_name;
    auto bytes = install.read(path);
    if (!bytes) {
        engine::log::warn("critters", "{}: {}", path, bytes.error().text());
        return std::nullopt;
    }
    auto parsed = formats::CritterFile::parse(*bytes);
    if (!parsed) {
        engine::log::warn("critters", "{}: {}", path, parsed.error().text());
        return std::nullopt;
    }
    CritterKind kind = CritterKind::of(std::move(parsed).value());

    // Only bosses can take the rocks out of play, and only when one of their damage records is of
    // the safe-rock kind. The first such record is enough, hence the break.
    if (enemy >= kFirstBoss) {
        for (const CritterDamage& d : kind.damages) {
            if (d.kind != kDamageSafeRocks) continue;
            const std::size_t hidden = items ? hide_safe_rocks(*items) : 0;
            engine::log::info("critters", "{}: the boss throws down the safe rocks; {} hidden until then", path,
                              hidden);
            break;
        }
    }

    // The level's letter goes into the folder choice as text: letter B gives "levelB".
    const std::string level_text = fmt::format("level{}", letter);
    const std::string dir = "MONSTERS/" + formats::critter::model_folder(kind.file, level_text, gargoyle);
    const auto folder = read_folder(install, dir);
    if (!folder) {
        engine::log::warn("critters", "{}: can't read the critter's models", dir);
        return std::nullopt;
    }
    kind.folder = dir;

    const std::vector<bool> parts = part_types(kind);
    // One entry per type, in type order, empty where no body could be built. The index is the type
    // number, so failures must not be skipped.
    for (std::size_t m = 0; m < kind.types.size(); ++m)
        kind.bodies.push_back(build_body(kind, m, parts[m], *folder, dir, stores, anims));
    // Type 0 is the critter itself and the body its parts hang on, so it is the one body a kind
    // cannot do without.
    if (kind.bodies.empty() || !kind.bodies[0]) {
        engine::log::warn("critters", "{}: no atree {}", dir, kind.file.atree_name(0).value_or(""));
        return std::nullopt;
    }

    // The statue code picks the tree name; any other code gives no name and so no statue model.
    const char* statue = kind.statue_code() == kStatueGolem      ? "GOL_STATUE"
                         : kind.statue_code() == kStatueGargoyle ? "GAR_STATUE"
                                                                 : nullptr;
    if (statue) {
        // A missing tree is not an error: statue_model stays empty, and setup_level then marks
        // such a critter's statues as woken from the start.
        if (auto model = build_named(*folder, dir, statue, stores, anims)) kind.statue_model = model;
    }

    // The sound slots of a damage record also lead to its missile: the name of the sound entry is
    // looked up as a tree name. Records of the no-missile kind are left out.
    for (const CritterDamage& d : kind.damages) {
        if (d.kind == kDamageNoMissile) continue;
        for (std::int16_t slot : d.sounds) {
            if (slot < 0) continue;
            const auto index = std::uint64_t(slot);
            // Out-of-range slots are ignored, and a model already built for this index is reused
            // when several damages share it.
            if (index >= kind.sounds.size() || kind.missile_models.contains(index)) continue;
            const std::string& name = kind.sounds[index].name;
            if (name.empty()) continue;
            if (const formats::Atree* tree = folder->tree(name)) {
                auto model = build_named(*folder, dir, name, stores, anims);
                kind.missile_models[index] = model;
                // The length and rate of the tree's first action are kept under the same index as
                // the model.
                if (!tree->actions.empty()) kind.effect_clips[index] = {tree->actions[0].frames, tree->actions[0].rate};
                std::vector<std::string> nodes;
                for (const formats::SkeletonNode& n : tree->nodes) nodes.push_back(n.name);
                engine::log::debug("critters", "{}: missile model {}: nodes {}, objects {}", dir, name, nodes,
                                   folder->model.objects.size());
            } else if (const formats::Atree* weapon = weapons.find(install, name); weapon && !weapon->actions.empty()) {
                // A name found only in WEAPONS supplies clip timing but no model, so effect_clips
                // can hold an index that missile_models lacks.
                const std::pair<std::uint16_t, std::uint16_t> clip{weapon->actions[0].frames, weapon->actions[0].rate};
                kind.effect_clips[index] = clip;
                engine::log::debug("critters", "{}: effect {} from {}, clip {}", dir, name, "WEAPONS", clip);
            } else {
                engine::log::debug("critters", "{}: no missile model {}", dir, name);
            }
        }
    }

    for (const CritterType& t : kind.types) {
        if (!t.has(kTypeSolidMeter)) continue;
        // One meter model serves the whole kind, so the search stops at the first type that asks
        // for it. Without the tree the kind is still used, with a warning.
        if (auto model = build_named(*folder, dir, "GMETER", stores, anims))
            kind.meter_model = model;
        else
            engine::log::warn("critters", "{}: no {}", dir, "GMETER");
        break;
    }

    engine::log::info("critters", "critter {} ({}) from {}: {} moves, statue {}, {} missile models, 3D meter {}",
                      kind.file.desc.name, path, dir, kind.file.moves.size(), kind.statue_model.has_value(),
                      kind.missile_models.size(), kind.meter_model.has_value());
    return kind;
}

// Three single enemy numbers and everything from kFirstBoss up; setup_level passes over other
// enemies when it loads critter files.
bool is_critter_enemy(std::int32_t e) {
    return e == kEnemyGolem || e == kEnemyGargoyle || e == kEnemyGeneral || e >= kFirstBoss;
}

}  // namespace

// The whole text has to be a number: "1.5" gives 1.5, while "1.5x" is turned down as a whole and
// gives 1. An unset variable arrives as null and also gives 1, which leaves hit points as tuned.
float hp_factor(const char* value) {
    if (!value) return 1.0f;
    char* end = nullptr;
    const float f = std::strtof(value, &end);
    if (end == value || *end != '\0') return 1.0f;
    return f;
}

// A placement without an item is ignored.
void mark_statue(items::LevelItems& items, std::uint64_t placement) {
    if (items::Item* i = items.find(placement)) i->statue = true;
}

// Lists the rocks in item order, as placement, centre and whether it stands. Rocks hidden by
// hide_safe_rocks are still listed, since only `gone` ones are dropped. Indices into this list,
// such as CritterLevel::rock, rely on that order.
std::vector<std::tuple<std::uint64_t, Vec3f, bool>> safe_rocks(const items::LevelItems& items) {
    std::vector<std::tuple<std::uint64_t, Vec3f, bool>> out;
    for (const items::Item& i : items.items) {
        if (i.gone || i.item_class() != formats::ItemClass::Obstacle || i.effective_subtype() != items::kSafeRock)
            continue;
        // Standing takes both a stage and hit points above zero; failing either counts as broken.
        out.emplace_back(i.placement, i.shape.centre, i.stage > 0 && i.hit_points > 0);
    }
    return out;
}

// Returns how many rocks were hidden. It uses the same test as safe_rocks, so the two agree on
// which items are rocks.
std::size_t hide_safe_rocks(items::LevelItems& items) {
    std::size_t n = 0;
    for (items::Item& i : items.items) {
        if (i.gone || i.item_class() != formats::ItemClass::Obstacle || i.effective_subtype() != items::kSafeRock)
            continue;
        // Out of play: not drawn, not standing, not in anyone's way, until
        // the boss throws it down (rock_blows makes it again).
        i.flags |= items::kOutOfReach;
        i.stage = kRockHidden;
        ++n;
    }
    return n;
}

// Builds the CritterLevel resource from what the level has already loaded, so population and
// ground must be in the world first. Without either it adds no resource, and rock_blows then does
// nothing. Monsters, items, party and the asset stores are optional, and each step copes without
// them.
void setup_level(engine::World& world) {
    const auto* population = world.get_resource<population::LevelPopulation>();
    const auto* ground = world.get_resource<world::LevelGround>();
    if (!population || !ground) return;
    const auto* game = world.get_resource<level::LoadedGame>();
    const auto* monsters = world.get_resource<monsters::MonsterLevel>();
    // Without monster data the tuning comes from fixed defaults and the letter from the level's
    // name.
    const monsters::LevelTuning tuning = monsters ? monsters->tuning : monsters::fixed_tuning(nullptr);
    const char letter = monsters ? monsters->letter : monsters::level_letter(population->name);
    const std::int32_t realm = realm_of(letter);
    const std::string gargoyle = monsters && monsters->enemies.family32_name ? *monsters->enemies.family32_name : "";
    const std::int32_t boss_enemy = tuning.boss_enemy;

    // Without the model stores (a world that draws nothing) no critter file is loaded.
    auto* meshes = world.get_resource_mut<engine::Assets<engine::Mesh>>();
    auto* materials = world.get_resource_mut<engine::Assets<level_material::LevelMaterial>>();
    auto* images = world.get_resource_mut<engine::Assets<engine::Image>>();
    // All three stores are needed to build a model, so one missing store turns off critter files
    // and end models alike.
    const bool drawn = meshes && materials && images;
    auto* items = world.get_resource_mut<items::LevelItems>();
    auto& commands = world.commands();

    // Filled in as a local value and handed to the world at the very end, once every step has run.
    CritterLevel level;
    level.letter = letter;
    level.realm = realm;
    level.boss_enemy = boss_enemy;
    level.level_number = boss_enemy;
    level.gargoyle_name = "GARG" + ascii_upper(gargoyle);
    level.speed_scale = tuning.monster_speed;
    level.damage_scale = tuning.monster_damage;

    // 1. Kinds.
    std::vector<texanim::TexAnim> anims;
    if (game && monsters && drawn) {
        const ModelStores stores{*meshes, *materials, *images};
        Weapons weapons;
        std::set<std::int32_t> handled;
        for (const formats::EnemyPair& p : monsters->enemies.pairs) {
            const auto e = std::int32_t(p.family);
            // The number is noted before loading, so an enemy listed in several pairs is tried
            // once, even if its file turns out to be unusable.
            if (!is_critter_enemy(e) || !handled.insert(e).second) continue;
            const auto file = formats::critter::file_for_enemy(e, realm, gargoyle);
            if (!file) continue;
            auto kind = load_kind(game->install, *file, e, letter, gargoyle, stores, items, weapons, anims);
            // Keyed by enemy number, which is how the statues and the boss below find their kind.
            // An enemy whose kind failed to load is simply absent from both.
            if (kind) level.kinds[e] = std::make_shared<const CritterKind>(std::move(*kind));
        }
    }
    // 2. Texture animations.
    if (auto* level_anims = world.get_resource_mut<texanim::LevelTexAnims>()) {
        engine::log::info("critters", "{} texture animations on the level's critters", anims.size());
        for (auto& a : anims) level_anims->anims.push_back(std::move(a));
    }

    // 3. Statues.
    const formats::Population& pop = population->population;
    // The index p matters beyond the loop: it is the placement key under which the item is marked
    // and the statue recorded.
    for (std::size_t p = 0; p < pop.placements.size(); ++p) {
        const formats::Placement& placement = pop.placements[p];
        const formats::ItemType* type = pop.resolved_type(placement);
        // Only enemy-info placements that are active for the level's number of heroes count.
        if (!type || type->item_class.kind != kEnemyClass || !placement.active_for(population->heroes)) continue;
        const auto enemy = type->enemy();
        if (!enemy) continue;
        const auto found = level.kinds.find(std::int32_t(*enemy));
        // Needs the kinds from step 1: an enemy without a loaded kind, or whose kind has no statue
        // code, gets no statue.
        if (found == level.kinds.end() || found->second->statue_code() == kStatueNone) continue;
        const CritterKind& kind = *found->second;

        Vec3f at{placement.position.x, placement.position.y, placement.position.z};
        if (ground->collision) {
            // The statue is set on the floor under its placement; where no floor is found the
            // stored height stays.
            if (auto h = ground->collision->floor_height(placement.position)) at[1] = *h;
        }
        // The placement's forward axis (+z) turned by its angles; the same
        // stored angle faces the same way as a boss locator's.
        const auto m =
            formats::population::rotation_matrix(placement.rotation.x, placement.rotation.y, placement.rotation.z);
        // Only the x and z parts of the turned axis are used, so the result is a pure turn about
        // the vertical.
        const float yaw = Det::datan2(-m[2][0], m[2][2]);
        float range = 0.0f;
        const formats::PlacementParams params = placement.params(type->item_class.position());
        if (const auto* info = std::get_if<formats::PlacementParams::EnemyInfo>(&params.value))
            range = info->awareness();

        // Stays the placeholder when the kind has no statue model, so code that uses Statue::model
        // has to expect it.
        engine::Entity model = engine::Entity::PLACEHOLDER;
        if (kind.statue_model) {
            // A turn about y needs half the angle, and glm::quat takes w first: a yaw of 90° gives
            // w = y = 0.7071 and x = z = 0.
            const auto [s, c] = Det::dsin_cos(yaw * 0.5f);
            engine::Transform t = engine::Transform::from_translation({at[0], at[1], at[2]});
            t.rotation = glm::quat(c, 0.0f, s, 0.0f);
            model = character::CharacterModel::spawn(*kind.statue_model, t, commands);
            commands.insert(model, StatueModel{});
            commands.insert(model, world::LevelEntity{});
            if (items) mark_statue(*items, p);
        }
        engine::log::debug("critters", "critter {:#x} statue at placement {} {} (range {})", *enemy, p, at, range);
        Statue statue;
        statue.held = items ? items->hold_nearest(at) : std::nullopt;
        statue.placement = p;
        statue.model = model;
        statue.enemy = std::int32_t(*enemy);
        statue.position = at;
        statue.yaw = yaw;
        // Half the larger of the two sizes: 4 and 6 give a radius of 3.
        statue.radius = 0.5f * std::max(type->floats[2], type->floats[3]);
        // With no statue to show there is nothing to wake, so the entry starts out woken.
        statue.woken = !kind.statue_model;
        level.statues.push_back(statue);
    }
    engine::log::info("critters", "{} kinds, {} statues", level.kinds.size(), level.statues.size());
    // The arena's reference point for the boss framing: the level's boss place, else the origin.
    for (const formats::Locator& l : pop.locators) {
        if (l.code == BOSS_PLACE) {
            level.anchor = {l.position.x, l.position.y, l.position.z};
            break;
        }
    }

    // 4. Hit points, 5. players, 6. the missiles' sphere look.
    level.hp_scale = tuning.monster_hit_points * hp_factor(std::getenv("WUX_CRITTER_HP"));
    if (const auto* party = world.get_resource<party::Party>()) {
        const auto n = std::uint64_t(party->members().size());
        // An empty party counts as one player, so the number is never set to zero here.
        level.players = n == 0 ? 1 : n;
    }
    auto* standard = world.get_resource_mut<engine::Assets<engine::StandardMaterial>>();
    if (meshes && standard) {
        // One mesh and one material are added here and kept in the level. This needs only the mesh
        // and standard material stores, not the level materials.
        level.sphere_look = {meshes->add(engine::shapes::sphere(1.0f)),
                             standard->add(engine::StandardMaterial::srgb(1.0f, 0.55f, 0.15f))};
    }

    // 8. The boss.
    const formats::Locator* locator = nullptr;
    // The first match wins, and the pointer stays null if there is none. This goes by the derived
    // kind, while the anchor above goes by the stored code.
    for (const formats::Locator& l : pop.locators) {
        if (l.kind == kBossLocator) {
            locator = &l;
            break;
        }
    }
    const auto boss_kind = level.kinds.find(boss_enemy);
    // All three must hold: a boss number, a kind that loaded in step 1, and a locator to stand at.
    // Otherwise the rock draw, end models and intro are skipped as well.
    if (boss_enemy >= kFirstBoss && boss_kind != level.kinds.end() && locator) {
        const float c0 = Det::dcos(locator->rotation.x);
        const auto [s1, c1] = Det::dsin_cos(locator->rotation.y);
        // The x angle's cosine scales both arguments, so only its sign matters: with x = 0 and y =
        // 1.0 the yaw is 1.0, with x near 3.14 it is about -2.14, half a turn away.
        const float yaw = Det::datan2(c0 * s1, c0 * c1);
        Vec3f at{locator->position.x, locator->position.y, locator->position.z};
        if (ground->collision) {
            // Only the height comes from the probe; if it finds no floor the boss stands at the
            // locator's own height.
            if (auto floor = ground->collision->floor_probe(locator->position, 4.0f, -1000.0f, 5.0f, 2))
                at[1] = floor->point.y;
        }
        level.boss = spawn_critter(level, boss_kind->second, at, std::nullopt, commands, yaw);
        // Keeps the locator's position as stored, without the floor height used for the spawn.
        level.boss_at = {locator->position.x, locator->position.y, locator->position.z};
        if (items) {
            const std::size_t n = std::min(safe_rocks(*items).size(), kMostRocks);
            // Picks the rock index that rock_targets counts on from: with 4 rocks a draw of 0.6
            // gives 2. The remainder keeps a draw of exactly 1.0 in range, turning 4 into 0.
            // Without rocks no random number is drawn.
            if (n != 0) level.rock = std::int32_t(std::uint64_t(level.random() * float(n)) % n);
        }
        engine::log::info("critters", "boss {} at {} facing {}°", boss_kind->second->file.desc.name, at,
                          yaw * 57.29578f);

        // 9. End models.
        if (game && drawn)
            level.end_models = load_end_models(game->install, population->name,
                                               ModelStores{*meshes, *materials, *images}, boss_enemy, letter);

        // 10. The boss intro.
        bool holds = false;
        // One party member with the realm's bit set is enough. Realm 3 tests bit 3, value 8; the
        // remainder keeps the shift below 16.
        if (const auto* party = world.get_resource<party::Party>()) {
            for (const auto& [slot, member] : party->members())
                if (member->record.quest.legendary & (1u << (std::uint32_t(realm) % 16))) holds = true;
        }
        const char* forced = std::getenv("WUX_LEGENDARY");
        // Only the exact text "1" forces the intro; other values count as unset.
        const bool forced_on = forced && std::string_view(forced) == "1";
        // The number range applies to the forced case too, so a boss above kLastIntroBoss never
        // gets an intro here.
        if ((holds || forced_on) && boss_enemy >= 0 && boss_enemy <= kLastIntroBoss) {
            level.intro = {1, 0.0f};
            engine::log::info("critters", "the boss intro will run (the hero brings the legendary item{})",
                              holds ? "" : ": WUX_LEGENDARY");
        }
    }

    // 11.
    world.insert_resource(std::move(level));
}

}  // namespace wux::critters
