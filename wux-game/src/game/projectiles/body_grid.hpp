#pragma once
// The missiles' first test of a body, and the tick's bodies on a grid of the
// ground plane for it, so that a missile tests only the bodies near its path.
#include <cstdint>
#include <span>
#include <vector>

#include "game/projectiles/projectiles.hpp"

namespace wux::projectiles {

// False only where cylinder_hit finds no hit: the upright cylinder of radius
// r round c lies further than r from the path's box on x or on z, by a
// margin far beyond rounding. Not finite values leave it to cylinder_hit.
bool may_meet(Vec3 s, Vec3 e, Vec3 c, float r);

// A body further off a path's box than may_meet's widest reach over every
// body of the list is turned away by may_meet, so leaving it out changes
// nothing; the bodies near are handed out in the list's order, as the whole
// list would be tested. Bodies at no finite place, of no finite radius or
// very far out are handed to every path.
class BodyGrid {
public:
    // Grows its lists to the room for a grid of the next power of two of
    // bodies when they have less: its lists grow only when the number of
    // bodies reaches a new power of two, never when they only move.
    void build(std::span<const Body> bodies);
    // The number of bodies the lists have room for.
    std::size_t room() const { return room_; }

    // The numbers, in the list's order, of the bodies a missile of the radius
    // may meet on the path s-e; false when the grid cannot tell (a path at
    // no finite place or very far out) and every body is to be tested.
    bool near(Vec3 s, Vec3 e, float radius, std::vector<std::uint32_t>& out) const;

private:
    std::int32_t index(double v, double origin, std::int32_t n) const;

    std::vector<std::uint32_t> wide_;    // handed to every path
    std::vector<std::uint32_t> cells_;   // body numbers by cell, in list order
    std::vector<std::uint32_t> starts_;  // each cell's first entry in cells_
    std::vector<std::uint32_t> fill_;    // the counting sort's next entry per cell
    std::size_t room_ = 0;
    double origin_x_ = 0.0, origin_z_ = 0.0, cell_ = 1.0;
    double widest_ = 0.0;    // the largest radius gridded
    double farthest_ = 0.0;  // the largest |x| + |z| gridded
    std::int32_t columns_ = 0, rows_ = 0;
};

}  // namespace wux::projectiles
