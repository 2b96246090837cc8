#pragma once
// The floor potion test of an item itself, for the per-tick scans of every
// item (missiles, blasts) that would otherwise make each item's view.
namespace wux::items {
struct Item;
}

namespace wux::effects {

// Whether `is_floor_potion` holds for the item's view, without making it.
bool is_floor_potion(const items::Item& item);

}  // namespace wux::effects
