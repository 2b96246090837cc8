#pragma once
// A large synthetic level for the benchmarks: bumpy terrain of 2 x 2 quads in
// chunks of 16 x 16 (one collision node each) with a square pillar, 4 units
// high, every ten quads.
#include "testkit/world_writer.hpp"

namespace wux::testkit {

// The side of one terrain quad.
inline constexpr float kBumpyQuad = 2.0f;

// `size` x `size` quads, two floor triangles each, from (0, 0) to
// size x kBumpyQuad on x and z; the floor rises and falls by up to 0.4.
WorldImage bumpy_terrain(int size);

}  // namespace wux::testkit
