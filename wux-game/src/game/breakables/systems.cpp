// The breakables' systems: set-up per level, following the items, hits on
// breakables, blasts on level items, flashes, armed chests and the
// monsters that opened chests let out.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <glm/gtc/quaternion.hpp>

#include "engine/log.hpp"
#include "engine/render/mesh.hpp"
#include "formats/detmath.hpp"
#include "game/combat/combat.hpp"
#include "game/breakables/breakables.hpp"
#include "game/flash/flash.hpp"
#include "game/level_material/level_material.hpp"
#include "game/mechanics/mechanics.hpp"
#include "game/monsters/monsters.hpp"
#include "game/player/player.hpp"
#include "game/population/population.hpp"
#include "game/world/world.hpp"

namespace wux::breakables {

using formats::ItemClass;

namespace {

// The sounds named here are queued straight from on_hit; the barrels' breaking sounds go through
// barrel_sound instead, which picks them by realm.
constexpr std::string_view kWoodHit = "S_WEAPONHITWOOD";
constexpr std::string_view kSecretWallSound = "S_SECRETWALL";
// Floor for a target's height and top, so a type whose radius record is smaller, or zero, still
// gets a target half a unit high.
constexpr float kLeastTargetSize = 0.5f;

Vec3 raised(const Vec3& c) { return {c[0], c[1] + kSoundRaise, c[2]}; }

audio::PlaySoundAt faded(std::string_view name, const Vec3& at) {
    return audio::PlaySoundAt{std::string(name), at, true, kLoud};
}

// barrel_sound may give nothing for a realm and kind; then no sound is queued and the break goes
// on without one.
void push_barrel_sound(Out& out, std::uint64_t realm, std::string_view kind, const Vec3& at) {
    if (auto s = barrel_sound(realm, kind, at)) out.sounds.push_back(std::move(*s));
}

// The cast to unsigned makes a negative subtype print as its bit pattern: -1 shows as 0xffffffff,
// not as -0x1.
std::string subtype_hex(std::int32_t subtype) { return fmt::format("{:#x}", std::uint32_t(subtype)); }

// Without a monster level there is no tuning to read, so barrel damage stays at its base value.
float hazard_factor(const monsters::MonsterLevel* level) { return level ? level->tuning.hazard_damage : 1.0f; }

}  // namespace

// ---------------------------------------------------------------- set-up and following

void setup(engine::World& world) {
    // Makes one target entity for each hittable item still in the level. The entity holds only the
    // placement number, its own hit points and armour, and the flash mark; the other systems look
    // the item up again by that number each time.
    const auto* items = world.get_resource<items::LevelItems>();
    if (!items) return;
    const auto riders = items->riders();
    engine::Commands& commands = world.commands();
    std::size_t count = 0;
    for (const items::Item& item : items->items) {
        if (item.gone || !hittable(item)) continue;
        // The riders matter only for this log line; follow moves every breakable by its item's
        // centre, whether it rides a node or not.
        for (const auto& [placement, node] : riders)
            if (placement == item.placement)
                engine::log::debug("breakables", "breakable {} rides moving node {}", placement, node);
        const formats::ItemType& type = item.item_type;
        const Vec3& c = item.shape.centre;
        engine::log::debug("breakables", "breakable {} {} ({} {}) at [{}], {} hp, armour {}, holds {}", item.placement,
                           type.name, type.item_class.debug(), subtype_hex(type.subtype), fmt::join(c, ", "),
                           type.hit_points(), type.armour(), item.contents ? item.contents->name : std::string("none"));
        const float size = std::max(kLeastTargetSize, items::record::f32(type, items::record::kRadius));
        engine::spawn_spatial(
            commands, engine::Transform::from_translation({c[0], c[1], c[2]}),
            Breakable{item.placement, std::max<std::int32_t>(type.hit_points(), 1), type.armour(), false},
            combat::Targetable{.aim = std::nullopt,
                               .radius = item.shape.radius,
                               .height = size,
                               .top = size,
                               .critter_mark = false,
                               .kind = combat::TargetKind::Breakable},
            world::LevelEntity{});
        ++count;
    }
    engine::log::info("breakables", "{} standing", count);
}

// Copies each item's centre to its breakable's transform, so that the target stays on an item that
// moves. A breakable whose item is no longer found keeps its last place.
void follow(engine::World& world) {
    const auto* items = world.get_resource<items::LevelItems>();
    if (!items) return;
    world.query<const Breakable, engine::Transform>().each(
        [&](engine::Entity e, const Breakable& b, engine::Transform&) {
            const items::Item* item = items->find(b.item);
            if (!item) return;
            const Vec3& c = item->shape.centre;
            // Read through the const access first and fetched for writing only when the centre
            // differs, so breakables at rest are not written to.
            const engine::Transform* t = world.get<engine::Transform>(e);
            if (t->translation.x == c[0] && t->translation.y == c[1] && t->translation.z == c[2]) return;
            world.get_mut<engine::Transform>(e)->translation = {c[0], c[1], c[2]};
        });
}

// ---------------------------------------------------------------- hits

namespace {

// What one run of Hits shares between its hits. The models, mechanics and level pointers may be
// null and are tested or passed on as such; out gathers sounds, hints and explosions until the
// run's single flush.
struct HitScene {
    engine::World& world;
    items::LevelItems& items;
    const population::ContentModels* models;
    mechanics::Mechanics* mechanics;
    monsters::MonsterLevel* level;
    engine::Commands& commands;
    Out out;
};

// The breakable's entity goes; a second hit this tick finds it broken.
void break_it(HitScene& s, engine::Entity e, Breakable& b) {
    // A wrecked container can come here with points left. The despawn is only queued, so it is the
    // zero that makes on_hit turn away later hits in the same list.
    b.hit_points = 0;
    s.commands.despawn(e);
}

// Marks the container broken and lets out what it holds: a monster through let_out_monster,
// anything else as a new level item with its model. The count goes to the released item.
void break_open(HitScene& s, const items::Item& item, std::int64_t count) {
    // Copied out first, because item refers into the level items, which the steps below change.
    const std::uint64_t placement = item.placement;
    const std::int32_t subtype = item.item_type.subtype;
    const Vec3 centre = item.shape.centre;
    const std::optional<formats::ItemType> contents = item.contents;
    // Set even when the container is empty. on_hit takes Open only while this flag is clear, so
    // the contents come out once.
    s.items.find(placement)->flags |= kBroken;
    if (subtype == kFullBarrel) push_barrel_sound(s.out, s.items.realm, "WOOD", raised(centre));
    s.out.hints.push_back({kEveryHero, kHintWoodBarrel, 0});
    if (!contents) return;
    let_out_monster(*contents, centre, s.level, s.commands);
    // A monster is dealt with by let_out_monster, so no item is released for it.
    if (contents->item_class.kind == ItemClass::EnemyInfo) return;
    const Vec3 place{centre[0], centre[1] - 1.0f, centre[2]};
    // Of all contents, only a powerup with the key subtype is released as counted.
    const bool counted = contents->item_class.kind == ItemClass::Powerup && contents->subtype == items::kKey;
    // The new item's number is the container's number bits with the let-out bit added, so it can
    // be found again from the container's placement and the same container yields the same number
    // each time.
    const std::uint64_t n = (placement & items::kNumberMask) | items::kLetOut;
    const auto [added, _] =
        s.items.release_as(n, *contents, place, items::zero_rotation(), counted, std::int32_t(count), kReleaseDelay);
    // When nothing was added under that number, no model may be spawned for it either.
    if (!added) return;
    if (s.models) {
        const auto model =
            s.models->spawn(contents->name, engine::Transform::from_translation({place[0], place[1], place[2]}),
                            std::size_t(n), s.commands);
        // The item exists before its model does, so the link is filled in afterwards through a
        // fresh lookup. Without the models resource the item is released with no model linked
        // here.
        if (model)
            if (items::Item* released = s.items.find(n)) released->model = *model;
    }
    engine::log::info("breakables", "breakable {} released {}", placement, contents->name);
}

// Takes one hit in two steps: first the damage, then what follows for the item's class, where each
// branch returns. Hits on a missing entity, a breakable already at 0 or an item no longer found do
// nothing.
void on_hit(HitScene& s, const combat::Hit& hit) {
    Breakable* b = s.world.get_mut<Breakable>(hit.target);
    if (!b || b->hit_points < 1) return;
    const items::Item* item = s.items.find(b->item);
    if (!item) return;
    // Values as they were before this hit; the branches below may change or free the item, so they
    // work from these copies.
    const ItemClass::Kind kind = item->item_class();
    const std::int32_t subtype = item->item_type.subtype;
    const std::uint16_t flags = item->flags;
    const Vec3 centre = item->shape.centre;
    // How many the contents are worth when released: the container's p4, but at least 1, also for
    // items without container parameters.
    std::int64_t count = 1;
    if (const auto* c = std::get_if<formats::PlacementParams::Container>(&item->params.value))
        count = std::max<std::int64_t>(c->p4, 1);

    float a = hit.amount;
    // Gas takes no hit points and causes no flash or hint, but the hit still runs through the
    // class branches below, with its full amount in a.
    const bool gas = hit.flags & kGasKind;
    if (!gas) {
        // Armour is taken off the blow, yet a blow it would swallow still counts as 1: an amount
        // of 5 against armour 8 gives -3, so 1. Negative armour skips both the subtraction and
        // this minimum, so there an amount of 0.3 does no damage.
        if (b->armour >= 0) {
            a -= float(b->armour);
            if (a <= 0.0f) a = 1.0f;
        }
        // The half rounds to the nearest whole number: 12.4 against armour 3 leaves 9.4 and takes
        // 9 points.
        const std::int32_t damage = saturating_cast<std::int32_t>(a + 0.5f);
        b->hit_points = std::max(b->hit_points - damage, 0);
    }
    if (kind == ItemClass::Obstacle && !gas) {
        // The hint goes only to the hero who struck, and only for a blow that was no missile on an
        // obstacle whose type has no name.
        if (item->item_type.name.empty() && !hit.missile)
            if (const auto* hero = s.world.get<player::Player>(hit.by))
                s.out.hints.push_back({hero->slot, kHintSecretWalls, 0});
        // Only marks the breakable; FlashObstacles turns the mark into colour and clears it. One
        // that has just run out of points does not flash.
        if (subtype != kSafeRock && b->hit_points > 0) b->flash = true;
    }
    engine::log::debug("breakables", "breakable {} ({} {}) hit for {:.1f}: {} left", b->item,
                       item->item_type.item_class.debug(), subtype_hex(subtype), hit.amount, b->hit_points);
    const engine::Entity e = hit.target;
    const std::uint64_t placement = b->item;
    const bool standing = b->hit_points > 0;

    // A trigger works as a switch at every hit, whether or not its points ran out. Its points are
    // then refilled, to at least 1, so it is never used up; the item is looked up afresh after
    // hit_switch, and 1 stands in if it is gone.
    if (kind == ItemClass::Trigger) {
        if (s.mechanics) mechanics::hit_switch(*s.mechanics, std::size_t(placement));
        const items::Item* again = s.items.find(placement);
        b->hit_points = again ? std::max<std::int32_t>(again->item_type.hit_points(), 1) : 1;
        return;
    }
    // Both barrels share one path: a wood sound while they stand, then a blast that differs only
    // in sound, base damage and whether it is poison.
    if (kind == ItemClass::Obstacle && (subtype == kExplosiveBarrel || subtype == kGasBarrel)) {
        if (standing) {
            s.out.sounds.push_back(faded(kWoodHit, raised(centre)));
            return;
        }
        const bool explodes = subtype == kExplosiveBarrel;
        s.items.find(placement)->flags |= kBroken;
        push_barrel_sound(s.out, s.items.realm, explodes ? "EXPLO" : "GAS", raised(centre));
        effects::ExplosionAt x;
        x.exploder = effects::Exploder::Barrel;
        x.at = centre;
        // The level's hazard tuning scales the base damage; the explosion itself is only queued
        // and goes out with the flush.
        x.damage = (explodes ? kBarrelDamage : kGasBarrelDamage) * hazard_factor(s.level);
        x.poison = !explodes;
        s.out.explosions.push_back(std::move(x));
        engine::log::info("breakables", "barrel {} {}", placement, explodes ? "explodes" : "lets out gas");
        break_it(s, e, *b);
        return;
    }
    // Unlike the other obstacles, a broken secret wall is freed from the level items, not flagged
    // broken, and the hits before that make no sound here.
    if (kind == ItemClass::Obstacle && subtype == kSecretWall) {
        if (standing) return;
        s.out.sounds.push_back(faded(kSecretWallSound, raised(centre)));
        s.items.free(placement, s.commands);
        engine::log::info("breakables", "secret wall {} broken", placement);
        break_it(s, e, *b);
        return;
    }
    if (kind == ItemClass::Obstacle) {
        if (standing) {
            s.out.sounds.push_back(faded(kWoodHit, raised(centre)));
            return;
        }
        s.items.find(placement)->flags |= kBroken;
        push_barrel_sound(s.out, s.items.realm, "WOOD", raised(centre));
        break_it(s, e, *b);
        return;
    }
    if (kind != ItemClass::Container) return;

    // Containers: wrecked by a strong blow, broken open when their hit points
    // run out (if they open so), else only their entity goes.
    const bool destroyed = !standing && (flags & kOpensWhenBroken);
    // Strength is judged on the amount after armour, and the hit must also be of the strong kind.
    const bool strong = (hit.flags & kStrongKind) && a >= kStrongBlow;
    enum class Then { Wreck, Open, End };
    Then then = Then::End;
    const items::ItemView view = items::LevelItems::view_of(*item);
    // Magic against a container that holds death is the special case: a strong blow wrecks it only
    // if it is a full barrel not yet destroyed. Any other container here opens when destroyed, or
    // else gets End, which leaves it standing while it has points.
    if (holds_death(view) && (hit.flags & combat::MAGIC)) {
        then = subtype == kFullBarrel && strong && !destroyed ? Then::Wreck
               : destroyed && !(flags & kBroken)              ? Then::Open
                                                              : Then::End;
    } else if (!destroyed) {
        // So a strong blow wrecks at once, even with points left, while a strong blow that also
        // uses up the points of a container that opens goes to the branch below and releases the
        // contents.
        then = strong ? Then::Wreck : Then::End;
    } else {
        then = !(flags & kBroken) ? Then::Open : Then::End;
    }
    switch (then) {
        case Then::Wreck:
            // The pose is worked out before apply_blow runs, as that call may change the item the
            // view was taken from.
            apply_blow(container_blow(subtype), placement, item_pose(view, s.world), s.items, s.models, s.level,
                       s.commands, s.out);
            break_it(s, e, *b);
            return;
        case Then::Open:
            break_open(s, *item, count);
            break_it(s, e, *b);
            return;
        case Then::End:
            // While points are left, End means the hit only cost points. The switch covers every
            // value of Then, so nothing falls out of it.
            if (!standing) break_it(s, e, *b);
            return;
    }
}

}  // namespace

void Hits::operator()(engine::World& world) {
    // The hits are read before the test for level items, so those that arrive without items are
    // dropped and not dealt later.
    std::vector<combat::Hit> list;
    for (const combat::Hit& h : hits.read(world))
        if (h.kind == combat::TargetKind::Breakable) list.push_back(h);
    auto* items = world.get_resource_mut<items::LevelItems>();
    if (!items || list.empty()) return;
    HitScene s{world,
               *items,
               world.get_resource<population::ContentModels>(),
               world.get_resource_mut<mechanics::Mechanics>(),
               world.get_resource_mut<monsters::MonsterLevel>(),
               world.commands(),
               {}};
    // Taken in message order, with later hits seeing what earlier ones did, such as points set to
    // 0. What they queued goes out together afterwards.
    for (const combat::Hit& h : list) on_hit(s, h);
    flush(world, s.out);
}

// ---------------------------------------------------------------- flashes

void FlashObstacles::operator()(engine::World& world) {
    // Walks the tree under root with a stack and hands over each mesh with its direct parent; the
    // root's own mesh is left out. Children are pushed in reverse so that they come off in list
    // order.
    auto meshes_under = [&](engine::Entity root, auto&& each) {
        std::vector<std::pair<engine::Entity, engine::Entity>> stack{{root, root}};  // (entity, parent)
        while (!stack.empty()) {
            const auto [e, parent] = stack.back();
            stack.pop_back();
            if (e != root && world.get<engine::Mesh3d>(e)) each(e, parent);
            if (const auto* c = world.get<engine::Children>(e))
                for (auto it = c->list.rbegin(); it != c->list.rend(); ++it) stack.push_back({*it, e});
        }
    };
    // A model may have been despawned since it was lit, so dead roots are skipped; the list is
    // emptied either way.
    for (engine::Entity root : lit)
        if (world.is_alive(root))
            meshes_under(root, [&](engine::Entity m, engine::Entity) { flash::set_tag(world, m, 0); });
    lit.clear();

    std::vector<std::uint64_t> struck;
    // The marks are cleared even when flashes are off or the colours are missing; otherwise old
    // hits would flash once they came on.
    world.query<Breakable>().each([&](engine::Entity, Breakable& b) {
        if (b.flash) struck.push_back(b.item);
        b.flash = false;
    });
    const auto* colours = world.get_resource<flash::FlashColours>();
    const auto* items = world.get_resource<items::LevelItems>();
    if (struck.empty() || !colours || !colours->on || !colours->level_white || !items) return;
    // The tag packs the colour together with the flag bits for replacing and for leaving out the
    // lightmap.
    const std::uint32_t colour = *colours->level_white | level_material::TAG_REPLACE | level_material::TAG_NO_LIGHTMAP;
    for (std::uint64_t placement : struck) {
        const items::Item* item = items->find(placement);
        if (!item || !item->model || !world.is_alive(*item->model)) continue;
        const engine::Entity root = *item->model;
        std::vector<engine::Entity> coloured;
        // Chooses which parents have their meshes coloured: in a rigged model the first node and
        // the holder of the first flipbook on node 0, else the root itself.
        if (const auto* rig = world.get<population::ItemRig>(root)) {
            if (!rig->nodes.empty()) coloured.push_back(rig->nodes.front());
            for (const auto& f : rig->flipbooks)
                if (f.node == 0) {
                    coloured.push_back(f.holder);
                    break;
                }
        } else {
            coloured.push_back(root);
        }
        meshes_under(root, [&](engine::Entity m, engine::Entity parent) {
            // The test is on the direct parent, so meshes deeper down or on other nodes lose only
            // their lightmap for the flash and keep their colour.
            const bool lit_part = std::find(coloured.begin(), coloured.end(), parent) != coloured.end();
            flash::set_tag(world, m, lit_part ? colour : level_material::TAG_NO_LIGHTMAP);
        });
        // Remembered so that the next run can reset all its meshes to tag 0.
        lit.push_back(root);
    }
}

// ---------------------------------------------------------------- armed chests

void chest_explosions(engine::World& world) {
    auto* items = world.get_resource_mut<items::LevelItems>();
    if (!items) return;
    struct Armed {
        std::uint64_t placement;
        engine::Transform pose;
        Vec3 centre;
    };
    // The chests are gathered first, with pose and centre, because freeing one changes the item
    // list that this loop walks.
    std::vector<Armed> armed;
    for (const items::Item& item : items->items)
        if (item.free() && item.item_class() == ItemClass::Container && item.item_type.subtype == kExplosiveChest &&
            item.state >= 2)
            armed.push_back({item.placement, item_pose(items::LevelItems::view_of(item), world), item.shape.centre});
    if (armed.empty()) return;
    const auto* level = world.get_resource<monsters::MonsterLevel>();
    engine::Commands& commands = world.commands();
    Out out;
    for (const Armed& c : armed) {
        // The turn about the vertical axis of the pose's rotation, taken
        // first of the angles Y, X, Z.
        const glm::mat3 m = glm::mat3_cast(c.pose.rotation);
        // Column 2 is where the rotation takes +Z. For a plain turn of 0.5 about Y it is (sin 0.5,
        // 0, cos 0.5), which gives 0.5 back.
        const float yaw = Det::datan2(m[2][0], m[2][2]);
        effects::ExplosionAt x;
        x.exploder = effects::Exploder::Chest;
        x.yaw = yaw;
        x.at = {c.pose.translation.x, c.pose.translation.y, c.pose.translation.z};
        x.damage = kChestDamage * (level ? level->tuning.hazard_damage : 1.0f);
        out.explosions.push_back(std::move(x));
        push_barrel_sound(out, items->realm, "EXPLO", c.centre);
        // Freeing the chest also keeps it from exploding again, since the gathering loop takes
        // only items it still finds in the list.
        items->free(c.placement, commands);
        out.hints.push_back({kEveryHero, kHintChestExplodes, 0});
        engine::log::info("breakables", "CHESTEXP {} explodes", c.placement);
    }
    flush(world, out);
}

// ---------------------------------------------------------------- blasted items

void BlastedItems::operator()(engine::World& world) {
    std::vector<BlastItem> list;
    for (const BlastItem& m : reader.read(world)) list.push_back(m);
    auto* items = world.get_resource_mut<items::LevelItems>();
    if (!items || list.empty()) return;
    const auto* models = world.get_resource<population::ContentModels>();
    auto* level = world.get_resource_mut<monsters::MonsterLevel>();
    engine::Commands& commands = world.commands();
    Out out;
    for (const BlastItem& m : list) {
        // Looked up for each message, since an earlier blast in the list may have removed the
        // item.
        const items::Item* item = items->find(m.item);
        if (!item) continue;
        const items::ItemView view = items::LevelItems::view_of(*item);
        // Statues and safe rocks have their own handling and are taken before the blast_reaches
        // test, so that test does not hold for them.
        if (item->statue) {
            strike_statue(*items, m.item);
            continue;
        }
        if (item->is_safe_rock()) {
            // Pose and name are kept from before hit_rock, which works on the same item; the new
            // model's name is this name with the stage digit added, so a name X at stage 2 becomes
            // X2.
            const engine::Transform pose = item_pose(view, world);
            const std::string name = item->item_type.name;
            const auto stage = hit_rock(*items, m.item, m.damage);
            // No stage means the blast did not move the rock on, and its model stays.
            if (!stage) continue;
            engine::log::info("breakables", "safe rock {} is now stage {}", m.item, *stage);
            swap_model(*items, m.item, fmt::format("{}{}", name, *stage), pose, models, commands);
            // Stage 0 still gets its model swapped, and the destruction effect is added at the
            // rock's place.
            if (*stage == 0)
                out.effects.push_back(effects::EffectAt{
                    "GENDEST", std::nullopt, {pose.translation.x, pose.translation.y, pose.translation.z}, 0.0f, 1.0f});
            continue;
        }
        if (!blast_reaches(view, m.kind)) continue;
        // Items that are neither powerup nor container keep the default blow.
        ItemBlow blow;
        if (item->item_class() == ItemClass::Powerup)
            blow = powerup_blow(view, m.kind, m.damage);
        else if (item->item_class() == ItemClass::Container)
            blow = blasted_container_blow(view, m.kind, m.damage);
        if (blow.kind == ItemBlow::Kind::Nothing) continue;
        apply_blow(blow, m.item, item_pose(view, world), *items, models, level, commands, out);
    }
    flush(world, out);
}

// ---------------------------------------------------------------- monsters let out

void let_out_of_chests(engine::World& world) {
    auto* items = world.get_resource_mut<items::LevelItems>();
    if (!items || items->let_out.empty()) return;
    // Taken out of the resource before any monster is made, so the list is empty for new entries
    // while this one is worked through. The clear is needed because a moved-from container is not
    // guaranteed to be empty.
    auto list = std::move(items->let_out);
    items->let_out.clear();
    auto* level = world.get_resource_mut<monsters::MonsterLevel>();
    // The list has been taken by now, so without a monster level its monsters are dropped and do
    // not wait for one.
    if (!level) return;
    engine::Commands& commands = world.commands();
    for (const auto& [contents, place] : list) let_out_monster(contents, place, level, commands);
}

}  // namespace wux::breakables
