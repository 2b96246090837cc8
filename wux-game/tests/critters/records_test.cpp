// The critter records read from a file, the level's random source and the
// small rules the records carry.
#include <bit>

#include <gtest/gtest.h>

#include "formats/tables/critter.hpp"
#include "game/critters/critters.hpp"
#include "testkit/critter_writer.hpp"

using namespace wux;
using namespace wux::critters;

namespace {

// The testkit stamps every number a test does not set with its own byte
// offset, so each decoded field shows where it was read from.
CritterKind stamped_kind() {
    testkit::CritterFileSpec f;
    // The counts 2, 1 and 1 agree with the two moves, one pattern and one node added below. Change
    // them together, or the type will not cover its records.
    f.types = {testkit::CritterTypeRecord{"body", {}, 2, 0, 1, 0, 1, 0}};
    // The second move's node name has a single character on purpose: the reader must turn it into
    // an empty name.
    f.moves = {{130, {"bite", "BITE", "jaw"}}, {17, {"die", "DIE", "x"}}};
    f.patterns = {"combo"};
    f.nodes = {{"JAW", "bone"}};
    f.damages = 1;
    f.sounds = {{"fire", "S_FIRE"}};
    auto file = formats::CritterFile::parse(testkit::critter_file(f));
    EXPECT_TRUE(file.ok());
    return CritterKind::of(std::move(file).value());
}

}  // namespace

// An expected value is the byte offset inside the record, as a float or an integer by the field's
// type. If a field moves in the format, its number here moves with it; a wrong number names the
// place that was really read.
TEST(CritterRecords, TypeFieldsComeFromTheirOffsets) {
    const CritterKind kind = stamped_kind();
    ASSERT_EQ(kind.types.size(), 1u);
    const CritterType& t = kind.types[0];
    EXPECT_EQ(t.name, "body");
    EXPECT_EQ(t.part_link, std::optional<std::uint64_t>(80));
    EXPECT_EQ(t.pain_sound, 82);
    EXPECT_EQ(t.hit_shape, 0u);  // bytes 84 to 91 are left zero
    EXPECT_EQ(t.flags, 92u);
    EXPECT_EQ(t.home, (Vec3f{96.0f, 100.0f, 104.0f}));
    EXPECT_EQ(t.hover, 108.0f);
    EXPECT_EQ(t.hit_points, 112.0f);
    EXPECT_EQ(t.armour, 116.0f);
    EXPECT_EQ(t.size, 120.0f);
    EXPECT_EQ(t.body_radius, 124.0f);
    // Eight floats in a row, four bytes apart, from 128 to 156. An exchange of two members of
    // Condition would show here.
    EXPECT_EQ(t.tracking, (Condition{128.0f, 132.0f, 136.0f, 140.0f, 144.0f, 148.0f, 152.0f, 156.0f}));
    EXPECT_EQ(t.centre, (Vec3f{160.0f, 164.0f, 168.0f}));
    EXPECT_EQ(t.experience, 172.0f);
    EXPECT_EQ(t.probe_height, 176.0f);
    EXPECT_EQ(t.leash, 180.0f);
    EXPECT_EQ(t.foot_offset, 188.0f);
    EXPECT_EQ(t.turn_arc, 192.0f);
    EXPECT_EQ(t.wake_distance, 196.0f);
    EXPECT_EQ(t.key_offset, (Vec3f{208.0f, 212.0f, 216.0f}));
    EXPECT_EQ(t.target_flags, 224u);
    // From here the fields are 16 bits wide, so the offsets go up by two until the floats at 256.
    EXPECT_EQ(t.class_, 244);
    EXPECT_EQ(t.wake, 246);
    EXPECT_EQ(t.meter_pictures, 248);
    EXPECT_EQ(t.meter_slot_width, 250);
    EXPECT_EQ(t.meter_margin_left, 252);
    EXPECT_EQ(t.meter_margin_right, 254);
    EXPECT_EQ(t.meter_offset, (Vec3f{256.0f, 260.0f, 264.0f}));
}

// Offsets start again at 0 for each kind of record, which is why small numbers such as 4 and 8
// come back in the move, the damage and the sound.
TEST(CritterRecords, MovePatternNodeDamageAndSoundFields) {
    const CritterKind kind = stamped_kind();
    const CritterType& t = kind.types[0];
    ASSERT_EQ(t.moves.size(), 2u);
    const CritterMove& m = t.moves[0];
    EXPECT_EQ(m.kind, 130);
    EXPECT_TRUE(m.is_attack());
    EXPECT_EQ(m.flags, 4);
    EXPECT_EQ(m.rank, 8);
    EXPECT_EQ(m.name, "bite");
    EXPECT_EQ(m.clip_name, "BITE");
    EXPECT_EQ(m.node_name, "jaw");
    EXPECT_EQ(t.moves[1].node_name, "");  // one character counts as none
    // The i32 at 64 is the two stamped i16 at 64 and 66: 64 + 66 * 65536.
    EXPECT_EQ(m.blow_from, (std::array<std::int32_t, 2>{4325440, 4587588}));
    EXPECT_EQ(m.blows, (std::array<std::int16_t, 2>{72, 74}));
    EXPECT_EQ(m.blow_to, (std::array<std::int16_t, 2>{80, 82}));
    EXPECT_EQ(m.next, 84);
    EXPECT_EQ(m.transition, 86);
    EXPECT_EQ(m.cues[0], (std::pair<std::int16_t, std::int16_t>{88, 90}));
    EXPECT_EQ(m.cues[1], (std::pair<std::int16_t, std::int16_t>{92, 94}));
    // The first and last of the condition's eight floats: 96 + 7 * 4 = 124. Checking both ends
    // pins the whole block.
    EXPECT_EQ(m.condition.near, 96.0f);
    EXPECT_EQ(m.condition.rise, 124.0f);
    EXPECT_EQ(m.recharge, 128.0f);
    EXPECT_EQ(m.speed, 132.0f);
    EXPECT_EQ(m.turn_speed, 136.0f);
    EXPECT_EQ(m.hold, 140.0f);

    ASSERT_EQ(t.patterns.size(), 1u);
    const CritterPattern& p = t.patterns[0];
    EXPECT_EQ(p.name, "combo");
    EXPECT_EQ(p.flags, 16);
    // The writer stamped two 16-bit numbers where the reader takes one float, so the bits are
    // compared: 0x0014 is 20 in the low half and 0x0016 is 22 in the high half.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(p.recharge), 0x00160014u);  // the i16 at 20 and 22
    EXPECT_EQ(p.steps[0], 32);
    // Eight 16-bit steps from 32: the last is at 32 + 7 * 2 = 46, and the condition follows at 48.
    EXPECT_EQ(p.steps[7], 46);
    EXPECT_EQ(p.condition.near, 48.0f);

    ASSERT_EQ(t.nodes.size(), 1u);
    const CritterNode& n = t.nodes[0];
    EXPECT_EQ(n.name, "JAW");
    EXPECT_EQ(n.offset, (Vec3f{24.0f, 28.0f, 32.0f}));
    EXPECT_EQ(n.radius, 36.0f);
    EXPECT_EQ(n.damage_factor, 64.0f);
    EXPECT_EQ(n.damage_share, 68.0f);

    ASSERT_EQ(kind.damages.size(), 1u);
    const CritterDamage& d = kind.damages[0];
    EXPECT_EQ(d.kind, 0);
    EXPECT_EQ(d.flags, 2);
    EXPECT_EQ(d.kinds, 4u);
    EXPECT_EQ(d.radius, 8.0f);
    EXPECT_EQ(d.offset, (Vec3f{32.0f, 36.0f, 40.0f}));
    EXPECT_EQ(d.damage, 44.0f);
    EXPECT_EQ(d.effect, 64);
    EXPECT_EQ(d.sounds, (std::array<std::int16_t, 2>{68, 70}));
    EXPECT_EQ(d.spread, 72.0f);

    ASSERT_EQ(kind.sounds.size(), 1u);
    const CritterSound& s = kind.sounds[0];
    EXPECT_EQ(s.flags, 0u);
    EXPECT_EQ(s.next, 4);
    EXPECT_EQ(s.name, "fire");
    EXPECT_EQ(s.sound, "S_FIRE");
    // The stamp here is an integer under a float field. Read as a float it would be a tiny number,
    // so the bits are compared instead.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(s.life), 60u);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(s.scale), 76u);
}

// A draw first advances the state and then takes its value from the new state, so the seed itself
// is never returned. 0xE124B63A without its low byte is 0xE124B6, or 14754998. 24 bits fit a float
// exactly, which allows EXPECT_EQ and keeps the result below 1. The state must not be 0, since
// xorshift would stay there.
TEST(CritterRecords, RandomSourceIsXorshiftFromTheSeed) {
    CritterLevel level;
    EXPECT_EQ(level.rng, 0x2545F491u);
    // Worked by hand: 0x2545F491 -> 0xE124B63A -> 0x8B9A74AB; the value is
    // the top 24 bits over 2^24.
    EXPECT_EQ(level.random(), 14754998.0f / 16777216.0f);
    EXPECT_EQ(level.rng, 0xE124B63Au);
    EXPECT_EQ(level.random(), 9149044.0f / 16777216.0f);
    EXPECT_EQ(level.rng, 0x8B9A74ABu);
}

TEST(CritterRecords, EmptyLevelState) {
    const CritterLevel level;
    EXPECT_TRUE(level.statues.empty());
    EXPECT_TRUE(level.kinds.empty());
    EXPECT_FALSE(level.boss);
    EXPECT_EQ(level.rock, -1);
    EXPECT_EQ(level.intro, (std::pair<std::int32_t, float>{0, 0.0f}));
    EXPECT_EQ(level.players, 1u);
    // An intro step of 0 means that no intro runs.
    EXPECT_FALSE(level.intro_running());
    EXPECT_EQ(level.light_offset(), 0.0f);
}

// A to K count up from 1, but L, S and T have numbers of their own: L is 13 where counting would
// give 12. Other characters fall back to 1, as Q and ? show.
TEST(CritterRecords, RealmOfLetter) {
    const std::pair<char, std::int32_t> cases[] = {{'A', 1},  {'F', 6}, {'K', 11}, {'L', 13},
                                                   {'S', 12}, {'T', 0}, {'Q', 1},  {'?', 1}};
    for (auto [letter, realm] : cases) EXPECT_EQ(realm_of(letter), realm) << letter;
}

// The answer covers the whole chain of follow-ups, not just the move asked about. Move 3 has a
// node and leads to 0, which has one and ends the chain: true. Move 1 has a node but leads to 2,
// which has none: false.
TEST(CritterRecords, HasNodes) {
    CritterKind kind;
    CritterType t;
    // Move 0 has a node and no follow-up; 1 has a node, follow-up 2 (no
    // node); 2 has none; 3 has a node, follow-up 0; 4 has a node, follow-up 9
    // (outside the body's table).
    const std::int16_t next[] = {-1, 2, -1, 0, 9};
    for (std::int16_t n : next) {
        CritterMove m;
        m.next = n;
        t.moves.push_back(m);
    }
    kind.types.push_back(t);
    Body body;
    // Lies parallel to the moves, one entry each. The 7 merely has to be present; follow-up 9 of
    // move 4 points past these five entries and gives false.
    body.move_nodes = {7, 7, std::nullopt, 7, 7};
    kind.bodies.push_back(body);
    const bool expected[] = {true, false, false, true, false};
    for (std::uint64_t i = 0; i < 5; ++i) EXPECT_EQ(has_nodes(kind, 0, i), expected[i]) << i;
}

// A meter with its own slot takes next_slot_x and moves it on by its width: 0, then 100, leaving
// 200. A shared one reuses the last own slot and moves nothing.
TEST(CritterRecords, MetersTakeTypesThatAskForOne) {
    CritterType plain, own, shared;
    plain.flags = 0;
    own.flags = kTypeMeter | kTypeOwnSlot;
    own.name = "HEAD";
    own.meter_slot_width = 100;
    // A negative picture number is stored as 0, not wrapped into a huge unsigned one.
    own.meter_pictures = -2;
    shared.flags = kTypeMeter;
    Meters meters;
    // A refused type uses up no index, so the next one added still gets 0.
    EXPECT_EQ(meters.add(plain, 10.0f), std::nullopt);
    EXPECT_EQ(meters.add(own, 50.0f), std::optional<std::uint64_t>(0));
    EXPECT_EQ(meters.add(own, 60.0f), std::optional<std::uint64_t>(1));
    EXPECT_EQ(meters.add(shared, 70.0f), std::optional<std::uint64_t>(2));
    EXPECT_EQ(meters.add(shared, 80.0f), std::nullopt);  // three at most
    ASSERT_EQ(meters.list.size(), 3u);
    EXPECT_EQ(meters.list[0].label, "HEAD_");
    EXPECT_EQ(meters.list[0].pictures, 0u);
    EXPECT_EQ(meters.list[0].slot_x, 0.0f);
    EXPECT_EQ(meters.list[1].slot_x, 100.0f);
    EXPECT_EQ(meters.list[2].slot_x, 100.0f);  // shares the last own slot
    EXPECT_EQ(meters.list[2].label, "");
    EXPECT_EQ(meters.list[2].full_hp, 70.0f);
    // Three meters are listed but just two moved the position on: 2 * 100.
    EXPECT_EQ(meters.next_slot_x, 200.0f);
}
