/*
 * Builds a level's Mechanics from its placements, object animations and node tree, and holds the
 * operations that set them off. register_movers merges the triggers of one node into one mover,
 * build adds triggers, chains, rotators, animations and sorted roots, and fire then opens the
 * gates the party has earned before the first poses are taken. start_poses derives the
 * rest-breaking poses separately, without a Mechanics. After set-up, fire and hit_switch follow
 * the same next links, and turn_on is the one step that starts a node's mover and animation.
 */
#include <algorithm>

#include <fmt/format.h>

#include "engine/log.hpp"
#include "game/mechanics/mechanics.hpp"
#include "game/party/party.hpp"
#include "game/population/population.hpp"
#include "game/quest/quest.hpp"

namespace wux::mechanics {

namespace {

constexpr std::uint32_t kTriggerClass = 5;
constexpr std::uint32_t kRotatorClass = 12;
// Stored heights count tenths: 25 becomes 2.5.
constexpr float kHeightUnit = 0.1f;
// A node that is never drawn (a marker) is not lifted at start.
constexpr std::uint32_t kNotDrawn = 0x800;
// The flag word of a bursting node.
constexpr std::uint32_t kBurstMask = 0x100f0000;
constexpr std::uint32_t kBurstWord = 0x50000;
// Realm 13 opens two gates once the quest's last level is finished.
constexpr std::uint8_t kRealmOfFinish = 13;
constexpr std::size_t kFinishedElement = 8;
constexpr std::array<std::uint8_t, 2> kFinishGates{199, 104};

// Table values of kinds 20 to 29 (24 takes the plain rule).
constexpr std::array<std::uint16_t, 10> kKindFlags{0x0010, 0x0008, 0x0012, 0x000a, 0,
                                                   0x0804, 0x0002, 0x080c, 0x0009, 0x000a};

// Yields the parameters only when the placement resolves to a trigger and really holds trigger
// parameters. kind is written only then, so callers must check the result before they use it.
std::optional<formats::PlacementParams::Trigger> trigger_params(const formats::Population& population,
                                                                const formats::Placement& p, std::uint32_t& kind) {
    const formats::ItemType* type = population.resolved_type(p);
    if (!type || type->item_class.position() != kTriggerClass) return std::nullopt;
    const formats::PlacementParams params = p.params(kTriggerClass);
    const auto* t = std::get_if<formats::PlacementParams::Trigger>(&params.value);
    if (!t) return std::nullopt;
    kind = std::uint32_t(type->subtype);
    return *t;
}

}  // namespace

// The table kinds keep only the high byte of the stored flags and take the low byte from the
// table: kind 21 with 0x0203 gives 0x0208. Some entries add high bits as well: kind 25 with 0x0100
// gives 0x0904. Any other kind keeps all its flags and gains kDefaulted, so kind 30 with 0x0003
// gives 0x000b.
std::uint16_t default_flags(std::uint32_t kind, std::uint16_t params) {
    if (kind >= 20 && kind <= 29 && kind != 24) return std::uint16_t((params & 0xff00) | kKindFlags[kind - 20]);
    return std::uint16_t(params | trigger_flags::kDefaulted);
}

// Makes one mover per node, however many triggers name it, plus the map from node to list index.
// Placements are taken whatever the number of players, so a mover can exist whose triggers build
// leaves out. Triggers without a node inside the tree make none.
std::pair<std::vector<Mover>, std::map<std::size_t, std::size_t>> register_movers(const formats::Population& population,
                                                                                  std::size_t node_count) {
    std::vector<Mover> movers;
    std::map<std::size_t, std::size_t> at;
    for (const formats::Placement& p : population.placements) {
        std::uint32_t kind = 0;
        const auto t = trigger_params(population, p, kind);
        if (!t || !t->index || *t->index >= node_count) continue;
        const std::size_t node = *t->index;
        const float first = float(t->first_height()) * kHeightUnit;
        const float second = float(t->second_height()) * kHeightUnit;
        auto found = at.find(node);
        if (found == at.end()) {
            Mover m;
            m.node = node;
            m.kind = kind;
            m.from = m.at = first;
            m.to = second;
            m.flags = std::uint8_t(default_flags(kind, t->flags()) & 0xff);
            m.extra = t->extra();
            // The index is taken before the push, when the list's size is the place the new mover
            // will get.
            at.emplace(node, movers.size());
            movers.push_back(m);
            continue;
        }
        // A later trigger of the same node only fills gaps. If the first has heights 0 and 30 and
        // the second 20 and 50, the mover runs from 2.0 to 3.0. Its flags stay those of the first
        // trigger.
        Mover& m = movers[found->second];
        // Two triggers with kinds from 27 to 29 on one node make it a kKindLiftpad mover, even
        // when both are of kind 28.
        if (kind >= 27 && kind <= 29 && m.kind >= 27 && m.kind <= 29) m.kind = 27;
        if (m.from == 0.0f) m.from = m.at = first;
        if (m.to == 0.0f) m.to = second;
        // The byte is read as signed, so 0 and anything from 128 up count as unset and give way to
        // the next trigger's value.
        if (std::int8_t(m.extra) <= 0) m.extra = t->extra();
    }
    return {std::move(movers), std::move(at)};
}

// Marks the animated nodes and everything below them. An animation without a track counts here
// too, although build makes no Animation for it.
std::set<std::size_t> animated_nodes(const std::vector<formats::ObjectAnimation>& animations, const LevelNodes& nodes) {
    std::set<std::size_t> heads;
    for (const formats::ObjectAnimation& a : animations)
        if (a.node < nodes.nodes.size()) heads.insert(a.node);
    std::set<std::size_t> out;
    for (std::size_t n = 0; n < nodes.nodes.size(); ++n)
        if (nodes.group_of(n, heads)) out.insert(n);
    return out;
}

// Turns about the node's point instead of the origin, then adds the key's translation. The flags
// say which channels the track has: without rotation bits the turn stays at rest, without
// translation bits d stays 0. For a point at x 10 and a half turn about y, the turned point is
// -10, so t is 20 and the point stays at 10.
NodePose animated_pose(formats::Vec3 point, const formats::Pose& key, std::uint16_t channels) {
    NodePose pose;
    if (channels & 0x007) {
        const formats::anim::Mat4 m = formats::anim::rotation_matrix(key.rotation, channels);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) pose.r[3 * i + j] = m[i][j];
    }
    formats::Vec3 d(0.0f);
    if (channels & 0x070) d = formats::Vec3(key.translation[0], key.translation[1], key.translation[2]);
    pose.t = d + point - pose.apply_vector(point);
    return pose;
}

// Gives each root its start pose, joins it with the roots above, then spreads it over the group's
// nodes. A node missing from the result stands at rest. Rotators play no part, as they start at
// angle 0.
std::map<std::size_t, NodePose> start_poses(const formats::Population& population, const LevelNodes& nodes) {
    const std::size_t n = nodes.nodes.size();
    const auto movers = register_movers(population, n).first;
    const std::set<std::size_t> animated = animated_nodes(population.animations, nodes);
    std::map<std::size_t, NodePose> local;
    for (const Mover& m : movers) {
        // Fading movers change no height, and an animated node is placed by its track, so neither
        // gets a lift.
        if ((m.flags & mover_flags::kFade) || animated.contains(m.node) || (nodes.nodes[m.node].kind & kNotDrawn))
            continue;
        NodePose lift;
        lift.t = formats::Vec3(0.0f, m.from, 0.0f);
        local[m.node] = lift;
    }
    for (const formats::ObjectAnimation& a : population.animations) {
        if (a.node >= n || !a.track) continue;
        local[a.node] = animated_pose(nodes.point(a.node), a.track->sample(0.0f), a.track->flags);
    }
    std::vector<std::size_t> roots;
    for (const auto& [node, pose] : local) roots.push_back(node);
    // Parents must come first, because the loop below reads a parent's finished pose from world.
    // Index order alone is not enough: node 3 under root 7 sorts as (1, 3), after (0, 7).
    std::stable_sort(roots.begin(), roots.end(), [&](std::size_t a, std::size_t b) {
        return std::pair(nodes.depth(a), a) < std::pair(nodes.depth(b), b);
    });
    const std::set<std::size_t> root_set(roots.begin(), roots.end());
    std::map<std::size_t, NodePose> world;
    for (std::size_t r : roots) {
        NodePose pose = local[r];
        if (r < nodes.parent.size() && nodes.parent[r])
            if (auto g = nodes.group_of(*nodes.parent[r], root_set))
                if (auto w = world.find(*g); w != world.end()) pose = NodePose::then(pose, w->second);
        world[r] = pose;
    }
    std::map<std::size_t, NodePose> out;
    for (std::size_t node = 0; node < n; ++node) {
        const auto r = nodes.group_of(node, root_set);
        if (!r) continue;
        const NodePose& pose = world[*r];
        if (!pose.is_rest()) out[node] = pose;
    }
    return out;
}

// The first trigger with an id keeps it, and later ones in the same gated or ungated class get 0.
// With three triggers of id 5, the second of them gated, only the third loses its id. Ids of 0 and
// above 127 are left as they are.
void clear_shared_ids(std::vector<Trigger>& triggers) {
    for (std::size_t i = 0; i < triggers.size(); ++i) {
        const std::uint8_t id = triggers[i].id;
        if (id < 1 || id > 127) continue;
        const std::uint16_t gate = triggers[i].flags & trigger_flags::kGated;
        for (std::size_t j = i + 1; j < triggers.size(); ++j)
            if (triggers[j].id == id && (triggers[j].flags & trigger_flags::kGated) == gate) triggers[j].id = 0;
    }
}

std::optional<std::size_t> camera_point(const formats::Population& population, std::uint8_t id) {
    std::optional<std::size_t> found;
    for (std::size_t i = 0; i < population.locators.size(); ++i) {
        const formats::Locator& l = population.locators[i];
        // The id is compared as a signed byte, so id 200 looks for a locator numbered -56. When
        // several match, the last one wins.
        if (l.stored_kind() == formats::Locator::kTriggerCamera && std::int16_t(l.number()) == std::int8_t(id))
            found = i;
    }
    return found;
}

// Sets the wanted state on the node's mover and the forward bit on its animation; a node may have
// either or both. Outside loading, a plain mover keeps its height and shown state here and only
// its wish changes.
void Mechanics::turn_on(std::size_t node, bool loading) {
    const bool animated_node = animated.contains(node);
    if (auto m = mover_at.find(node); m != mover_at.end()) {
        Mover& mover = movers[m->second];
        mover.want = want_bits::kTurnedOn;
        if (animated_node) {
            mover.shown = want_bits::kTurnedOn;
        } else if (loading) {
            mover.shown = want_bits::kTurnedOn;
            // At load the mover stands at its far end straight away. An animated node's mover
            // keeps its height, which local_pose ignores for it.
            mover.at = mover.to;
        }
    }
    if (animated_node) {
        std::uint32_t& w = play[node];
        // Both direction bits are cleared first, because kBackward and kForward together mean
        // kFrozen.
        w = (w & ~play_bits::kFrozen) | play_bits::kForward;
        if (loading) {
            w |= play_bits::kAtEnd;
            if (auto a = animation_at.find(node); a != animation_at.end()) {
                Animation& anim = animations[a->second];
                // The last frame is one below the count: 40 frames put the time at 39. The pose is
                // not sampled here; build does that after all firing is done.
                anim.time = anim.frames == 0 ? 0.0f : float(anim.frames - 1);
            }
        }
    }
}

void Mechanics::fire(std::uint8_t id, bool loading) {
    for (std::size_t i = 0; i < triggers.size(); ++i) {
        // Stand triggers and those marked kNotById cannot be started by id. The test covers only
        // the head of a chain; triggers further along are fired whatever their id and flags.
        if (triggers[i].id != id || (triggers[i].flags & (trigger_flags::kStand | trigger_flags::kNotById))) continue;
        std::vector<std::size_t> nodes;
        walk_chain(triggers, i, [&](Trigger& t) {
            t.flags |= trigger_flags::kFired;
            t.state = 2;
            if (t.node) nodes.push_back(*t.node);
        });
        // The nodes are turned on after the walk, when the whole chain already carries kFired and
        // state 2.
        for (std::size_t n : nodes) turn_on(n, loading);
        engine::log::debug("mechanics", "trigger {} (id {}) fired{}", triggers[i].placement, id,
                           loading ? " as the level loads" : "");
    }
}

void hit_switch(Mechanics& mechanics, std::size_t placement) {
    for (std::size_t i = 0; i < mechanics.triggers.size(); ++i) {
        if (mechanics.triggers[i].placement != placement || mechanics.triggers[i].kind != kKindAttackSwitch) continue;
        // All four hero bits are set, on the switch and on every trigger chained behind it. Only
        // the first attack switch of the placement is used.
        walk_chain(mechanics.triggers, i, [](Trigger& t) { t.touched |= want_bits::kHeroes; });
        return;
    }
}

std::vector<Switch> Mechanics::switches() const {
    std::vector<Switch> out;
    for (const Trigger& t : triggers)
        out.push_back({t.radius > 0.0f ? std::optional<float>(t.radius) : std::nullopt, t.placement, t.kind,
                       (t.flags & trigger_flags::kChained) != 0, t.kind == kKindAttackSwitch, t.state != 0});
    return out;
}

std::vector<Mechanics::Turner> Mechanics::turners() const {
    std::vector<Turner> out;
    for (const Rotator& r : rotators)
        if (r.kind == 2) out.push_back({r.placement, r.on});
    return out;
}

// The order of the steps matters: ids are settled before links and cameras use them; links, play
// bits and animations exist before anything is fired; poses come last, when firing has set heights
// and times.
Mechanics build(const formats::Population& population, std::string_view level_name, std::uint8_t players,
                const LevelNodes& nodes, const PartyGates& party) {
    Mechanics m;
    const std::size_t n = nodes.nodes.size();
    m.node_count = n;
    std::tie(m.movers, m.mover_at) = register_movers(population, n);

    for (std::size_t k = 0; k < population.placements.size(); ++k) {
        const formats::Placement& p = population.placements[k];
        if (!p.active_for(players)) continue;
        const formats::ItemType* type = population.resolved_type(p);
        if (!type) continue;
        const std::uint32_t cls = type->item_class.position();
        if (cls == kTriggerClass) {
            std::uint32_t kind = 0;
            const auto params = trigger_params(population, p, kind);
            if (!params) continue;
            Trigger t;
            // A trigger whose node lies outside the tree is kept without one, since it can still
            // have an id and be part of a chain.
            if (params->index && *params->index < n) t.node = *params->index;
            t.placement = k;
            t.kind = kind;
            t.flags = default_flags(kind, params->flags());
            const std::uint8_t r = params->radius_byte();
            // The radius is stored in half units, so 7 gives 3.5; 0 means none, and 255 stands for
            // a tiny 0.01.
            t.radius = r == 0 ? 0.0f : r == 255 ? 0.01f : float(r) * 0.5f;
            t.id = params->id();
            t.next_id = params->next_id();
            const std::optional<std::string> node_name =
                t.node ? std::optional<std::string>(nodes.nodes[*t.node].name) : std::nullopt;
            engine::log::debug(
                "mechanics", "trigger {} {:#x} flags {:#x} at [{}, {}, {}] -> node {} ({}) heights {}/{} id {} next {}",
                k, kind, t.flags, p.position.x, p.position.y, p.position.z,
                t.node ? fmt::format("Some({})", *t.node) : std::string("None"),
                node_name ? fmt::format("Some({:?})", *node_name) : std::string("None"), params->first_height(),
                params->second_height(), t.id, t.next_id);
            m.triggers.push_back(t);
        } else if (cls == kRotatorClass) {
            const formats::PlacementParams params = p.params(kRotatorClass);
            const auto* r = std::get_if<formats::PlacementParams::Rotator>(&params.value);
            if (!r || !r->index || *r->index >= n) continue;
            m.rotators.push_back({k, *r->index, std::uint32_t(type->subtype), r->p4, r->p8, 0.0f, false, false});
        }
    }

    clear_shared_ids(m.triggers);
    // Links are indices into this list, so triggers must not be reordered or removed afterwards.
    // The first other trigger with the wanted id that is not gated becomes the target; when there
    // is none, the chain ends here.
    for (std::size_t i = 0; i < m.triggers.size(); ++i) {
        Trigger& t = m.triggers[i];
        if (t.next_id == 0) continue;
        for (std::size_t j = 0; j < m.triggers.size(); ++j) {
            if (j == i || m.triggers[j].id != t.next_id || (m.triggers[j].flags & trigger_flags::kGated)) continue;
            t.next = j;
            m.triggers[j].flags |= trigger_flags::kChained;
            break;
        }
    }
    for (Trigger& t : m.triggers) t.camera = camera_point(population, t.id);

    m.animated = animated_nodes(population.animations, nodes);
    for (const formats::ObjectAnimation& a : population.animations) {
        if (a.node >= n || !a.track) continue;
        // When two animations name one node, both are kept in the list, but the map points to the
        // later one, and that one poses the node.
        m.animation_at[a.node] = m.animations.size();
        Animation anim;
        anim.track = *a.track;
        anim.node = a.node;
        anim.frames = std::uint16_t(a.frames);
        anim.burst = (nodes.nodes[a.node].kind & kBurstMask) == kBurstWord;
        m.animations.push_back(std::move(anim));
    }
    // Each mover's node starts out playing backward, animated or not. An animated node without a
    // mover has no entry until something such as turn_on adds one.
    for (const Mover& mv : m.movers) m.play[mv.node] = play_bits::kBackward;

    std::vector<std::size_t> roots;
    for (const Mover& mv : m.movers) roots.push_back(mv.node);
    for (const Rotator& r : m.rotators) roots.push_back(r.node);
    for (const Animation& a : m.animations) roots.push_back(a.node);
    // Sorting puts parents before children, as world_poses needs, and brings a node that is both
    // mover and rotator next to its duplicate, so that unique can drop it.
    std::stable_sort(roots.begin(), roots.end(), [&](std::size_t a, std::size_t b) {
        return std::pair(nodes.depth(a), a) < std::pair(nodes.depth(b), b);
    });
    roots.erase(std::unique(roots.begin(), roots.end()), roots.end());
    m.roots = roots;
    m.root_set = std::set<std::size_t>(roots.begin(), roots.end());
    // A node joins only its nearest root. Nodes of a nested group are therefore not listed under
    // the outer one; they follow it through the joined poses.
    for (std::size_t node = 0; node < n; ++node)
        if (auto r = nodes.group_of(node, m.root_set)) m.members[*r].push_back(node);
    for (std::size_t r : m.roots) m.poses[r] = {NodePose{}, NodePose{}};

    const auto realm = quest::level_of(level_name);
    if (realm && realm->first == kRealmOfFinish) {
        // One hero with the finished bit is enough for the whole party.
        const bool finished = std::any_of(party.heroes.begin(), party.heroes.end(), [](const auto& h) {
            return h.first && (h.first->finished[kFinishedElement] & 1);
        });
        if (finished) {
            for (const Trigger& t : m.triggers) {
                if (!t.node || std::find(kFinishGates.begin(), kFinishGates.end(), t.id) == kFinishGates.end())
                    continue;
                if (m.animated.contains(*t.node)) {
                    m.turn_on(*t.node, true);
                } else if (auto mv = m.mover_at.find(*t.node); mv != m.mover_at.end()) {
                    // Unlike turn_on at load, this leaves the mover's height at its start and sets
                    // only the wanted and shown states.
                    m.movers[mv->second].want = m.movers[mv->second].shown = want_bits::kTurnedOn;
                }
            }
        }
    }
    std::vector<std::uint8_t> gates;
    for (const auto& [q, runes] : party.heroes) {
        if (!q) continue;
        const auto g = q->tower_gates(runes);
        gates.insert(gates.end(), g.begin(), g.end());
    }
    // Heroes may share gates, so duplicates go before firing; the sort also makes the firing order
    // independent of the order of the heroes.
    std::sort(gates.begin(), gates.end());
    gates.erase(std::unique(gates.begin(), gates.end()), gates.end());
    for (std::uint8_t id : gates) m.fire(id, true);

    std::size_t animated_movers = 0, chained = 0;
    for (const Mover& mv : m.movers) animated_movers += m.animated.contains(mv.node) ? 1 : 0;
    for (const Trigger& t : m.triggers) chained += t.next ? 1 : 0;
    engine::log::info("mechanics", "{} triggers, {} movers ({} animated), {} rotators, {} chained, {} animated objects",
                      m.triggers.size(), m.movers.size(), animated_movers, m.rotators.size(), chained,
                      m.animations.size());

    // Sampled only now, because a gate fired above may have moved an animation's time to its last
    // frame.
    for (Animation& a : m.animations)
        a.pose = animated_pose(nodes.point(a.node), a.track.sample(a.time), a.track.flags);
    // Previous and current pose start out equal, so nothing glides into place on the first frames.
    for (const auto& [root, pose] : world_poses(m, nodes)) m.poses[root] = {pose, pose};
    return m;
}

void setup(engine::World& world) {
    const auto* population = world.get_resource<population::LevelPopulation>();
    const auto* nodes = world.get_resource<LevelNodes>();
    // Both the population and the node tree are needed; when either is absent, the present
    // mechanisms stay untouched.
    if (!population || !nodes) return;
    PartyGates gates;
    if (const auto* party = world.get_resource<party::Party>()) {
        // The gates borrow pointers to the members' quests, which build uses up within this call.
        // Without a party the list stays empty and no gate opens.
        for (const auto& [slot, member] : party->members())
            gates.heroes.emplace_back(&member->record.quest, member->record.runestone_bits());
    }
    // A hero count of 0 is raised to 1, so placements are picked as for a single player.
    world.commands().insert_resource(
        build(population->population, population->name, std::max<std::uint8_t>(population->heroes, 1), *nodes, gates));
}

}  // namespace wux::mechanics
