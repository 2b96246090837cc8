// The move machine: which move comes next, when the current one may be left,
// the clip clock, and how a critter walks, turns and is knocked back.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "engine/log.hpp"
#include "formats/detmath.hpp"
#include "formats/world/collision.hpp"
#include "game/character/character.hpp"
#include "game/critters/machine.hpp"

namespace wux::critters {

namespace {

constexpr std::uint64_t kNoClip = std::numeric_limits<std::uint64_t>::max();
// Longest knock vector a critter can be given, whatever number of pushes add up.
constexpr float kKnockLimit = 40.0f;
// The most a critter's height may drop in one walk call; rising has no such limit.
constexpr float kFallLimit = -0.53333336f;
constexpr float kKnockLiftLoss = 3.3333335f;

float horizontal(float x, float z) { return std::sqrt(x * x + z * z); }

// The answer of a transition rule: stay, leave once the clip ends, leave now.
enum class Answer : std::uint8_t { Wait, Low, High };

// Ranks decide most rules, and they differ in how a tie falls: rule 60 answers High on equal
// ranks, the default rule Low. Rule 20 ignores the low byte, so 0x215 against 0x2FF is a tie and
// gives Low. Only rule 0 looks at `same` and `ended`.
Answer rule_answer(std::uint16_t rule, const CritterMove& q, const CritterMove& c, bool same, bool ended) {
    const std::int32_t qr = q.rank, cr = c.rank;
    switch (rule) {
        case 0:
            if (same) return Answer::Wait;
            return ended ? Answer::Low : Answer::Wait;
        case 20: return (qr & ~0xFF) > (cr & ~0xFF) ? Answer::High : Answer::Low;
        case 60: return qr < cr ? Answer::Low : Answer::High;
        case 80: return qr <= 0 ? Answer::Low : Answer::High;
        case 90: return Answer::High;
        default: return qr > cr ? Answer::High : Answer::Low;
    }
}

// The body clip of a move; kNoClip for a move outside the table.
std::uint64_t clip_of(const Critter& c, std::uint64_t move) {
    const Body& body = c.body();
    return move < body.move_clips.size() ? body.move_clips[move] : kNoClip;
}

}  // namespace

// ---------------------------------------------------------------- small rules

const CritterMove* move_at(const Critter& c, std::optional<std::uint64_t> index) {
    if (!index) return nullptr;
    const auto moves = c.type_moves();
    return *index < moves.size() ? &moves[*index] : nullptr;
}

std::optional<std::int32_t> move_kind(const Critter& c, std::optional<std::uint64_t> index) {
    const CritterMove* m = move_at(c, index);
    if (!m) return std::nullopt;
    return m->kind;
}

float anger_of(const Critter& c) {
    // Anger rises from about 0.5 at full health to 5 at none. With 99 full hit points and 50 left
    // it is (1 - 50 / 100) * 4.5 + 0.5 = 2.75. The added 1 keeps a critter with zero full hit
    // points from dividing by zero.
    return (1.0f - std::max(c.hit_points, 0.0f) / (c.full_hit_points + 1.0f)) * 4.5f + 0.5f;
}

bool out_of_anger(float anger, const Condition& k) {
    const float lo = k.anger_min, hi = k.anger_max;
    // The lower bound is inside the range and the upper one outside. An upper bound not above the
    // lower one means there is no upper limit.
    return anger < lo || (hi > lo && anger >= hi);
}

Vec3 centre_of(const Critter& c) {
    const auto o = c.class_().centre;
    const auto [s, co] = Det::dsin_cos(c.yaw);
    return {c.position[0] + o[0] * co + o[2] * s, c.position[1] + o[1], c.position[2] - o[0] * s + o[2] * co};
}

float roar_at(std::uint64_t players) {
    static constexpr std::array<float, 5> kShare{1.0f, 1.0f, 1.5f, 2.0f, 2.0f};
    // One player or none gives 50, two give 75, three or more give 100; the index is capped so
    // larger counts stay in the table.
    return 50.0f * kShare[std::min<std::uint64_t>(players, 4)];
}

float wrap_angle(float a) {
    using detmath::kPi;
    constexpr float tau = 2.0f * kPi;
    // Infinity or NaN would pass through fmod as NaN and stick in the critter's yaw, so it becomes
    // 0.
    if (!std::isfinite(a)) return 0.0f;
    a = std::fmod(a, tau);
    // The result lies above -pi and up to pi: 3.5 pi leaves 1.5 pi after fmod and becomes -0.5 pi.
    if (a > kPi) a -= tau;
    if (a <= -kPi) a += tau;
    return a;
}

// ---------------------------------------------------------------- moves

std::optional<std::uint64_t> find(const Critter& c, std::int32_t kind, bool fallback, float now) {
    // Picks the free move of this kind with the least wait, so among recharging moves the one
    // ready longest wins, and a tie goes to the earlier entry. Without `fallback` only moves that
    // are ready count; with it the soonest ready is taken even if it is still recharging.
    const auto moves = c.type_moves();
    std::optional<std::uint64_t> best;
    float best_wait = 0.0f;
    for (std::size_t j = 0; j < moves.size(); ++j) {
        const CritterMove& m = moves[j];
        if (m.kind != kind || (m.flags & kMoveNotFree)) continue;
        const float recharge = m.recharge;
        // A move with no recorded end counts as ended long ago, and so as ready.
        const float ended = j < c.ends.size() ? c.ends[j] : -1.0e6f;
        const float wait = recharge <= 0.0f ? 0.0f : ended + recharge - now;
        if (!fallback && !(wait <= 0.0f)) continue;
        if (!best || wait < best_wait) {
            best = j;
            best_wait = wait;
        }
    }
    // The fallback is the idle move. Asking for idle itself stops here, which keeps the recursion
    // to one level.
    if (!best && fallback && kind != kMoveIdle) {
        engine::log::warn("critters", "critter can't find move kind {:#x}", kind);
        return find(c, kMoveIdle, true, now);
    }
    return best;
}

// The damage and hit kinds gathered so far are dropped once the last hurt is more than 3 seconds
// old, or at once while the critter plays a roar or a reaction. A hurt_at of 0 means there is no
// hurt to time.
void forget_damage(Critter& c) {
    const std::optional<std::int32_t> k = move_kind(c, c.moves.current);
    const bool reacting = k && (*k == kMoveRoar || (*k >= kMoveFlinch && *k <= 126));
    if ((c.times.hurt_at > 0.0f && c.now - c.times.hurt_at > 3.0f) || reacting) {
        c.damage_taken = 0.0f;
        c.kinds = 0;
        c.times.hurt_at = 0.0f;
    }
}

// Turns the gathered push into knock speed. The cases run from strongest to weakest and only the
// first that holds counts, so a killing blow gets 20 whatever its hit kinds.
void knockback(Critter& c) {
    float factor = 0.0f;
    if (c.hit_points <= 0.0f) {
        factor = 20.0f;
    } else if (c.kinds & kHitHeavyKnocks) {
        factor = 10.0f;
    } else if (c.kinds & kHitKnockDown) {
        factor = 7.5f;
    } else if (c.kinds & kHitKnockBack) {
        factor = 5.0f;
    }
    // This class loses 5 from the factor: a plain knock back comes to 0 and does nothing, a knock
    // down drops from 7.5 to 2.5.
    if (c.class_().class_ == kClassLightKnock) factor -= 5.0f;
    if (!(factor > 0.0f)) return;
    for (int i = 0; i < 3; ++i) c.knock[i] += c.push[i] * factor;
    const float len = std::sqrt(c.knock[0] * c.knock[0] + c.knock[1] * c.knock[1] + c.knock[2] * c.knock[2]);
    // The whole vector is scaled down, not each axis, so the direction of the knock is kept.
    if (len > kKnockLimit) {
        const float k = kKnockLimit / len;
        for (float& v : c.knock) v *= k;
    }
    // The push is spent once it has been turned into knock; left in place, the next call would add
    // it again.
    c.push = {};
}

// Names the move the critter has to take whatever it would choose itself, or nothing when it is
// free. The order of the tests is the priority: sleep, waking, death, a chained move, then the
// intro.
std::optional<std::uint64_t> forced(const Critter& c, std::int32_t intro_step, std::int32_t level_number) {
    const CritterMove* m = move_at(c, c.moves.current);
    if (!m || c.state == CritterState::Asleep) return find(c, kMoveDormant, true, c.now);
    // Reached only when the critter is no longer asleep, so a dormant one wakes before anything
    // else, its death included. Without fallback, it gets no move until a wake move is ready.
    if (m->kind == kMoveDormant) return find(c, kMoveWake, false, c.now);
    if (c.state == CritterState::Dead) return find(c, kMoveDeath, true, c.now);
    // A move that names its successor leads straight to it. An index outside the table ends the
    // search here, without trying the intro rules below.
    if (const std::int16_t next = m->next; next >= 0) {
        if (std::size_t(next) < c.type_moves().size()) return std::uint64_t(next);
        return std::nullopt;
    }
    if (intro_step == 1 || intro_step == 2) return find(c, kMoveIdle, true, c.now);
    if (intro_step == 3 && m->kind != kMoveRoar) return find(c, kMoveRoar, true, c.now);
    const bool held_intro = intro_step >= 3 && intro_step <= 5 && level_number == 35;
    const bool woke_boss = c.class_().class_ == kClassBoss && m->kind == kMoveWake;
    // Without fallback: if idle is not ready nothing is forced.
    if (held_intro || woke_boss) return find(c, kMoveIdle, false, c.now);
    return std::nullopt;
}

// Queues a block when the best target for it is attacking at this moment; otherwise the queue is
// left as it was. The loop does not stop at a match, so the last fitting block wins.
void choose_block(Critter& c, std::span<const Hero> heroes, float now) {
    const auto moves = c.type_moves();
    for (std::size_t j = 0; j < moves.size(); ++j) {
        const CritterMove& m = moves[j];
        if (m.kind != kMoveBlock || (m.flags & kMoveNotFree)) continue;
        if ((m.flags & kMoveNeedsNodes) && !has_nodes(*c.kind, c.type_index, j)) continue;
        const float recharge = m.recharge;
        // `ends` is read without a bounds check here and in choose_movement, so it must hold an
        // entry for each move that has a recharge.
        if (recharge > 0.0f && !(recharge + c.ends[j] <= now)) continue;
        const std::optional<engine::Entity> t = best_target(c, m.condition, false);
        if (!t) continue;
        const auto hero = std::find_if(heroes.begin(), heroes.end(), [&](const Hero& h) { return h.entity == *t; });
        if (hero != heroes.end() && hero->attacking) c.moves.queued = j;
    }
}

// Scores each movement against the first tracked hero and queues the lowest. The scores are
// distances stretched by how far off the move's direction the hero stands.
void choose_movement(Critter& c, float now) {
    if (c.tracked.empty()) return;
    const Vec3 p = c.tracked.front().position;
    const Vec3 centre = centre_of(c);
    const float dx = p[0] - centre[0], dz = p[2] - centre[2];
    const float d = horizontal(dx, dz);
    // A hero right on the centre gives no direction, so +z stands in and the division by zero is
    // avoided.
    const std::array<float, 2> u = d == 0.0f ? std::array<float, 2>{0.0f, 1.0f} : std::array<float, 2>{dx / d, dz / d};
    const float h = std::fabs(p[1] - centre[1]);
    float best = kScoreBroken;
    const auto moves = c.type_moves();
    for (std::size_t j = 0; j < moves.size(); ++j) {
        const CritterMove& m = moves[j];
        const std::int32_t k = m.kind;
        if (!m.is_movement() || (m.flags & kMoveNotFree) || k == kMoveUnchosen) continue;
        const float recharge = m.recharge;
        if (recharge > 0.0f && recharge + c.ends[j] > now) continue;
        const Condition& cond = m.condition;
        float score;
        // A move that breaks a condition gets a fixed score instead of being dropped, so it still
        // competes with the others. The first broken condition decides which score.
        if (out_of_anger(c.anger, cond)) {
            score = kScoreNoAnger;
        } else if (cond.near > d) {
            score = kScoreTooNear;
        } else if (cond.far > 0.0f && cond.far < d) {
            score = kScoreTooFar;
        } else if (cond.rise > 0.0f && cond.rise < h) {
            score = kScoreTooHigh;
        } else {
            // The dot product of two unit vectors: the cosine of the angle between the move's
            // bearing, taken from the critter's yaw, and the hero.
            const auto [s, co] = Det::dsin_cos(c.yaw - cond.bearing);
            const float kk = s * u[0] + co * u[1];
            if (kk < cond.cone) {
                score = kScoreOutOfCone;
            } else {
                // At distance 10 a cosine of 0.8 scores 12.5. From 0.5 down the score stays at
                // twice the distance, which is what the division gives at 0.5, so there is no jump
                // and no division by a tiny cosine.
                score = kk <= 0.5f ? 2.0f * d : d / std::fabs(kk);
            }
        }
        // Strictly lower, so of two equal moves the earlier one in the table stays queued.
        if (score < best) {
            best = score;
            c.moves.queued = j;
        }
    }
}

void idle(Critter& c, float now) {
    // A calm critter tries its calm move, but only if one is ready; the plain idle below takes the
    // fallback, so a recharging idle move is accepted.
    if (c.anger < 0.8f) {
        if (auto m = find(c, kMoveCalm, false, now)) {
            c.moves.queued = m;
            return;
        }
    }
    c.moves.queued = find(c, kMoveIdle, true, now);
}

// Starts the clip of a move from frame 0. A move outside the table gets kNoClip, which switch_move
// checks before it touches the animator.
void start_clock(Clock& clock, const Critter& c, std::uint64_t move) {
    const std::uint64_t clip = clip_of(c, move);
    const ClipTiming timing = c.body().timing(clip);
    clock.clip = clip;
    clock.frame = 0.0f;
    clock.frames = timing.frames;
    clock.fps = timing.rate;
    clock.looping = timing.looping;
    clock.ended = false;
}

void advance_clock(Clock& clock) {
    // The frame step comes to 30 / clock.fps: 15 moves the clip by 2 frames a call, 60 by half a
    // frame, and 0 counts as one frame.
    const float fps = clock.fps != 0 ? 900.0f / float(clock.fps) : 30.0f;
    clock.frame += clock.fps != 0 ? fps / 30.0f : 1.0f;
    const float frames = float(clock.frames);
    // A clip without frames ends at once, unless it loops, in which case it does not end at all.
    if (clock.frames == 0) {
        clock.frame = 0.0f;
        clock.ended = !clock.looping;
        return;
    }
    if (clock.looping) {
        const float p = fps / 30.0f;
        // The loop length is rounded up to a whole number of steps: 9 frames at step 2 give
        // ceil(8.5 / 2) * 2 = 10. It is at least one step, so the fmod below has no zero divisor.
        const float length = std::max(std::ceil(std::max(frames - 0.5f, 0.0f) / p) * p, p);
        if (clock.frame >= length) {
            clock.frame = std::fmod(clock.frame, length);
            // For a looping clip `ended` holds only until the next call, so a move waiting for the
            // end must look at it each tick.
            clock.ended = true;
        } else {
            clock.ended = false;
        }
        return;
    }
    // A clip that does not loop stops half a frame short of its count, 9.5 for 10 frames, and
    // stays ended from then on.
    const float end = std::max(frames - 0.5f, 0.0f);
    clock.frame = std::min(clock.frame, end);
    clock.ended = clock.frame >= end;
}

void switch_move(Critter& c, character::Animator* animator, std::int32_t& intro_step, bool may_step_pattern,
                 float now) {
    // Decides whether the queued move replaces the current one and, if so, restarts the clock and
    // updates the intro, pattern and recharge records. Both pointers may be null: nothing running,
    // or nothing queued.
    const CritterMove* cm = move_at(c, c.moves.current);
    const CritterMove* qm = move_at(c, c.moves.queued);
    if (!qm) {
        // Nothing queued: the current move is looked at again under rule 0,
        // which never restarts it, so it only ends with its clip.
        if (cm && !(c.times.hold_until > now) && c.clip.ended) c.moves.current.reset();
        return;
    }
    bool start = false;
    if (!cm) {
        start = true;
    } else {
        const bool same = *c.moves.queued == *c.moves.current;
        // A queued move of interrupting rank cuts in even during a hold. It cannot do so when it
        // is the running move itself, or when the running move has rule 0.
        if (!same && cm->transition != 0 && qm->rank >= kRankInterrupts) {
            start = true;
        } else if (!(c.times.hold_until > now)) {
            const Answer a = rule_answer(cm->transition, *qm, *cm, same, c.clip.ended);
            const bool other_clip = clip_of(c, *c.moves.queued) != c.clip.clip;
            if (other_clip) {
                // High cuts a different clip short, while Low waits for it to end. When both moves
                // share a clip, even High has to wait, since restarting it midway would show as a
                // jump.
                start = a == Answer::High || (a == Answer::Low && c.clip.ended);
            } else {
                start = c.clip.ended && a != Answer::Wait;
            }
        }
    }
    if (!start) return;

    const std::uint64_t q = *c.moves.queued;
    // The intro moves on when its roar is left, or a wake move without a successor. This reads the
    // move being left, so it must come before `current` is overwritten.
    if (cm) {
        const std::int32_t left = cm->kind;
        if (intro_step == 3 && left == kMoveRoar) intro_step = 4;
        if (intro_step == 1 && left == kMoveWake && cm->next < 0) intro_step = 2;
    }
    start_clock(c.clip, c, q);
    if (animator && c.clip.clip != kNoClip) animator->play(std::size_t(c.clip.clip));
    c.switched = true;
    c.moves.current = q;
    c.moves.queued.reset();
    // A hold belongs to the move that set it; kept, it would delay leaving the new one.
    c.times.hold_until = 0.0f;

    bool in_pattern = false;
    // A newly chosen pattern begins at step 0 with this move, and its start time is noted. The
    // choice is then cleared so that the next switch steps through the pattern instead of starting
    // it again.
    if (c.chosen_pattern) {
        in_pattern = true;
        if (*c.chosen_pattern < c.pattern_starts.size()) {
            c.pattern_starts[*c.chosen_pattern] = now;
            c.pattern = std::pair<std::uint64_t, std::uint64_t>{*c.chosen_pattern, 0};
        }
        c.chosen_pattern.reset();
    } else if (c.pattern) {
        in_pattern = true;
        if (may_step_pattern) {
            const auto patterns = c.class_().patterns;
            const std::uint64_t step = c.pattern->second + 1;
            // The pattern goes on only if this move is its next step. After eight steps, at a
            // negative step or with another move, it is dropped.
            if (step >= 8 || c.pattern->first >= patterns.size() || patterns[c.pattern->first].steps[step] < 0 ||
                std::uint64_t(patterns[c.pattern->first].steps[step]) != q) {
                c.pattern.reset();
            } else {
                c.pattern->second = step;
            }
        }
    }
    // Only moves outside a pattern get a recharge time, counted from the clip's expected end: 32
    // frames give now + 1 second, so with a recharge of 4 the move is ready at now + 5. The move
    // that breaks a pattern still counts as inside it.
    if (!in_pattern && q < c.ends.size()) c.ends[q] = now + (float(c.clip.frames) - 2.0f) / 30.0f;
}

void hold(Critter& c) {
    const CritterMove* m = move_at(c, c.moves.current);
    const float h = m ? m->hold : 0.0f;
    if (!(h > 0.0f)) {
        // The hold is pushed ahead on each call while the clip runs and left alone once it has
        // ended, so the move stays for about `hold` seconds after its last frame.
        c.times.hold_until = 0.0f;
    } else if (!c.clip.ended) {
        c.times.hold_until = c.now + h;
    }
}

// ---------------------------------------------------------------- walking and turning

std::array<float, 2> step_of(const Critter& c, float speed_scale) {
    const CritterMove* m = move_at(c, c.moves.current);
    if (!m) return {0.0f, 0.0f};
    // The step is the move's speed over one tick, turned by the yaw; at yaw 0 the default goes
    // along +z.
    const float len = m->speed * speed_scale * TICK;
    const auto [s, co] = Det::dsin_cos(c.yaw);
    std::array<float, 2> dir;
    switch (m->kind) {
        // At yaw 0, kind 50 steps toward -x, 51 toward +x and 53 backward. Kind 54 goes along (-1,
        // 1), which is not brought to length 1, so it covers about 1.41 times the distance.
        case 50: dir = {-co, s}; break;
        case 51: dir = {co, -s}; break;
        case 53: dir = {-s, -co}; break;
        case 54: dir = {s - co, co + s}; break;
        default: dir = {s, co}; break;
    }
    return {dir[0] * len, dir[1] * len};
}

// Moves the critter within its leash around home, without walls, floor or heroes; its height is
// not touched. A leash of zero or less means it does not move at all.
void walk_leashed(Critter& c, float speed_scale) {
    const float r = c.class_().leash;
    if (!(r > 0.0f)) return;
    const std::array<float, 2> step = step_of(c, speed_scale);
    float ox = c.position[0] + step[0] - c.home[0];
    float oz = c.position[2] + step[1] - c.home[2];
    const CritterMove* m = move_at(c, c.moves.current);
    if (m && (m->flags & kMoveHomeFacing)) {
        // A home-facing move is kept in a square, the others in a circle. With leash 10, an offset
        // of (12, 9) becomes (10, 9) in the square and (8, 6) in the circle.
        ox = std::min(std::max(ox, -r), r);
        oz = std::min(std::max(oz, -r), r);
    } else if (const float len = horizontal(ox, oz); len > r) {
        ox *= r / len;
        oz *= r / len;
    }
    c.position[0] = c.home[0] + ox;
    c.position[2] = c.home[2] + oz;
}

void walk(Critter& c, const formats::LevelCollision& collision, std::span<const Hero> heroes, float speed_scale) {
    const CritterType& type = c.class_();
    std::array<float, 2> step = step_of(c, speed_scale);
    // This tick moves by the knock as it stood; the decayed values are for the next one. Using
    // them here would lose a fifth of each push before it moved anything.
    const Vec3 old_knock = c.knock;
    auto decay = [](float v) {
        v *= 0.8f;
        // Small remainders snap to 0, so a knock really ends and does not keep the critter
        // creeping.
        return std::fabs(v) < 0.01f ? 0.0f : v;
    };
    c.knock[0] = decay(c.knock[0]);
    c.knock[2] = decay(c.knock[2]);
    c.knock[1] = decay(c.knock[1]);
    // Upward knock loses a fixed amount on top of the decay: 10 becomes 8, then about 4.67.
    if (c.knock[1] > 0.0f) c.knock[1] = std::max(c.knock[1] - kKnockLiftLoss, 0.0f);
    step[0] += old_knock[0] * TICK;
    step[1] += old_knock[2] * TICK;

    const float radius = type.body_radius;
    const Vec3 p = c.position;
    for (const Hero& h : heroes) {
        const float nx = p[0] + step[0] - h.position[0], nz = p[2] + step[1] - h.position[2];
        const float ox = p[0] - h.position[0], oz = p[2] - h.position[2];
        const float now_d = horizontal(nx, nz);
        // Only a step that brings the critter closer is stopped, so one already overlapping a hero
        // can still back away. The whole step is cancelled, knock included.
        if (now_d <= radius + h.radius && now_d < horizontal(ox, oz)) {
            step = {0.0f, 0.0f};
            break;
        }
    }

    const float foot = type.foot_offset;
    if (step[0] != 0.0f || step[1] != 0.0f) {
        // The wall test runs 2 units above the foot, so what lies lower does not stop the critter
        // as a wall.
        const float y = p[1] - foot + 2.0f;
        const formats::Vec3 from{p[0], y, p[2]};
        const formats::Vec3 to{p[0] + step[0], y, p[2] + step[1]};
        if (const auto hit = collision.wall(from, to, radius)) {
            const auto& nodes = collision.nodes();
            // Walls whose node has one of these kind bits set are walked through.
            const bool ignored = hit->node < nodes.size() && (nodes[hit->node].kind & 0x38u) != 0;
            if (!ignored) {
                // The step is corrected against the wall instead of cancelled, and the floor test
                // below then works with the corrected one.
                const auto out = formats::collision::push_out(step[0], step[1], *hit, to, radius);
                step = {out.x, out.z};
            }
        }
    }

    const float probe = type.probe_height;
    const float len = horizontal(step[0], step[1]);
    if (len > 0.0f) {
        // The floor is probed a body radius beyond the step, so an edge is noticed before the
        // centre reaches it.
        const float reach = radius + len;
        const formats::Vec3 ahead{p[0] + step[0] / len * reach, p[1], p[2] + step[1] / len * reach};
        const auto hit = collision.floor_probe(ahead, probe, -probe - 3.0f, 1.0f, 2);
        bool keep = false;
        // A floor too far above or below the current one counts as no floor. The limit is twice
        // the reach, so it grows with the body and the step.
        if (hit && std::fabs(hit->point.y - c.floor) <= 2.0f * reach) {
            const float old_floor = c.floor;
            c.floor = hit->point.y;
            c.ground_node = hit->node;
            keep = true;
            // On a slope the floor ahead is not the floor where the critter will stand, so it is
            // probed again at the landing point. For a step of 0.5 this starts at a change of
            // 0.05.
            if (std::fabs(c.floor - old_floor) > 0.1f * len) {
                const formats::Vec3 there{p[0] + step[0], p[1], p[2] + step[1]};
                if (const auto again = collision.floor_probe(there, probe, -probe - 3.0f, 1.0f, 2)) {
                    c.floor = again->point.y;
                    c.ground_node = again->node;
                } else {
                    keep = false;
                }
            }
        }
        // No usable floor ahead means no step, which keeps critters from walking off edges, even
        // when knocked.
        if (!keep) step = {0.0f, 0.0f};
    } else if (const auto hit = collision.floor_probe(formats::Vec3{p[0], p[1], p[2]}, probe, -probe - 3.0f, 1.0f, 2)) {
        // A critter standing still keeps following the floor beneath it.
        c.floor = hit->point.y;
        c.ground_node = hit->node;
    }

    c.position[0] = p[0] + step[0];
    c.position[2] = p[2] + step[1];
    // The foot is set to the floor at once when the floor is higher, but drops by at most about
    // 0.53 a call: from 3 above the floor it goes to about 2.47. The upward knock is added after
    // this limit.
    c.position[1] = p[1] + std::max(c.floor - (p[1] - foot), kFallLimit) + std::max(old_knock[1] * TICK, 0.0f);
}

// Turns the critter toward its home yaw or the hero it aims at, by no more than the move allows. A
// held critter, or one with no current move or no hero to aim at, keeps its yaw.
void turn(Critter& c, std::span<const Hero> heroes) {
    if (c.state == CritterState::Dead && c.held) return;
    if (c.held) return;
    const CritterMove* m = move_at(c, c.moves.current);
    if (!m) return;
    const CritterType& type = c.class_();
    float wanted;
    if (m->flags & kMoveHomeFacing) {
        wanted = c.home_yaw;
    } else {
        if (!c.aims.running) return;
        const auto hero =
            std::find_if(heroes.begin(), heroes.end(), [&](const Hero& h) { return h.entity == *c.aims.running; });
        if (hero == heroes.end()) return;
        wanted = Det::datan2(hero->position[0] - c.position[0], hero->position[2] - c.position[2]);
        if (!(type.flags & kTypeFreeTurn)) {
            const float arc = type.turn_arc;
            // Without free turning the critter can look only `turn_arc` to either side of its home
            // yaw. The difference is wrapped first so that the clamp works across the seam at pi.
            const float off = wrap_angle(wanted - c.home_yaw);
            wanted = c.home_yaw + std::min(std::max(off, -arc), arc);
        }
    }
    // The turn speed is per second and is divided over 30 ticks; a stunned critter turns at a
    // tenth of it.
    float most = m->turn_speed / 30.0f;
    if (c.times.stunned > 0.0f) most *= 0.1f;
    // Wrapping picks the shorter way round: from yaw 3.0 to -3.0 the difference is -6.0, which
    // becomes a turn of about 0.28 the other way.
    const float diff = wrap_angle(wanted - c.yaw);
    c.yaw = wrap_angle(c.yaw + std::min(std::max(diff, -most), most));
}

}  // namespace wux::critters
