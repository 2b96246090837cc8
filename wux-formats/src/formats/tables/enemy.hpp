#pragma once
// The built-in enemy tables: family names and model stems, experience values,
// folder, animation-tree and sound names, and the families of one level.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace wux::formats {

namespace enemy {

struct Family {
    std::int32_t number;
    std::string_view name;  // as the population's item types name it
    std::string_view stem;  // the model stem of the generator looks
};

// Families 0-44; 28 has no row.
extern const std::array<Family, 44> kFamilies;
// Experience per family 0-33: the normal table and the one the caller's flag picks.
extern const std::array<std::uint32_t, 34> kExperienceA;
extern const std::array<std::uint32_t, 34> kExperienceB;

const Family* family(std::int32_t number);

std::optional<std::string_view> enemy_name(std::int32_t family);
std::optional<std::string> folder(std::int32_t family, std::uint32_t variant);
std::optional<std::string> atree_name(std::int32_t family, std::uint32_t variant);

std::uint32_t experience(std::int32_t family, bool flag, std::uint32_t level, float threshold, float scale);
std::uint32_t generator_experience(std::int32_t family, bool flag, std::uint32_t level, float threshold, float scale);

// (count, wait) of a generator of that level.
std::pair<std::uint16_t, std::uint16_t> generator_defaults(std::uint16_t level);
// (steps used, step size).
std::pair<std::uint8_t, float> generator_ramp_step(std::uint8_t steps);
// The wait between a generator's monsters: rate x 6.
float generator_wait(std::uint8_t rate);

struct GeneratorSounds {
    std::string damage;
    std::string kill;
    bool operator==(const GeneratorSounds&) const = default;
};
std::optional<GeneratorSounds> generator_sounds(char letter, std::int32_t family);

// The hit points a blow of `amount` takes off a generator: scaled by the
// hero's level against the level's experience level (when that is above 0),
// less the generator's armour (when that is 0 or more), at least 1, rounded
// half away from zero.
std::int32_t item_damage(float amount, float hero_level, float experience_level, std::int8_t armour);

}  // namespace enemy

// One distance row of a monster family's sounds.
struct MonsterSoundRow {
    std::array<std::string, 3> hit;  // first, second, third hit
    std::array<std::string, 2> die;  // death of the second stem, of the first stem
    bool operator==(const MonsterSoundRow&) const = default;
};

struct MonsterSounds {
    MonsterSoundRow close;
    MonsterSoundRow far;

    // The far row for a missile's blow, the close row for any other. A
    // grade-1 monster always plays the first hit, a stronger one the second
    // for its first hit and the third from then on.
    const std::string& hit(bool missile, std::int16_t grade, std::int16_t hits) const;
    const std::string& die(bool missile, std::int16_t grade) const;
    bool operator==(const MonsterSounds&) const = default;
};

namespace enemy {
std::optional<MonsterSounds> monster_sounds(std::int32_t family, std::int32_t kind, std::string_view folder,
                                            std::int32_t tier, char letter);
}  // namespace enemy

struct LevelTuning;

// The statistics of one ordinary enemy family (built in, not read from the disc).
struct EnemyStats {
    std::int32_t number = 0;
    float size = 0;  // half of it is the body's vertical half extent
    float radius = 0;
    float extent = 0;
    float centre = 0;  // height of the body's centre above its feet
    float speed = 0;
    float damage = 0;
    float hit_points = 0;
    float turn = 0;  // radians per tick
    std::int16_t ai = 0;

    // hit_points x the level's monster_hit_points.
    float base_hit_points(const LevelTuning& tuning) const;
    // size x 0.5.
    float step() const { return size * 0.5f; }
    // Hit points of a monster of this family at (tier, ai) on the level.
    float hit_points_at(std::int32_t tier, std::int16_t ai, const LevelTuning& tuning) const;

    struct Instance {
        float hit_points = 0;
        float damage = 0;
        std::uint8_t strength = 0;
    };
    Instance instance(std::int32_t tier, std::int16_t ai, const LevelTuning& tuning) const;
};

namespace enemy {

// The AI code of the suicide runner, which counts as tier 1.
inline constexpr std::int16_t kSuicideAi = 18;
// The Death enemy.
inline constexpr std::int32_t kDeath = 30;

// Rows 0-33; none for 28, negative numbers and 34 and above.
std::optional<EnemyStats> enemy_stats(std::int32_t enemy);
// 1.0 for the suicide runner; the tier below 4; else 2.0.
float stat_tier(std::int32_t tier, std::int16_t ai);
// 3 above 0.667 of base, 2 above 0.333, 1 above 0, else 0.
std::uint8_t strength_of(float hit_points, float base);

}  // namespace enemy

struct EnemyPair {
    std::uint32_t family = 0;
    std::uint32_t variant = 0;
    bool operator==(const EnemyPair&) const = default;
};

// The enemy families of one level with their variants, in world-data order.
struct LevelEnemies {
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

    std::vector<EnemyPair> pairs;
    // The name text of the level's first realm enemy record of family 32.
    std::optional<std::string> family32_name = std::nullopt;

    // The family the level uses in place of `family`; kNone when it has none.
    std::uint32_t substitute(std::uint32_t family, std::uint32_t n) const;
    bool has(std::uint32_t family) const;
    std::vector<std::string> folders(std::uint32_t family) const;
};

}  // namespace wux::formats
