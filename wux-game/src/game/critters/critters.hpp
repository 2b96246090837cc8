#pragma once
// Boss levels.
//
// Only what the scene light reads exists yet: the boss level's light offset.
// The bosses come with their own issue and keep it.
namespace wux::critters {

// A boss level's level-wide state.
struct CritterLevel {
    float light = 0.0f;  // 0 full light, -1 or less darkness

    float light_offset() const { return light; }
};

}  // namespace wux::critters
