/*
 * Builds the Params that drive an emitter from a preset row and the groups a record overrides, and
 * derives from them the particle limit and the material. Preset rows and record fields are kept in
 * the same stored units, so both pass through the same conversions for angle, jitter, gravity and
 * colour. The flag word picks the groups, except for alt_blend, which has its own presence bit in
 * the record.
 */
#include <algorithm>
#include <cmath>

#include "formats/detmath.hpp"
#include "game/particles/particles.hpp"

namespace wux::particles {

namespace {

using level_material::LevelMaterial;

using detmath::kPi;

// Record offsets of the parameter groups.
constexpr std::size_t kAltBlendValue = 8;     // bit 7 of this byte ...
constexpr std::size_t kAltBlendPresent = 12;  // ... counts when bit 7 of this one is set
constexpr std::uint8_t kAltBlendBit = 0x80;
constexpr std::size_t kBurstAt = 32;
constexpr std::size_t kLifeAt = 40;
constexpr std::size_t kSpreadAt = 56;
constexpr std::size_t kDirectionAt = 96;
constexpr std::size_t kExtentAt = 108;
constexpr std::size_t kRateAt = 120;
constexpr std::size_t kJitterAt = 136;
constexpr std::size_t kGravityAt = 140;
constexpr std::size_t kSpeedAt = 148;
constexpr std::size_t kColoursAt = 152;
constexpr std::size_t kSizesAt = 168;

// Jitter is stored in percent, gravity in multiples of -32.
constexpr float kJitterUnit = 0.01f;
constexpr float kGravityUnit = -32.0f;

constexpr int kPresets = 8;

struct Preset {
    std::array<std::uint32_t, 4> colours;  // 0xAARRGGBB
    std::array<float, 4> sizes;
    float life, life_spread;
    float spread;  // degrees, as stored
    float rate;
    float jitter;   // as stored
    float gravity;  // as stored
    float speed;
};

constexpr std::uint32_t kRed = 0xFFFF0000, kBlue = 0xFF0000FF, kClearBlue = 0x000000FF;
constexpr std::uint32_t kWhite = 0xFFFFFFFF, kClearWhite = 0x00FFFFFF;

// Values are as stored: the last row's gravity of -0.1 becomes -0.1 * -32 = 3.2, so its particles
// rise, and its spread of 360 becomes a full sphere.
constexpr Preset kPresetTable[kPresets] = {
    {{kRed, kBlue, kBlue, kClearBlue}, {0.1f, 1.0f, 1.0f, 0.1f}, 0.4f, 0.4f, 360.0f, 100.0f, 0.0f, 0.0f, 10.0f},
    {{kWhite, kWhite, kWhite, kWhite}, {1.0f, 1.0f, 1.0f, 1.0f}, 10.0f, 5.0f, 0.0f, 1.0f, 1.0f, 0.0f, 15.0f},
    {{kWhite, kWhite, kWhite, kClearWhite}, {0.3f, 0.3f, 0.3f, 0.3f}, 0.4f, 0.3f, 20.0f, 60.0f, 0.0f, 0.0f, 15.0f},
    {{kWhite, kWhite, kWhite, kClearWhite}, {1.0f, 3.0f, 3.0f, 7.0f}, 1.0f, 5.0f, 40.0f, 7.0f, 0.0f, 0.0f, 3.0f},
    {{kRed, kBlue, kBlue, kClearBlue}, {0.1f, 1.0f, 1.0f, 0.1f}, 0.4f, 0.4f, 360.0f, 100.0f, 0.0f, 0.0f, 10.0f},
    {{kWhite, kWhite, kWhite, kWhite}, {1.0f, 1.0f, 1.0f, 1.0f}, 10.0f, 5.0f, 0.0f, 1.0f, 1.0f, 0.0f, 45.0f},
    {{kWhite, kWhite, kWhite, kWhite}, {0.3f, 0.3f, 0.3f, 0.3f}, 1.0f, 0.0f, 20.0f, 60.0f, 0.0f, 0.0f, 30.0f},
    {{kWhite, kWhite, kWhite, kWhite}, {1.0f, 3.0f, 3.0f, 7.0f}, 1.0f, 5.0f, 360.0f, 7.0f, 0.0f, -0.1f, 3.0f},
};

// Colours and alphas share the words but are switched separately, so a record can replace one and
// keep the preset's other.
void set_colours(Params& p, const std::array<std::uint32_t, 4>& words, bool colours, bool alphas) {
    for (std::size_t i = 0; i < 4; ++i) {
        const auto c = colour_word(words[i]);
        if (colours) p.colours[i] = {c[0], c[1], c[2]};
        if (alphas) p.alphas[i] = c[3];
    }
}

}  // namespace

std::optional<glm::vec3> unit(glm::vec3 v) {
    // Scaled by its largest component first, so that no square overflows.
    const float m = std::max({std::abs(v.x), std::abs(v.y), std::abs(v.z)});
    // The negated test catches zero and a NaN that came first. std::max can pass over a NaN in a
    // later component, so the sum is tested as well.
    if (!(m > 0.0f) || !std::isfinite(m) || !std::isfinite(v.x + v.y + v.z)) return std::nullopt;
    v /= m;
    return v / std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

float spread_radians(float stored) {
    // Written as a negation so that NaN takes this branch too.
    if (!(stored >= 0.0f) || stored >= kFullAngle) return kPi;
    if (stored <= kRadianLimit) return stored;
    // Halving and converting in one step: 40 stored is a 20 degree half-angle, about 0.349
    // radians.
    return stored * kPi / 360.0f;
}

std::array<float, 4> colour_word(std::uint32_t w) {
    return {float((w >> 16) & 0xFF) / 255.0f, float((w >> 8) & 0xFF) / 255.0f, float(w & 0xFF) / 255.0f,
            float(w >> 24) / 255.0f};
}

Params Params::preset(int kind) {
    // Clamped, so a kind of -1 reads row 0 and a kind of 9 reads row 7. Direction, extent, burst
    // limits and alt_blend are not in the table and keep the defaults of Params.
    const Preset& s = kPresetTable[std::min(std::max(kind, 0), kPresets - 1)];
    Params p;
    p.life = s.life;
    p.life_spread = s.life_spread;
    p.spread = spread_radians(s.spread);
    p.rate = s.rate;
    p.rate_jitter = s.jitter * kJitterUnit;
    p.gravity = s.gravity * kGravityUnit;
    p.speed = s.speed;
    set_colours(p, s.colours, true, true);
    p.sizes = s.sizes;
    return p;
}

Params Params::of(const formats::ParticleRecord& r) {
    // The preset must come first, as each flagged group below overwrites its values.
    Params p = preset(r.kind());
    const std::uint32_t flags = r.flags();
    auto f = [&](std::size_t offset) { return r.f32_at(offset); };
    auto vec = [&](std::size_t offset) { return glm::vec3(f(offset), f(offset + 4), f(offset + 8)); };
    if (flags & kFlagBurst) {
        p.burst_emit = f(kBurstAt);
        p.burst_life = f(kBurstAt + 4);
    }
    if (flags & kFlagLife) {
        p.life = f(kLifeAt);
        p.life_spread = f(kLifeAt + 4);
    }
    if (flags & kFlagSpread) p.spread = spread_radians(f(kSpreadAt));
    if (flags & kFlagDirection) {
        p.direction = unit(vec(kDirectionAt)).value_or(glm::vec3(0.0f, 1.0f, 0.0f));
    }
    if (flags & kFlagExtent) p.extent = vec(kExtentAt);
    if (flags & kFlagRate) p.rate = f(kRateAt);
    if (flags & kFlagJitter) p.rate_jitter = f(kJitterAt) * kJitterUnit;
    if (flags & kFlagGravity) p.gravity = f(kGravityAt) * kGravityUnit;
    if (flags & kFlagSpeed) p.speed = f(kSpeedAt);
    if (flags & (kFlagColours | kFlagAlphas)) {
        std::array<std::uint32_t, 4> words{};
        // Offsets count bytes but words is indexed by word: 152 / 4 = 38, so words 38 to 41 are
        // read.
        for (std::size_t i = 0; i < 4; ++i) words[i] = r.words[kColoursAt / 4 + i];
        set_colours(p, words, flags & kFlagColours, flags & kFlagAlphas);
    }
    if (flags & kFlagSizes) {
        for (std::size_t i = 0; i < 4; ++i) p.sizes[i] = f(kSizesAt + 4 * i);
    }
    // Without the presence bit the value byte is ignored and alt_blend stays false.
    if (r.byte_at(kAltBlendPresent) & kAltBlendBit) p.alt_blend = (r.byte_at(kAltBlendValue) & kAltBlendBit) != 0;
    return p;
}

// The rate times the longest lifetime is about how many particles live at once; four more leave
// some slack. Preset 1 gives (10 + 5) * 1 = 15, so 19. Both the emitter's list and its mesh are
// reserved from this number, and step spawns no further than it.
std::size_t Params::capacity() const {
    const float spread_part = life_spread > 0.0f ? life_spread : 0.0f;
    float owed = (life + spread_part) * rate;
    if (!(owed > 0.0f)) owed = 0.0f;  // negative or NaN
    constexpr float kRoom = float(kMaxParticles - 4);
    // Tested before the cast, because converting an infinite or huge float to an integer is
    // undefined. From 508 up the four extra would reach or pass the maximum.
    if (owed >= kRoom) return kMaxParticles;
    return std::size_t(std::ceil(owed)) + 4;
}

engine::Handle<LevelMaterial> Params::material(std::optional<engine::Handle<engine::Image>> texture,
                                               engine::Assets<LevelMaterial>& materials) const {
    LevelMaterial m = LevelMaterial::make(texture.value_or(engine::Handle<engine::Image>{}), {},
                                          alt_blend ? engine::AlphaMode::add() : engine::AlphaMode::blend());
    // If depth were written, a near transparent square drawn first would hide the particles behind
    // it.
    m.with_depth(true, false);
    return materials.add(std::move(m));
}

}  // namespace wux::particles

namespace wux::particles {

// Times, rate and spread stay as they are, so capacity is unchanged and the same motion plays at
// another size: paths under scaled speed and gravity grow by the same factor.
Params Params::scaled(float s) const {
    Params p = *this;
    p.extent *= s;
    p.gravity *= s;
    p.speed *= s;
    for (float& size : p.sizes) size *= s;
    return p;
}

Params Params::within(float seconds) const {
    Params p = *this;
    const float emit = std::min(burst_emit, seconds);
    if (!std::isnan(emit)) p.burst_emit = emit;
    // With life 1, life_spread 5 and 2 seconds the burst is gone at 8, when the last particle can
    // have died. std::min only ever shortens the limits already set.
    const float gone = std::min(burst_life, life + seconds + std::max(life_spread, 0.0f));
    if (!std::isnan(gone)) p.burst_life = gone;
    return p;
}

}  // namespace wux::particles
