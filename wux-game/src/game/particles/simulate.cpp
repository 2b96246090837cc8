/*
 * Advances the emitters each frame and turns their particles into squares that face the camera.
 * simulate finds the camera's axes, limits the time step, calls step on each emitter and then
 * build_mesh, or despawns the entity when step reports a spent burst. Within step the order is
 * emission, motion, then removal of the dead. Random numbers come from the emitter's own rng
 * field, so a seed repeats its pattern only while the number and order of draws stay the same.
 */
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "engine/log.hpp"
#include "engine/render/camera.hpp"
#include "engine/time.hpp"
#include "engine/transform.hpp"
#include "formats/detmath.hpp"
#include "game/camera/camera.hpp"
#include "game/first_person/first_person.hpp"
#include "game/particles/particles.hpp"

namespace wux::particles {

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kMinLifetime = 0.01f;
// A uniform number takes the low 24 bits of the state.
constexpr std::uint32_t kUniformMask = 0xFFFFFF;
// One over 2^24. A float holds 24 bits exactly, so the largest result stays below 1 and is not
// rounded up to it.
constexpr float kUniformScale = 1.0f / 16777216.0f;
// Past this a float carry has no fraction left to keep.
constexpr float kWholeCarry = 16777216.0f;
// The statistics line comes once in this many seconds.
constexpr double kStatsPeriod = 10.0;

// Per particle: four corners and both windings of two triangles.
constexpr std::size_t kCorners = 4;
// With both windings a square shows from either side even where back faces are culled.
constexpr std::size_t kIndices = 12;
const std::array<glm::vec2, kCorners> kCornerUv = {glm::vec2(0, 1), glm::vec2(1, 1), glm::vec2(1, 0), glm::vec2(0, 0)};
constexpr std::array<std::uint32_t, kIndices> kCornerIndex = {0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2};

}  // namespace

namespace {

// Where a life fraction falls between the keys: the segment (the last one
// closed) and the fraction along it.
struct KeyPlace {
    int k;
    float f;
    // Expects t in 0..1. A t of 0.5 gives x = 1.5, so segment 1 and fraction 0.5; a t of 1 gives
    // segment 2 and fraction 1, which keeps k + 1 within the four keys.
    explicit KeyPlace(float t) {
        const float x = 3.0f * t;
        k = x >= 2.0f ? 2 : (x >= 1.0f ? 1 : 0);
        f = x - float(k);
    }
    float operator()(const std::array<float, 4>& keys) const { return keys[k] * (1.0f - f) + keys[k + 1] * f; }
};

}  // namespace

float keyed(const std::array<float, 4>& keys, float t) { return KeyPlace(t)(keys); }

Emitter::Emitter(const Params& p, glm::vec3 at, std::uint32_t seed, engine::Handle<engine::Mesh> m)
    : mesh(std::move(m)), params(p), position(at), rng(seed) {
    particles.reserve(p.capacity());
}

std::uint32_t Emitter::random() {
    XorShift32 x{rng};
    rng = x.next();
    return rng;
}

float Emitter::uniform() { return float(random() & kUniformMask) * kUniformScale; }

void Emitter::spawn() {
    const float u1 = uniform();
    const float u2 = uniform();
    // The square root spreads particles over the cone's cross-section instead of crowding them at
    // the axis: a quarter of the draws fall within half the angle, as a quarter of a disc's area
    // lies within half its radius.
    const float theta = params.spread * std::sqrt(u1);
    const float phi = kTwoPi * u2;
    const auto [sin_t, cos_t] = Det::dsin_cos(theta);
    const auto [sin_p, cos_p] = Det::dsin_cos(phi);
    // A unit vector across the direction (its sign flips with z's, -0 too).
    const glm::vec3 d = params.direction;
    const float s = std::signbit(d.z) ? -1.0f : 1.0f;
    // As s has the sign of d.z, the divisor is at least 1 in size for any unit direction, so no
    // direction divides by zero. For straight up, (0, 1, 0), s is 1, a is -1 and across comes out
    // as (0, 0, -1).
    const float a = -1.0f / (s + d.z);
    const float b = d.x * d.y * a;
    const glm::vec3 across{b, s + d.y * d.y * a, -d.y};
    const glm::vec3 travel = cos_t * d + sin_t * (cos_p * across + sin_p * glm::cross(d, across));

    Particle p;
    p.velocity = travel * params.speed;
    const float u3 = uniform(), u4 = uniform(), u5 = uniform();
    // Each draw is mapped from [0, 1) to [-1, 1), so extent acts as a half-size and a zero extent
    // starts all particles at the emitter.
    p.position = position + glm::vec3(params.extent.x * (2.0f * u3 - 1.0f), params.extent.y * (2.0f * u4 - 1.0f),
                                      params.extent.z * (2.0f * u5 - 1.0f));
    const float u6 = uniform();
    const float spread = params.life_spread > 0.0f ? params.life_spread : 0.0f;
    const float lifetime = params.life + u6 * spread;
    p.lifetime = lifetime > kMinLifetime ? lifetime : kMinLifetime;  // NaN too
    p.age = 0.0f;
    particles.push_back(p);
}

bool Emitter::step(float dt) {
    if (burst_age) {
        *burst_age += dt;
        // burst_life ends the burst even with particles alive. Otherwise it ends once emission is
        // over and the list is empty; an empty list alone doesn't count, as a new burst has none
        // yet.
        if (*burst_age >= params.burst_life || (*burst_age >= params.burst_emit && particles.empty())) return false;
    }
    if (dt > 0.0f && (!burst_age || *burst_age < params.burst_emit)) {
        float factor = 1.0f;
        if (params.rate_jitter > 0.0f) factor = 1.0f + params.rate_jitter * (2.0f * uniform() - 1.0f);
        // At rate 7 and 0.1 s without jitter the carry is 0.7, then 1.4: one particle is spawned
        // and 0.4 is kept.
        carry += factor * params.rate * dt;
        if (carry >= 1.0f) {
            // Whole particles owed; those past the capacity are dropped. (One
            // at a time would never end for a huge or infinite rate.)
            std::size_t owed = kMaxParticles;
            if (carry < kWholeCarry) {
                const float whole = std::floor(carry);
                owed = std::size_t(whole);
                carry -= whole;
            } else {
                carry = 0.0f;
            }
            // The inner min keeps the unsigned difference from wrapping if the list is ever longer
            // than the capacity. With 18 of 19 places taken and 3 owed, one is spawned and the
            // other two are lost.
            const std::size_t room = params.capacity() - std::min(params.capacity(), particles.size());
            for (std::size_t n = std::min(owed, room); n > 0; --n) spawn();
        }
    }
    for (Particle& p : particles) {
        // Velocity changes before position, so this frame's gravity already counts. Particles
        // spawned above move by the full dt as well.
        p.velocity.y += params.gravity * dt;
        p.position += p.velocity * dt;
        p.age += dt;
    }
    std::erase_if(particles, [](const Particle& p) { return p.age >= p.lifetime; });
    return true;
}

void Emitter::build_mesh(engine::Mesh& m, glm::vec3 right, glm::vec3 up) const {
    const std::size_t n = particles.size();
    const std::size_t had = m.uv0.size() / kCorners;
    // Normals, texture coordinates and indices depend only on the particle's
    // place in the list: only new places are written.
    if (m.normals.size() != had * kCorners || m.indices.size() != had * kIndices || m.uv0.size() != had * kCorners) {
        // The lists disagree about how many particles they describe, so all are emptied and every
        // place is written afresh.
        m.normals.clear();
        m.uv0.clear();
        m.indices.clear();
    }
    // From 10 particles to 7 the lists are only cut; from 10 to 12 only places 10 and 11 are
    // written.
    const std::size_t kept = std::min(m.uv0.size() / kCorners, n);
    m.normals.resize(kept * kCorners);
    m.uv0.resize(kept * kCorners);
    m.indices.resize(kept * kIndices);
    for (std::size_t i = kept; i < n; ++i) {
        // Indices are offset by the particle's first vertex: particle 2 starts at vertex 8.
        const auto base = std::uint32_t(i * kCorners);
        for (std::size_t c = 0; c < kCorners; ++c) {
            m.normals.emplace_back(0.0f, 1.0f, 0.0f);
            m.uv0.push_back(kCornerUv[c]);
        }
        for (std::uint32_t k : kCornerIndex) m.indices.push_back(base + k);
    }
    m.positions.resize(n * kCorners);
    m.colors.resize(n * kCorners);
    m.uv1.clear();
    const Params& p = params;
    std::array<float, 4> red{}, green{}, blue{};
    for (std::size_t k = 0; k < 4; ++k) {
        red[k] = p.colours[k].x;
        green[k] = p.colours[k].y;
        blue[k] = p.colours[k].z;
    }
    // The other two corners are these negated. With unit axes the edge is 2 * h, which is the
    // keyed size.
    const glm::vec3 corner0 = -right - up, corner1 = right - up;
    for (std::size_t i = 0; i < n; ++i) {
        const Particle& q = particles[i];
        float t = q.age / q.lifetime;
        t = t > 0.0f ? (t < 1.0f ? t : 1.0f) : 0.0f;  // NaN gives 0
        const KeyPlace key(t);
        const float h = key(p.sizes) * 0.5f;
        const glm::vec4 colour{0.5f * key(red), 0.5f * key(green), 0.5f * key(blue), key(p.alphas)};
        glm::vec3* v = &m.positions[i * kCorners];
        v[0] = q.position + h * corner0;
        v[1] = q.position + h * corner1;
        v[2] = q.position - h * corner0;
        v[3] = q.position - h * corner1;
        std::fill_n(&m.colors[i * kCorners], kCorners, colour);
    }
}

engine::Mesh empty_mesh() { return engine::Mesh{}; }

void simulate(engine::World& world) {
    std::optional<glm::vec3> right, up;
    // The first active one of the rendered camera and the personal cameras of
    // split first-person play, in spawn order.
    world.query<const engine::Camera, const engine::GlobalTransform>().each(
        [&](engine::Entity e, const engine::Camera& c, const engine::GlobalTransform& g) {
            // right also marks that a camera was found, so later ones are passed over.
            if (right || !c.active) return;
            if (!world.has<camera::FlyCamera>(e) && !world.has<first_person::PersonalCamera>(e)) return;
            // The first two matrix columns are the camera's own x and y axes in world space;
            // normalising removes any scale, which would otherwise stretch the squares.
            right = glm::normalize(glm::vec3(g.matrix[0]));
            up = glm::normalize(glm::vec3(g.matrix[1]));
        });
    // Ages stand still as well, so a burst does not run out while no camera is active.
    if (!right) return;

    const auto& time = world.resource<engine::VirtualTime>();
    // After a stall of 0.5 s the particles advance by 0.1 s, so they fall behind the clock rather
    // than jump.
    const float dt = std::min(time.delta_secs(), kMaxStep);
    const double elapsed = time.elapsed_secs_f64();
    // The remainder is below dt just after a multiple of ten seconds: at 20.01 with a dt of 0.016
    // it is 0.01 and the line is due, a frame later it is not.
    bool stats_due = elapsed > 1.0 && double(dt) > std::fmod(elapsed, kStatsPeriod) &&
                     engine::log::enabled(engine::log::Level::Debug);

    auto& meshes = world.resource_mut<engine::Assets<engine::Mesh>>();
    auto& commands = world.commands();
    world.query<Emitter>().each([&](engine::Entity e, Emitter& em) {
        if (stats_due) {
            // Cleared at once so that one emitter, the first visited, is reported, with its state
            // before this step.
            stats_due = false;
            const std::string first =
                em.particles.empty()
                    ? std::string("none")
                    : fmt::format("[{}, {}, {}] age {} of {}", em.particles[0].position.x, em.particles[0].position.y,
                                  em.particles[0].position.z, em.particles[0].age, em.particles[0].lifetime);
            engine::log::debug("particles", "emitter at [{}, {}, {}] has {} particles; {}", em.position.x,
                               em.position.y, em.position.z, em.particles.size(), first);
        }
        if (!em.step(dt)) {
            // burst_age can be read here because step returns false for bursts alone.
            engine::log::debug("particles", "burst at [{}, {}, {}] gone after {:.2} s", em.position.x, em.position.y,
                               em.position.z, *em.burst_age);
            commands.despawn(e);
            return;
        }
        // If the mesh is not found, the emitter has still been stepped and only the drawing is
        // skipped.
        if (engine::Mesh* m = meshes.get_mut(em.mesh)) em.build_mesh(*m, *right, *up);
    });
}

void ParticlesPlugin::build(engine::App& app) {
    app.add_systems(engine::PostUpdate,
                    engine::system<simulate>().before(engine::label_of<engine::mark_dirty_trees>()));
}

}  // namespace wux::particles
