#pragma once
// The tower's announcements as other modules use them. (The scenes
// themselves come with the tower hub.)
#include <cstdint>
#include <string>

namespace wux::tower_scenes {

// A hero's rank to announce.
struct Rank {
    std::size_t class_index = 0;  // 0..15
    std::size_t colour = 0;       // 0 YEL, 1 BLU, 2 RED, 3 GRE
    std::uint32_t level = 0;

    // The announcer's name of the hero: "S_{colour}{class}2".
    std::string name_line() const;
};

}  // namespace wux::tower_scenes
