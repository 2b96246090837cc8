#pragma once
// What a body drawn between ticks keeps of the yaw it was last drawn at, so
// that one that keeps its facing is drawn again without working out the
// sine and cosine (tick::drawn_between fills it).
namespace wux::rotations {

struct DrawnYaw {
    float half = 0.0f;  // half the yaw, the angle the sine and cosine are of
    float sin = 0.0f, cos = 1.0f;
    bool known = false;
};

}  // namespace wux::rotations
