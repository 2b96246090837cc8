// Mesh tags and the hit-flash colour of a model's AAAWHITE.
#include <gtest/gtest.h>

#include "engine/app.hpp"
#include "engine/render/mesh.hpp"
#include "engine/transform.hpp"
#include "game/flash/flash.hpp"
#include "game/level/level.hpp"
#include "testkit/game_copy.hpp"
#include "testkit/level_writer.hpp"
#include "testkit/temp_dir.hpp"
#include "testkit/model_writer.hpp"
#include "testkit/texture_writer.hpp"

using namespace wux;
using namespace wux::engine;

// An unconditional write would mark the tag as changed each frame, so a change counter in Last
// watches a setter that runs in Update with the value the entity already has. The second half
// covers real changes.
TEST(MeshTags, WrittenOnlyWhenTheyChange) {
    App app;
    app.use_manual_clock();
    World& w = app.world();
    const Entity tagged = w.spawn(MeshTag{0x1FFFFFF});
    const Entity bare = w.spawn(Transform{});
    int changes = 0;
    app.add_systems(Update, system("tag", [&](World& w) {
                        flash::set_tag(w, tagged, 0x1FFFFFF);
                        // Setting 0 on an entity without a tag must leave it without one, as
                        // checked after the two frames.
                        flash::set_tag(w, bare, 0);
                    }));
    app.add_systems(
        Last, system("watch", [&](World& w) { changes += int(w.query<const MeshTag>().changed<MeshTag>().count()); }));
    app.update();
    // The first frame's count includes the freshly spawned tag, so it is thrown away and only the
    // second frame is judged.
    changes = 0;
    app.update();
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(w.has<MeshTag>(bare));

    flash::set_tag(w, bare, 0x2000000);
    // Adding a missing tag is deferred to the command queue, so it must be applied before the
    // lookup. Overwriting an existing tag, as done below with 0, shows at once and keeps the
    // component.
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
        // The offset is taken before the texels are appended, so it points at this texture's own
        // data: a 4x4 image of 16-bit texels is 32 bytes, giving 0, 32 and so on.
        m.bindings.push_back({.selector = 0, .aux = 0, .offset = std::uint32_t(bytes.size()), .width = 4, .height = 4});
        m.texture_names.push_back({textures[i].first, std::uint16_t(i), 0});
        const auto tiles = testkit::tiles_rgb5a3(4, 4, textures[i].second);
        bytes.insert(bytes.end(), tiles.begin(), tiles.end());
    }
    auto model = formats::ModelFile::parse(testkit::write_model(m));
    // ASSERT_TRUE only works in functions returning void, hence EXPECT_TRUE here.
    EXPECT_TRUE(model);
    return {std::move(model.value()), bytes};
}

}  // namespace

TEST(HitFlashes, WhiteOfTheFirstAaawhite) {
    // With the top bit set a texel is opaque with 5 bits per channel: 0xFC00 has red 31 and the
    // rest 0, which widens to 0xFF0000.
    const std::vector<std::uint16_t> white(16, 0xFFFF), red(16, 0xFC00);
    // With the top bit clear, 3 bits of alpha and 4 bits per channel follow. 0x7FFF and 0x6FFF are
    // both full white, so only alpha tells them apart, and that alone must give no colour.
    std::vector<std::uint16_t> mixed_alpha(16, 0x7FFF);  // 3-bit alpha 7 ...
    mixed_alpha[5] = 0x6FFF;                             // ... and one texel with alpha 6
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::vector<std::uint16_t>>> textures;
        std::optional<std::uint32_t> colour;
    };
    // The first case puts AAAWHITE second, so its binding's offset has to be followed. With two of
    // the same name the earlier one wins, and names match by exact case.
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

namespace {

// LoadedGame over one plain room and, when given, a power-up bank.
level::LoadedGame game_with(const testkit::TempDir& dir, const std::optional<testkit::ModelSpec>& bank,
                            const std::vector<std::uint8_t>& bank_textures) {
    testkit::GameCopy copy;
    testkit::add_level_files(copy, "levelA1", testkit::room_level({}));
    // Without a bank neither file is written, and the game must still load.
    if (bank) {
        copy.add("POWERUPS/objects.ngc", testkit::write_model(*bank));
        copy.add("POWERUPS/textures.ngc", bank_textures);
    }
    testkit::write_extracted(dir.path() / "game", copy);
    auto install = install::GameInstall::locate(dir.path() / "game");
    EXPECT_TRUE(install);
    auto game = level::LoadedGame::load(std::move(*install), std::nullopt);
    EXPECT_TRUE(game);
    return std::move(*game);
}

}  // namespace

TEST(HitFlashes, ThePowerupBankIsReadOnce) {
    testkit::ModelSpec bank;
    std::vector<std::uint8_t> textures;
    for (const char* name : {"AAAWHITE", "CHROMESILVER"}) {
        bank.bindings.push_back(
            {.selector = 0, .aux = 0, .offset = std::uint32_t(textures.size()), .width = 4, .height = 4});
        // The binding was pushed just before, so its index is size() - 1: 0 for AAAWHITE, 1 for
        // CHROMESILVER.
        bank.texture_names.push_back({name, std::uint16_t(bank.bindings.size() - 1), 0});
        // 0x801F is opaque with blue 31 and nothing else, hence the expected 0x0000FF.
        const auto tiles = testkit::tiles_rgb5a3(4, 4, std::vector<std::uint16_t>(16, 0x801F));
        textures.insert(textures.end(), tiles.begin(), tiles.end());
    }
    for (bool with_bank : {true, false}) {
        // Declared before the app, so the folder is removed only after the app and the game it
        // holds are gone.
        testkit::TempDir dir;
        App app;
        app.use_manual_clock();
        app.init_asset<Image>();
        app.insert_resource(game_with(dir, with_bank ? std::optional(bank) : std::nullopt, textures));
        app.add_plugin(flash::FlashPlugin{});
        app.update();
        const auto& colours = app.world().resource<flash::FlashColours>();
        // Set even when there is no bank, so an absent bank counts as dealt with.
        EXPECT_TRUE(colours.loaded);
        EXPECT_EQ(colours.powerups_white, with_bank ? std::optional<std::uint32_t>(0x0000FF) : std::nullopt);
        EXPECT_EQ(colours.chrome[0].has_value(), with_bank);
        EXPECT_FALSE(colours.chrome[1]);  // no CHROMEGOLD in the bank
        app.update();
        // A second read would add images again. After two frames the bank's two textures have
        // still produced just one image.
        EXPECT_EQ(app.world().resource<Assets<Image>>().len(), with_bank ? 1u : 0u);
    }
}
