// One hero's part of the item tick: teleports, touches and being held back.
#include <algorithm>
#include <array>

#include "engine/log.hpp"
#include "game/items/items.hpp"
#include "game/items/tick_steps.hpp"
#include "game/player/player.hpp"
#include "game/player_state/record.hpp"

namespace wux::items {

namespace {

using formats::ItemClass;
using hints::Hint;

constexpr std::uint8_t kUseKeyOpenDoor = 0;
constexpr std::uint8_t kUseKeyOpenChest = 1;
constexpr std::uint8_t kTransportersMoveYou = 9;
// The countdown starts at 60 and drops by 4 a tick, so run_hero sees 60, 56, ... 32, ... 4. The
// move comes on the eighth tick, at 32, and the hero is free again after the fifteenth.
constexpr std::int32_t kTeleportTicks = 60;
constexpr std::int32_t kTeleportStep = 4;
constexpr std::uint8_t kBreakVolume = 224;

// The sound lookups give an empty name for a realm without such a sound; nothing is queued then.
void break_sound(std::string_view name, const Vec3& at, Out& out) {
    if (!name.empty()) out.sounds.push_back({std::string(name), at, true, kBreakVolume});
}

// These classes report a touch but never hold the hero back: none of them sets `blocks` in
// run_hero.
bool is_test_only(ItemClass::Kind k) {
    return k == ItemClass::Trigger || k == ItemClass::DamageTile || k == ItemClass::Exit || k == ItemClass::Transporter;
}

// The near radius an EnemyInfo item's parameters carry, when not negative.
std::optional<float> near_radius(const Item& item) {
    const auto* e = std::get_if<formats::PlacementParams::EnemyInfo>(&item.params.value);
    // Written as a negated comparison so that a NaN is refused along with the negatives; a radius
    // of 0 still counts.
    if (!e || !(e->p4 >= 0.0f)) return std::nullopt;
    return e->p4;
}

// The touch rules for one hero during one pass over the items. It only refers to run_hero's
// locals, so it must not outlive that call. chest, door and obstacle return whether the item holds
// the hero back.
struct Toucher {
    LevelItems& items;
    player_state::PlayerState& hero;
    const Vec3& p;  // where the hero was
    const Vec3& q;  // where it wants to be
    Out& out;
    bool powerup_touched = false;

    // pick_up decides whether the hero can use the item. A refused item still sparkles but stays
    // where it is.
    void take_powerup(std::size_t i) {
        Item& it = items.items[i];
        const bool taken = pick_up(hero, std::uint32_t(it.item_type.subtype), record::value(it.item_type), it.name(),
                                   it.amount, record::seconds(it.item_type), items.doors, out);
        out.sparkle_at(it.shape.centre);
        if (!taken) return;
        // run_hero skips leaving items, so a hero handled later cannot take the same one again.
        it.leaving = true;
        it.timer = 8;
        engine::log::info("items", "picked up {}: health {:.0f}, gold {}, keys {}, potions {}", it.name(), hero.health,
                          hero.gold, hero.keys, hero.potions.size());
    }

    // The gold branch must come before the contents branch, as both need state 2. A chest that
    // fits neither branch blocks, whether or not a key has just opened it.
    bool chest(std::size_t i) {
        Item& it = items.items[i];
        const std::int32_t sub = it.item_type.subtype;
        if (it.state == 2 && sub == kGoldChest) {
            // A negative amount becomes 0 before the unsigned cast below; -1 would otherwise turn
            // into 4294967295 gold.
            const std::int32_t g = std::max(it.amount, 0);
            if (it.amount > 24) out.hint({14, 0});
            hero.add_gold(std::uint32_t(g));
            out.notice(kGold, g);
            engine::log::info("items", "took {} gold from {}", g, it.name());
            out.sound("S_PICKUPMAGIC");
            it.leaving = true;
            it.timer = 8;
            return true;
        }
        if (it.state == 2 && it.holds) {
            // Contents share the one-powerup-a-pass limit with loose powerups. With the limit used
            // up they stay in the chest for a later tick, and the hero may walk in either way.
            const bool already = powerup_touched;
            powerup_touched = true;
            if (!already) take_contents(items, i, *it.holds, hero, out);
            return false;
        }
        if ((it.flags & kLocked) && it.state == 0 && !(it.flags & kOpened)) {
            if (hero.use_key()) {
                engine::log::info("items", "chest {} opened with a key; {} left", it.name(), hero.keys);
                out.sound_at("S_CHEST", it.shape.centre);
                // The flag keeps a further touch from asking for a second key while the state is
                // still 0.
                it.flags |= kOpened;
                open_chest(items, i, out);
            } else {
                out.hint({kUseKeyOpenChest, 0});
            }
        }
        return true;
    }

    bool door(std::size_t i) {
        Item& it = items.items[i];
        // The dot product, on the ground plane, of the way to the door's centre and the wanted
        // move. With the centre 5 ahead on x, a step of +1 gives 5 and may use a key; a step of -1
        // gives -5 and only blocks. Standing still gives 0, which counts as towards.
        const float towards = (it.shape.centre[0] - p[0]) * (q[0] - p[0]) + (it.shape.centre[2] - p[2]) * (q[2] - p[2]);
        if (it.state != 0 || (it.flags & kOpened) || !(towards >= 0.0f)) return true;
        if (!hero.use_key()) {
            out.hint({kUseKeyOpenDoor, 0});
            return true;
        }
        engine::log::info("items", "door {} opened with a key; {} left", it.name(), hero.keys);
        it.flags |= kOpened;
        out.sound_at(door_sound(items.realm, it.item_type.subtype), it.shape.centre);
        // The hero is not held back on the tick that opens the door. On later ticks the first test
        // returns true, so the door blocks for as long as a contact is still found.
        return false;
    }

    // Falling kinds never block. The first touch sets kOpened and plays the sound; the flag keeps
    // later touches silent. Subtype 51 and kFallingQuiet pass without flag or sound, and kSafeRock
    // blocks only from stage 1 on.
    bool obstacle(std::size_t i) {
        Item& it = items.items[i];
        switch (it.item_type.subtype) {
            case kFallingRock:
            case kFallingSlow:
                if (!(it.flags & kOpened)) {
                    it.flags |= kOpened;
                    break_sound(rock_fall_sound(items.realm, items.level_index), it.position, out);
                }
                return false;
            case kFallingLog:
                if (!(it.flags & kOpened)) {
                    it.flags |= kOpened;
                    break_sound(leaf_fall_sound(items.realm), it.position, out);
                }
                return false;
            case 51:
            case kFallingQuiet: return false;
            case kSafeRock: return it.stage > 0;
            default: return true;
        }
    }
};

// Starts the teleporter at `index` for the hero, when a partner stands ready.
void start_transport(LevelItems& items, std::size_t index, const player_state::PlayerState& hero, HeroTrack& t,
                     bool first_person, const TickContext& c, Out& out) {
    // Arriving sets the cooldown to 1, and standing on a teleporter renews it here. run_hero
    // counts it down only on a tick without a teleporter touch, so a hero must step off before it
    // can travel again and is not sent straight back.
    if (t.cooldown > 0) {
        t.cooldown = 1;
        return;
    }
    const std::optional<Vec3> partner = items.transporter_to(items.items[index].placement);
    if (!partner) return;
    const Vec3& centre = *partner;
    // Outside first person the partner has to be on screen, or nothing starts.
    if (!first_person && !c.on_screen(centre)) return;
    if (!c.ground) return;
    // The partner gives x and z, the floor found there gives the height. Without a floor the
    // teleport does not start.
    const auto hit =
        c.ground->floor_probe(formats::Vec3(centre[0], centre[1] - 1.0f, centre[2]), 4.0f, -10.0f, hero.radius, 0);
    if (!hit) return;
    const Vec3 destination{centre[0], hit->point.y, centre[2]};
    out.sound_at(teleport_sound(items.realm), destination);
    // This only arms the track; from the next tick on, run_hero holds the hero and makes the move.
    t.transport = 1;
    t.destination = destination;
    t.countdown = kTeleportTicks;
}

}  // namespace

// The body already stands at q, where it wants to be. The pass tests the way from p, where the
// last tick left it, to q, and corrects the body's position if something blocks. Exits are only
// collected, since taking one depends on the other heroes too.
bool run_hero(LevelItems& items, player::Player& body, player_state::PlayerState& hero, std::size_t slot,
              const TickContext& c, Out& out, std::vector<std::size_t>& exits) {
    // Slots above 3 use the last track, which keeps the index in range.
    HeroTrack& t = items.heroes[std::min<std::size_t>(slot, 3)];
    const Vec3 q = body.mover.position;
    Vec3 p = q;
    // After a teleport, or with no earlier position, p stays equal to q. Otherwise the jump would
    // count as a walk and touch items along the line between the two places.
    if (body.teleported)
        body.teleported = false;
    else if (t.previous)
        p = *t.previous;

    if (!hero.alive) {
        // Kept current while dead, so the first living tick does not start from an old place.
        t.previous = q;
        return false;
    }
    if (t.transport == 1) {
        const std::int32_t was = t.countdown;
        t.countdown = was - kTeleportStep;
        // The window is four wide and the step is 4, so one countdown hits it exactly once.
        if (was >= 30 && was <= 33) {
            out.hint({kTransportersMoveYou, 0});
            t.cooldown = 1;
            body.teleport(t.destination, body.mover.facing);
            body.teleported = false;  // the track already knows
        } else {
            // Before and after the move the hero is pinned to its last place, whatever movement it
            // wanted.
            body.mover.position = p;
        }
        if (t.countdown <= 0) t.transport = 0;
        t.previous = body.mover.position;
        return false;
    }

    const bool first_person = body.look.on;
    std::optional<Contact> blocking;
    std::optional<std::size_t> teleporter;
    Toucher touch{items, hero, p, q, out};
    for (std::size_t i = 0; i < items.items.size(); ++i) {
        {
            const Item& it = items.items[i];
            if (it.gone || it.leaving || it.held || it.inside) continue;
            // Items out of view are left alone, except those flagged kOffScreen and any item while
            // the hero is in first person.
            if (!(it.flags & kOffScreen) && !first_person && !c.on_screen(it.shape.centre)) continue;
            if (!it.touchable()) continue;
        }
        Item& it = items.items[i];
        if (it.item_class() == ItemClass::EnemyInfo) {
            if (const auto r = near_radius(it)) {
                // The near test uses a copy of the shape, widened to a cylinder of the near
                // radius, so the item's own shape stays as it is for the real touch test below. A
                // hero within both adds the placement to out.near twice.
                Shape circle = it.shape;
                circle.kind = Shape::kCylinder;
                circle.radius = *r;
                Vec3 place = p;
                if (contact(circle, true, place, q, hero.radius, hero.half_height)) out.near.push_back(it.placement);
            }
        }
        std::optional<Contact> touched;
        if (it.wall) {
            Vec3 to = q;
            touched = wall_contact(*it.wall, p, to, hero.radius);
        } else {
            // The tests work on copies, so p and q stay the same for the items that follow.
            Vec3 place = p;
            touched = contact(it.shape, is_test_only(it.item_class()), place, q, hero.radius, hero.half_height);
        }
        if (!touched) continue;

        bool blocks = false;
        switch (it.item_class()) {
            case ItemClass::Powerup:
                // The first ready powerup in item order uses up the pass, even when the hero
                // refuses it. One still in its delay is not taken and does not use it up.
                if (it.delay <= 0 && !touch.powerup_touched) touch.take_powerup(i);
                if (it.delay <= 0) touch.powerup_touched = true;
                break;
            case ItemClass::Container: blocks = touch.chest(i); break;
            case ItemClass::Generator: blocks = true; break;
            case ItemClass::EnemyInfo:
                if (near_radius(it)) out.near.push_back(it.placement);
                // Several heroes can touch the same statue, so it is listed once.
                if (it.statue && std::find(items.touched_statues.begin(), items.touched_statues.end(), it.placement) ==
                                     items.touched_statues.end())
                    items.touched_statues.push_back(it.placement);
                blocks = true;
                break;
            case ItemClass::Door: blocks = touch.door(i); break;
            case ItemClass::Exit: exits.push_back(i); break;
            case ItemClass::Obstacle: blocks = touch.obstacle(i); break;
            case ItemClass::Transporter: teleporter = i; break;
            default: break;
        }
        // Of several blocking items the contact with the smallest depth wins: 0.1 replaces 0.4. On
        // a tie the earlier item stays.
        if (blocks && (!blocking || touched->depth < blocking->depth)) blocking = touched;
    }

    if (blocking) {
        // x and z go to the held-back position but y keeps the wanted change, so a blocked hero
        // can still rise or fall. The move runs through the level collision again, because the
        // item's answer knows nothing of the level's walls.
        const Vec3 d{blocking->position[0] - p[0], q[1] - p[1], blocking->position[2] - p[2]};
        if (c.ground) {
            const formats::MoveParams params{1.0f, 2.0f, 3.0f, 1.0f, 16.0f * c.dt};
            const auto moved =
                c.ground->move_actor(formats::Vec3(p[0], p[1], p[2]), formats::Vec3(d[0], d[1], d[2]), params);
            body.mover.position = {p[0] + moved.motion.x, p[1] + moved.motion.y, p[2] + moved.motion.z};
        } else {
            body.mover.position = {p[0] + d[0], p[1] + d[1], p[2] + d[2]};
        }
    }
    if (teleporter)
        start_transport(items, *teleporter, hero, t, first_person, c, out);
    else if (t.cooldown > 0)
        --t.cooldown;
    // Stored after any correction, as this is the next tick's p.
    t.previous = body.mover.position;
    return true;
}

void open_chest(LevelItems& items, std::size_t index, Out& out) {
    Item& it = items.items[index];
    // Action 1 is played when the item has at least two, otherwise action 0.
    it.play(it.actions() >= 2 ? 1 : 0);
    if (it.item_type.subtype == kExplodingChest) {
        // An exploding chest keeps its contents here, and the flag lets run_hero go on testing it
        // out of view.
        it.flags |= kOffScreen;
        out.sound_as("S_TICKY", 224);
    } else {
        items.release_contents(index);
    }
}

// Rows are realms, columns subtypes clamped to 0..3: realm 7 with subtype 5 gives S_GATEMETG.
// Empty rows and realms from 12 up give an empty name.
std::string_view door_sound(std::uint64_t realm, std::int32_t subtype) {
    static constexpr std::array<std::array<std::string_view, 4>, 12> kDoors{{
        {},
        {"S_GATEA4", "S_GATEA2", "S_GATEA3", "S_GATEA1"},
        {"S_GATEB1", "S_GATEB1", "S_GATEB1", "S_GATEB1"},
        {"S_GATEC1", "S_GATEC2", "S_GATEC3", "S_GATEC1"},
        {"S_GATED1", "S_GATED1", "S_GATED1", "S_GATED1"},
        {},
        {},
        {"S_GATEWOODG", "S_GATEWOODG", "S_GATEWOODG", "S_GATEMETG"},
        {"S_GATEWOODH", "S_GATEWOODH", "S_GATEWOODH", "S_GATEWOODH"},
        {"S_GATEWOODI", "S_GATEWOODI", "S_GATEWOODI", "S_GATEWOODI"},
        {"S_GATEWOODJ", "S_GATEWOODJ", "S_GATEWOODJ", "S_GATEMETJ"},
        {"S_GATEWOODK", "S_GATEWOODK", "S_GATEWOODK", "S_GATEWOODK"},
    }};
    if (realm >= kDoors.size()) return {};
    return kDoors[realm][std::size_t(std::clamp(subtype, 0, 3))];
}

// Realms 6 and 9 have one level each with its own sound; an unlisted realm gives an empty name,
// which break_sound drops.
std::string_view rock_fall_sound(std::uint64_t realm, std::uint64_t level_index) {
    switch (realm) {
        case 1: return "S_FALLAWAY";
        case 2: return "S_ROCKBREAK";
        case 3: return "S_LIMBBREAKC";
        case 4: return "S_LIMBBREAK";
        case 5: return "S_ROCKBREAKE";
        case 6: return level_index == 1 ? "S_ROCKBREAKF2" : "S_ROCKBREAKF";
        case 7: return "S_ROCKBREAKG";
        case 8: return "S_LIMBBREAKH";
        case 9: return level_index == 4 ? "S_ICEBREAKY" : "S_ICEBREAK";
        default: return {};
    }
}

std::string_view leaf_fall_sound(std::uint64_t realm) {
    if (realm == 4) return "S_LEAFBREAK";
    if (realm == 9) return "S_WOODBREAKI";
    return {};
}

// Realms without a case, such as 2 and 4 to 6, give an empty name.
std::string_view teleport_sound(std::uint64_t realm) {
    switch (realm) {
        case 1: return "S_TRANSPORTA";
        case 3: return "S_TRANSPORTC";
        case 7: return "S_TRANSPORTG";
        case 8: return "S_TRANSPORTH";
        case 9: return "S_TRANSPORTI";
        case 10: return "S_TRANSPORTJ";
        case 11: return "S_TRANSPORTK";
        case 12: return "S_TRANSPORTS3";
        default: return {};
    }
}

}  // namespace wux::items
