/*
 * Paints a round sign with three arcs above a dot, and shows it during online play while the
 * lockstep stalls or the machines resync. The pictures are computed pixel by pixel from signed
 * distances once at startup and kept in the LagSign resource. Each frame `wanted` decides whether
 * the sign should be up, Fade turns that into opacities for the plate and the arcs, and Show
 * queues the images before the 2D flush. During a stall it also names the players being waited
 * for.
 */
#include "game/lag_sign/lag_sign.hpp"

#include <algorithm>
#include <cmath>

#include "engine/assets.hpp"
#include "engine/time.hpp"
#include "game/font/font.hpp"
#include "game/frontend/frontend.hpp"
#include "game/online/session.hpp"
#include "game/resync/resync.hpp"

namespace wux::lag_sign {

namespace {

constexpr float kEdge = 1.0f / 48.0f;  // one pixel of the picture
// Picture coordinates have y growing downwards, so the source sits below the middle and the arcs
// open upwards.
const glm::vec2 kSource{0.0f, 0.42f};
// The cosine of about 48 degrees, the arc's reach to either side of straight up.
constexpr float kArcCos = 0.669f;
constexpr float kHalfWidth = 0.072f;

// Turns a signed distance (negative inside) into coverage, blending over one pixel: 0 gives 0.5,
// half a pixel inside gives 1, half a pixel outside gives 0.
float cover(float distance) { return std::clamp(distance / -kEdge + 0.5f, 0.0f, 1.0f); }

// Lays a colour over another with plain, not premultiplied, alpha, hence the division by the
// resulting alpha. Half-opaque white over opaque black gives opaque 0.5 grey. Two fully clear
// layers return early, as the division would be 0/0.
glm::vec4 over(glm::vec4 under, glm::vec3 colour, float alpha) {
    const float a = alpha + under.a * (1.0f - alpha);
    if (a <= 0.0f) return glm::vec4(0.0f);
    const glm::vec3 c = (colour * alpha + glm::vec3(under) * under.a * (1.0f - alpha)) / a;
    return {c, a};
}

// Signed distance to an arc of radius r about the source, spanning the
// directions within kArcCos of straight up, with round ends.
float arc_distance(glm::vec2 p, float r) {
    const glm::vec2 d = p - kSource;
    const float len = std::sqrt(d.x * d.x + d.y * d.y);
    // The cosine of the angle from straight up; the minus is there because y grows downwards. At
    // the source itself there is no direction, and 0 sends it to the end caps.
    const float up = len > 0.0f ? -d.y / len : 0.0f;
    if (up >= kArcCos) return std::abs(len - r) - kHalfWidth;
    // Outside the fan the nearest part of the arc is one of its two ends, so the distance to the
    // closer end gives the round caps.
    const float side = std::sqrt(1.0f - kArcCos * kArcCos);
    const glm::vec2 end_a = kSource + glm::vec2(side * r, -kArcCos * r);
    const glm::vec2 end_b = kSource + glm::vec2(-side * r, -kArcCos * r);
    auto dist = [](glm::vec2 a, glm::vec2 b) {
        return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y));
    };
    return std::min(dist(p, end_a), dist(p, end_b)) - kHalfWidth;
}

float radius(glm::vec2 p, glm::vec2 c = {0.0f, 0.0f}) {
    return std::sqrt((p.x - c.x) * (p.x - c.x) + (p.y - c.y) * (p.y - c.y));
}

}  // namespace

// Calls `colour` at each pixel's centre, at 48 pixels to the unit: column 0 is x = -0.99, column
// 48 is x = 0.01. The results are stored unconverted in an sRGB image, so the painters' colours
// are sRGB values.
engine::Image painted(const std::function<glm::vec4(glm::vec2)>& colour) {
    engine::Image img;
    img.width = kPicture;
    img.height = kPicture;
    img.format = engine::ImageFormat::Rgba8Srgb;
    img.data.resize(std::size_t(kPicture) * kPicture * 4);
    for (std::uint32_t r = 0; r < kPicture; ++r)
        for (std::uint32_t c = 0; c < kPicture; ++c) {
            const glm::vec4 v = colour({(float(c) + 0.5f) / 48.0f - 1.0f, (float(r) + 0.5f) / 48.0f - 1.0f});
            for (int k = 0; k < 4; ++k)
                img.data[(std::size_t(r) * kPicture + c) * 4 + std::size_t(k)] =
                    std::uint8_t(std::lround(std::clamp(v[k], 0.0f, 1.0f) * 255.0f));
        }
    return img;
}

// Layers are painted back to front, so the order of the steps matters. A ring is the larger of two
// distances, inside its outer edge and outside its inner one.
glm::vec4 plate(glm::vec2 p) {
    const float d = radius(p);
    glm::vec4 out(0.0f);
    // 1. the disc, darker towards the bottom
    const float shade = 0.22f - 0.1f * (p.y + 1.0f) * 0.5f;
    out = over(out, glm::vec3(shade, shade, shade * 1.2f), cover(d - 0.76f) * 0.94f);
    // 2. the rim
    out = over(out, glm::vec3(0.08f, 0.07f, 0.07f), cover(std::max(0.72f - d, d - 0.97f)));
    // 3. the bevel on the rim, lit from the upper left
    if (d > 0.0f) {
        // The outward direction against a unit vector to the upper left, from 1 facing the light
        // to -1 facing away. d > 0 keeps the division valid.
        const float lit = (-0.6f * p.x - 0.8f * p.y) / d;
        // 1 in the middle of the bevel at 0.845, falling to 0 at its edges 0.77 and 0.92. On the
        // ridge v thus runs from 0.7 on the lit side to 0 on the far side.
        const float ridge = 1.0f - std::abs(d - 0.845f) / 0.075f;
        const float v = 0.35f + 0.35f * lit * std::max(ridge, 0.0f);
        out = over(out, glm::vec3(v, v * 0.92f, v * 0.8f), cover(std::max(0.77f - d, d - 0.92f)));
    }
    // 4. the arcs as unlit grooves with soft shadows
    for (float r : kWaveRadii) {
        // The shadow is the same arc grown by 0.035, painted first so that the groove covers its
        // middle.
        const float a = arc_distance(p, r);
        out = over(out, glm::vec3(0.0f), cover(a - 0.035f) * 0.4f);
        out = over(out, glm::vec3(0.14f, 0.13f, 0.12f), cover(a));
    }
    // 5. the source: shadow, lit ring, dark ring, shaded dot
    const float s = radius(p, kSource);
    out = over(out, glm::vec3(0.0f), cover(s - 0.235f) * 0.5f);
    const float lit = s > 0.0f ? (-0.6f * (p.x - kSource.x) - 0.8f * (p.y - kSource.y)) / s : 0.0f;
    out = over(out, glm::vec3(0.5f + 0.3f * lit), cover(s - 0.2f));
    out = over(out, glm::vec3(0.1f), cover(s - 0.152f));
    // From 0.9 at the centre to 0.4 at the dot's edge.
    const float dot = 0.9f - 0.5f * (s / 0.128f);
    out = over(out, glm::vec3(dot, dot * 0.7f, dot * 0.35f), cover(s - 0.128f));
    // 6. the highlight
    out = over(out, glm::vec3(1.0f, 0.95f, 0.9f), cover(radius(p, {-0.045f, 0.37f}) - 0.035f) * 0.9f);
    return out;
}

glm::vec4 lit_wave(glm::vec2 p, float r) {
    const float a = arc_distance(p, r);
    // Outside the arc the glow starts at 0.45 and shrinks by a factor of e every 0.05, to about
    // 0.17 at that distance.
    const float glow = std::exp(-std::max(a, 0.0f) / 0.05f) * 0.45f;
    glm::vec4 out(1.0f, 0.75f, 0.35f, glow);
    return over(out, glm::vec3(1.0f, 0.93f, 0.7f), cover(a));
}

// Moves the fade linearly towards shown or hidden, so a change of mind midway continues from the
// current opacity.
Fade::Look Fade::step(bool wanted, float dt) {
    fade = wanted ? std::min(fade + dt / kFadeIn, 1.0f) : std::max(fade - dt / kFadeOut, 0.0f);
    Look look;
    if (fade <= 0.0f) {
        // Only a fully hidden sign restarts the wave cycle; while it fades out the waves run on.
        time = 0.0f;
        return look;
    }
    time += dt;
    look.plate = fade;
    const float p = std::fmod(time / kStep, kCycleSteps);
    for (int k = 0; k < 3; ++k) {
        // Wave k rises between steps k and k + 1, and all three go out together between 3.6 and
        // 4.6. At p = 1.5 the strengths are 1, 0.5 and 0.
        const float strength = std::clamp(p - float(k), 0.0f, 1.0f) * std::clamp(4.6f - p, 0.0f, 1.0f);
        look.waves[std::size_t(k)] = strength > 0.0f ? std::clamp(strength * fade, 0.0f, 1.0f) : 0.0f;
    }
    return look;
}

bool wanted(bool forced, const online::Lockstep* l, const online::LockstepRun* r, const resync::Resync* resync,
            const frontend::Frontend* fe) {
    // Forcing wins over everything below, even with no online session.
    if (forced) return true;
    if (!l || !r || !l->running || !fe || frontend::screen_of(*fe) != frontend::Screen::Playing) return false;
    // A quick sync point still shows, and a short one does not flicker.
    const bool syncing =
        r->sync_at.has_value() || (resync && (resync->point || (resync->since && *resync->since < kAfterSync)));
    return r->stall > kStallShown || syncing;
}

// Slots count from 0, players from 1: slots 0, 1 and 3 give "Waiting for Players 1, 2 and 4".
std::string waiting_text(const std::vector<std::uint8_t>& slots) {
    if (slots.empty()) return {};
    std::string out = slots.size() == 1 ? "Waiting for Player " : "Waiting for Players ";
    for (std::size_t i = 0; i < slots.size(); ++i) {
        if (i > 0) out += i + 1 == slots.size() ? " and " : ", ";
        out += std::to_string(slots[i] + 1);
    }
    return out;
}

namespace {

void make(engine::World& world) {
    auto* images = world.get_resource_mut<engine::Assets<engine::Image>>();
    // Without image assets no LagSign is inserted, and Show then does nothing.
    if (!images) return;
    LagSign sign;
    const glm::vec2 size{float(kPicture), float(kPicture)};
    sign.plate = {images->add(painted(&plate)), size};
    for (std::size_t k = 0; k < 3; ++k)
        sign.waves[k] = {images->add(painted([r = kWaveRadii[k]](glm::vec2 p) { return lit_wave(p, r); })), size};
    world.insert_resource(std::move(sign));
}

class Show {
public:
    void operator()(engine::World& world) {
        auto* sign = world.get_resource_mut<LagSign>();
        if (!sign) return;
        // The switch is read on the first run that finds a sign, then remembered.
        if (!forced_) forced_ = online::env_switch("WUX_LAG_SIGN");
        const auto* r = world.get_resource<online::LockstepRun>();
        const auto* resync = world.get_resource<resync::Resync>();
        const bool on = wanted(*forced_, world.get_resource<online::Lockstep>(), r, resync,
                               world.get_resource<frontend::Frontend>());
        const float dt = world.resource<engine::RealTime>().delta_secs();
        // Stepped even when the sign is not wanted, or it could never fade out.
        const Fade::Look look = sign->fade.step(on, dt);
        if (look.plate <= 0.0f) return;
        auto* draw = world.get_resource_mut<font::Draw2d>();
        if (!draw) return;
        // The plate goes first, as the waves share its rectangle and lie on top.
        draw->image(sign->plate, font::Colour::white(look.plate), kAtX, kAtY, kSize, kSize);
        for (std::size_t k = 0; k < 3; ++k)
            if (look.waves[k] > 0.0f)
                draw->image(sign->waves[k], font::Colour::white(look.waves[k]), kAtX, kAtY, kSize, kSize);
        // A stall (not a sync point) names the machines the tick waits for.
        const auto* o = world.get_resource<online::Online>();
        const auto* fonts = world.get_resource<font::GameFonts>();
        // Narrower than the test in `wanted`: the time just after a sync point does not count, so
        // a stall then still names its players.
        const bool syncing = r && (r->sync_at.has_value() || (resync && resync->point));
        if (!o || !fonts || syncing || !(r && r->stall > kStallShown)) return;
        const std::string text = waiting_text(o->waiting_for);
        if (text.empty()) return;
        // The text's width is taken off so that it ends at the sign's right edge.
        const float w = fonts->width(kWaitingFont, text, kWaitingScale);
        draw->text(*fonts, font::TextStyle::make(kWaitingFont, font::Colour::white(look.plate), kWaitingScale), text,
                   kAtX + kSize - w, kWaitingY);
    }

private:
    std::optional<bool> forced_;
};

}  // namespace

void LagSignPlugin::build(engine::App& app) {
    app.add_systems(engine::Startup, engine::system<&make>());
    // Show has to run before the flush for its images to be part of that flush.
    app.add_systems(engine::PostUpdate, engine::system("lag_sign::show", Show{}).before(font::Flush2d::Flush));
}

}  // namespace wux::lag_sign
