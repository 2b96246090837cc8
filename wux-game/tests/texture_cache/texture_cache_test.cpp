/*
 * Checks how texture bindings become stored images: which alpha mode a decoded image gets, and how
 * a cache over a model and its texture bytes decodes, remembers, logs and shares what it is asked
 * for. The classification tests hand synthetic one-row images straight to `classify_alpha`. The
 * cache tests first fill a `TextureBank`, then build the model and the cache from it, and pass in
 * `Stores` that receive the images, meshes and materials. Results are judged by handle ids, store
 * sizes and captured log text, so a second image or a repeated message shows up as a difference.
 */
#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include "../model_mesh/model_fixture.hpp"
#include "formats/detmath.hpp"
#include "formats/models/texture.hpp"
#include "game/model_mesh/model_mesh.hpp"
#include "game/texture_cache/texture_cache.hpp"
#include "testkit/log_capture.hpp"

namespace wux {
namespace {

using engine::AlphaMode;
using look_testing::Stores;
using look_testing::TextureBank;
using texture_cache::TextureCache;

// Lays the alphas out as one row, a pixel for each value, under a fixed colour. An empty list
// gives a 0 by 1 image with no pixel data, which the plain-rule test uses.
formats::RgbaImage alphas(const std::vector<std::uint8_t>& a) {
    formats::RgbaImage img;
    img.width = std::uint32_t(a.size());
    img.height = 1;
    for (std::uint8_t v : a) img.pixels.insert(img.pixels.end(), {10, 20, 30, v});
    return img;
}

// The first `n_partial` values are `partial`, the others `rest`. `n_partial` must not exceed
// `total`, as the loop writes by index without a bounds check.
std::vector<std::uint8_t> mix(std::size_t n_partial, std::uint8_t partial, std::size_t total, std::uint8_t rest) {
    std::vector<std::uint8_t> v(total, rest);
    for (std::size_t i = 0; i < n_partial; ++i) v[i] = partial;
    return v;
}

TEST(TextureCache, ClassifiesAlpha) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> alpha;
        std::uint8_t selector;
        AlphaMode expected;
    };
    std::vector<std::uint8_t> edges;  // only near-clear and near-opaque values, many of them
    for (int a = 0; a <= 7; ++a) edges.push_back(std::uint8_t(a));
    for (int a = 248; a <= 254; ++a) edges.push_back(std::uint8_t(a));
    // The limit is one partial pixel in fifty and has to be exceeded: 3 of 100 gives 3 * 50 = 150
    // > 100 and blends, while 2 of 100 gives exactly 100 and stays a mask. Selectors 0x80 and 0x90
    // blend even when the pixels are fully opaque.
    const Case cases[] = {
        {"all opaque", mix(0, 0, 100, 255), 0x00, AlphaMode::opaque()},
        {"one clear pixel", mix(1, 0, 100, 255), 0x00, AlphaMode::mask(0.5f)},
        {"3 of 100 partial", mix(3, 128, 100, 255), 0x00, AlphaMode::blend()},
        {"2 of 100 partial", mix(2, 128, 100, 255), 0x00, AlphaMode::mask(0.5f)},
        {"near-clear and near-opaque are not partial", edges, 0x00, AlphaMode::mask(0.5f)},
        {"alpha-only formats blend", mix(0, 0, 100, 255), 0x80, AlphaMode::blend()},
        {"alpha-only formats blend (4-bit)", mix(0, 0, 100, 255), 0x90, AlphaMode::blend()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(texture_cache::classify_alpha(alphas(c.alpha), c.selector), c.expected) << c.what;
    }
}

// The classification of images of every length around the steps the count
// takes, against a plain reading of the rule over each pixel.
TEST(TextureCache, ClassifiesAlphaAsThePlainRule) {
    struct Case {
        std::size_t pixels;
        unsigned partial_per_mille;  // of the pixels, alpha 8..247
        unsigned clear_per_mille;    // of the pixels, alpha 0..7 or 248..254
    };
    // A rate of 20 per thousand is the one-in-fifty limit itself, so rows near it can land on
    // either side. For 4096 pixels, 81 partial ones give 4050 and a mask, 82 give 4100 and a
    // blend. The row with no pixels counts as opaque, since nothing in it says otherwise.
    const Case cases[] = {
        {0, 0, 0},     {1, 0, 0},     {1, 0, 1000},  {1, 1000, 0}, {15, 0, 70},    {16, 0, 0},
        {16, 63, 0},   {17, 0, 59},   {31, 40, 40},  {100, 20, 0}, {100, 30, 0},   {4080, 20, 0},
        {4081, 21, 0}, {4096, 19, 1}, {4096, 21, 0}, {9000, 0, 1}, {70000, 20, 5}, {70001, 0, 0},
    };
    // One generator with a fixed seed runs through the whole table, so a failure repeats exactly.
    // Inserting or reordering a row changes the pixels of the rows after it.
    wux::XorShift32 rng{2024};
    for (const Case& c : cases) {
        std::vector<std::uint8_t> a(c.pixels, 255);
        for (std::uint8_t& v : a) {
            // One roll picks the pixel's group, so the two rates are separate shares of 1000. With
            // 40 and 40, rolls 0 to 39 give a partial alpha, 40 to 79 a near-clear or near-opaque
            // one, and the others leave 255.
            const unsigned roll = rng.next() % 1000;
            if (roll < c.partial_per_mille)
                v = std::uint8_t(8 + rng.next() % 240);
            else if (roll < c.partial_per_mille + c.clear_per_mille)
                v = std::uint8_t(rng.next() % 15 < 8 ? rng.next() % 8 : 248 + rng.next() % 7);
        }
        std::size_t partial = 0;
        bool opaque = true;
        for (std::uint8_t v : a) {
            partial += v >= 8 && v <= 247;
            opaque = opaque && v == 255;
        }
        // Blend has to be tested first: an image with partial pixels is also not opaque, so the
        // other order would turn blends into masks. Multiplying by 50 keeps the comparison in
        // whole numbers, with no rounding at the limit.
        const AlphaMode plain = partial * 50 > a.size() ? AlphaMode::blend()
                                : !opaque               ? AlphaMode::mask(0.5f)
                                                        : AlphaMode::opaque();
        EXPECT_EQ(texture_cache::classify_alpha(alphas(a), 0x00), plain)
            << c.pixels << " pixels, " << partial << " partial";
        // The selector alone decides here, so the same pixels blend even when the image is empty
        // or fully opaque.
        EXPECT_EQ(texture_cache::classify_alpha(alphas(a), 0x90), AlphaMode::blend()) << c.pixels;
    }
}

TEST(TextureCache, DecodesEachBindingOnceIntoRawRepeatingImages) {
    TextureBank bank;
    std::vector<std::uint16_t> texels(16, look_testing::kOpaqueWhite);
    // One clear texel in 16 must give a mask. Were it counted as partial, 1 * 50 > 16 would make
    // the image blend.
    texels[5] = look_testing::kClear;
    const auto b = bank.add(texels);
    const auto model = look_testing::model_with(bank, {});
    Stores s;
    TextureCache cache(model, bank.bytes);

    auto first = cache.get(b, s.images);
    auto second = cache.get(b, s.images);
    ASSERT_TRUE(first && second);
    // Equal ids and a store of one image show that the second request was answered from the cache.
    EXPECT_EQ(first->image.id(), second->image.id());
    EXPECT_EQ(s.images.len(), 1u);
    EXPECT_EQ(first->alpha, AlphaMode::mask(0.5f));

    const engine::Image* img = s.images.get(first->image);
    ASSERT_TRUE(img);
    // A direct decode of the same binding supplies the expected pixels, so the stored data must
    // match the decoder's output byte for byte.
    auto decoded = formats::texture::decode(bank.bytes, bank.bindings[b]);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(img->format, engine::ImageFormat::Rgba8Unorm);
    EXPECT_EQ(img->width, 4u);
    EXPECT_EQ(img->height, 4u);
    EXPECT_EQ(img->data, decoded->pixels);
    EXPECT_TRUE(img->sampler.linear);
    EXPECT_TRUE(img->sampler.repeat);

    // The cache's clone keeps the image alive after the callers let go.
    first.reset();
    second.reset();
    EXPECT_TRUE(cache.get(b, s.images));
}

TEST(TextureCache, MissingAndBrokenBindingsAreAbsentAndLoggedOnce) {
    TextureBank bank;
    // Takes binding 0, so the broken ones are 1 and 2 and the missing index is 3, the numbers in
    // the expected log.
    bank.solid(look_testing::kOpaqueWhite);
    const auto named = bank.broken("RUSTY");
    const auto unnamed = bank.broken();
    const auto model = look_testing::model_with(bank, {});
    Stores s;
    TextureCache cache(model, bank.bytes);

    testkit::LogCapture capture("%l %v");
    // Set after the capture starts, so it applies to the logger that is the default from then on.
    // At spdlog's usual info level the debug lines compared below would be dropped.
    spdlog::default_logger()->set_level(spdlog::level::debug);
    const auto missing = std::uint16_t(bank.bindings.size());
    // The second round must come back absent again without logging: six failed requests leave
    // three messages.
    for (int round = 0; round < 2; ++round) {
        EXPECT_FALSE(cache.get(missing, s.images));
        EXPECT_FALSE(cache.get(named, s.images));
        EXPECT_FALSE(cache.get(unnamed, s.images));
    }
    capture.restore();
    const std::string broken = formats::TextureError::unknown_selector(0x50).text();
    EXPECT_EQ(capture.text(),
              "debug textures: texture binding 3 missing (3 bindings)\n"
              "debug textures: texture binding 1 (RUSTY) doesn't decode: " +
                  broken +
                  "\n"
                  "debug textures: texture binding 2 (?) doesn't decode: " +
                  broken + "\n");
    // A failed request leaves no placeholder image in the store.
    EXPECT_EQ(s.images.len(), 0u);
}

TEST(TextureCache, SharesMaterialsOnlyWhenAsked) {
    TextureBank bank;
    const auto a = bank.solid(look_testing::kOpaqueWhite);
    const auto b = bank.solid(look_testing::kOpaqueRed);
    // Both meshes draw with `a`, and the first one also with `b`. Placing the second mesh with
    // `kNoDepthTest` gives `a` a second draw state, hence two materials for `a` and one for `b`.
    const auto model = look_testing::model_with(
        bank, {{look_testing::triangle(a), look_testing::triangle(b, 0, 1.0f)}, {look_testing::triangle(a)}});
    const std::vector<model_mesh::Placement> placements = {{0, {}, 0}, {1, {}, model_mesh::kNoDepthTest}};
    Stores s;
    auto bounds = model_mesh::Bounds::empty();

    TextureCache plain(model, bank.bytes);
    model_mesh::build_flagged(model, plain, placements, s.meshes, s.materials, s.images, bounds);
    EXPECT_TRUE(plain.materials_by_binding().empty());

    TextureCache sharing = TextureCache(model, bank.bytes).sharing_materials();
    const auto built = model_mesh::build_flagged(model, sharing, placements, s.meshes, s.materials, s.images, bounds);
    const auto by_binding = sharing.materials_by_binding();
    ASSERT_EQ(by_binding.size(), 2u);
    EXPECT_EQ(by_binding.at(a).size(), 2u);  // two draw states
    EXPECT_EQ(by_binding.at(b).size(), 1u);
    // The built parts must hold the listed materials themselves, so each part's material id has to
    // occur in the list for its binding.
    for (const auto& m : built) {
        bool listed = false;
        for (const auto& h : by_binding.at(m.binding)) listed |= h.id() == m.material.id();
        EXPECT_TRUE(listed);
    }
    // Asked for some bindings, the same lists of those alone.
    const std::vector<std::uint16_t> only_b = {b, 7, b};
    const auto of_b = sharing.materials_by_binding(only_b);
    ASSERT_EQ(of_b.size(), 1u);
    EXPECT_EQ(of_b.at(b), by_binding.at(b));
    // An empty request means no bindings, unlike the call without an argument, which returns all
    // that were recorded.
    EXPECT_TRUE(sharing.materials_by_binding(std::vector<std::uint16_t>{}).empty());

    // Switching sharing on again forgets the shared materials: the next build makes new ones.
    sharing = std::move(sharing).sharing_materials();
    EXPECT_TRUE(sharing.materials_by_binding().empty());
    const auto again = model_mesh::build_flagged(model, sharing, placements, s.meshes, s.materials, s.images, bounds);
    // Compares all pairs, so a reused material is caught even if it turns up on a different part.
    for (const auto& m : again) {
        for (const auto& old : built) EXPECT_NE(m.material.id(), old.material.id());
    }
}

// Decoded ahead for the whole model, the images are still made in the order
// they are asked for, each once, with the pixels a plain request gives; a
// binding no submesh names decodes when asked; a broken one is logged when
// asked, not when decoded. The same when the decode started early, before
// the model was moved to where the cache finds it, and when an early decode
// of another model is handed over (it is finished and the cache decodes its
// own).
TEST(TextureCache, SubmeshBindingsDecodedAheadAreMadeAsAsked) {
    TextureBank bank;
    std::vector<std::uint16_t> texels(16, look_testing::kOpaqueWhite);
    texels[3] = look_testing::kClear;
    const auto a = bank.add(texels);
    const auto b = bank.solid(look_testing::kOpaqueWhite);
    const auto broken = bank.broken("RUSTY");
    const auto unnamed = bank.solid(look_testing::kClear);  // named by no submesh
    const auto make_model = [&] {
        return look_testing::model_with(
            bank, {{look_testing::triangle(a, b), look_testing::triangle(broken)}, {look_testing::triangle(b)}});
    };

    // The order differs from the model's, where `a` comes before `b`, and takes in an unnamed
    // binding, a broken one and two repeats. Six requests therefore make three images: `b`,
    // `unnamed` and `a`.
    const std::vector<std::uint16_t> asked = {b, unnamed, a, broken, b, a};
    const formats::ModelFile plain_model = make_model();
    // The plain cache supplies the reference results. It runs before the log capture exists, so
    // its own message about the broken binding stays out of the texts checked below.
    Stores plain_stores;
    TextureCache plain(plain_model, bank.bytes);
    std::vector<std::optional<texture_cache::CachedTexture>> want;
    for (const std::uint16_t binding : asked) want.push_back(plain.get(binding, plain_stores.images));

    enum class Ahead { Plain, Early, EarlyOfAnother };
    for (const Ahead way : {Ahead::Plain, Ahead::Early, Ahead::EarlyOfAnother}) {
        SCOPED_TRACE(int(way));
        testkit::LogCapture capture("%l %v");
        spdlog::default_logger()->set_level(spdlog::level::debug);
        formats::ModelFile parsed = make_model();
        const formats::ModelFile another = make_model();
        std::optional<texture_cache::EarlyDecode> early;
        if (way == Ahead::Early) early.emplace(parsed, bank.bytes);
        if (way == Ahead::EarlyOfAnother) early.emplace(another, bank.bytes);
        // Moved after an early decode may have started on `parsed`, so the cache sees the same
        // content at another address. `another` has equal contents too, but it is a different
        // model object, which is what the third way needs.
        const formats::ModelFile model = std::move(parsed);
        Stores s;
        TextureCache cache(model, bank.bytes);
        if (early) {
            cache.decode_submeshes_ahead(std::move(*early));
        } else {
            cache.decode_submeshes_ahead();
        }
        // Read before the first request, so a message logged by decoding ahead would show up here.
        const std::string before = capture.text();
        std::vector<std::optional<texture_cache::CachedTexture>> got;
        for (std::size_t i = 0; i < asked.size(); ++i) {
            got.push_back(cache.get(asked[i], s.images));
            // Stops the test on a mismatch, because the checks below dereference both results.
            ASSERT_EQ(bool(got[i]), bool(want[i])) << i;
            if (!want[i]) continue;
            // The ids come from two separate stores that both started empty, so they agree when
            // the images were added in the same order. Adding them during the decode ahead, in
            // submesh order, would break this.
            EXPECT_EQ(got[i]->image.id(), want[i]->image.id()) << i;
            EXPECT_EQ(got[i]->alpha, want[i]->alpha) << i;
            EXPECT_EQ(s.images.get(got[i]->image)->data, plain_stores.images.get(want[i]->image)->data) << i;
        }
        capture.restore();
        EXPECT_EQ(before, "");
        EXPECT_EQ(capture.text(), "debug textures: texture binding 2 (RUSTY) doesn't decode: " +
                                      formats::TextureError::unknown_selector(0x50).text() + "\n");
        EXPECT_EQ(s.images.len(), 3u);
        EXPECT_EQ(got[4]->image.id(), got[0]->image.id());
    }
}

}  // namespace
}  // namespace wux
