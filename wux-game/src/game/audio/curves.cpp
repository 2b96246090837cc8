// The volume and pan curves every sound shares, and where placed sounds are
// heard from. All of it runs on the deterministic maths, in tenths of a
// decibel.
#include <algorithm>
#include <bit>
#include <cmath>

#include "formats/detmath.hpp"
#include "game/audio/sound.hpp"
#include "game/first_person/first_person.hpp"
#include "game/play_camera/play_camera.hpp"

namespace wux::audio {

namespace {

// Levels of the fader and of a voice.
constexpr std::uint32_t kFaderTop = 16383;
constexpr std::uint32_t kLevelTop = 255;
constexpr std::uint32_t kCallTop = 127;
// The full stereo spread is reached this far from the ear.
constexpr float kSpreadDistance = 20.0f;
constexpr float kPanHalf = 127.5f;

}  // namespace

// Takes tenths of a decibel, hence the division by 200: 0 gives 1.0 and -60 gives about 0.501.
// Anything under kSilentBelow is cut to exact zero instead of a tiny gain.
float amplitude(std::int32_t n) {
    if (n < kSilentBelow) return 0.0f;
    return Det::dpowf(10.0f, float(n) / 200.0f);
}

// The factor is 100, where amplitude divides by 200, so the resulting gain is about the square
// root of v / 127. Two sides whose values add up to 127 therefore keep a nearly constant total
// power. For example, 127 gives 0 and 64 gives -30. Zero has no logarithm and returns none, which
// callers read as silence.
std::optional<std::int32_t> pan_db(std::uint32_t v) {
    if (v == 0) return std::nullopt;
    const double db = std::round(100.0 * Det::dlog10(double(v) / 127.0));
    return saturating_cast<std::int32_t>(db);
}

// Piecewise linear between powers of two: k picks the doubling, worth 30 steps, and the remainder
// above h is interpolated with rounding. 8192 gives -30, 12288 gives -15 and 16383 gives 0. Zero
// must leave early, since k would be -1 and the shift invalid; the cap keeps the result from
// rising above 0.
std::optional<std::int32_t> fader(std::uint32_t x) {
    if (x == 0) return std::nullopt;
    x = std::min(x, kFaderTop);
    const int k = std::bit_width(x) - 1;
    const std::uint32_t h = std::uint32_t(1) << k;
    return -30 * (14 - k) + std::int32_t(((x - h) * 30 + h / 2) >> k);
}

namespace {

float amplitude_of(std::optional<std::int32_t> n) { return n ? amplitude(*n) : 0.0f; }

}  // namespace

// Within -256..255 the masking and flipping leave d as the size of pan without its sign, so a
// place behind the ear sounds like its mirror in front. Pan 0 is fully left, 255 fully right, and
// 127 gives m = 63, where both sides round to -30, about 0.708 each.
std::pair<float, float> stereo_gains(std::int32_t pan) {
    const std::uint32_t p = (std::uint32_t(pan) & 0x1FF) ^ 0x100;
    const std::uint32_t d = p >= 256 ? p - 256 : 256 - p;
    const std::uint32_t m = std::min(d / 2, kCallTop);
    return {amplitude_of(pan_db(kCallTop - m)), amplitude_of(pan_db(m))};
}

float centre_gain() { return stereo_gains(kCentrePan).first; }

namespace {

// The fader's gain of a voice level 0..: capped at 255, then 0..16383.
float level_gain(std::uint32_t c) {
    // The top level maps onto the top of the fader: 255 gives 16383 and a gain of 1.0, while 127
    // gives 8159 and about 0.708.
    const std::uint32_t e = std::min(c, kLevelTop);
    return amplitude_of(fader(e * kFaderTop / kLevelTop));
}

}  // namespace

// With s = 255, scale = 224, volume = 127 and d = 0, a and b are both 223, the fader gives -8 and
// the gain is about 0.912 before the centre gain. Ducking is subtracted from the level, not
// multiplied into the gain, and the comparison with d stops the unsigned difference from wrapping
// to a loud value.
float VoiceLevels::level(std::uint32_t s, std::uint32_t d) const {
    const float base = centred ? centre_gain() : 1.0f;
    const std::uint32_t a = (s * scale) >> 8;
    const std::uint32_t b = a * std::min<std::uint32_t>(volume, kCallTop) / kCallTop;
    const std::uint32_t c = b > d ? b - d : 0;
    return base * level_gain(c);
}

// Here level is a float in 256ths that already stands for everything but s and d, so no call
// volume is applied. A negative level counts as 0, and ducking past the level gives silence.
std::pair<float, float> gains_now(std::uint32_t s, std::uint32_t d, float pan, float level) {
    const auto [left, right] = stereo_gains(saturating_cast<std::int32_t>(std::round(pan)));
    const std::uint32_t raw = saturating_cast<std::uint32_t>(float(s) * std::max(level, 0.0f) * (1.0f / 256.0f));
    const float g = level_gain(raw > d ? raw - d : 0);
    return {left * g, right * g};
}

float usable_length(float seconds) {
    // The negated comparison also catches NaN, which fails every ordering test; infinity falls to
    // the upper limit. Exactly 3600 is kept.
    if (!(seconds >= 0.0f) || seconds > kLongestSound) return 0.0f;
    return seconds;
}

// The sound is heard from the point looked at, not from the eye; the eye only supplies the
// heading, flattened onto the ground. Looking straight down leaves no heading, so yaw stands in.
// At yaw 0 the heading is +z and the right-hand side is +x.
Ear ear(const Vec3& eye, const Vec3& look, float yaw) {
    float fx = look[0] - eye[0], fz = look[2] - eye[2];
    const float len2 = fx * fx + fz * fz;
    if (len2 > 1e-8f) {
        const float len = std::sqrt(len2);
        fx /= len;
        fz /= len;
    } else {
        fx = Det::dsin(yaw);
        fz = Det::dcos(yaw);
    }
    return Ear{look, {fz, 0.0f, -fx}};
}

// A first-person listener with a value wins over the play camera; with neither there is no ear,
// and callers must handle none.
std::optional<Ear> current_ear(const engine::World& world) {
    if (const auto* l = world.get_resource<first_person::Listener>(); l && l->value) {
        const auto& [at, right] = *l->value;
        return Ear{{at.x, at.y, at.z}, {right.x, right.y, right.z}};
    }
    if (const auto* camera = world.get_resource<play_camera::PlayCamera>()) {
        const play_camera::View v = camera->screen_view();
        return ear({v.eye.x, v.eye.y, v.eye.z}, {v.target.x, v.target.y, v.target.z}, camera->screen_yaw());
    }
    return std::nullopt;
}

// Height is ignored. A place 20 or more units straight to the right gives 255, the same to the
// left gives 0, and 10 units to the right gives 191. Near the ear closeness shrinks the swing
// towards the centre, so a sound passing through it does not jump from side to side.
std::int32_t pan(const Ear& e, const Vec3& place) {
    const float dx = place[0] - e.position[0], dz = place[2] - e.position[2];
    const float len = std::sqrt(dx * dx + dz * dz);
    // A place exactly at the ear would divide by zero; its zero offset is kept instead and lands
    // on the centre.
    const float nx = len > 0.0f ? dx / len : dx;
    const float nz = len > 0.0f ? dz / len : dz;
    const float closeness = std::min(len / kSpreadDistance, 1.0f);
    const float side = e.right[0] * nx + e.right[2] * nz + e.right[1] * 0.0f;
    std::int32_t p = saturating_cast<std::int32_t>(side * kPanHalf * closeness + kPanHalf);
    // The comparison is the sign of the dot product with the forward direction, which is rebuilt
    // from the right vector.
    if (e.right[2] * nx > e.right[0] * nz) p = -p;  // behind the ear
    return std::max(-256, std::min(p, 255));
}

// Full volume up to 20 units, half at 45 and silent from 70 on.
float fade(float distance) { return std::max(0.0f, std::min(1.4f - 0.02f * distance, 1.0f)); }

}  // namespace wux::audio
