#pragma once
// A level's collision triangles and the grid over its x/z extent that names
// them per cell, as stored in the world file.
#include <algorithm>
#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <glm/vec3.hpp>

#include "formats/bytes.hpp"
#include "formats/detmath.hpp"
#include "formats/result.hpp"
#include "formats/world/world_header.hpp"

namespace wux::formats {

using Vec3 = glm::vec3;

struct WorldNode;

// A half-open range of triangle indices.
struct TriangleRange {
    std::size_t start = 0;
    std::size_t end = 0;
    bool empty() const { return end <= start; }
    std::size_t size() const { return end > start ? end - start : 0; }
    bool operator==(const TriangleRange&) const = default;
};

// The in-plane axes of a triangle. `axis` is +1 for a floor facing straight up,
// -1 for a ceiling facing straight down (both use x and z directly), 0 otherwise.
struct PlaneFrame {
    Vec3 e1{0.0f};
    Vec3 e2{0.0f};
    int axis = 0;
};

// Where a sphere swept along a segment first meets a triangle.
struct SweepContact {
    float gap = 0.0f;  // 0 on the face, else squared distance to the nearest edge point
    Vec3 point{0.0f};
};

struct CollisionTriangle {
    static constexpr std::size_t kRecordSize = 40;

    std::int16_t low = 0;                   // lowest height, 1/64 units, node frame
    std::int16_t high = 0;                  // highest height, 1/64 units, node frame
    float scale = 0.0f;                     // length factor of the in-plane axes
    Vec3 normal{0.0f};                      // unit normal of the solid side
    Vec3 origin{0.0f};                      // first corner
    std::array<std::int16_t, 4> corners{};  // second (u, v) and third (u, v), 1/64 units

    // One 40-byte record; the caller has checked that it is present.
    static CollisionTriangle parse(Bytes record);
    PlaneFrame frame() const;
    // The three corners in the order first, second, third.
    std::array<Vec3, 3> vertices() const;
    // The first contact of a sphere of `radius` moving from `start` to `end`.
    std::optional<SweepContact> sweep(Vec3 start, Vec3 end, float radius) const;
    // The same with the frame computed beforehand.
    std::optional<SweepContact> sweep(const PlaneFrame& f, Vec3 start, Vec3 end, float radius) const;
};

struct GridRow {
    std::uint16_t first_column = 0;
    std::uint16_t last_column = 0;
    std::uint32_t first_cell = 0;
    bool empty() const { return last_column < first_column; }
    std::string debug() const;
    bool operator==(const GridRow&) const = default;
};

// One group of a cell: a node and triangle numbers counted from the start of
// the node's range.
struct CellEntry {
    std::span<const std::uint16_t> triangles;
    std::uint16_t node = 0;
};

struct CollisionGrid {
    std::vector<GridRow> rows;
    std::vector<std::uint32_t> cells;
    std::vector<std::uint16_t> lists;
    float origin_x = 0.0f;
    float origin_z = 0.0f;
    float cell_size = 0.0f;
    std::uint32_t columns = 0;

    // (column, row) of a point, both clamped into the grid. Inline: every
    // cast asks it twice.
    std::pair<std::int32_t, std::int32_t> locate(float x, float z) const {
        const float inv = cell_size != 0.0f ? 1.0f / cell_size : 1.0f;
        const std::int64_t column = saturating_cast<std::int32_t>((x - origin_x) * inv);
        const std::int64_t row = saturating_cast<std::int32_t>((z - origin_z) * inv);
        auto clamp = [](std::int64_t v, std::uint64_t count) -> std::int32_t {
            const std::int64_t last = count == 0 ? 0 : std::int64_t(std::min<std::uint64_t>(count - 1, INT32_MAX));
            return std::int32_t(v < 0 ? 0 : (v > last ? last : v));
        };
        return {clamp(column, columns), clamp(row, rows.size())};
    }
    std::vector<CellEntry> entries(std::int32_t column, std::int32_t row) const;

    // The cell word of (column, row), or nothing when the row doesn't exist, the
    // column is outside it or the cell index is past the cell table.
    std::optional<std::uint32_t> cell(std::int64_t column, std::int64_t row) const {
        if (row < 0 || std::uint64_t(row) >= rows.size()) return std::nullopt;
        const GridRow& r = rows[std::size_t(row)];
        if (column < r.first_column || column > r.last_column) return std::nullopt;
        const std::uint64_t index = std::uint64_t(r.first_cell) + std::uint64_t(column - r.first_column);
        if (index >= cells.size()) return std::nullopt;
        return cells[std::size_t(index)];
    }

    // Calls fn(node, triangle numbers) for each group of a cell word, stopping
    // at a group that would run past the cell lists. Returns the groups read.
    template <class Fn>
    std::size_t for_each_group(std::uint32_t word, Fn&& fn) const {
        std::size_t pos = (word >> 1) & 0x1FFFFFu;
        const std::size_t count = word >> 22;
        const std::size_t len = lists.size();
        std::size_t read = 0;
        for (; read < count; ++read) {
            if (pos > len || len - pos < 2) break;
            const std::uint16_t node = lists[pos];
            const std::size_t n = lists[pos + 1];
            if (len - pos - 2 < n) break;
            fn(node, std::span<const std::uint16_t>(lists.data() + pos + 2, n));
            pos += 2 + n;
        }
        return read;
    }
};

struct CollisionTables {
    std::vector<CollisionTriangle> triangles;
    CollisionGrid grid;

    static Result<CollisionTables, WorldError> parse(Bytes data, const WorldHeader& header);
    // Checks the tables against the scene-graph nodes.
    Result<Ok, WorldError> validate(std::span<const WorldNode> nodes) const;

    // The moving-node list named by cell word 0: nothing when there is no cell
    // word, and an empty span when the list runs past the cell lists.
    std::span<const std::uint16_t> moving_list() const;
};

namespace collision {

// Squared distance between the segment a->b (plane frame: u, height, v) and
// the edge p0->p1 (plane coordinates, height 0), with the nearest edge point.
struct EdgeDistance {
    float distance2 = 0.0f;
    float u = 0.0f;
    float v = 0.0f;
};
EdgeDistance edge_distance(Vec3 a, Vec3 b, float p0u, float p0v, float p1u, float p1v, bool flat);

// min and max that take the other operand when one is NaN.
inline float min_num(float a, float b) {
    if (a != a) return b;
    if (b != b) return a;
    return b < a ? b : a;
}
inline float max_num(float a, float b) {
    if (a != a) return b;
    if (b != b) return a;
    return b > a ? b : a;
}

// Dot products summed left to right, as every machine of a session must.
inline float dot3(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

}  // namespace collision

}  // namespace wux::formats
