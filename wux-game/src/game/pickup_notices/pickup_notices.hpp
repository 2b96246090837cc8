#pragma once
// Pick-up plates: the small notice a hero gets for what it picked up.
//
// Only the request exists yet; the plates come with their own issue.
#include <cstddef>
#include <cstdint>

#include "engine/app.hpp"

namespace wux::pickup_notices {

// A plate for the hero of `slot`: the pick-up's kind (its category: 1 gold,
// 2 keys, 3 food, 4 potions, 5-9 powers, 10 runestone, 13 legendary item, 15
// gem, 16 gargoyle piece) and an amount.
struct PickupNotice {
    std::size_t slot = 0;
    std::uint32_t kind = 0;
    std::uint32_t amount = 0;
    bool operator==(const PickupNotice&) const = default;
};

// Registers PickupNotice.
struct PickupNoticesPlugin {
    void build(engine::App& app) const;
};

}  // namespace wux::pickup_notices
