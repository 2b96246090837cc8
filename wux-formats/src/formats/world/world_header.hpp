#pragma once
// The world file's 30 header words and the error of the world-file readers,
// shared with the collision tables stored in the same file.
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <variant>

#include "formats/truncated.hpp"

namespace wux::formats {

// The 120-byte header: 30 little-endian words. Later readers (the level
// builder, the collision world, the population) take what they need from it.
struct WorldHeader {
    static constexpr std::size_t kWords = 30;
    static constexpr std::size_t kBytes = 4 * kWords;
    enum Word : std::size_t {
        NodeCount = 0,
        NodeTable = 1,
        TriangleCount = 2,
        TriangleTable = 3,
        CellTable = 5,
        CellListTable = 7,
        GridRowTable = 8,
        BoundsMinX = 9,
        BoundsMinY = 10,
        BoundsMinZ = 11,
        BoundsMaxX = 12,
        BoundsMaxY = 13,
        BoundsMaxZ = 14,
        CellSize = 15,
        GridColumns = 16,
        GridRows = 17,
        ItemTypeCount = 18,
        ItemTypeTable = 19,
        PlacementCount = 20,
        PlacementTable = 21,
        LocatorCount = 22,
        LocatorTable = 23,
        AnimTag = 24,
        AnimClipBlock = 25,
        AnimEntryCount = 26,
        AnimEntryTable = 27,
        ParticleCount = 28,
        ParticleTable = 29,
    };

    std::array<std::uint32_t, kWords> words{};

    std::uint32_t operator[](std::size_t i) const { return words[i]; }
    float f32(std::size_t i) const { return std::bit_cast<float>(words[i]); }
    bool operator==(const WorldHeader&) const = default;
};

struct WorldError {
    // A node's sibling or child link names a node that doesn't exist.
    struct BadLink {
        std::size_t node = 0;
        std::int64_t link = 0;
        bool operator==(const BadLink&) const = default;
    };
    // A node reached twice while walking the scene graph.
    struct Cycle {
        std::size_t node = 0;
        bool operator==(const Cycle&) const = default;
    };
    // The collision tables are inconsistent.
    struct Collision {
        std::string message;
        bool operator==(const Collision&) const = default;
    };
    // An animated-object entry could not be read.
    struct AnimatedObject {
        std::size_t index = 0;
        std::string message;
        bool operator==(const AnimatedObject&) const = default;
    };
    using Case = std::variant<Truncated, BadLink, Cycle, Collision, AnimatedObject>;

    Case value;

    template <class C>
    requires std::is_constructible_v<Case, C> &&(!std::is_same_v<std::remove_cvref_t<C>, WorldError>)WorldError(C c)
        : value(std::move(c)) {}

    std::string text() const;
    bool operator==(const WorldError&) const = default;
};

}  // namespace wux::formats
