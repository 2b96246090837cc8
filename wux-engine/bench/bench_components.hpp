#pragma once
// The components and world size the world benchmarks share.

namespace wux::engine::bench {

inline constexpr int kEntities = 100'000;

struct Position {
    float x = 0, y = 0, z = 0;
};
struct Velocity {
    float x = 0, y = 0, z = 0;
};

}  // namespace wux::engine::bench
