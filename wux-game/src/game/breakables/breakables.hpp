#pragma once
// The breakable level items' messages that other modules write. (The
// breakables themselves come with their module.)
#include <cstdint>

namespace wux::breakables {

// A blast or missile strikes a level item (a safe rock, a statue).
struct BlastItem {
    std::uint64_t item = 0;  // the item's placement number
    std::uint32_t kind = 0;  // the damage-kind bits of the blast or missile
    float damage = 0.0f;
    bool operator==(const BlastItem&) const = default;
};

}  // namespace wux::breakables
