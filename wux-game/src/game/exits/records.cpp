// The records the level changes and the secret realm share.
#include "formats/bytes.hpp"
#include "game/exits/exits.hpp"

namespace wux::exits {

// Tracks the way back from a secret level as one record that changes hands. time_up moves `kept`
// to `coming_back`; while that is set, restoring finds it by name, ignoring ASCII case, and arrive
// moves the player start to the spot where the secret exit was taken.
const KeptLevel* SecretReturn::restoring(std::string_view name) const {
    return coming_back && ascii_iequal(coming_back->level, name) ? &*coming_back : nullptr;
}

bool SecretReturn::coming_back_to(std::string_view name) const {
    return restoring(name) || (back_in && ascii_iequal(*back_in, name));
}

std::string SecretReturn::time_up(std::string_view here) {
    std::optional<KeptLevel> left = std::move(kept);
    // Moving from an optional leaves it engaged, so it is emptied by hand; a second call then
    // leads to the tower.
    kept.reset();
    if (left && !ascii_iequal(left->level, here)) {
        std::string to = left->level;
        coming_back = std::move(left);
        return to;
    }
    return std::string(kTowerLevel);
}

void SecretReturn::arrive(std::string_view name, formats::Population& population, std::uint16_t entry) const {
    const KeptLevel* back = restoring(name);
    if (!back) return;
    const auto start = population.player_start(entry);
    if (!start) return;
    for (formats::Locator& l : population.locators) {
        // Only the locator matching the chosen start in slot and position is moved; the other
        // starts stay.
        if (l.kind != formats::LocatorKind::PlayerStart || l.slot != start->slot || l.position != start->position)
            continue;
        l.position = {back->spot[0], back->spot[1], back->spot[2]};
        l.rotation.y = back->yaw;
        return;
    }
}

}  // namespace wux::exits
