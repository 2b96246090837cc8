// The missiles' first test of a body and the grid that picks the bodies
// near a path for it.
#include "game/projectiles/body_grid.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "game/combat/combat.hpp"

namespace wux::projectiles {

namespace {

// The grid's cell, the cells it may have per body, the relative room left
// for rounding, and the farthest place it holds: anything beyond is handed
// to every path, and a path beyond tests every body.
constexpr double kCell = 4.0;
constexpr double kCellsPerBody = 4.0;
constexpr double kMoreCells = 64.0;
constexpr double kRounding = 1e-3;
constexpr double kFar = 1e6;

bool small(float v) { return std::isfinite(v) && std::fabs(v) <= kFar; }
bool gridded(const Body& b) { return small(b.centre[0]) && small(b.centre[2]) && small(b.radius); }

}  // namespace

bool may_meet(Vec3 s, Vec3 e, Vec3 c, float r) {
    const float margin = 1.0f + 1e-3f * (std::fabs(s[0]) + std::fabs(s[2]) + std::fabs(e[0]) + std::fabs(e[2]) +
                                         std::fabs(c[0]) + std::fabs(c[2]) + std::fabs(r));
    const float reach = r + margin;
    return !(std::min(s[0], e[0]) - c[0] > reach || c[0] - std::max(s[0], e[0]) > reach ||
             std::min(s[2], e[2]) - c[2] > reach || c[2] - std::max(s[2], e[2]) > reach);
}

std::int32_t BodyGrid::index(double v, double origin, std::int32_t n) const {
    return std::int32_t(std::clamp(std::floor((v - origin) / cell_), 0.0, double(n - 1)));
}

void BodyGrid::build(std::span<const Body> bodies) {
    if (bodies.size() > room_) {
        room_ = std::bit_ceil(bodies.size());
        wide_.reserve(room_);
        cells_.reserve(room_);
        const std::size_t most_cells = std::size_t(kCellsPerBody * double(room_) + kMoreCells) + 1;
        starts_.reserve(most_cells + 1);
        fill_.reserve(most_cells);
    }
    wide_.clear();
    cells_.clear();
    columns_ = rows_ = 0;
    widest_ = farthest_ = 0.0;
    combat::PlaneBox box;
    for (const Body& b : bodies) {
        if (!gridded(b)) continue;
        const double x = b.centre[0], z = b.centre[2];
        box.add(x, z);
        widest_ = std::max(widest_, std::fabs(double(b.radius)));
        farthest_ = std::max(farthest_, std::fabs(x) + std::fabs(z));
    }
    for (std::uint32_t i = 0; i < bodies.size(); ++i)
        if (!gridded(bodies[i])) wide_.push_back(i);
    if (!box.any) return;
    const double lo_x = box.lo_x, lo_z = box.lo_z, hi_x = box.hi_x, hi_z = box.hi_z;
    // Never more cells than so many per body: kept at that size, the
    // lists do not grow again while the bodies move.
    const double limit = kCellsPerBody * double(bodies.size()) + kMoreCells;
    double cell = kCell;
    while ((std::floor((hi_x - lo_x) / cell) + 1.0) * (std::floor((hi_z - lo_z) / cell) + 1.0) > limit) cell *= 2.0;
    cell_ = cell;
    origin_x_ = lo_x;
    origin_z_ = lo_z;
    columns_ = std::int32_t(std::floor((hi_x - lo_x) / cell)) + 1;
    rows_ = std::int32_t(std::floor((hi_z - lo_z) / cell)) + 1;
    starts_.assign(std::size_t(columns_) * std::size_t(rows_) + 1, 0u);
    auto cell_of = [&](const Body& b) {
        return std::size_t(index(b.centre[2], origin_z_, rows_)) * std::size_t(columns_) +
               std::size_t(index(b.centre[0], origin_x_, columns_));
    };
    for (const Body& b : bodies)
        if (gridded(b)) starts_[cell_of(b) + 1] += 1;
    for (std::size_t c = 1; c < starts_.size(); ++c) starts_[c] += starts_[c - 1];
    cells_.resize(starts_.back());
    fill_.assign(starts_.begin(), starts_.end() - 1);
    for (std::uint32_t i = 0; i < bodies.size(); ++i)
        if (gridded(bodies[i])) cells_[fill_[cell_of(bodies[i])]++] = i;
}

bool BodyGrid::near(Vec3 s, Vec3 e, float radius, std::vector<std::uint32_t>& out) const {
    out.clear();
    if (!small(s[0]) || !small(s[2]) || !small(e[0]) || !small(e[2]) || !small(radius)) return false;
    out.assign(wide_.begin(), wide_.end());
    if (columns_ > 0) {
        // may_meet's reach for the widest body at the farthest place,
        // with room for its rounding.
        const double r = widest_ + std::fabs(double(radius));
        const double path =
            std::fabs(double(s[0])) + std::fabs(double(s[2])) + std::fabs(double(e[0])) + std::fabs(double(e[2]));
        const double reach = (r + 1.0 + 1e-3 * (path + farthest_ + r)) * (1.0 + kRounding) + kRounding;
        const std::int32_t x0 = index(std::min(s[0], e[0]) - reach, origin_x_, columns_);
        const std::int32_t x1 = index(std::max(s[0], e[0]) + reach, origin_x_, columns_);
        const std::int32_t z0 = index(std::min(s[2], e[2]) - reach, origin_z_, rows_);
        const std::int32_t z1 = index(std::max(s[2], e[2]) + reach, origin_z_, rows_);
        for (std::int32_t z = z0; z <= z1; ++z) {
            const std::size_t row = std::size_t(z) * std::size_t(columns_);
            out.insert(out.end(), cells_.begin() + starts_[row + std::size_t(x0)],
                       cells_.begin() + starts_[row + std::size_t(x1) + 1]);
        }
    }
    std::sort(out.begin(), out.end());
    return true;
}

}  // namespace wux::projectiles
