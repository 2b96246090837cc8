#pragma once
// World-data files (WDATA/*.WAD): the levels with their tuning, music, camera,
// light, boss-camera and map records and the enemies of each realm. Also the
// level-name helpers of the level flow: realms, folders and the level order.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "formats/bytes.hpp"
#include "formats/result.hpp"
#include "formats/truncated.hpp"

namespace wux::formats {

using Vec2f = std::array<float, 2>;
using Vec3f = std::array<float, 3>;

struct LevelTuning {
    std::uint16_t monster_slots = 0;
    float monster_hit_points = 0;
    float monster_speed = 0;
    float monster_awareness = 0;
    float monster_damage = 0;
    float throw_timing = 0;
    float missile_speed = 0;
    float missile_spread = 0;
    float generator_hit_points = 0;
    float generator_rate = 0;
    float generator_max = 0;
    float experience_level = 0;
    float experience_scale = 0;
    float tile_time = 0;
    float hazard_damage = 0;
    std::int32_t boss_enemy = 0;

    // From one 268-byte LEVL record.
    static LevelTuning parse(Bytes level_record);
    std::string debug() const;
    bool operator==(const LevelTuning&) const = default;
};

using LevelLight = std::array<float, 8>;

struct LevelAudio {
    std::string name;
    std::int16_t sound_set = 0;  // index into the SNDS names; negative: none
    std::string stream;          // stem of the stream files
    std::uint16_t tracks = 1;    // 1-8
    std::array<std::uint16_t, 8> parts{};

    std::uint16_t part_count(std::uint32_t track) const;
    std::string stream_path(std::uint32_t track, std::uint32_t part) const;
    bool operator==(const LevelAudio&) const = default;
};

struct LevelCamera {
    std::uint16_t id = 0;
    float value = 0;
    std::optional<std::array<float, 6>> view;  // two triples, when flagged
    Vec2f tail{};                              // the floats at 44 and 48
    bool operator==(const LevelCamera&) const = default;
};

struct RealmEnemy {
    std::uint32_t family = 0;
    std::uint32_t kind = 0;
    std::string name;
    std::string short_name;
    bool operator==(const RealmEnemy&) const = default;
};

struct BossCamera {
    std::uint32_t id = 0;
    float value = 0;
    std::array<float, 4> a{};  // bytes 12-27
    std::array<float, 5> b{};  // bytes 28-47
    Vec3f point{};             // bytes 48-59, or 36-47 when unset
    Vec3f point2{};            // bytes 60-71
    Vec3f point3{};            // bytes 72-83
    bool operator==(const BossCamera&) const = default;
};

struct LevelMap {
    std::optional<Vec2f> first;
    std::vector<Vec2f> points;  // at most 8
    bool operator==(const LevelMap&) const = default;
};

struct WorldLevel {
    std::int32_t number = 0;
    bool flagged = false;
    std::string name;
    std::uint16_t short_code = 0;
    std::string label;
    std::vector<std::uint16_t> enemies;  // valid realm-enemy indices, at most 6
    std::uint32_t camera = 0;            // index into WorldData::cameras
    std::uint32_t audio = 0;             // index into WorldData::audio
    std::optional<LevelMap> map;
    std::optional<BossCamera> boss_camera;
    LevelTuning tuning;
    LevelLight light{};
    std::optional<std::string> sounds;  // the sound-set name of its audio record
    // The loading screen's first announcer line: the SNDS name at the index
    // at byte 94 (none when negative or past the names).
    std::optional<std::string> announcer;
    // The intro movie's name, bytes 24-39 (none when empty).
    std::optional<std::string> movie;

    std::string folder() const { return "level" + name; }
    // The flags word, the record's first four bytes (bit 0x04: a timed level).
    std::uint32_t flags() const { return std::uint32_t(number); }
    // A timed level's limit in seconds: the 16 bits at byte 12.
    std::int16_t time_limit() const { return std::int16_t(short_code); }
};

struct WorldDataError {
    struct ChunkTruncated {
        Truncated at;
        bool operator==(const ChunkTruncated&) const = default;
    };
    struct RecordsTruncated {
        std::uint64_t start = 0, end = 0;
        std::uint32_t record_size = 0;
        bool operator==(const RecordsTruncated&) const = default;
    };
    struct MissingChunk {
        std::string tag;
        bool operator==(const MissingChunk&) const = default;
    };
    struct BadAudio {
        std::string level;
        std::int16_t index = 0;
        std::uint64_t count = 0;
        bool operator==(const BadAudio&) const = default;
    };
    struct BadCamera {
        std::string level;
        std::int16_t index = 0;
        std::uint64_t count = 0;
        bool operator==(const BadCamera&) const = default;
    };
    struct TooManyTracks {
        std::uint64_t record = 0;
        std::int16_t tracks = 0;
        bool operator==(const TooManyTracks&) const = default;
    };
    using Variant = std::variant<ChunkTruncated, RecordsTruncated, MissingChunk, BadAudio, BadCamera, TooManyTracks>;

    Variant v;
    template <class T>
    requires std::is_constructible_v<Variant, T> &&(!std::is_same_v<T, WorldDataError>)WorldDataError(T e)
        : v(std::move(e)) {}
    std::string text() const;
    bool operator==(const WorldDataError&) const = default;
};

struct WorldData {
    std::vector<WorldLevel> levels;
    std::vector<LevelAudio> audio;
    std::vector<LevelCamera> cameras;
    std::vector<RealmEnemy> enemies;

    static Result<WorldData, WorldDataError> parse(Bytes data);
    // Copies of the realm enemies a level lists, in its order.
    std::vector<RealmEnemy> level_enemies(const WorldLevel& level) const;
};

// Realm numbers 0-13 and their letters.
struct RealmLevel {
    char letter = 0;          // as written
    std::uint32_t realm = 0;  // 0-13
    std::uint32_t index = 0;  // the level number less one
    bool operator==(const RealmLevel&) const = default;
};

namespace world_data {

// Whether an install path names a world-data file (WDATA/*.WAD, any case).
bool is_world_data_path(std::string_view path);
// The realm of a name's first character: A-K 1-11, S 12, L 13, T 0, any case.
std::optional<std::uint32_t> realm_of(std::string_view name);
// The letter of a realm, or none above 13.
std::optional<char> realm_letter(std::uint32_t realm);
// The one parser of a level name's tail: a realm letter (any case) followed by
// a decimal level number (optional "+", digits only, within 32 bits, at least 1).
// "A1" gives realm 1, index 0. Callers strip their own "level" prefix.
std::optional<RealmLevel> parse_realm_level(std::string_view letter_and_number);

}  // namespace world_data

// The level names of each realm, in the order they were added.
struct LevelOrder {
    std::map<std::uint32_t, std::vector<std::string>> realms;

    void add(std::span<const std::string> names);
    // (realm, index) of a level folder name ("level" + name).
    std::optional<std::pair<std::uint32_t, std::uint32_t>> id(std::string_view folder) const;
    std::optional<std::string> folder(std::uint32_t realm, std::uint32_t index) const;
};

}  // namespace wux::formats
