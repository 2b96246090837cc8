/*
 * Advances a level's mechanisms by one step of a thirtieth of a second: touches mark triggers,
 * triggers write wishes on movers, and movers, animations and rotators yield group poses, sounds,
 * camera cuts and collision switches. tick gathers the inputs from the world, run_tick does the
 * steps on plain data, and tick then sends the results and carries whoever stands on a group that
 * moved. The order of steps matters: a mover's wish must be written before move_movers reads it,
 * and play_animations sets the end flags that move_movers tests. Mechanics holds the state that
 * lasts between ticks; the thread-local lists are reused storage.
 */
#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <set>
#include <span>
#include <vector>

#include <fmt/format.h>

#include "engine/log.hpp"
#include "formats/detmath.hpp"
#include "game/audio/audio.hpp"
#include "game/critters/critters.hpp"
#include "game/effects/effects.hpp"
#include "game/items/items.hpp"
#include "game/mechanics/mechanics.hpp"
#include "game/mechanics/tick_steps.hpp"
#include "game/message_box/message_box.hpp"
#include "game/monsters/monsters.hpp"
#include "game/party/party.hpp"
#include "game/play_camera/play_camera.hpp"
#include "game/player/player.hpp"
#include "game/player_state/player_state.hpp"
#include "game/quest/quest.hpp"
#include "game/world/world.hpp"

namespace wux::mechanics {

namespace {

using formats::Vec3;
namespace tf = trigger_flags;

// Seconds of Mechanics::clock that one tick adds.
constexpr float kTick = 1.0f / 30.0f;
// Trigger timers count in fields, two to a tick, so at 30 ticks a second 60 fields are one second.
constexpr float kFieldsPerTick = 2.0f;
// In fields: at two a tick it runs out after 60 ticks, or two seconds.
constexpr float kTimedHold = 120.0f;
constexpr float kFieldsPerMember = 60.0f;
// In seconds of Mechanics::clock, unlike the field counts above: about 300 ticks between two
// showings of the same need.
constexpr float kNeedRepeat = 10.0f;
constexpr std::uint8_t kLastCrystalNeed = 99;
constexpr std::uint8_t kFirstGargoyleNeed = 101;
// Camera cuts whose fields left lie here hold the node animations.
constexpr float kCutHoldLow = 11.0f;
constexpr float kCutHoldHigh = 99999.0f;
// The farthest a mover travels in one tick, which makes 4 units a second. A stretch of 1 unit
// takes eight ticks: seven full steps to about 0.933, then the rest.
constexpr float kMoverStep = 4.0f / 30.0f;
constexpr float kArrived = 0.001f;
constexpr std::int32_t kFadeStep = 16;
// A fade at or above this puts the node in the hidden set. Fifteen steps of 16 from 0 give 240,
// which is still shown as a fade.
constexpr std::int32_t kFadeHidden = 248;
constexpr std::uint8_t kSoundVolume = 224;
constexpr std::string_view kMoverChannel = "mover";
constexpr std::string_view kRotatorChannel = "rotator";
constexpr std::size_t kMaxRealm = 11;

// This table and the three after it are indexed by realm, 0 to kMaxRealm, hence twelve entries. An
// empty name means the realm has no such sound.
constexpr std::array<std::string_view, 12> kTrap{"",        "S_TRAPA", "", "S_TRAPC", "S_TRAPD", "S_TRAPE",
                                                 "S_TRAPF", "S_TRAPG", "", "S_TRAPI", "S_TRAPJ", "S_TRAPK"};
constexpr std::array<std::string_view, 12> kTable12{"", "", "", "S_QUAKEC", "", "", "", "", "", "", "", "S_ELVCNNK"};
constexpr std::array<std::string_view, 12> kOpening{"", "S_BRIDOPA", "",          "S_BRIDOPC", "S_BRIDOPD", "",
                                                    "", "",          "S_BRIDOPH", "S_BRIDOPI", "",          ""};
constexpr std::array<std::string_view, 12> kClosing{"", "S_BRIDCLA", "",          "S_BRIDCLC", "S_BRIDCLD", "",
                                                    "", "",          "S_BRIDCLH", "S_BRIDCLI", "",          ""};
// Indexed by a mover's extra, 0 to 5. A leading star marks a name that takes neither the level's
// letter nor its suffix; mover_loop strips it.
constexpr std::array<std::string_view, 6> kLoopSets{"MET", "ROPE", "CHAIN", "ICE", "STONE", "*ROCK"};

// A realm past the table gives an empty name, which callers treat like an empty entry: no sound.
std::string_view realm_sound(const std::array<std::string_view, 12>& table, std::uint32_t realm) {
    return realm <= kMaxRealm ? table[realm] : std::string_view();
}

// Compares exactly, without a tolerance, so that even the smallest step of a slow group counts as
// movement in carried_by and its riders don't lag behind.
bool equal(const NodePose& a, const NodePose& b) {
    for (int i = 0; i < 9; ++i)
        if (!(a.r[i] == b.r[i])) return false;
    return a.t.x == b.t.x && a.t.y == b.t.y && a.t.z == b.t.z;
}

}  // namespace

// Realms 9 and 11 name an item bank of their own for the effect; any other realm gets the plain
// explosion with no bank given.
BurstLook burst_effect(std::uint32_t realm) {
    if (realm == 9) return {"WORLD_EXP", "ITEMS/levelI", 1.0f, 0x800, 50.0f, 6.0f};
    if (realm == 11) return {"WORLD_EXP", "ITEMS/levelK", 1.0f, 0x800, 50.0f, 6.0f};
    return {"EXPLOSION", std::nullopt, 1.5f, 0x21, 50.0f, 5.0f};
}

// Gives the loop's name and the name of its stopping sound. The index is not checked here, so the
// caller must pass an extra of 0 to 5. Extra 0 with letter A and suffix B gives S_ELVMETAB and
// S_ELVMETSTPAB; extra 5 gives S_ROCKROTATE and S_ROCKSTOP whatever the letter.
std::pair<std::string, std::string> mover_loop(std::uint8_t extra, char letter, std::string_view suffix) {
    const std::string_view name = kLoopSets[extra];
    if (name.front() == '*') {
        const std::string_view rest = name.substr(1);
        return {fmt::format("S_{}ROTATE", rest), fmt::format("S_{}STOP", rest)};
    }
    return {fmt::format("S_ELV{}{}{}", name, letter, suffix), fmt::format("S_ELV{}STP{}{}", name, letter, suffix)};
}

// The angle, from the x axis towards the z axis, to which the pose turns the x axis: a pose that
// takes (1, 0, 0) to (0, 0, 1) gives a quarter turn. Facings run the other way round, so callers
// subtract it.
float turn_of(const NodePose& d) {
    const Vec3 v = d.apply_vector(Vec3(1.0f, 0.0f, 0.0f));
    return Det::datan2(v.z, v.x);
}

// ---- steps 2, 3, 5, 6

void stand_rule(Mechanics& m, const LevelNodes& nodes, const items::LevelItems& items) {
    // Done once in a level, as the flag is part of the saved state. While no item is present the
    // flag stays unset and the next tick tries again, since the rule reads the items' floor nodes.
    if (m.stand_rule) return;
    if (std::none_of(items.items.begin(), items.items.end(), [](const items::Item& i) { return !i.gone; })) return;
    for (Trigger& t : m.triggers) {
        if (!(t.flags & tf::kFired)) continue;
        const items::Item* item = items.find(t.placement);
        if (!item || !item->floor || !t.node) continue;
        // The trigger's item may rest on the trigger's node itself or on a direct child of it.
        // Either way the trigger then asks heroes to stand on that node, which evaluate_triggers
        // enforces.
        const std::size_t n = *item->floor;
        const bool under = n < nodes.parent.size() && nodes.parent[n] == t.node;
        if (n == *t.node || under) t.flags |= tf::kStand;
    }
    m.stand_rule = true;
}

// Whether the hero, where it stands, touches the shape; only the answer counts.
bool touches_item(const items::Shape& shape, const TouchingHero& h) {
    // The start and the end of the movement are the same point, so this asks about a hero at rest.
    // The copy is there for the call alone and is dropped afterwards.
    const items::Vec3 at{h.position.x, h.position.y, h.position.z};
    items::Vec3 place = at;
    return items::contact(shape, true, place, at, h.radius, h.half_height).has_value();
}

// Adds the heroes' bits to the triggers they touch; evaluate_triggers reads and clears them later
// in the tick. Bits are or-ed in, so several heroes on one trigger add up: slots 0 and 2 give
// 0x05.
void touches(Mechanics& m, const items::LevelItems& items, std::span<const TouchingHero> heroes) {
    for (const TouchingHero& h : heroes) {
        for (std::size_t i = 0; i < m.triggers.size(); ++i) {
            const Trigger& t = m.triggers[i];
            // A chained trigger gets its touch from the head of its chain, not from its own shape.
            if ((t.flags & tf::kChained) || t.kind == kKindAttackSwitch) continue;
            const items::Item* item = items.find(t.placement);
            if (!item || !item->free()) continue;
            items::Shape shape = items.view_of(*item).shape;
            // A radius given by the trigger replaces the item's shape with a cylinder of that
            // radius; the doubling for a liftpad applies only without one. The shape is a local
            // copy, so the item keeps its own.
            if (t.radius > 0.0f) {
                shape.kind = items::Shape::kCylinder;
                shape.radius = t.radius;
            } else if (t.kind == kKindLiftpad) {
                shape.radius *= 2.0f;
            }
            if (!touches_item(shape, h)) continue;
            // A gated trigger keeps the touch to itself for now: its chain must not react before
            // evaluate_triggers has checked the party's need. Without a gate the whole chain is
            // touched at once.
            if (t.flags & tf::kGated)
                m.triggers[i].touched |= h.bit;
            else
                walk_chain(m.triggers, i, [&](Trigger& c) { c.touched |= h.bit; });
        }
        for (Rotator& r : m.rotators) {
            // A rotator of kind 2 is started by touch, and nothing in this step turns it off
            // again. turn_rotators then runs it up to its limit.
            if (r.kind != 2 || r.on) continue;
            const items::Item* item = items.find(r.placement);
            if (item && touches_item(items.view_of(*item).shape, h)) r.on = true;
        }
    }
}

// Handles each trigger in list order: gate, timer, standing rule, whole-party rule, then the wish
// of its mover and its own state, and last the effects of switching on. The filters come first
// because everything after them trusts the touched bits that are left.
void evaluate_triggers(Mechanics& m, const TickContext& c, TickOutput& out) {
    for (std::size_t i = 0; i < m.triggers.size(); ++i) {
        Trigger& t = m.triggers[i];
        if (t.flags & tf::kGated) {
            if (t.touched != 0) {
                const std::uint8_t need = t.id;
                bool pass = false;
                std::optional<std::pair<std::string, std::int32_t>> message;
                // Needs below 100 ask for crystals; the rest ask for a gargoyle, counted from 101
                // and clamped to three. Need 102 gives index 1. Need 100 is tested as index 0 and
                // 150 as index 2, but neither has a message.
                if (need < 100) {
                    pass = c.party_passes([&](const quest::Quest& q) { return q.crystals_open(need); });
                    message = std::pair{std::string("NEEDCRYSTALS"), std::int32_t(need)};
                } else {
                    const std::size_t index = std::size_t(std::clamp<int>(int(need) - kFirstGargoyleNeed, 0, 2));
                    pass = c.party_passes([&](const quest::Quest& q) { return q.gargoyle_open(index); });
                    if (need >= kFirstGargoyleNeed && need <= kFirstGargoyleNeed + 2)
                        message = std::pair{std::string("NEEDGARGITEMS"), std::int32_t(need - kFirstGargoyleNeed)};
                }
                (void)kLastCrystalNeed;
                // A failed gate wipes the touch, so neither this trigger nor its chain reacts. The
                // message is held back by need, not by trigger: two gates with the same need share
                // one waiting time.
                if (!pass) {
                    const auto again = m.need_again.find(need);
                    if (message && (again == m.need_again.end() || m.clock >= again->second)) {
                        out.messages.push_back(
                            message_box::ShowMessage::one(message->first, std::uint64_t(std::max(message->second, 0))));
                        m.need_again[need] = m.clock + kNeedRepeat;
                    }
                    t.touched = 0;
                }
            }
            const std::uint8_t touched = t.touched;
            // The chain is overwritten, not or-ed, so an untouched or refused gate also clears its
            // members. The value is copied first because the walk writes to the same list of
            // triggers.
            walk_chain(m.triggers, i, [&](Trigger& c2) { c2.touched = touched; });
        }
        if (t.timer > 0.0f) t.timer -= kFieldsPerTick;
        // Low bits stay only for heroes whose ground is the trigger's node or a direct child of
        // it; touching the shape from beside it is not enough. The high bits are not heroes and
        // pass through.
        if ((t.flags & tf::kStand) && t.touched != 0) {
            std::uint8_t keep = t.touched & 0xf0;
            if (t.node && !c.heroes.empty()) {
                for (const TouchingHero& h : c.heroes) {
                    if (!h.ground) continue;
                    const std::size_t g = *h.ground;
                    const bool on = g == *t.node || (g < c.nodes->parent.size() && c.nodes->parent[g] == t.node);
                    if (on) keep |= std::uint8_t(t.touched & h.bit & 0x0f);
                }
            }
            t.touched = keep;
        }
        // All or nothing: with a party mask of 0x07, a touch of 0x03 becomes 0. This must follow
        // the standing rule, so that a hero who touches without standing holds back the whole
        // trigger.
        if ((t.flags & tf::kFired) && t.touched != c.party_mask) t.touched = 0;

        // Kept for the test further down that finds a trigger switching on in this tick.
        const std::uint8_t prev = t.state;
        const std::uint8_t touched = t.touched;
        Mover* mover = nullptr;
        if (t.node)
            if (auto mv = m.mover_at.find(*t.node); mv != m.mover_at.end()) mover = &m.movers[mv->second];
        if (mover) {
            std::uint8_t& want = mover->want;
            // Turns the mover off only when the on bit is its sole high bit, so a mover still
            // under way is left alone. Untouched, the trigger mirrors the mover: state 2 once it
            // is off, whoever turned it off.
            if (t.flags & tf::kOffSwitch) {
                if (touched) {
                    if ((want & 0xf0) == want_bits::kOn) want &= 0x0f;
                    t.state = 2;
                } else {
                    t.state = (want & want_bits::kOn) ? 0 : 2;
                }
            } else if (t.flags & tf::kOnSwitch) {
                // The mirror image of the off switch: it acts only on a wish without any high
                // bits, and its state follows the on bit.
                if (touched) {
                    if (want <= 0x0f) want |= want_bits::kOn;
                    t.state = 2;
                } else {
                    t.state = (want & want_bits::kOn) ? 2 : 0;
                }
            } else if (t.flags & tf::kTimed) {
                // Each new touch flips the mover. Under a steady touch the timer is set back to
                // 120 every tick, so it can't fall below 1 and flip again; after release it has to
                // run down first, 60 ticks from the last touch.
                if (!touched) {
                    t.state = 0;
                    // With this flag the wait after release depends on the party instead: 0 for a
                    // lone member, who can flip again at once, and 120 fields for three.
                    if (t.flags & tf::kHoldTimer)
                        t.timer = c.party_size == 0 ? 0.0f : float(c.party_size - 1) * kFieldsPerMember;
                } else if (want & want_bits::kMoving) {
                    t.timer = kTimedHold;
                    t.state = 2;
                } else {
                    // New heroes are noted in the wish without touching the on bit; the line below
                    // alone flips it. With a wish of 0, hero bit 1 and the timer at 0, the result
                    // is the on bit plus 1.
                    if ((touched & ~want & 0x0f) || (touched & 0xf0)) want = std::uint8_t((want & 0xe0) | touched);
                    if (t.timer < 1.0f) want = std::uint8_t(((want & 0xf0) ^ want_bits::kOn) | touched);
                    t.timer = kTimedHold;
                    t.state = 2;
                }
            } else if (touched) {
                // A plain trigger holds the mover on for as long as it is touched. It need not
                // turn it off: move_movers clears the wish of a mover that doesn't latch, so
                // without a new touch the mover heads back.
                want = std::uint8_t(touched | want_bits::kOn);
                t.state = 2;
            } else {
                t.state = (want & want_bits::kOn) ? 2 : 0;
            }
        } else if (t.flags & tf::kTimed) {
            t.state = touched ? 2 : 0;
        } else if (touched) {
            // Without a mover and without the timed flag, nothing here sets the state back to 0,
            // so such a trigger has its switching-on effects once.
            t.state = 2;
        }

        // Only the step from 0 to another state counts, so a held trigger shakes the camera once
        // and not on every tick.
        if (prev == 0 && t.state != 0) {
            engine::log::debug("mechanics", "trigger {} (subtype {:#x}) on{}", t.placement, t.kind,
                               t.camera ? ", with a camera cut" : "");
            if (t.flags & tf::kShake) out.shakes.push_back(play_camera::Shake{0.1f, 0, 0.0f, 180.0f, 100});
            // The state can also rise because another trigger worked the same mover. The camera
            // cut asks for a touch as well, so it isn't started by that.
            if (touched && t.camera) {
                out.cuts.push_back(
                    play_camera::StartCut{*t.camera, std::nullopt, 30.0f, 0.0f,
                                          t.node ? std::optional<std::uint64_t>(*t.node) : std::nullopt});
            }
            if (t.flags & tf::WAKE) m.wake_calls.push_back(t.placement);
        }
        // Hero bits last one tick and are set anew by touches. High bits outlive them by one: 0x13
        // becomes 0x10, and 0x10 becomes 0. A gated trigger keeps its touch here, so an opened
        // gate goes on feeding its chain.
        if (!(t.flags & (tf::kGated | tf::kKeepTouch))) t.touched = (t.touched & 0x0f) ? (t.touched & 0xf0) : 0;
    }
}

// Actions 1 and 3 are the ways into states 2 and 0, and actions 2 and 0 are the rests. A change of
// state starts the way; once that is done, the rest with the state's own number follows. Models
// with fewer than four actions lack this cycle and are left out.
void animate_trigger_models(Mechanics& m, items::LevelItems& items) {
    for (Trigger& t : m.triggers) {
        items::Item* item = items.find(t.placement);
        if (!item || items.view_of(*item).actions < 4) continue;
        if (t.state != t.last_state) {
            t.last_state = t.state;
            items.play(t.placement, t.state == 2 ? 1 : 3);
        } else if (item->done && (item->action == 1 || item->action == 3)) {
            items.play(t.placement, t.last_state);
            items.set_state(t.placement, t.last_state);
        }
    }
}

// ---- step 7

void play_animations(Mechanics& m, const TickContext& c, TickOutput& out) {
    // During such a cut nothing is sampled or advanced: times, poses and play words all stay as
    // they were, and the animations go on from there afterwards.
    if (c.cut_fields && *c.cut_fields >= kCutHoldLow && *c.cut_fields <= kCutHoldHigh) return;
    const BurstLook look = burst_effect(c.realm);
    namespace pb = play_bits;
    for (Animation& a : m.animations) {
        std::uint32_t& w = m.play[a.node];
        // The whole mask is compared, so part of its bits is not enough to freeze. A frozen node
        // keeps its last pose and its end flags.
        if ((w & pb::kFrozen) == pb::kFrozen) {
            w &= ~pb::kMoving;
            continue;
        }
        // The pose is sampled before the time advances, so the tick shows the frame it began with,
        // and a burst below uses that pose as well.
        const Vec3 p = c.nodes->point(a.node);
        const formats::Pose key = a.track.sample(a.time);
        a.pose = animated_pose(p, key, a.track.flags);
        a.scale = (a.track.flags & 0x700) ? std::optional<Vec3>(Vec3(key.scale[0], key.scale[1], key.scale[2]))
                                          : std::nullopt;
        // End flags are taken away and set again on each advance that reaches an end. A node
        // resting at its end therefore keeps showing the flag, while one that has turned round
        // loses it.
        const std::uint32_t cleared = w & ~(pb::kMoving | pb::kAtEnd | pb::kAtStart);
        if (w & pb::kBackward) {
            w = cleared | pb::kMoving;
            a.time -= 1.0f;
            if (a.time < 0.0f) {
                a.time = 0.0f;
                w = cleared | pb::kAtStart;
            }
            continue;
        }
        // Stopped time holds only the animations that loop freely. Those driven forwards pass this
        // test, and those driven backwards were dealt with above.
        if (c.time_stopped && !(w & pb::kForward)) continue;
        const std::uint32_t advanced = (cleared & ~pb::kBackward) | pb::kMoving;
        w = advanced;
        // Zero frames are treated apart, as the subtraction could wrap round in an unsigned count.
        // With 30 frames the last is 29.
        const float last = a.frames == 0 ? 0.0f : float(a.frames - 1);
        a.time += 1.0f;
        std::optional<Vec3> burst_at;
        if (std::floor(a.time) >= last) {
            if (w & pb::kForward) {
                a.time = last;
                w = (advanced & ~pb::kMoving) | pb::kAtEnd;
            } else {
                // A looping animation starts over. If it bursts, burst_done is set for the place
                // it reached, and move_movers hides the node in the same tick. On the next tick
                // the time is 1, below 2, so the flag clears and the node is seen again at its
                // start.
                a.time = 0.0f;
                if (a.burst && !a.burst_done) {
                    a.burst_done = true;
                    burst_at = a.pose.apply(p);
                } else if (a.burst_done) {
                    // Too few frames to pass frame 2: the burst shown on the last
                    // wrap ends now, as it would on the next advance of a longer one.
                    // Otherwise the flag never clears: the group would stay hidden
                    // for the rest of the level and never burst again.
                    a.burst_done = false;
                }
                w = advanced | pb::kAtEnd;
            }
        } else if (a.time < 2.0f && a.burst_done) {
            a.burst_done = false;
        }
        if (burst_at) {
            engine::log::debug("mechanics", "animated node {} bursts at [{}, {}, {}]", a.node, burst_at->x, burst_at->y,
                               burst_at->z);
            out.bursts.push_back(effects::WorldBurst{look.name,
                                                     look.bank,
                                                     {burst_at->x, burst_at->y, burst_at->z},
                                                     look.scale,
                                                     look.flags,
                                                     look.strength,
                                                     look.reach});
            if (c.realm == 9) {
                audio::PlaySoundAt s =
                    audio::PlaySoundAt::panned("S_MINECAREXPLO", {burst_at->x, burst_at->y, burst_at->z}, 127);
                s.fade = true;
                out.sounds.push_back(std::move(s));
            }
        }
    }
}

// ---- steps 8, 9

// The level's hidden set takes this tick's sorted list in place. The nodes it
// drops are kept for the nodes it gains, so that a fade allocates nothing once
// the spares have grown.
namespace {
// The list must be sorted, as membership is found by binary search. The next position is taken
// before extract, which makes the iterator to the taken element invalid.
void set_hidden(std::set<std::size_t>& set, const std::vector<std::size_t>& sorted) {
    thread_local std::vector<std::set<std::size_t>::node_type> spare;
    for (auto it = set.begin(); it != set.end();) {
        const auto next = std::next(it);
        if (!std::binary_search(sorted.begin(), sorted.end(), *it)) spare.push_back(set.extract(it));
        it = next;
    }
    for (const std::size_t n : sorted) {
        if (set.contains(n)) continue;
        if (spare.empty()) {
            set.insert(n);
            continue;
        }
        auto node = std::move(spare.back());
        spare.pop_back();
        node.value() = n;
        set.insert(std::move(node));
    }
}
}  // namespace

// Moves each mover by one step towards its wish and lists what is hidden or faded. Its want bits
// come in from evaluate_triggers and go out cleared or kept, depending on the mover's flags.
// Sounds are chosen by comparing this tick's wish with the last one.
void move_movers(Mechanics& m, const TickContext& c, TickSounds& sounds, formats::LevelCollision* collision) {
    // This tick's hidden nodes and fades, listed first: the level's sets are
    // written only when they change, so a steady tick allocates nothing.
    thread_local std::vector<std::size_t> hidden;
    thread_local std::vector<std::pair<std::size_t, float>> fades;
    hidden.clear();
    fades.clear();
    namespace mf = mover_flags;
    namespace wb = want_bits;
    for (Mover& mv : m.movers) {
        // Only a hero standing on this very node counts as a rider; a child node does not.
        const bool riding =
            std::any_of(c.heroes.begin(), c.heroes.end(), [&](const TouchingHero& h) { return h.ground == mv.node; });
        std::uint8_t st = mv.want;
        // shown holds the wish as it was when the last tick got here, which gives the sound tests
        // their edges. It must be replaced before the movement below changes the bits.
        const std::uint8_t prev = mv.shown;
        mv.shown = st;
        // Read as signed, an extra of 128 or more is negative and makes the mover silent.
        if (std::int8_t(mv.extra) >= 0) {
            if (mv.kind == 20 || mv.kind == 22) {
                if (((prev ^ st) & wb::kOn) && c.realm <= kMaxRealm) {
                    const std::string_view s = realm_sound((st & wb::kOn) ? kOpening : kClosing, c.realm);
                    if (!s.empty()) sounds.one_shots.emplace_back(mv.node, std::string(s));
                }
            } else if (mv.extra <= 5) {
                // Names are made only for a mover that moves or has just stopped.
                const bool start = (st & wb::kMoving) && !sounds.mover_loop;
                // The stopping sound is meant for the loop that was heard: its name must match the
                // one write_sounds kept from the last tick. One loop is heard at a time, and the
                // first moving mover in the list takes it.
                const bool stopped = !(st & wb::kMoving) && (prev & wb::kMoving) && m.loop_sound;
                if (start || stopped) {
                    auto [loop, stop] = mover_loop(mv.extra, c.letter, c.suffix);
                    if (start)
                        sounds.mover_loop = std::pair{std::move(loop), mv.node};
                    else if (m.loop_sound == loop)
                        sounds.one_shots.emplace_back(mv.node, std::move(stop));
                }
            } else if (mv.extra == 11) {
                if (c.realm <= kMaxRealm && c.realm != 0 && c.realm != 2 && c.realm != 8 && (st & wb::kOn) &&
                    !(prev & wb::kOn))
                    sounds.one_shots.emplace_back(mv.node, std::string(kTrap[c.realm]));
            } else if (mv.extra >= 12 && mv.extra <= 14) {
                // These sound at both ends of a movement, when it starts and when it stops,
                // whereas the trap sound above comes only on switching on.
                if (c.realm <= kMaxRealm && ((prev ^ st) & wb::kMoving)) {
                    const auto& table = mv.extra == 12 ? kTable12 : mv.extra == 13 ? kOpening : kClosing;
                    const std::string_view s = realm_sound(table, c.realm);
                    if (!s.empty()) sounds.one_shots.emplace_back(mv.node, std::string(s));
                }
            }
        }

        bool moving = false;
        std::uint8_t value = 0;
        if (m.animated.contains(mv.node) && !(mv.flags & mf::kFade)) {
            auto it = m.play.try_emplace(mv.node, play_bits::kBackward).first;
            std::uint32_t& w = it->second;
            // A hero on the node stops it unless the mover carries riders. The early continue
            // skips the clearing of the wish at the end of the loop, so the mover still knows its
            // direction when the hero steps off.
            if (riding && !(mv.flags & mf::kRidesOn)) {
                w |= play_bits::kFrozen;
                st &= ~wb::kMoving;
                mv.want = st;
                if (collision) collision->set_disable(mv.node, 0);
                continue;
            }
            if (!(mv.flags & mf::kReturn)) {
                w = (w & ~play_bits::kFrozen) | ((st & wb::kOn) ? play_bits::kForward : play_bits::kBackward);
                // play_animations set the end flags earlier in this tick, for the direction it
                // then had. After a turn round the flag belongs to the other end, so the mover
                // counts as moving at once.
                const bool arrived = ((w & play_bits::kBackward) && (w & play_bits::kAtStart)) ||
                                     ((w & play_bits::kForward) && (w & play_bits::kAtEnd));
                moving = !arrived;
            } else if (st & wb::kHeroes) {
                st |= wb::kMoving | wb::kOn;
                w &= ~play_bits::kFrozen;
                moving = true;
            } else if (w & play_bits::kAtEnd) {
                st &= 0xc0;
                w |= play_bits::kFrozen;
                moving = false;
            } else {
                moving = true;
            }
        } else if (mv.flags & mf::kFade) {
            const bool out = (mv.flags & mf::kReturn) ? (st & 0x2f) != 0 : (st & wb::kHeroes) == 0;
            const std::int32_t before = mv.fade;
            if (out) {
                mv.fade = std::min(mv.fade + kFadeStep, kFadeFull);
                // This value takes effect when the fade has ended. While the fade is still
                // running, the common code below replaces it with 1, unless the mover carries
                // riders.
                value = 255;
            } else {
                mv.fade = std::max(mv.fade - kFadeStep, 0);
            }
            if (mv.fade >= kFadeHidden) hidden.push_back(mv.node);
            fades.emplace_back(mv.node, float(mv.fade) / 255.0f);
            moving = mv.fade != before && mv.fade < kFadeHidden;
        } else if (riding && !(mv.flags & mf::kRidesOn)) {
            moving = false;
        } else {
            const float target = (st & wb::kOn) ? mv.to : mv.from;
            const float d = target - mv.at;
            // The tolerance absorbs rounding left by the steps. With kReturn, arriving flips the
            // on bit and so picks the other end as the next target; if the mover also latches, it
            // goes back and forth by itself.
            if (d >= -kArrived && d <= kArrived) {
                if (mv.flags & mf::kReturn) {
                    st ^= wb::kOn;
                    mv.at += d;
                    moving = true;
                } else {
                    if (st & wb::kMoving) engine::log::debug("mechanics", "mover {} arrived at {:.2f}", mv.node, mv.at);
                    moving = false;
                }
            } else {
                mv.at += std::clamp(d, -kMoverStep, kMoverStep);
                moving = true;
            }
        }
        if (moving) {
            st |= wb::kMoving;
            if (!(mv.flags & mf::kRidesOn)) value = 1;
        } else {
            st &= ~wb::kMoving;
        }
        // A mover that doesn't latch forgets its wish and needs a trigger to renew it next tick,
        // or it heads for its off end. A ridden fading mover keeps it, so the floor under a hero
        // is not faded by a lost wish.
        mv.want = ((mv.flags & mf::kLatching) || ((mv.flags & mf::kFade) && riding)) ? st : 0;
        if (collision) collision->set_disable(mv.node, value);
    }
    // Nodes that have just burst are hidden until play_animations clears the flag.
    for (const Animation& a : m.animations)
        if (a.burst_done) hidden.push_back(a.node);
    // Sorted and without duplicates, as a node can be listed by both a mover and an animation. The
    // comparison with the ordered set and the search in set_hidden rely on it.
    std::sort(hidden.begin(), hidden.end());
    hidden.erase(std::unique(hidden.begin(), hidden.end()), hidden.end());
    if (!std::equal(hidden.begin(), hidden.end(), m.hidden.begin(), m.hidden.end())) set_hidden(m.hidden, hidden);
    // A node's last fade holds, as a map written in mover order keeps it.
    // An insertion sort keeps equal nodes in mover order without the buffer
    // std::stable_sort takes.
    for (std::size_t i = 1; i < fades.size(); ++i)
        for (std::size_t j = i; j > 0 && fades[j].first < fades[j - 1].first; --j) std::swap(fades[j], fades[j - 1]);
    // Packs the sorted list in place; of equal nodes the later one overwrites the earlier. Fades
    // of (4, 0.2), (4, 0.6), (7, 1.0) become (4, 0.6), (7, 1.0).
    std::size_t kept = 0;
    for (std::size_t i = 0; i < fades.size(); ++i) {
        if (kept > 0 && fades[kept - 1].first == fades[i].first)
            fades[kept - 1] = fades[i];
        else
            fades[kept++] = fades[i];
    }
    fades.resize(kept);
    // Given both ends of both ranges, this also fails on different lengths, so the loop below
    // can't run past the map's end.
    const bool same_nodes = std::equal(fades.begin(), fades.end(), m.fades.begin(), m.fades.end(),
                                       [](const auto& a, const auto& b) { return a.first == b.first; });
    if (same_nodes) {
        auto it = m.fades.begin();
        for (const auto& f : fades) (it++)->second = f.second;
    } else {
        m.fades = std::map<std::size_t, float>(fades.begin(), fades.end());
    }
}

// Kind 0 turns without end and silently; kind 2 turns once after a touch, up to its limit. If
// several of kind 2 turn together, the last in the list gives the loop its place.
void turn_rotators(Mechanics& m, const TickContext& c, TickSounds& sounds) {
    const bool realm_sounds = c.realm == 1 || c.realm == 9;
    const std::string_view loop = c.realm == 1 ? "S_ROCKROTATE" : "S_METLROTATE";
    const std::string_view stop = c.realm == 1 ? "S_ROCKSTOP" : "S_METLROTATESTO";
    std::optional<std::size_t> turning;
    for (Rotator& r : m.rotators) {
        if (r.kind == 0) {
            r.angle += 2.0f * r.speed;
        } else if (r.kind == 2 && r.on && !r.done) {
            r.angle += 2.0f * r.speed;
            if (std::fabs(r.angle) >= std::fabs(r.limit)) {
                // The angle stops exactly at the limit's size but keeps its own sign: with a limit
                // of 1.5, an angle of -1.6 becomes -1.5. Without this, the resting place would
                // depend on the size of the step.
                r.angle = std::copysign(std::fabs(r.limit), r.angle);
                r.done = true;
                if (realm_sounds) sounds.one_shots.emplace_back(r.node, std::string(stop));
            } else {
                turning = r.node;
            }
        }
    }
    if (turning && realm_sounds) sounds.rotator_loop = std::pair{std::string(loop), *turning};
}

// ---- steps 10, 11

void shift_poses(Mechanics& m, const LevelNodes& nodes) {
    // Must run after movers and rotators have their new values, and before sounds, collision and
    // riders read the poses.
    shift_world_poses(m, nodes);
    // Entries that stay are written over, so a steady tick allocates nothing.
    std::erase_if(m.scales, [&](const auto& entry) {
        return std::none_of(m.animations.begin(), m.animations.end(),
                            [&](const Animation& a) { return a.scale && a.node == entry.first; });
    });
    for (const Animation& a : m.animations)
        if (a.scale) m.scales[a.node] = {*a.scale, nodes.point(a.node)};
}

// Poses are stored as a pair of last and present; this gives the present one, or null for a root
// without any.
const NodePose* world_pose(const Mechanics& m, std::size_t root) {
    const auto it = m.poses.find(root);
    return it == m.poses.end() ? nullptr : &it->second.second;
}

// The node's own point is its place at rest. If it belongs to a moving group, the group's present
// pose takes it to where it is now.
std::array<float, 3> sound_point(const LevelNodes& nodes, const Mechanics& m, std::size_t node) {
    Vec3 p = nodes.point(node);
    if (auto r = nodes.group_of(node, m.root_set))
        if (const NodePose* w = world_pose(m, *r)) p = w->apply(p);
    return {p.x, p.y, p.z};
}

// Runs after shift_poses, so sounds come from the new places. The names are moved out of the
// one-shot list, which is of no use after this until run_tick clears it.
void write_sounds(Mechanics& m, const LevelNodes& nodes, TickSounds& sounds, TickOutput& out) {
    for (auto& [node, name] : sounds.one_shots)
        out.sounds.push_back(audio::PlaySoundAt::panned(std::move(name), sound_point(nodes, m, node), kSoundVolume));
    // Remembered for the next tick, where move_movers needs it to decide whether a stopping mover
    // was the one heard.
    m.loop_sound = sounds.mover_loop ? std::optional<std::string>(sounds.mover_loop->first) : std::nullopt;
    // Both channels get a message on every tick, a loop or a stop, so a loop ends by itself in the
    // first tick that nobody asks for it.
    const auto loop = [&](const std::optional<std::pair<std::string, std::size_t>>& l, std::string_view channel) {
        if (l)
            out.loops.push_back(
                audio::LoopSoundAt::at_place(l->first, sound_point(nodes, m, l->second), channel, kSoundVolume));
        else
            out.loops.push_back(audio::LoopSoundAt::stop(channel));
    };
    loop(sounds.mover_loop, kMoverChannel);
    loop(sounds.rotator_loop, kRotatorChannel);
}

namespace {

// Members of a group share the pose of their root, so collision follows what is drawn.
void pose_collision(const Mechanics& m, formats::LevelCollision& collision) {
    for (const auto& [root, list] : m.members) {
        const NodePose* w = world_pose(m, root);
        if (!w) continue;
        for (std::size_t node : list) collision.set_pose(node, *w);
    }
}

}  // namespace

// The movement of the node's group in this tick, as a step from its last to its present pose.
// Empty for a node outside any moving group or one whose group stood still, so callers can leave
// the rider untouched.
std::optional<NodePose> carried_by(const Mechanics& m, const LevelNodes& nodes, std::size_t node) {
    const auto root = nodes.group_of(node, m.root_set);
    if (!root) return std::nullopt;
    const auto it = m.poses.find(*root);
    if (it == m.poses.end() || equal(it->second.first, it->second.second)) return std::nullopt;
    return NodePose::delta_to(it->second.first, it->second.second);
}

TickOutput run_tick(Mechanics& m, const TickContext& c, items::LevelItems& items, formats::LevelCollision* collision) {
    TickOutput out;
    run_tick(m, c, items, collision, out);
    return out;
}

// Empties the output itself, so a caller can pass the same one tick after tick and keep its
// storage. Without a collision the mechanisms still run; only switches and collision poses are
// skipped.
void run_tick(Mechanics& m, const TickContext& c, items::LevelItems& items, formats::LevelCollision* collision,
              TickOutput& out) {
    out.shakes.clear();
    out.cuts.clear();
    out.messages.clear();
    out.bursts.clear();
    out.sounds.clear();
    out.loops.clear();
    out.item_moves.clear();
    stand_rule(m, *c.nodes, items);
    touches(m, items, c.heroes);
    m.clock += kTick;
    evaluate_triggers(m, c, out);
    animate_trigger_models(m, items);
    play_animations(m, c, out);
    // Kept between ticks, so that a sound raised allocates nothing once the list has grown.
    thread_local TickSounds sounds;
    sounds.one_shots.clear();
    sounds.mover_loop.reset();
    sounds.rotator_loop.reset();
    move_movers(m, c, sounds, collision);
    turn_rotators(m, c, sounds);
    shift_poses(m, *c.nodes);
    write_sounds(m, *c.nodes, sounds, out);
    if (collision) pose_collision(m, *collision);
    // The riders as `LevelItems::riders` lists them, without the list: riding
    // moves an item, never adds, drops or reorders one.
    for (std::size_t i = 0; i < items.items.size(); ++i) {
        if (!items.items[i].ride || items.items[i].gone) continue;
        // Placement and node are copied out first, and the item is looked up again after the ride,
        // so nothing here relies on a reference held across the call.
        const std::uint64_t placement = items.items[i].placement;
        const std::uint64_t node = items.items[i].ride->first;
        const auto root = c.nodes->group_of(node, m.root_set);
        if (!root) continue;
        const NodePose* w = world_pose(m, *root);
        if (!w) continue;
        if (auto e = items.ride(placement, *w)) {
            if (const items::Item* item = items.find(placement))
                out.item_moves.push_back({*e, item->position, item->rotation});
        }
    }
}

namespace {

void write_item_transform(engine::World& world, const ItemMove& move) {
    engine::Transform* t = world.get_mut<engine::Transform>(move.model);
    if (!t) return;
    t->translation = glm::vec3(move.position[0], move.position[1], move.position[2]);
    // The item's rows are its axes; the pose's columns are.
    const auto& r = move.rotation;
    NodePose rot;
    // Transposed from rows to columns: the item's second value goes to the fourth place. The pose
    // is only a carrier for the conversion; its translation is not used.
    rot.r = {r[0], r[3], r[6], r[1], r[4], r[7], r[2], r[5], r[8]};
    t->rotation = to_transform(rot).rotation;
}

}  // namespace

// Does nothing until the mechanisms, nodes, items and ground are all there. The party is optional:
// without one no hero touches anything and no gate passes.
void tick(engine::World& world) {
    auto* m = world.get_resource_mut<Mechanics>();
    const auto* nodes = world.get_resource<LevelNodes>();
    auto* items = world.get_resource_mut<items::LevelItems>();
    auto* ground = world.get_resource_mut<world::LevelGround>();
    if (!m || !nodes || !items || !ground) return;
    const auto* party = world.get_resource<party::Party>();

    TickContext c;
    c.nodes = nodes;
    // The tick's lists, kept between ticks (per thread: sessions may tick
    // on several) so that a tick allocates nothing once they have grown.
    thread_local std::vector<TouchingHero> heroes;
    thread_local std::vector<const quest::Quest*> quests;
    thread_local TickOutput out;
    heroes.clear();
    quests.clear();
    // Only living members touch and stand. A hero's bit comes from the slot, so slot 2 is 0x04,
    // the same numbering as the party mask below.
    world.query<const player::Player>().each([&](const player::Player& p) {
        if (p.slot >= party::kSlots || !party) return;
        const party::Member* member = party->get(p.slot);
        if (!member || !member->record.alive) return;
        heroes.push_back({std::uint8_t(1u << p.slot),
                          Vec3(p.mover.position[0], p.mover.position[1], p.mover.position[2]), member->record.radius,
                          member->record.half_height, p.ground.second});
    });
    c.heroes = heroes;
    if (party) {
        for (std::size_t slot = 0; slot < party::kSlots; ++slot) {
            const party::Member* member = party->get(slot);
            if (!member) continue;
            // Counts filled slots without asking whether the member is alive, unlike the list of
            // touching heroes above.
            c.party_mask |= std::uint8_t(1u << slot);
            ++c.party_size;
            quests.push_back(&member->record.quest);
        }
    }
    // One member who meets the need opens the gate for all. The pointers lead into the party's
    // records, which must stay in place until run_tick is done.
    c.party_passes = [&](const std::function<bool(const quest::Quest&)>& test) {
        return std::any_of(quests.begin(), quests.end(), [&](const quest::Quest* q) { return test(*q); });
    };
    c.realm = static_cast<std::uint32_t>(items->realm);
    if (const auto* level = world.get_resource<monsters::MonsterLevel>()) {
        c.letter = level->letter == 'T' ? 'G' : level->letter;
        c.suffix = level->boss_level() ? "B" : "";
    }
    if (const auto* camera = world.get_resource<play_camera::PlayCamera>())
        if (auto counts = camera->cut_counts()) c.cut_fields = counts->first;
    if (const auto* stop = world.get_resource<player_state::TimeStop>()) c.time_stopped = stop->on;

    // Can be null, so run_tick and the steps below it test it before use.
    formats::LevelCollision* collision = ground->edit();
    run_tick(*m, c, *items, collision, out);

    engine::write_all_if_registered(world, out.shakes);
    engine::write_all_if_registered(world, out.cuts);
    engine::write_all_if_registered(world, out.messages);
    engine::write_all_if_registered(world, out.bursts);
    engine::write_all_if_registered(world, out.sounds);
    engine::write_all_if_registered(world, out.loops);
    for (const ItemMove& move : out.item_moves) write_item_transform(world, move);

    // Heroes, monsters and boss critters ride their floor's group. One
    // without a floor node yet (a hero put down where it stands, that has not
    // walked since) takes the node under it, so it rides from the first tick.
    const formats::LevelCollision* floor = ground->collision.get();
    world.query<player::Player>().each([&](player::Player& p) {
        if (!p.ground.second && floor)
            p.ground.second = ground_under(*floor, Vec3(p.mover.position[0], p.mover.position[1], p.mover.position[2]));
        if (!p.ground.second) return;
        // Needs this tick's poses, so riders are moved after run_tick. A rider turns about the
        // group as well as moving with it, because the whole step is applied to its position.
        const auto d = carried_by(*m, *nodes, *p.ground.second);
        if (!d) return;
        const Vec3 old(p.mover.position[0], p.mover.position[1], p.mover.position[2]);
        const Vec3 now = d->apply(old);
        p.mover.position = {now.x, now.y, now.z};
        // The stored floor height rises by the same amount as the hero, so the distance between
        // the two stays as it was.
        p.ground.first += now.y - old.y;
        p.mover.facing -= turn_of(*d);
    });
    world.query<monsters::Monster>().each([&](monsters::Monster& mon) {
        const Vec3 old(mon.position[0], mon.position[1], mon.position[2]);
        if (!mon.ground_node && floor) mon.ground_node = ground_under(*floor, old);
        if (!mon.ground_node) return;
        const auto d = carried_by(*m, *nodes, *mon.ground_node);
        if (!d) return;
        const Vec3 now = d->apply(old);
        mon.position = {now.x, now.y, now.z};
        mon.floor += now.y - old.y;
        const float turn = turn_of(*d);
        // Both angles turn by the same amount; otherwise the monster would seem to want a new
        // direction just because its floor turned.
        mon.facing -= turn;
        mon.heading -= turn;
        engine::log::trace("mechanics", "monster carried: [{}, {}, {}] -> [{}, {}, {}]", old.x, old.y, old.z, now.x,
                           now.y, now.z);
    });
    world.query<critters::Critter>().each([&](critters::Critter& cr) {
        const Vec3 old(cr.position[0], cr.position[1], cr.position[2]);
        // The probe starts from the critter's floor height rather than its position, which need
        // not be at the floor.
        if (!cr.ground_node && floor) cr.ground_node = ground_under(*floor, Vec3(old.x, cr.floor, old.z));
        if (!cr.ground_node) return;
        const auto d = carried_by(*m, *nodes, *cr.ground_node);
        if (!d) return;
        const Vec3 now = d->apply(old);
        // Its home rides along, so the critter keeps its place on the group and isn't drawn back
        // to where the floor used to be.
        const Vec3 home = d->apply(Vec3(cr.home[0], cr.home[1], cr.home[2]));
        cr.position = {now.x, now.y, now.z};
        cr.home = {home.x, home.y, home.z};
        cr.floor += now.y - old.y;
        cr.yaw -= turn_of(*d);
        engine::log::trace("mechanics", "critter carried: [{}, {}, {}] -> [{}, {}, {}]", old.x, old.y, old.z, now.x,
                           now.y, now.z);
    });
}

// Copies the collision switch of each mover's node, in mover order, for settle to put back. A node
// beyond the switch list counts as 0, so the result has one entry for each mover.
std::optional<std::vector<std::uint8_t>> collision_switches(const engine::World& world) {
    const auto* m = world.get_resource<Mechanics>();
    const auto* ground = world.get_resource<world::LevelGround>();
    if (!m || !ground || !ground->collision) return std::nullopt;
    const std::vector<std::uint8_t>& all = ground->collision->switches();
    std::vector<std::uint8_t> out;
    out.reserve(m->movers.size());
    for (const Mover& mv : m->movers) out.push_back(mv.node < all.size() ? all[mv.node] : 0);
    return out;
}

// Brings poses and collision in line with a state that was put in place from outside. Call it
// after the new state is loaded, as the poses are worked out from it. With last and present pose
// alike, nobody is carried across the jump.
void settle(engine::World& world, const std::optional<std::vector<std::uint8_t>>& switches) {
    auto* m = world.get_resource_mut<Mechanics>();
    const auto* nodes = world.get_resource<LevelNodes>();
    if (!m || !nodes) return;
    // The poses the machine had came from its own state: made afresh, each
    // group's last and present pose are the one the new state gives.
    m->poses.clear();
    shift_poses(*m, *nodes);
    auto* ground = world.get_resource_mut<world::LevelGround>();
    formats::LevelCollision* collision = ground ? ground->edit() : nullptr;
    if (!collision) return;
    pose_collision(*m, *collision);
    if (!switches) return;
    if (switches->size() != m->movers.size()) {
        engine::log::warn("", "sync point: the movers' collision switches don't line up; left as they are");
        return;
    }
    // The switches can't be worked out from the poses: they depend on whether a mover was moving,
    // faded or ridden. That is why they travel separately, matched by position in the mover list.
    for (std::size_t i = 0; i < m->movers.size(); ++i) collision->set_disable(m->movers[i].node, (*switches)[i]);
}

// Probes from two units above the point, so a floor slightly higher than the point can still be
// found. Empty if the probe hits nothing, in which case the caller leaves the rider where it is
// and tries again next tick.
std::optional<std::size_t> ground_under(const formats::LevelCollision& collision, Vec3 point) {
    const auto hit = collision.floor_probe(Vec3(point.x, point.y + 2.0f, point.z), 4.0f, -6.0f, 1.0f, 2);
    if (!hit) return std::nullopt;
    return hit->node;
}

}  // namespace wux::mechanics
