#pragma once
// Text ROM files (TEXT/*.ROM): a string pool cut into named groups, optional
// named lists of groups and the names of the fonts the texts use.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "formats/bytes.hpp"
#include "formats/result.hpp"
#include "formats/truncated.hpp"

namespace wux::formats {

// Decodes bytes as UTF-8 where they are well formed, and every other byte as
// the Latin-1 character of its value: texts written in either encoding keep
// every character, and the 2D layer draws a Latin-1 byte as itself.
std::string utf8_or_latin1(Bytes bytes);

struct TextGroup {
    std::string name;
    std::vector<std::string> strings;
    std::uint32_t value = 0;              // STRS bytes 8-11
    std::array<std::uint8_t, 8> bytes{};  // STRS bytes 12-19
    bool operator==(const TextGroup&) const = default;
};

struct TextList {
    std::string name;
    std::vector<std::uint32_t> groups;  // indices into TextRom::groups
    bool operator==(const TextList&) const = default;
};

struct TextError {
    struct MissingChunk {
        std::string tag;
        bool operator==(const MissingChunk&) const = default;
    };
    struct BadReference {
        std::string tag;
        bool operator==(const BadReference&) const = default;
    };
    // Shared strings and members would need more memory than a file of this
    // size can honestly ask for.
    struct TooLarge {
        std::uint64_t file_size = 0;
        std::uint64_t limit = 0;
        bool operator==(const TooLarge&) const = default;
    };
    using Variant = std::variant<Truncated, MissingChunk, BadReference, TooLarge>;

    Variant v;
    template <class T>
    requires std::is_constructible_v<Variant, T> &&(!std::is_same_v<T, TextError>)TextError(T e) : v(std::move(e)) {}
    std::string text() const;
    bool operator==(const TextError&) const = default;
};

struct TextRom {
    std::vector<TextGroup> groups;
    std::vector<std::string> fonts;
    std::vector<TextList> lists;

    static Result<TextRom, TextError> parse(Bytes data);

    // Names compare byte for byte; the first match in file order counts.
    std::optional<std::string> get(std::string_view group, std::size_t index) const;
    const TextGroup* group(std::string_view name) const;
    const TextList* list(std::string_view name) const;
};

}  // namespace wux::formats
