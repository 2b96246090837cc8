/*
 * Checks the texture animations of levels and characters: which texture modifiers become running
 * animations, which frame or offset shows at a given tick, and how an action's time becomes a look
 * for each node. The level half builds a small model through a sharing cache, banks its modifiers
 * with bank_anims, then inspects the result or runs it in an app on a manual clock. The character
 * half feeds hand-made trees and actions to ModelMods::make and then run, which writes into looks
 * the test passes in. The materials start in the fixture's stores and move into the world before
 * anything is stepped.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <set>

#include "../model_mesh/model_fixture.hpp"
#include "engine/app.hpp"
#include "engine/time.hpp"
#include "game/model_mesh/model_mesh.hpp"
#include "game/texanim/texanim.hpp"
#include "game/texture_cache/texture_cache.hpp"

namespace wux {
namespace {

using engine::AlphaMode;
using engine::Handle;
using engine::Image;
using formats::TexMod;
using Kind = formats::TexModKind::Type;
using level_material::LevelMaterial;
using look_testing::Stores;
using look_testing::TextureBank;
using texanim::Frames;
using texanim::Look;
using texture_cache::TextureCache;

// Frames are `count` bindings in a row from first_binding, each shown for `step` ticks. The
// default tag makes the flip-book free-running, the kind a level steps by itself.
TexMod flipbook(std::uint16_t target, std::uint16_t first_binding, std::int16_t count, std::uint32_t step,
                std::uint16_t tag = texanim::kFreeRunning) {
    TexMod t;
    t.tag = tag;
    t.target = target;
    t.kind.type = Kind::Index;
    t.kind.index = first_binding;
    t.count = count;
    t.step = step;
    return t;
}

TexMod named(std::uint16_t target, std::string name, std::int16_t count) {
    TexMod t = flipbook(target, 0, count, 1);
    t.kind.type = Kind::Named;
    t.kind.name = std::move(name);
    return t;
}

TexMod code(Kind kind, std::uint16_t target, std::int16_t count, std::int16_t first = 0, std::uint32_t step = 1,
            std::uint16_t tag = texanim::kFreeRunning) {
    TexMod t;
    t.tag = tag;
    t.target = target;
    t.kind.type = kind;
    t.count = count;
    t.first = first;
    t.step = step;
    return t;
}

// A level model: one object per texture binding used by a material, built
// through a sharing cache, with four frame textures after them.
class LevelAnims : public ::testing::Test {
protected:
    void SetUp() override {
        wall = bank.solid(look_testing::kOpaqueWhite, "WALL");
        water = bank.solid(look_testing::kOpaqueWhite, "WATER");
        unused = bank.solid(look_testing::kOpaqueWhite);
        // The bindings run in the order they are added: frame0 is the first of four, followed by
        // an opaque, a broken and a half-transparent one. A flip-book of 4 from frame0 covers just
        // these, so adding a texture between them would change what the tests see.
        frame0 = bank.solid(look_testing::kOpaqueRed, "FIRE");
        bank.solid(look_testing::kOpaqueWhite);
        bank.broken();
        bank.solid(look_testing::kHalfWhite);
        // Only wall and water get a triangle, so only these two have a material; `unused` is in
        // the bank but not drawn. The model must be ready before the cache, which is made from it.
        model = look_testing::model_with(bank, {{look_testing::triangle(wall)}, {look_testing::triangle(water)}});
        cache.emplace(TextureCache(model, bank.bytes).sharing_materials());
        auto bounds = model_mesh::Bounds::empty();
        built = model_mesh::build_flagged(model, *cache, std::vector<model_mesh::Placement>{{0, {}, 0}, {1, {}, 0}},
                                          s.meshes, s.materials, s.images, bounds);
        // Counts its calls, which lets a test see that modifiers without a material are dropped
        // before anything is decoded. The null second source means that only the level's own cache
        // is searched.
        loader = [this](const TexMod& t) {
            ++loads;
            return texanim::flipbook_images(t, *cache, nullptr, s.images);
        };
    }
    const LevelMaterial& material_of(std::uint16_t binding) {
        for (const auto& b : built) {
            if (b.binding == binding) return *s.materials.get(b.material);
        }
        throw std::runtime_error("no material");
    }

    TextureBank bank;
    std::uint16_t wall = 0, water = 0, unused = 0, frame0 = 0;
    formats::ModelFile model;
    std::optional<TextureCache> cache;
    Stores s;
    std::vector<model_mesh::BuiltMesh> built;
    texanim::FrameLoader loader;
    int loads = 0;
};

TEST_F(LevelAnims, BanksFreeRunningFlipbooksAndScrolls) {
    const std::vector<TexMod> texmods = {
        flipbook(unused, frame0, 4, 1),            // no material draws it: skipped, nothing decoded
        code(Kind::Code2, water, 3, 0, 1, 0),      // a scroll that is not free-running
        flipbook(wall, frame0, 4, 2),              // free-running flip-book
        code(Kind::Code3, water, -2),              // free-running scroll
        code(Kind::Code4, water, 2),               // fades are for characters
        flipbook(water, frame0, 2, 1, /*tag=*/3),  // tied to something else: frames shown, no TexAnim
    };
    const std::size_t images_before = s.images.len();
    const auto anims = texanim::bank_anims(texmods, cache->materials_by_binding(), loader, s.materials);
    ASSERT_EQ(anims.size(), 2u);
    EXPECT_EQ(anims[0].texmod, texmods[2]);
    EXPECT_EQ(anims[0].frames.size(), 4u);
    EXPECT_FALSE(anims[0].frames[2]);  // the broken binding
    EXPECT_FALSE(anims[0].current);
    EXPECT_EQ(anims[1].texmod, texmods[3]);
    EXPECT_TRUE(anims[1].frames.empty());
    EXPECT_EQ(anims[1].materials.size(), 1u);
    // Of the six only the flip-books on wall and water ask for frames. Water's two frames are the
    // first two of wall's run and come from the same cache, so three images are added in all, not
    // five.
    EXPECT_EQ(loads, 2);
    EXPECT_EQ(s.images.len(), images_before + 3);  // frames 0, 1 and 3 of the run

    // Flip-book materials show their first frame at once, widened for the frames' alpha.
    const LevelMaterial& w = material_of(wall);
    EXPECT_EQ(w.diffuse_texture.id(), anims[0].frames[0].id());
    EXPECT_EQ(w.alpha, AlphaMode::blend());
    EXPECT_EQ(material_of(water).diffuse_texture.id(), anims[0].frames[0].id());
    EXPECT_EQ(material_of(water).alpha, AlphaMode::opaque());
}

TEST_F(LevelAnims, FlipbookWithoutFramesChangesNothing) {
    const auto before = material_of(wall).diffuse_texture.id();
    // A count of 0 still banks an animation, with no frames. Both banking and the three steps
    // after it must then leave the material's own texture in place.
    const auto anims = texanim::bank_anims(std::vector<TexMod>{flipbook(wall, frame0, 0, 1)},
                                           cache->materials_by_binding(), loader, s.materials);
    ASSERT_EQ(anims.size(), 1u);
    EXPECT_TRUE(anims[0].frames.empty());
    EXPECT_EQ(material_of(wall).diffuse_texture.id(), before);
    engine::World world;
    world.insert_resource(std::move(s.materials));
    world.insert_resource(texanim::LevelTexAnims{anims, 0});
    for (int i = 0; i < 3; ++i) texanim::step_frames(world);
    EXPECT_EQ(world.resource<engine::Assets<LevelMaterial>>().get(built[0].material)->diffuse_texture.id(), before);
}

TEST_F(LevelAnims, FramesByNameInEitherSource) {
    TextureBank other;
    other.solid(look_testing::kOpaqueWhite);
    other.solid(look_testing::kHalfWhite, "SPARK");
    const auto second_model = look_testing::model_with(other, {});
    TextureCache second(second_model, other.bytes);

    auto in_primary = texanim::flipbook_images(named(wall, "FIRE", 2), *cache, &second, s.images);
    ASSERT_TRUE(in_primary);
    ASSERT_EQ(in_primary->images.size(), 2u);
    EXPECT_EQ(in_primary->images[0].id(), cache->get(frame0, s.images)->image.id());
    EXPECT_EQ(in_primary->alpha, AlphaMode::opaque());

    // SPARK is only in the second source, at binding 1, and its half-transparent image brings
    // blending along. A count of -1 still gives one image.
    auto in_second = texanim::flipbook_images(named(wall, "SPARK", -1), *cache, &second, s.images);
    ASSERT_TRUE(in_second);
    ASSERT_EQ(in_second->images.size(), 1u);
    EXPECT_EQ(in_second->images[0].id(), second.get(1, s.images)->image.id());
    EXPECT_EQ(in_second->alpha, AlphaMode::blend());

    // No result means three things here: no second source to search, a name in the wrong case, and
    // a kind that is not a flip-book.
    EXPECT_FALSE(texanim::flipbook_images(named(wall, "SPARK", 1), *cache, nullptr, s.images));
    EXPECT_FALSE(texanim::flipbook_images(named(wall, "spark", 1), *cache, &second, s.images));
    EXPECT_FALSE(texanim::flipbook_images(code(Kind::Code2, wall, 1), *cache, &second, s.images));
    // A run past the last binding yields absent frames, not an error.
    auto past = texanim::flipbook_images(flipbook(wall, frame0, 10, 1), *cache, nullptr, s.images);
    ASSERT_TRUE(past);
    EXPECT_EQ(past->images.size(), 10u);
    EXPECT_FALSE(past->images[9]);
}

// The level's animations in an app with the texture-animation plug-in.
class RunningAnims : public LevelAnims {
protected:
    void SetUp() override {
        LevelAnims::SetUp();
        app.add_plugin(texanim::TexAnimPlugin{});
        clock = &app.use_manual_clock();
        app.world().resource_mut<engine::FixedTime>().set_timestep_seconds(1.0f / 30.0f);
        app.init_asset<LevelMaterial>();
        // The base fixture has built the model by now, and its material store moves into the app
        // here, so from this point materials are read through material(), not material_of().
        app.world().insert_resource(std::move(s.materials));
        app.update();  // the clock's first frame only starts the time
    }
    engine::Assets<LevelMaterial>& materials() { return app.world().resource_mut<engine::Assets<LevelMaterial>>(); }
    const LevelMaterial& material(std::uint16_t binding) {
        for (const auto& b : built) {
            if (b.binding == binding) return *app.world().resource<engine::Assets<LevelMaterial>>().get(b.material);
        }
        throw std::runtime_error("no material");
    }
    void start(const std::vector<TexMod>& texmods) {
        auto anims = texanim::bank_anims(texmods, cache->materials_by_binding(), loader, materials());
        app.world().insert_resource(texanim::LevelTexAnims{std::move(anims), 0});
    }
    // Runs one frame `ticks` fixed ticks long.
    void frame(double ticks) {
        const auto step = app.world().resource<engine::FixedTime>().timestep();
        // Rounding to whole clock units lets a test ask for parts of a tick, such as 1.5, while a
        // whole number of ticks lands exactly on a tick.
        clock->advance(engine::Duration(std::llround(ticks * double(step.count()))));
        app.update();
    }
    // Where the scrolls are drawn: the tick count plus the overstep.
    double drawn_at() {
        const auto& fixed = app.world().resource<engine::FixedTime>();
        return double(tick()) + engine::secs_f64(fixed.overstep()) / engine::secs_f64(fixed.timestep());
    }
    std::uint64_t tick() { return app.world().resource<texanim::LevelTexAnims>().tick; }

    engine::App app;
    engine::ManualClock* clock = nullptr;
};

TEST_F(RunningAnims, FlipbooksStepOnTicksAndKeepThePreviousImageOverABrokenFrame) {
    const TexMod fire = flipbook(wall, frame0, 4, 2);
    start({fire});
    const auto& anim = app.world().resource<texanim::LevelTexAnims>().anims[0];
    std::vector<engine::AssetId<Image>> shown;
    for (int i = 0; i < 10; ++i) {
        frame(1.0);
        shown.push_back(material(wall).diffuse_texture.id());
        // The frame follows the tick count, starting at tick 1.
        EXPECT_EQ(anim.current, fire.frame(tick())) << i;
    }
    EXPECT_EQ(tick(), 10u);
    std::vector<engine::AssetId<Image>> expected;
    // Banking already showed frame 0, so that is what stays if a frame is missing. At two ticks a
    // frame, ticks 4 and 5 fall on frame 2, the broken one, and frame 1's image is kept through
    // them.
    engine::AssetId<Image> last = anim.frames[0].id();
    for (std::uint64_t t = 1; t <= 10; ++t) {
        const auto f = fire.frame(t);
        if (f < anim.frames.size() && anim.frames[f]) last = anim.frames[f].id();
        expected.push_back(last);
    }
    EXPECT_EQ(shown, expected);
    EXPECT_NE(std::set(shown.begin(), shown.end()).size(), 1u);
}

TEST_F(RunningAnims, FlipbooksTouchMaterialsOnlyWhenTheFrameChanges) {
    start({flipbook(wall, frame0, 2, 5)});
    engine::MessageReader<engine::AssetEvent<LevelMaterial>> events;
    // Skips what was sent earlier, such as the events of the set-up. The change made by banking is
    // not among them; it is one of the four counted below.
    events.read(app.world());
    std::size_t modified = 0;
    for (int i = 0; i < 10; ++i) {
        frame(1.0);
        for (const auto& e : events.read(app.world())) {
            modified += e.kind == engine::AssetEvent<LevelMaterial>::Kind::Modified ? 1 : 0;
        }
    }
    // Banking shows the first frame; then ten ticks of five-tick frames set
    // the frame at tick 1 and change it at ticks 5 and 10.
    EXPECT_EQ(modified, 4u);
}

TEST_F(RunningAnims, ScrollsDrawAtTheTickPlusTheOverstep) {
    const TexMod along = code(Kind::Code2, water, 7);
    const TexMod up = code(Kind::Code3, water, -3, 2);
    start({along, up});
    frame(1.5);
    ASSERT_EQ(tick(), 1u);
    EXPECT_NEAR(drawn_at(), 1.5, 1e-6);
    EXPECT_EQ(material(water).uv_offset.x, along.scroll(drawn_at()));
    EXPECT_EQ(material(water).uv_offset.y, up.scroll(drawn_at()));
    // No tick passes in this quarter step, yet the offset moves on, since it follows the overstep
    // as well.
    frame(0.25);
    EXPECT_NEAR(drawn_at(), 1.75, 1e-6);
    EXPECT_EQ(material(water).uv_offset.x, along.scroll(drawn_at()));
    EXPECT_NE(along.scroll(1.75), along.scroll(1.5));

    // A new level starts its scrolls from zero again.
    app.world().insert_resource(texanim::LevelTexAnims{
        texanim::bank_anims(std::vector<TexMod>{along}, cache->materials_by_binding(), loader, materials()), 0});
    // The clock's overstep belongs to FixedTime, not to the animations, so it survives the new
    // resource: 0.75 left over plus 0.1 gives 0.85, still short of a tick.
    frame(0.1);
    EXPECT_EQ(tick(), 0u);
    EXPECT_NEAR(drawn_at(), 0.85, 1e-6);
    EXPECT_EQ(material(water).uv_offset.x, along.scroll(drawn_at()));
}

// ---- characters

formats::Atree tree_with(std::vector<std::pair<std::int32_t, std::uint32_t>> nodes) {
    formats::Atree t;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        formats::SkeletonNode n;
        n.name = fmt::format("N{}", i);
        n.parent = nodes[i].first;
        n.flags = nodes[i].second;
        t.nodes.push_back(n);
    }
    return t;
}

TEST(TexAnimReach, StopsAtFlaggedNodesAndAtFlaggedFirstChildren) {
    // 0 -> 1, 2(flagged), 3 ; 1 -> 4 ; 3 -> 5(flagged), 6 ; 2 -> 7
    const auto tree = tree_with({{-1, 0}, {0, 0}, {0, 0x10}, {0, 0}, {1, 0}, {3, 0x10}, {3, 0}, {2, 0}});
    // From 0, the flagged node 2 is left out together with its child 7. Node 3 is kept, but its
    // first child 5 is flagged, so 6 after it is not reached. The flag of the starting node does
    // not count, as the walk from 2 shows, and an index past the tree gives itself alone.
    EXPECT_EQ(texanim::reach(tree, 0), (std::vector<std::size_t>{0, 1, 3, 4}));
    EXPECT_EQ(texanim::reach(tree, 2), (std::vector<std::size_t>{2, 7}));
    EXPECT_EQ(texanim::reach(tree, 3), (std::vector<std::size_t>{3}));
    EXPECT_EQ(texanim::reach(tree, 9), (std::vector<std::size_t>{9}));
}

TEST(TexAnimFade, RisesWithTheActionFrame) {
    struct Case {
        Kind kind;
        std::int32_t frame;
        std::uint8_t fade;
    };
    // count 10 from frame 4: p = (frame - 4) / 10.
    const Case cases[] = {
        {Kind::Code4, 4, 0},   {Kind::Code4, 14, 255}, {Kind::Code4, 9, 128}, {Kind::Code4, 40, 255},
        {Kind::Code5, 4, 255}, {Kind::Code5, 14, 0},   {Kind::Code5, 9, 128}, {Kind::Code5, 0, 255},
    };
    for (const Case& c : cases) {
        std::vector<Look> looks(2);
        // Two looks for the targets 1 and 5: the 5 lies past the end and is passed over, and look
        // 0 is no target and stays unset. p is held between 0 and 1: frame 40 gives 3.6 and counts
        // as 1, frame 0 gives -0.4 and counts as 0.
        texanim::RunMod{code(c.kind, 0, 10, 4), std::nullopt}.apply(c.frame, std::vector<std::size_t>{1, 5}, looks);
        EXPECT_FALSE(looks[0].fade);
        ASSERT_TRUE(looks[1].fade);
        EXPECT_EQ(*looks[1].fade, c.fade) << int(c.kind) << " " << c.frame;
    }
    EXPECT_EQ(texanim::fade(code(Kind::Code4, 0, 0, 4), 100), 0.0f);
}

class CharacterMods : public ::testing::Test {
protected:
    void SetUp() override {
        tree = tree_with({{-1, 0}, {0, 0}, {0, 0}});
        for (int i = 0; i < 20; ++i) frames.images.push_back(images.add(Image::solid(1, 1, {0, 0, 0, 255})));
        frames.alpha = AlphaMode::mask(0.5f);
        // The same twenty frames answer for any flip-book, whatever its count, and shown() finds
        // the frame again by its image id. Other kinds get no frames.
        loader = [this](const TexMod& t) { return texanim::is_flipbook(t) ? std::optional(frames) : std::nullopt; };
    }
    formats::Action action(std::uint16_t n, std::uint16_t flags, std::int16_t mods, std::int32_t first,
                           bool backwards = false) {
        formats::Action a;
        a.frames = n;
        a.flags = flags;
        // mods is how many modifiers the action uses and first is where they start in the list.
        // Both are cast to unsigned, so -1 becomes the largest value of its field, which is how a
        // test writes an entry that leads nowhere.
        a.extra = {0, std::uint16_t(mods), std::uint16_t(backwards ? 1 : 0)};
        a.value = std::uint32_t(first);
        return a;
    }
    // The frame a step-1 flip-book showed on node 1.
    std::optional<std::size_t> shown(const std::vector<Look>& looks) {
        if (!looks[1].texture) return std::nullopt;
        for (std::size_t i = 0; i < frames.images.size(); ++i) {
            if (looks[1].texture->image.id() == frames.images[i].id()) return i;
        }
        return std::nullopt;
    }

    engine::Assets<Image> images;
    formats::Atree tree;
    Frames frames;
    texanim::FrameLoader loader;
};

TEST_F(CharacterMods, PicksTheFrameFromTheActionTime) {
    const std::vector<TexMod> texmods = {flipbook(7, 0, 20, 1, 0)};
    tree.actions = {action(10, 0, 1, 0), action(10, 0, 1, 0, true)};
    const auto mods = texanim::ModelMods::make(tree, texmods, loader, {});
    ASSERT_TRUE(mods);
    EXPECT_EQ(mods->targets, (std::vector<std::size_t>{0, 1, 2}));
    struct Case {
        std::size_t action;
        float time;
        std::size_t frame;
    };
    // Time is rounded to the nearest frame and held within the action's ten: 2.5 gives 3, 50 gives
    // 9. Played backwards, the frame is counted from the end, so 2.5 gives 9 - 3 = 6.
    const Case cases[] = {{0, 2.49f, 2}, {0, 2.5f, 3},  {0, -3.0f, 0}, {0, 50.0f, 9},
                          {1, 0.0f, 9},  {1, -3.0f, 9}, {1, 2.5f, 6}};
    for (const Case& c : cases) {
        std::vector<Look> looks(3);
        mods->run(tree, c.action, looks, c.time);
        EXPECT_EQ(shown(looks), c.frame) << c.action << " " << c.time;
        EXPECT_EQ(looks[1].texture->binding, 7);
        EXPECT_EQ(looks[1].texture->alpha, AlphaMode::mask(0.5f));
    }
    // An action past the tree's does nothing; looks keep what they had.
    std::vector<Look> looks(3);
    looks[1].fade = 9;
    mods->run(tree, 2, looks, 1.0f);
    EXPECT_EQ(looks[1], (Look{std::nullopt, 9}));
}

TEST_F(CharacterMods, LoopingActionsWrapEachModifierByItsPeriod) {
    // Period 4 x 2 = 8 wraps frame 11 to 3; the fade after it then sees 3.
    const std::vector<TexMod> texmods = {flipbook(7, 0, 4, 2, 0), code(Kind::Code5, 7, 20, 0)};
    tree.actions = {action(30, 1, 2, 0), action(30, 0, 2, 0)};
    const auto mods = texanim::ModelMods::make(tree, texmods, loader, {});
    ASSERT_TRUE(mods);
    std::vector<Look> looks(3);
    mods->run(tree, 0, looks, 11.0f);
    EXPECT_EQ(shown(looks), 1u);                  // frame 3 at two frames a step
    EXPECT_EQ(looks[1].fade, std::uint8_t(217));  // 255 - trunc(255 x 3/20)
    // Not looping (flags 0): no wrap.
    mods->run(tree, 1, looks, 11.0f);
    // Frame 11 at two frames a step would be image 5; the flip-book has four, so it stays on the
    // last.
    EXPECT_EQ(shown(looks), 3u);
    EXPECT_EQ(looks[1].fade, std::uint8_t(115));  // 255 - trunc(255 x 11/20)
}

TEST_F(CharacterMods, NodeModifiersAndWhatIsLeftOut) {
    const std::vector<TexMod> texmods = {code(Kind::Code4, 7, 10, 0)};
    tree.actions = {action(10, 0, 3, 0), action(10, 0, 1, -1), action(10, 0, -1, 0)};
    // The pairs are node and modifier. Modifier 5 is not in the list of one, so the entry for node
    // 1 is dropped and node 2's is kept.
    tree.texmod_nodes = {{2, 0}, {1, 5}};
    const auto mods = texanim::ModelMods::make(tree, texmods, loader, {});
    ASSERT_TRUE(mods);
    EXPECT_EQ(mods->per_action[0].size(), 1u);  // indices past the list are left out
    EXPECT_TRUE(mods->per_action[1].empty());
    EXPECT_TRUE(mods->per_action[2].empty());
    ASSERT_EQ(mods->node_mods.size(), 1u);
    EXPECT_EQ(mods->node_mods[0].first, (std::vector<std::size_t>{2}));

    // Nothing to run: none.
    formats::Atree bare = tree_with({{-1, 0}});
    bare.actions = {action(10, 0, 0, 0)};
    EXPECT_FALSE(texanim::ModelMods::make(bare, texmods, loader, {}));
}

TEST_F(CharacterMods, RecordsTheBindingOfEveryMaterial) {
    engine::Assets<LevelMaterial> materials;
    const auto a = materials.add(LevelMaterial::make({}, {}, AlphaMode::opaque()));
    const auto b = materials.add(LevelMaterial::make({}, {}, AlphaMode::opaque()));
    // The tree has no actions here, and make returns nothing when there is no modifier to run, so
    // this node entry is what makes a result.
    tree.texmod_nodes = {{0, 0}};
    const auto mods =
        texanim::ModelMods::make(tree, std::vector<TexMod>{code(Kind::Code4, 1, 1)}, loader, {{3, {a}}, {5, {b}}});
    ASSERT_TRUE(mods);
    EXPECT_EQ(mods->bindings.at(a.id()), 3);
    EXPECT_EQ(mods->bindings.at(b.id()), 5);
}

}  // namespace
}  // namespace wux
