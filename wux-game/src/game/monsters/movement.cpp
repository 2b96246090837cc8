// A monster's move: turning, the level's walls and floors, the heroes, the
// other monsters and the items, what stopped it and how it side-steps next.
#include <algorithm>
#include <tuple>
#include <cmath>

#include "formats/detmath.hpp"
#include "game/combat/combat.hpp"
#include "game/items/items.hpp"
#include "game/locomotion/locomotion.hpp"
#include "game/monsters/tick.hpp"

namespace wux::monsters {

namespace {

// The floor probes' switch mask.
constexpr std::uint8_t kProbeMask = 2;
// A monster whose floor lies further below it than this has fallen out.
constexpr float kFallOut = 5.0f;
// A move shorter than this does not count as moving for the items.
constexpr float kMoving = 0.001f;
// The reach of a hero bump beyond the monster's radius, and its height tolerance.
constexpr float kHeroReach = 0.5f + 1.0f;
constexpr float kHeroHeight = 5.0f;

// Whether Det::dhypot(x, z) > limit (limit positive and finite). The
// hypotenuse is within a ten-millionth of the root of the square sum taken
// in double, so only a sum within a hair of the limit needs it taken.
bool longer_than(float x, float z, float limit) {
    // The squares are taken in double, where those of finite floats neither overflow nor vanish.
    // For a limit of 0.001 a sum above about 1.00002e-6 is longer and one below about 0.99998e-6
    // is not; between them dhypot decides, so the answer matches the plain comparison.
    constexpr double kOver = (1.0 + 1e-5) * (1.0 + 1e-5);
    constexpr double kUnder = (1.0 - 1e-5) * (1.0 - 1e-5);
    const double sum = double(x) * double(x) + double(z) * double(z);
    const double square = double(limit) * double(limit);
    if (sum > square * kOver) return true;
    if (sum < square * kUnder) return false;
    return Det::dhypot(x, z) > limit;
}

// The probe's heights and width follow the body: size 2 and radius 1 pass 2, -7 and 0.5. Callers
// take an empty result as no floor there.
std::optional<formats::CastHit> probe(const formats::LevelCollision& collision, const Monster& m, glm::vec3 at) {
    return collision.floor_probe(at, m.body_size, -5.0f - m.body_size, 0.5f * m.radius, kProbeMask);
}

}  // namespace

// Returns the motion that walls and floor allow and leaves the position to the caller. It does
// write the monster's floor and ground node on the way, even if the caller then refuses the
// horizontal move.
MoveResult monster_move(const formats::LevelCollision& collision, Monster& m, Vec3 motion, float fall_step) {
    MoveResult out;
    const Vec3 p = m.position;
    const float r = m.radius;
    float mx = motion[0], mz = motion[2];
    if (mx * mx + mz * mz > 0.0f) {
        const glm::vec3 from{p[0], p[1] + 2.0f, p[2]};
        const glm::vec3 to{p[0] + mx, p[1] + 2.0f, p[2] + mz};
        // The level's triangles carry no flag byte, so every wall they hit counts.
        if (const auto hit = collision.wall(from, to, 1.5f * r)) {
            // Set even when the push leaves some motion to slide along the wall, so a sliding
            // monster is still reported as touching it.
            out.wall = true;
            const auto pushed = formats::collision::push_out(mx, mz, *hit, to, 1.5f * r);
            mx = pushed.blocked ? 0.0f : pushed.x;
            mz = pushed.blocked ? 0.0f : pushed.z;
        }
    }
    // Clearing the motion through this lambda also sends control into the standing case below,
    // which looks for the floor under the monster's present place again.
    auto stop = [&] { mx = mz = 0.0f; };
    if (mx != 0.0f || mz != 0.0f) {
        const float length = Det::dhypot(mx, mz);
        const float ux = mx / length, uz = mz / length;
        // The look ahead reaches past the body's front edge: radius 1 and a step of 0.2 probe 1.2
        // away. With those numbers a floor more than 2.6 above or below the present one stops the
        // step.
        const auto ahead = probe(collision, m, {p[0] + ux * (r + length), p[1] + 2.0f, p[2] + uz * (r + length)});
        if (!ahead) {
            stop();  // no walking off an edge
        } else if (std::fabs(ahead->point.y - m.floor) > 2.0f * (0.1f + r + length)) {
            stop();  // too steep a step
        } else {
            const float old = m.floor;
            m.floor = ahead->point.y;
            m.ground_node = ahead->node;
            // The floor found lies under the front edge, not where the centre will land. On a
            // noticeable slope, more than 0.02 for a step of 0.2, a second probe at the landing
            // point replaces it; otherwise the body would climb or sink too early.
            if (std::fabs(m.floor - old) > 0.1f * length) {
                if (const auto there = probe(collision, m, {p[0] + mx, p[1] + motion[1] + 2.0f, p[2] + mz})) {
                    m.floor = there->point.y;
                    m.ground_node = there->node;
                } else {
                    stop();
                }
            }
        }
    }
    if (mx == 0.0f && mz == 0.0f) {
        if (const auto here = probe(collision, m, {p[0], p[1] + 2.0f, p[2]})) {
            m.floor = here->point.y;
            m.ground_node = here->node;
        } else {
            // The node is dropped but the floor keeps its last value, so the height sum below
            // still has something to work with.
            m.ground_node.reset();
        }
    }
    // Rising is immediate while falling is limited by the fall step. With a fall step of 0.5, a
    // floor 0.4 above gives +0.4 and a floor 3 below gives -0.5.
    out.motion = {mx, std::max(m.floor - p[1], -fall_step), mz};
    // The test uses the whole gap to the floor, not the limited step taken this time, so a slow
    // fall is recognised at its start.
    out.fell = m.floor - p[1] < -kFallOut;
    return out;
}

std::int32_t side_of(Vec3 p, Vec3 b) {
    // The axis with the larger gap is taken as the line between the two, and the side comes from
    // the other axis. From (0, 0) to (4, 1) in x and z the gap is mainly along x, and the smaller
    // z gives 1. Equal gaps use the first case.
    const float dx = std::fabs(p[0] - b[0]);
    const float dz = std::fabs(p[2] - b[2]);
    if (dz <= dx) return p[2] < b[2] ? 1 : -1;
    return p[0] < b[0] ? -1 : 1;
}

AvoidRule avoid_rule(std::int16_t frame_ai, bool wall) {
    using K = AvoidRule::Kind;
    // A chaser counts its bumps against walls but merely runs a timer against bodies; a
    // sidestepper counts against both, with different times. Other behaviours get a timer of 20
    // whatever stopped them.
    if (frame_ai == kAiChaser) return wall ? AvoidRule{K::Count, 0.0f, 8, 5.0f, 60.0f} : AvoidRule{K::Timer, 60.0f};
    if (frame_ai == kAiSidestepper)
        return wall ? AvoidRule{K::Count, 0.0f, 6, 10.0f, 60.0f} : AvoidRule{K::Count, 0.0f, 6, 15.0f, 50.0f};
    return {K::Timer, 20.0f};
}

// An empty actor means that a wall did the blocking. The target is needed just for the heading
// when the avoidance starts over.
void blocked(Monster& m, std::optional<Vec3> actor, std::optional<Vec3> target) {
    m.blocked = actor ? Block::Actor : Block::Wall;
    // A body picks a new side if there is none yet or if both have been used up, and then counts
    // from zero. A side still being tried is kept, so repeated bumps do not make it flicker.
    if (actor && (m.avoid.side == 0 || std::abs(m.avoid.side) > 2)) {
        m.avoid.side = side_of(m.position, *actor);
        m.avoid.count = 0;
    }
    const AvoidRule rule = avoid_rule(m.frame_ai, !actor);
    if (rule.kind == AvoidRule::Kind::Timer) {
        // A timer still running is left alone; renewing it on each bump would keep it from running
        // out while the monster stays pressed against something.
        if (m.avoid.timer < 1.0f) m.avoid.timer = rule.value;
        return;
    }
    if (std::abs(m.avoid.side) >= 3) {
        // Both sides failed: push straight on for a while and start over.
        m.avoid.timer = rule.b;
        if (target) m.heading = heading_to(m.position, *target);
        m.avoid.count = 0;
        m.avoid.side = 0;
        return;
    }
    // With a limit of 6 the seventh bump changes the side. The timer is refilled just when it has
    // run out.
    m.avoid.count += 1;
    if (m.avoid.timer <= 0.0f) m.avoid.timer = rule.a;
    if (m.avoid.count > rule.n) {
        // The sign is the side and the size records how many were tried: 1 becomes -2, then 4,
        // which the test for 3 or more reads as both having failed.
        m.avoid.side = -2 * m.avoid.side;
        m.avoid.count = 0;
    }
}

// ---------------------------------------------------------------- the body grid

namespace {

// The grid's cell is as wide as the widest body, within these bounds (a
// narrow cell keeps the bodies a path looks at few where monsters crowd),
// and the grid has at most so many cells per body.
constexpr float kSmallestCell = 2.0f;
constexpr float kCell = 8.0f;
constexpr double kCellsPerBody = 4.0;

bool finite(float v) { return std::isfinite(v); }

}  // namespace

// Sorts the bodies into square cells over x and z. The range from starts_[c] to starts_[c + 1] in
// cells_ lists the bodies of cell c by index. The span is kept, not its contents, so the caller's
// list must outlive the index and stay in place until the next build.
void BodyIndex::build(std::span<const Body> bodies) {
    bodies_ = bodies;
    wide_.clear();
    cells_.clear();
    starts_.clear();
    columns_ = rows_ = 0;
    widest_ = 0.0f;
    // A body off the plane (x or z not finite) bumps no path of a finite box.
    combat::PlaneBox box;
    float widest_body = kSmallestCell;
    for (const Body& b : bodies) {
        if (!finite(b.position[0]) || !finite(b.position[2])) continue;
        if (finite(b.radius)) widest_body = std::max(widest_body, b.radius);
        box.add(b.position[0], b.position[2]);
    }
    if (!box.any) {
        // With no body on the plane there is no grid and columns_ stays 0; bodies without a finite
        // radius still go on the list that is always tested.
        for (std::uint32_t i = 0; i < bodies.size(); ++i)
            if (!finite(bodies[i].radius)) wide_.push_back(i);
        return;
    }
    const double lo_x = box.lo_x, lo_z = box.lo_z, hi_x = box.hi_x, hi_z = box.hi_z;
    const double limit = kCellsPerBody * double(bodies.size()) + 64.0;
    // The grid never has more cells than the limit: kept at that size, the
    // lists do not grow again while the bodies move.
    if (starts_.capacity() < std::size_t(limit) + 1) starts_.reserve(std::size_t(limit) + 1);
    if (cells_.capacity() < bodies.size()) cells_.reserve(bodies.size());
    if (fill_.capacity() < std::size_t(limit)) fill_.reserve(std::size_t(limit));
    // The cell doubles until the grid fits the limit. Ten bodies allow 104 cells; spread over 200
    // by 200 with a cell of 2, the count falls from 10201 through 2601, 676 and 169 to 49 at a
    // cell of 32.
    double cell = std::min(widest_body, kCell);
    while ((std::floor((hi_x - lo_x) / cell) + 1.0) * (std::floor((hi_z - lo_z) / cell) + 1.0) > limit) cell *= 2.0;
    cell_ = float(cell);
    origin_x_ = float(lo_x);
    origin_z_ = float(lo_z);
    columns_ = std::int32_t(std::floor((hi_x - origin_x_) / cell)) + 1;
    rows_ = std::int32_t(std::floor((hi_z - origin_z_) / cell)) + 1;
    starts_.assign(std::size_t(columns_) * std::size_t(rows_) + 1, 0u);
    auto cell_of = [&](const Body& b) {
        const auto cx =
            std::clamp(std::int32_t(std::floor((double(b.position[0]) - origin_x_) / cell)), 0, columns_ - 1);
        const auto cz = std::clamp(std::int32_t(std::floor((double(b.position[2]) - origin_z_) / cell)), 0, rows_ - 1);
        return std::size_t(cz) * std::size_t(columns_) + std::size_t(cx);
    };
    // Bodies wider than a cell, or of no finite radius, are tested by every path.
    auto gridded = [&](const Body& b) {
        return finite(b.position[0]) && finite(b.position[2]) && finite(b.radius) && b.radius <= cell_;
    };
    for (std::uint32_t i = 0; i < bodies.size(); ++i) {
        const Body& b = bodies[i];
        if (gridded(b)) {
            // Counting one place further on lets the running sum below turn counts into starts:
            // cells holding 2, 0 and 1 bodies store 0, 2, 0, 1, which becomes 0, 2, 2, 3.
            starts_[cell_of(b) + 1] += 1;
            // The widest gridded radius is remembered because near must widen its search by it; a
            // body can reach out of its own cell.
            widest_ = std::max(widest_, b.radius);
        } else if (!finite(b.radius) || (finite(b.position[0]) && finite(b.position[2]))) {
            wide_.push_back(i);
        }
    }
    for (std::size_t c = 1; c < starts_.size(); ++c) starts_[c] += starts_[c - 1];
    cells_.resize(starts_.back());
    // A counting sort keeps each cell in the list's order.
    fill_.assign(starts_.begin(), starts_.end() - 1);
    // fill_ is a copy of the starts that moves on as bodies are written, leaving starts_ intact
    // for the lookups.
    for (std::uint32_t i = 0; i < bodies.size(); ++i)
        if (gridded(bodies[i])) cells_[fill_[cell_of(bodies[i])]++] = i;
}

// Returns false for a path or reach that is not finite. In that case, and when there is no grid,
// the cells stay as the caller passed them.
bool BodyIndex::near(Vec3 a, Vec3 b, float reach, Cells& cells) const {
    if (!finite(a[0]) || !finite(a[2]) || !finite(b[0]) || !finite(b[2]) || !finite(reach)) return false;
    if (columns_ > 0) {
        // The search widens by the path's reach and the widest gridded body, plus a little that
        // grows with the coordinates to cover float rounding. Too small a value would miss bumps;
        // too large a one just tests more bodies.
        const double grow = double(reach) + double(widest_) +
                            1e-5 * (std::fabs(double(a[0])) + std::fabs(double(a[2])) + std::fabs(double(b[0])) +
                                    std::fabs(double(b[2])) + double(reach));
        auto span = [&](float p, float q, float origin, std::int32_t n) {
            const double lo = std::floor((std::min(double(p), double(q)) - grow - origin) / cell_);
            const double hi = std::floor((std::max(double(p), double(q)) + grow - origin) / cell_);
            // Clamping happens while the values are still doubles, since converting an
            // out-of-range double to an integer is undefined. With a cell of 8, origin 0 and a
            // growth of 3, a path from 10 to 12 covers cells 0 to 1.
            return std::pair{std::int32_t(std::clamp(lo, 0.0, double(n - 1))),
                             std::int32_t(std::clamp(hi, 0.0, double(n - 1)))};
        };
        std::tie(cells.x0, cells.x1) = span(a[0], b[0], origin_x_, columns_);
        std::tie(cells.z0, cells.z1) = span(a[2], b[2], origin_z_, rows_);
    }
    return true;
}

bool look_ahead_blocked(const Monster& m, Vec3 ahead, const formats::LevelCollision& collision, const BodyIndex& bodies,
                        engine::Entity self) {
    const PathBumps path(m.position, ahead);
    auto bumped = [&](const Body& b) {
        return path(b.position, b.radius + m.radius + 0.1f, b.size + m.body_size + 0.1f);
    };
    // The reach handed over must be no smaller than what the test adds to a body's own radius,
    // here the monster's radius plus 0.1, or the grid could pass over a body that the test would
    // accept.
    if (bodies.first(m.position, ahead, m.radius + 0.1f, self, bumped)) return true;
    const Vec3& p = m.position;
    return collision.wall({p[0], p[1] + 1.0f, p[2]}, {ahead[0], ahead[1] + 1.0f, ahead[2]}, 0.1f).has_value();
}

void turn_toward(Monster& m) {
    const float rate = m.action == kActionRun ? 3.0f * m.turn_rate : m.turn_rate;
    // The difference is wrapped before it is limited and the new facing is wrapped again. With a
    // rate of 0.1 a remaining turn of 0.5 moves 0.1, and one of 0.05 is finished exactly. Running
    // allows three times the rate.
    const float turn = locomotion::wrap(m.heading - m.facing);
    m.facing = locomotion::wrap(m.facing + std::min(std::max(turn, -rate), rate));
}

// Returns false when the monster fell out and was despawned, and the caller must then stop using
// it. A bump still returns true. Heroes are tested before other monsters and those before items,
// and a stop skips what follows.
bool move(Step& step, TickContext& tick) {
    Monster& m = step.monster;
    if (m.freeze > 0.0f) {
        // Two come off per call, so a freeze of 5 lasts three calls. The rest of the move still
        // runs, which lets a frozen monster be knocked about and settle on its floor.
        m.freeze -= 2.0f;
        step.stand();
    }
    turn_toward(m);
    const Vec3 motion{step.knock_step[0] + step.velocity[0], step.knock_step[1], step.knock_step[2] + step.velocity[1]};
    // Measured on the motion asked for, before walls shorten it, so a monster pressing against a
    // wall still counts as moving for the items.
    const bool moving = longer_than(motion[0], motion[2], kMoving);
    const MoveResult r = monster_move(tick.collision, m, motion, tick.fall_step());
    const Vec3 end{m.position[0] + r.motion[0], m.position[1] + r.motion[1], m.position[2] + r.motion[2]};
    if (r.wall) blocked(m, std::nullopt, step.target);

    auto finish = [&](bool applied) {
        if (applied) {
            m.position = end;
        } else {
            // A refused move keeps x and z but still takes the height change; a monster held up by
            // a hero or another body would otherwise hang above its floor.
            m.position[1] += r.motion[1];
        }
        if (r.fell) {
            despawn_monster(*tick.world, step.entity);
            return false;
        }
        return true;
    };

    // Built from the position before the move, which stays unchanged until finish, and shared by
    // the hero and body tests.
    const PathBumps path(m.position, end);
    for (const Target& t : tick.targets) {
        if (!path(t.position, m.radius + kHeroReach, m.body_size + kHeroHeight)) continue;
        m.blocked = Block::Player;
        if (m.enemy == formats::enemy::kDeath) {
            if (t.haloed) {
                m.death.touching = false;
            } else {
                death_touch(step, tick, t);
            }
        } else if (m.ai != kAiSuicide) {
            m.death.touching = false;
            m.strike = t.hero;
            // The low three bits of the attack count pick the blow: counts 7, 15, 23 and so on ask
            // for the third attack, the others for the first.
            m.request = (m.attacks & 7) == 7 ? kActionAttack3 : kActionAttack1;
        }
        step.bumped_hero = true;
        return finish(false);
    }
    // Reached when no hero was bumped, so a touch from an earlier tick ends here.
    m.death.touching = false;

    auto bumped = [&](const Body& b) { return path(b.position, b.radius + m.radius, m.body_size + b.size); };
    if (const Body* b = tick.bodies.first(m.position, end, m.radius, step.entity, bumped)) {
        blocked(m, b->position, step.target);
        return finish(false);
    }

    if (tick.items) {
        const Vec3 centre = m.centre();
        const items::MonsterStep item_step{m.enemy,
                                           m.radius,
                                           m.speed,
                                           centre,
                                           {centre[0] + r.motion[0], centre[1] + r.motion[1], centre[2] + r.motion[2]},
                                           moving};
        const auto views = tick.views;
        auto reachable = [views](const Vec3& p) { return on_screen(views, p, 1.0f); };
        const auto generators = tick.generators;
        auto generator = [generators](std::uint64_t placement) -> std::optional<std::int32_t> {
            for (const LiveGenerator& g : generators)
                if (g.placement == placement) return g.enemy;
            return std::nullopt;
        };
        if (const auto item = tick.items->stops_monster(m.item_contact, item_step, reachable, generator)) {
            if (const auto* stop = std::get_if<items::MonsterItem::Stop>(&item->value)) {
                // The item's centre is passed as an actor, so the monster side-steps it like a
                // body, not like a wall.
                blocked(m, stop->centre, step.target);
                return finish(false);
            }
            if (const auto* hurt = std::get_if<items::MonsterItem::Hurt>(&item->value)) {
                // The damage is queued with the tick's other hits instead of being taken here, and
                // the monster goes on moving. The position recorded is the one before this step.
                tick.out.hits.push_back({step.entity,
                                         engine::Entity::PLACEHOLDER,
                                         hurt->amount,
                                         0,
                                         {},
                                         m.position,
                                         combat::TargetKind::Monster,
                                         false});
            }
        }
    }
    // After a wall contact the mark set by blocked has to survive, even though the remaining slide
    // is carried out.
    if (!r.wall) m.blocked = Block::None;
    return finish(true);
}

}  // namespace wux::monsters
