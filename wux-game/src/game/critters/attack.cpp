// The attack choice: the next step of a running pattern, or the least
// recently used ready pattern or attack move with a hero in reach.
#include <cmath>

#include "formats/detmath.hpp"
#include "game/critters/machine.hpp"

namespace wux::critters {

namespace {

// The starting value for the best time, later than any real time of use, so that the first ready
// candidate beats it.
constexpr float kNeverUsed = 999999.0f;

// One dead part is enough to rule out the patterns and moves flagged as whole only.
bool some_part_dead(const Critter& c) {
    for (const Critter& p : c.parts)
        if (p.state == CritterState::Dead) return true;
    return false;
}

// Whether the rule of the winning move w lets the candidate c take over.
bool takes_over(std::uint16_t rule, const CritterMove& c, const CritterMove& w) {
    // The rule is the current winner's transition, not the candidate's. Rule 20 ignores the low
    // byte of the ranks: 0x1FF does not beat 0x100, but 0x200 beats 0x1FF. Rule 60 also lets an
    // equal rank take over.
    const std::int32_t cr = c.rank, wr = w.rank;
    switch (rule) {
        case 0: return false;
        case 20: return (cr & ~0xFF) > (wr & ~0xFF);
        case 60: return cr >= wr;
        case 80: return cr > 0;
        case 90: return true;
        default: return cr > wr;
    }
}

}  // namespace

// Scores each tracked hero and takes the lowest, the earlier one on a tie. Breaking the condition
// gives a fixed score instead of dropping the hero, so with force there is a target whenever
// anyone is tracked.
std::optional<engine::Entity> best_target(const Critter& c, const Condition& condition, bool force) {
    if (c.tracked.empty()) return std::nullopt;
    const Tracked* best = nullptr;
    float best_score = 0.0f;
    if (out_of_anger(c.anger, condition)) {
        best = &c.tracked.front();
        best_score = kScoreNoAnger;
    } else {
        const auto [s, co] = Det::dsin_cos(c.yaw - condition.bearing);
        for (const Tracked& t : c.tracked) {
            float score;
            if (t.distance < condition.near) {
                score = kScoreTooNear;
            } else if (condition.far > 0.0f && t.distance > condition.far) {
                score = kScoreTooFar;
            } else if (condition.cone > s * t.direction[0] + co * t.direction[1]) {
                score = kScoreOutOfCone;
            } else {
                score = t.distance * t.weight;
            }
            if (!best || score < best_score) {
                best = &t;
                best_score = score;
            }
        }
    }
    if (force || best_score < kScoreBroken) return best->hero;
    return std::nullopt;
}

// Continues the running pattern if it has a next step; otherwise the earliest used candidate wins,
// patterns by their start and moves by their end. The target is stored along with each new winner,
// so it always fits the final choice.
void choose_attack(Critter& c, float now) {
    const auto patterns = c.class_().patterns;
    if (c.pattern) {
        const auto [p, step] = *c.pattern;
        // A pattern has at most 8 steps, and a negative step ends it early.
        if (step + 1 < 8 && p < patterns.size() && patterns[p].steps[step + 1] >= 0) {
            c.moves.queued = std::uint64_t(patterns[p].steps[step + 1]);
            return;
        }
    }
    const bool part_dead = some_part_dead(c);
    float best_time = kNeverUsed;
    std::optional<std::uint64_t> pattern;
    std::optional<std::uint64_t> move;
    for (std::size_t i = 0; i < patterns.size(); ++i) {
        const CritterPattern& pt = patterns[i];
        // A pattern that has just run out may not follow itself.
        if (c.pattern && c.pattern->first == i) continue;
        const std::uint16_t flags = pt.flags;
        if ((flags & kPatternNotFree) || ((flags & kPatternWholeOnly) && part_dead)) continue;
        // Without a recorded start the pattern counts as used long ago, so it is normally ready
        // and goes ahead of those used since.
        const float started = i < c.pattern_starts.size() ? c.pattern_starts[i] : -1.0e6f;
        if (started + pt.recharge > now) continue;
        const std::optional<engine::Entity> t = best_target(c, pt.condition, false);
        if (!t) continue;
        if (started < best_time) {
            best_time = started;
            pattern = i;
            c.aims.chosen = t;
        }
    }
    const auto moves = c.type_moves();
    for (std::size_t j = 0; j < moves.size(); ++j) {
        const CritterMove& m = moves[j];
        if (c.moves.current && *c.moves.current == j) continue;
        if (!m.is_attack()) continue;
        const std::int32_t flags = m.flags;
        if ((flags & kMoveNotFree) || ((flags & kMoveWholeOnly) && part_dead)) continue;
        if ((flags & kMoveNeedsNodes) && !has_nodes(*c.kind, c.type_index, j)) continue;
        const float recharge = m.recharge;
        const float ended = j < c.ends.size() ? c.ends[j] : -1.0e6f;
        if (recharge > 0.0f && now < ended + recharge) continue;
        const std::optional<engine::Entity> t = best_target(c, m.condition, false);
        if (!t) continue;
        // A move beats a pattern only if it is strictly older: one that ended at 12 displaces a
        // pattern started at 30, but on a tie the pattern stays.
        if (ended < best_time) {
            best_time = ended;
            pattern.reset();
            move = j;
            c.aims.chosen = t;
        } else if (pattern) {
            continue;
        } else if (!move) {
            move = j;
            c.aims.chosen = t;
        } else if (takes_over(moves[*move].transition, m, moves[*move])) {
            move = j;
            c.aims.chosen = t;
        }
    }
    if (pattern) {
        c.chosen_pattern = pattern;
        const std::int16_t first = patterns[*pattern].steps[0];
        c.moves.queued = first >= 0 ? std::optional<std::uint64_t>(std::uint64_t(first)) : std::nullopt;
    } else {
        // With no candidate at all this clears the queue.
        c.moves.queued = move;
    }
}

}  // namespace wux::critters
