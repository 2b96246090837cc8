#pragma once
// The boss framing of a boss arena, as the game camera holds it.
//
// Only the records the game camera passes around exist yet: the framing
// itself (BossCam::new and its tick, the hold on the heroes) comes with the
// boss fights. Until then no level makes a BossCam and the path rig always
// drives the view.
#include <glm/vec3.hpp>

namespace wux::boss_camera {

// One hero as the cameras frame it.
struct Hero {
    glm::vec3 feet{0.0f};
    glm::vec3 head{0.0f};
    float half_height = 2.5f;

    bool operator==(const Hero&) const = default;
};

// The boss framing's view.
struct BossCam {
    glm::vec3 eye{0.0f};
    glm::vec3 target{0.0f};
    float yaw = 0.0f;

    bool operator==(const BossCam&) const = default;
};

}  // namespace wux::boss_camera
