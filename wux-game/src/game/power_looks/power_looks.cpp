/*
 * Dresses heroes in the models their active powers call for, and shows what a nearby closed
 * container holds to a hero with x-ray. Each fixed tick WearLooks gathers hits, shots and party
 * records into a HeroTick per hero, and wear compares the wanted looks with the hero's Worn
 * component, spawning or despawning on a difference. Models come through the LookModels cache,
 * which remembers failures as well. The x-ray side keeps one shared Xray resource, so one
 * container at a time is revealed. Both systems read power bits and therefore run after
 * PowersTick.
 */
#include "game/power_looks/power_looks.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "engine/log.hpp"
#include "engine/render/material.hpp"
#include "formats/models/texmod.hpp"
#include "game/audio/audio.hpp"
#include "game/billboard/billboard.hpp"
#include "game/fade/fade.hpp"
#include "game/items/items.hpp"
#include "game/level/level.hpp"
#include "game/model_mesh/model_mesh.hpp"
#include "game/monsters/monsters.hpp"
#include "game/party/party.hpp"
#include "game/play_camera/play_camera.hpp"
#include "game/player/player.hpp"
#include "game/population/population.hpp"
#include "game/world/world.hpp"

namespace wux::power_looks {
namespace {

using engine::Entity;
using engine::World;
using W = Bits::Word;

constexpr std::string_view P = "POWERUPS", WEAP = "WEAPONS";

// A mask means something only together with its word: kWings and kVimo are tested in the special
// word, kForceShield in the armour word. In the special word 0x200000 selects a second head look
// instead.
constexpr std::uint32_t kWings = 0x1, kVimo = 0x400, kForceShield = 0x200000;

struct Stores {
    engine::Assets<engine::Mesh>& meshes;
    engine::Assets<level_material::LevelMaterial>& materials;
    engine::Assets<engine::Image>& images;
};

Stores stores(World& world) {
    return {world.resource_mut<engine::Assets<engine::Mesh>>(),
            world.resource_mut<engine::Assets<level_material::LevelMaterial>>(),
            world.resource_mut<engine::Assets<engine::Image>>()};
}

// The action a body model wants and whether it holds it for its play time.
std::pair<std::size_t, bool> body_action(const Look& look, const HeroTick& t, const formats::Atree& clips) {
    // For VIMO the tests run in order, so a hit outranks whatever action the hero is in. The
    // second value of the pair asks wear to hold the clip for its full play time.
    if (look.name == "VIMO") {
        if (t.struck) return {2, true};
        const std::uint8_t a = t.action;
        if (a == 8 || (a >= 17 && a <= 20) || a == 22 || a == 25 || a == 26) return {1, false};
        if (a == 27 || (a >= 127 && a <= 131) || a == 133 || a == 135 || a == 148) return {4, true};
        if (a == 110) return {3, true};
        if (a == 126) return {5, true};
        return {0, false};
    }
    if (t.shot) {
        // A shot plays action 1 if the model has one; a model with a single action stays on 0 and
        // is not held.
        const bool two = clips.actions.size() >= 2;
        return {two ? 1 : 0, two};
    }
    return {0, false};
}

void set_visibility(World& world, Entity e, bool hidden) {
    if (auto* v = world.get_mut<engine::Visibility>(e))
        *v = hidden ? engine::Visibility::Hidden : engine::Visibility::Inherited;
}

}  // namespace

// In this and the next two tables row order is priority, since first_on stops at the first lit
// row: with 0x8000 and a shield bit both set, BOSSQUILLL is worn.
const std::array<BoneLook, 4> LEFT_HAND = {{
    {{W::Special, 0x8000}, {"BOSSQUILLL", P}},
    {{W::Armour, 0x20000}, {"RF_SHLD", WEAP}},
    {{W::Armour, 0x200000}, {"FW_SHLD", WEAP}},
    {{W::Armour, 0x400000}, {"L_SHLD", WEAP}},
}};
const std::array<BoneLook, 3> RIGHT_HAND = {{
    {{W::Special, 0x4000}, {"BOSSQUILLR", P}},
    {{W::Weapon, 0x100000}, {"SUPERXBOW", WEAP}},
    {{W::Weapon, 0x10000000}, {"HAMMER_HD", WEAP}},
}};
const std::array<BoneLook, 5> HEAD = {{
    {{W::Special, 0x1000}, {"BOSSHORNS", P}},
    {{W::Special, 0x2000}, {"BOSSMASK", P}},
    {{W::Armour, 0x80000}, {"HEAD_HALO", P}},
    {{W::Armour, 0x2000}, {"HEAD_GAS", P}},
    {{W::Special, 0x2}, {"HEAD_XRAY", P}},
}};
// Picked by index in wear, which repeats these two masks, so the rows and that code must change
// together.
const std::array<BoneLook, 2> SECOND_HEAD = {{
    {{W::Special, 0x200000}, {"HEAD_HANDOFDEATH", P}},
    {{W::Special, 0x400000}, {"HEAD_HEALTHVAMP", P}},
}};
// wear addresses rows 0 and 1 by position and scans the rest in order, so the first two must stay
// put and the order of the others is their priority.
const std::array<BodyModel, 7> BODY_MODELS = {{
    {{W::Special, kVimo}, {"VIMO", P}, Mount::Root},
    {{W::Armour, kForceShield}, {"FW_SHLD_ACTIVE", WEAP}, Mount::Root},
    {{W::Special, 0x80}, {"PHOENIX", P}, Mount::Root},
    {{W::Special, 0x10}, {"HEAD_BREATHEF", P}, Mount::Head},
    {{W::Special, 0x20}, {"HEAD_BREATHEA", P}, Mount::Head},
    {{W::Special, 0x40}, {"HEAD_BREATHEE", P}, Mount::Head},
    {{W::Special, kWings}, {"WINGS", P}, Mount::FirstChild},
}};

// One lit bit of the mask is enough.
bool Bits::on(const player_state::PowerBits& bits) const {
    const std::uint32_t w = word == Word::Weapon ? bits.weapon : word == Word::Armour ? bits.armour : bits.special;
    return (w & mask) != 0;
}

std::optional<Look> first_on(std::span<const BoneLook> rows, const player_state::PowerBits& bits) {
    for (const BoneLook& row : rows) {
        if (row.bits.on(bits)) return row.look;
    }
    return std::nullopt;
}

// Gives a list of meshes for a still look and a whole CharacterModel for an animated one; wear
// checks for the kind it asked for. A missing file, a failed parse or an unknown name yields
// nullopt.
std::optional<LookModel> load(const Look& look, bool animated, const install::GameInstall& install,
                              engine::Assets<engine::Mesh>& meshes,
                              engine::Assets<level_material::LevelMaterial>& materials,
                              engine::Assets<engine::Image>& images) {
    const std::string folder(look.folder);
    auto objects = install.read(folder + "/objects.ngc");
    if (!objects) return std::nullopt;
    auto model = formats::ModelFile::parse(*objects);
    auto textures = install.read(folder + "/textures.ngc");
    if (!model || !textures) return std::nullopt;

    if (!animated) {
        // Object names hold 15 characters: HEAD_HANDOFDEATH is HEAD_HANDOFDEAT.
        const std::string_view name = look.name.substr(0, 15);
        const auto& list = model->objects;
        const auto found =
            std::find_if(list.begin(), list.end(), [&](const formats::ModelObject& o) { return o.name == name; });
        if (found == list.end()) return std::nullopt;
        texture_cache::TextureCache cache(*model, *textures);
        model_mesh::Bounds bounds = model_mesh::Bounds::empty();
        // Builds just the object found, passing its index in the file. The mesh list is then
        // shared, so copies of the cached LookModel point at the same pairs.
        auto built = model_mesh::build_flagged(*model, cache, model_mesh::Placement{std::size_t(found - list.begin())},
                                               meshes, materials, images, bounds);
        auto pairs = std::make_shared<std::vector<character::MeshPair>>();
        for (auto& b : built) pairs->push_back({std::move(b.mesh), std::move(b.material)});
        return LookModel(MeshList(std::move(pairs)));
    }

    auto anim = install.read(folder + "/ANIM.PS2");
    if (!anim) return std::nullopt;
    auto file = formats::AnimFile::parse(*anim);
    if (!file) return std::nullopt;
    const auto tree = std::find_if(file->trees.begin(), file->trees.end(),
                                   [&](const formats::Atree& t) { return t.name == look.name; });
    if (tree == file->trees.end()) return std::nullopt;
    auto texmods = formats::TexMod::parse_all(*anim);

    character::CharacterData data;
    data.name = fmt::format("{}/{}", look.folder, look.name);
    // The skeleton must be copied before the next line moves the tree away; in the other order it
    // would be taken from an emptied tree.
    data.skeleton = *tree;
    data.clips = std::make_shared<const formats::Atree>(std::move(*tree));
    data.model = std::move(model).value();
    data.textures = std::move(textures).value();
    // Built from data's members because the local model and textures have just been moved from.
    texture_cache::TextureCache cache = texture_cache::TextureCache(data.model, data.textures).sharing_materials();
    auto built = character::CharacterModel::build_with(data, cache, meshes, materials, images);
    // Stands in when the texture modifiers can't be parsed: the model is still built, without
    // them.
    const std::vector<formats::TexMod> none;
    character::CharacterModel::run_texmods(built, data, texmods ? std::span(*texmods) : std::span(none), cache, images);
    return LookModel(std::make_shared<const character::CharacterModel>(std::move(built)));
}

// The key is the look's name alone, without folder or animated flag, so a name must stay unique
// across all the look tables.
std::optional<LookModel> LookModels::get(const Look& look, bool animated, const install::GameInstall& install,
                                         engine::Assets<engine::Mesh>& meshes,
                                         engine::Assets<level_material::LevelMaterial>& materials,
                                         engine::Assets<engine::Image>& images) {
    if (auto found = models.find(look.name); found != models.end()) return found->second;
    auto model = load(look, animated, install, meshes, materials, images);
    if (model) {
        engine::log::debug("power looks", "power look {} built", look.name);
    } else {
        engine::log::warn("power looks", "power look {} not found in {}", look.name, look.folder);
    }
    // A failed load is stored too, as nullopt, so the files are read and the warning logged once
    // per name, though wear may ask again every tick.
    models.emplace(std::string(look.name), model);
    return model;
}

std::optional<Entity> Worn::body_model(std::string_view name) const {
    if (body && body->name == name) return body_root;
    return std::nullopt;
}

// Returns the longest remaining time among the powers that hold a body model, or start if there is
// none. Times of 5 and 0.4 give 5, so an expiring power does not fade a model that another still
// keeps.
float body_fade(std::span<const player_state::Power> powers, float start) {
    float t = start;
    for (const player_state::Power& p : powers) {
        if (p.time == 0.0f || p.state != player_state::SlotState::On || std::isnan(p.time)) continue;
        // The second mask includes every special bit used in BODY_MODELS: 0x1, 0x10, 0x20, 0x40,
        // 0x80 and 0x400. A new body model needs its bit here, or its time won't count.
        const bool holds = (p.subtype == 6 && (p.value & 0x200000)) || (p.subtype == 9 && (p.value & 0x7004F1));
        // A negative time marks a power that does not run out, so it is given a value large enough
        // to win the maximum.
        if (holds) t = std::max(t, p.time < 0.0f ? 99999.0f : p.time);
    }
    return t;
}

// An action index outside the tree gives 0, which means no hold.
float play_time(const formats::Atree& clips, std::size_t action) {
    if (action >= clips.actions.size()) return 0.0f;
    const formats::Action& a = clips.actions[action];
    return (a.loops() ? character::loop_length(a) : character::clip_end(a)) / character::clip_fps(a);
}

// Runs once per hero per tick and is driven by differences: what is already worn is kept, and
// entities are spawned or despawned when the wanted look changes.
void wear(World& world, Entity hero, const HeroTick& t, const install::GameInstall& install) {
    const character::Animator* animator = world.get<character::Animator>(hero);
    if (!animator) return;
    // These names stay in force when the class code is too long, unknown or has no row in ARMS.
    std::string_view left = "L_WRIST", right = "R_WRIST";
    if (t.class_code.size() <= 15) {
        if (auto row = character::class_index(t.class_code); row && *row < character::ARMS.size()) {
            std::tie(left, right) = character::ARMS[*row];
        }
    }
    const float lift = (t.bits.special & kWings) ? 1.5f : 0.0f;
    if (animator->lift != lift) world.get_mut<character::Animator>(hero)->lift = lift;
    // The insert is queued, so the component can't be read yet; dressing starts on a later tick.
    if (!world.has<Worn>(hero)) {
        world.commands().insert(hero, Worn{});
        return;
    }
    // All changes go to this copy, which is written back on the last line. An early return added
    // in between would lose track of entities already spawned or despawned.
    Worn worn = *world.get<Worn>(hero);
    LookModels& models = world.init_resource<LookModels>();
    Stores s = stores(world);
    auto& commands = world.commands();

    // The bone looks.
    std::array<std::optional<Look>, 4> wanted = {first_on(LEFT_HAND, t.bits), first_on(RIGHT_HAND, t.bits),
                                                 first_on(HEAD, t.bits), std::nullopt};
    // Index into SECOND_HEAD; when both bits are lit, 0x200000 wins.
    const std::optional<std::size_t> meant = (t.bits.special & 0x200000)   ? std::optional<std::size_t>(0)
                                             : (t.bits.special & 0x400000) ? std::optional<std::size_t>(1)
                                                                           : std::nullopt;
    if (!meant) {
        worn.once = {false, false};
    } else if (worn.once[*meant]) {
        // Put on once since the power came on: not asked for again.
        wanted[3] = worn.slots[3].look;
    } else {
        // Set before the model is built, so a look that can't be put on isn't tried again until
        // both bits have gone out.
        worn.once[*meant] = true;
        wanted[3] = SECOND_HEAD[*meant].look;
    }
    // Same order as worn.slots. Slots 2 and 3 share the HEAD bone, so a head look and a second
    // head look can be worn together.
    const std::array<std::string_view, 4> bones = {left, right, "HEAD", "HEAD"};
    for (std::size_t k = 0; k < 4; ++k) {
        Worn::Slot& slot = worn.slots[k];
        if (slot.look == wanted[k]) continue;
        if (slot.look) commands.despawn(slot.holder);
        // Emptied before the steps that can fail. If the bone or model is missing, the slot stays
        // empty and slots 0 to 2 are tried again next tick.
        slot = {};
        if (!wanted[k]) continue;
        const auto node = animator->node(bones[k]);
        if (!node || *node >= animator->nodes.size()) continue;
        const auto model = models.get(*wanted[k], false, install, s.meshes, s.materials, s.images);
        if (!model || !std::holds_alternative<MeshList>(*model)) continue;
        const Entity holder = engine::spawn_spatial(commands, engine::Transform{});
        commands.set_parent(holder, animator->nodes[*node]);
        for (const character::MeshPair& pair : *std::get<MeshList>(*model)) {
            const Entity m = engine::spawn_spatial(commands, engine::Transform{}, engine::Mesh3d{pair.mesh},
                                                   engine::MeshMaterial<level_material::LevelMaterial>{pair.material});
            commands.set_parent(m, holder);
        }
        slot = {wanted[k], holder};
        engine::log::debug("power looks", "power look {} on {}", wanted[k]->name, bones[k]);
    }

    // The body model.
    std::optional<BodyModel> body;
    // VIMO beats everything else, and the shield model needs both its bit and action 22, so it
    // comes off when that action ends. Otherwise the first lit row wins.
    if (t.bits.special & kVimo) {
        body = BODY_MODELS[0];
    } else if (t.action == 22 && (t.bits.armour & kForceShield)) {
        body = BODY_MODELS[1];
    } else {
        for (std::size_t r = 2; r < BODY_MODELS.size() && !body; ++r) {
            if (BODY_MODELS[r].bits.on(t.bits)) body = BODY_MODELS[r];
        }
    }
    // Taking the old model off first lets the block below put the new one on in the same tick.
    // Clearing hold keeps the old clip's remaining time from delaying the new model.
    if (worn.body && (!body || *worn.body != body->look)) {
        commands.despawn(worn.body_root);
        worn.body.reset();
        worn.body_root = Entity::PLACEHOLDER;
        worn.hold = 0.0f;
    }
    if (body && !worn.body) {
        worn.hold = 0.0f;
        std::optional<Entity> mount;
        const auto& names = *animator->names;
        if (body->mount == Mount::Root) {
            mount = hero;
        } else if (body->mount == Mount::Head) {
            if (auto n = animator->node("HEAD"); n && *n < animator->nodes.size()) mount = animator->nodes[*n];
        } else {
            // The second half of a names entry is its parent's index, empty for a root. This finds
            // the first root and then the first entry whose parent it is: with parents {none, 0,
            // 0} the mount is node 1.
            const auto root = std::find_if(names.begin(), names.end(), [](const auto& n) { return !n.second; });
            if (root != names.end()) {
                const std::size_t r = std::size_t(root - names.begin());
                const auto child =
                    std::find_if(names.begin(), names.end(), [&](const auto& n) { return n.second == r; });
                const std::size_t c = std::size_t(child - names.begin());
                if (child != names.end() && c < animator->nodes.size()) mount = animator->nodes[c];
            }
        }
        // Without a mount the model isn't even looked up, so nothing is loaded for it.
        const auto model =
            mount ? models.get(body->look, true, install, s.meshes, s.materials, s.images) : std::nullopt;
        if (model && std::holds_alternative<std::shared_ptr<const character::CharacterModel>>(*model)) {
            const Entity root = character::CharacterModel::spawn(
                std::get<std::shared_ptr<const character::CharacterModel>>(*model), engine::Transform{}, commands);
            commands.set_parent(root, *mount);
            // The step below needs this component as well as an Animator, and both are still
            // queued at this point, so action and fade begin on a later tick.
            commands.insert(root, fade::Fade{});
            worn.body = body->look;
            worn.body_root = root;
            engine::log::debug("power looks", "power look {} on the body", body->look.name);
        }
    }

    // The body model's action and fade (once its entities exist).
    if (worn.body && world.has<character::Animator>(worn.body_root) && world.has<fade::Fade>(worn.body_root)) {
        character::Animator& a = *world.get_mut<character::Animator>(worn.body_root);
        // Counts down a timed clip; until it reaches 0 no other action can replace it. A hold of
        // 0.5 s with dt = 0.125 frees the model on the fourth tick after it was set.
        worn.hold -= t.dt;
        const auto [action, timed] = body_action(*worn.body, t, *a.clips);
        // An action already playing isn't restarted. Untimed actions set hold to 0, so they can be
        // replaced at the next tick.
        if (worn.hold <= 0.0f && action != a.clip) {
            a.play(action);
            worn.hold = timed ? play_time(*a.clips, action) : 0.0f;
            engine::log::debug("power looks", "power look {} plays action {}", worn.body->name, action);
        }
        const float left_time = body_fade(t.powers, -1.0f);
        // Fades over the last second: 0.25 s left gives 0.75. No holding power returns -1 and an
        // unending one 99999, and both give 0.
        world.get_mut<fade::Fade>(worn.body_root)->amount =
            left_time >= 0.0f && left_time < 1.0f ? 1.0f - left_time : 0.0f;
    }

    // What the looks replace: the body under the creature, the weapon under a right-hand look.
    const bool vimo = (t.bits.special & kVimo) != 0;
    // Visibility is written just when the state flips; hid_body remembers the last value applied.
    if (vimo != worn.hid_body) {
        worn.hid_body = vimo;
        for (std::size_t i = 0; i < animator->nodes.size() && i < animator->names->size(); ++i) {
            // Touches the nodes without a parent, leaving the visibility of the nodes below them
            // as it was.
            if (!(*animator->names)[i].second) set_visibility(world, animator->nodes[i], vimo);
        }
    }
    // Judged by the slot and not by the power bits, so the hero keeps the weapon in view if the
    // replacement model could not be mounted.
    const bool right_look = worn.slots[1].look.has_value();
    if (right_look != worn.hid_weapon) {
        worn.hid_weapon = right_look;
        for (Entity e : animator->hand_meshes) set_visibility(world, e, right_look);
    }
    *world.get_mut<Worn>(hero) = std::move(worn);
}

void WearLooks::operator()(World& world) {
    // Kept from tick to tick, so that a tick allocates nothing once it has grown.
    thread_local std::vector<Entity> heroes, struck, shot;
    // The lists outlive the call, so last tick's entries must be dropped before new ones are
    // added.
    struck.clear();
    shot.clear();
    for (const combat::Hit& h : hits.read(world))
        if (world.has<player::Player>(h.by)) struck.push_back(h.by);
    for (const projectiles::HeroShot& s : shots.read(world)) shot.push_back(s.hero);
    const auto* party = world.get_resource<party::Party>();
    const auto* game = world.get_resource<level::LoadedGame>();
    if (!party || !game) return;
    const float dt = world.resource<engine::FixedTime>().timestep_secs();
    // Heroes are collected first and dressed after the query has finished, because wear changes
    // components and spawns entities.
    heroes.clear();
    world.query<const player::Player, const character::Animator>().each(
        [&](Entity e, const player::Player&, const character::Animator&) { heroes.push_back(e); });
    const auto among = [](const std::vector<Entity>& list, Entity e) {
        return std::find(list.begin(), list.end(), e) != list.end();
    };
    for (Entity hero : heroes) {
        const player::Player& p = *world.get<player::Player>(hero);
        const party::Member* member = party->get(p.slot);
        // A player whose slot has no party member has no power record to go by, so that hero is
        // left as is.
        if (!member) continue;
        const HeroTick tick{member->class_,
                            member->record.bits,
                            member->record.powers,
                            p.actions.action,
                            among(struck, hero),
                            among(shot, hero),
                            dt};
        wear(world, hero, tick, game->install);
    }
}

// Names the model to show for a container, or nullopt if it is gone, leaving, opened, empty or
// holds something other than an enemy or a powerup. The returned view may point into the item's
// own name, so a caller that keeps it has to copy it, as xray does.
std::optional<std::string_view> xray_model(const items::Item& c) {
    if (c.gone || c.leaving || c.item_class() != formats::ItemClass::Container || !c.contents) return std::nullopt;
    if (c.state != 0 || (c.flags & items::kOpened)) return std::nullopt;
    switch (c.contents->item_class.kind) {
        case formats::ItemClass::EnemyInfo: return "DEATH_ICON";
        case formats::ItemClass::Powerup: {
            const auto* values = std::get_if<formats::PlacementParams::Container>(&c.params.value);
            // A key container with p4 = 3 shows KEYRING; with p4 = 1 it shows the key's own name.
            if (c.contents->subtype == items::kKey && values && values->p4 > 1) return "KEYRING";
            return std::string_view(c.contents->name);
        }
        default: return std::nullopt;
    }
}

namespace {

void set_fade(World& world, Entity e, float amount) {
    // The container may have been removed since it was faded, in which case there is nothing to
    // restore.
    if (!world.is_alive(e)) return;
    if (auto* f = world.get_mut<fade::Fade>(e))
        f->amount = amount;
    else
        world.insert(e, fade::Fade{amount});
}

// Harmless to repeat: once showing and shown are cleared, a further call changes no entity. xray
// relies on this and calls it on every tick without a target.
void clear_xray(World& world, Xray& x) {
    if (x.showing) set_fade(world, x.container, 0.0f);
    if (x.shown) world.commands().despawn(*x.shown);
    x.shown.reset();
    x.showing = false;
    x.model.reset();
}

}  // namespace

void xray(World& world) {
    Xray& x = world.init_resource<Xray>();
    const auto* party = world.get_resource<party::Party>();
    std::optional<items::Vec3> eye;
    if (party) {
        world.query<const player::Player>().each([&](const player::Player& p) {
            // The first player found with the power supplies the eye; later ones are skipped.
            const party::Member* m = eye ? nullptr : party->get(p.slot);
            if (m && (m->record.bits.special & player_state::power::kXray)) eye = p.mover.position;
        });
    }
    const auto* level_items = world.get_resource<items::LevelItems>();
    if (!eye || !level_items) return clear_xray(world, x);

    const items::Item* chosen = nullptr;
    std::string_view model;
    // Starting from the reach makes it the limit: a container exactly at that distance is not
    // chosen.
    float best = kXrayReach;
    for (const items::Item& i : level_items->items) {
        const auto shows = xray_model(i);
        if (!shows) continue;
        const float dx = i.position[0] - (*eye)[0], dy = i.position[1] - (*eye)[1], dz = i.position[2] - (*eye)[2];
        const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
        // The negated test also rejects a NaN distance. On a tie the earlier item stays.
        if (!(d < best)) continue;
        best = d;
        chosen = &i;
        model = *shows;
    }
    if (!chosen) return clear_xray(world, x);
    const auto views = monsters::game_view(world.get_resource<play_camera::PlayCamera>());
    // The screen test applies to the nearest container alone; if that one is out of view, nothing
    // is shown, even if a farther one is visible.
    if (!monsters::on_screen(views, chosen->position, 2.0f * chosen->item_type.radius())) return clear_xray(world, x);
    // Keeps the display from being respawned and the sound replayed each tick. The model is
    // compared too, so changed contents in the same container are shown anew.
    if (x.showing && x.item == chosen->placement && x.model == model) return;

    // The previous container must get its fade back before x.container is overwritten below.
    if (x.showing) set_fade(world, x.container, 0.0f);
    const Entity container = chosen->model.value_or(Entity::PLACEHOLDER);
    set_fade(world, container, kXrayFade);
    x.showing = true;
    x.item = chosen->placement;
    x.container = container;
    auto& commands = world.commands();
    if (x.shown) commands.despawn(*x.shown);
    engine::Transform at =
        engine::Transform::from_translation({chosen->position[0], chosen->position[1], chosen->position[2]});
    // A living container lends its full transform, rotation included; otherwise the item's bare
    // position is used.
    if (const auto* t = world.is_alive(container) ? world.get<engine::Transform>(container) : nullptr) at = *t;
    const Entity holder = engine::spawn_spatial(commands, at, world::LevelEntity{});
    if (const auto* models = world.get_resource<population::ContentModels>()) {
        engine::Transform small;
        small.scale = glm::vec3(kXrayContentScale);
        if (const auto inner = models->spawn_still(model, small, commands)) {
            commands.set_parent(*inner, holder);
        } else {
            engine::log::debug("power looks", "x-ray: no model {} to show in container {}", model, chosen->placement);
        }
        if (const auto glass = models->spawn_still(kSeeThrough, engine::Transform{}, commands)) {
            commands.insert(*glass, billboard::Billboard{billboard::Billboard::Kind::Screen, std::nullopt});  // kind 4
            commands.set_parent(*glass, holder);
        }
    }
    // Recorded even if neither model could be spawned, so a missing model isn't asked for again
    // every tick.
    x.shown = holder;
    // Copied into a string because the view may point into an item that won't last as long as this
    // resource.
    x.model = std::string(model);
    engine::MessageWriter<audio::PlaySoundAt>(world).write(
        audio::PlaySoundAt::panned("S_XRAY", {(*eye)[0], (*eye)[1] + kXraySoundLift, (*eye)[2]}));
    engine::log::debug("power looks", "x-ray: container {} shows {}", chosen->placement, model);
}

// Unlike clear_xray, this drops the record without despawning the holder or restoring a fade,
// because after a population change the stored entities may belong to the level before.
void forget_xray(World& world) {
    Xray& x = world.init_resource<Xray>();
    x.showing = false;
    x.model.reset();
    x.shown.reset();
}

void PowerLooksPlugin::build(engine::App& app) {
    using namespace engine;
    app.init_resource<LookModels>();
    app.init_resource<Xray>();
    app.add_systems(FixedUpdate, system("power_looks::wear_looks", WearLooks{})
                                     .reads<combat::Hit, projectiles::HeroShot>()
                                     .after(player_state::PowersTick));
    // Running after ItemTickSet too lets a container opened in this tick lose its x-ray at once.
    app.add_systems(
        FixedUpdate,
        system<&xray>().writes<audio::PlaySoundAt>().after(player_state::PowersTick).after(items::ItemTickSet));
    app.add_systems(Update, system<&forget_xray>().run_if(resource_changed<population::LevelPopulation>()));
}

}  // namespace wux::power_looks
