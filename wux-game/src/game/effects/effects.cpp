/*
 * Decides whether an item is a free-lying potion by class, subtype and freedom, from its view or
 * the item itself.
 */
#include "game/effects/effects.hpp"

#include "game/items/items.hpp"

namespace wux::effects {

// A view with no item type yields false; that test must precede the reads through it.
bool is_floor_potion(const items::ItemView& view) {
    return view.free && view.item_type && view.item_type->item_class.kind == formats::ItemClass::Powerup &&
           view.item_type->subtype == kPotionSubtype;
}

// Calls free() only once class and subtype match.
bool is_floor_potion(const items::Item& item) {
    return item.item_type.item_class.kind == formats::ItemClass::Powerup && item.item_type.subtype == kPotionSubtype &&
           item.free();
}

}  // namespace wux::effects
