#pragma once
// Critter files (CRITTER/*.wad): the body types, moves, attack patterns, body
// nodes, damage records, sounds and description of one big scripted creature.
// The boss code gives the numbers their meaning; the fields here are named by
// their byte offset inside the record.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "formats/bytes.hpp"
#include "formats/result.hpp"
#include "formats/truncated.hpp"

namespace wux::formats {

using Condition = std::array<float, 8>;

struct CritterDesc {
    std::string name;
    std::string name2;
    std::uint16_t kind = 0;
};

struct CritterType {
    std::string name;                  // up to 32 bytes
    std::array<std::string, 3> names;  // at 32, 48, 64; one character counts as none
    std::array<std::int16_t, 2> at80{};
    std::int32_t at92 = 0;
    std::array<float, 4> at96{};
    std::array<float, 2> at112{};
    std::array<float, 2> at120{};
    Condition condition{};  // at 128
    std::array<float, 6> at160{};
    std::array<float, 8> at188{};
    std::int32_t at224 = 0;
    std::array<float, 3> at228{};
    std::array<std::int16_t, 6> at244{};
    std::array<float, 3> at256{};
    std::int16_t move_count = 0, first_move = 0;
    std::int16_t pattern_count = 0, first_pattern = 0;
    std::int16_t node_count = 0, first_node = 0;
    std::array<std::int16_t, 2> at284{};
};

struct CritterMove {
    std::int32_t code = 0;
    std::int32_t at4 = 0;
    std::int32_t at8 = 0;
    std::array<std::string, 3> names;  // at 16, 32, 48
    std::array<std::int16_t, 6> at64{};
    std::array<std::int16_t, 8> at80{};
    Condition condition{};  // at 96
    std::array<float, 4> at128{};

    bool is_movement() const { return code >= 48 && code <= 57; }
    bool is_attack() const { return code >= 127 && code <= 239; }
};

struct CritterPattern {
    std::string name;
    std::int16_t at16 = 0;
    std::array<std::int16_t, 2> at20{};
    std::array<std::int16_t, 8> steps{};  // at 32
    Condition condition{};                // at 48
};

struct CritterNode {
    std::string name;
    std::array<std::int16_t, 3> at16{};  // at 16, 18, 22
    std::array<float, 6> at24{};
    std::string name2;  // at 48
    std::array<float, 2> at64{};
};

struct CritterDamage {
    std::array<std::int16_t, 2> at0{};
    std::int32_t at4 = 0;
    std::array<float, 14> at8{};
    std::array<std::int16_t, 4> at64{};
    float at72 = 0;
};

struct CritterSound {
    std::array<std::int32_t, 2> at0{};
    std::array<std::string, 2> names;       // at 16, 32
    std::array<std::uint32_t, 6> values{};  // at 48, 52, 56, 60, 64, 76
};

// One chunk's records as stored, owned.
struct RawChunk {
    std::string tag;
    std::size_t record_size = 0;
    std::vector<std::uint8_t> bytes;
    std::size_t count() const { return record_size ? bytes.size() / record_size : 0; }
    Bytes record(std::size_t i) const { return Bytes(bytes).subspan(i * record_size, record_size); }
};

struct CritterError {
    struct MissingChunk {
        std::string tag;
        bool operator==(const MissingChunk&) const = default;
    };
    struct TruncatedChunk {
        std::string tag;
        bool operator==(const TruncatedChunk&) const = default;
    };
    struct NoTypes {
        bool operator==(const NoTypes&) const = default;
    };
    struct NoDescription {
        bool operator==(const NoDescription&) const = default;
    };
    using Variant = std::variant<Truncated, MissingChunk, TruncatedChunk, NoTypes, NoDescription>;

    Variant v;
    template <class T>
    requires std::is_constructible_v<Variant, T> &&(!std::is_same_v<T, CritterError>)CritterError(T e)
        : v(std::move(e)) {}
    std::string text() const;
    bool operator==(const CritterError&) const = default;
};

struct CritterFile {
    CritterDesc desc;
    std::vector<CritterSound> sounds;
    std::vector<CritterDamage> damages;
    std::vector<CritterMove> moves;
    std::vector<CritterPattern> patterns;
    std::vector<CritterNode> nodes;
    std::vector<CritterType> types;  // never empty
    // SFXX, DAMG, MOVE, PTRN, NODE, DESC, TYPE, ADDA in this order.
    std::array<RawChunk, 8> raw;

    static Result<CritterFile, CritterError> parse(Bytes data);

    // A type's run of records, clamped to the lists; empty for a type index out of range.
    std::span<const CritterMove> type_moves(std::size_t type) const;
    std::span<const CritterNode> type_nodes(std::size_t type) const;
    std::span<const CritterPattern> type_patterns(std::size_t type) const;
    // Upper-cased second description name followed by the type's name.
    std::optional<std::string> atree_name(std::size_t type) const;
    const RawChunk* raw_chunk(std::string_view tag) const;
};

namespace critter {

// At most `max` bytes from `offset` up to the first zero, lossy UTF-8; empty
// when the first byte is a control character or the offset lies outside.
std::string name_at(Bytes bytes, std::size_t offset, std::size_t max);
std::string model_folder(const CritterFile& file, std::string_view sub, std::string_view suffix);
// The critter file (read from CRITTER/) of an enemy family, or none.
std::optional<std::string> file_for_enemy(std::int32_t family, std::int32_t variant, std::string_view text);

}  // namespace critter

}  // namespace wux::formats
