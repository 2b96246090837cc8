// Emitters: their random source, emission, motion, bursts, the mesh they
// rebuild, the frame system and the level's particle points.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/render/camera.hpp"
#include "engine/time.hpp"
#include "engine/transform.hpp"
#include "game/camera/camera.hpp"
#include "game/first_person/first_person.hpp"
#include "game/particles/particles.hpp"
#include "game/world/world.hpp"
#include "testkit/sample_particles.hpp"

using namespace wux;
using particles::Emitter;
using particles::Params;

namespace {

// Straight up at speed 1, no gravity, one particle a second living 10 s.
Params steady() {
    // Fields left out here keep the defaults of Params. Most tests below change a copy of this
    // base, so a change to a value here shifts their worked numbers too.
    Params p;
    p.life = 10.0f;
    p.rate = 1.0f;
    p.speed = 1.0f;
    p.sizes = {1, 1, 1, 1};
    p.alphas = {1, 1, 1, 1};
    return p;
}

// The empty mesh handle is enough for tests that call step, spawn or build_mesh themselves,
// because they need no mesh store.
Emitter emitter(const Params& p, std::uint32_t seed = 1) { return Emitter(p, glm::vec3(0), seed, {}); }

// The spec is written out as bytes and parsed back, so the tests work on records as the parser
// yields them.
formats::ParticleRecord record(const testkit::ParticleSpec& spec) {
    return formats::ParticleRecord::parse(testkit::particle_bytes(spec));
}

// A world with what simulate reads: the virtual clock, the mesh store and
// (unless told otherwise) one active free camera looking down -Z.
struct Scene {
    engine::World w;
    // With camera false there is no camera entity at all; with active false there is one, but
    // switched off. The tests treat these as two separate cases.
    explicit Scene(bool camera = true, bool active = true) {
        w.init_resource<engine::VirtualTime>();
        w.init_resource<engine::Assets<engine::Mesh>>();
        w.init_resource<engine::Assets<level_material::LevelMaterial>>();
        if (camera) {
            engine::Camera c;
            c.active = active;
            engine::spawn_spatial(w, engine::Transform{}, camera::FlyCamera{}, c);
        }
    }
    // The clock has to move before simulate reads it. Commands are applied last, so an entity
    // whose removal was queued during the frame is gone when this returns.
    void frame(double seconds) {
        w.resource_mut<engine::VirtualTime>().advance_by(engine::from_secs(seconds));
        particles::simulate(w);
        w.apply_commands();
    }
    // Tests index into this list and expect the entities in the order they were spawned.
    std::vector<engine::Entity> emitters() { return w.query<const Emitter>().entities(); }
    // The pointer is not checked, so e must still hold an Emitter. Don't use it on a burst after
    // the frame that ends it.
    Emitter& at(engine::Entity e) { return *w.get_mut<Emitter>(e); }
    // This follows the handle held by the emitter, which is the mesh that simulate rebuilds.
    // Callers dereference the result, so the emitter must have been given a mesh from the store.
    const engine::Mesh* mesh(engine::Entity e) {
        return w.resource<engine::Assets<engine::Mesh>>().get(w.get<Emitter>(e)->mesh);
    }
};

}  // namespace

TEST(ParticleEmitter, RandomSourceAndSeeds) {
    // 1 -> 0x2001 (x << 13) -> 0x2001 (x >> 17 is 0) -> 0x42021 (x << 5).
    Emitter e = emitter(steady(), 1);
    // The last step in numbers: 0x2001 << 5 is 0x40020, and xor with 0x2001 gives 0x42021. The
    // result is also the new state, so the next draw continues from it.
    EXPECT_EQ(e.random(), 0x42021u);
    EXPECT_EQ(e.rng, 0x42021u);
    e.rng = 1;
    // Setting the state back to 1 repeats the draw above. 0x42021 fits in 24 bits, so it is
    // divided by 2^24 = 16777216 unchanged, and the result stays below 1.
    EXPECT_EQ(e.uniform(), float(0x42021) / 16777216.0f);
    e.rng = 0xFFFFFFFF;  // only the low 24 bits count
    // A second emitter seeded with the same state supplies the raw draw, so that e is advanced
    // once, by uniform itself.
    const std::uint32_t next = Emitter(steady(), {}, 0xFFFFFFFF, {}).random();
    EXPECT_EQ(e.uniform(), float(next & 0xFFFFFF) / 16777216.0f);

    EXPECT_EQ(particles::point_seed(0), 0x9E3779B9u);
    EXPECT_EQ(particles::point_seed(1), 0x85EBCA6Bu ^ 0x9E3779B9u);
    EXPECT_EQ(particles::burst_seed(0), 0x9E3779B9u);
    // This is point_seed(1), 0x1BDCB3D2, with its lowest bit set. The seed for 0 is already odd
    // and so equals the one for points.
    EXPECT_EQ(particles::burst_seed(1), 0x1BDCB3D3u);
    // An odd seed can't be 0. Zero would be a dead state for this generator, since shifts and xors
    // of 0 give 0 for good.
    for (std::uint32_t v : {2u, 7u, 0xFFFFFFFFu}) EXPECT_EQ(particles::burst_seed(v) & 1u, 1u) << v;
}

TEST(ParticleEmitter, SameSeedSameParticles) {
    Params p = Params::preset(0);
    // A box with volume and a jittered rate bring more of the emitter's random choices into the
    // comparison than the bare preset would.
    p.extent = {1, 2, 3};
    p.rate_jitter = 0.5f;
    Emitter a = emitter(p, 77), b = emitter(p, 77), c = emitter(p, 78);
    for (int i = 0; i < 5; ++i) {
        a.step(0.05f);
        b.step(0.05f);
        c.step(0.05f);
    }
    ASSERT_FALSE(a.particles.empty());
    ASSERT_EQ(a.particles.size(), b.particles.size());
    // Exact comparison is right here: both emitters do the same float operations in the same
    // order.
    for (std::size_t i = 0; i < a.particles.size(); ++i) {
        EXPECT_EQ(a.particles[i].position, b.particles[i].position) << i;
        EXPECT_EQ(a.particles[i].velocity, b.particles[i].velocity) << i;
        EXPECT_EQ(a.particles[i].lifetime, b.particles[i].lifetime) << i;
    }
    // Equal end states mean that both emitters also consumed the random sequence alike, so they
    // would go on matching in later steps.
    EXPECT_EQ(a.rng, b.rng);
    EXPECT_NE(a.particles[0].position, c.particles[0].position);
}

TEST(ParticleEmitter, EmissionCarriesFractions) {
    Params p = steady();
    p.rate = 60.0f;
    Emitter e = emitter(p);
    // 60 x 0.1 = 6 particles are owed, and all of them appear in this one step.
    e.step(0.1f);
    EXPECT_EQ(e.particles.size(), 6u);

    Emitter slow = emitter(p);
    slow.step(0.01f);
    EXPECT_TRUE(slow.particles.empty());
    // 60 x 0.01 rounds to this value in single precision. Less than one whole particle is owed, so
    // nothing is emitted and the fraction waits for the next step.
    EXPECT_EQ(slow.carry, 0.59999996f);

    // Capacity ceil(0.01 x 60) + 4 = 5: the sixth owed particle is dropped.
    p.life = 0.01f;
    // Capacity counts life plus spread, so the spread must be 0 for the figure of 5 to hold.
    p.life_spread = 0.0f;
    Emitter full = emitter(p);
    full.step(0.001f);  // 0.06 owed, none yet
    // Written by hand to owe more particles than fit. The zero-length step must leave this debt
    // alone, and the step after it raises it to 6.56.
    full.carry = 6.5f;
    full.step(0.0f);  // no emission without time
    EXPECT_TRUE(full.particles.empty());
    full.step(0.001f);
    EXPECT_EQ(full.particles.size(), 5u);
    // The particle that found no room is forgotten. Had it stayed owed, the carry would be 6.56 -
    // 5 = 1.56, and a full emitter would pile up a debt to release later.
    EXPECT_LT(full.carry, 1.0f);
    EXPECT_EQ(full.particles.capacity(), 5u);  // the one allocation

    // A huge or endless rate fills the list and the frame still ends.
    for (float rate : {1e30f, std::numeric_limits<float>::infinity()}) {
        // With 1e29 or infinity owed, subtracting 1 leaves a float as it was, so a loop that
        // counted the carry down would never end. The full list has to stop it.
        Params q = steady();
        q.rate = rate;
        Emitter flood = emitter(q);
        flood.step(0.1f);
        EXPECT_EQ(flood.particles.size(), particles::kMaxParticles) << rate;
        EXPECT_EQ(flood.particles.capacity(), particles::kMaxParticles) << rate;
        // Nothing has died after 0.2 s of a 10 s life, so this step starts with a full list and
        // must still return.
        flood.step(0.1f);
        EXPECT_EQ(flood.particles.size(), particles::kMaxParticles) << rate;
    }
}

TEST(ParticleEmitter, MotionAndDeath) {
    Params p = steady();
    p.gravity = -10.0f;
    p.speed = 2.0f;
    p.life = 0.25f;
    p.rate = 10.0f;  // one particle in the first 0.1 s frame
    Emitter e = emitter(p);
    e.step(0.1f);
    ASSERT_EQ(e.particles.size(), 1u);
    // Gravity first, then the move with the new vertical speed:
    // vy = 2 - 10 x 0.1 = 1, y = 1 x 0.1.
    EXPECT_FLOAT_EQ(e.particles[0].velocity.y, 1.0f);
    EXPECT_FLOAT_EQ(e.particles[0].position.y, 0.1f);
    // The particle was emitted in this same step and already has the full 0.1 s of age and motion:
    // new particles are added before the list is moved.
    EXPECT_FLOAT_EQ(e.particles[0].age, 0.1f);
    EXPECT_EQ(e.particles[0].lifetime, 0.25f);
    // With emission off, a change in the count can come only from deaths.
    e.params.rate = 0.0f;
    e.step(0.1f);
    EXPECT_EQ(e.particles.size(), 1u);
    e.step(0.1f);  // age 0.3 passes 0.25
    EXPECT_TRUE(e.particles.empty());

    // Survivors keep their order.
    Params many = steady();
    // A life of 0 with a spread of 1 gives the particles different lifetimes, so a later step can
    // remove some from the middle of the list.
    many.life = 0.0f;
    many.life_spread = 1.0f;
    many.rate = 100.0f;
    Emitter m = emitter(many, 5);
    m.step(0.1f);
    // Taken after the first step, so these are the particles that outlived 0.1 s.
    std::vector<float> lifetimes;
    for (const auto& q : m.particles) lifetimes.push_back(q.lifetime);
    m.params.rate = 0.0f;
    m.step(0.1f);
    std::vector<float> left;
    // Both steps together make the age 0.2, so exactly the lifetimes above that remain, and they
    // are collected in list order.
    for (float l : lifetimes)
        if (l > 0.2f) left.push_back(l);
    ASSERT_EQ(m.particles.size(), left.size());
    // The match is by index: moving the last particle into a freed place would keep the right set
    // but fail here.
    for (std::size_t i = 0; i < left.size(); ++i) EXPECT_EQ(m.particles[i].lifetime, left[i]);
    // Lifetimes are at least 0.01.
    EXPECT_EQ(*std::min_element(lifetimes.begin(), lifetimes.end()) >= 0.01f, true);
}

TEST(ParticleEmitter, SpreadAndDirection) {
    // The directions cover up, a horizontal axis, a slanted one and one whose z is negative zero.
    // The cone has to be built around any of them without a degenerate side axis.
    for (glm::vec3 d : {glm::vec3(0, 1, 0), glm::vec3(0, 0, -1), glm::vec3(0.6f, 0, 0.8f), glm::vec3(1, 0, -0.0f)}) {
        Params p = steady();
        p.direction = d;
        p.speed = 3.0f;
        p.spread = 0.0f;
        Emitter narrow = emitter(p);
        // Calling spawn directly leaves out time, so the velocities are the starting ones,
        // untouched by gravity or ageing.
        for (int i = 0; i < 20; ++i) narrow.spawn();
        for (const auto& q : narrow.particles) {
            EXPECT_NEAR(glm::length(q.velocity - 3.0f * d), 0.0f, 1e-5f) << d.x << d.y << d.z;
        }
        // Spread is the angle away from the direction, so pi opens the cone to the whole sphere
        // and particles may also fly backwards.
        p.spread = 3.14159265f;
        Emitter wide = emitter(p, 99);
        for (int i = 0; i < 200; ++i) wide.spawn();
        int behind = 0, ahead = 0;
        for (const auto& q : wide.particles) {
            EXPECT_NEAR(glm::length(q.velocity), 3.0f, 1e-4f);
            // At speed 3 the bound of 1.5 is 3 x cos 60°. A particle counts as ahead or behind
            // when it lies within 60 degrees of the direction or of its opposite; the rest count
            // as neither.
            const float along = glm::dot(q.velocity, d);
            behind += along < -1.5f;
            ahead += along > 1.5f;
        }
        EXPECT_GT(behind, 10) << d.x << d.y << d.z;
        EXPECT_GT(ahead, 10) << d.x << d.y << d.z;
    }
    // Particles start inside the box around the emitter.
    Params box = steady();
    // The extent is a half size: x may lie 1 to either side of 10, and z 2 to either side of 30.
    // With 0 in y, the height must be exactly the emitter's.
    box.extent = {1, 0, 2};
    Emitter e(box, {10, 20, 30}, 3, {});
    for (int i = 0; i < 50; ++i) e.spawn();
    for (const auto& q : e.particles) {
        EXPECT_LE(std::abs(q.position.x - 10), 1.0f);
        EXPECT_EQ(q.position.y, 20.0f);
        EXPECT_LE(std::abs(q.position.z - 30), 2.0f);
    }
}

TEST(ParticleEmitter, BurstsEnd) {
    // Emits for 0.2 s, then lasts until its last particle has died.
    Params p = steady();
    p.rate = 10.0f;
    p.life = 0.25f;
    p.burst_emit = 0.2f;
    Emitter e = emitter(p);
    // Setting burst_age is what makes an emitter a burst. While it is empty, burst_emit and
    // burst_life have no effect.
    e.burst_age = 0.0f;
    // The result of step says whether the emitter goes on; false means it has ended.
    EXPECT_TRUE(e.step(0.1f));  // one particle
    EXPECT_EQ(e.particles.size(), 1u);
    // The age is advanced before the emission check. Checked the other way round, this step would
    // still see 0.1 and emit a second particle.
    EXPECT_TRUE(e.step(0.1f));  // age 0.2: no more emission
    EXPECT_EQ(e.particles.size(), 1u);
    // The step in which the last particle dies still returns true. The next one finds no particles
    // and no emission left, and ends the burst.
    EXPECT_TRUE(e.step(0.1f));  // the particle dies
    EXPECT_TRUE(e.particles.empty());
    EXPECT_FALSE(e.step(0.1f));

    // Particles that outlive burst_life end with it.
    p.life = 10.0f;
    p.burst_emit = 999.0f;
    p.burst_life = 0.3f;
    Emitter l = emitter(p);
    l.burst_age = 0.0f;
    EXPECT_TRUE(l.step(0.1f));
    EXPECT_TRUE(l.step(0.1f));
    // Three steps of 0.1 add up to exactly 0.3f in single precision, so reaching burst_life is
    // enough to end; it need not be passed.
    EXPECT_FALSE(l.step(0.1f));
    // Ending does not clear the list. In the world the particles go when the entity is removed.
    EXPECT_FALSE(l.particles.empty());

    // A level emitter never ends.
    Emitter level = emitter(p);
    // This is 2 s with a burst_life of 0.3, which is ignored because burst_age is empty.
    for (int i = 0; i < 20; ++i) EXPECT_TRUE(level.step(0.1f));
}

TEST(ParticleEmitter, KeyedValues) {
    // The four keys sit at 0, 1/3, 2/3 and 1 with straight lines between them. At 1/6, halfway
    // between the first two, 1 and 2 give 1.5; at 5/6, 4 and 4.5 give 4.25.
    const std::array<float, 4> keys = {1.0f, 2.0f, 4.0f, 4.5f};
    const std::pair<float, float> cases[] = {
        {0.0f, 1.0f}, {1.0f / 6, 1.5f}, {0.5f, 3.0f}, {2.0f / 3, 4.0f}, {5.0f / 6, 4.25f}, {1.0f, 4.5f},
    };
    for (auto [t, want] : cases) EXPECT_FLOAT_EQ(particles::keyed(keys, t), want) << t;
    // At t = 1, 3 x t is 3, and a segment starting there would need a fifth key. The end must
    // therefore be handled without reading past the array.
    EXPECT_EQ(particles::keyed(keys, 1.0f), 4.5f);  // exactly the last key
}

TEST(ParticleEmitter, MeshFacesTheCamera) {
    Params p = steady();
    // The last key differs from the others in sizes, alphas and colours, so a wrong key would show
    // in the corners or the vertex colours.
    p.sizes = {9, 9, 9, 2};
    p.alphas = {0, 0, 0, 0.75f};
    p.colours = {glm::vec3(0), glm::vec3(0), glm::vec3(0), glm::vec3(1.0f, 0.5f, 0.25f)};
    Emitter e = emitter(p);
    e.particles.push_back({.position = {1, 2, 3}, .velocity = {}, .age = 4.0f, .lifetime = 4.0f});  // at its end
    engine::Mesh m = particles::empty_mesh();
    // The two vectors are the camera's right and up. Size is the full edge length, so a size of 2
    // puts the corners 1 away along each of them.
    e.build_mesh(m, {1, 0, 0}, {0, 1, 0});
    // Half size 1 around (1, 2, 3): -R-U, R-U, R+U, -R+U.
    const std::vector<glm::vec3> corners = {{0, 1, 3}, {2, 1, 3}, {2, 3, 3}, {0, 3, 3}};
    EXPECT_EQ(m.positions, corners);
    EXPECT_EQ(m.uv0, (std::vector<glm::vec2>{{0, 1}, {1, 1}, {1, 0}, {0, 0}}));
    EXPECT_EQ(m.normals, std::vector<glm::vec3>(4, glm::vec3(0, 1, 0)));
    // The colour is halved on its way into the mesh, (1, 0.5, 0.25) to (0.5, 0.25, 0.125), while
    // alpha goes in as it is.
    EXPECT_EQ(m.colors, std::vector<glm::vec4>(4, glm::vec4(0.5f, 0.25f, 0.125f, 0.75f)));
    // The square is listed twice, once in each winding, so it is visible from both sides even when
    // back faces are culled.
    EXPECT_EQ(m.indices, (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2}));
    EXPECT_TRUE(m.valid());

    // A second particle follows at base 4; a camera turned about Y moves the corners.
    e.particles.push_back({.position = {0, 0, 0}, .velocity = {}, .age = 0.0f, .lifetime = 1.0f});
    e.build_mesh(m, {0, 0, -1}, {0, 1, 0});
    ASSERT_EQ(m.positions.size(), 8u);
    // With right = (0, 0, -1) and half of size 9, -R-U is (0, 0, 4.5) + (0, -4.5, 0).
    EXPECT_EQ(m.positions[4], glm::vec3(0, -4.5f, 4.5f));
    EXPECT_EQ(m.positions[6], glm::vec3(0, 4.5f, -4.5f));
    EXPECT_EQ(m.positions[0], glm::vec3(1, 1, 4));
    EXPECT_EQ(m.colors[4], glm::vec4(0));
    ASSERT_EQ(m.indices.size(), 24u);
    // Twelve indices belong to each particle, so the second one starts at 12 with its base vertex
    // 4 and ends at 23 with 4 + 2 = 6.
    EXPECT_EQ(m.indices[12], 4u);
    EXPECT_EQ(m.indices[23], 6u);
    EXPECT_TRUE(m.valid());

    // Back to one particle, then none: every list shrinks with it.
    e.particles.erase(e.particles.begin());
    e.build_mesh(m, {1, 0, 0}, {0, 1, 0});
    EXPECT_EQ(m.positions.size(), 4u);
    // The remaining particle has moved to the front, so its indices must start from vertex 0
    // again. Old ones would point past the four vertices.
    EXPECT_EQ(m.indices, (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2}));
    EXPECT_EQ(m.positions[0], glm::vec3(-4.5f, -4.5f, 0));
    e.particles.clear();
    e.build_mesh(m, {1, 0, 0}, {0, 1, 0});
    EXPECT_TRUE(m.positions.empty() && m.normals.empty() && m.uv0.empty() && m.colors.empty() && m.indices.empty());
}

TEST(ParticleSimulate, StepsOnFrameTimeTowardTheActiveCamera) {
    Scene s;
    auto& meshes = s.w.resource_mut<engine::Assets<engine::Mesh>>();
    Params p = steady();
    p.rate = 60.0f;
    auto& commands = s.w.commands();
    engine::spawn_spatial(commands, engine::Transform{}, Emitter(p, {}, 1, meshes.add(particles::empty_mesh())));
    // The emitter was spawned through the command queue, so the query below finds it only after
    // this.
    s.w.apply_commands();
    const engine::Entity e = s.emitters().at(0);

    // The cap on the frame time shows in the count: 60 x 0.1 = 6 particles, where the full half
    // second would owe 30.
    s.frame(0.5);  // simulated as 0.1 s
    ASSERT_EQ(s.at(e).particles.size(), 6u);
    EXPECT_FLOAT_EQ(s.at(e).particles[0].age, 0.1f);
    EXPECT_EQ(s.mesh(e)->positions.size(), 24u);
    // The camera's right and up: an identity camera gives x and y.
    EXPECT_EQ(s.mesh(e)->positions[1] - s.mesh(e)->positions[0], glm::vec3(1, 0, 0));

    // Without an active camera nothing moves.
    Scene idle(true, false);
    engine::spawn_spatial(idle.w, engine::Transform{}, Emitter(p, {}, 1, {}));
    idle.frame(0.1);
    EXPECT_TRUE(idle.at(idle.emitters().at(0)).particles.empty());
    // Here there is no camera entity, so the search for one comes back empty instead of finding
    // one that is off.
    Scene none(false);
    engine::spawn_spatial(none.w, engine::Transform{}, Emitter(p, {}, 1, {}));
    none.frame(0.1);
    EXPECT_TRUE(none.at(none.emitters().at(0)).particles.empty());
}

TEST(ParticleSimulate, SplitFirstPersonPanesFaceTheFirstActivePersonalCamera) {
    // The rendered camera is off while personal panes show; an inactive
    // personal camera and an active camera of neither kind come first and are
    // passed over.
    Scene s(true, false);
    const auto camera = [&](glm::quat turn, bool personal, bool active) {
        engine::Camera c;
        c.active = active;
        const engine::Entity e = engine::spawn_spatial(s.w, engine::Transform{}, c);
        if (personal) s.w.insert(e, first_person::PersonalCamera{});
        // The matrix is written directly because frame runs simulate without any step that would
        // carry a Transform over into it.
        s.w.get_mut<engine::GlobalTransform>(e)->matrix = glm::mat4_cast(turn);
    };
    // The cameras to be passed over are turned about Z or not at all, the right one about Y.
    // Picking a wrong one therefore gives an edge in another direction.
    const glm::quat turn = glm::angleAxis(1.0f, glm::vec3(0, 1, 0));
    camera(glm::angleAxis(0.5f, glm::vec3(0, 0, 1)), true, false);
    camera(glm::angleAxis(0.5f, glm::vec3(0, 0, 1)), false, true);
    camera(turn, true, true);
    camera(glm::quat(1, 0, 0, 0), true, true);
    auto& meshes = s.w.resource_mut<engine::Assets<engine::Mesh>>();
    Params p = steady();
    p.rate = 60.0f;
    engine::spawn_spatial(s.w, engine::Transform{}, Emitter(p, {}, 1, meshes.add(particles::empty_mesh())));
    const engine::Entity e = s.emitters().at(0);
    s.frame(0.1);
    EXPECT_EQ(s.at(e).particles.size(), 6u);
    // The squares lie along the first active personal camera's right axis.
    const glm::vec3 edge = s.mesh(e)->positions[1] - s.mesh(e)->positions[0];
    // A turn of 1 radian about Y takes the x axis to (cos 1, 0, -sin 1), about (0.54, 0, -0.84).
    const glm::vec3 right = turn * glm::vec3(1, 0, 0);
    EXPECT_NEAR(edge.x, right.x, 1e-5f);
    EXPECT_NEAR(edge.y, right.y, 1e-5f);
    EXPECT_NEAR(edge.z, right.z, 1e-5f);
}

TEST(ParticleSimulate, BurstsRemoveThemselves) {
    Scene s;
    auto& meshes = s.w.resource_mut<engine::Assets<engine::Mesh>>();
    auto& materials = s.w.resource_mut<engine::Assets<level_material::LevelMaterial>>();
    Params p = steady();
    p.burst_life = 0.25f;
    p.direction = {0, 0, 1};
    const auto material = p.material(std::nullopt, materials);
    // The direction passed in is normalised, (0, 4, 0) to (0, 1, 0), and replaces the one in p.
    // The number after it picks the seed through burst_seed.
    const engine::Entity along = particles::spawn_burst(p, material, {1, 2, 3}, {0, 4, 0}, 0, s.w.commands(), meshes);
    // A zero vector has no direction, so this burst keeps (0, 0, 1) from p.
    const engine::Entity kept = particles::spawn_burst(p, material, {}, {0, 0, 0}, 1, s.w.commands(), meshes);
    s.w.apply_commands();
    // The reference is read only before the first frame, since a burst's emitter goes away with
    // its entity.
    const Emitter& a = s.at(along);
    EXPECT_EQ(a.params.direction, glm::vec3(0, 1, 0));
    EXPECT_EQ(a.position, glm::vec3(1, 2, 3));
    EXPECT_EQ(a.rng, 0x9E3779B9u);
    EXPECT_EQ(a.burst_age, 0.0f);
    // The room for all particles is reserved at the spawn, so emission needs no further
    // allocation.
    EXPECT_EQ(a.particles.capacity(), p.capacity());
    EXPECT_EQ(s.at(kept).params.direction, glm::vec3(0, 0, 1));
    EXPECT_EQ(s.at(kept).rng, 0x1BDCB3D3u);
    EXPECT_TRUE(s.w.has<world::LevelEntity>(along));
    EXPECT_TRUE(s.w.has<engine::NoFrustumCulling>(along));
    EXPECT_EQ(s.w.get<engine::MeshMaterial<level_material::LevelMaterial>>(along)->material, material);

    s.frame(0.1);
    s.frame(0.1);
    // At 0.2 s and one particle a second none has been emitted yet, but an empty list does not end
    // a burst that is still emitting.
    EXPECT_EQ(s.emitters().size(), 2u);
    s.frame(0.1);  // 0.3 s: past burst_life
    EXPECT_TRUE(s.emitters().empty());
}

TEST(ParticleEmitters, LevelPointsFindTheirRecords) {
    Scene s;
    auto& meshes = s.w.resource_mut<engine::Assets<engine::Mesh>>();
    auto& materials = s.w.resource_mut<engine::Assets<level_material::LevelMaterial>>();
    engine::Assets<engine::Image> images;
    const auto smoke_image = images.add(engine::Image::solid(1, 1, {1, 2, 3, 4}));
    const std::vector<formats::ParticleRecord> records = {
        record({.kind = 3, .id = 'A', .texture = "SMOKE"}), record({.kind = 2, .id = 'b', .texture = "none"}),
        record({.kind = 5, .id = 'A'}),  // a second record of an id is never used
    };
    // Collects each name the lookup is asked for, in order, to show that a texture is not
    // requested again for an emitter sharing a record.
    std::vector<std::string> asked;
    const particles::TextureSource textures =
        [&](std::string_view name) -> std::optional<engine::Handle<engine::Image>> {
        asked.emplace_back(name);
        if (name == "SMOKE") return smoke_image;
        return std::nullopt;
    };
    // The character right after the first PSYS is matched against the record ids; whatever follows
    // it, like _2, is ignored. Points without a match are skipped.
    const std::vector<std::pair<std::string, glm::vec3>> points = {
        {"fire_PSYS", {0, 0, 0}},        // nothing after PSYS
        {"torchPSYSA", {1, 0, 0}},       // record A
        {"pointPSYSbPSYSA", {2, 0, 0}},  // the first PSYS counts: b
        {"nonePSYSz", {3, 0, 0}},        // no such record
        {"otherPSYSA_2", {4, 0, 0}},     // A again: shares A's material
        {"plain", {5, 0, 0}},
    };
    EXPECT_EQ(particles::spawn_emitters(records, points, textures, s.w.commands(), meshes, materials), 3u);
    s.w.apply_commands();
    EXPECT_EQ(asked, (std::vector<std::string>{"SMOKE", "none"}));  // once per id
    const auto found = s.emitters();
    ASSERT_EQ(found.size(), 3u);
    const auto material = [&](engine::Entity e) {
        return s.w.get<engine::MeshMaterial<level_material::LevelMaterial>>(e)->material;
    };
    // Each entry pairs a position with the point's index in the full list. Skipped points still
    // use up an index, so the seeds come from 1, 2 and 4, not 0, 1 and 2.
    const std::array<std::pair<glm::vec3, std::size_t>, 3> want = {{{{1, 0, 0}, 1}, {{2, 0, 0}, 2}, {{4, 0, 0}, 4}}};
    for (std::size_t i = 0; i < 3; ++i) {
        const Emitter& e = s.at(found[i]);
        EXPECT_EQ(e.position, want[i].first) << i;
        EXPECT_EQ(e.rng, particles::point_seed(want[i].second)) << i;  // every point counts
        EXPECT_FALSE(e.burst_age) << i;
        EXPECT_EQ(e.carry, 0.0f);
        EXPECT_TRUE(e.particles.empty());
        EXPECT_EQ(e.particles.capacity(), e.params.capacity());
        EXPECT_TRUE(s.w.has<world::LevelEntity>(found[i]));
        EXPECT_TRUE(s.w.has<engine::NoFrustumCulling>(found[i]));
        // The entity must draw the same mesh that simulate rebuilds through the emitter's handle,
        // or the particles would never show.
        EXPECT_EQ(s.w.get<engine::Mesh3d>(found[i])->mesh, e.mesh);
    }
    // Kind 3 belongs to the first record with id A; the later one with the same id would give
    // preset 5.
    EXPECT_EQ(s.at(found[0]).params, Params::preset(3));
    EXPECT_EQ(s.at(found[1]).params, Params::preset(2));
    EXPECT_EQ(material(found[0]), material(found[2]));
    EXPECT_NE(material(found[0]), material(found[1]));
    EXPECT_NE(s.at(found[0]).mesh, s.at(found[2]).mesh);  // each emitter its own mesh
    EXPECT_EQ(materials.get(material(found[0]))->diffuse_texture, smoke_image);
    EXPECT_FALSE(materials.get(material(found[1]))->diffuse_texture);  // missing texture: still an emitter
    // Three emitters share two materials, one for each record in use.
    EXPECT_EQ(materials.len(), 2u);
}
