// The monsters at a sync point: their record taken from the world, checked
// and put back, the host's merge of another machine's summary and the
// divergence test hook.
#include "game/monsters/sync.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "engine/log.hpp"
#include "game/character/character.hpp"
#include "game/generators/generators.hpp"
#include "game/player/player.hpp"
#include "game/world/world.hpp"

namespace wux::monsters {

namespace {

// The furthest side a monster steps aside to (the side is doubled once
// before it starts over).
constexpr std::int32_t kFurthestSide = 4;

using Slots = std::vector<std::pair<engine::Entity, std::uint64_t>>;

// Every hero with its party slot, in query order.
Slots heroes(engine::World& world) {
    // A plain list is enough here: slot_of and hero_in walk it from the front, so if two heroes
    // shared a slot, the first in query order would be the one found.
    Slots out;
    world.query<const player::Player>().each(
        [&](engine::Entity e, const player::Player& p) { out.emplace_back(e, std::uint64_t(p.slot)); });
    return out;
}

// Turns a hero's entity handle into its party slot, the form in which the record names heroes. The
// result is empty both when no hero is given and when the handle is no longer among the listed
// heroes, so a reference to a hero who is gone is saved as no hero.
std::optional<std::uint64_t> slot_of(const Slots& heroes, const std::optional<engine::Entity>& hero) {
    if (!hero) return std::nullopt;
    for (const auto& [e, slot] : heroes)
        if (e == *hero) return slot;
    return std::nullopt;
}

// The reverse of slot_of, used while loading: the slot is looked up among this world's heroes. A
// slot nobody here holds gives an empty result, so the monster ends up with no target rather than
// with a wrong one.
std::optional<engine::Entity> hero_in(const Slots& heroes, const std::optional<std::uint64_t>& slot) {
    if (!slot) return std::nullopt;
    for (const auto& [e, s] : heroes)
        if (s == *slot) return e;
    return std::nullopt;
}

// Copies one monster into its record. References to other entities are rewritten on the way:
// heroes become party slots, the generator becomes its placement. A field added here also needs a
// way back, either through apply_to or through the SpawnRequest that load_synced fills.
MonsterSave save_of(const Monster& m, const character::Animator& animator, const Slots& heroes,
                    const std::vector<std::pair<engine::Entity, std::uint64_t>>& generators) {
    MonsterSave s;
    s.number = m.number;
    s.enemy = m.enemy;
    s.tier = m.tier;
    s.ai = m.ai;
    s.hit_points = m.hit_points;
    s.damage = m.damage;
    s.awareness = m.awareness;
    s.hits = m.hits;
    s.position = m.position;
    s.facing = m.facing;
    s.heading = m.heading;
    // If the monster's generator is not in the list, s.generator is left as the record starts out
    // and the monster is saved without that link.
    if (m.generator) {
        for (const auto& [e, placement] : generators) {
            if (e == *m.generator) {
                s.generator = placement;
                break;
            }
        }
    }
    s.placed = m.placed;
    s.target = slot_of(heroes, m.target);
    s.target_distance = m.target_distance;
    s.aware = m.aware;
    s.near_screen = m.near_screen;
    s.floor = m.floor;
    s.ground_node = m.ground_node;
    s.freeze = m.freeze;
    s.action = m.action;
    s.request = m.request;
    s.attacks = m.attacks;
    s.strike = slot_of(heroes, m.strike);
    s.blocked = m.blocked;
    // The order of these values is a contract: apply_to unpacks them by position with std::tie,
    // and finite and refusal read them by index. Reordering one place means changing them all.
    s.avoid = {m.avoid.side, m.avoid.count, m.avoid.timer};
    s.stuck = m.stuck;
    s.last_heading = m.last_heading;
    s.wander_turns = m.wander_turns;
    s.frame_ai = m.frame_ai;
    s.knock = m.knock;
    const Throw& t = m.throw_state;
    s.throw_state = {t.cooldown, t.pause, t.accumulator, t.rate};
    s.retreat = m.retreat;
    s.suicide = m.suicide;
    const DeathState& d = m.death;
    // Nine values by position, with the two heroes as slots at indices 2 and 5. apply_to ties them
    // back in the same order, and finite relies on drain_timer being at 0 and leave at 7.
    s.death = {d.drain_timer,  d.delay, slot_of(heroes, d.drained),
               d.drained_slot, d.full,  slot_of(heroes, d.haloed),
               d.wiggle,       d.leave, d.touching};
    s.clip = {animator.clip, animator.time};
    return s;
}

// The saved values of the fields that spawning does not set.
void apply_to(Monster& m, const MonsterSave& s, const Slots& heroes) {
    // The saved number replaces the one the fresh monster has. Later merges match monsters by this
    // number, so it has to survive the despawn and respawn of a load.
    m.number = s.number;
    m.hit_points = s.hit_points;
    m.damage = s.damage;
    m.hits = s.hits;
    m.heading = s.heading;
    m.target = hero_in(heroes, s.target);
    m.target_distance = s.target_distance;
    m.aware = s.aware;
    m.near_screen = s.near_screen;
    m.floor = s.floor;
    m.ground_node = s.ground_node;
    m.action = s.action;
    m.request = s.request;
    m.attacks = s.attacks;
    m.strike = hero_in(heroes, s.strike);
    m.blocked = s.blocked;
    std::tie(m.avoid.side, m.avoid.count, m.avoid.timer) = s.avoid;
    m.stuck = s.stuck;
    m.last_heading = s.last_heading;
    m.wander_turns = s.wander_turns;
    m.frame_ai = s.frame_ai;
    m.knock = s.knock;
    Throw& t = m.throw_state;
    std::tie(t.cooldown, t.pause, t.accumulator, t.rate) = s.throw_state;
    m.retreat = s.retreat;
    m.suicide = s.suicide;
    DeathState& d = m.death;
    // The record holds slots where DeathState holds entities, so the two heroes are unpacked into
    // locals first and then resolved with hero_in.
    std::optional<std::uint64_t> drained, haloed;
    std::tie(d.drain_timer, d.delay, drained, d.drained_slot, d.full, haloed, d.wiggle, d.leave, d.touching) = s.death;
    d.drained = hero_in(heroes, drained);
    d.haloed = hero_in(heroes, haloed);
}

// True when no value is NaN or infinite; an empty list passes.
bool all_finite(std::initializer_list<float> values) {
    return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
}

// Tests the record's floating-point values, so that one NaN cannot enter the simulation and spread
// through later arithmetic. The tuple indices follow the order in save_of: 2 in avoid is the
// timer, 1 in clip is the animator's time. A new float in the record has to be added to this list
// by hand.
bool finite(const MonsterSave& s) {
    const auto& [c0, c1, c2, c3] = s.throw_state;
    const auto& d = s.death;
    return all_finite({s.hit_points,
                       s.damage,
                       s.awareness,
                       s.position[0],
                       s.position[1],
                       s.position[2],
                       s.facing,
                       s.heading,
                       s.target_distance,
                       s.floor,
                       s.freeze,
                       std::get<2>(s.avoid),
                       s.last_heading,
                       s.knock[0],
                       s.knock[1],
                       s.knock[2],
                       c0,
                       c1,
                       c2,
                       c3,
                       s.suicide.wait,
                       s.suicide.running,
                       s.suicide.saved,
                       std::get<0>(d),
                       std::get<7>(d),
                       std::get<1>(s.clip)});
}

// The vector must already be sorted in ascending order; binary search gives meaningless answers
// otherwise.
bool contains(const std::vector<std::uint64_t>& sorted, std::uint64_t v) {
    return std::binary_search(sorted.begin(), sorted.end(), v);
}

// Takes its argument by value, so the caller's list keeps its order and only the copy is sorted.
template <class T>
std::vector<T> sorted(std::vector<T> v) {
    std::sort(v.begin(), v.end());
    return v;
}

}  // namespace

// Drops control bytes (below 0x20, and 0x7F) and keeps the rest, so "a\nb" becomes "ab". Bytes
// from 0x80 up stay, which leaves UTF-8 text whole.
std::string printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // Where char is signed, a byte such as 0xC3 would be negative and fail the comparison with
        // 0x20; the cast makes it 195.
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u != 0x7F) out.push_back(c);
    }
    return out;
}

// ---------------------------------------------------------------- records

MonstersSeen MonstersSave::seen() const {
    // Boils the full record down to what keep_progress needs from another machine: the numbers of
    // the living monsters, the placements of the standing generators, the placements already out
    // and the count of monsters made.
    MonstersSeen s;
    s.created = created;
    s.alive.reserve(monsters.size());
    for (const MonsterSave& m : monsters) s.alive.push_back(m.number);
    s.generators.reserve(generators.size());
    for (const GeneratorSave& g : generators) s.generators.push_back(g.placement);
    s.placed_out = placed_out;
    return s;
}

// Merges another machine's summary into this record so that progress made on either side holds: a
// monster or generator gone there is dropped here, and a placement out there is marked out here.
// Nothing is added back to the monsters or generators. An oversized summary returns false before
// anything is changed.
bool MonstersSave::keep_progress(const MonstersSeen& other) {
    if (other.alive.size() > kMostSyncedMonsters || other.generators.size() > kMostSyncedPlacements ||
        other.placed_out.size() > kMostSyncedPlacements) {
        engine::log::warn("monsters",
                          "sync point: a machine's monster summary lists {} monsters, {} generators and {} placements "
                          "out; left out of the merge",
                          other.alive.size(), other.generators.size(), other.placed_out.size());
        return false;
    }
    // Sorted copies, because the tests below search them by halving.
    const std::vector<std::uint32_t> alive = sorted(other.alive);
    const std::vector<std::uint64_t> standing = sorted(other.generators);
    std::erase_if(monsters, [&](const MonsterSave& m) {
        // A number above other.created belongs to a monster the other machine had not made yet, so
        // its absence there does not mean it died. With other.created 10 and living monsters 3 and
        // 7, monster 5 is dropped, while 7 and 12 stay.
        return !(m.number > other.created || std::binary_search(alive.begin(), alive.end(), m.number));
    });
    std::erase_if(generators, [&](const GeneratorSave& g) { return !contains(standing, g.placement); });
    std::set<std::uint64_t> held(placed_out.begin(), placed_out.end());
    for (std::uint64_t p : other.placed_out) {
        // Never past what a record may list: every machine would refuse it.
        if (placed_out.size() >= kMostSyncedPlacements) break;
        // The insert reports whether the placement is new, which filters out both those already in
        // this record and repeats within the other machine's list.
        if (held.insert(p).second) placed_out.push_back(p);
    }
    return true;
}

// Gives the reason a record cannot be applied, or nothing when it passes. It changes nothing in
// the world, so load_synced can call it before touching any entity.
std::optional<std::string> refusal(engine::World& world, const MonstersSave& save) {
    if (save.monsters.size() > kMostSyncedMonsters)
        return fmt::format("{} monsters, more than the {} one record may spawn", save.monsters.size(),
                           kMostSyncedMonsters);
    if (save.generators.size() > kMostSyncedPlacements || save.placed_out.size() > kMostSyncedPlacements)
        return fmt::format("{} generators and {} placements out, more than a level holds", save.generators.size(),
                           save.placed_out.size());
    const auto* ground = world.get_resource<world::LevelGround>();
    // Without a level ground or its collision the count is 0, so a monster that names any ground
    // node is refused, while one without a node still passes.
    const std::size_t nodes = ground && ground->collision ? ground->collision->nodes().size() : 0;
    std::vector<std::uint32_t> numbers;
    numbers.reserve(save.monsters.size());
    for (const MonsterSave& m : save.monsters) {
        // Numbers run from 1 to save.created. With 20 made, 0 and 21 are both refused.
        if (m.number == 0 || m.number > save.created)
            return fmt::format("monster number {} of the {} made", m.number, save.created);
        if (m.action >= kActionCodes || m.request >= kActionCodes)
            return fmt::format("monster {} in action {} asking for {}, codes go to {}", m.number, m.action, m.request,
                               kActionCodes - 1);
        if (m.ground_node && *m.ground_node >= nodes)
            return fmt::format("monster {} on ground node {} of {}", m.number, *m.ground_node, nodes);
        if (!finite(m)) return fmt::format("monster {} with a value that is not a number", m.number);
        // The avoiding step doubles a side and starts over past 2: no monster goes beyond 4.
        if (const std::int32_t side = std::get<0>(m.avoid); side < -kFurthestSide || side > kFurthestSide)
            return fmt::format("monster {} avoiding on side {}", m.number, side);
        numbers.push_back(m.number);
    }
    // Sorting brings equal numbers side by side, which is what adjacent_find needs to spot a
    // duplicate.
    std::sort(numbers.begin(), numbers.end());
    if (const auto twice = std::adjacent_find(numbers.begin(), numbers.end()); twice != numbers.end())
        return fmt::format("monster number {} twice", *twice);
    for (const GeneratorSave& g : save.generators)
        if (!all_finite({g.hit_points, g.wait, g.ramp}))
            return fmt::format("generator {} with a value that is not a number", g.placement);
    return std::nullopt;
}

// ---------------------------------------------------------------- taking and applying

std::optional<MonstersSave> save_synced(engine::World& world) {
    // A world without a MonsterLevel has no monster state to record, which the empty result tells
    // the caller.
    const auto* level = world.get_resource<MonsterLevel>();
    if (!level) return std::nullopt;
    MonstersSave s;
    s.tick = level->tick;
    s.rng = level->rng;
    s.created = level->created;
    s.death_sucking = level->death_sucking;

    const Slots slots = heroes(world);
    std::vector<std::pair<engine::Entity, std::uint64_t>> generators;
    // One pass fills two lists: the entity pairs let save_of turn a monster's generator handle
    // into a placement, and the record gets the generator's own state.
    world.query<const generators::Generator>().each([&](engine::Entity e, const generators::Generator& g) {
        generators.emplace_back(e, g.placement);
        s.generators.push_back({g.placement, g.tier, g.hit_points, g.wait, g.ramp});
    });
    // Query order depends on how the world stores its entities. Ordering by placement here, and by
    // number for the monsters below, makes equal states give records in the same order.
    std::stable_sort(s.generators.begin(), s.generators.end(),
                     [](const GeneratorSave& a, const GeneratorSave& b) { return a.placement < b.placement; });

    world.query<const Monster, const character::Animator>().each(
        [&](engine::Entity, const Monster& m, const character::Animator& a) {
            // A dying monster is left out of the record, so loading that record removes its body
            // along with the others.
            if (m.dying) return;
            s.monsters.push_back(save_of(m, a, slots, generators));
        });
    std::stable_sort(s.monsters.begin(), s.monsters.end(),
                     [](const MonsterSave& a, const MonsterSave& b) { return a.number < b.number; });

    if (const auto* placed = world.get_resource<generators::PlacedMonsters>())
        for (const generators::PlacedMonster& p : placed->list)
            if (p.out) s.placed_out.push_back(p.placement);
    return s;
}

// Replaces the world's monsters with those of the record and brings generators, level counters and
// placements in line. The order matters: the refusal check comes before any change, generators are
// settled before the monsters that refer to them, and the level's counters are written last. False
// means the record was refused and the world left as it was.
bool load_synced(engine::World& world, const MonstersSave& save) {
    // With no MonsterLevel there is nothing to apply, which counts as success.
    if (!world.get_resource<MonsterLevel>()) return true;
    if (const auto why = refusal(world, save)) {
        engine::log::warn("monsters", "sync point: the monsters' record is refused ({}); left as they are", *why);
        return false;
    }
    const Slots slots = heroes(world);

    // The handles are gathered first and despawned afterwards, so the query is not walking the
    // world while its entities disappear. The generators below are listed first for the same
    // reason.
    std::vector<engine::Entity> gone;
    world.query<const Monster>().each([&](engine::Entity e, const Monster&) { gone.push_back(e); });
    for (engine::Entity e : gone) world.despawn(e);

    // Generators: the listed take the saved values, the others are wrecked.
    std::vector<std::pair<engine::Entity, std::uint64_t>> generators;
    world.query<const generators::Generator>().each(
        [&](engine::Entity e, const generators::Generator& g) { generators.emplace_back(e, g.placement); });
    std::vector<std::pair<std::uint64_t, engine::Entity>> kept;
    for (const auto& [e, placement] : generators) {
        const auto found = std::find_if(save.generators.begin(), save.generators.end(),
                                        [p = placement](const GeneratorSave& g) { return g.placement == p; });
        if (found == save.generators.end()) {
            generators::wreck(world, e, placement);
            continue;
        }
        if (found->tier != world.get<generators::Generator>(e)->tier) {
            // A negative tier would turn into a huge number when converted to unsigned, so it is
            // raised to 0 first.
            const auto look = std::uint64_t(std::max(found->tier, std::int32_t(0)));
            for (const generators::LookEntry& entry : generators::look_of(world, placement, look))
                if (entry.look) generators::swap_look(world, *entry.look, entry.entity, entry.children);
        }
        // The live count is not in the record but worked out again from the monsters that name
        // this placement. Monsters without a generator match none.
        std::size_t live = 0;
        for (const MonsterSave& m : save.monsters) live += m.generator == placement;
        // Fetched after the look swap, so the reference is not held across a change to the world.
        auto& g = *world.get_mut<generators::Generator>(e);
        g.tier = found->tier;
        g.hit_points = found->hit_points;
        g.wait = found->wait;
        g.ramp = found->ramp;
        // The counter is one byte. Without the cap, 300 monsters would wrap round to 44.
        g.live = std::uint8_t(std::min<std::size_t>(live, 255));
        kept.emplace_back(placement, e);
    }

    for (const MonsterSave& s : save.monsters) {
        SpawnRequest r;
        r.awareness = s.awareness;
        // If the named generator is not among the kept ones, for instance because a merge dropped
        // it, the request goes out without a generator.
        if (s.generator) {
            for (const auto& [placement, e] : kept) {
                if (placement == *s.generator) {
                    r.generator = e;
                    break;
                }
            }
        }
        r.enemy = s.enemy;
        r.tier = s.tier;
        r.position = s.position;
        r.yaw = s.facing;
        r.freeze = s.freeze;
        // Index 3 is the throw state's rate, in the order save_of writes it.
        r.throw_value = std::get<3>(s.throw_state);
        r.ai = s.ai;
        r.placed = s.placed;
        const auto e = spawn_monster(world.resource_mut<MonsterLevel>(), r, world.commands());
        if (!e) {
            engine::log::warn("monsters", "sync point: no model for enemy {} tier {}", s.enemy, s.tier);
            continue;
        }
        // The spawn goes through the command queue, so the queue is run here; the lookups that
        // follow need the entity and its components to exist.
        world.apply_commands();
        if (auto* animator = world.get_mut<character::Animator>(*e))
            animator->set_clip(std::get<0>(s.clip), std::get<1>(s.clip));
        // Comes after the spawn so that the saved hit points, target, action and the rest win over
        // the values a fresh monster starts with.
        apply_to(*world.get_mut<Monster>(*e), s, slots);
    }

    // Written after the spawn loop, because each spawn is handed the level to modify and could
    // move its random source or its count; the saved values must be the final ones.
    auto& level = world.resource_mut<MonsterLevel>();
    level.tick = save.tick;
    level.rng = save.rng;
    level.created = save.created;
    level.death_sucking = save.death_sucking;

    if (auto* placed = world.get_resource_mut<generators::PlacedMonsters>()) {
        const std::vector<std::uint64_t> out = sorted(save.placed_out);
        // Assigned in both directions: a listed placement is marked out, and one missing from the
        // record is marked not out again.
        for (generators::PlacedMonster& p : placed->list) p.out = contains(out, p.placement);
    }
    return true;
}

// ---------------------------------------------------------------- the divergence test

void test_diverge(engine::World& world, std::string_view word) {
    if (word == kDivergeMonster || word == kDivergeKill) {
        // The lowest number among the monsters not dying is chosen, which makes the pick
        // independent of query order.
        std::optional<std::pair<std::uint32_t, engine::Entity>> smallest;
        world.query<const Monster>().each([&](engine::Entity e, const Monster& m) {
            if (!m.dying && (!smallest || m.number < smallest->first)) smallest = std::pair{m.number, e};
        });
        if (!smallest) return;
        Monster* first = world.get_mut<Monster>(smallest->second);
        engine::log::info("monsters", "WUX_DESYNC_AT: monster {} {}", first->number,
                          word == kDivergeKill ? "dies" : "is nudged");
        if (word == kDivergeKill) {
            first->hit_points = 0.0f;
            first->die(0, first->position);
        } else {
            // Either change alone makes this monster's record differ: one hit point less and half
            // a unit along the first axis.
            first->hit_points -= 1.0f;
            first->position[0] += 0.5f;
        }
    } else if (word == kDivergeGenerator) {
        // The generator with the lowest placement is taken, again regardless of query order. With
        // no generator standing, nothing happens.
        std::optional<std::pair<std::uint64_t, engine::Entity>> first;
        world.query<const generators::Generator>().each([&](engine::Entity e, const generators::Generator& g) {
            if (!first || g.placement < first->first) first = std::pair{g.placement, e};
        });
        if (!first) return;
        engine::log::info("monsters", "WUX_DESYNC_AT: generator {} is wrecked", first->first);
        generators::wreck(world, first->second, first->first);
    }
}

}  // namespace wux::monsters
