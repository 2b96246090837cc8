// The shared volume and pan curves, the listening point and the placing of
// one-shot sounds, against values worked by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "game/audio/sound.hpp"

using namespace wux;
using namespace wux::audio;

namespace {

// The expected gains are rounded to four decimals, which this covers. One step of n changes a gain
// by about 1.2 percent, or 0.001 at the smallest non-zero gain here (0.0891), so a result one step
// off still fails.
constexpr float kTol = 5e-4f;
constexpr float kCentre = 0.7079f;  // 10^(-30/200)

}  // namespace

TEST(AudioCurves, FaderAndAmplitude) {
    const struct {
        std::uint32_t x;
        // Empty stands for silence: level 0 has no finite logarithm, so the curve gives no number
        // for it.
        std::optional<std::int32_t> n;
    } fader_cases[] = {{0, std::nullopt}, {16383, 0},  {16318, 0},  {8159, -30},
                       {8095, -31},       {9894, -24}, {256, -180}, {1, -420}};
    for (const auto& c : fader_cases) EXPECT_EQ(fader(c.x), c.n) << c.x;

    EXPECT_FLOAT_EQ(amplitude(0), 1.0f);
    EXPECT_NEAR(amplitude(-30), kCentre, kTol);
    EXPECT_GT(amplitude(-903), 0.0f);
    // The cut to exact zero lies where 10^(n/200) drops below one 16-bit step: 1/32768 is
    // 3.052e-5, while -903 gives 3.055e-5 and -904 gives 3.020e-5.
    EXPECT_EQ(amplitude(-904), 0.0f);
    EXPECT_EQ(pan_db(0), std::nullopt);
    EXPECT_EQ(pan_db(127), 0);
    EXPECT_EQ(pan_db(1), -210);  // 100 log10(1/127) = -210.4
    EXPECT_EQ(pan_db(64), -30);  // -29.8
}

// The pan is halved with the fraction dropped, and the half h gives pan_db(h) on the right and
// pan_db(127 - h) on the left. For 64, h is 32: right -60 or 0.5012, left 95 with -13 or 0.8610.
// Thus 126, 127 and 128 all land on the pair 63 and 64, which both give -30. A negative pan counts
// by its size.
TEST(AudioCurves, StereoGainsOfThePan) {
    const struct {
        std::int32_t pan;
        float left, right;
    } cases[] = {
        {0, 1.0f, 0.0f},         {2, 1.0f, 0.0891f},      {64, 0.8610f, 0.5012f},   {192, 0.4955f, 0.8710f},
        {126, kCentre, kCentre}, {127, kCentre, kCentre}, {128, kCentre, kCentre},  {254, 0.0f, 1.0f},
        {255, 0.0f, 1.0f},       {-64, 0.8610f, 0.5012f}, {-127, kCentre, kCentre},
    };
    for (const auto& c : cases) {
        const auto [l, r] = stereo_gains(c.pan);
        EXPECT_NEAR(l, c.left, kTol) << c.pan;
        EXPECT_NEAR(r, c.right, kTol) << c.pan;
    }
    // Exact equality, so a centred voice and one panned to 127 can't differ even in the last bit.
    EXPECT_EQ(centre_gain(), stereo_gains(127).first);
}

TEST(AudioCurves, VoiceLevel) {
    const struct {
        bool centred;
        std::uint8_t scale;
        // s scales the voice: a is s * scale / 256 with the fraction dropped, so 255 * 127 / 256 =
        // 126.5 gives 126. d is then taken off: 254 less 100 leaves 154, which is x = 9894.
        std::uint32_t s, d;
        float gain;
    } cases[] = {
        {false, 255, 255, 0, 1.0f},       // x = 16318, n = 0
        {true, 255, 255, 0, kCentre},     // the centre gain on top
        {false, 127, 255, 0, 0.6998f},    // a = 126, x = 8095, n = -31
        {false, 255, 128, 0, kCentre},    // a = 127, x = 8159, n = -30
        {false, 255, 255, 100, 0.7586f},  // x = 9894, n = -24
        {false, 255, 255, 250, 0.1259f},  // x = 256, n = -180
        {false, 255, 255, 254, 0.0f},     // ducked by its whole level
        {false, 255, 1, 0, 0.0f},         // a = 0
    };
    for (const auto& c : cases) {
        const VoiceLevels v{.centred = c.centred, .scale = c.scale, .volume = 127, .weight = 0};
        EXPECT_NEAR(v.level(c.s, c.d), c.gain, kTol) << c.centred << " " << int(c.scale) << " " << c.s << " " << c.d;
    }
    // A call's volume above 127 counts as 127.
    EXPECT_EQ((VoiceLevels{false, 255, 200, 0}.level(255, 0)), (VoiceLevels{false, 255, 127, 0}.level(255, 0)));
}

TEST(AudioCurves, FollowingLoopGains) {
    // s 255 at level 127: 126.5 truncated to 126, x = 8095, gain 0.6998; the
    // pan rounds to 127, the centre.
    auto [l, r] = gains_now(255, 0, 127.4f, 127.0f);
    // The pan gain and the level gain multiply: 0.7079 * 0.6998 is about 0.495 on each side.
    EXPECT_NEAR(l, kCentre * 0.6998f, kTol);
    EXPECT_NEAR(r, kCentre * 0.6998f, kTol);
    std::tie(l, r) = gains_now(255, 100, 0.0f, 255.0f);  // 254 less 100
    EXPECT_NEAR(l, 0.7586f, kTol);
    // Pan 0 is fully left, so the right side is exactly zero and not merely small.
    EXPECT_EQ(r, 0.0f);
    std::tie(l, r) = gains_now(255, 0, std::numeric_limits<float>::quiet_NaN(), -5.0f);
    // Equality with zero also fails for NaN, so this shows that an unusable pan doesn't reach the
    // output.
    EXPECT_EQ(l, 0.0f);
    EXPECT_EQ(r, 0.0f);
}

TEST(AudioPlacing, EarPanAndFade) {
    // Looking down +z from behind and above the origin: right is +x.
    const Ear e = ear({0.0f, 5.0f, -10.0f}, {0.0f, 0.0f, 0.0f}, 0.0f);
    // The ear is placed at the point looked at, not at the eye.
    EXPECT_EQ(e.position, (Vec3{0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(e.right, (Vec3{1.0f, 0.0f, -0.0f}));
    const struct {
        Vec3 at;
        // The numbers follow 127.5 + 127.5 * side / max(distance, 20), cut to a whole number: 10
        // units to the right give 191.25, so 191, and (20, 0, 20) gives 217.66, so 217. A place
        // behind the ear gets the same number with a minus sign.
        std::int32_t pan;
    } cases[] = {
        {{0, 0, 0}, 127},  {{0, 0, 30}, 127},  {{0, 0, -30}, -127},  {{20, 0, 0}, 255},    {{-20, 0, 0}, 0},
        {{10, 7, 0}, 191}, {{20, 0, 20}, 217}, {{20, 0, -20}, -217}, {{-40, 0, -40}, -37},
    };
    for (const auto& c : cases) EXPECT_EQ(pan(e, c.at), c.pan) << c.at[0] << "," << c.at[2];
    // Behind sounds like the mirrored place in front.
    EXPECT_EQ(stereo_gains(pan(e, {20, 0, -20})), stereo_gains(pan(e, {20, 0, 20})));

    // Eye over the look-at point: the yaw gives the way the view faces.
    const Ear turned = ear({3.0f, 9.0f, 3.0f}, {3.0f, 0.0f, 3.0f}, 1.5707964f);
    // The sine and cosine of a float near a quarter turn aren't exact, hence a tolerance here
    // where the unturned ear was compared exactly.
    EXPECT_NEAR(turned.right[0], 0.0f, 1e-6f);
    EXPECT_NEAR(turned.right[2], -1.0f, 1e-6f);

    // Full up to 20 units, then a straight line to nothing at 70: (70 - 45) / 50 = 0.5 and (70 -
    // 69) / 50 = 0.02.
    const struct { float d, f; } fades[] = {{0, 1}, {20, 1}, {45, 0.5f}, {69, 0.02f}, {70, 0}, {1000, 0}};
    for (const auto& c : fades) EXPECT_NEAR(fade(c.d), c.f, 1e-5f) << c.d;
}

TEST(AudioPlacing, OneShotRequests) {
    const Ear e{{0, 0, 0}, {1, 0, 0}};
    const std::vector<Vec3> heroes = {{0, 0, 0}, {100, 0, 100}};
    const struct {
        const char* what;
        PlaySoundAt request;
        std::optional<Ear> ear;
        std::vector<Vec3> heroes;
        // The faded volume loses its fraction: 127 * 0.5 = 63.5 becomes 63. A request that fades
        // is dropped when there is no hero to measure from, but one without a place is not.
        std::optional<std::uint8_t> volume;  // none: dropped
        std::int32_t pan;
        // Gains are expected only when the pan isn't plain 127. Straight behind is -127 and gets
        // them, although they equal those of the centre.
        bool gains;
    } cases[] = {
        {"near: full volume", {"S", Vec3{0, 0, 20}, true, 127}, e, heroes, 127, 127, false},
        {"45 units: halved", {"S", Vec3{0, 0, 45}, true, 127}, e, heroes, 63, 127, false},
        {"70 units: dropped", {"S", Vec3{0, 0, -70}, true, 127}, e, heroes, std::nullopt, 0, false},
        {"height counts", {"S", Vec3{0, 45, 0}, true, 200}, e, heroes, 100, 127, false},
        {"no hero counts", {"S", Vec3{0, 0, 1}, true, 127}, e, {}, std::nullopt, 0, false},
        {"not faded", {"S", Vec3{0, 0, 500}, false, 90}, e, heroes, 90, 127, false},
        {"no place: never faded", {"S", std::nullopt, true, 90}, e, {}, 90, 127, false},
        {"to the right", {"S", Vec3{30, 0, 0}, false, 224}, e, heroes, 224, 255, true},
        {"behind", {"S", Vec3{0, 0, -30}, false, 224}, e, heroes, 224, -127, true},
        {"no ear: centred, still faded", {"S", Vec3{30, 0, 45}, true, 127}, std::nullopt, {{30, 0, 0}}, 63, 127, false},
    };
    for (const auto& c : cases) {
        // -1 is not a pan expected in any row, so a call that keeps a sound but forgets to set its
        // pan fails the check below.
        std::int32_t p = -1;
        const std::optional<Placement> got = place_request(c.request, c.ear, c.heroes, p);
        // This has to stop the test on a mismatch, because the checks below read both optionals
        // without asking again.
        ASSERT_EQ(got.has_value(), c.volume.has_value()) << c.what;
        if (!got) continue;
        EXPECT_EQ(got->volume, *c.volume) << c.what;
        EXPECT_EQ(p, c.pan) << c.what;
        EXPECT_EQ(got->gains.has_value(), c.gains) << c.what;
        if (c.gains) {
            EXPECT_EQ(*got->gains, stereo_gains(c.pan)) << c.what;
        }
    }
}

TEST(AudioRecords, VoiceQueuesDuckingAndLengths) {
    VoiceQueues q;
    EXPECT_FALSE(q.busy());
    q.queues[1].waiting.push_back(Line{"S_X", 0.0f, {}});
    EXPECT_TRUE(q.busy());  // also a line of length 0
    q.now = 12.0f;
    q.close_announcer();
    q.clear();
    // The clock and the announcer's state were changed first, so the comparison shows that clear
    // resets those too and not just the waiting lines.
    EXPECT_EQ(q, VoiceQueues{});

    const Ducking d{200};
    EXPECT_EQ(d.on(200), 0u);
    EXPECT_EQ(d.on(50), 150u);
    // A weight above the amount gives 0; a bare unsigned 200 - 1000 would wrap to a huge ducking.
    EXPECT_EQ(d.on(1000), 0u);
    EXPECT_EQ(queue_volume(VoiceQueue::Heroes), 192);
    EXPECT_EQ(queue_volume(VoiceQueue::Announcer), 224);

    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float in, out;
    } lengths[] = {{1.5f, 1.5f},  {0.0f, 0.0f},
                   {-2.0f, 0.0f}, {inf, 0.0f},
                   {-inf, 0.0f},  {std::numeric_limits<float>::quiet_NaN(), 0.0f},
                   {1e30f, 0.0f}, {kLongestSound, kLongestSound}};
    // Too long a length becomes 0 and isn't cut down to the limit, while kLongestSound itself
    // still passes.
    for (const auto& c : lengths) EXPECT_EQ(usable_length(c.in), c.out) << c.in;
}
