// The built-in statistics of the ordinary enemy families and the small
// formulas that turn a row into one monster's numbers.
#include <array>

#include "formats/tables/enemy.hpp"
#include "formats/world/world_data.hpp"

namespace wux::formats {

namespace {

// The f32 nearest pi / 64: every family turns at the same base rate.
constexpr float kTurn = 0.049087387f;

// The braces fill EnemyStats by position, with the shared turn rate slipped in between hit_points
// and ai. Reordering the struct's fields would shift values here without an error.
constexpr EnemyStats row(std::int32_t n, float size, float radius, float extent, float centre, float speed,
                         float damage, float hit_points, std::int16_t ai) {
    return EnemyStats{n, size, radius, extent, centre, speed, damage, hit_points, kTurn, ai};
}

// Row 28 is a gap: no family has that number.
constexpr std::array<EnemyStats, 34> kStats = {{
    row(0, 3, 1.5f, 2, 1.5f, 0.1f, 12, 21, 2),
    row(1, 6, 1.5f, 3.8f, 3, 0.1f, 15, 30, 7),
    row(2, 6, 1.8f, 3.8f, 3, 0.12f, 18, 46, 7),
    row(3, 3, 1.5f, 2, 1.5f, 0.1f, 12, 21, 2),
    row(4, 6, 1.5f, 3.8f, 3, 0.1f, 15, 30, 7),
    row(5, 6, 1.8f, 3.8f, 3, 0.1f, 18, 46, 7),
    row(6, 3, 1.5f, 2, 1.5f, 0.1f, 12, 21, 7),
    row(7, 6, 1.5f, 3.8f, 3, 0.1f, 15, 30, 7),
    row(8, 6, 1.8f, 3.8f, 3, 0.1f, 18, 46, 7),
    row(9, 3, 1.5f, 2, 1.5f, 0.1f, 12, 21, 7),
    row(10, 6, 1.5f, 3.8f, 3, 0.1f, 15, 30, 7),
    row(11, 6, 1.8f, 3.8f, 3, 0.1f, 18, 46, 7),
    row(12, 3, 1.5f, 2, 1.5f, 0.1f, 12, 21, 2),
    row(13, 6, 1.5f, 3.8f, 3, 0.1f, 15, 30, 7),
    row(14, 6, 1.5f, 3.8f, 3, 0.1f, 15, 30, 7),
    row(15, 3, 1.5f, 2, 1.5f, 0.1f, 12, 21, 7),
    row(16, 6, 1.5f, 3.8f, 3, 0.1f, 15, 30, 7),
    row(17, 6, 1.8f, 3.8f, 3, 0.1f, 18, 46, 7),
    row(18, 3, 1.5f, 2, 1.5f, 0.1f, 12, 21, 7),
    row(19, 6, 1.5f, 3.8f, 3, 0.1f, 15, 30, 7),
    row(20, 6, 1.8f, 3.8f, 3, 0.1f, 18, 46, 7),
    row(21, 3, 0.75f, 0.5f, 1.5f, 0.02f, 12, 21, 7),
    row(22, 3, 0.75f, 0.5f, 1.5f, 0.05f, 12, 21, 7),
    row(23, 6, 2, 3.8f, 3, 0.1f, 15, 30, 7),
    row(24, 6, 2, 3.8f, 3, 0.1f, 15, 46, 7),
    row(25, 6, 2, 3.8f, 3, 0.1f, 15, 46, 7),
    row(26, 6, 2, 3.8f, 3, 0.1f, 15, 46, 7),
    row(27, 10, 4, 3.8f, 4, 0.1f, 20, 100, 7),
    row(-1, 0, 0, 0, 0, 0, 0, 0, 0),
    row(29, 12, 3, 5, 4, 0.09f, 20, 200, 19),
    row(30, 6, 1.5f, 3, 3, 0.125f, 1, 100, 3),
    row(31, 5, 1.5f, 3, 3, 0.1f, 0, 9999, 27),
    row(32, 10, 6, 5, 3, 0.1f, 30, 500, 7),
    row(33, 6, 2, 4, 3, 0.09f, 20, 200, 7),
}};

}  // namespace

namespace enemy {

std::optional<EnemyStats> enemy_stats(std::int32_t enemy) {
    const std::uint32_t n = std::uint32_t(enemy);
    // A negative number becomes a huge unsigned one, so one comparison rejects both ends. A row's
    // index must equal its family number, and the filler row at 28 is caught by its -1.
    if (n >= kStats.size() || kStats[n].number < 0) return std::nullopt;
    return kStats[n];
}

float stat_tier(std::int32_t tier, std::int16_t ai) {
    // Tested first, so the suicide runner counts as 1 whatever its tier. Tiers below 4 pass
    // through unchanged, 0 and negatives included; tier 7 gives 2.
    if (ai == kSuicideAi) return 1.0f;
    if (tier < 4) return float(tier);
    return 2.0f;
}

std::uint8_t strength_of(float hit_points, float base) {
    // The strict comparisons matter for tier 1: with a positive base its hit points are exactly
    // 0.333 of it, which gives 1, not 2. Tier 2 lands at 0.666 and gives 2, tier 3 at 0.999 and
    // gives 3.
    if (hit_points > 0.667f * base) return 3;
    if (hit_points > 0.333f * base) return 2;
    if (hit_points > 0.0f) return 1;
    return 0;
}

float generator_wait(std::uint8_t rate) { return float(rate) * 6.0f; }

}  // namespace enemy

float EnemyStats::base_hit_points(const LevelTuning& tuning) const { return hit_points * tuning.monster_hit_points; }

float EnemyStats::hit_points_at(std::int32_t tier, std::int16_t ai, const LevelTuning& tuning) const {
    // Death ignores both the level's multiplier and the tier; the four families below ignore only
    // the tier. The rest get thirds: family 1 at multiplier 1 has about 10, 20 and 30 for tiers 1
    // to 3.
    if (number == enemy::kDeath) return hit_points;
    if (number == 29 || number == 31 || number == 32 || number == 33) return base_hit_points(tuning);
    return 0.333f * base_hit_points(tuning) * enemy::stat_tier(tier, ai);
}

EnemyStats::Instance EnemyStats::instance(std::int32_t tier, std::int16_t ai, const LevelTuning& tuning) const {
    const float base = base_hit_points(tuning);
    Instance out;
    out.hit_points = hit_points_at(tier, ai, tuning);
    out.strength = enemy::strength_of(out.hit_points, base);
    out.damage = damage * tuning.monster_damage;
    // These limits match those in strength_of, so family 1 at damage multiplier 1 deals about 5,
    // 10 and 15 at strengths 1, 2 and 3. Death keeps full damage even where the level's multiplier
    // makes its fixed 100 a small share of base.
    if (number != enemy::kDeath && out.hit_points <= 0.667f * base)
        out.damage *= out.hit_points > 0.333f * base ? 0.667f : 0.333f;
    return out;
}

}  // namespace wux::formats
