// Particle parameters from records: the presets, the angle rule, each flag
// group, the capacity and the material.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "formats/models/psys.hpp"
#include "game/particles/particles.hpp"
#include "testkit/sample_particles.hpp"

using namespace wux;
using particles::Params;

namespace {

constexpr float kPi = 3.14159265f;

formats::ParticleRecord record(const testkit::ParticleSpec& spec) {
    return formats::ParticleRecord::parse(testkit::particle_bytes(spec));
}

// Takes channels from 0 to 255 and divides in single precision, so that exact comparison with the
// parsed colours works.
glm::vec3 rgb(float r, float g, float b) { return {r / 255.0f, g / 255.0f, b / 255.0f}; }

}  // namespace

TEST(ParticleParams, PresetTable) {
    // Worked from the preset table: colours at keys 0 and 3, alphas, sizes,
    // life, spread after the angle rule, rate, jitter x 0.01, gravity x -32,
    // speed, and the capacity ceil((life + spread) x rate) + 4 in single
    // precision.
    struct Row {
        // Angles here are already in radians and the other values already scaled, so a row holds
        // what Params should contain, not what a record stores.
        int kind;
        glm::vec3 first, last;
        std::array<float, 4> alphas, sizes;
        float life, life_spread, spread, rate, jitter, gravity, speed;
        std::size_t capacity;
    };
    const glm::vec3 red = rgb(255, 0, 0), blue = rgb(0, 0, 255), white = rgb(255, 255, 255);
    const std::array<float, 4> opaque = {1, 1, 1, 1}, fading = {1, 1, 1, 0};
    // Capacity by example: kind 0 gives (0.4 + 0.4) x 100 + 4 = 84, kind 3 gives (1 + 5) x 7 + 4 =
    // 46. The positive gravity of kind 7 makes its particles rise.
    const Row rows[] = {
        {0, red, blue, fading, {0.1f, 1, 1, 0.1f}, 0.4f, 0.4f, kPi, 100, 0, 0, 10, 84},
        {1, white, white, opaque, {1, 1, 1, 1}, 10, 5, 0, 1, 0.01f, 0, 15, 19},
        // 0.4 + 0.3 is 0.70000005 in single precision (a tie, rounded to
        // even), and 60 times that 42.000004: ceil 43.
        {2, white, white, fading, {0.3f, 0.3f, 0.3f, 0.3f}, 0.4f, 0.3f, kPi / 18, 60, 0, 0, 15, 47},
        {3, white, white, fading, {1, 3, 3, 7}, 1, 5, kPi / 9, 7, 0, 0, 3, 46},
        {4, red, blue, fading, {0.1f, 1, 1, 0.1f}, 0.4f, 0.4f, kPi, 100, 0, 0, 10, 84},
        {5, white, white, opaque, {1, 1, 1, 1}, 10, 5, 0, 1, 0.01f, 0, 45, 19},
        {6, white, white, opaque, {0.3f, 0.3f, 0.3f, 0.3f}, 1, 0, kPi / 18, 60, 0, 0, 30, 64},
        {7, white, white, opaque, {1, 3, 3, 7}, 1, 5, kPi, 7, 0, 3.2f, 3, 46},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.kind);
        const Params p = Params::of(record({.kind = std::int16_t(r.kind)}));
        // This shows that a record with nothing but a kind yields the bare preset. The checks
        // below then pin the preset's own values, which this comparison alone would not.
        EXPECT_EQ(p, Params::preset(r.kind));
        EXPECT_EQ(p.colours[0], r.first);
        EXPECT_EQ(p.colours[3], r.last);
        EXPECT_EQ(p.colours[1], r.last);  // every preset has its second key equal to its last colour
        EXPECT_EQ(p.alphas, r.alphas);
        EXPECT_EQ(p.sizes, r.sizes);
        EXPECT_FLOAT_EQ(p.life, r.life);
        EXPECT_FLOAT_EQ(p.life_spread, r.life_spread);
        EXPECT_FLOAT_EQ(p.spread, r.spread);
        EXPECT_FLOAT_EQ(p.rate, r.rate);
        EXPECT_FLOAT_EQ(p.rate_jitter, r.jitter);
        EXPECT_FLOAT_EQ(p.gravity, r.gravity);
        EXPECT_FLOAT_EQ(p.speed, r.speed);
        EXPECT_EQ(p.direction, glm::vec3(0, 1, 0));
        EXPECT_EQ(p.extent, glm::vec3(0));
        // Presets carry 999 s for both burst times, so a short burst needs a record that sets
        // them.
        EXPECT_EQ(p.burst_emit, 999.0f);
        EXPECT_EQ(p.burst_life, 999.0f);
        EXPECT_FALSE(p.alt_blend);
        EXPECT_EQ(p.capacity(), r.capacity);
    }
    // Kinds outside 0..7 are clamped.
    EXPECT_EQ(Params::of(record({.kind = 9})), Params::preset(7));
    EXPECT_EQ(Params::of(record({.kind = -3})), Params::preset(0));
    EXPECT_EQ(Params::of(record({.kind = 32767})), Params::preset(7));
}

TEST(ParticleParams, AngleRule) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Values from 0 to 1 pass through unchanged. The larger ones are full cone angles in degrees,
    // halved and turned into radians: 90 x pi / 360 = pi / 4. From 359 up the result is pi, the
    // whole sphere, and negative values and NaN give pi too. NaN fails every ordered comparison,
    // so the order of the tests in the rule matters for it.
    const std::pair<float, float> cases[] = {
        {0.5f, 0.5f},  {1.0f, 1.0f},  {0.0f, 0.0f}, {90.0f, kPi / 4}, {40.0f, kPi / 9}, {358.0f, 358.0f * kPi / 360},
        {359.0f, kPi}, {720.0f, kPi}, {-1.0f, kPi}, {nan, kPi},
    };
    for (auto [stored, radians] : cases) EXPECT_FLOAT_EQ(particles::spread_radians(stored), radians) << stored;
}

TEST(ParticleParams, EachFlagGroupSetsOnlyItsFields) {
    // Every row stores the same values; only the flag word differs. Kind 1
    // is the base, so every changed field differs from its preset.
    const testkit::ParticleSpec stored{.kind = 1,
                                       .id = 'q',
                                       .flags = 0,
                                       .alt_blend = {},
                                       .burst_emit = 0.2f,
                                       .burst_life = 3.0f,
                                       .life = 2.0f,
                                       .life_spread = 0.5f,
                                       .spread = 90.0f,
                                       .texture = "t",
                                       .direction = {0.0f, 0.0f, 2.0f},
                                       .extent = {1.0f, 2.0f, 3.0f},
                                       .rate = 25.0f,
                                       .jitter = 50.0f,
                                       .gravity = 0.5f,
                                       .speed = 7.0f,
                                       .colours = {0x80FF8000, 0x00000000, 0xFF102030, 0x40FFFFFF},
                                       .sizes = {0.5f, 1.5f, 2.5f, 3.5f}};
    struct Row {
        const char* name;
        std::uint32_t flags;
        // Applies to the kind 1 preset the one change that the flag should cause.
        std::function<void(Params&)> change;
    };
    const Row rows[] = {
        {"none", 0, [](Params&) {}},
        {"unread bits", 0x1000 | 0x4000 | 0x8000 | 0x1 | 0x80000000, [](Params&) {}},
        {"burst", particles::kFlagBurst, [](Params& p) { p.burst_emit = 0.2f, p.burst_life = 3.0f; }},
        {"life", particles::kFlagLife, [](Params& p) { p.life = 2.0f, p.life_spread = 0.5f; }},
        {"spread", particles::kFlagSpread, [](Params& p) { p.spread = 90.0f * kPi / 360.0f; }},  // pi / 4
        {"direction", particles::kFlagDirection,
         [](Params& p) {
             // The stored (0, 0, 2) is scaled to length 1, so its length adds nothing to the
             // speed.
             p.direction = {0, 0, 1};
         }},
        {"extent", particles::kFlagExtent,
         [](Params& p) {
             p.extent = {1, 2, 3};
         }},
        {"rate", particles::kFlagRate, [](Params& p) { p.rate = 25.0f; }},
        {"jitter", particles::kFlagJitter, [](Params& p) { p.rate_jitter = 0.5f; }},
        {"gravity", particles::kFlagGravity, [](Params& p) { p.gravity = -16.0f; }},
        {"speed", particles::kFlagSpeed, [](Params& p) { p.speed = 7.0f; }},
        {"colours", particles::kFlagColours,
         [](Params& p) {
             // Colours are stored as 0xAARRGGBB: 0x80FF8000 gives red 255, green 128, blue 0. Its
             // top byte is left out here, since this flag does not touch alpha.
             p.colours = {rgb(255, 128, 0), rgb(0, 0, 0), rgb(16, 32, 48), rgb(255, 255, 255)};
         }},
        {"alphas", particles::kFlagAlphas,
         [](Params& p) {
             // These are the top bytes of the same four words, 0x80, 0x00, 0xFF and 0x40. Colour
             // and alpha share their storage but have separate flags.
             p.alphas = {128 / 255.0f, 0.0f, 1.0f, 64 / 255.0f};
         }},
        {"sizes", particles::kFlagSizes,
         [](Params& p) {
             p.sizes = {0.5f, 1.5f, 2.5f, 3.5f};
         }},
    };
    for (const Row& r : rows) {
        testkit::ParticleSpec spec = stored;
        spec.flags = r.flags;
        Params want = Params::preset(1);
        r.change(want);
        // Whole structs are compared, so a flag that also changed a field outside its group would
        // fail here.
        EXPECT_EQ(Params::of(record(spec)), want) << r.name;
    }
    // Directions that cannot be normalised give straight up.
    const float inf = std::numeric_limits<float>::infinity();
    // Zero, infinite and NaN vectors have no usable length. The last one does, but 3e30 squared
    // overflows single precision, so the length can't be taken from plain float squares; it must
    // still come out as (0, 0.6, 0.8).
    const std::pair<std::array<float, 3>, glm::vec3> directions[] = {
        {{0, 0, 0}, {0, 1, 0}},
        {{inf, 0, 0}, {0, 1, 0}},
        {{std::nanf(""), 1, 0}, {0, 1, 0}},
        {{3, -4, 0}, {0.6f, -0.8f, 0}},
        {{0, 3e30f, 4e30f}, {0, 0.6f, 0.8f}},
    };
    for (const auto& [d, want] : directions) {
        const Params p = Params::of(record({.flags = particles::kFlagDirection, .direction = d}));
        EXPECT_NEAR(p.direction.x, want.x, 1e-6f) << d[0] << " " << d[1] << " " << d[2];
        EXPECT_NEAR(p.direction.y, want.y, 1e-6f) << d[0] << " " << d[1] << " " << d[2];
        EXPECT_NEAR(p.direction.z, want.z, 1e-6f) << d[0] << " " << d[1] << " " << d[2];
    }
    // The added-light setting counts only with its presence bit.
    EXPECT_TRUE(Params::of(record({.alt_blend = true})).alt_blend);
    // Here the setting is present but off, unlike the record below, which leaves it out
    // altogether.
    EXPECT_FALSE(Params::of(record({.alt_blend = false})).alt_blend);
    auto without_presence = record({});
    // Sets the value bit by hand while its presence bit stays clear, a state the spec's optional
    // field can't express.
    without_presence.words[2] |= 0x80;
    EXPECT_FALSE(Params::of(without_presence).alt_blend);
}

TEST(ParticleParams, Capacity) {
    // Sets just the three fields that capacity depends on.
    auto with = [](float life, float spread, float rate) {
        Params p;
        p.life = life, p.life_spread = spread, p.rate = rate;
        return p.capacity();
    };
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(with(0.4f, 0.4f, 100.0f), 84u);
    // Without that rule, 1 - 5 would make the whole time negative and leave just the 4 spare
    // places; instead it is 1 x 10 + 4.
    EXPECT_EQ(with(1.0f, -5.0f, 10.0f), 14u);  // negative spread counts as 0
    EXPECT_EQ(with(0.25f, 0.0f, 10.0f), 7u);   // ceil(2.5) + 4
    // 508 + 4 lands exactly on the limit of 512; the next two cases go beyond it and are cut to
    // it.
    EXPECT_EQ(with(1.0f, 0.0f, 508.0f), 512u);
    EXPECT_EQ(with(1.0f, 0.0f, 10000.0f), 512u);
    EXPECT_EQ(with(1.0f, 0.0f, inf), 512u);
    // A negative product counts as 0, which leaves the 4 spare places.
    EXPECT_EQ(with(-1.0f, 0.0f, 10.0f), 4u);
    // Converting NaN or infinity to an integer is undefined in C++, so such values have to be
    // dealt with before the conversion.
    EXPECT_EQ(with(nan, 0.0f, 10.0f), 4u);
}

TEST(ParticleParams, MaterialBlendsAsTheRecordSays) {
    engine::Assets<level_material::LevelMaterial> materials;
    engine::Assets<engine::Image> images;
    const auto texture = images.add(engine::Image::solid(1, 1, {255, 255, 255, 255}));
    Params p;
    for (bool alt : {false, true}) {
        p.alt_blend = alt;
        const auto& m = *materials.get(p.material(texture, materials));
        EXPECT_EQ(m.alpha, alt ? engine::AlphaMode::add() : engine::AlphaMode::blend()) << alt;
        // The added-light mode is also passed in the z of uv_offset, so it must agree with the
        // alpha mode above.
        EXPECT_EQ(m.uv_offset.z, alt ? 1.0f : 0.0f) << alt;
        EXPECT_TRUE(m.depth_test);
        // Particles are hidden by solid things in front of them, but write no depth themselves.
        // Otherwise the clear parts of one square would cut holes in those drawn behind it later.
        EXPECT_FALSE(m.depth_write);
        EXPECT_EQ(m.diffuse_texture, texture);
    }
    // A missing texture still yields a material, just without an image, so the caller needs no
    // special case.
    EXPECT_FALSE(materials.get(p.material(std::nullopt, materials))->diffuse_texture);
}
