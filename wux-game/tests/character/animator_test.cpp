#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <chrono>
#include <cmath>

#include "engine/engine.hpp"
#include "engine/render/material.hpp"
#include "game/character/character.hpp"
#include "game/online/online.hpp"
#include "game/player/player.hpp"
#include "testkit/anim_writer.hpp"
#include "clip_trees.hpp"

using namespace wux;
using namespace wux::engine;
using namespace wux::character;

namespace {

using character_testing::clip_action;
using character_testing::clip_bone;
using MeshMaterialL = MeshMaterial<level_material::LevelMaterial>;

// Clip tree: ROOT (bone 0) and ARM (bone 1, child of ROOT). In every action
// ROOT's x translation equals the frame (keys at 0 and frames - 1) and ARM has
// no keys; in SWING, ARM turns a quarter turn about y at frame 9.
std::shared_ptr<const formats::Atree> clip_tree() {
    testkit::TreeSpec t;
    t.name = "HERO";
    t.nodes = {clip_bone("ROOT", -1, 0, {0, 1, 0}), clip_bone("ARM", 0, 1, {0.5f, 0, 0})};
    t.actions = {clip_action("WALK", 10, 0, true),        clip_action("SWING", 10, 60, false),
                 clip_action("BACK", 20, 0, false, true), clip_action("EMPTY", 0, 0, true),
                 clip_action("ONE", 1, 0, true),          clip_action("RUN", 10, 30, true)};
    testkit::ClipSpec clips;
    clips.per_bone = std::uint32_t(t.actions.size());
    clips.bones = 2;
    clips.entries.resize(clips.per_bone * 2);
    for (std::size_t a = 0; a < t.actions.size(); ++a) {
        const std::uint16_t last = t.actions[a].frames > 0 ? std::uint16_t(t.actions[a].frames - 1) : 0;
        clips.entries[a].flags = 0x0010;
        clips.entries[a].keys =
            last > 0 ? testkit::full_keys(t.actions[a].frames, {0, last}, {{0}, {float(last)}}) : testkit::one_key({0});
    }
    clips.entries[clips.per_bone + 1].flags = 0x0002;  // ARM in SWING: rotation y
    clips.entries[clips.per_bone + 1].keys = testkit::full_keys(10, {0, 9}, {{0}, {1.5707964f}});
    t.clips = clips;
    return character_testing::written_tree(t);
}

// An animator over `tree` whose node entities are spawned in `world`.
Animator animator_for(World& world, std::shared_ptr<const formats::Atree> tree) {
    Animator a;
    auto names = std::make_shared<NodeNames>();
    for (std::size_t i = 0; i < tree->nodes.size(); ++i) {
        const formats::SkeletonNode& n = tree->nodes[i];
        a.nodes.push_back(world.spawn(Transform{}, GlobalTransform{}));
        a.rest.emplace_back(n.offset[0], n.offset[1], n.offset[2]);
        a.clip_bones.push_back(tree->clip_bone(i));
        names->emplace_back(n.name, n.parent >= 0 ? std::optional<std::size_t>(std::size_t(n.parent)) : std::nullopt);
    }
    a.clips = std::move(tree);
    a.names = std::move(names);
    a.play(0);
    return a;
}

struct Headless {
    App app;
    ManualClock* clock = nullptr;
    Entity root;

    explicit Headless(bool lockstep = false) {
        app.add_plugin(CharacterPlugin{});
        app.world().resource_mut<FixedTime>().set_timestep_seconds(1.0 / 30.0);
        if (lockstep) app.world().insert_resource(online::Lockstep{.running = true});
        clock = &app.use_manual_clock();
        app.update();  // the first frame has no time step
        root = app.world().spawn(animator_for(app.world(), clip_tree()));
    }
    Animator& animator() { return *app.world().get_mut<Animator>(root); }
    const Transform& node(std::size_t i) {
        return *app.world().get<Transform>(app.world().get<Animator>(root)->nodes[i]);
    }
    void frame(double seconds) {
        clock->advance(std::chrono::nanoseconds(std::int64_t(std::llround(seconds * 1e9))));
        app.update();
    }
};

}  // namespace

TEST(ClipClock, AdvanceWrapAndStop) {
    struct Case {
        const char* what;
        std::uint16_t frames, rate;
        bool loops;
        float start, dt, want;
    };
    const Case cases[] = {
        {"rate 0: 30 frames a second", 100, 0, false, 0, 0.5f, 15.0f},
        {"rate 30: 30 frames a second", 100, 30, false, 0, 0.5f, 15.0f},
        {"rate 60: 15 frames a second", 100, 60, false, 0, 0.5f, 7.5f},
        {"rate 15: 60 frames a second", 100, 15, false, 0, 0.5f, 30.0f},
        {"loop of 10 wraps at 10", 10, 0, true, 9.9f, 0.01f, 0.2f},
        {"loop of 10 runs past its last frame", 10, 0, true, 9.5f, 0.01f, 9.8f},
        {"rate 60 loop of 10 wraps at 9.5", 10, 60, true, 9.4f, 0.02f, 0.2f},
        {"loop of 1 frame wraps at 1", 1, 0, true, 0.9f, 0.01f, 0.2f},
        {"no loop stops at frames - 0.5", 10, 0, false, 9.0f, 1.0f, 9.5f},
        {"no frames keeps 0", 0, 0, true, 3.0f, 1.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        formats::Action act;
        act.frames = c.frames;
        act.rate = c.rate;
        act.flags = c.loops ? 1 : 0;
        Animator a;
        a.time = c.start;
        advance_clip(a, act, c.dt);
        EXPECT_NEAR(a.time, c.want, 1e-4f);
    }
    formats::Action ten;
    ten.frames = 10;
    EXPECT_FLOAT_EQ(clip_end(ten), 9.5f);
    EXPECT_FLOAT_EQ(loop_length(ten), 10.0f);
    ten.rate = 60;
    EXPECT_FLOAT_EQ(loop_length(ten), 9.5f);
}

TEST(AnimatorOps, ClipChoices) {
    World world;
    const auto tree = clip_tree();
    enum class Op { Play, PlayBlended, SetClip };
    struct Case {
        const char* what;
        std::size_t start_clip;
        Blend::State start_blend;
        Op op;
        std::size_t index;
        const char* name;
        float arg;  // blend seconds or time
        bool want_result;
        std::size_t want_clip;
        float want_time;
        Blend::State want_blend;
    };
    using S = Blend::State;
    const Case cases[] = {
        {"play restarts the same clip", 0, S::None, Op::Play, 0, "", 0, true, 0, 0, S::None},
        {"play keeps a running blend", 0, S::Active, Op::Play, 1, "", 0, true, 1, 0, S::Active},
        {"play clamps to the last action", 0, S::None, Op::Play, 1000, "", 0, true, 5, 0, S::None},
        {"play_blended on the playing clip changes nothing", 1, S::None, Op::PlayBlended, 0, "SWING", 0.3f, true, 1, 4,
         S::None},
        {"play_blended is case-sensitive", 0, S::None, Op::PlayBlended, 0, "swing", 0.3f, false, 0, 4, S::None},
        {"play_blended asks for a cross-fade", 0, S::None, Op::PlayBlended, 0, "SWING", 0.3f, true, 1, 0, S::Pending},
        {"play_blended with 0 keeps a running blend", 0, S::Active, Op::PlayBlended, 0, "RUN", 0, true, 5, 0,
         S::Active},
        {"set_clip cancels a pending blend", 0, S::Pending, Op::SetClip, 2, "", 7.5f, true, 2, 7.5f, S::None},
        {"set_clip cancels an active blend", 0, S::Active, Op::SetClip, 99, "", 1, true, 5, 1, S::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Animator a = animator_for(world, tree);
        a.play(c.start_clip);
        a.time = 4;
        a.blend.state = c.start_blend;
        a.blend.duration = 1;
        if (c.start_blend == S::Active) a.blend.from.assign(a.nodes.size(), Transform{});
        bool result = true;
        switch (c.op) {
            case Op::Play: a.play(c.index); break;
            case Op::PlayBlended: result = a.play_blended(c.name, c.arg); break;
            case Op::SetClip: a.set_clip(c.index, c.arg); break;
        }
        EXPECT_EQ(result, c.want_result);
        EXPECT_EQ(a.clip, c.want_clip);
        EXPECT_FLOAT_EQ(a.time, c.want_time);
        EXPECT_EQ(a.blend.state, c.want_blend);
        ASSERT_TRUE(a.tracks);
        EXPECT_EQ(a.tracks->size(), a.nodes.size());
    }

    Animator none;
    none.clips = std::make_shared<const formats::Atree>();
    none.play(7);
    EXPECT_EQ(none.clip, 0u);
    EXPECT_TRUE(none.finished());
}

TEST(AnimatorOps, DecodedClipsAreShared) {
    World world;
    const auto tree = clip_tree();
    Animator a = animator_for(world, tree);
    Animator b = animator_for(world, tree);
    // Copies of one model share its cache: a clip is decoded once, and
    // starting it again hands out the same tracks.
    b.track_cache = a.track_cache;
    a.play(1);
    const auto swing = a.tracks;
    ASSERT_TRUE(swing);
    ASSERT_TRUE(a.track(1));  // the arm moves in SWING
    a.play(0);
    a.play(1);
    b.play(1);
    EXPECT_EQ(a.tracks, swing);
    EXPECT_EQ(b.tracks, swing);
    // Another tree (or bone map) gets a cache of its own; the shared one stays.
    b.clips = clip_tree();
    b.play(1);
    EXPECT_NE(b.tracks, swing);
    EXPECT_NE(b.track_cache, a.track_cache);
    ASSERT_TRUE(b.track(1));
    EXPECT_EQ(b.track(1)->keys, a.track(1)->keys);
    a.play(1);
    EXPECT_EQ(a.tracks, swing);
    // Without clips every node rests.
    Animator bare;
    bare.clip_bones = {0u, 1u};
    bare.play(0);
    EXPECT_FALSE(bare.track(0));
    EXPECT_FALSE(bare.track(1));
}

TEST(AnimatorOps, Finished) {
    World world;
    Animator a = animator_for(world, clip_tree());
    a.set_clip(1, 9.4f);
    EXPECT_FALSE(a.finished());
    a.time = 9.5f;
    EXPECT_TRUE(a.finished());
    a.set_clip(0, 1000.0f);
    EXPECT_FALSE(a.finished());  // a looping clip never finishes
    a.clip = 77;
    EXPECT_TRUE(a.finished());
}

TEST(AnimatorOps, HandTable) {
    World world;
    // Nodes: 0 ARM, 1 RIGHTHAN (child of 0), 2 LEFTHAND (child of 0), 3 R_WRIST (root), 4 L_WRIST (child of 3).
    Animator a;
    auto names = std::make_shared<NodeNames>(
        NodeNames{{"ARM", std::nullopt}, {"RIGHTHAN", 0}, {"LEFTHAND", 0}, {"R_WRIST", std::nullopt}, {"L_WRIST", 3}});
    for (std::size_t i = 0; i < names->size(); ++i) a.nodes.push_back(world.spawn_empty());
    a.names = names;
    const auto& n = a.nodes;
    using Pairs = std::vector<std::pair<Entity, Entity>>;
    struct Case {
        const char* code;
        Pairs want;
    };
    const Case cases[] = {
        {"DWF", {{n[0], n[1]}, {n[0], n[2]}}},
        {"SUM", {{n[3], n[3]}, {n[3], n[4]}}},  // a hand without parent pairs with itself
        {"dwf", {{n[3], n[3]}, {n[0], n[2]}}},  // right: no exact match; left: any case
        {"JES", {{n[0], n[2]}}},                // RHEND is missing
        {"XYZ", {{n[3], n[3]}, {n[3], n[4]}}},
        {"DWFDWFDWFDWFDWFD", {{n[3], n[3]}, {n[3], n[4]}}},  // longer than 15 bytes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(a.first_person_arms(c.code), c.want);
    }
    EXPECT_EQ(a.node("LEFTHAND"), 2u);
    EXPECT_EQ(a.node("lefthand"), std::nullopt);
}

TEST(Posing, SamplesTracksAndLiftsRoots) {
    Headless h;
    h.animator().lift = 2.0f;
    h.frame(5.0 / 30.0);  // 5 frames into WALK
    EXPECT_NEAR(h.animator().time, 5.0f, 1e-4f);
    EXPECT_NEAR(h.node(0).translation.x, 5.0f, 1e-4f);
    EXPECT_NEAR(h.node(0).translation.y, 3.0f, 1e-6f);  // rest 1 + lift 2
    EXPECT_FLOAT_EQ(h.node(1).translation.x, 0.5f);     // children are not lifted
    EXPECT_FLOAT_EQ(h.node(1).translation.y, 0.0f);

    h.animator().set_clip(1, 9.0f);
    h.frame(0.0);
    const glm::quat r = h.node(1).rotation;
    // A quarter turn: the rotated x axis lies in the xz plane, off x.
    const glm::vec3 x = r * glm::vec3(1, 0, 0);
    EXPECT_NEAR(std::abs(x.z), 1.0f, 1e-5f);
    EXPECT_NEAR(glm::length(glm::vec4(r.x, r.y, r.z, r.w)), 1.0f, 1e-6f);

    // A clip that does not loop holds its last frame.
    h.frame(1.0);
    EXPECT_FLOAT_EQ(h.animator().time, 9.5f);
    EXPECT_NEAR(h.node(0).translation.x, 9.0f, 1e-4f);
}

TEST(Posing, SkipsWhatItMustNotTouch) {
    Headless h;
    World& w = h.app.world();
    // A node without a Transform is skipped; the others are still posed.
    w.remove<Transform>(h.animator().nodes[1]);
    h.frame(3.0 / 30.0);
    EXPECT_NEAR(h.node(0).translation.x, 3.0f, 1e-4f);
    EXPECT_FALSE(w.has<Transform>(h.animator().nodes[0 + 1]));

    // Held: clock, pose and blend stay exactly.
    h.animator().held = true;
    h.animator().blend.state = Blend::State::Pending;
    h.animator().blend.duration = 1;
    h.frame(3.0 / 30.0);
    EXPECT_NEAR(h.animator().time, 3.0f, 1e-4f);
    EXPECT_EQ(h.animator().blend.state, Blend::State::Pending);

    // A clip index past the actions leaves the character untouched.
    h.animator().held = false;
    h.animator().clip = 50;
    const Transform before = h.node(0);
    h.frame(3.0 / 30.0);
    EXPECT_EQ(h.node(0).translation, before.translation);
    EXPECT_FLOAT_EQ(h.animator().time, 3.0f);
}

TEST(Posing, MarksOnlyTheNodesItMoves) {
    Headless h;
    World& w = h.app.world();
    auto placed_at = [&](Entity e) {
        const auto* s = w.find_storage<Transform>();
        return s->changed[s->slot(e.index)];
    };
    const Entity root = h.animator().nodes[0], arm = h.animator().nodes[1];
    h.frame(1.0 / 30.0);
    const engine::Tick root_at = placed_at(root), arm_at = placed_at(arm);
    const Transform rest = h.node(1);
    // WALK moves ROOT every frame; ARM has no track in it and stays as it stood.
    h.frame(1.0 / 30.0);
    EXPECT_GT(placed_at(root), root_at);
    EXPECT_EQ(placed_at(arm), arm_at);
    // Moved by someone else, a resting node is posed back, and marked.
    w.get_mut<Transform>(arm)->translation.z += 7.0f;
    const engine::Tick moved_at = placed_at(arm);
    h.frame(1.0 / 30.0);
    EXPECT_EQ(h.node(1).translation, rest.translation);
    EXPECT_GT(placed_at(arm), moved_at);
}

TEST(Posing, CopiesOfOneModelPoseAsEachWouldAlone) {
    // Copies that share their decoded clips: two on one clock, others on
    // another clock, in another clip or before the first key. Sampling is
    // shared between copies on one clip and clock; each must stand bit for
    // bit as it stands alone.
    struct Copy {
        std::size_t clip;
        float time;
    };
    const Copy copies[] = {{1, 3.0f}, {1, 3.0f}, {1, 5.5f}, {0, 3.0f}, {1, 3.0f}, {5, 5.5f}, {1, -2.0f}};
    auto bits = [](const Transform& t) { return std::bit_cast<std::array<std::uint32_t, 10>>(t); };
    Headless crowd;
    World& w = crowd.app.world();
    const auto tree = w.get<Animator>(crowd.root)->clips;
    const auto cache = w.get<Animator>(crowd.root)->track_cache;
    std::vector<Entity> roots;
    for (const Copy& c : copies) {
        Animator a = animator_for(w, tree);
        a.track_cache = cache;
        a.set_clip(c.clip, c.time);
        roots.push_back(w.spawn(std::move(a)));
    }
    crowd.frame(0.0);
    ASSERT_EQ(w.get<Animator>(roots[0])->tracks, w.get<Animator>(roots[1])->tracks);
    for (std::size_t k = 0; k < roots.size(); ++k) {
        SCOPED_TRACE(k);
        Headless alone;
        alone.animator().set_clip(copies[k].clip, copies[k].time);
        alone.frame(0.0);
        const Animator& a = *w.get<Animator>(roots[k]);
        for (std::size_t i = 0; i < a.nodes.size(); ++i)
            EXPECT_EQ(bits(*w.get<Transform>(a.nodes[i])), bits(alone.node(i))) << "node " << i;
    }
}

TEST(Posing, CrossFadeOfflineEndsOnTheFifteenthFrame) {
    Headless h;
    h.animator().set_clip(0, 8.0f);  // ROOT at x = 8
    h.frame(0.0);
    ASSERT_NEAR(h.node(0).translation.x, 8.0f, 1e-4f);
    ASSERT_TRUE(h.animator().play_blended("SWING", 0.25f));
    for (int f = 1; f <= 15; ++f) {
        h.frame(1.0 / 60.0);
        const float weight = std::max(1.0f - float(f) / 15.0f, 0.0f);
        const float clip_x = h.animator().time;  // ROOT follows the clock in SWING too
        SCOPED_TRACE(f);
        EXPECT_NEAR(h.node(0).translation.x, clip_x * (1 - weight) + 8.0f * weight, 2e-3f);
        EXPECT_EQ(h.animator().blend.state, f < 15 ? Blend::State::Active : Blend::State::None);
    }
}

TEST(Posing, LockstepAdvancesInTheTick) {
    Headless h(true);
    h.animator().set_clip(1, 0.0f);  // SWING: rate 60, 0.5 frames a tick
    ASSERT_TRUE(h.animator().play_blended("RUN", 1.0f));
    h.frame(0.0);
    EXPECT_EQ(h.animator().blend.state, Blend::State::Active);
    // Three ticks in one long frame: the frame itself adds nothing.
    h.frame(3.0 / 30.0 + 0.001);
    EXPECT_NEAR(h.animator().time, 3.0f, 1e-4f);
    EXPECT_NEAR(h.animator().blend.elapsed, 0.1f, 1e-5f);
    // No tick in a short frame: nothing moves.
    h.frame(0.01);
    EXPECT_NEAR(h.animator().time, 3.0f, 1e-4f);
    EXPECT_NEAR(h.animator().blend.elapsed, 0.1f, 1e-5f);

    h.animator().held = true;
    h.frame(2.0 / 30.0);
    EXPECT_NEAR(h.animator().time, 3.0f, 1e-4f);
}

TEST(Flipbooks, FrameChoice) {
    struct Case {
        const char* what;
        std::uint16_t clip_frames;
        bool backwards;
        std::size_t entry_frames;
        std::uint16_t start;
        float clock;
        std::optional<std::size_t> want;
    };
    const Case cases[] = {
        {"one frame shows whatever the clock", 20, false, 1, 10, 99.0f, 0},
        {"12.4 rounds to 12", 20, false, 4, 10, 12.4f, 2},
        {"9.6 rounds to 10", 20, false, 4, 10, 9.6f, 0},
        {"past the entry: nothing", 20, false, 4, 10, 14.0f, std::nullopt},
        {"before the entry: nothing", 20, false, 4, 10, 3.0f, std::nullopt},
        {"clamped to the last frame", 20, false, 12, 10, 50.0f, 9},
        {"backwards counts down", 20, true, 5, 10, 5.0f, 4},
        {"NaN is frame 0", 20, false, 3, 0, std::nanf(""), 0},
        {"no frames in the clip", 0, false, 3, 0, 5.0f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        formats::Action act;
        act.frames = c.clip_frames;
        act.extra[2] = c.backwards ? 1 : 0;
        FlipbookAction entry;
        entry.start = c.start;
        entry.frames.resize(c.entry_frames);
        EXPECT_EQ(flipbook_frame(act, entry, rounded_frame(c.clock)), c.want);
    }
}

TEST(Flipbooks, SlotsFollowTheFrame) {
    Headless h;
    World& w = h.app.world();
    Assets<Mesh> meshes;
    std::vector<Handle<Mesh>> m;
    for (int i = 0; i < 4; ++i) m.push_back(meshes.add(Mesh{}));
    // WALK: frames 0..2 from frame 2 on, the middle one with two parts; every other action: nothing.
    auto entries = std::make_shared<FlipbookActions>(6);
    (*entries)[0].start = 2;
    (*entries)[0].frames = {{{m[0], {}}}, {{m[1], {}}, {m[2], {}}}, {{m[3], {}}}};
    Flipbook book;
    book.entries = entries;
    for (int k = 0; k < 2; ++k) {
        book.entities.push_back(w.spawn(Mesh3d{m[0]}, MeshMaterialL{}, Visibility::Hidden));
    }
    h.animator().flipbooks.emplace_back(0, book);
    const Entity s0 = book.entities[0], s1 = book.entities[1];

    struct Step {
        double seconds;
        std::optional<std::size_t> mesh0;  // none: hidden
        std::optional<std::size_t> mesh1;
    };
    const Step steps[] = {
        {1.0 / 30.0, std::nullopt, std::nullopt},  // frame 1: before the entry
        {1.0 / 30.0, 0, std::nullopt},             // frame 2
        {1.0 / 30.0, 1, 2},                        // frame 3: both slots
        {1.0 / 30.0, 3, std::nullopt},             // frame 4
        {2.0 / 30.0, std::nullopt, std::nullopt},  // frame 6: past it
    };
    for (const Step& s : steps) {
        h.frame(s.seconds);
        SCOPED_TRACE(h.animator().time);
        for (auto [slot, want] : {std::pair{s0, s.mesh0}, std::pair{s1, s.mesh1}}) {
            EXPECT_EQ(*w.get<Visibility>(slot), want ? Visibility::Inherited : Visibility::Hidden);
            if (want) {
                EXPECT_EQ(w.get<Mesh3d>(slot)->mesh, m[*want]);
            }
        }
    }

    // The same frame again leaves the slots untouched.
    h.animator().set_clip(0, 3.0f);
    h.frame(0.0);
    bool changed = true;
    h.app.add_systems(PostUpdate,
                      system("watch", [&, s0](World& world) { changed = world.is_changed<Visibility>(s0); }));
    h.animator().time = 3.1f;
    h.frame(0.0);
    h.frame(0.0);
    EXPECT_FALSE(changed);
}

TEST(Posing, TheHeroTickSeesTheAdvancedClock) {
    App app;
    float seen = -1.0f;
    // Registered first, so only the ordering puts it after the clock advance.
    app.add_systems(FixedUpdate, system("hero tick", [&](World& w) {
                                     w.query<const Animator>().each([&](const Animator& a) { seen = a.time; });
                                 }).in_set(player::PlayerTick));
    app.add_plugin(CharacterPlugin{});
    app.world().resource_mut<FixedTime>().set_timestep_seconds(1.0 / 30.0);
    app.world().insert_resource(online::Lockstep{.running = true});
    auto& clock = app.use_manual_clock();
    app.update();
    app.world().spawn(animator_for(app.world(), clip_tree()));
    clock.advance(std::chrono::milliseconds(34));
    app.update();
    EXPECT_NEAR(seen, 1.0f, 1e-5f);
}
