#include <gtest/gtest.h>

#include "engine/engine.hpp"
#include "engine/render/material.hpp"
#include "game/character/character.hpp"

using namespace wux;
using namespace wux::engine;
using namespace wux::character;
using level_material::LevelMaterial;
using MeshMaterialL = MeshMaterial<LevelMaterial>;

namespace {

// Three meshes: the first two wear material A (Opaque), the third B (Add).
struct Body {
    World world;
    Animator animator;
    Handle<LevelMaterial> a, b;
    Handle<Image> silver, gold, death1, death2;

    Body() {
        auto& store = world.init_resource<Assets<LevelMaterial>>();
        auto& images = world.init_resource<Assets<Image>>();
        LevelMaterial opaque;
        opaque.params = {0.0f, 0.0f, 2.0f, 0.0f};
        LevelMaterial add;
        add.alpha = AlphaMode::add();
        add.uv_offset.w = 1.0f;
        a = store.add(opaque);
        b = store.add(add);
        for (Handle<Image>* h : {&silver, &gold, &death1, &death2}) *h = images.add(Image::solid(1, 1, {1, 2, 3, 4}));
        for (Handle<LevelMaterial>* m : {&a, &a, &b}) {
            animator.parts.emplace_back(0, world.spawn(MeshMaterialL{*m}));
        }
    }
    Assets<LevelMaterial>& store() { return world.resource_mut<Assets<LevelMaterial>>(); }
    const LevelMaterial& worn(std::size_t i) {
        return *store().get(world.get<MeshMaterialL>(animator.parts[i].second)->material);
    }
    AssetId<LevelMaterial> id(std::size_t i) {
        return world.get<MeshMaterialL>(animator.parts[i].second)->material.id();
    }
    std::size_t live() {
        std::vector<AssetEvent<LevelMaterial>> events;
        store().maintain(events);
        return store().len();
    }
    void show(BodyLook& look, std::optional<Handle<Image>> chrome, std::optional<Handle<Image>> over, float amount) {
        look.show(chrome, over, animator, world, amount);
    }
};

}  // namespace

TEST(BodyLook, BareLookChangesNothing) {
    Body body;
    BodyLook look;
    body.show(look, {}, {}, 0.0f);
    body.show(look, {}, {}, std::nanf(""));  // NaN is not above 0
    EXPECT_EQ(body.live(), 2u);
    EXPECT_FALSE(look.key);
    EXPECT_EQ(body.id(0), body.a.id());
}

TEST(BodyLook, ChromeCopiesOncePerSourceMaterial) {
    Body body;
    BodyLook look;
    body.show(look, body.silver, {}, 0.0f);
    EXPECT_EQ(body.live(), 4u);  // two copies
    EXPECT_EQ(body.id(0), body.id(1));
    EXPECT_NE(body.id(0), body.a.id());
    EXPECT_EQ(body.worn(0).params.x, 3.0f);
    EXPECT_EQ(body.worn(0).diffuse_texture.id(), body.silver.id());
    EXPECT_EQ(body.worn(2).alpha.kind, AlphaMode::Kind::Add);

    // Gold in place of silver: all copies replaced, the silver ones freed.
    const auto silver_copy = body.id(0);
    body.show(look, body.gold, {}, 0.0f);
    EXPECT_NE(body.id(0), silver_copy);
    EXPECT_EQ(body.worn(0).diffuse_texture.id(), body.gold.id());
    EXPECT_EQ(body.live(), 4u);

    // The look ends: the sources are given back and the copies freed.
    body.show(look, {}, {}, 0.0f);
    EXPECT_EQ(body.id(0), body.a.id());
    EXPECT_EQ(body.id(2), body.b.id());
    EXPECT_EQ(body.live(), 2u);
    EXPECT_TRUE(look.copies.empty());
    EXPECT_TRUE(look.sources.empty());
}

TEST(BodyLook, FadingAmounts) {
    Body body;
    BodyLook look;
    body.show(look, {}, {}, 0.6f);
    // Opaque and Mask become Blend with cutoff 0 and depth writes; Add keeps its mode.
    EXPECT_EQ(body.worn(0).alpha.kind, AlphaMode::Kind::Blend);
    EXPECT_EQ(body.worn(0).params.y, 0.0f);
    EXPECT_TRUE(body.worn(0).blend_writes_depth);
    EXPECT_FLOAT_EQ(body.worn(0).uv_offset.w, 0.6f);
    EXPECT_EQ(body.worn(2).alpha.kind, AlphaMode::Kind::Add);
    EXPECT_FALSE(body.worn(2).blend_writes_depth);
    EXPECT_FLOAT_EQ(body.worn(2).uv_offset.w, 0.6f);

    // A new amount goes into the same copies.
    const auto copy = body.id(0);
    body.show(look, {}, {}, 0.65f);
    EXPECT_EQ(body.id(0), copy);
    EXPECT_FLOAT_EQ(body.worn(0).uv_offset.w, 0.65f);
    EXPECT_EQ(body.live(), 4u);

    // Back to 0 with chrome: new chrome copies with the sources' alpha and offset.
    body.show(look, body.silver, {}, 0.0f);
    EXPECT_NE(body.id(0), copy);
    EXPECT_EQ(body.worn(0).alpha.kind, AlphaMode::Kind::Opaque);
    EXPECT_FLOAT_EQ(body.worn(0).uv_offset.w, 0.0f);
    EXPECT_FLOAT_EQ(body.worn(2).uv_offset.w, 1.0f);
    EXPECT_EQ(body.live(), 4u);
}

TEST(BodyLook, DeathFramesAndChromeTogether) {
    Body body;
    BodyLook look;
    body.show(look, body.silver, body.death1, 0.0f);
    EXPECT_EQ(body.worn(0).lightmap_texture.id(), body.death1.id());
    EXPECT_EQ(body.worn(0).diffuse_texture.id(), body.silver.id());
    EXPECT_EQ(body.worn(0).params.x, 3.0f);
    EXPECT_EQ(body.worn(0).alpha.kind, AlphaMode::Kind::Blend);  // dissolving

    // The next death frame goes into the existing copies.
    const auto copy = body.id(0);
    body.show(look, body.silver, body.death2, 0.0f);
    EXPECT_EQ(body.id(0), copy);
    EXPECT_EQ(body.worn(0).lightmap_texture.id(), body.death2.id());
    EXPECT_EQ(body.worn(2).lightmap_texture.id(), body.death2.id());
    EXPECT_EQ(body.live(), 4u);
}

TEST(BodyLook, MaterialsSwappedByOthers) {
    Body body;
    BodyLook look;
    body.show(look, body.silver, {}, 0.0f);
    // Something else puts B on the first mesh while the look is on.
    body.world.get_mut<MeshMaterialL>(body.animator.parts[0].second)->material = body.b;
    body.show(look, body.silver, {}, 0.0f);
    EXPECT_EQ(body.id(0), body.id(2));  // the copy of B that the third mesh wears
    // Another swap, then the look ends: a mesh not wearing a copy keeps what it has.
    const auto c = body.store().add(LevelMaterial{});
    body.world.get_mut<MeshMaterialL>(body.animator.parts[1].second)->material = c;
    body.show(look, {}, {}, 0.0f);
    EXPECT_EQ(body.id(0), body.b.id());
    EXPECT_EQ(body.id(1), c.id());
    EXPECT_EQ(body.id(2), body.b.id());
}
