// The tower's trophies, the wizard's announcement chosen at its build, and
// the came-from level.
#include <array>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "engine/log.hpp"
#include "formats/bytes.hpp"
#include "formats/models/anim.hpp"
#include "formats/models/model.hpp"
#include "formats/models/texmod.hpp"
#include "game/character/character.hpp"
#include "game/effects/effects.hpp"
#include "game/exits/exits.hpp"
#include "game/level/level.hpp"
#include "game/level_material/level_material.hpp"
#include "game/online/online.hpp"
#include "game/party/party.hpp"
#include "game/population/population.hpp"
#include "game/quest/quest.hpp"
#include "game/texture_cache/texture_cache.hpp"
#include "game/tower/tower.hpp"
#include "game/world/world.hpp"

namespace wux::tower {

using tower_scenes::Announce;

namespace {

// A name that quest::level_of can't place gives none and counts as not the tower, so callers need
// no check of their own.
bool tower_level(std::string_view name) {
    const auto at = quest::level_of(name);
    return at && at->first == kTowerRealm;
}

// Both ends are included and bits outside them are ignored: bits 0b1011 from 1 to 8 give 1, not 0.
// `to` must stay below 32, the width of the shifted value.
std::optional<std::uint32_t> lowest(std::uint32_t bits, std::uint32_t from, std::uint32_t to) {
    for (std::uint32_t i = from; i <= to; ++i)
        if ((bits >> i) & 1) return i;
    return std::nullopt;
}

// The parsed files of one bank folder. A TextureCache made from it borrows `model` and `textures`,
// so the bank must outlive the cache.
struct Bank {
    std::vector<formats::Atree> trees;
    std::vector<formats::TexMod> texmods;
    formats::ModelFile model;
    std::vector<std::uint8_t> textures;
};

// All or nothing for the trees, the model and the textures: if one of them can't be read or
// parsed, there is no bank.
std::optional<Bank> read_bank(const install::GameInstall& install, std::string_view folder) {
    auto anim = install.read(fmt::format("{}/ANIM.PS2", folder));
    if (!anim) return std::nullopt;
    auto file = formats::AnimFile::parse(*anim);
    if (!file) return std::nullopt;
    Bank bank;
    bank.trees = std::move(file->trees);
    // Texture animations are the exception: when they don't parse, the bank still loads with an
    // empty list.
    if (auto mods = formats::TexMod::parse_all(*anim)) bank.texmods = std::move(*mods);
    auto objects = install.read(fmt::format("{}/objects.ngc", folder));
    if (!objects) return std::nullopt;
    auto model = formats::ModelFile::parse(*objects);
    if (!model) return std::nullopt;
    bank.model = std::move(*model);
    auto textures = install.read(fmt::format("{}/textures.ngc", folder));
    if (!textures) return std::nullopt;
    bank.textures = std::move(*textures);
    return bank;
}

// The apparition is drawn added over the tower's scene, see-through.
void make_apparition(character::CharacterModel& model, engine::Assets<level_material::LevelMaterial>& materials) {
    // Changes the stored material behind the handle, not a copy of it, so whatever else holds the
    // same handle is drawn this way too. A material met in several pairs just gets the same values
    // again.
    const auto prepare = [&](const character::MeshPair& pair) {
        if (auto* m = materials.get_mut(pair.material)) {
            m->alpha = engine::AlphaMode::add();
            m->uv_offset.z = 1.0f;
            // It writes no depth, so the tower behind it stays drawn.
            m->depth_write = false;
        }
    };
    for (const auto& node : model.node_meshes)
        for (const auto& pair : node.meshes) prepare(pair);
}

}  // namespace

// Shards count from 1, so place 3 is SHARD3. All of them stand at the one window frame node.
Piece shard_piece(std::uint32_t place) { return {fmt::format("SHARD{}", place), kWindowFrame}; }

// Runes count from 0 but their models from 1: rune 0 is RUNE1 and rune 11 is RUNE12. Rune 12 would
// get the right model name from the general case too, but it has a node of its own.
Piece rune_piece(std::uint32_t rune) {
    if (rune == kRune13) return {"RUNE13", kRune13Place};
    return {fmt::format("RUNE{}", rune + 1), kRunePlace};
}

std::optional<Announce> announcement(const Progress& p, const std::optional<std::string>& came_from) {
    // What the party has now less what was announced before: marks 0b1110 with shards 0b0110 leave
    // 0b1000, so shard 3 is new. Marks can also carry the underworld's bit 9, which the search
    // from 1 to 8 below passes over.
    const std::uint32_t new_shards = p.marks & ~p.shards;
    const std::uint32_t new_runes = p.rune_mask & ~p.runes;
    // A new rune returns at once, so nothing below can replace it. The range includes the
    // thirteenth rune, and the lowest new one wins.
    if (const auto r = lowest(new_runes, 0, kRune13)) return Announce::rune(std::uint8_t(*r));
    std::optional<Announce> a;
    const auto shard = lowest(new_shards, 1, 8);
    // No new rune is left at this point, so a clear thirteenth bit in `runes` means that no hero
    // holds that rune either. The level name is compared without regard to case.
    if (came_from && came_from->size() == kRune13Level.size() && ascii_iequal(*came_from, kRune13Level) &&
        !((p.runes >> kRune13) & 1))
        a = Announce::of(Announce::Kind::Rune13No);
    else if (shard)
        a = Announce::shard(std::uint8_t(*shard));
    // Kept as the tower has it: announced again on every such visit.
    if ((p.runes & kTwelveRunes) == kTwelveRunes && ((p.marks >> kUnderworldMark) & 1))
        a = Announce::of(Announce::Kind::Underworld);
    return a;
}

// The rank counts only when there is no announcement; with one, its kind alone sets the time.
float hold_of(const std::optional<Announce>& a, bool rank) {
    if (!a) return rank ? kRankHold : 0.0f;
    switch (a->kind) {
        case Announce::Kind::Shard:
        case Announce::Kind::Rune:
        case Announce::Kind::Rune13No: return 3.0f;
        default: return 2.0f;
    }
}

// Names and points are parallel lists matched by index. The walk ends with the shorter one, so a
// node without a point is never returned.
std::optional<formats::Vec3> node_at(const mechanics::LevelNodes& nodes, std::string_view name) {
    for (std::size_t i = 0; i < nodes.nodes.size() && i < nodes.points.size(); ++i)
        if (nodes.nodes[i].name == name) return nodes.points[i];
    return std::nullopt;
}

// A name that can't be built is left out of the map with a warning, and a bank that doesn't load
// gives an empty map. Callers must look each model up and cope with its absence.
std::map<std::string, Built, std::less<>> build_models(engine::World& world, const install::GameInstall& install,
                                                       std::string_view folder, const std::vector<std::string>& names) {
    std::map<std::string, Built, std::less<>> out;
    // Kept until the function returns, because the texture cache below borrows its model and
    // texture bytes.
    const std::optional<Bank> bank = read_bank(install, folder);
    if (!bank) {
        engine::log::warn("tower", "{} didn't load", folder);
        return out;
    }
    if (bank->trees.empty()) return out;
    auto& meshes = world.resource_mut<engine::Assets<engine::Mesh>>();
    auto& materials = world.resource_mut<engine::Assets<level_material::LevelMaterial>>();
    auto& images = world.resource_mut<engine::Assets<engine::Image>>();
    // One cache for the whole bank: the pieces share their textures and materials.
    texture_cache::TextureCache cache = texture_cache::TextureCache(bank->model, bank->textures).sharing_materials();
    for (const std::string& name : names) {
        // A repeated name is built once; the first result stands.
        if (out.contains(name)) continue;
        const formats::Atree* tree = nullptr;
        for (const formats::Atree& t : bank->trees)
            if (t.name == name) {
                tree = &t;
                break;
            }
        if (!tree) {
            engine::log::warn("tower", "{} has no {}", folder, name);
            continue;
        }
        // Filled anew for each piece from the same bank the cache was made from. Both go into
        // build_with together, so they must describe the same model and textures.
        character::CharacterData data;
        data.name = fmt::format("{}/{}", folder, name);
        data.skeleton = *tree;
        data.clips = std::make_shared<const formats::Atree>(*tree);
        data.model = bank->model;
        data.textures = bank->textures;
        character::CharacterModel model = character::CharacterModel::build_with(data, cache, meshes, materials, images);
        // Needs the built model and still changes it, so it has to come before the model is moved
        // into its shared const pointer.
        character::CharacterModel::run_texmods(model, data, bank->texmods, cache, images);
        auto systems = std::make_shared<const std::vector<effects::ParticleSystem>>(
            effects::particle_systems(*tree, bank->model, cache, effects::ModelStores{meshes, materials, images}));
        Built piece;
        // From here on the model is shared and const; place_trophies copies the wizard's before
        // altering it.
        piece.model = std::make_shared<const character::CharacterModel>(std::move(model));
        piece.systems = std::move(systems);
        out.emplace(name, std::move(piece));
    }
    return out;
}

// Runs ahead of place_trophies at each level change. A build of the tower leaves the trail alone,
// so that place_trophies can still read the level the party came from.
void follow_levels(engine::World& world) {
    if (!tower_level(world.resource<population::LevelPopulation>().name))
        world.resource_mut<exits::LevelTrail>().level.reset();
}

// The order matters: the records are read into `p` and `spent` first, then the rank and
// announcement are chosen, and only then are the records marked. Trophies and scene are made from
// the values read at the start, so a thing announced at this build is not also set out by it.
void place_trophies(engine::World& world) {
    // Both are emptied before the checks, so an early return leaves neither the last build's scene
    // nor marks that unseen_build would give back.
    world.insert_resource(tower_scenes::Scene{});
    world.insert_resource(TowerSpent{});
    const auto& level = world.resource<population::LevelPopulation>();
    const std::string level_name = level.name;
    const auto* nodes = world.get_resource<mechanics::LevelNodes>();
    auto* party = world.get_resource_mut<party::Party>();
    if (!tower_level(level_name) || !nodes || !party || party->members().empty()) return;

    // The heroes' records are ORed together: a rune announced to one hero is not new for the
    // party, even if another hero carries it unannounced.
    Progress p;
    std::uint32_t beaten = 0;
    for (const auto& slot : party->slots) {
        if (!slot) continue;
        p.shards |= slot->record.quest.shards_announced;
        p.runes |= slot->record.quest.runes_announced;
        p.rune_mask |= slot->record.runestone_bits();
        beaten |= slot->record.realms_beaten;
    }
    p.marks = quest::boss_marks(beaten);
    // The glow of the shards set out on earlier visits.
    world.resource_mut<quest::ShardLight>().on = (p.shards & kShardBits) == kShardBits;

    // Taken before check_rank and the marking below change the records; taken later, it would hold
    // the new values and unseen_build would have nothing to undo.
    TowerSpent spent;
    for (std::size_t k = 0; k < party->slots.size() && k < spent.before.size(); ++k)
        if (const auto& slot = party->slots[k]) {
            const quest::Quest& q = slot->record.quest;
            spent.before[k] = QuestMarks{q.shards_announced, q.runes_announced, q.rank_level};
        }
    world.insert_resource(spent);

    // Every hero is checked and has his rank level recorded, but the scene has room for one rank:
    // the first due in slot order.
    std::optional<tower_scenes::Rank> rank;
    for (auto& slot : party->slots) {
        if (!slot) continue;
        const auto [record, due] = tower_scenes::check_rank(slot->record, *slot);
        if (record) slot->record.quest.rank_level = record;
        if (due && !rank) rank = due;
    }

    auto& trail = world.resource_mut<exits::LevelTrail>();
    const std::optional<Announce> announce = announcement(p, trail.level);
    // The trail is used up once the missing rune has been told of, so the next build doesn't tell
    // of it again. When another announcement took its place, the trail stays.
    if (announce && announce->kind == Announce::Kind::Rune13No) trail.level.reset();

    // Every hero now knows of everything the party has, announced or not.
    for (auto& slot : party->slots) {
        if (!slot) continue;
        // A new thing that was passed over counts as announced too. With shards 2 and 5 both new,
        // only 2 is announced, yet at the next build both stand in the window.
        slot->record.quest.shards_announced |= p.marks;
        slot->record.quest.runes_announced |= p.rune_mask;
    }

    std::vector<Piece> trophies;
    // Only bits 1 to 8 are shards. `shards_announced` takes in all the boss marks, so bit 9 can be
    // set there as well and must not become a piece.
    for (std::uint32_t r = 1; r <= 8; ++r)
        if ((p.shards >> r) & 1) trophies.push_back(shard_piece(r));
    for (std::uint32_t r = 0; r <= kRune13; ++r)
        if ((p.runes >> r) & 1) trophies.push_back(rune_piece(r));
    // The model the scene shows for a new shard or rune. The other kinds of announcement have no
    // piece and leave it empty.
    std::optional<std::string> reveal;
    if (announce && announce->kind == Announce::Kind::Shard) reveal = shard_piece(announce->value).model;
    if (announce && announce->kind == Announce::Kind::Rune) reveal = rune_piece(announce->value).model;

    std::vector<std::string> names;
    for (const Piece& piece : trophies) names.push_back(piece.model);
    names.emplace_back(kWizardModel);
    if (reveal) names.push_back(*reveal);
    const auto* game = world.get_resource<level::LoadedGame>();
    // Without a loaded game the map is empty: each trophy is then warned about and skipped, and
    // the scene stays the empty one inserted at the top.
    auto built = game ? build_models(world, game->install, kBank, names) : std::map<std::string, Built, std::less<>>{};

    auto& commands = world.commands();
    for (const Piece& piece : trophies) {
        const auto at = node_at(*nodes, piece.node);
        const auto model = built.find(piece.model);
        // A trophy that lacks its node or model is skipped by itself; the rest are still set out.
        if (!at || model == built.end()) {
            engine::log::warn("tower", "{}: no {} or {} to set out", level_name, piece.node, piece.model);
            continue;
        }
        const glm::vec3 point{(*at)[0], (*at)[1], (*at)[2]};
        const engine::Entity root =
            character::CharacterModel::spawn(model->second.model, engine::Transform::from_translation(point), commands);
        // Lets wind_on put the piece at the end of its clip, so that a trophy from an earlier
        // visit doesn't play its clip through again.
        commands.insert(root, WindOn{});
        commands.insert(root, world::LevelEntity{});
        engine::log::info("tower", "{} set out at {} {}", piece.model, piece.node,
                          std::array<float, 3>{(*at)[0], (*at)[1], (*at)[2]});
    }

    const auto wizard = built.find(kWizardModel);
    if (wizard == built.end()) {
        engine::log::warn("tower", "{} has no {}: no scenes", kBank, kWizardModel);
        return;
    }
    // A copy, since the built model is const. The copy still refers to the same stored materials,
    // and those are what make_apparition changes.
    character::CharacterModel apparition = *wizard->second.model;
    make_apparition(apparition, world.resource_mut<engine::Assets<level_material::LevelMaterial>>());

    tower_scenes::Scene scene;
    // If the piece was not built, the announcement is still made, only without a model to show.
    if (reveal)
        if (auto it = built.find(*reveal); it != built.end()) scene.piece = it->second;
    if (announce || rank)
        engine::log::info("tower", "the wizard will announce {} {}", tower_scenes::debug(rank),
                          tower_scenes::debug(announce));
    scene.rank = rank;
    scene.announce = announce;
    scene.apparition = std::make_shared<const character::CharacterModel>(std::move(apparition));
    // The short delay is for the underworld alone; a rank due at the same build brings back the
    // long one.
    scene.delay = announce && announce->kind == Announce::Kind::Underworld && !rank ? kUnderworldDelay : kSceneDelay;
    scene.hold = hold_of(announce, rank.has_value());
    world.insert_resource(std::move(scene));
}

// Puts the three fields back slot by slot, so the next build finds the same things new again. The
// marks are then cleared, which makes a second call do nothing until the tower is built again.
void unseen_build(engine::World& world) {
    auto* spent = world.get_resource_mut<TowerSpent>();
    auto* party = world.get_resource_mut<party::Party>();
    if (!spent || !party) return;
    bool any = false;
    for (std::size_t k = 0; k < spent->before.size(); ++k) {
        party::Member* m = party->get(k);
        // Skips a slot that was empty at the build or is empty now. Marks and members are paired
        // by slot number alone.
        if (!spent->before[k] || !m) continue;
        quest::Quest& q = m->record.quest;
        const QuestMarks& was = *spent->before[k];
        // Only decides whether the log line is written; the fields are put back either way.
        any = any || q.shards_announced != was.shards_announced || q.runes_announced != was.runes_announced ||
              q.rank_level != was.rank_level;
        q.shards_announced = was.shards_announced;
        q.runes_announced = was.runes_announced;
        q.rank_level = was.rank_level;
    }
    *spent = TowerSpent{};
    if (any) engine::log::info("tower", "the tower behind the between-levels screens went unseen: its scene waits");
}

void wind_on(engine::World& world) {
    auto& commands = world.commands();
    world.query<const WindOn, engine::Mut<character::Animator>>().each(
        [&](engine::Entity e, const WindOn&, engine::Mut<character::Animator> animator) {
            // Without a current action the clip time becomes 0.
            const formats::Action* clip = animator->action();
            character::Animator& a = animator.write();
            a.set_clip(a.clip, clip ? character::clip_end(*clip) : 0.0f);
            // The mark comes off after one use, so the animator is not set back to the clip's end
            // every frame.
            commands.remove<WindOn>(e);
        });
}

void FreshGame::operator()(engine::World& world) {
    if (games.unread(world) == 0) return;
    // Marks all waiting messages as read, so several new games in one go cause a single reset.
    games.skip(world);
    world.resource_mut<exits::LevelTrail>().level.reset();
    if (auto* speeches = world.get_resource_mut<TowerSpeeches>()) *speeches = TowerSpeeches{};
}

void TowerPlugin::build(engine::App& app) const {
    using namespace engine;
    // The tower greets the new game's party as it greeted the first.
    online::add_fresh(app, online::FreshPart::TowerSpeeches, [](World& world) {
        if (auto* speeches = world.get_resource_mut<TowerSpeeches>()) *speeches = TowerSpeeches{};
    });
    // Makes a new condition for each system that asks, true when the level population has changed,
    // which is how a level build is noticed.
    const auto built = [] { return resource_changed<population::LevelPopulation>(); };
    app.add_systems(Update, system<&follow_levels>().run_if(built()));
    // After follow_levels, so that the trail is already settled when the announcement is chosen,
    // and after SeedTests.
    app.add_systems(Update, system<&place_trophies>()
                                .run_if(built())
                                .after(label_of<quest::SeedTests>())
                                .after(label_of<&follow_levels>()));
    // Before the animation step, so that a marked trophy is posed from its clip's end in the same
    // frame.
    app.add_systems(Update, system<&wind_on>().before(character::Animate));
    app.add_systems(Update, system("tower::fresh_game", FreshGame{}).reads<online::NewGame>());
    // Added only when nobody else has, so a trail that is already kept isn't replaced.
    if (!app.world().has_resource<exits::LevelTrail>()) app.init_resource<exits::LevelTrail>();
    add_wizard(app);
}

}  // namespace wux::tower
