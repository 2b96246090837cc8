/*
 * Builds a population locator from a few values, so that camera tests can lay out a level's points
 * in code.
 */
#pragma once
// A population locator for the camera tests.
#include <cstdint>

#include "formats/world/population.hpp"
#include "game/play_camera/play_camera.hpp"

namespace wux::play_camera::testing {

inline formats::Locator locator(std::uint8_t code, Vec3 position, Vec3 rotation = Vec3(0.0f), std::uint16_t number = 0,
                                std::uint8_t tag = 0) {
    formats::Locator l;
    l.code = code;
    // Derived from the code, so the two cannot disagree.
    l.kind = formats::Locator::kind_of(code);
    l.position = position;
    l.rotation = rotation;
    l.slot = number;
    l.tag = tag;
    return l;
}

}  // namespace wux::play_camera::testing
