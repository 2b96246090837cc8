#pragma once
// A level's population, stored in its world file next to the scene graph:
// the item types, the placements that put them in the level, the located
// points (player starts, camera points ...) and the animated objects.
// Little-endian; every table is found through the world file's header.
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "formats/bytes.hpp"
#include "formats/world/collision_tables.hpp"
#include "formats/result.hpp"
#include "formats/truncated.hpp"
#include "formats/world/world.hpp"
#include "formats/world/world_header.hpp"

namespace wux::formats {

// What an item type is. The kind's number is both its position and the stored
// class code (a random type is stored as -1).
struct ItemClass {
    enum Kind : std::uint8_t {
        Random,
        Powerup,
        Container,
        Generator,
        EnemyInfo,
        Trigger,
        Trap,
        Door,
        DamageTile,
        Exit,
        Obstacle,
        Transporter,
        Rotator,
        Sound,
        Other,
    };
    Kind kind = Random;
    std::int32_t code = 0;  // the stored code, kept for Other

    static ItemClass from_raw(std::int32_t code);
    std::uint8_t position() const { return kind; }
    // The kind's name; Other shows its code ("Other(99)").
    std::string debug() const;
    bool operator==(const ItemClass& o) const { return kind == o.kind && (kind != Other || code == o.code); }
};

struct ItemType {
    static constexpr std::size_t kSize = 80;
    static constexpr std::size_t kMaxPicks = 16;

    ItemClass item_class;
    std::int32_t subtype = 0;          // for a random type: how many picks it has
    std::string name;                  // empty for a random type
    std::vector<std::uint16_t> picks;  // random types only: item type indices, all in range
    std::array<float, 4> floats{};
    Vec3 vector{0.0f};
    std::uint32_t number = 0;
    std::uint16_t word_a = 0;
    std::uint8_t byte_a = 0;
    std::int16_t word_b = 0;
    std::uint16_t word_c = 0;
    std::uint16_t word_d = 0;
    std::array<std::uint8_t, kSize> raw{};  // the record as stored

    // The subtype's name ("KEY", "CHEST" ...), none for a random type or a
    // subtype without one.
    std::optional<std::string_view> subtype_name() const;
    bool keeps_height() const;
    // The monsters' reading of the record: radius (0x0C), half height (0x10),
    // hit points (0x44, signed) and the armour byte (0x43).
    float radius() const { return floats[0]; }
    float half_height() const { return floats[1]; }
    std::int16_t hit_points() const { return word_b; }
    std::int8_t armour() const { return std::int8_t(raw[0x43]); }

    // The enemy family this type stands for: the first row of the enemy family
    // table whose population name equals this type's name ignoring ASCII case.
    std::optional<std::uint32_t> enemy() const;
};

// A placement's twelve parameter bytes as its item class reads them. An index
// that is stored negative is none.
struct PlacementParams {
    struct None {
        bool operator==(const None&) const = default;
    };
    struct Powerup {
        std::int16_t amount = 0;
        bool operator==(const Powerup&) const = default;
    };
    struct Container {
        std::optional<std::uint16_t> contents;  // item type index of what it holds
        std::int16_t p4 = 0;
        bool operator==(const Container&) const = default;
    };
    struct Generator {
        std::int16_t level = 0;  // below 2 counts as 1
        std::int16_t p2 = 0;
        std::int16_t p4 = 0;  // replace the level's generator defaults; 0 keeps them
        std::int16_t p6 = 0;
        // The monsters' reading of the four words: tier, AI code, count, wait.
        std::int16_t tier() const { return level; }
        std::int16_t ai() const { return p2; }
        std::int16_t count() const { return p4; }
        std::int16_t wait() const { return p6; }
        bool operator==(const Generator&) const = default;
    };
    struct EnemyInfo {
        std::int16_t p0 = 0;
        std::int16_t p2 = 0;
        float p4 = 0.0f;
        std::int16_t p8 = 0;
        // The monsters' reading: tier, AI code (negative: the family's own),
        // awareness (also the items' near radius) and a fourth value (the
        // throw rate of a placed monster, the tier of a placed Death).
        std::int16_t tier() const { return p0; }
        std::int16_t ai() const { return p2; }
        float awareness() const { return p4; }
        std::int16_t fourth() const { return p8; }
        bool operator==(const EnemyInfo&) const = default;
    };
    struct Trigger {
        std::optional<std::uint16_t> index;
        std::array<std::int16_t, 5> values{};  // P2, P4, P6, P8, P10

        // The same bytes as the mechanisms read them: P2 the flags, P4 and P6
        // the two heights in tenths, then one byte each in stored order: P8
        // the radius, P9 the extra byte, P10 the id and P11 the next id.
        std::uint16_t flags() const { return std::uint16_t(values[0]); }
        std::int16_t first_height() const { return values[1]; }
        std::int16_t second_height() const { return values[2]; }
        std::uint8_t radius_byte() const { return std::uint8_t(std::uint16_t(values[3]) & 0xff); }
        std::uint8_t extra() const { return std::uint8_t(std::uint16_t(values[3]) >> 8); }
        std::uint8_t id() const { return std::uint8_t(std::uint16_t(values[4]) & 0xff); }
        std::uint8_t next_id() const { return std::uint8_t(std::uint16_t(values[4]) >> 8); }
        bool operator==(const Trigger&) const = default;
    };
    struct DamageTile {
        std::int16_t p0 = 0;
        std::int16_t p2 = 0;
        bool operator==(const DamageTile&) const = default;
    };
    struct Exit {
        std::optional<std::string> level;
        bool operator==(const Exit&) const = default;
    };
    struct Obstacle {
        std::int16_t subtype = 0;  // 1 or more: used in place of the item type's
        std::int16_t p2 = 0;
        bool operator==(const Obstacle&) const = default;
    };
    struct Transporter {
        std::int32_t p0 = 0;
        std::int32_t p4 = 0;
        bool operator==(const Transporter&) const = default;
    };
    struct Rotator {
        std::optional<std::uint32_t> index;
        float p4 = 0.0f;
        float p8 = 0.0f;
        bool operator==(const Rotator&) const = default;
    };
    struct Sound {
        float p0 = 0.0f;
        bool operator==(const Sound&) const = default;
    };
    using Value = std::variant<None, Powerup, Container, Generator, EnemyInfo, Trigger, DamageTile, Exit, Obstacle,
                               Transporter, Rotator, Sound>;

    Value value;
    bool operator==(const PlacementParams&) const = default;
};

struct Placement {
    static constexpr std::size_t kSize = 60;
    static constexpr std::size_t kParamBytes = 12;

    std::string name;             // may be empty
    std::uint16_t item_type = 0;  // below the number of item types
    float value = 0.0f;
    Vec3 position{0.0f};
    Vec3 rotation{0.0f};  // radians; see population::rotation_matrix
    std::array<std::uint8_t, kParamBytes> param_bytes{};
    std::uint8_t players = 0;  // player-count condition
    std::uint8_t flags = 0;

    // Signed 16 and 32 bits, and the 32 bits as a float, at byte n of the
    // parameters; 0 where the value would run past them.
    std::int16_t i16_at(std::size_t n) const;
    std::int32_t i32_at(std::size_t n) const;
    float f32_at(std::size_t n) const;
    // The parameters as the class at `class_position` (ItemClass::position of the
    // resolved type) reads them.
    PlacementParams params(std::uint32_t class_position) const;
    // Present in a game of `players` players: a condition of 0-10 asks for at
    // least that many, 11 and up for exactly the condition minus 10.
    bool active_for(std::uint8_t players) const;
    // The same four bytes as `value` read as the wall word: bits 0-14 the
    // first collision triangle of the item's wall, bits 16-30 their number.
    std::int32_t wall_word() const { return std::bit_cast<std::int32_t>(value); }
    // The placement's own name, else the item type's.
    const std::string& model_name(const ItemType& type) const;
};

enum class LocatorKind : std::uint8_t { Marker, Code5, Code6, PlayerStart, Code8, Other };

struct Locator {
    static constexpr std::size_t kSize = 28;

    Vec3 position{0.0f};
    Vec3 rotation{0.0f};  // radians; y is a player start's facing
    std::uint16_t slot = 0;
    std::uint8_t tag = 0;
    std::uint8_t code = 0;
    LocatorKind kind = LocatorKind::Other;

    static LocatorKind kind_of(std::uint8_t code);

    // The same bytes as the cameras, the mechanisms and the population read
    // them: the code is the stored kind, the tag a cut's length in units of
    // 6 video fields, the slot a number that names the locator.
    static constexpr std::uint8_t kOpeningCamera = 1;
    static constexpr std::uint8_t kCameraPoint = 2;
    static constexpr std::uint8_t kBossPlace = 6;
    static constexpr std::uint8_t kPlayerStart = 7;
    static constexpr std::uint8_t kTriggerCamera = 9;
    std::uint8_t stored_kind() const { return code; }
    std::uint8_t slot_byte() const { return tag; }
    std::uint16_t number() const { return slot; }
};

struct PlayerStart {
    Vec3 position{0.0f};
    float facing = 0.0f;
    std::uint16_t slot = 0;
    bool operator==(const PlayerStart&) const = default;
};

struct PopulationError {
    // A table (or the header) runs past the end of the file.
    struct TruncatedTable {
        Truncated range;
        std::uint64_t record_size = 0;
        bool operator==(const TruncatedTable&) const = default;
    };
    struct BadPlacementType {
        std::size_t placement = 0;
        std::int32_t item_type = 0;  // as signed 16 bits
        std::size_t types = 0;
        bool operator==(const BadPlacementType&) const = default;
    };
    struct BadPick {
        std::size_t type = 0;
        std::int32_t pick = 0;  // as signed 16 bits
        std::size_t types = 0;
        bool operator==(const BadPick&) const = default;
    };
    // The animated objects could not be read.
    struct World {
        WorldError error;
        bool operator==(const World&) const = default;
    };
    using Case = std::variant<TruncatedTable, BadPlacementType, BadPick, World>;

    Case value;

    template <class C>
    requires std::is_constructible_v<Case, C> &&
        (!std::is_same_v<std::remove_cvref_t<C>, PopulationError>)PopulationError(C c)
        : value(std::move(c)) {}

    std::string text() const;
    bool operator==(const PopulationError&) const = default;
};

struct Population {
    std::vector<ItemType> item_types;
    std::vector<Placement> placements;
    std::vector<Locator> locators;
    std::vector<ObjectAnimation> animations;

    // Reads the population from the level's whole world file.
    static Result<Population, PopulationError> parse(Bytes world_file);

    // The concrete type behind an item type index: a random type stands for its
    // first pick, followed for at most 16 hops. None for an index out of range.
    static const ItemType* resolve(std::span<const ItemType> types, std::size_t index);
    // The placement's type, resolved, with a key placed as a ring (amount 2 or
    // more) turned into the population's KEYRING power-up when there is one.
    const ItemType* resolved_type(const Placement& placement) const;
    // Where a player of `slot` starts: that slot's start, else slot 0's, else
    // the first start of any slot.
    std::optional<PlayerStart> player_start(std::uint16_t slot) const;
};

namespace population {

// Column-major 3 x 3: m[column][row].
using Mat3 = std::array<std::array<float, 3>, 3>;

// Rz(c) x Ry(-b) x Rx(a) of a stored rotation (a, b, c), on column vectors.
Mat3 rotation_matrix(float a, float b, float c);

// Subtype names 0-49; an empty entry has no name.
extern const std::array<std::string_view, 50> kSubtypeNames;

}  // namespace population

}  // namespace wux::formats
