#pragma once
// The lag sign: a small plate with a three-arc signal in the top right of the
// screen while the lockstep waits for another machine or a sync point runs.
// Its arcs light one after another; it fades in quickly and out slowly. The
// pictures are painted here at start-up. WUX_LAG_SIGN shows it all the time.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "engine/app.hpp"
#include "engine/render/mesh.hpp"
#include "game/font/font.hpp"

namespace wux::online {
struct Lockstep;
struct LockstepRun;
}  // namespace wux::online
namespace wux::resync {
struct Resync;
}
namespace wux::frontend {
struct Frontend;
}

namespace wux::lag_sign {

inline constexpr std::uint32_t kPicture = 96;
inline constexpr float kStallShown = 0.25f;  // seconds of waiting before the sign shows
inline constexpr float kAfterSync = 1.2f;    // seconds the sign stays up after a sync point
inline constexpr float kFadeIn = 0.12f;
inline constexpr float kFadeOut = 0.45f;
inline constexpr float kStep = 0.22f;  // one arc's share of the cycle
inline constexpr float kCycleSteps = 5.0f;
inline constexpr std::array<float, 3> kWaveRadii = {0.34f, 0.57f, 0.80f};
// Where it is drawn, in units of the 2D layer.
inline constexpr float kAtX = 474.0f, kAtY = 8.0f;
inline constexpr float kSize = 30.0f;
// Whom the lockstep waits for, under the sign (font32 at half size).
inline constexpr std::uint32_t kWaitingFont = 6;
inline constexpr float kWaitingScale = 0.5f;
inline constexpr float kWaitingY = kAtY + kSize + 2.0f;

// "Waiting for Player 2" (or "Players 2 and 3"); empty for no slots.
std::string waiting_text(const std::vector<std::uint8_t>& slots);

// A kPicture x kPicture picture from a colour function over -1..1 (y down).
engine::Image painted(const std::function<glm::vec4(glm::vec2)>& colour);
glm::vec4 plate(glm::vec2 p);
glm::vec4 lit_wave(glm::vec2 p, float radius);

// One frame of the sign's state: whether it is wanted, then how far it has
// faded in and how long it has shown.
struct Fade {
    float fade = 0.0f;
    float time = 0.0f;
    // The opacity of the plate and of each wave this frame (0 when hidden).
    struct Look {
        float plate = 0.0f;
        std::array<float, 3> waves{};
    };
    Look step(bool wanted, float dt);
};

// Whether the sign is wanted this frame: forced, or in play while the
// lockstep has waited too long or a sync point runs or has just run. Any of
// the resources may be absent.
bool wanted(bool forced, const online::Lockstep* lockstep, const online::LockstepRun* run, const resync::Resync* resync,
            const frontend::Frontend* fe);

struct LagSign {
    font::UiImage plate;
    std::array<font::UiImage, 3> waves;
    Fade fade;
};

struct LagSignPlugin {
    void build(engine::App& app);
};

}  // namespace wux::lag_sign
