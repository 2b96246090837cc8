// The level tunings of the world data and the monster set-up of a level:
// generators, pre-placed monsters, the models of every (enemy, tier) the
// level can make, and the death looks.
#include <algorithm>
#include <set>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "engine/log.hpp"
#include "engine/render/render.hpp"
#include "engine/render/warm.hpp"
#include "engine/transform.hpp"
#include "engine/transform_walks.hpp"
#include "formats/bytes.hpp"
#include "formats/detmath.hpp"
#include "game/audio/audio.hpp"
#include "game/combat/combat.hpp"
#include "game/effects/effects.hpp"
#include "game/fade/fade.hpp"
#include "game/generators/generators.hpp"
#include "game/hints/hints.hpp"
#include "game/level/level.hpp"
#include "game/level_material/level_material.hpp"
#include "game/monsters/monsters.hpp"
#include "game/monsters/tick.hpp"
#include "game/population/population.hpp"
#include "game/quest/quest.hpp"
#include "game/texanim/texanim.hpp"
#include "game/world/world.hpp"
#include "install/install.hpp"

namespace wux::monsters {

namespace {

// The fourteen tuning floats, in record order.
std::array<float*, 14> floats_of(LevelTuning& t) {
    // The pointers lead into the caller's tuning, so fixed_tuning can mend the fields in place;
    // they must not outlive it. boss_enemy and monster_slots are not floats and are handled apart.
    return {&t.monster_hit_points, &t.monster_speed, &t.monster_awareness, &t.monster_damage,
            &t.throw_timing,       &t.missile_speed, &t.missile_spread,    &t.generator_hit_points,
            &t.generator_rate,     &t.generator_max, &t.experience_level,  &t.experience_scale,
            &t.tile_time,          &t.hazard_damage};
}

constexpr std::uint16_t kDefaultSlots = 15;

}  // namespace

// ---------------------------------------------------------------- tunings

void LevelTunings::add(const formats::WorldData& data) {
    // Entries are keyed by the level's folder in lower case, and find() lowers its argument the
    // same way. When two levels share a folder, the one added last replaces the other.
    for (const formats::WorldLevel& level : data.levels) {
        TuningEntry e;
        e.tuning = level.tuning;
        const auto records = data.level_enemies(level);
        for (const formats::RealmEnemy& r : records) e.enemies.pairs.push_back({r.family, r.kind});
        // A negative boss_enemy marks a level without a boss. Such a level gets a Death in its
        // enemy list even when its records name none, but not a second one when they do.
        if (level.tuning.boss_enemy < 0 && !e.enemies.has(std::uint32_t(formats::enemy::kDeath)))
            e.enemies.pairs.push_back({std::uint32_t(formats::enemy::kDeath), 0});
        // The letter is the first of the level's name; an empty name falls back to 'A', so the
        // index never reads from an empty string.
        const char letter = level.name.empty() ? 'A' : ascii_upper(level.name.substr(0, 1))[0];
        for (const formats::RealmEnemy& r : records) {
            auto sounds = formats::enemy::monster_sounds(std::int32_t(r.family), std::int32_t(r.kind), r.name,
                                                         level.tuning.boss_enemy, letter);
            // The key is the family alone, so of several records of one family the last that has
            // sounds wins. A family without sounds gets no entry.
            if (sounds) e.sounds[std::int32_t(r.family)] = std::make_shared<const formats::MonsterSounds>(*sounds);
        }
        // Only the first record of family 32 gives the name; later ones are ignored.
        for (const formats::RealmEnemy& r : records) {
            if (r.family == 32) {
                e.enemies.family32_name = r.name;
                break;
            }
        }
        levels[ascii_lower(level.folder())] = std::move(e);
    }
}

LevelTunings LevelTunings::read(const install::GameInstall& install) {
    LevelTunings out;
    level::each_world_data(install, "monsters", [&](const formats::WorldData& data) { out.add(data); });
    return out;
}

const TuningEntry* LevelTunings::find(std::string_view level_name) const {
    // The result points into the map, so it holds only while the entry stays there. Null means
    // that the level is unknown, and callers then fall back to defaults.
    auto it = levels.find(ascii_lower(level_name));
    return it == levels.end() ? nullptr : &it->second;
}

std::optional<formats::LevelEnemies> LevelTunings::enemies(std::string_view level_name) const {
    if (const TuningEntry* e = find(level_name)) return e->enemies;
    return std::nullopt;
}

LevelTuning fixed_tuning(const LevelTuning* found) {
    // Makes a tuning that can be used without further checks, from a level's own values or from
    // defaults when the level is unknown.
    LevelTuning t;
    if (found) {
        t = *found;
        for (float* f : floats_of(t)) {
            // Written as "not greater than zero" so that a NaN is caught along with zero and
            // negatives. A speed of 0 becomes 1 while 0.5 stays. experience_level is spared
            // because 0 is a valid value for it, and the default below.
            if (f != &t.experience_level && !(*f > 0.0f)) *f = 1.0f;
        }
        return t;
    }
    for (float* f : floats_of(t)) *f = 1.0f;
    t.experience_level = 0.0f;
    t.boss_enemy = -1;
    t.monster_slots = kDefaultSlots;
    return t;
}

void load_level_tunings(engine::World& world) {
    const auto* game = world.get_resource<level::LoadedGame>();
    // The resource is inserted even without a loaded game. It is then empty, each lookup fails and
    // setup_level works with the default tuning.
    world.insert_resource(game ? LevelTunings::read(game->install) : LevelTunings{});
}

// ---------------------------------------------------------------- folders and models

const formats::Atree* MonsterFolder::tree(std::string_view name) const {
    // The name must match exactly, case included. The pointer leads into this folder, so the
    // folder must be kept alive while it is used.
    for (const formats::Atree& t : trees)
        if (t.name == name) return &t;
    return nullptr;
}

std::shared_ptr<const MonsterFolder> FolderCache::get(const install::GameInstall& install, const std::string& name) {
    // A hit may be a null pointer: failures are cached too, so a folder that is missing or broken
    // is read only once however many types ask for it.
    if (auto it = folders.find(name); it != folders.end()) return it->second;
    // The folder names come from the built-in family table; the install looks
    // each path up in its own file list, so no name reaches a host path.
    auto load = [&]() -> std::shared_ptr<const MonsterFolder> {
        // Loading is all or nothing. Each file must be read, and the model, the animation trees
        // and the texture changes must parse, before a folder is made; the last two come from the
        // same ANIM.PS2.
        const std::string dir = "MONSTERS/" + name;
        auto objects = install.read(dir + "/objects.ngc");
        if (!objects) return nullptr;
        auto model = formats::ModelFile::parse(*objects);
        if (!model) return nullptr;
        auto textures = install.read(dir + "/textures.ngc");
        if (!textures) return nullptr;
        auto anim = install.read(dir + "/ANIM.PS2");
        if (!anim) return nullptr;
        auto file = formats::AnimFile::parse(*anim);
        if (!file) return nullptr;
        auto texmods = formats::TexMod::parse_all(*anim);
        if (!texmods) return nullptr;
        auto f = std::make_shared<MonsterFolder>();
        f->model = std::move(*model);
        f->textures = std::move(*textures);
        f->trees = std::move(file->trees);
        f->texmods = std::move(*texmods);
        return f;
    };
    const std::shared_ptr<const MonsterFolder> loaded = load();
    folders.emplace(name, loaded);
    return loaded;
}

Result<std::pair<MonsterModel, std::vector<texanim::TexAnim>>, std::string> load_enemy(
    std::int32_t enemy, std::int32_t tier, const formats::LevelEnemies& enemies, FolderCache& cache,
    const install::GameInstall& install, ModelStores stores) {
    const auto name = formats::enemy::enemy_name(enemy);
    if (!name) return Err(std::string("unknown enemy type"));
    // The wanted tier comes first, then the others by distance, the lower before the higher. Tier
    // 2 gives 2, 1, 3; tier 1 gives 1, 2, 3. Tier 4 gives 4, 3, 2, 1, which is why the distance
    // runs up to 3.
    std::vector<std::int32_t> variants{tier};
    for (std::int32_t d = 1; d <= 3; ++d) {
        for (std::int32_t v : {tier - d, tier + d})
            if (v >= 1 && v <= 3) variants.push_back(v);
    }
    // The level's list can name several folders for one enemy. When it names none, the enemy's own
    // name in capitals serves as the folder.
    std::vector<std::string> folders = enemies.folders(std::uint32_t(enemy));
    if (folders.empty()) folders.push_back(ascii_upper(*name));
    // Tiers are the outer loop, so the right tier in a later folder beats a substitute tier in the
    // first one.
    for (std::int32_t variant : variants) {
        const auto tree_name = formats::enemy::atree_name(enemy, std::uint32_t(variant));
        if (!tree_name) continue;
        for (const std::string& folder_name : folders) {
            const auto folder = cache.get(install, folder_name);
            if (!folder) continue;
            const formats::Atree* tree = folder->tree(*tree_name);
            if (!tree) continue;
            // The character data is filled from the shared folder without changing it, as other
            // tiers and enemies may take their trees from the same cached folder.
            character::CharacterData data;
            data.name = fmt::format("{}/{}", folder_name, *tree_name);
            data.skeleton = *tree;
            data.clips = std::make_shared<const formats::Atree>(*tree);
            data.model = folder->model;
            data.textures = folder->textures;
            // The meshes, materials and images go into the level's stores at once. The texture
            // animations are handed back instead, for setup_level to gather over all types.
            auto [model, anims] = character::CharacterModel::build_animated(data, folder->texmods, stores.meshes,
                                                                            stores.materials, stores.images);
            auto shared = std::make_shared<const character::CharacterModel>(std::move(model));
            return std::pair{MonsterModel::of(std::move(shared), *tree), std::move(anims)};
        }
    }
    return Err(fmt::format("no atree for {} tier {}", ascii_upper(*name), tier));
}

// ---------------------------------------------------------------- the set-up

void setup_level(engine::World& world) {
    const auto* ground = world.get_resource<world::LevelGround>();
    const auto* population = world.get_resource<population::LevelPopulation>();
    const auto* game = world.get_resource<level::LoadedGame>();
    // Ground with collision, a population and a loaded game are all needed. If one is missing,
    // nothing has been touched yet and the level gets no MonsterLevel, which make_room_for_bodies
    // also allows for.
    if (!ground || !ground->collision || !population || !game) return;
    const auto* tunings = world.get_resource<LevelTunings>();
    const TuningEntry* entry = tunings ? tunings->find(population->name) : nullptr;
    const LevelTuning tuning = fixed_tuning(entry ? &entry->tuning : nullptr);
    const formats::LevelEnemies enemies = entry ? entry->enemies : formats::LevelEnemies{};
    const SoundsMap sounds = entry ? entry->sounds : SoundsMap{};
    const std::uint16_t raw_slots = entry ? entry->tuning.monster_slots : kDefaultSlots;

    const auto realm_level = quest::level_of(population->name);
    // A level name that is not a quest level counts as realm 0.
    const std::uint32_t realm = realm_level ? realm_level->first : 0;
    auto found = generators::from_population(population->population, population->heroes, realm, *ground->collision,
                                             enemies, tuning);

    // Gathers each (enemy, tier) that can appear: what the generators make, what is placed, and
    // what containers hold. A type left out here would have no entry in the models map.
    std::vector<std::pair<std::int32_t, std::int32_t>> types;
    for (const generators::Generator& g : found.generators)
        for (auto pair : g.makes()) types.push_back(pair);
    for (const generators::PlacedMonster& p : found.placed) types.emplace_back(p.enemy, p.tier);
    const formats::Population& pop = population->population;
    for (const formats::Placement& p : pop.placements) {
        const formats::ItemType* t = pop.resolved_type(p);
        if (!t || t->item_class.kind != formats::ItemClass::Container) continue;
        const formats::PlacementParams params = p.params(t->item_class.position());
        const auto* c = std::get_if<formats::PlacementParams::Container>(&params.value);
        if (!c || !c->contents) continue;
        const formats::ItemType* contents = formats::Population::resolve(pop.item_types, *c->contents);
        if (!contents) continue;
        // An enemy inside a container is entered as tier 1, since its item type gives only the
        // family.
        if (auto family = contents->enemy()) types.emplace_back(std::int32_t(*family), 1);
    }
    // Sorting brings equal pairs together, which unique needs, so each model is built once. The
    // order also decides which folder the suicide search below finds first.
    std::sort(types.begin(), types.end());
    types.erase(std::unique(types.begin(), types.end()), types.end());

    auto& meshes = world.resource_mut<engine::Assets<engine::Mesh>>();
    auto& materials = world.resource_mut<engine::Assets<level_material::LevelMaterial>>();
    auto& images = world.resource_mut<engine::Assets<engine::Image>>();
    const ModelStores stores{meshes, materials, images};
    FolderCache cache;
    ModelsMap models;
    std::vector<texanim::TexAnim> anims;
    for (const auto& [enemy, tier] : types) {
        auto built = load_enemy(enemy, tier, enemies, cache, game->install, stores);
        if (!built) {
            engine::log::warn("monsters", "monster {} tier {}: {}", enemy, tier, built.error());
            // The failed type stays in the map with a null model. Its hit and death effects are
            // still queued below, while the loops that use a model must test for null.
            models[{enemy, tier}] = nullptr;
            continue;
        }
        models[{enemy, tier}] = std::make_shared<const MonsterModel>(std::move(built->first));
        for (auto& a : built->second) anims.push_back(std::move(a));
    }
    // The gathered animations are handed over only if the level has a place for them; otherwise
    // they are dropped with the local list.
    if (auto* level_anims = world.get_resource_mut<texanim::LevelTexAnims>()) {
        engine::log::info("monsters", "{} texture animations on the level's monsters", anims.size());
        for (auto& a : anims) level_anims->anims.push_back(std::move(a));
    }

    if (auto* deaths = world.get_resource_mut<deaths::DeathTextures>()) {
        deaths->load_shared(game->install, images);
        std::vector<std::shared_ptr<const MonsterFolder>> alt_folders;
        // Family 11 comes before family 5, so its folders stand first in the list. A folder that
        // fails to load is passed on as a null entry.
        for (std::int32_t family : {11, 5}) {
            const bool present = std::any_of(types.begin(), types.end(), [&](auto p) { return p.first == family; });
            if (!present) continue;
            for (const std::string& f : enemies.folders(std::uint32_t(family)))
                alt_folders.push_back(cache.get(game->install, f));
        }
        deaths->set_alt(alt_folders, images);
    }

    std::optional<std::string> suicide_folder;
    const bool runners =
        std::any_of(found.generators.begin(), found.generators.end(),
                    [](const generators::Generator& g) { return g.ai == formats::enemy::kSuicideAi; }) ||
        std::any_of(found.placed.begin(), found.placed.end(),
                    [](const generators::PlacedMonster& p) { return p.ai == formats::enemy::kSuicideAi; });
    // The search runs only when some generator or placed monster has the suicide AI. It takes the
    // first type, in sorted order, whose folder holds the explosion tree; if none does, the folder
    // stays empty and suicide_explosion passes that on.
    if (runners) {
        for (const auto& [enemy, tier] : types) {
            if (tier == 4) continue;
            const auto folder = formats::enemy::folder(enemy, std::uint32_t(tier));
            if (!folder) continue;
            const auto loaded = cache.get(game->install, *folder);
            if (loaded && loaded->tree("SUICIDEEXP")) {
                suicide_folder = *folder;
                break;
            }
        }
    }

    std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
    for (const formats::EnemyPair& p : enemies.pairs) pairs.emplace_back(p.family, p.variant);
    // The counts and the placed monsters are logged here because both lists are moved from further
    // down.
    engine::log::info("monsters", "{} generators, {} placed, {} slots, types {} from {}", found.generators.size(),
                      found.placed.size(), raw_slots, types, pairs);
    engine::log::debug("monsters", "tuning {}", tuning.debug());
    for (const generators::PlacedMonster& p : found.placed)
        engine::log::debug("monsters", "placed enemy {} tier {} AI {:#x} at {:.1f}", p.enemy, p.tier, p.ai,
                           fmt::join(p.position, ", "));

    auto& commands = world.commands();
    for (generators::Generator& g : found.generators) {
        // Radius and position are read before the spawn call, because the generator is moved in
        // that call and C++ does not fix the order in which arguments are evaluated. A margin of 8
        // gives a radius of 2.
        const float r = g.margin / 4.0f;
        const Vec3 at = g.position;
        engine::spawn_spatial(commands, engine::Transform::from_translation({at[0], at[1], at[2]}), std::move(g),
                              combat::Targetable{.aim = std::nullopt,
                                                 .radius = r,
                                                 .height = 4.0f,
                                                 .top = 4.0f,
                                                 .critter_mark = false,
                                                 .kind = combat::TargetKind::Generator},
                              world::LevelEntity{});
    }
    world.insert_resource(generators::PlacedMonsters{std::move(found.placed)});
    world.insert_resource(generators::SpecialPick{});

    MonsterLevel level;
    level.enemies = enemies;
    level.suicide_folder = std::move(suicide_folder);
    level.sounds = sounds;
    level.models = std::move(models);
    level.tuning = tuning;
    // The count is read as a signed 16-bit number, and anything below 2 becomes 1. So 0 and 65535,
    // which reads as -1, both give one slot, while 15 stays 15. Widening a negative value directly
    // would give a huge unsigned count.
    level.slots = std::int16_t(raw_slots) < 2 ? 1 : std::uint64_t(std::int16_t(raw_slots));
    level.letter = level_letter(population->name);
    for (const auto& [pair, model] : level.models)
        if (model && model->character) character::want_draws(world, *model->character);
    // And the flip-books a dying body dissolves through.
    if (const auto* looks = world.get_resource<deaths::DeathTextures>()) {
        // Both the optional and the pointer inside it can be empty, so both are tested. The images
        // must have been loaded by the death texture step above, or there would be nothing to ask
        // for.
        auto want = [&](const std::optional<deaths::SharedImages>& frames) {
            if (frames && *frames)
                for (const auto& image : **frames) engine::want_upload(world, image.id());
        };
        if (looks->sets)
            for (const auto& set : *looks->sets) want(set);
        want(looks->alt);
    }
    // The hit and death effects of every kind of the level's monsters, of every element.
    if (auto* load = world.get_resource_mut<effects::EffectsToLoad>()) {
        for (const auto& [pair, model] : level.models) {
            // The upper bound is included, so element 0 and kElementBits itself are both asked
            // for. Many combinations share an effect, hence the search that keeps a name from
            // being added twice.
            for (std::uint32_t element = 0; element <= deaths::kElementBits; ++element) {
                for (const auto name :
                     {deaths::hit_effect(element, pair.first), deaths::die_effect(element, pair.first)})
                    if (name && std::find(load->names.begin(), load->names.end(), *name) == load->names.end())
                        load->names.emplace_back(*name);
            }
        }
    }
    // The hits and deaths of every kind of the level's monsters.
    if (auto* load = world.get_resource_mut<audio::SoundsToLoad>()) {
        for (const auto& [family, row] : level.sounds) {
            if (!row) continue;
            // Both the close and the far row are loaded, as either may be played. Empty names mark
            // unused places and are skipped.
            for (const formats::MonsterSoundRow* r : {&row->close, &row->far}) {
                for (const std::string& name : r->hit)
                    if (!name.empty()) load->names.push_back(name);
                for (const std::string& name : r->die)
                    if (!name.empty()) load->names.push_back(name);
            }
        }
    }
    // A level that holds a Death: its drain's loop and laugh, its touch's effects
    // and the hints it raises when it leaves.
    if (level.holds(formats::enemy::kDeath)) {
        if (auto* load = world.get_resource_mut<audio::SoundsToLoad>())
            for (const std::string_view name : {kDeathSuck, kDeathLaugh}) load->names.emplace_back(name);
        // These are the effects death_touch starts, one of them chosen by the Death's grade. They
        // are looked up in the Death's own folder, so they go in with the folder's name beside
        // them.
        if (auto* load = world.get_resource_mut<effects::EffectsToLoad>())
            for (const std::string_view name : {kDeathArc, kDeathExperience})
                load->in_folders.emplace_back(std::string(kDeathFolder), std::string(name));
        hints::want_voices(world, {hints::Hint{hints::kDeathLeavesExperience}, hints::Hint{hints::kDeathLeavesHealth}});
    }
    // The resource must be in the world before make_room_for_bodies runs, which reads the models
    // and slots from it and does nothing without it.
    world.insert_resource(std::move(level));
    make_room_for_bodies(world);
}

namespace {
// The entities CharacterModel::spawn makes for one body of the model.
std::size_t body_entities(const character::CharacterModel& m) {
    std::size_t n = 2 + m.rest.size() + m.shadow.size();  // root, shadow, nodes
    for (const auto& meshes : m.node_meshes) n += meshes.meshes.size() + (meshes.billboard ? 1 : 0);
    // A flip-book needs as many entities as its widest frame over all its actions. Frames of 2, 5
    // and 3 entries need 5, not 10.
    for (const auto& [node, entries] : m.flipbooks) {
        std::size_t slots = 0;
        for (const auto& action : *entries)
            for (const auto& frame : action.frames) slots = std::max(slots, frame.size());
        n += slots;
    }
    if (m.hand) n += m.hand->meshes.size();
    return n;
}
// The parents of a body spawned from the model (character::CharacterModel::
// spawn) whose children outnumber a first list's room, and the most children
// one of them has.
struct BigParents {
    std::size_t count = 0;
    std::size_t most = 0;
};
BigParents big_parents(const character::CharacterModel& m) {
    // The shorter of the two lists bounds the loop, so that both can be indexed by node.
    const std::size_t n = std::min(m.rest.size(), m.node_meshes.size());
    std::vector<std::size_t> children(n, 0);
    std::size_t root = 1;  // the shadow
    BigParents out;
    // Parents that fit into a first list are left out, since they never need a bigger one.
    auto count = [&](std::size_t c) {
        if (c <= engine::World::kChildrenRoom) return;
        ++out.count;
        out.most = std::max(out.most, c);
    };
    for (std::size_t i = 0; i < n; ++i) {
        const auto& parent = m.rest[i].second;
        // A parent counts only when it comes earlier in the list. A node without one, or with one
        // at or after its own place, is counted as a child of the root.
        if (parent && *parent < i) {
            ++children[*parent];
        } else {
            ++root;
        }
        const auto& meshes = m.node_meshes[i];
        // A billboard node with meshes gets a holder between them: the node has one child more,
        // and the holder has the meshes as its children and is counted on its own.
        if (meshes.billboard && !meshes.meshes.empty()) {
            ++children[i];
            count(meshes.meshes.size());  // the holder's
        } else {
            children[i] += meshes.meshes.size();
        }
    }
    for (const auto& [node, entries] : m.flipbooks) {
        std::size_t slots = 0;
        for (const auto& action : *entries)
            for (const auto& frame : action.frames) slots = std::max(slots, frame.size());
        if (node < n) children[node] += slots;
    }
    if (m.hand && m.hand->node < n) children[m.hand->node] += m.hand->meshes.size();
    // The totals are judged only now, because nodes, flip-books and the hand can all add children
    // to the same parent.
    count(root);
    count(m.shadow.size());
    for (std::size_t c : children) count(c);
    return out;
}
// Bodies a fight has alive beside its monsters (missiles that carry a
// model, effects) and the entities one of them is made of at most.
constexpr std::size_t kFightBodies = 64;
// Also the least size make_room_for_bodies assumes for any body, so a level of small monsters
// still leaves room for these.
constexpr std::size_t kFightBodyEntities = 64;
// The most monster bodies room is made for: the slots come from the copy's
// tunings, and a level that claims thousands grows as it plays instead.
constexpr std::size_t kMostRoomedMonsters = 256;

// Reserve takes a total and not an increase, so the present size is added first. A component that
// has no storage yet counts as 0.
template <class T>
void room_for(engine::World& world, std::size_t more) {
    const auto* s = world.find_storage<T>();
    world.reserve<T>((s ? s->size() : 0) + more);
}
}  // namespace

// Reserves storage ahead of the fight, so that spawning bodies up to this estimate need not grow
// it during play. It relies on the MonsterLevel and on the monsters already alive.
void make_room_for_bodies(engine::World& world) {
    const auto* level = world.get_resource<MonsterLevel>();
    if (!level) return;
    std::size_t largest = kFightBodyEntities;
    BigParents big;
    for (const auto& [pair, model] : level->models) {
        if (!model || !model->character) continue;
        largest = std::max(largest, body_entities(*model->character));
        const BigParents b = big_parents(*model->character);
        // The two maxima are taken apart and may come from different models, so together they can
        // overstate the need but not understate it.
        big.count = std::max(big.count, b.count);
        big.most = std::max(big.most, b.most);
    }
    const std::size_t alive = world.query<const Monster>().count();
    // The comparison keeps the unsigned subtraction from wrapping when more monsters live than
    // there are slots. With 15 slots and 3 alive, 12 are free; with 64 fight bodies that makes 76
    // bodies, and at 64 entities each 4864 entities.
    const std::size_t free_slots =
        std::size_t(std::min<std::uint64_t>(level->slots > alive ? level->slots - alive : 0, kMostRoomedMonsters));
    const std::size_t bodies = free_slots + kFightBodies;
    const std::size_t entities = bodies * largest;
    world.reserve_entities(entities);
    // From here to the render layers the components can sit on any node of a body, so they get
    // room per entity. Those after them are reckoned per body, and the fades and one-shots for the
    // fight bodies alone.
    room_for<engine::Transform>(world, entities);
    room_for<engine::GlobalTransform>(world, entities);
    room_for<engine::Visibility>(world, entities);
    room_for<engine::InheritedVisibility>(world, entities);
    room_for<engine::Parent>(world, entities);
    room_for<engine::Children>(world, entities);
    room_for<engine::Mesh3d>(world, entities);
    room_for<engine::MeshMaterial<level_material::LevelMaterial>>(world, entities);
    room_for<engine::RenderLayers>(world, entities);
    room_for<Monster>(world, bodies);
    room_for<combat::Targetable>(world, bodies);
    room_for<world::LevelEntity>(world, bodies);
    room_for<character::Animator>(world, bodies);
    room_for<engine::TransformWalkHold>(world, bodies);
    room_for<engine::TransformWalkStop>(world, bodies);
    room_for<fade::Fade>(world, kFightBodies);
    room_for<effects::OneShot>(world, kFightBodies);
    engine::reserve_laid_out_trees(world, bodies, largest);
    // A body is born taking kept lists of children in another order than
    // its like gave them back: its parents with many children trade a full
    // list for a roomy one. Twice as many as the bodies that fit: the roomy
    // list one gave back may go to a small parent of the next.
    if (big.count > 0) world.keep_children_room(2 * free_slots * big.count, big.most);
}

}  // namespace wux::monsters
