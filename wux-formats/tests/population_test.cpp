/*
 * Builds world images in memory from specs, patches some of them at byte level, and checks what
 * Population::parse makes of them. Most tests go through the local parse() helper, which writes
 * the spec, reads it back and hands over the finished tables. Placements and picks name an item
 * type by its position in the table, so the order of the types in a spec is part of each
 * expectation. Lookups such as resolve, resolved_type and player_start are then asked of the
 * parsed result. Tests of plain value types, such as class codes, names and the rotation matrix,
 * need no image.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "formats/world/population.hpp"
#include "testkit/world_writer.hpp"

using namespace wux;
using namespace wux::formats;
using wux::testkit::ItemTypeSpec;
using wux::testkit::LocatorSpec;
using wux::testkit::PlacementSpec;
using wux::testkit::PopulationSpec;
using wux::testkit::WorldImage;
using wux::testkit::WorldWriter;

namespace {

constexpr std::int32_t kRandomCode = -1;
constexpr std::int32_t kPowerupCode = 1;
constexpr std::int32_t kKey = 2;

ItemTypeSpec type(std::int32_t code, std::int32_t subtype, std::string name = "") {
    ItemTypeSpec t;
    t.class_code = code;
    t.subtype = subtype;
    t.name = std::move(name);
    return t;
}

// For a random type the subtype field holds the number of picks. It follows the list's size unless
// count overrides it, which lets a test store a count that disagrees with the picks, such as 20, 0
// or -3. The name is set to show that a random type's name comes back empty.
ItemTypeSpec random_type(std::vector<std::uint16_t> picks, std::optional<std::int32_t> count = {}) {
    ItemTypeSpec t = type(kRandomCode, count.value_or(std::int32_t(picks.size())), "NOT READ");
    t.picks = std::move(picks);
    return t;
}

PlacementSpec placed(std::uint16_t item_type) {
    PlacementSpec p;
    p.item_type = item_type;
    return p;
}

WorldImage population_world(PopulationSpec spec) {
    WorldWriter w;
    w.section(testkit::population_section(std::move(spec)));
    return w.finish();
}

// One node and the population, then one animated object of `frames` frames
// on a single-key track.
WorldImage animated_world(PopulationSpec spec, std::int16_t frames) {
    // The clip holds one key with 0.25 as its rotation, which a test looks for after parsing.
    // Passing 0 as frames makes the section invalid, and the error test relies on that.
    testkit::AnimatedObjectsSpec a;
    a.clips.per_bone = 1;
    a.clips.bones = 1;
    a.clips.entries = {{0x4001, {}, testkit::one_key({0.25f}), {}}};
    a.objects = {{0, frames, 0, {}}};
    WorldWriter w;
    w.add({});
    w.section(testkit::population_section(std::move(spec)));
    w.section(testkit::animated_objects_section(a));
    return w.finish();
}

// A failed parse is recorded as a test failure and an empty Population is returned, because
// gtest's fatal assertions can't be used in a function that returns a value. The image is
// destroyed on return, so the Population must own everything the callers read from it.
Population parse(PopulationSpec spec) {
    const WorldImage img = population_world(std::move(spec));
    auto pop = Population::parse(img.bytes);
    EXPECT_TRUE(pop.ok()) << (pop.ok() ? "" : pop.error().text());
    return pop.ok() ? std::move(pop.value()) : Population{};
}

// The pointer must be null or point into this Population's item_types, since the index is a
// pointer difference. Null becomes the largest size_t, which matches no index a test expects.
std::size_t index_of(const Population& pop, const ItemType* t) {
    return t ? std::size_t(t - pop.item_types.data()) : ~std::size_t(0);
}

}  // namespace

TEST(Population, ReadsEveryField) {
    ItemTypeSpec gold = type(kPowerupCode, 1, "gold_pile");
    gold.flag_bytes = {0, 0, 1, 0};
    gold.floats = {1.5f, -2, 3, 4};
    gold.vector = {5, 6, 7};
    gold.number = 0xDEADBEEF;
    gold.word_a = 0x1234;
    gold.byte_a = 0x56;
    // Written as 0xFFFE and expected back as -2 (65534 - 65536), because this field is signed
    // while word_a, word_c and word_d are not.
    gold.word_b = 0xFFFE;
    gold.word_c = 0x9ABC;
    gold.word_d = 0x4321;
    ItemTypeSpec odd = type(99, 7, "0123456789abcdef");  // a name of all 16 bytes

    PlacementSpec p = placed(1);
    p.players = 12;
    p.flags = 0x81;
    p.value = 2.5f;
    p.name = "ABCDEFGHIJKLMNOP";
    p.position = {1, 2, 3};
    p.rotation = {0.5f, 1, -1};
    // Offset 10 is the last one where a 16-bit value fits in the 12 parameter bytes. The reads at
    // 11 (two bytes) and at 9 (four bytes, ending at 13) below must give 0 instead of reading on.
    p.i16(0, 250).i16(4, -7).i16(10, 0x7FFF);
    LocatorSpec l;
    l.code = 2;
    l.tag = 0xAB;
    l.slot = 3;
    l.position = {9, 8, 7};
    l.rotation = {0.1f, 0.2f, 0.3f};

    const Population pop = parse({{random_type({1, 0}), gold, odd}, {p, placed(2)}, {l}});
    ASSERT_EQ(pop.item_types.size(), 3u);
    const ItemType& r = pop.item_types[0];
    EXPECT_EQ(r.item_class, ItemClass{ItemClass::Random});
    EXPECT_EQ(r.subtype, 2);
    EXPECT_EQ(r.name, "");
    EXPECT_EQ(r.picks, (std::vector<std::uint16_t>{1, 0}));
    const ItemType& g = pop.item_types[1];
    EXPECT_EQ(g.item_class, ItemClass{ItemClass::Powerup});
    EXPECT_EQ(g.subtype, 1);
    EXPECT_EQ(g.name, "gold_pile");
    EXPECT_TRUE(g.picks.empty());
    EXPECT_EQ(g.floats, (std::array<float, 4>{1.5f, -2, 3, 4}));
    EXPECT_EQ(g.vector, Vec3(5, 6, 7));
    EXPECT_EQ(g.number, 0xDEADBEEFu);
    EXPECT_EQ(g.word_a, 0x1234);
    EXPECT_EQ(g.byte_a, 0x56);
    EXPECT_EQ(g.word_b, -2);
    EXPECT_EQ(g.word_c, 0x9ABC);
    EXPECT_EQ(g.word_d, 0x4321);
    EXPECT_TRUE(g.keeps_height());
    // The raw record keeps the bytes as stored. Index 10 is the third flag byte, so the flags
    // start at 8, and the name starts at 40. The 32 bytes between those two starts are what a
    // random type uses for its 16 picks.
    EXPECT_EQ(g.raw[10], 1);
    EXPECT_EQ(g.raw[40], 'g');
    EXPECT_EQ(pop.item_types[2].item_class, (ItemClass{ItemClass::Other, 99}));
    EXPECT_EQ(pop.item_types[2].name, "0123456789abcdef");
    EXPECT_FALSE(pop.item_types[2].keeps_height());

    ASSERT_EQ(pop.placements.size(), 2u);
    const Placement& q = pop.placements[0];
    EXPECT_EQ(q.item_type, 1);
    EXPECT_EQ(q.players, 12);
    EXPECT_EQ(q.flags, 0x81);
    EXPECT_EQ(q.value, 2.5f);
    EXPECT_EQ(q.name, "ABCDEFGHIJKLMNOP");
    EXPECT_EQ(q.position, Vec3(1, 2, 3));
    EXPECT_EQ(q.rotation, Vec3(0.5f, 1, -1));
    EXPECT_EQ(q.param_bytes, p.params);
    EXPECT_EQ(q.i16_at(0), 250);
    EXPECT_EQ(q.i16_at(4), -7);
    EXPECT_EQ(q.i16_at(10), 0x7FFF);
    EXPECT_EQ(q.i16_at(11), 0);  // would run past the parameters
    EXPECT_EQ(q.i32_at(9), 0);
    // A placement's own name takes precedence over that of its type. The second placement was
    // given no name, so it falls back to the type's.
    EXPECT_EQ(q.model_name(g), "ABCDEFGHIJKLMNOP");
    EXPECT_EQ(pop.placements[1].model_name(pop.item_types[2]), "0123456789abcdef");

    ASSERT_EQ(pop.locators.size(), 1u);
    const Locator& k = pop.locators[0];
    EXPECT_EQ(k.code, 2);
    EXPECT_EQ(k.kind, LocatorKind::Marker);
    EXPECT_EQ(k.tag, 0xAB);
    EXPECT_EQ(k.slot, 3);
    EXPECT_EQ(k.position, Vec3(9, 8, 7));
    EXPECT_EQ(k.rotation, Vec3(0.1f, 0.2f, 0.3f));
    EXPECT_TRUE(pop.animations.empty());
}

TEST(Population, EmptyWorldHasAnEmptyPopulation) {
    const Population pop = parse({});
    EXPECT_TRUE(pop.item_types.empty());
    EXPECT_TRUE(pop.placements.empty());
    EXPECT_TRUE(pop.locators.empty());
    EXPECT_FALSE(pop.player_start(0).has_value());
}

TEST(Population, ReadsTheAnimatedObjects) {
    auto pop = Population::parse(animated_world({{type(kPowerupCode, 1)}, {placed(0)}, {}}, 3).bytes);
    ASSERT_TRUE(pop.ok()) << pop.error().text();
    ASSERT_EQ(pop->animations.size(), 1u);
    EXPECT_EQ(pop->animations[0].frames, 3);
    EXPECT_EQ(pop->animations[0].track->keys[0].pose.rotation[0], 0.25f);
}

TEST(Population, ClassesAndLocatorKinds) {
    struct ClassCase {
        std::int32_t code;
        ItemClass::Kind kind;
        std::string debug;
    };
    for (const ClassCase& c :
         {ClassCase{-1, ItemClass::Random, "Random"}, ClassCase{0, ItemClass::Other, "Other(0)"},
          ClassCase{1, ItemClass::Powerup, "Powerup"}, ClassCase{4, ItemClass::EnemyInfo, "EnemyInfo"},
          ClassCase{8, ItemClass::DamageTile, "DamageTile"}, ClassCase{13, ItemClass::Sound, "Sound"},
          ClassCase{14, ItemClass::Other, "Other(14)"}, ClassCase{-2, ItemClass::Other, "Other(-2)"}}) {
        // Codes without a class of their own become Other but keep the code, so Other(99) and
        // Other(98) differ. Code 0 is also Other.
        const ItemClass k = ItemClass::from_raw(c.code);
        EXPECT_EQ(k.kind, c.kind) << c.code;
        EXPECT_EQ(k.debug(), c.debug) << c.code;
    }
    // position() squeezes the class into 0 to 14: Random is 0, a known class keeps its code, and
    // an unknown code such as 99 lands on 14.
    EXPECT_EQ(ItemClass::from_raw(13).position(), 13);
    EXPECT_EQ(ItemClass::from_raw(-1).position(), 0);
    EXPECT_EQ(ItemClass::from_raw(99).position(), 14);
    EXPECT_EQ(ItemClass::from_raw(99), ItemClass::from_raw(99));
    EXPECT_NE(ItemClass::from_raw(99), ItemClass::from_raw(98));

    struct KindCase {
        std::uint8_t code;
        LocatorKind kind;
    };
    // Several codes share a kind: 1, 4 and 9 are all markers, and 10 counts as Code8. Codes
    // outside the known ones, here 0, 11 and 255, give Other and are no error.
    for (const KindCase& c :
         {KindCase{0, LocatorKind::Other}, KindCase{1, LocatorKind::Marker}, KindCase{4, LocatorKind::Marker},
          KindCase{5, LocatorKind::Code5}, KindCase{6, LocatorKind::Code6}, KindCase{7, LocatorKind::PlayerStart},
          KindCase{8, LocatorKind::Code8}, KindCase{9, LocatorKind::Marker}, KindCase{10, LocatorKind::Code8},
          KindCase{11, LocatorKind::Other}, KindCase{255, LocatorKind::Other}})
        EXPECT_EQ(Locator::kind_of(c.code), c.kind) << int(c.code);
}

TEST(Population, Errors) {
    // A case can act at two points: spec changes the input before the image is written, and edit
    // patches the finished bytes, for damage the writer wouldn't produce. text is a function of
    // the image because the table offsets in the message are known only after writing.
    struct Case {
        const char* name;
        std::function<void(PopulationSpec&)> spec;
        std::function<void(WorldImage&)> edit;
        std::function<std::string(const WorldImage&)> text;
    };
    auto none = [](auto&) {};
    auto fixed = [](std::string s) { return [s](const WorldImage&) { return s; }; };
    // Reads the table's start from the given header word and adds the size in 64 bits. With a
    // start of 0xFFFFFFF0 and 120 bytes the end is 0x100000068; a 32-bit sum would give 0x68 and
    // hide the overrun.
    auto range = [](std::size_t word, std::uint64_t size) {
        return [word, size](const WorldImage& i) {
            return fmt::format("file is truncated: needed bytes 0x{:X}..0x{:X}", i.word(word), i.word(word) + size);
        };
    };
    // Three types (a random one picking 1 and 2), two placements, a locator.
    const PopulationSpec base{
        {type(kPowerupCode, 1), random_type({2, 0}), type(2, 46)}, {placed(0), placed(1)}, {LocatorSpec{}}};
    // Header words 18, 20 and 22 hold the counts of item types, placements and locators, and the
    // word after each holds that table's offset. Records take 80, 60 and 28 bytes. The count
    // 0x03333334 is chosen because times 80 it is 2^32 + 64, which would pass as 64 bytes in
    // 32-bit arithmetic. Item type indices are read as signed 16-bit numbers, so 0xFFFF is
    // reported as -1 and 0x8002 as -32766.
    const std::vector<Case> cases = {
        {"119 bytes", none, [](WorldImage& i) { i.bytes.resize(119); },
         fixed("file is truncated: needed bytes 0x0..0x78")},
        {"item types past the end", none, [](WorldImage& i) { i.set_word(18, 1000); }, range(19, 80000)},
        {"item type count wraps in 32 bits", none, [](WorldImage& i) { i.set_word(18, 0x03333334); },
         range(19, 0x03333334ull * 80)},
        {"placements past the end", none, [](WorldImage& i) { i.set_word(21, 0xFFFFFFF0); }, range(21, 120)},
        {"locators past the end", none, [](WorldImage& i) { i.set_word(22, 2); }, range(23, 56)},
        {"placement of type 0xFFFF", [](PopulationSpec& s) { s.placements[0].item_type = 0xFFFF; }, none,
         fixed("placement 0 uses item type -1, but there are only 3")},
        {"placement of a type past the table", [](PopulationSpec& s) { s.placements[1].item_type = 3; }, none,
         fixed("placement 1 uses item type 3, but there are only 3")},
        {"pick past the table", [](PopulationSpec& s) { s.types[1].picks[1] = 3; }, none,
         fixed("random item type 1 picks from item type 3, but there are only 3")},
        {"pick with bit 15", [](PopulationSpec& s) { s.types[1].picks[0] = 0x8002; }, none,
         fixed("random item type 1 picks from item type -32766, but there are only 3")},
        // Picks are checked before the placement table is looked at.
        {"bad pick before a short placement table", [](PopulationSpec& s) { s.types[1].picks[0] = 7; },
         [](WorldImage& i) { i.set_word(20, 1000); },
         fixed("random item type 1 picks from item type 7, but there are only 3")},
    };
    for (const Case& c : cases) {
        PopulationSpec spec = base;
        c.spec(spec);
        WorldImage img = population_world(spec);
        c.edit(img);
        auto pop = Population::parse(img.bytes);
        ASSERT_FALSE(pop.ok()) << c.name;
        // The expected text is built from the image after the edit, so it contains the patched
        // offset and not the one the writer chose.
        EXPECT_EQ(pop.error().text(), c.text(img)) << c.name;
    }

    // The animated objects are read last; their error comes through unchanged.
    auto bad_anim = Population::parse(animated_world(base, 0).bytes);
    ASSERT_FALSE(bad_anim.ok());
    EXPECT_EQ(bad_anim.error().text(), "animated object 0: 0 frames");

    // An item type table of 3 records at 0x100 in a 0x1E0-byte file.
    std::vector<std::uint8_t> small(0x1E0, 0);
    // Byte 72 is header word 18, the count, and byte 77 is the second byte of word 19, which makes
    // the offset 0x100. Three records of 80 bytes end at 0x1F0, 16 bytes past the file, so only
    // the third one is cut.
    small[72] = 3;
    small[77] = 0x01;
    auto pop = Population::parse(small);
    ASSERT_FALSE(pop.ok());
    // The error value carries the byte range and the record size, but the text shows only the
    // range.
    EXPECT_EQ(pop.error(), PopulationError(PopulationError::TruncatedTable{{0x100, 0x1F0}, 80}));
    EXPECT_EQ(pop.error().text(), "file is truncated: needed bytes 0x100..0x1F0");
}

TEST(Population, Picks) {
    // 20 stored picks of which only 16 are read: those past 16 would be refused.
    std::vector<std::uint16_t> sixteen(16, 3);
    // The count says 20, yet reading must stop at 16. The next two slots overlap the name, and its
    // 0xFFFF values would be refused as index -1 if they were taken for picks.
    ItemTypeSpec many = random_type(sixteen, 20);
    many.name = "\xFF\xFF\xFF\xFF";  // where picks 17 and 18 would lie
    ItemTypeSpec none_zero = random_type({}, 0);
    none_zero.flag_bytes = {0, 0, 1, 0};  // a random type never keeps its height
    ItemTypeSpec none_negative = random_type({}, -3);
    ItemTypeSpec not_random = type(kPowerupCode, 5);
    // Two picks of 0xFFFF would make the parse fail, so a successful parse shows that only random
    // types have their picks read. The subtype 5 is no count here.
    not_random.flag_bytes = {0xFF, 0xFF, 0xFF, 0xFF};  // would be picks 0 and 1
    const Population pop = parse({{many, none_zero, none_negative, not_random}, {}, {}});
    EXPECT_EQ(pop.item_types[0].picks, sixteen);
    EXPECT_TRUE(pop.item_types[1].picks.empty());
    EXPECT_FALSE(pop.item_types[1].keeps_height());
    EXPECT_TRUE(pop.item_types[2].picks.empty());
    EXPECT_TRUE(pop.item_types[3].picks.empty());
    // All 16 picks are type 3, so the result is the same whichever pick is taken. A random type
    // with nothing to pick resolves to itself, and only an index outside the table gives null.
    EXPECT_EQ(index_of(pop, Population::resolve(pop.item_types, 0)), 3u);
    EXPECT_EQ(index_of(pop, Population::resolve(pop.item_types, 1)), 1u);  // a random type without picks
    EXPECT_EQ(index_of(pop, Population::resolve(pop.item_types, 2)), 2u);
    EXPECT_EQ(Population::resolve(pop.item_types, 4), nullptr);  // out of range: absent
}

TEST(Population, ResolveStopsAfterSixteenHops) {
    // Types 0..16 are random, each picking the next; 17 is a power-up.
    PopulationSpec chain;
    // Type i picks i + 1, so starting at i the power-up at 17 is 17 - i hops away. From 1 that is
    // exactly 16 hops and succeeds; from 0 it would take 17.
    for (std::uint16_t i = 0; i < 17; ++i) chain.types.push_back(random_type({std::uint16_t(i + 1)}));
    chain.types.push_back(type(kPowerupCode, 3));
    // A loop: 18 picks 19, 19 picks 18.
    chain.types.push_back(random_type({19}));
    chain.types.push_back(random_type({18}));
    const Population pop = parse(chain);
    struct Case {
        std::size_t from;
        std::size_t to;
    };
    // When the hops run out, the type reached so far is returned, even if it is still random. That
    // is why 0 ends at 16. In the loop, 16 is an even number of hops, so 18 and 19 each end where
    // they started.
    for (const Case& c : {Case{0, 16}, Case{1, 17}, Case{10, 17}, Case{17, 17}, Case{18, 18}, Case{19, 19}})
        EXPECT_EQ(index_of(pop, Population::resolve(pop.item_types, c.from)), c.to) << c.from;
}

// A key placed with an amount above 1 becomes the first item type that is a power-up of the key
// subtype and is named exactly KEYRING. If none matches, the key itself is kept. Random types are
// resolved first, so a placement of type 1 reaches the key at 0 and then the ring at 2.
TEST(Population, ResolvedTypeAndKeyRings) {
    struct Case {
        const char* name;
        std::vector<ItemTypeSpec> extra;  // after the KEY (0) and a random type picking it (1)
        std::uint16_t placed_type;
        std::int16_t amount;
        std::size_t want;
    };
    const std::vector<Case> cases = {
        {"one key stays a key", {type(kPowerupCode, kKey, "KEYRING")}, 0, 1, 0},
        {"a ring of keys", {type(kPowerupCode, kKey, "KEYRING")}, 0, 3, 2},
        {"a ring through a random type", {type(kPowerupCode, kKey, "KEYRING")}, 1, 2, 2},
        {"the first ring wins", {type(kPowerupCode, kKey, "KEYRING"), type(kPowerupCode, kKey, "KEYRING")}, 0, 2, 2},
        {"lower case doesn't match", {type(kPowerupCode, kKey, "keyring")}, 0, 3, 0},
        {"a ring of another subtype", {type(kPowerupCode, 1, "KEYRING")}, 0, 3, 0},
        {"a ring of another class", {type(2, kKey, "KEYRING")}, 0, 3, 0},
        {"no ring at all", {}, 0, 3, 0},
    };
    for (const Case& c : cases) {
        PopulationSpec spec;
        spec.types = {type(kPowerupCode, kKey, "KEY"), random_type({0})};
        spec.types.insert(spec.types.end(), c.extra.begin(), c.extra.end());
        PlacementSpec p = placed(c.placed_type);
        // The amount is the 16-bit value at the start of the parameters.
        p.i16(0, c.amount);
        spec.placements = {p};
        const Population pop = parse(spec);
        // at() throws when parse() has handed back an empty Population, where plain indexing would
        // be undefined behaviour.
        EXPECT_EQ(index_of(pop, pop.resolved_type(pop.placements.at(0))), c.want) << c.name;
    }
}

TEST(Population, PlayerStarts) {
    // Only the middle rotation component is expected in the result: x = 2 gives an angle of 0.2.
    // The fixed 0.5 and 0.25 on either side would reveal a mix-up of components.
    auto start = [](std::uint8_t code, std::uint16_t slot, float x) {
        LocatorSpec l;
        l.code = code;
        l.slot = slot;
        l.position = {x, 0, 0};
        l.rotation = {0.5f, x / 10, 0.25f};
        return l;
    };
    struct Case {
        const char* name;
        std::vector<LocatorSpec> locators;
        std::uint16_t slot;
        std::optional<PlayerStart> want;
    };
    // The search prefers a start of the asked slot, then one of slot 0, then the first start in
    // file order. The result names the slot that was found, so asking for 1 can return 0 or 3. In
    // the third case slot 3 is chosen over slot 2 because it comes first, and the marker in slot 1
    // is passed over.
    const std::vector<Case> cases = {
        {"own slot", {start(7, 0, 1), start(7, 2, 2)}, 2, PlayerStart{{2, 0, 0}, 0.2f, 2}},
        {"slot 0 stands in", {start(7, 0, 1), start(7, 2, 2)}, 1, PlayerStart{{1, 0, 0}, 0.1f, 0}},
        {"first of any slot", {start(2, 1, 9), start(7, 3, 3), start(7, 2, 2)}, 1, PlayerStart{{3, 0, 0}, 0.3f, 3}},
        {"first start of the slot wins", {start(7, 1, 4), start(7, 1, 5)}, 1, PlayerStart{{4, 0, 0}, 0.4f, 1}},
        {"other kinds don't count", {start(2, 1, 9), start(8, 0, 8)}, 1, std::nullopt},
    };
    for (const Case& c : cases) {
        const Population pop = parse({{}, {}, c.locators});
        EXPECT_EQ(pop.player_start(c.slot), c.want) << c.name;
    }
}

TEST(Population, ActiveForPlayerCounts) {
    struct Case {
        std::uint8_t condition;
        std::uint8_t players;
        bool want;
    };
    // Condition 0 is met by any count. From 1 to 10 it is a minimum, so 2 accepts 3 players. Above
    // 10 it demands exactly the condition minus 10: 12 accepts 2 but neither 1 nor 3, and 255
    // accepts 245.
    for (const Case& c : {Case{0, 1, true}, Case{0, 0, true}, Case{1, 4, true}, Case{2, 1, false}, Case{2, 3, true},
                          Case{10, 9, false}, Case{10, 10, true}, Case{11, 1, true}, Case{11, 2, false},
                          Case{12, 1, false}, Case{12, 2, true}, Case{12, 3, false}, Case{255, 245, true}}) {
        Placement p;
        p.players = c.condition;
        EXPECT_EQ(p.active_for(c.players), c.want) << int(c.condition) << " " << int(c.players);
    }
}

TEST(Population, PlacementParams) {
    using P = PlacementParams;
    struct Case {
        const char* name;
        std::uint32_t position;
        std::function<void(PlacementSpec&)> bytes;
        P::Value want;
    };
    // Stores 100 to 105 in the six 16-bit slots, so an expected value tells which offset was read:
    // 102 means offset 4. A container therefore uses offsets 0 and 4 and skips 2.
    auto run = [](PlacementSpec& p) {
        for (int k = 0; k < 6; ++k) p.i16(std::size_t(2 * k), std::int16_t(100 + k));
    };
    // Negative indices become nullopt, as for a container with -1 or a trigger with -2. An exit
    // gives its level name only while the 32-bit value at 0 is zero, and a broken UTF-8 sequence
    // in it becomes U+FFFD. The values of 70000 don't fit in 16 bits, so they prove that the
    // transporter and the rotator read whole words.
    const std::vector<Case> cases = {
        {"powerup", ItemClass::Powerup, run, P::Powerup{100}},
        {"container", ItemClass::Container, run, P::Container{100, 102}},
        {"empty container", ItemClass::Container, [](PlacementSpec& p) { p.i16(0, -1).i16(4, 9); },
         P::Container{std::nullopt, 9}},
        {"generator", ItemClass::Generator, run, P::Generator{100, 101, 102, 103}},
        {"enemy info", ItemClass::EnemyInfo, [](PlacementSpec& p) { p.i16(0, -4).i16(2, 5).f32(4, 1.5f).i16(8, 6); },
         P::EnemyInfo{-4, 5, 1.5f, 6}},
        {"trigger", ItemClass::Trigger, run, P::Trigger{100, {101, 102, 103, 104, 105}}},
        {"trigger without index", ItemClass::Trigger, [](PlacementSpec& p) { p.i16(0, -2); },
         P::Trigger{std::nullopt, {}}},
        {"damage tile", ItemClass::DamageTile, run, P::DamageTile{100, 101}},
        {"exit to a level", ItemClass::Exit, [](PlacementSpec& p) { p.text(4, "levelA2", 8); }, P::Exit{"levelA2"}},
        {"exit name of all 8 bytes", ItemClass::Exit, [](PlacementSpec& p) { p.text(4, "levelB12", 8); },
         P::Exit{"levelB12"}},
        {"exit with a marker", ItemClass::Exit, [](PlacementSpec& p) { p.i32(0, 1).text(4, "levelA2", 8); }, P::Exit{}},
        {"exit without a name", ItemClass::Exit, [](PlacementSpec&) {}, P::Exit{}},
        {"exit name not UTF-8", ItemClass::Exit, [](PlacementSpec& p) { p.text(4, "lv\xC3", 8); },
         P::Exit{"lv\xEF\xBF\xBD"}},
        {"obstacle", ItemClass::Obstacle, run, P::Obstacle{100, 101}},
        {"transporter", ItemClass::Transporter, [](PlacementSpec& p) { p.i32(0, -70000).i32(4, 70000); },
         P::Transporter{-70000, 70000}},
        {"rotator", ItemClass::Rotator, [](PlacementSpec& p) { p.i32(0, 70000).f32(4, 0.5f).f32(8, -2); },
         P::Rotator{70000u, 0.5f, -2}},
        {"rotator without index", ItemClass::Rotator, [](PlacementSpec& p) { p.i32(0, -1); },
         P::Rotator{std::nullopt, 0, 0}},
        {"sound", ItemClass::Sound, [](PlacementSpec& p) { p.f32(0, 12.5f); }, P::Sound{12.5f}},
        {"trap", ItemClass::Trap, run, P::None{}},
        {"door", ItemClass::Door, run, P::None{}},
        {"random", ItemClass::Random, run, P::None{}},
        {"other", ItemClass::Other, run, P::None{}},
        {"past the classes", 200, run, P::None{}},
    };
    for (const Case& c : cases) {
        PlacementSpec spec;
        c.bytes(spec);
        const Population pop = parse({{type(kPowerupCode, 1)}, {spec}, {}});
        // The class position is passed in by the caller and decides how the bytes are read; the
        // placed type is a power-up in every case. A position past the known classes, such as 200,
        // gives None.
        EXPECT_EQ(pop.placements.at(0).params(c.position).value, c.want) << c.name;
    }
}

TEST(Population, SubtypeNames) {
    // Rows of the subtype table, and subtypes without a name.
    struct Case {
        std::int32_t subtype;
        std::optional<std::string_view> want;
    };
    // The cases sit on both sides of each gap in the table: 10 and 11, 19 and 20, 29 and 30, 39
    // and 40, 49 and 50. A subtype in a gap, or a negative one, has no name.
    for (const Case& c :
         {Case{0, "RANDOM"}, Case{2, "KEY"}, Case{10, "RUNESTONE"}, Case{11, std::nullopt}, Case{19, std::nullopt},
          Case{20, "BRIDGEPAD"}, Case{24, "ACTIVESW"}, Case{29, "LIFTEND"}, Case{30, std::nullopt},
          Case{39, std::nullopt}, Case{40, "FALLING"}, Case{44, "EXP BARREL"}, Case{48, "CHEST SLVR"},
          Case{49, "FALLING2SECRET"}, Case{50, std::nullopt}, Case{-1, std::nullopt}}) {
        ItemType t;
        t.item_class = ItemClass::from_raw(kPowerupCode);
        t.subtype = c.subtype;
        EXPECT_EQ(t.subtype_name(), c.want) << c.subtype;
    }
    ItemType r;
    // A random type's subtype is a pick count, so 2 must not be reported as KEY.
    r.item_class = ItemClass::from_raw(kRandomCode);
    r.subtype = 2;
    EXPECT_EQ(r.subtype_name(), std::nullopt);
}

TEST(Population, EnemyFamilies) {
    struct Case {
        std::string name;
        std::optional<std::uint32_t> want;
    };
    // The whole name has to match, ignoring ASCII case. Neither a longer name (golems) nor a
    // shorter one (gen) finds a family.
    for (const Case& c : {Case{"Golem", 29u}, Case{"GRU", 4u}, Case{"general", 33u}, Case{"golems", std::nullopt},
                          Case{"gen", std::nullopt}, Case{"g\xC3\xB6lem", std::nullopt}, Case{"", std::nullopt}}) {
        ItemType t;
        t.name = c.name;
        EXPECT_EQ(t.enemy(), c.want) << c.name;
    }
}

TEST(Population, RotationMatrix) {
    // Rz(c) Ry(-b) Rx(a), columns first, against the product in double precision.
    auto expected = [](double a, double b, double c) {
        // The minus sign on b is applied here once, so ry below can stay the usual matrix for a
        // turn about y.
        const double ca = std::cos(a), sa = std::sin(a), cb = std::cos(-b), sb = std::sin(-b);
        const double cc = std::cos(c), sc = std::sin(c);
        const double rz[3][3] = {{cc, -sc, 0}, {sc, cc, 0}, {0, 0, 1}};
        const double ry[3][3] = {{cb, 0, sb}, {0, 1, 0}, {-sb, 0, cb}};
        const double rx[3][3] = {{1, 0, 0}, {0, ca, -sa}, {0, sa, ca}};
        double t[3][3] = {}, m[3][3] = {};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                for (int k = 0; k < 3; ++k) t[i][j] += ry[i][k] * rx[k][j];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                for (int k = 0; k < 3; ++k) m[i][j] += rz[i][k] * t[k][j];
        // The product is flattened column by column, to match m[col][row] in the code under test:
        // entry col * 3 + row.
        return std::vector<double>{m[0][0], m[1][0], m[2][0], m[0][1], m[1][1], m[2][1], m[0][2], m[1][2], m[2][2]};
    };
    // All three angles are non-zero in both sets, so multiplying in a different order would show
    // up.
    for (auto [a, b, c] : {std::array<float, 3>{0.3f, -1.1f, 2.0f}, std::array<float, 3>{-2.5f, 0.7f, -0.4f}}) {
        const population::Mat3 m = population::rotation_matrix(a, b, c);
        const auto want = expected(a, b, c);
        for (int col = 0; col < 3; ++col)
            for (int row = 0; row < 3; ++row) EXPECT_NEAR(m[col][row], want[col * 3 + row], 1e-6) << col << row;
    }
    // A quarter turn about y by b takes x to +z; by c about z takes x to +y.
    const float q = 1.5707963f;
    const auto my = population::rotation_matrix(0, q, 0);
    // Column 0 is the image of the x axis and row 2 its z part, so 1 here means x was turned to
    // +z.
    EXPECT_NEAR(my[0][2], 1.0f, 1e-6);
    const auto mz = population::rotation_matrix(0, 0, q);
    EXPECT_NEAR(mz[0][1], 1.0f, 1e-6);
}
