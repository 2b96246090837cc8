#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "engine/engine.hpp"
#include "engine/render/material.hpp"
#include "formats/models/texmod.hpp"
#include "game/character/character.hpp"
#include "sample_characters.hpp"

using namespace wux;
using namespace wux::engine;
using namespace wux::character;
using level_material::LevelMaterial;
using MeshMaterialL = MeshMaterial<LevelMaterial>;

namespace {

// The sample characters, written once; each test loads what it needs.
class CharacterModels : public ::testing::Test {
protected:
    CharacterModels() {
        app.init_asset<Mesh>().init_asset<Image>().init_asset<LevelMaterial>();
        app.add_plugin(CharacterPlugin{});
        app.world().resource_mut<FixedTime>().set_timestep_seconds(1.0 / 30.0);
        clock = &app.use_manual_clock();
        app.update();
    }

    CharacterData hero(std::string_view code, std::string_view variant = "BLU") {
        auto d = load_player(character_testing::sample_characters(), code, variant);
        EXPECT_TRUE(d.ok()) << d.error();
        return std::move(d).value();
    }
    CharacterModel build(const CharacterData& d) {
        World& w = app.world();
        return CharacterModel::build(d, w.resource_mut<Assets<Mesh>>(), w.resource_mut<Assets<LevelMaterial>>(),
                                     w.resource_mut<Assets<Image>>());
    }
    Entity spawn(std::shared_ptr<const CharacterModel> m) {
        const Entity root = CharacterModel::spawn(m, Transform{}, app.world().commands());
        app.world().apply_commands();
        return root;
    }
    std::vector<formats::TexMod> texmods_of(const std::string& path) {
        auto bytes = character_testing::sample_characters().read(path);
        EXPECT_TRUE(bytes.ok());
        auto mods = formats::TexMod::parse_all(*bytes);
        EXPECT_TRUE(mods.ok());
        return std::move(mods).value();
    }
    void frame(double seconds) {
        clock->advance(std::chrono::nanoseconds(std::int64_t(seconds * 1e9)));
        app.update();
    }
    const LevelMaterial& material_of(Entity e) {
        return *app.world().resource<Assets<LevelMaterial>>().get(app.world().get<MeshMaterialL>(e)->material);
    }

    App app;
    ManualClock* clock = nullptr;
};

std::size_t node_of(const CharacterData& d, std::string_view name) { return *d.skeleton.node_index(name); }

}  // namespace

TEST_F(CharacterModels, NodesHandShadowAndBounds) {
    const CharacterData d = hero("DWF");
    const CharacterModel m = build(d);
    const std::size_t n = d.skeleton.nodes.size();
    ASSERT_EQ(m.node_meshes.size(), n);
    ASSERT_EQ(m.rest.size(), n);
    ASSERT_EQ(m.clip_bones.size(), n);
    ASSERT_EQ(m.names->size(), n);

    // Glow, dummy and flip-book nodes show nothing of their own; the head is
    // "DWFHEAD" (face and skin), never the object named "HEAD".
    EXPECT_TRUE(m.node_meshes[node_of(d, "EYEGLOW")].meshes.empty());
    EXPECT_TRUE(m.node_meshes[node_of(d, "DUMMY")].meshes.empty());
    EXPECT_TRUE(m.node_meshes[node_of(d, "MOUTH")].meshes.empty());
    EXPECT_EQ(m.node_meshes[node_of(d, "HEAD")].meshes.size(), 2u);
    EXPECT_EQ(m.node_meshes[node_of(d, "CHEST")].meshes.size(), 1u);
    EXPECT_FALSE(m.clip_bones[node_of(d, "CHEST")] == std::nullopt);
    EXPECT_EQ(m.clip_bones[node_of(d, "MOUTH")], std::nullopt);

    // The dwarf holds the blue weapon (grip and head) in RIGHTHAN.
    ASSERT_TRUE(m.hand);
    EXPECT_EQ(m.hand->node, node_of(d, "RIGHTHAN"));
    EXPECT_EQ(m.hand->meshes.size(), 2u);
    EXPECT_EQ(m.shadow.size(), 1u);

    // Bounds of the rest joints: the feet at the bottom, the head's joint on top.
    EXPECT_NEAR(m.bounds_min.y, 0.0f, 1e-5f);
    EXPECT_GT(m.bounds_max.y, 1.5f);
    EXPECT_EQ(m.clips, d.clips);  // shared, not copied

    // The mouth's flip-book: one entry per clip, three frames while cheering,
    // none for an entry whose part is missing.
    ASSERT_EQ(m.flipbooks.size(), 1u);
    const FlipbookActions& mouth = *m.flipbooks[0].second;
    ASSERT_EQ(mouth.size(), d.clips->actions.size());
    const auto clip = [&](std::string_view name) {
        for (std::size_t a = 0; a < d.clips->actions.size(); ++a)
            if (d.clips->actions[a].name == name) return a;
        return std::size_t(-1);
    };
    EXPECT_EQ(mouth[clip("VICTORY")].frames.size(), 3u);
    EXPECT_EQ(mouth[clip("VICTORY")].start, 1u);
    EXPECT_EQ(mouth[clip("READY")].frames.size(), 1u);
    EXPECT_TRUE(mouth[clip("PICK")].frames.empty());
}

TEST_F(CharacterModels, SampleFiguresHoldTheirWeaponInTheRightHand) {
    // The figures face +z; the game's mirrored view shows a figure's right
    // side at +x (the stick's right at yaw 0 is +x too). Every class's weapon
    // hand and its limbs marked R lie at +x at rest, those marked L at -x.
    auto x_of = [](const CharacterModel& m, std::size_t node) {
        float x = 0.0f;
        for (std::optional<std::size_t> n = node; n; n = m.rest[*n].second) x += m.rest[*n].first.x;
        return x;
    };
    for (const char* code : {"WAR", "VAL", "WIZ", "ARC", "DWF", "KNI", "SOR", "JES"}) {
        SCOPED_TRACE(code);
        const CharacterData d = hero(code);
        const CharacterModel m = build(d);
        ASSERT_TRUE(m.hand);
        EXPECT_GT(x_of(m, m.hand->node), 0.0f);
        for (const char* side : {"UPARM", "THIGH", "FOOT"}) {
            EXPECT_GT(x_of(m, node_of(d, std::string("R_") + side)), 0.0f) << side;
            EXPECT_LT(x_of(m, node_of(d, std::string("L_") + side)), 0.0f) << side;
        }
    }
}

TEST_F(CharacterModels, HandChoices) {
    struct Case {
        const char* what;
        std::string code, class_code;
        std::optional<const char*> hand;
        std::size_t meshes;
    };
    const Case cases[] = {
        {"the wizard holds the generic part", "WIZ", "WIZ", "R_WRIST", 2},
        {"a lower-case code does not match the table", "DWF", "dwf", std::nullopt, 0},  // no R_WRIST in a dwarf
        {"a monster has no hand", "WAR", "", std::nullopt, 0},
        {"a class in no row uses R_WRIST", "WAR", "XYZ", "R_WRIST", 2},  // WEAP_HOLD
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CharacterData d = hero(c.code);
        d.class_code = c.class_code;
        const CharacterModel m = build(d);
        ASSERT_EQ(bool(m.hand), bool(c.hand));
        if (!c.hand) continue;
        EXPECT_EQ(m.hand->node, node_of(d, *c.hand));
        EXPECT_EQ(m.hand->meshes.size(), c.meshes);
    }
    // No weapon object at all: a hand without meshes.
    CharacterData bare = hero("WAR");
    for (auto& o : bare.model.objects)
        if (o.name.starts_with("WEAP_")) o.name = "X";
    const CharacterModel m = build(bare);
    ASSERT_TRUE(m.hand);
    EXPECT_TRUE(m.hand->meshes.empty());
}

TEST_F(CharacterModels, SpawnedTree) {
    const CharacterData d = hero("WAR", "RED");
    auto m = std::make_shared<const CharacterModel>(build(d));
    const std::size_t before = app.world().entity_count();
    const Entity root = spawn(m);
    World& w = app.world();
    const Animator& a = *w.get<Animator>(root);

    std::size_t node_meshes = 0;
    for (const auto& nm : m->node_meshes) node_meshes += nm.meshes.size();
    const std::size_t hand = m->hand->meshes.size();
    // Root, nodes, their meshes, the mouth's slots (the most parts of any frame), hand, shadow holder and mesh.
    std::size_t slots = 0;
    for (const auto& [node, entries] : m->flipbooks)
        for (const auto& e : *entries)
            for (const auto& f : e.frames) slots = std::max(slots, f.size());
    EXPECT_EQ(w.entity_count() - before, 1 + a.nodes.size() + node_meshes + slots + hand + 2);

    EXPECT_EQ(a.nodes.size(), d.skeleton.nodes.size());
    EXPECT_EQ(a.parts.size(), node_meshes + hand);
    EXPECT_EQ(a.hand_meshes.size(), hand);
    EXPECT_EQ(a.clip, 0u);
    ASSERT_TRUE(a.tracks);
    EXPECT_EQ(a.tracks->size(), a.nodes.size());
    EXPECT_EQ(a.blend.state, Blend::State::None);
    EXPECT_FALSE(a.mods);  // built without texture modifiers

    // Nodes hang on their parents at their rest offsets; roots on the root.
    const std::size_t chest = node_of(d, "CHEST"), pelvis = node_of(d, "PELVIS");
    EXPECT_EQ(w.parent_of(a.nodes[chest]), a.nodes[pelvis]);
    EXPECT_EQ(w.parent_of(a.nodes[pelvis]), root);
    EXPECT_EQ(w.get<Transform>(a.nodes[chest])->translation, m->rest[chest].first);
    // Flip-book slots start hidden under their node; weapon meshes under the hand.
    ASSERT_EQ(a.flipbooks.size(), 1u);
    for (Entity slot : a.flipbooks[0].second.entities) {
        EXPECT_EQ(*w.get<Visibility>(slot), Visibility::Hidden);
        EXPECT_EQ(w.parent_of(slot), a.nodes[node_of(d, "MOUTH")]);
    }
    EXPECT_EQ(w.parent_of(a.hand_meshes[0]), a.nodes[node_of(d, "R_WRIST")]);
}

TEST_F(CharacterModels, EmptySkeletonSpawnsRootShadowAndAnimator) {
    CharacterData d = hero("WAR");
    d.skeleton.nodes.clear();
    auto m = std::make_shared<const CharacterModel>(build(d));
    EXPECT_EQ(m->bounds_min.x, std::numeric_limits<float>::max());
    EXPECT_EQ(m->bounds_max.x, -std::numeric_limits<float>::max());
    EXPECT_FALSE(m->hand);
    const std::size_t before = app.world().entity_count();
    const Entity root = spawn(m);
    EXPECT_EQ(app.world().entity_count() - before, 3u);  // root, shadow holder, shadow mesh
    EXPECT_TRUE(app.world().get<Animator>(root)->nodes.empty());
}

TEST_F(CharacterModels, TextureLooksBlinkAndFade) {
    const CharacterData d = hero("KNI");
    World& w = app.world();
    auto [model, anims] =
        CharacterModel::build_animated(d, texmods_of("PLAYERS/KNI/BLU/ANIM.PS2"), w.resource_mut<Assets<Mesh>>(),
                                       w.resource_mut<Assets<LevelMaterial>>(), w.resource_mut<Assets<Image>>());
    ASSERT_TRUE(model.mods);
    auto m = std::make_shared<const CharacterModel>(std::move(model));
    const Entity root = spawn(m);
    const std::size_t head = node_of(d, "HEAD"), chest = node_of(d, "CHEST");
    // The last mesh of a node: the head's meshes are ordered by texture, neck then face.
    const auto part_on = [&](std::size_t node) {
        Entity last = Entity::PLACEHOLDER;
        for (const auto& [n, e] : w.get<Animator>(root)->parts)
            if (n == node) last = e;
        return last;
    };
    const Entity face = part_on(head), body = part_on(chest);
    const auto face_base = w.get<MeshMaterialL>(face)->material;
    const auto face_diffuse = material_of(face).diffuse_texture.id();

    // IDLE1 shuts the eyes from frame 20 to 39: the face wears a copy with the shut eyes.
    ASSERT_TRUE(w.get_mut<Animator>(root)->play_blended("IDLE1", 0));
    w.get_mut<Animator>(root)->time = 25.0f;
    frame(0.0);
    EXPECT_FALSE(w.get<MeshMaterialL>(face)->material == face_base);
    EXPECT_FALSE(material_of(face).diffuse_texture.id() == face_diffuse);
    const auto copy = w.get<MeshMaterialL>(face)->material;
    // Eyes open again: a new image in the same copy, no new material.
    const std::size_t materials = w.resource<Assets<LevelMaterial>>().len();
    w.get_mut<Animator>(root)->time = 45.0f;
    frame(0.0);
    EXPECT_TRUE(w.get<MeshMaterialL>(face)->material == copy);
    EXPECT_EQ(w.resource<Assets<LevelMaterial>>().len(), materials);
    // The blink's texture is the face's: the body is left alone.
    EXPECT_EQ(material_of(body).uv_offset.w, 0.0f);

    // DEATH fades every part out from frame 8 over 20 frames.
    ASSERT_TRUE(w.get_mut<Animator>(root)->play_blended("DEATH", 0));
    w.get_mut<Animator>(root)->time = 18.0f;
    frame(0.0);
    EXPECT_NEAR(material_of(body).uv_offset.w, 1.0f - 128.0f / 255.0f, 1e-6f);
    EXPECT_EQ(material_of(body).alpha.kind, AlphaMode::Kind::Blend);
}

TEST_F(CharacterModels, BillboardsAndFlipbookEdges) {
    CharacterData d = hero("WAR");
    const std::size_t head = node_of(d, "HEAD"), glow = node_of(d, "EYEGLOW");
    d.skeleton.nodes[head].flags = 0x01000000;  // turns to the viewer about the vertical
    d.skeleton.nodes[glow].flags = 0x05000000;  // would, but has no meshes
    // The first clips' mouth entries: 0 frames still shows one; starting at
    // the last object leaves out the frames past the end.
    const auto mouth = node_of(d, "MOUTH");
    const std::size_t entry0 = std::size_t(d.skeleton.nodes[mouth].data - std::int32_t(d.skeleton.flipbook_base)) / 40;
    d.skeleton.flipbook[entry0] = {"MOUTH_0", 0, 0};
    d.skeleton.flipbook[entry0 + 1] = {d.model.objects.back().name, 3, 0};
    auto m = std::make_shared<const CharacterModel>(build(d));
    EXPECT_EQ(m->node_meshes[head].billboard, billboard::Billboard::from_flags(0x01000000));
    EXPECT_TRUE(m->node_meshes[glow].billboard);
    const FlipbookActions& entries = *m->flipbooks[0].second;
    EXPECT_EQ(entries[0].frames.size(), 1u);
    EXPECT_EQ(entries[1].frames.size(), 1u);

    const Entity root = spawn(m);
    World& w = app.world();
    const Animator& a = *w.get<Animator>(root);
    // The head's meshes hang on a billboard holder under the node; the glow node gets none.
    std::size_t holders = 0;
    w.query<const billboard::Billboard>().each([&](Entity e, const billboard::Billboard&) {
        ++holders;
        EXPECT_EQ(w.parent_of(e), a.nodes[head]);
    });
    EXPECT_EQ(holders, 1u);
    for (const auto& [node, e] : a.parts) {
        if (node == head) {
            EXPECT_TRUE(w.has<billboard::Billboard>(w.parent_of(e)));
        }
    }
}
