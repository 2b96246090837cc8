#pragma once

// Item types the benchmarks scatter over their levels.

#include <cstdint>
#include <cstring>

#include "formats/world/population.hpp"
#include "game/items/items.hpp"

namespace wux::bench {

// A gold piece's type: a sphere of radius 0.5 about its position.
inline formats::ItemType gold_piece() {
    formats::ItemType t;
    t.item_class.kind = formats::ItemClass::Powerup;
    t.subtype = items::kGold;
    const std::uint16_t sphere = items::Shape::kSphere;
    const float radius = 0.5f, centre = -1.0f;
    std::memcpy(t.raw.data() + items::record::kShapeKind, &sphere, 2);
    std::memcpy(t.raw.data() + items::record::kRadius, &radius, 4);
    std::memcpy(t.raw.data() + items::record::kHalfHeight, &radius, 4);
    std::memcpy(t.raw.data() + items::record::kOffset + 4, &centre, 4);
    return t;
}

}  // namespace wux::bench
