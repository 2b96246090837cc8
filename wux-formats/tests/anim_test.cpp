/*
 * Tests the reading of animation files, the decoding of their key tracks, and the sampling of
 * poses and rotation matrices. The file tests describe trees with small spec helpers, turn them
 * into bytes with write_anim and compare what the parser gives back. The error tests overwrite
 * single words of a valid file at offsets worked out by hand, so those offsets must follow the
 * layout the writer produces. The sampling tests build their keys directly and need no file.
 */
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>

#include "formats/models/anim.hpp"
#include "testkit/anim_writer.hpp"
#include "testkit/byte_writer.hpp"

using namespace wux;
using namespace wux::formats;
using namespace wux::testkit;

namespace {

using V3 = std::array<float, 3>;

// Overwrites four bytes in place, lowest byte first. The buffer never grows, so at + 3 must lie
// inside it.
void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = std::uint8_t(v >> (8 * i));
}

AnimNodeSpec node(std::string name, std::uint16_t raw_kind, std::int32_t parent, NodeRef ref = NodeRef::Raw,
                  std::int32_t data = 0) {
    AnimNodeSpec n;
    n.name = std::move(name);
    n.raw_kind = raw_kind;
    n.parent = parent;
    n.ref = ref;
    n.data = data;
    return n;
}

AnimActionSpec action(std::string name, std::uint16_t frames) {
    AnimActionSpec a;
    a.name = std::move(name);
    a.frames = frames;
    return a;
}

ClipEntrySpec entry(std::uint16_t flags, std::vector<std::uint8_t> keys) {
    ClipEntrySpec e;
    e.flags = flags;
    e.keys = std::move(keys);
    return e;
}

// The defaults are what a decoded key holds for channels its track doesn't carry: zero rotation
// and translation, unit scale. A test therefore spells out only the channels it sets.
Pose pose(V3 r, V3 t = {0, 0, 0}, V3 s = {1, 1, 1}) { return {r, t, s}; }

// A delta table maps a key byte to a step. With scale 0.5, byte 4 stands for a step of 2.
std::array<float, 256> table(float scale) {
    std::array<float, 256> t;
    for (int i = 0; i < 256; ++i) t[i] = float(i) * scale;
    return t;
}

// The first tree's file offset when the file has one tree and no texture modifiers.
constexpr std::uint32_t kT = 16 + 36;

}  // namespace

TEST(AnimFile, RoundTrip) {
    TreeSpec a;
    a.name = "hero";
    // The position in this list is the node number the checks below use. Each special case has its
    // own node: 5 and 9 have particle records that must be dropped, 7 a texture-modifier value
    // that must give no link, and 8 an empty name.
    a.nodes = {node("root", 0, -1),
               node("hip", 1, 0, NodeRef::ClipBone, 1),
               node("flip", 2, 1, NodeRef::Flipbook, 2),
               node("tm", 3, 0, NodeRef::TexMod, 2),
               node("ps", 4, 0, NodeRef::Particle, 0),
               node("ps_low", 4, 0, NodeRef::Particle, 1),
               node("odd", 7, 0),
               node("tm_bad", 3, 0, NodeRef::Raw, 5),
               node("", 0, 0),
               node("ps_out", 4, 0, NodeRef::Raw, 100000)};
    a.nodes[0].offset = {1, 2, 3};
    a.nodes[0].model_flags = 1;
    a.nodes[0].flags = 0x800040;
    a.nodes[4].particle_position = V3{4, 5, 6};
    a.actions = {action("walk", 40), action("idle", 1)};
    a.actions[0].rate = 30;
    a.actions[0].flags = 1;
    a.actions[0].extra = {1, 2, 3};
    a.actions[0].value = 99;
    ClipSpec clips;
    clips.per_bone = 2;
    clips.bones = 2;
    clips.tables[0] = table(0.5f);
    // Entries run bone by bone, with one per action: entry = bone * per_bone + action. Bone 1 with
    // action 0 is thus entry 1 * 2 + 0 = 2, the delta track.
    clips.entries = {entry(0x0001, full_keys(40, {0, 20}, {{0.25f}, {0.5f}})), entry(0x4010, one_key({7})),
                     entry(0x2001, delta_keys(40, {0, 10}, {1}, {{4}})), entry(0, {})};
    a.clips = clips;
    a.flipbook = std::vector<FlipEntrySpec>{{"f0", 1, 2}, {"f1", 3, 4}, {"f2", 5, 6}, {"f3", 7, 8}};
    a.flipbook_gap = 8;
    a.particles = {particle_words(1, "spark"), particle_words(2, "dull", 0xFF)};

    TreeSpec b;
    // Longer than the name field can give back: only the 30 letters before "cut" are expected
    // after parsing.
    b.name = std::string(30, 'p') + "cut";
    b.nodes = {node("prop", 3, -1, NodeRef::TexMod, 0)};
    b.action_table = false;  // no data base: no texture-modifier links

    AnimSpec s;
    s.trees = {a, b};
    s.texmods.resize(3);
    auto bytes = write_anim(s);
    auto r = AnimFile::parse(bytes);
    ASSERT_TRUE(r.ok()) << r.error().text();
    ASSERT_EQ(r->trees.size(), 2u);
    const Atree& t = r->trees[0];
    EXPECT_EQ(t.name, "hero");
    ASSERT_EQ(t.nodes.size(), 10u);
    EXPECT_EQ(t.nodes[0].offset, (V3{1, 2, 3}));
    EXPECT_EQ(t.nodes[0].flags, 0x800040u);
    EXPECT_EQ(t.nodes[0].parent, -1);
    EXPECT_FALSE(t.nodes[0].has_model());  // model flag bit 0
    EXPECT_TRUE(t.nodes[1].has_model());
    EXPECT_FALSE(t.nodes[8].has_model());  // empty name
    const NodeKind kinds[] = {NodeKind::Plain,   NodeKind::Bone,    NodeKind::Flipbook, NodeKind::Special,
                              NodeKind::Special, NodeKind::Special, NodeKind::Special,  NodeKind::Special};
    // Only the first eight nodes are compared. Raw kinds 3, 4 and 7 all come back as Special,
    // which is why the raw number is checked separately for node 6.
    for (std::size_t i = 0; i < std::size(kinds); ++i) EXPECT_EQ(t.nodes[i].kind, kinds[i]) << i;
    EXPECT_EQ(t.nodes[6].raw_kind, 7);
    EXPECT_EQ(t.nodes[4].name, "ps");  // the position lies after the name's NUL

    ASSERT_EQ(t.actions.size(), 2u);
    EXPECT_EQ(t.actions[0], (Action{"walk", 40, 30, 1, {1, 2, 3}, 99}));
    EXPECT_EQ(t.actions[1].frames, 1);

    ASSERT_TRUE(t.clips);
    EXPECT_EQ(t.clips->bones, 2u);
    EXPECT_EQ(t.clips->per_bone, 2u);
    EXPECT_TRUE(t.clips->tables[0] && !t.clips->tables[1] && !t.clips->tables[2]);
    // The argument is a node number and the result a bone number. They are both 1 here only
    // because node 1 was given clip bone 1.
    EXPECT_EQ(t.clip_bone(1), 1u);
    EXPECT_EQ(t.clip_bone(0), std::nullopt);   // not a bone
    EXPECT_EQ(t.clip_bone(99), std::nullopt);  // no such node

    ASSERT_EQ(t.flipbook.size(), 4u);
    // The 8-byte flip-book header plus the 8-byte gap set above.
    EXPECT_EQ(t.flipbook_base, 16u);
    EXPECT_EQ(t.flipbook[3], (FlipbookEntry{"f3", 7, 8}));
    // data = base + 80 with action 1: entry 3.
    ASSERT_NE(t.flipbook_entry(2, 1), nullptr);
    EXPECT_EQ(t.flipbook_entry(2, 1)->name, "f3");
    // Node 2 starts at entry 2, so action 2 asks for entry 4 of a table that ends at 3.
    EXPECT_EQ(t.flipbook_entry(2, 2), nullptr);
    EXPECT_EQ(t.flipbook_entry(1, 0), nullptr);  // not a flip-book node

    // Node 5's record has a first word below 0x100 and node 9's lies past the end.
    ASSERT_EQ(t.particles.size(), 1u);
    EXPECT_EQ(t.particles[0].node, 4u);
    EXPECT_EQ(t.particles[0].position, (V3{4, 5, 6}));
    EXPECT_EQ(t.particles[0].record.texture(), "spark");
    EXPECT_EQ(t.particles[0].record.words, particle_words(1, "spark"));
    // Node 3 alone is linked. Node 7 has the same raw kind, but its raw value 5 leads to no
    // modifier.
    EXPECT_EQ(t.texmod_nodes, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{3, 2}}));

    EXPECT_EQ(t.node_index("hip"), 1u);
    // Names are matched with their case.
    EXPECT_EQ(t.node_index("HIP"), std::nullopt);

    // Tracks by bone and action.
    auto full = t.track(0, 0);
    // A track call has three outcomes: an error, success with a track, and success with nothing.
    // Both layers are checked before the keys are read.
    ASSERT_TRUE(full.ok() && *full);
    EXPECT_EQ((*full)->keys, (std::vector<Key>{{0, pose({0.25f, 0, 0})}, {20, pose({0.5f, 0, 0})}}));
    auto one = t.track(0, 1);
    ASSERT_TRUE(one.ok() && *one);
    EXPECT_EQ((*one)->keys, (std::vector<Key>{{0, pose({0, 0, 0}, {7, 0, 0})}}));
    auto delta = t.track(1, 0);
    ASSERT_TRUE(delta.ok() && *delta);
    // The second key adds to the first: byte 4 is a step of 2 in the 0.5 table, so 1 becomes 3.
    EXPECT_EQ((*delta)->keys, (std::vector<Key>{{0, pose({1, 0, 0})}, {10, pose({3, 0, 0})}}));
    EXPECT_FALSE(*t.track(1, 1));  // no channels
    EXPECT_FALSE(*t.track(2, 0));  // past the table
    // Cut to 32 bits this action number would be 0 and would find bone 0's first track, so it must
    // be compared at full width.
    EXPECT_FALSE(*t.track(0, 1ull << 40));

    const Atree& p = r->trees[1];
    EXPECT_EQ(p.name, std::string(30, 'p'));
    EXPECT_TRUE(p.actions.empty() && !p.clips && p.flipbook.empty() && p.texmod_nodes.empty());
    // A tree without clips answers with no track, not with an error.
    EXPECT_FALSE(*p.track(0, 0));
}

TEST(AnimFile, ParseErrors) {
    TreeSpec t;
    t.nodes = {node("a", 0, -1), node("b", 0, 0)};
    t.actions = {action("x", 5)};
    ClipSpec c;
    c.per_bone = 1;
    c.bones = 1;
    c.tables[1] = table(1);
    c.entries = {entry(0x10, full_keys(5, {0}, {{1}}))};
    t.clips = c;
    t.flipbook = std::vector<FlipEntrySpec>{{"f", 1, 1}};
    AnimSpec s;
    s.trees = {t};
    const auto base = write_anim(s);
    ASSERT_TRUE(AnimFile::parse(base).ok());
    const std::uint64_t len = base.size();
    // The parts follow one another: a 56-byte tree header at 52, two 60-byte nodes at 108, one
    // 48-byte action at 228 and the clip block at 276. Its 28-byte header puts the key table at
    // 304 and the delta table at 312. Changing the spec above moves all that comes after the
    // change.
    const std::uint32_t nodes = kT + 56, actions = nodes + 120, clip = actions + 48;
    const std::uint32_t key_table = clip + 28, delta = key_table + 8;
    const std::uint32_t flip = delta + 1024 + 4 + 4;  // delta table, bitmap, one key

    ByteWriter empty;
    // Just the 16-byte header, with the directory offset pointing at the end of the file. No trees
    // is a valid file.
    empty.le16(0).le16(0).le32(16).le32(0).le32(0);
    EXPECT_TRUE(AnimFile::parse(empty.bytes)->trees.empty());

    // One edit to a copy of the valid file and the exact error it must cause, including the byte
    // range that was needed.
    struct Case {
        const char* name;
        std::function<void(std::vector<std::uint8_t>&)> edit;
        AnimError want;
    };
    // The ranges come from record sizes: 1000 nodes of 60 bytes need 60000, 1000 actions of 48
    // need 48000, 1000 key entries of 8 need 8000. In the wrapping case both counts are
    // 0xFFFFFFFF, and their product times 8 doesn't fit in 64 bits, so the end must stop at the
    // largest value instead of coming round to a small one. A parent must come earlier in the
    // list, so a node's own number fails as well as a later one.
    const std::vector<Case> cases = {
        {"15 bytes", [](auto& b) { b.resize(15); }, Truncated{0, 16}},
        {"directory past end", [&](auto& b) { put32(b, 4, std::uint32_t(len - 10)); }, Truncated{len - 10, len + 26}},
        {"tree past end", [&](auto& b) { put32(b, 16 + 32, std::uint32_t(len - 20)); }, Truncated{len - 20, len + 36}},
        {"node table", [&](auto& b) { put32(b, kT + 16, 1000); }, Truncated{nodes, nodes + 60000}},
        {"action table", [&](auto& b) { put32(b, kT + 20, 1000); }, Truncated{actions, actions + 48000}},
        {"key table", [&](auto& b) { put32(b, clip + 24, 1000); }, Truncated{key_table, key_table + 8000}},
        {"key table wraps", [&](auto& b) { put32(b, clip + 24, 0xFFFFFFFF), put32(b, clip + 20, 0xFFFFFFFF); },
         Truncated{key_table, ~0ull}},
        {"delta table", [&](auto& b) { put32(b, clip + 4, std::uint32_t(len - clip - 1000)); },
         Truncated{len - 1000, len + 24}},
        {"flip-book header", [&](auto& b) { put32(b, kT + 8, std::uint32_t(len - kT - 4)); },
         Truncated{len - 4, len + 4}},
        {"flip-book entries", [&](auto& b) { put32(b, flip + 4, 2); }, Truncated{flip + 8, flip + 88}},
        {"own parent", [&](auto& b) { put32(b, nodes + 60 + 56, 1); }, AnimError::bad_parent(1, 1)},
        {"later parent", [&](auto& b) { put32(b, nodes + 56, 1); }, AnimError::bad_parent(0, 1)},
    };
    for (const Case& k : cases) {
        // Each case starts from a fresh copy, so edits don't add up.
        auto bytes = base;
        k.edit(bytes);
        auto r = AnimFile::parse(bytes);
        ASSERT_FALSE(r.ok()) << k.name;
        EXPECT_EQ(r.error(), k.want) << k.name << ": " << r.error().text();
    }
    auto bytes = base;
    put32(bytes, nodes + 60 + 56, 1);
    EXPECT_EQ(AnimFile::parse(bytes).error().text(), "node 1 has parent 1, which isn't an earlier node");

    // No bones: no clips, even with the key table pointing past the end.
    bytes = base;
    // The word at 24 is the bone count and the one at 16 the key table's offset. With a count of
    // zero the offset must not be followed.
    put32(bytes, clip + 24, 0);
    put32(bytes, clip + 16, 0x7FFFFFFF);
    auto r = AnimFile::parse(bytes);
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(r->trees[0].clips);
}

TEST(AnimFile, Tracks) {
    // An empty error with empty keys means that the call succeeds and yields no track.
    struct Case {
        const char* name;
        ClipEntrySpec e;
        std::uint16_t frames;
        std::vector<Key> want;
        std::string error;
        bool rotation_table = true;
    };
    // Flags 0x0013 select rotation x, rotation y and translation x. The entry's own channel count
    // is set to 2 to contradict them.
    ClipEntrySpec wrong_count = entry(0x0013, full_keys(5, {0}, {{1, 2, 3}}));
    wrong_count.channels = 2;
    ClipEntrySpec past = entry(0x0001, full_keys(5, {0}, {{1}}));
    // The key data is 8 bytes long, one bitmap word and one float, so 9 is the first offset past
    // its end.
    past.offset = 9;
    ClipEntrySpec at_end = entry(0x4001, {});
    // Offset 0 equals the size of the empty data. That isn't past the end, so the failure must
    // come later, when the single key is read.
    at_end.offset = 0;
    // The low hex digit of the flags selects rotation axes, the next translation and the third
    // scale; 0x2000 marks delta keys and 0x4000 a single key without a bitmap. A bitmap takes one
    // 32-bit word for every 32 frames begun: 33 frames need two, and the cut case needs four words
    // for 100 frames but has only 8 bytes of data. A bit at or past the frame count gives no key,
    // and a bitmap with no bit set gives one key at frame 0.
    const std::vector<Case> cases = {
        {"rot x, rot y, trans x",
         entry(0x0013, full_keys(10, {0, 5, 9}, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}})),
         10,
         {{0, pose({1, 2, 0}, {3, 0, 0})}, {5, pose({4, 5, 0}, {6, 0, 0})}, {9, pose({7, 8, 0}, {9, 0, 0})}},
         ""},
        {"every channel",
         entry(0x0777, full_keys(1, {0}, {{1, 2, 3, 4, 5, 6, 7, 8, 9}})),
         1,
         {{0, pose({1, 2, 3}, {4, 5, 6}, {7, 8, 9})}},
         ""},
        {"channel count disagrees", wrong_count, 5, {}, "flags 0x0013 name 3 channels, entry says 2"},
        {"one key whatever the frames",
         entry(0x4700, one_key({2, 3, 4})),
         500,
         {{0, pose({0, 0, 0}, {0, 0, 0}, {2, 3, 4})}},
         ""},
        {"33 frames: two bitmap words",
         entry(0x0004, full_keys(33, {0, 32}, {{1}, {2}})),
         33,
         {{0, pose({0, 0, 1})}, {32, pose({0, 0, 2})}},
         ""},
        {"no bit set: one key at 0",
         entry(0x0020, full_keys(40, {}, {{5}})),
         40,
         {{0, pose({0, 0, 0}, {0, 5, 0})}},
         ""},
        {"bits past the frame count", entry(0x0001, full_keys(3, {1, 5}, {{1}, {2}})), 3, {{1, pose({1, 0, 0})}}, ""},
        {"delta keys",
         entry(0x2011, delta_keys(6, {0, 2, 4}, {1, 10}, {{2, 3}, {4, 0}})),
         6,
         {{0, pose({1, 0, 0}, {10, 0, 0})}, {2, pose({2, 0, 0}, {7, 0, 0})}, {4, pose({4, 0, 0}, {7, 0, 0})}},
         ""},
        {"delta without its table",
         entry(0x2100, delta_keys(4, {0, 1}, {1}, {{1}})),
         4,
         {},
         "delta keys without a delta table"},
        {"delta keys cut",
         entry(0x2011, delta_keys(6, {0, 2, 4}, {1, 10}, {{2, 3}, {4}})),
         6,
         {},
         "delta keys truncated"},
        {"full key cut", entry(0x0003, full_keys(6, {0, 2}, {{1, 2}, {3}})), 6, {}, "key data truncated"},
        {"first key cut", entry(0x0003, full_keys(6, {0}, {{1}})), 6, {}, "key data truncated"},
        {"bitmap cut", entry(0x0001, full_keys(1, {0}, {{1}})), 100, {}, "keyframe bitmap truncated"},
        {"offset past key data", past, 5, {}, "offset past key data"},
        {"offset at the end", at_end, 5, {}, "key data truncated"},
        {"no channels", entry(0x1000, {}), 5, {}, ""},
    };
    for (const Case& c : cases) {
        TreeSpec t;
        t.nodes = {node("b", 1, -1, NodeRef::ClipBone, 0)};
        t.actions = {action("a", c.frames)};
        ClipSpec clip;
        clip.per_bone = 1;
        clip.bones = 1;
        // Rotation steps use table 0 and translation steps table 1, so in the delta case bytes 2
        // and 3 turn (1, 10) into (2, 7), and bytes 4 and 0 then give (4, 7). Table 2 stays unset,
        // which is what makes scale deltas fail.
        clip.tables[0] = table(0.5f);
        clip.tables[1] = table(-1);
        clip.entries = {c.e};
        t.clips = clip;
        AnimSpec s;
        s.trees = {t};
        auto bytes = write_anim(s);
        auto f = AnimFile::parse(bytes);
        ASSERT_TRUE(f.ok()) << c.name;
        // The frame count that sizes the bitmap comes from the action here.
        auto r = f->trees[0].track(0, 0);
        if (!c.error.empty()) {
            ASSERT_FALSE(r.ok()) << c.name;
            EXPECT_EQ(r.error(), AnimError::bad_track(0, 0, c.error)) << c.name;
            EXPECT_EQ(r.error().text(), "track for bone 0, action 0: " + c.error);
            continue;
        }
        ASSERT_TRUE(r.ok()) << c.name << ": " << r.error().text();
        if (c.want.empty()) {
            EXPECT_FALSE(*r) << c.name;
            continue;
        }
        ASSERT_TRUE(*r) << c.name;
        EXPECT_EQ((*r)->keys, c.want) << c.name;
        EXPECT_EQ((*r)->flags, c.e.flags) << c.name;
        // The world file's clip blocks go through the same reader by offset.
        auto clips = anim::parse_clips(bytes, kT + 56 + 60 + 48);
        ASSERT_TRUE(clips.ok() && *clips) << c.name;
        // The block alone is given the frame count by its caller.
        EXPECT_EQ((*clips)->track(0, c.frames)->value().keys, c.want) << c.name;
    }
}

TEST(AnimFile, ClipsAlone) {
    ByteWriter none;  // bones 0: no clips
    // A whole 28-byte clip header with four entries per bone but no bones.
    none.zeros(8).le32(0).le32(0).le32(0).le32(4).le32(0);
    auto r = anim::parse_clips(none.bytes, 0);
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(*r);
    // Reading at 1 needs bytes 1 to 29 of a 28-byte buffer. The next check starts near the 32-bit
    // limit, where the end must be computed in 64 bits to stay above the start.
    EXPECT_EQ(anim::parse_clips(none.bytes, 1).error(), (Truncated{1, 29}));
    EXPECT_EQ(anim::parse_clips(none.bytes, 0xFFFFFFFFull).error().text(),
              "file is truncated: needed bytes 0xFFFFFFFF..0x10000001B");
}

TEST(Track, Sample) {
    Track t;
    t.keys = {{5, pose({0.5f, 3.0f, 3.2f}, {0, 0, 0}, {1, 1, 1})},
              {10, pose({1.0f, -3.0f, 3.2f}, {10, 0, 0}, {2, 1, 1})}};
    struct Case {
        float at;
        V3 rotation;
        V3 translation;
        float scale_x;
    };
    // 3.2 lies above pi, so the sampled angle comes back one full turn lower, about -3.083.
    const float wrapped = 3.2f - 6.28318530717959f;
    // Between the keys at 5 and 10, time 7.5 gives u = 0.5, so rotation x is 0.75 and translation
    // x is 5. Time 9.8 is still 0.2 short of key 10 and is interpolated, while 9.9 is close enough
    // to take that key whole.
    const Case cases[] = {
        {0.0f, {0.5f, 3.0f, wrapped}, {0, 0, 0}, 1},  // before the first key
        {5.0f, {0.5f, 3.0f, wrapped}, {0, 0, 0}, 1},
        {7.5f, {0.75f, 3.0f, wrapped}, {5, 0, 0}, 1.5f},      // 3 to -3 jumps: no interpolation
        {9.8f, {0.98f, 3.0f, wrapped}, {9.6f, 0, 0}, 1.96f},  // u = 0.96
        {9.9f, {1.0f, -3.0f, wrapped}, {10, 0, 0}, 2},        // within 0.125 of key 10
        {50.0f, {1.0f, -3.0f, wrapped}, {10, 0, 0}, 2},       // after the last key
        {NAN, {0.5f, 3.0f, wrapped}, {0, 0, 0}, 1},
    };
    for (const Case& c : cases) {
        const Pose p = t.sample(c.at);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(p.rotation[i], c.rotation[i], 1e-6) << c.at << " rotation " << i;
            EXPECT_NEAR(p.translation[i], c.translation[i], 1e-5) << c.at;
        }
        EXPECT_NEAR(p.scale[0], c.scale_x, 1e-6) << c.at;
    }
    EXPECT_EQ(Track{}.sample(3), Pose{});
    // Exactly -pi turns into +pi; exactly pi stays.
    Track edge;
    // Sampled angles lie above -pi and up to pi inclusive, so the two ends are tested side by
    // side.
    edge.keys = {{0, pose({-3.14159265f, 3.14159265f, 0})}};
    EXPECT_GT(edge.sample(0).rotation[0], 3.14f);
    EXPECT_EQ(edge.sample(0).rotation[1], 3.14159265f);
}

TEST(Track, SampleFromACursor) {
    Track t;
    t.keys = {{0, pose({0.1f, 0, 0}, {0, 1, 0})},
              {3, pose({0.4f, 2.0f, 0}, {3, 2, 0})},
              {4, pose({-0.2f, 0, 1}, {4, 0, 0}, {2, 2, 2})},
              {9, pose({3.0f, 0, -1}, {0, 0, 9})}};
    // Comparing bits also tells -0.0 from 0.0, which float equality would not. The cast compiles
    // only while a pose is exactly nine floats with no padding.
    auto bits = [](const Pose& p) { return std::bit_cast<std::array<std::uint32_t, 9>>(p); };
    // From any cursor, stale or past the end, the pose is the searched one
    // bit for bit, and the cursor ends where the search would.
    const float clocks[] = {-1.0f, -0.0f, 0.0f, 2.9f, 3.0f, 3.5f, 3.9f, 8.875f, 8.9f, 9.0f, 40.0f, NAN, INFINITY};
    for (float at : clocks) {
        for (std::uint32_t from : {0u, 1u, 2u, 3u, 4u, 5u, 77u, 0xFFFFFFFFu}) {
            std::uint32_t cursor = from;
            EXPECT_EQ(bits(t.sample(at, cursor)), bits(t.sample(at))) << at << " from " << from;
            // Starting past the last key, this cursor is no usable hint, so where it ends serves
            // as the reference for the others.
            std::uint32_t searched = 0xFFFFFFFFu;
            t.sample(at, searched);
            EXPECT_EQ(cursor, searched) << at << " from " << from;
        }
    }
    // A clock running on, and then back, through the keys.
    std::uint32_t cursor = 0;
    // Time rises from -0.5 to 10.5 and falls back, leaving the keys' range at both ends. The
    // cursor is carried from step to step, as in playback.
    for (int step = 0; step <= 220; ++step) {
        const float at = step <= 110 ? float(step) * 0.1f - 0.5f : float(220 - step) * 0.1f - 0.5f;
        EXPECT_EQ(bits(t.sample(at, cursor)), bits(t.sample(at))) << at;
    }
    std::uint32_t none = 3;
    EXPECT_EQ(Track{}.sample(3, none), Pose{});
}

TEST(Track, RotationMatrix) {
    using M3 = std::array<std::array<double, 3>, 3>;  // [row][col]
    auto mul = [](const M3& a, const M3& b) {
        M3 m{};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                for (int k = 0; k < 3; ++k) m[i][j] += a[i][k] * b[k][j];
        return m;
    };
    auto rx = [](double a) { return M3{{{1, 0, 0}, {0, std::cos(a), -std::sin(a)}, {0, std::sin(a), std::cos(a)}}}; };
    auto ry = [](double a) { return M3{{{std::cos(a), 0, std::sin(a)}, {0, 1, 0}, {-std::sin(a), 0, std::cos(a)}}}; };
    auto rz = [](double a) { return M3{{{std::cos(a), -std::sin(a), 0}, {std::sin(a), std::cos(a), 0}, {0, 0, 1}}}; };
    const V3 angles[] = {{0, 0, 0}, {0.3f, -1.2f, 2.5f}, {-3.0f, 0.7f, -0.4f}, {1.5707964f, 0, 1}};
    for (const V3& a : angles) {
        for (std::uint16_t flags : {std::uint16_t(0x0007), std::uint16_t(0x8007)}) {
            // The product is written for column vectors, so the rightmost factor turns first: x,
            // y, z as a rule, and z, y, x when 0x8000 is set. The x and z angles are negated in
            // both orders.
            const M3 want =
                flags & 0x8000 ? mul(mul(rx(-a[0]), ry(a[1])), rz(-a[2])) : mul(mul(rz(-a[2]), ry(a[1])), rx(-a[0]));
            const anim::Mat4 m = anim::rotation_matrix(a, flags);
            // The matrix under test is indexed by column first and the reference by row first,
            // hence the swapped indices. The fourth row and column must be those of the identity,
            // as a pure rotation moves nothing.
            for (int col = 0; col < 3; ++col) {
                for (int row = 0; row < 3; ++row)
                    EXPECT_NEAR(m[col][row], want[row][col], 2e-6) << a[0] << " " << flags << " " << col << row;
                EXPECT_EQ(m[col][3], 0.0f);
                EXPECT_EQ(m[3][col], 0.0f);
            }
            EXPECT_EQ(m[3][3], 1.0f);
        }
    }
    // Zero angles must give the identity exactly, with no tolerance.
    const anim::Mat4 id = anim::rotation_matrix({0, 0, 0}, 0);
    EXPECT_EQ(id, (anim::Mat4{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}));
}
