// Mesh tags and the hit-flash colour of a model's AAAWHITE.
#include <gtest/gtest.h>

#include "engine/app.hpp"
#include "engine/render/mesh.hpp"
#include "engine/transform.hpp"
#include "game/flash/flash.hpp"
#include "testkit/model_writer.hpp"
#include "testkit/texture_writer.hpp"

using namespace wux;
using namespace wux::engine;

TEST(MeshTags, WrittenOnlyWhenTheyChange) {
    App app;
    app.use_manual_clock();
    World& w = app.world();
    const Entity tagged = w.spawn(MeshTag{0x1FFFFFF});
    const Entity bare = w.spawn(Transform{});
    int changes = 0;
    app.add_systems(Update, system("tag", [&](World& w) {
        flash::set_tag(w, tagged, 0x1FFFFFF);
        flash::set_tag(w, bare, 0);
    }));
    app.add_systems(Last, system("watch", [&](World& w) { changes += int(w.query<const MeshTag>().changed<MeshTag>().count()); }));
    app.update();
    changes = 0;
    app.update();
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(w.has<MeshTag>(bare));

    flash::set_tag(w, bare, 0x2000000);
    w.apply_commands();
    ASSERT_TRUE(w.has<MeshTag>(bare));
    EXPECT_EQ(w.get<MeshTag>(bare)->value, 0x2000000u);
    flash::set_tag(w, tagged, 0);
    EXPECT_EQ(w.get<MeshTag>(tagged)->value, 0u);
}

namespace {

// A model whose textures are 4x4 RGB5A3 images named as given, each of the given texels.
std::pair<formats::ModelFile, std::vector<std::uint8_t>> model_of(
    const std::vector<std::pair<std::string, std::vector<std::uint16_t>>>& textures) {
    testkit::ModelSpec m;
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < textures.size(); ++i) {
        m.bindings.push_back({.selector = 0, .aux = 0, .offset = std::uint32_t(bytes.size()), .width = 4, .height = 4});
        m.texture_names.push_back({textures[i].first, std::uint16_t(i), 0});
        const auto tiles = testkit::tiles_rgb5a3(4, 4, textures[i].second);
        bytes.insert(bytes.end(), tiles.begin(), tiles.end());
    }
    auto model = formats::ModelFile::parse(testkit::write_model(m));
    EXPECT_TRUE(model);
    return {std::move(model.value()), bytes};
}

}  // namespace

TEST(HitFlashes, WhiteOfTheFirstAaawhite) {
    const std::vector<std::uint16_t> white(16, 0xFFFF), red(16, 0xFC00);
    std::vector<std::uint16_t> mixed_alpha(16, 0x7FFF);  // 3-bit alpha 7 ...
    mixed_alpha[5] = 0x6FFF;                            // ... and one texel with alpha 6
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::vector<std::uint16_t>>> textures;
        std::optional<std::uint32_t> colour;
    };
    const Case cases[] = {
        {"white", {{"floor", red}, {"AAAWHITE", white}}, 0xFFFFFF},
        {"red first of two", {{"AAAWHITE", red}, {"AAAWHITE", white}}, 0xFF0000},
        {"alpha differs", {{"AAAWHITE", mixed_alpha}}, std::nullopt},
        {"case counts", {{"aaawhite", white}}, std::nullopt},
        {"none", {{"floor", white}}, std::nullopt},
    };
    for (const Case& c : cases) {
        auto [model, bytes] = model_of(c.textures);
        EXPECT_EQ(flash::white_of(model, bytes), c.colour) << c.name;
    }
}
