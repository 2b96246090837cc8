/*
 * Decodes the collision triangles and the three linked grid tables from a world file's bytes, and
 * answers queries on them. A grid row gives a run of cells; a cell word packs a start in the lists
 * (bits 1 to 21) and a group count (bits 22 to 31), and the groups name a node and its triangles.
 * parse checks that the tables fit in the data, while the references between them are left to
 * validate, which needs the nodes. Spans handed out point into grid.lists, so they must not
 * outlive it or be used after it is resized.
 */
#include "formats/world/collision_tables.hpp"

#include <bit>

#include <fmt/format.h>

#include "formats/detmath.hpp"
#include "formats/world/world.hpp"

namespace wux::formats {

namespace {

// 0.999999 as single precision.
constexpr float kAxisNormalY = std::bit_cast<float>(0x3F7FFFEFu);

WorldError collision_error(std::string message) { return WorldError::Collision{std::move(message)}; }

}  // namespace

CollisionTriangle CollisionTriangle::parse(Bytes r) {
    CollisionTriangle t;
    t.low = le16s(r.data() + 0x00);
    t.high = le16s(r.data() + 0x02);
    t.scale = lef32(r.data() + 0x04);
    t.normal = Vec3(lef32(r.data() + 0x08), lef32(r.data() + 0x0C), lef32(r.data() + 0x10));
    t.origin = Vec3(lef32(r.data() + 0x14), lef32(r.data() + 0x18), lef32(r.data() + 0x1C));
    for (std::size_t i = 0; i < 4; ++i) t.corners[i] = le16s(r.data() + 0x20 + 2 * i);
    return t;
}

// For a tilted triangle e1 is horizontal and e2 runs up the slope, both at right angles to the
// normal. Before scaling, each has length sqrt(1 - ny * ny): a normal of (0.6, 0.8, 0) gives (0,
// 0, 0.6) and (-0.48, 0.36, 0), both 0.6 long, so a scale of 1 / 0.6 makes them unit vectors.
// Towards ny = 1 or -1 that length shrinks to zero, so those cases take fixed axes.
PlaneFrame CollisionTriangle::frame() const {
    const float nx = normal.x, ny = normal.y, nz = normal.z, k = scale;
    PlaneFrame f;
    if (ny > kAxisNormalY) {
        f.e1 = Vec3(1.0f, 0.0f, 0.0f);
        f.e2 = Vec3(0.0f, 0.0f, 1.0f);
        f.axis = 1;
    } else if (ny < -kAxisNormalY) {
        // e2 is flipped so that e1 x e2 points against the normal, as it does for floors and
        // slopes; the edge-side test in the sweep needs the same winding in all three cases.
        f.e1 = Vec3(1.0f, 0.0f, 0.0f);
        f.e2 = Vec3(0.0f, 0.0f, -1.0f);
        f.axis = -1;
    } else {
        f.e1 = Vec3(k * -nz, 0.0f, k * nx);
        f.e2 = Vec3(k * (-nx * ny), k * (1.0f - ny * ny), k * (-ny * nz));
    }
    return f;
}

std::array<Vec3, 3> CollisionTriangle::vertices() const {
    const PlaneFrame f = frame();
    auto at = [&](float u, float v) { return origin + u * f.e1 + v * f.e2; };
    return {at(0.0f, 0.0f), at(float(corners[0]) / 64.0f, float(corners[1]) / 64.0f),
            at(float(corners[2]) / 64.0f, float(corners[3]) / 64.0f)};
}

std::string GridRow::debug() const {
    return fmt::format("GridRow {{ first_column: {}, last_column: {}, first_cell: {} }}", first_column, last_column,
                       first_cell);
}

std::vector<CellEntry> CollisionGrid::entries(std::int32_t column, std::int32_t row) const {
    std::vector<CellEntry> out;
    if (auto word = cell(column, row)) {
        for_each_group(*word, [&](std::uint16_t node, std::span<const std::uint16_t> tris) {
            out.push_back(CellEntry{tris, node});
        });
    }
    return out;
}

std::span<const std::uint16_t> CollisionTables::moving_list() const {
    if (grid.cells.empty()) return {};
    // For example, 0x00C00014 gives start 10 and count 3. Unlike a cell's groups, the entries are
    // bare node numbers. start is compared with the size first so that the subtraction can't wrap
    // below zero.
    const std::uint32_t word = grid.cells[0];
    const std::size_t start = (word >> 1) & 0x1FFFFFu;
    const std::size_t count = word >> 22;
    if (start > grid.lists.size() || grid.lists.size() - start < count) return {};
    return std::span<const std::uint16_t>(grid.lists.data() + start, count);
}

Result<CollisionTables, WorldError> CollisionTables::parse(Bytes data, const WorldHeader& h) {
    CollisionTables t;

    const std::uint64_t tri_off = h[WorldHeader::TriangleTable];
    const std::uint64_t tri_size = std::uint64_t(h[WorldHeader::TriangleCount]) * CollisionTriangle::kRecordSize;
    if (!fits(tri_off, tri_size, data.size())) return Err(Truncated{tri_off, tri_off + tri_size});
    t.triangles.reserve(std::size_t(h[WorldHeader::TriangleCount]));
    for (std::uint64_t at = tri_off; at < tri_off + tri_size; at += CollisionTriangle::kRecordSize)
        t.triangles.push_back(CollisionTriangle::parse(data.subspan(std::size_t(at), CollisionTriangle::kRecordSize)));

    const std::uint64_t lists_off = h[WorldHeader::CellListTable];
    const std::uint64_t cells_off = h[WorldHeader::CellTable];
    const std::uint64_t rows_off = h[WorldHeader::GridRowTable];
    // The lists and cells are sized by the gap to the next table, so the offsets must not descend;
    // without these checks the unsigned subtractions would wrap to huge sizes.
    if (cells_off < lists_off) return Err(collision_error("cell lists after cells"));
    if (rows_off < cells_off) return Err(collision_error("cells after grid rows"));

    const std::uint64_t lists_size = (cells_off - lists_off) & ~std::uint64_t(1);
    if (!fits(lists_off, lists_size, data.size())) return Err(Truncated{lists_off, lists_off + lists_size});
    t.grid.lists.resize(std::size_t(lists_size / 2));
    for (std::size_t i = 0; i < t.grid.lists.size(); ++i) t.grid.lists[i] = le16(data, std::size_t(lists_off) + 2 * i);

    // A partial word at the end is dropped: a gap of 14 bytes gives three cells.
    const std::uint64_t cells_size = (rows_off - cells_off) & ~std::uint64_t(3);
    if (!fits(cells_off, cells_size, data.size())) return Err(Truncated{cells_off, cells_off + cells_size});
    t.grid.cells.resize(std::size_t(cells_size / 4));
    for (std::size_t i = 0; i < t.grid.cells.size(); ++i) t.grid.cells[i] = le32(data, std::size_t(cells_off) + 4 * i);

    const std::uint64_t rows_size = std::uint64_t(h[WorldHeader::GridRows]) * 8;
    if (!fits(rows_off, rows_size, data.size())) return Err(Truncated{rows_off, rows_off + rows_size});
    t.grid.rows.resize(std::size_t(h[WorldHeader::GridRows]));
    for (std::size_t i = 0; i < t.grid.rows.size(); ++i) {
        const std::size_t at = std::size_t(rows_off) + 8 * i;
        t.grid.rows[i] = GridRow{le16(data, at), le16(data, at + 2), le32(data, at + 4)};
    }

    t.grid.origin_x = h.f32(WorldHeader::BoundsMinX);
    t.grid.origin_z = h.f32(WorldHeader::BoundsMinZ);
    t.grid.cell_size = h.f32(WorldHeader::CellSize);
    t.grid.columns = h[WorldHeader::GridColumns];
    return t;
}

Result<Ok, WorldError> CollisionTables::validate(std::span<const WorldNode> nodes) const {
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const TriangleRange& r = nodes[i].triangles;
        if (r.end > triangles.size())
            return Err(
                collision_error(fmt::format("node {} triangles {}..{} past {}", i, r.start, r.end, triangles.size())));
    }

    for (std::size_t row = 0; row < grid.rows.size(); ++row) {
        const GridRow& g = grid.rows[row];
        if (g.empty()) continue;
        // Cell indices rise along a row, so testing the last is enough: columns 3 to 7 from cell
        // 20 end at 24 and need 25 cells. Empty rows are skipped above because their column
        // difference would be negative.
        if (g.last_column >= grid.columns ||
            std::uint64_t(g.first_cell) + (g.last_column - g.first_column) >= grid.cells.size())
            return Err(collision_error(fmt::format("grid row {} {} out of range", row, g.debug())));
        for (std::size_t c = g.first_column; c <= g.last_column; ++c) {
            const std::uint32_t word = grid.cells[g.first_cell + (c - g.first_column)];
            std::optional<std::string> failure;
            const std::size_t read =
                grid.for_each_group(word, [&](std::uint16_t node, std::span<const std::uint16_t> tris) {
                    // The callback can't stop for_each_group, so after the first failure it
                    // ignores the remaining groups.
                    if (failure) return;
                    if (node >= nodes.size()) {
                        failure = fmt::format("cell {},{} names node {}", c, row, node);
                        return;
                    }
                    // Triangle numbers count from the start of the node's range, so the limit is
                    // the range's size, not the whole table's.
                    const std::size_t have = nodes[node].triangles.size();
                    for (std::uint16_t t : tris) {
                        if (t >= have) {
                            failure = fmt::format("cell {},{} names a triangle node {} doesn't have", c, row, node);
                            return;
                        }
                    }
                });
            // Fewer groups read than the word promises means one ran off the end; this is reported
            // ahead of a bad reference found in the groups before it.
            if (read != (word >> 22))
                return Err(collision_error(fmt::format("cell {},{} runs past the cell lists", c, row)));
            if (failure) return Err(collision_error(std::move(*failure)));
        }
    }

    for (std::uint16_t node : moving_list())
        if (node >= nodes.size()) return Err(collision_error("moving-node list names a missing node"));
    return Ok{};
}

}  // namespace wux::formats
