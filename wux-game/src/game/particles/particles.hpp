#pragma once
// Particles: smoke, sparks, fire and dust as camera-facing squares simulated
// on the CPU.
//
// A particle record (PSYS) becomes Params: the record's preset kind fills
// every parameter, then each group the record's flag word marks comes from
// the record. An Emitter entity keeps its own particles, its own xorshift and
// its own mesh, rebuilt in place every frame. Level emitters come from the
// level's named particle points (spawn_emitters) and live until the level
// changes; bursts (spawn_burst) remove themselves when spent.
//
// Particles are visual only: they run on frame time, draw from no random
// source of the simulation and feed nothing back into it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <glm/vec3.hpp>

#include "engine/app.hpp"
#include "engine/assets.hpp"
#include "engine/render/mesh.hpp"
#include "engine/world.hpp"
#include "formats/models/psys.hpp"
#include "game/level_material/level_material.hpp"

namespace wux::particles {

// The flag bits of a record: each takes one parameter group from the record.
inline constexpr std::uint32_t kFlagBurst = 0x10;       // burst_emit, burst_life
inline constexpr std::uint32_t kFlagLife = 0x20;        // life, life_spread
inline constexpr std::uint32_t kFlagSpread = 0x40;      // spread (degrees, the angle rule)
inline constexpr std::uint32_t kFlagDirection = 0x80;   // direction (normalised)
inline constexpr std::uint32_t kFlagExtent = 0x100;     // extent
inline constexpr std::uint32_t kFlagRate = 0x200;       // rate
inline constexpr std::uint32_t kFlagJitter = 0x400;     // rate_jitter (percent)
inline constexpr std::uint32_t kFlagGravity = 0x800;    // gravity (multiples of -32)
inline constexpr std::uint32_t kFlagSpeed = 0x2000;     // speed
inline constexpr std::uint32_t kFlagColours = 0x10000;  // colours from the colour words
inline constexpr std::uint32_t kFlagAlphas = 0x20000;   // alphas from the same words
inline constexpr std::uint32_t kFlagSizes = 0x40000;    // sizes

// The most particles one emitter keeps.
inline constexpr std::size_t kMaxParticles = 512;
// The longest frame a step simulates, seconds.
inline constexpr float kMaxStep = 0.1f;

// Angles up to this are radians already; at or above kFullAngle, below 0 or
// NaN they mean a full sphere; anything between is degrees, halved.
inline constexpr float kRadianLimit = 1.0f;
inline constexpr float kFullAngle = 359.0f;
float spread_radians(float stored);

// `v` scaled to length 1, or none when it has no usable length (zero or not
// finite).
std::optional<glm::vec3> unit(glm::vec3 v);

// A colour word (0xAARRGGBB) as red, green, blue and alpha in 0..1.
std::array<float, 4> colour_word(std::uint32_t word);

struct Params {
    float life = 0.0f;
    float life_spread = 0.0f;  // negative counts as 0
    float spread = 0.0f;       // half-angle of the emission cone, radians
    glm::vec3 direction{0.0f, 1.0f, 0.0f};
    glm::vec3 extent{0.0f};    // half-size of the box particles start in
    float rate = 0.0f;         // particles a second
    float rate_jitter = 0.0f;  // relative variation of the rate, per frame
    float gravity = 0.0f;      // up is positive
    float speed = 0.0f;
    // Keys at life fractions 0, 1/3, 2/3 and 1.
    std::array<glm::vec3, 4> colours{};
    std::array<float, 4> alphas{};
    std::array<float, 4> sizes{};  // edge length of the square
    float burst_emit = 999.0f;
    float burst_life = 999.0f;
    bool alt_blend = false;  // added light instead of blended

    // Preset `kind`, clamped to 0..7, with no record groups applied.
    static Params preset(int kind);
    static Params of(const formats::ParticleRecord& record);
    // A copy with extent, gravity, speed and sizes times `s`.
    Params scaled(float s) const;
    // A copy that stops emitting after `seconds` and is gone once the last
    // particle emitted by then has lived out (a NaN limit changes nothing).
    Params within(float seconds) const;
    // ceil((life + max(life_spread, 0)) * rate) + 4, at most kMaxParticles.
    std::size_t capacity() const;
    // A new blended (or, with alt_blend, added) material that tests depth
    // but does not write it.
    engine::Handle<level_material::LevelMaterial> material(
        std::optional<engine::Handle<engine::Image>> texture,
        engine::Assets<level_material::LevelMaterial>& materials) const;

    bool operator==(const Params&) const = default;
};

// The value at life fraction t (0..1) between four keys at 0, 1/3, 2/3, 1.
float keyed(const std::array<float, 4>& keys, float t);

struct Particle {
    glm::vec3 position{0.0f};
    glm::vec3 velocity{0.0f};
    float age = 0.0f;
    float lifetime = 0.0f;  // at least 0.01
};

struct Emitter {
    std::vector<Particle> particles;  // in spawn order, capacity Params::capacity
    std::optional<float> burst_age;   // absent for a level emitter
    engine::Handle<engine::Mesh> mesh;
    Params params;
    glm::vec3 position{0.0f};
    float carry = 0.0f;  // part of a particle owed to the next frame
    std::uint32_t rng = 0;

    // An emitter at `position` with its list's one allocation made.
    Emitter(const Params& p, glm::vec3 position, std::uint32_t seed, engine::Handle<engine::Mesh> mesh);

    // The next state of the xorshift, and a number in [0, 1) from it.
    std::uint32_t random();
    float uniform();
    // Appends one new particle (six draws).
    void spawn();
    // One frame of `dt` seconds: burst ageing, emission and motion. False
    // when the burst is spent (nothing else was done then).
    bool step(float dt);
    // Rewrites `mesh` as one square per particle facing along the camera's
    // unit `right` and `up`; allocates only when the particle count passes
    // what the mesh held before.
    void build_mesh(engine::Mesh& mesh, glm::vec3 right, glm::vec3 up) const;
};

// A new, empty particle mesh.
engine::Mesh empty_mesh();

// A texture of the level by name (ASCII case ignored), or none.
using TextureSource = std::function<std::optional<engine::Handle<engine::Image>>(std::string_view name)>;

// A point's record id: the byte after the first "PSYS" in its name.
std::optional<char> record_id(std::string_view name);

// One level emitter for every (name, position) whose id matches a record's
// id byte; points of one id share their parameters and material. Returns how
// many were spawned.
std::size_t spawn_emitters(std::span<const formats::ParticleRecord> records,
                           std::span<const std::pair<std::string, glm::vec3>> points, const TextureSource& textures,
                           engine::Commands& commands, engine::Assets<engine::Mesh>& meshes,
                           engine::Assets<level_material::LevelMaterial>& materials);

// A burst of `params` at `position` along `direction` (kept from the
// parameters when it has no usable length), seeded by `seed`; it removes
// itself when spent.
engine::Entity spawn_burst(const Params& params, engine::Handle<level_material::LevelMaterial> material,
                           glm::vec3 position, glm::vec3 direction, std::uint32_t seed, engine::Commands& commands,
                           engine::Assets<engine::Mesh>& meshes);

// The seeds of a level point (by its index among the points) and of a burst.
std::uint32_t point_seed(std::size_t index);
std::uint32_t burst_seed(std::uint32_t value);

// Every frame: steps every emitter and rebuilds its mesh toward the first
// active camera; without one nothing moves.
void simulate(engine::World& world);

struct ParticlesPlugin {
    void build(engine::App& app);
};

}  // namespace wux::particles
