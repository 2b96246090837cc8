// Bodies no view sees are left unposed and unplaced, and stand on the frame
// a view sees them again as a body posed every frame stands.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>

#include "engine/engine.hpp"
#include "engine/render/camera.hpp"
#include "engine/render/material.hpp"
#include "engine/transform_walks.hpp"
#include "engine/window/window.hpp"
#include "game/character/character.hpp"
#include "testkit/anim_writer.hpp"
#include "clip_trees.hpp"

using namespace wux;
using namespace wux::engine;
using namespace wux::character;

namespace {

// Clip tree: ROOT (bone 0) and ARM (bone 1, child of ROOT). In WALK ROOT's
// x translation is the frame; in SWING ARM turns a quarter turn about y.
std::shared_ptr<const formats::Atree> clip_tree() {
    testkit::TreeSpec t;
    t.name = "BODY";
    t.nodes = {character_testing::clip_bone("ROOT", -1, 0, {0, 1, 0}),
               character_testing::clip_bone("ARM", 0, 1, {0.5f, 0, 0})};
    t.actions = {character_testing::clip_action("WALK", 10, 0, true),
                 character_testing::clip_action("SWING", 10, 0, false)};
    testkit::ClipSpec clips;
    clips.per_bone = 2;
    clips.bones = 2;
    clips.entries.resize(4);
    for (std::size_t a = 0; a < 2; ++a) {
        clips.entries[a].flags = 0x0010;
        clips.entries[a].keys = testkit::full_keys(10, {0, 9}, {{0}, {a == 0 ? 9.0f : 2.0f}});
    }
    clips.entries[3].flags = 0x0002;  // ARM in SWING: rotation y
    clips.entries[3].keys = testkit::full_keys(10, {0, 9}, {{0}, {1.5707964f}});
    t.clips = clips;
    return character_testing::written_tree(t);
}

using MeshMaterialL = MeshMaterial<level_material::LevelMaterial>;

struct Scene {
    Assets<Mesh> meshes;
    std::vector<Handle<Mesh>> m;
    App app;
    ManualClock* clock = nullptr;
    Entity camera;
    Entity unseen, always;  // the first may be left unposed, the second never is
    bool turn_camera = false;

    // `mirrored`: the game camera's projection; otherwise a plain one.
    explicit Scene(bool mirrored) {
        app.add_plugin(TransformPlugin{}).add_plugin(CharacterPlugin{});
        World& w = app.world();
        w.insert_resource(Window{.physical_size = {640, 360}});
        // Looking down -z from the origin.
        camera = mirrored ? spawn_spatial(w, Transform{}, Camera{},
                                          CustomProjection(MirroredPerspective(PerspectiveProjection{.fov_y = 1.0f})))
                          : spawn_spatial(w, Transform{}, Camera{}, Projection::perspective(1.0f, 0.1f, 1000.0f));
        // A camera turned round after posing, in the frame: only the check
        // after the walk can know.
        app.add_systems(Update, system("turn", [this](World& world) {
                                    if (turn_camera)
                                        world.get_mut<Transform>(camera)->rotation = glm::quat(0.0f, 0.0f, 1.0f, 0.0f);
                                }).after(Animate));
        clock = &app.use_manual_clock();
        app.update();
        const auto tree = clip_tree();
        const auto cache = std::make_shared<TrackCache>();
        auto reach = std::make_shared<BodyReach>();
        reach->parts = {0.5f, 0.5f};
        reach->shadow = 0.3f;
        // A flip-book at ARM: in WALK a part that changes every frame and is
        // hidden every fourth, in SWING one part from frame 2 to 3 only.
        for (int i = 0; i < 3; ++i) m.push_back(meshes.add(Mesh{}));
        auto entries = std::make_shared<FlipbookActions>(2);
        for (std::size_t f = 0; f < 10; ++f)
            (*entries)[0].frames.push_back(f % 4 == 3 ? std::vector<MeshPair>{}
                                                      : std::vector<MeshPair>{{m[f % 3], {}}});
        (*entries)[1].start = 2;
        (*entries)[1].frames = {{{m[0], {}}}, {{m[1], {}}}};
        for (Entity* body : {&unseen, &always}) {
            const Entity root = spawn_spatial(w, Transform::from_translation({0, 0, -40}));
            Animator a;
            auto names = std::make_shared<NodeNames>();
            for (std::size_t i = 0; i < tree->nodes.size(); ++i) {
                const formats::SkeletonNode& n = tree->nodes[i];
                const Entity node = spawn_spatial(w, Transform{});
                w.set_parent(node, n.parent >= 0 ? a.nodes[std::size_t(n.parent)] : root);
                a.nodes.push_back(node);
                a.rest.emplace_back(n.offset[0], n.offset[1], n.offset[2]);
                a.clip_bones.push_back(tree->clip_bone(i));
                names->emplace_back(n.name,
                                    n.parent >= 0 ? std::optional<std::size_t>(std::size_t(n.parent)) : std::nullopt);
            }
            w.set_parent(spawn_spatial(w, Transform::from_translation({0, 0.1f, 0})), root);  // the shadow
            Flipbook book;
            book.entries = entries;
            book.entities.push_back(spawn_spatial(w, Transform{}, Mesh3d{m[0]}, MeshMaterialL{}, Visibility::Hidden));
            w.set_parent(book.entities[0], a.nodes[1]);
            a.flipbooks.emplace_back(1, std::move(book));
            a.clips = tree;
            a.names = std::move(names);
            a.track_cache = cache;
            a.reach = reach;
            a.root_children = 2;
            a.play(0);
            w.insert(root, std::move(a));
            if (body == &unseen) w.insert(root, TransformWalkHold{});
            *body = root;
        }
    }

    World& world() { return app.world(); }
    Animator& animator(Entity body) { return *world().get_mut<Animator>(body); }
    bool held() { return world().get<TransformWalkHold>(unseen)->held; }
    void move_to(float z) {
        for (Entity body : {unseen, always}) world().get_mut<Transform>(body)->translation.z = z;
    }
    void frame() {
        clock->advance(std::chrono::nanoseconds(33'333'333));
        app.update();
    }
    Entity flipbook_part(Entity body) { return animator(body).flipbooks[0].second.entities[0]; }
    // The nodes' placements and world placements of both bodies, bit for
    // bit, and what their flip-books show.
    bool stand_alike() {
        const Entity pa = flipbook_part(unseen), pb = flipbook_part(always);
        const Visibility va = *world().get<Visibility>(pa);
        bool same = va == *world().get<Visibility>(pb) &&
                    world().get<InheritedVisibility>(pa)->visible == world().get<InheritedVisibility>(pb)->visible &&
                    (va == Visibility::Hidden || world().get<Mesh3d>(pa)->mesh == world().get<Mesh3d>(pb)->mesh);
        for (std::size_t i = 0; i < animator(unseen).nodes.size(); ++i) {
            const Entity a = animator(unseen).nodes[i], b = animator(always).nodes[i];
            const bool local =
                std::memcmp(world().get<Transform>(a), world().get<Transform>(b), sizeof(Transform)) == 0;
            const bool placed = std::memcmp(world().get<GlobalTransform>(a), world().get<GlobalTransform>(b),
                                            sizeof(GlobalTransform)) == 0;
            same = same && local && placed;
        }
        return same;
    }
    glm::mat4 arm_placed() { return world().get<GlobalTransform>(animator(unseen).nodes[1])->matrix; }
};

}  // namespace

TEST(UnseenBodies, AreLeftUnposedAndStandAsIfPosedEveryFrameOnceSeen) {
    Scene s(true);
    s.frame();  // the frame before tells the window's size
    for (int i = 0; i < 3; ++i) {
        s.frame();
        EXPECT_FALSE(s.held());
        EXPECT_TRUE(s.stand_alike());
    }
    // Behind the camera: placed once there (it was last seen in front), then
    // left unposed while its clock runs on and its root follows.
    s.move_to(40.0f);
    s.frame();
    EXPECT_FALSE(s.held());
    const auto shown = s.animator(s.unseen).flipbooks[0].second.shown;
    for (int i = 0; i < 4; ++i) {
        const glm::mat4 arm = s.arm_placed();
        s.frame();
        EXPECT_TRUE(s.held()) << i;
        EXPECT_EQ(s.arm_placed(), arm) << i;
        // Nor are its flip-books shown.
        EXPECT_EQ(s.animator(s.unseen).flipbooks[0].second.shown, shown) << i;
        EXPECT_NE(s.animator(s.always).flipbooks[0].second.shown, shown) << i;
        EXPECT_FALSE(s.stand_alike()) << i;
        EXPECT_EQ(s.animator(s.unseen).time, s.animator(s.always).time);
        EXPECT_EQ(s.world().get<GlobalTransform>(s.unseen)->matrix, s.world().get<GlobalTransform>(s.always)->matrix);
    }
    // Back in view: posed and placed afresh on that frame.
    s.move_to(-40.0f);
    s.frame();
    EXPECT_FALSE(s.held());
    EXPECT_TRUE(s.stand_alike());

    // A cross-fade asked for while unseen starts from the pose the body would
    // have had, and is posed through.
    s.move_to(40.0f);
    s.frame();
    s.frame();
    s.frame();
    ASSERT_TRUE(s.held());
    for (Entity body : {s.unseen, s.always}) s.animator(body).play_blended("SWING", 0.2f);
    for (int i = 0; i < 3; ++i) {
        s.frame();
        EXPECT_FALSE(s.held());
        EXPECT_TRUE(s.stand_alike()) << i;
    }
    s.move_to(-40.0f);
    s.frame();
    EXPECT_TRUE(s.stand_alike());

    // Unseen again, walking (its flip-book changing every frame); the camera
    // turns to it after posing: the check after the walk poses and places it
    // in the same frame, and shows its flip-book.
    for (Entity body : {s.unseen, s.always}) s.animator(body).set_clip(0, 2.0f);
    s.move_to(40.0f);
    for (int i = 0; i < 6; ++i) s.frame();
    ASSERT_TRUE(s.held());
    s.turn_camera = true;
    s.frame();
    EXPECT_FALSE(s.held());
    EXPECT_TRUE(s.stand_alike());
    s.frame();
    EXPECT_FALSE(s.held());
    EXPECT_TRUE(s.stand_alike());
}

TEST(UnseenBodies, AreAllPosedWhenTheViewsCannotBeKnown) {
    // No drawable size yet, or a camera hung under a parent: every body is
    // posed.
    Scene s(false);
    s.world().resource_mut<Window>().physical_size = {0, 0};
    s.move_to(40.0f);
    for (int i = 0; i < 4; ++i) s.frame();
    EXPECT_FALSE(s.held());
    EXPECT_TRUE(s.stand_alike());
    s.world().resource_mut<Window>().physical_size = {640, 360};
    for (int i = 0; i < 3; ++i) s.frame();
    EXPECT_TRUE(s.held());
    const Entity rig = spawn_spatial(s.world(), Transform{});
    s.world().set_parent(s.camera, rig);
    s.frame();
    EXPECT_FALSE(s.held());
    EXPECT_TRUE(s.stand_alike());
}
