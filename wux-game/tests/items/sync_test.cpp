// The items in online play: the record through RON and back, the checksum's
// bytes and detail, the merge of two machines' records, applying a record,
// refusing hostile ones, the divergence hook, and two worlds brought back in
// step. The expected figures are worked by hand from the items' sync rules.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "../bare_world.hpp"
#include "engine/app.hpp"
#include "engine/time.hpp"
#include "engine/transform.hpp"
#include "engine/world.hpp"
#include "fixtures.hpp"
#include "formats/ron/ron.hpp"
#include "formats/siphash.hpp"
#include "game/items/items.hpp"
#include "game/items/sync.hpp"
#include "game/party/party.hpp"
#include "game/population/population.hpp"
#include "testkit/log_capture.hpp"

using namespace wux;
using namespace wux::items;
using namespace wux::items::test;

namespace {

// The level both machines build: item types and placements.
enum Type : std::uint16_t { kGoldType, kDoorType, kChestType, kTriggerType, kRockType, kStatueType, kTypeCount };
// The numbers are indexes into the `placed` array in level(), so both lists must keep the same
// order. The tests use them as placement numbers for find() and also as indexes into a saved
// record's items, which works because a save lists the seven built items in placement order.
enum Placement : std::uint64_t { kGold0, kGold1, kDoor, kChest, kTrigger, kRock, kStatue };
// This comes to 0x100003: the chest's own number 3 with the bit 0x100000 set. The merge test shows
// the difference between the ranges: a record numbered 0x100001 is appended as a run-time item,
// while an unknown number 9 counts as a built item and is ignored.
constexpr std::uint64_t kChestGold = 0x100000 | kChest;  // what the chest lets out

// Makes a fresh population on each call, so two machines built from it start with equal items and
// equal checksums.
population::LevelPopulation level() {
    population::LevelPopulation l;
    l.name = "levela1";
    auto& types = l.population.item_types;
    // The types are then assigned by enumerator, so the vector needs its full size first.
    types.resize(kTypeCount);
    types[kGoldType] =
        type_of({.kind = ItemClass::Powerup, .subtype = kGold, .radius = 1, .amount = 5, .name = "GOLD"});
    types[kDoorType] = type_of({.kind = ItemClass::Door, .radius = 2, .half_height = 2, .name = "DOOR"});
    types[kChestType] = type_of({.kind = ItemClass::Container, .subtype = 45, .radius = 1, .name = "CHEST"});
    // The lock is written into the type's record bytes, and the built chest takes its starting
    // flags from there. That is why later tests expect kLocked on a closed chest and kLocked |
    // kOpened on an opened one.
    put_u16(types[kChestType], record::kFlags, kLocked);
    types[kTriggerType] = type_of({.kind = ItemClass::Trigger, .radius = 1, .name = "SWITCH"});
    types[kRockType] = type_of({.kind = ItemClass::Obstacle, .subtype = kFallingRock, .radius = 1, .name = "ROCK"});
    types[kStatueType] = type_of({.kind = ItemClass::Other, .radius = 1, .name = "STATUE"});
    const std::pair<Type, Vec3> placed[] = {
        {kGoldType, {1, 0, 1}},     {kGoldType, {3, 0, 1}},   {kDoorType, {0, 0, 6}},   {kChestType, {5, 0, 5}},
        {kTriggerType, {-4, 0, 2}}, {kRockType, {-6, 0, -6}}, {kStatueType, {8, 0, 0}},
    };
    // The position in this list becomes the placement number, so a new entry has to go at the end,
    // with a matching enumerator, or the existing numbers shift.
    for (const auto& [type, at] : placed) {
        formats::Placement p;
        p.item_type = type;
        p.position = formats::Vec3(at[0], at[1], at[2]);
        l.population.placements.push_back(p);
    }
    // The chest holds gold: contents index 0, amount word 0.
    l.population.placements[kChest].param_bytes[0] = kGoldType;
    return l;
}

// A clip tree of three actions, so that opening takes a few ticks.
std::shared_ptr<const formats::Atree> clips() {
    // Actions 0, 1 and 2 get 4, 6 and 8 frames. Opening plays action 1, so an opened door or chest
    // spends several ticks in a clip whose progress the checksum can follow.
    auto tree = std::make_shared<formats::Atree>();
    tree->name = "CLIPS";
    for (std::uint16_t frames : {4, 6, 8}) {
        formats::Action a;
        a.name = "A" + std::to_string(frames);
        a.frames = frames;
        tree->actions.push_back(a);
    }
    return tree;
}

// One machine: a world with the level's items built by the items' system.
struct Machine {
    engine::World world;
    // The population has to be in the world before build_items runs, since that call gets nothing
    // but the world to build from.
    Machine() {
        world.insert_resource(level());
        build_items(world);
    }
    LevelItems& items() { return world.resource_mut<LevelItems>(); }
    // The result of find() is dereferenced unchecked, so the placement must exist. For kChestGold
    // that means the chest has been opened first; tests that are unsure ask items().find()
    // instead.
    Item& item(std::uint64_t placement) { return *items().find(placement); }
    // save_synced gives an empty optional for a world without items. A Machine has them from its
    // constructor on, so the value is there.
    ItemsSave save() { return *save_synced(world); }
    std::uint64_t hash() { return sync_hash(world); }
};

// Makes a record with the fields the merge looks at and leaves the others at their defaults. Stage
// is set to 1 because that is the stage an untouched item reports, as the text in the Detail test
// shows.
ItemSave rec(std::uint64_t placement, std::string name, std::uint8_t kind, std::uint16_t flags = 0) {
    ItemSave s;
    s.placement = placement;
    s.name = std::move(name);
    s.kind = kind;
    s.flags = flags;
    s.stage = 1;
    return s;
}

// Appends the low `bytes` bytes of `v`, lowest first: put(out, 0xFFFE, 2) adds FE and then FF.
// Negative figures are passed as their two's complement pattern, already cut to the field's width.
void put(std::vector<std::uint8_t>& out, std::uint64_t v, int bytes) {
    for (int k = 0; k < bytes; ++k) out.push_back(std::uint8_t(v >> (8 * k)));
}

// Runs the expected bytes through the same hasher the items use, so a test can spell out the
// layout byte by byte instead of quoting an opaque checksum.
std::uint64_t hash_of(const std::vector<std::uint8_t>& bytes) {
    SyncHasher h;
    h.write(bytes.data(), bytes.size());
    return h.finish();
}

}  // namespace

// ---------------------------------------------------------------- records

TEST(ItemsSync, KindByClass) {
    struct Case {
        ItemClass::Kind kind;
        std::int32_t subtype;
        std::uint16_t flags;
        std::uint8_t expected;
    };
    // The class alone settles most rows. A container is plain (0) until its flags hold 0x10, which
    // makes it kind 3, and an obstacle is kind 5 only for the subtypes 40, 49, 52 and 53; 41 and
    // 51 are plain.
    const Case cases[] = {
        {ItemClass::Random, 0, 0, 0},        {ItemClass::Powerup, kKey, 0, 1}, {ItemClass::Container, 45, 0, 0},
        {ItemClass::Container, 45, 0x10, 3}, {ItemClass::Generator, 0, 0, 0},  {ItemClass::EnemyInfo, 0, 0, 0},
        {ItemClass::Trigger, 0, 0, 4},       {ItemClass::Trap, 0, 0, 4},       {ItemClass::Door, 0, 0, 2},
        {ItemClass::DamageTile, 0, 0, 4},    {ItemClass::Exit, 0, 0, 4},       {ItemClass::Obstacle, 40, 0, 5},
        {ItemClass::Obstacle, 49, 0, 5},     {ItemClass::Obstacle, 52, 0, 5},  {ItemClass::Obstacle, 53, 0, 5},
        {ItemClass::Obstacle, 41, 0, 0},     {ItemClass::Obstacle, 51, 0, 0},  {ItemClass::Transporter, 0, 0, 4},
        {ItemClass::Rotator, 0, 0, 4},       {ItemClass::Sound, 0, 0, 0},      {ItemClass::Other, 0, 0, 0},
    };
    for (const Case& c : cases) {
        LevelItems li;
        Item& i = add(li, 1, {.kind = c.kind, .subtype = c.subtype}, {0, 0, 0});
        // The flags are set on the item itself, as the kind is worked out from the live item at
        // the moment it is recorded. The two container rows differ in nothing else.
        i.flags = c.flags;
        EXPECT_EQ(ItemSave::of(i).kind, c.expected) << int(c.kind) << " " << c.subtype;
    }
    // The type's own subtype decides, not the placement's override.
    LevelItems li;
    Item& rock = add(li, 1, {.kind = ItemClass::Obstacle, .subtype = 46}, {0, 0, 0});
    // The override names a falling rock, but the type's subtype is 46, so the record stays plain
    // and its falling state would not be taken over from another machine.
    rock.params.value = formats::PlacementParams::Obstacle{kFallingRock, 0};
    EXPECT_EQ(ItemSave::of(rock).kind, sync_kind::kPlain);
}

TEST(ItemsSync, SaveThroughRonAndBack) {
    Machine a;
    // A world without items is no error: there is nothing to save and the checksum is 0.
    EXPECT_FALSE(save_synced(engine::World{}));
    EXPECT_EQ(sync_hash(engine::World{}), 0u);
    a.item(kDoor).flags |= kOpened;
    a.item(kDoor).state = 1;
    a.item(kDoor).action = 2;
    a.item(kDoor).frame = 1.25f;
    a.item(kGold0).leaving = true;
    a.item(kGold0).timer = 7;
    // `falling`, like `inside` and `holds` below, is optional. Giving each of them a value on some
    // item and leaving it out on the others takes both forms through the text.
    a.item(kRock).falling = Vec3{0.0f, -0.5f, 0.0f};
    a.item(kRock).hit_points = -3;
    a.item(kChest).flags |= kOpened;
    // Setting the flag alone lets nothing out. This call releases the contents under the number
    // kChestGold, which adds an eighth item after the seven built ones.
    open_quietly(a.items(), kChest);
    ASSERT_TRUE(a.items().find(kChestGold));
    // The two links are set by hand, gold inside chest and chest holding gold, so that both
    // optional numbers appear in the saved text.
    a.item(kChestGold).inside = kChest;
    a.item(kChest).holds = kChestGold;
    const ItemsSave saved = a.save();
    ASSERT_EQ(saved.items.size(), 8u);
    EXPECT_EQ(saved.items.back().placement, kChestGold);
    EXPECT_EQ(saved.items.back().name, "GOLD");

    const auto text = ron::to_text(saved);
    ASSERT_TRUE(text);
    const auto read = ron::from_text<ItemsSave>(*text);
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_EQ(*read, saved);

    Machine b;
    // Makes sure the fresh machine really differs first; otherwise the equal checksums after
    // loading would prove nothing.
    ASSERT_NE(b.hash(), a.hash());
    EXPECT_TRUE(load_synced(b.world, *read));
    // The save is compared as well as the checksum because it covers more: flags, position,
    // rotation, `falling`, `inside` and `holds` don't enter the hash.
    EXPECT_EQ(b.save(), saved);
    EXPECT_EQ(b.hash(), a.hash());
    EXPECT_EQ(b.items().sync_detail(), a.items().sync_detail());
}

TEST(ItemsSync, HandEditedTexts) {
    // The required fields the cases have in common. Left out are placement, name and kind, which
    // the cases vary, and the optional inside, holds and falling, which may be absent.
    const std::string rest =
        "flags:0,state:0,action:0,frame:0.0,done:false,timer:0,amount:0,delay:0,stage:1,hit_points:0,leaving:false,"
        "gone:false,held:false,position:(1.0,2.0,3.0),rotation:(1.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,1.0),"
        "centre:(1.0,3.0,3.0),axes:((1.0,0.0,0.0),(0.0,0.0,1.0))";
    struct Case {
        std::string text;
        const char* says;  // part of the reader's error; empty: read
    };
    // The first two texts must be read: a plain one, and one with type names and an unknown field
    // `later`, which is skipped. The others must fail with an error naming the cause: a missing or
    // repeated field, a word other than Some, 256 for a u8, a negative u64, two numbers where
    // three belong, or a wrong type name.
    const Case cases[] = {
        {"(items:[(placement:3,name:\"GOLD\",kind:1," + rest + ")])", ""},
        {"ItemsSave(items:[ItemSave(later:[1,2],placement:3,name:\"GOLD\",kind:1," + rest + ",inside:Some(2))])", ""},
        {"(items:[(placement:3,kind:1," + rest + ")])", "name"},
        {"(items:[(placement:3,name:\"GOLD\"," + rest + ")])", "kind"},
        {"(items:[(placement:3,name:\"GOLD\",kind:1,kind:1," + rest + ")])", "kind"},
        {"(items:[(placement:3,name:\"GOLD\",kind:1," + rest + ",holds:Sum(4))])", "Some"},
        {"(items:[(placement:3,name:\"GOLD\",kind:256," + rest + ")])", "u8"},
        {"(items:[(placement:-3,name:\"GOLD\",kind:1," + rest + ")])", "u64"},
        {"(items:[(placement:3,name:\"GOLD\",kind:1," + rest + ",falling:Some((1.0,2.0)))])", "3"},
        {"Items(items:[])", "ItemsSave"},
        {"(items:[],items:[])", "items"},
        {"()", "items"},
    };
    for (const Case& c : cases) {
        const auto read = ron::from_text<ItemsSave>(c.text);
        if (!*c.says) {
            ASSERT_TRUE(read) << c.text << ": " << read.error().text();
            ASSERT_EQ(read->items.size(), 1u);
            EXPECT_EQ(read->items[0].placement, 3u);
            // These are the three numbers given in `rest`, so the fields after the skipped unknown
            // one were still read into their proper places.
            EXPECT_EQ(read->items[0].position, (Vec3{1, 2, 3}));
            EXPECT_FALSE(read->items[0].holds) << "absent: none";
            EXPECT_FALSE(read->items[0].falling);
            continue;
        }
        ASSERT_FALSE(read) << c.text;
        EXPECT_NE(read.error().text().find(c.says), std::string::npos) << c.text << ": " << read.error().text();
    }
    // The one valid text with `inside` given.
    EXPECT_EQ(ron::from_text<ItemsSave>(cases[1].text)->items[0].inside, 2u);
}

// ---------------------------------------------------------------- checksum

TEST(ItemsSync, HashBytes) {
    LevelItems li;
    // No items: the count 0 and the two flag bytes.
    std::vector<std::uint8_t> bytes;
    // Even an empty list hashes ten bytes: an eight-byte count, the in_exit flag and the mark for
    // a pending exit.
    put(bytes, 0, 8);
    put(bytes, 0, 1);
    put(bytes, 0, 1);
    EXPECT_EQ(li.sync_hash(), hash_of(bytes));

    Item& live = add(li, 0x100007, {.name = "GOLD"}, {0, 0, 0});
    live.state = 2;
    live.action = 1;
    live.frame = 0.5f;
    live.timer = -1;
    live.amount = 5;
    live.stage = 1;
    live.hit_points = -2;
    live.held = true;
    // The three coordinates cover a plain number, a negative zero and a negative NaN. The last two
    // have bit patterns that can differ between machines for the same result, so the hash has to
    // fold them.
    live.shape.centre = {1.0f, -0.0f, -std::nanf("")};
    Item& gone = add(li, 4, {.name = "DOOR"}, {0, 0, 0});
    gone.gone = true;
    li.in_exit = true;
    bytes.clear();
    // The count includes the gone item, so an item marked gone and one missing from the list give
    // different checksums.
    put(bytes, 2, 8);  // items
    put(bytes, 1, 1);  // in_exit
    put(bytes, 0, 1);  // no pending exit
    // A live item takes 67 bytes in a fixed order: number, state and action at eight bytes; frame,
    // timer, amount and delay at four; stage and hit points at two; three one-byte flags; then the
    // centre. The name is not among them. With the ten bytes ahead and nine for the gone item, the
    // whole input is 86 bytes.
    put(bytes, 0x100007, 8);
    put(bytes, 2, 8);
    put(bytes, 1, 8);
    put(bytes, 0x3F000000, 4);  // 0.5
    put(bytes, 0xFFFFFFFF, 4);  // -1
    put(bytes, 5, 4);
    put(bytes, 0, 4);
    put(bytes, 1, 2);
    put(bytes, 0xFFFE, 2);  // -2
    put(bytes, 0, 1);       // not leaving
    put(bytes, 0, 1);       // not gone
    put(bytes, 1, 1);       // held
    // The length of the centre, hashed as a 64-bit number ahead of its three coordinates.
    put(bytes, 3, 8);
    put(bytes, 0x3F800000, 4);  // 1.0
    put(bytes, 0, 4);           // -0.0 folds to 0
    put(bytes, 0x7FC00000, 4);  // every NaN alike
    put(bytes, 4, 8);           // the gone item: its number and a 1
    put(bytes, 1, 1);
    const std::uint64_t expected = hash_of(bytes);
    EXPECT_EQ(li.sync_hash(), expected);

    // What does not enter the hash, and what does.
    const std::function<void(LevelItems&)> outside[] = {
        [](LevelItems& l) {
            // Only the shape's centre stands for where an item is. Moving `position` without the
            // centre therefore goes unnoticed by the checksum.
            l.items[0].position = {9, 9, 9};
        },
        [](LevelItems& l) { l.items[0].rotation[4] = -1.0f; },
        [](LevelItems& l) { l.items[0].flags = 0x0041; },
        [](LevelItems& l) {
            l.items[0].falling = Vec3{0, -1, 0};
        },
        [](LevelItems& l) { l.items[0].inside = 3; },
        [](LevelItems& l) { l.items[0].holds = 3; },
        [](LevelItems& l) { l.items[0].done = true; },
        [](LevelItems& l) { l.items[0].shape.centre[2] = std::nanf("7"); },
        [](LevelItems& l) { l.items[0].shape.centre[1] = 0.0f; },
        [](LevelItems& l) { l.items[1].state = 5; },
        [](LevelItems& l) { l.items[1].timer = 40; },
        [](LevelItems& l) { l.items[1].shape.centre[0] = 3.0f; },
    };
    // Each edit gets its own copy, so none can hide another. The centre edits swap a NaN for one
    // with another payload and -0.0 for 0.0, which fold to the same bits; the edits to items[1]
    // vanish because a gone item adds only its number and mark.
    for (std::size_t k = 0; k < std::size(outside); ++k) {
        LevelItems copy = li;
        outside[k](copy);
        EXPECT_EQ(copy.sync_hash(), expected) << k;
    }
    const std::function<void(LevelItems&)> inside[] = {
        [](LevelItems& l) { l.items[0].frame = 0.25f; },       [](LevelItems& l) { l.items[0].delay = 1; },
        [](LevelItems& l) { l.items[0].leaving = true; },      [](LevelItems& l) { l.items[0].gone = true; },
        [](LevelItems& l) { l.items[1].gone = false; },        [](LevelItems& l) { l.in_exit = false; },
        [](LevelItems& l) { l.pending_exit = PendingExit{}; },
    };
    // Clearing `gone` on items[1] changes the checksum because its full set of fields comes back
    // into the input. A pending exit shows only as its one-byte mark here, turning from 0 to 1.
    for (std::size_t k = 0; k < std::size(inside); ++k) {
        LevelItems copy = li;
        inside[k](copy);
        EXPECT_NE(copy.sync_hash(), expected) << k;
    }
}

TEST(ItemsSync, Detail) {
    LevelItems li;
    Item& live = add(li, 0x100007, {.name = "GOLD"}, {0, 0, 0});
    live.state = 2;
    live.action = 1;
    live.frame = 0.5f;
    live.timer = -1;
    live.amount = 5;
    live.hit_points = -2;
    live.held = true;
    live.shape.centre = {1.0f, -0.0f, -std::nanf("")};
    Item& gone = add(li, 0x1c, {.name = "DOOR"}, {0, 0, 0});
    // Unlike the hash, the detail text writes out a gone item's fields in full, so a reader can
    // see how it ended.
    gone.gone = true;
    // A value this small must come out as 0.00001 and not in exponent form, so that the texts of
    // two machines can be compared directly.
    gone.frame = 0.00001f;
    Item& still = add(li, 4, {.name = "ROCK"}, {0, 0, 0});
    // The centre is printed as the folded bits that go into the hash, not as decimals: -0.0 shows
    // as 00000000 and 2.0 as 40000000. A difference in the text is thus a difference in the hashed
    // bits.
    still.shape.centre = {-0.0f, 0.0f, 2.0f};
    EXPECT_EQ(li.sync_detail(),
              "100007 GOLD state 2 action 1 frame 0.5 timer -1 amount 5 delay 0 stage 1 hp -2 leaving false gone false "
              "held true at 3f800000 00000000 7fc00000; "
              "1c DOOR state 0 action 0 frame 0.00001 timer 0 amount 0 delay 0 stage 1 hp 0 leaving false gone true "
              "held false at 00000000 00000000 00000000; "
              "4 ROCK state 0 action 0 frame 0 timer 0 amount 0 delay 0 stage 1 hp 0 leaving false gone false "
              "held false at 00000000 00000000 40000000");
    EXPECT_EQ(LevelItems{}.sync_detail(), "");
}

// ---------------------------------------------------------------- merging

TEST(ItemsSync, KeepProgress) {
    // Takes the record by value and returns the edited copy, so the base records below stay
    // unchanged for the other cases.
    auto with = [](ItemSave s, auto edit) {
        edit(s);
        return s;
    };
    const ItemSave gold = rec(5, "GOLD", 1);
    const ItemSave door = rec(2, "DOOR", 2);
    const ItemSave opened = with(door, [](ItemSave& s) { s.flags = kOpened; });
    const ItemSave leaving = with(gold, [](ItemSave& s) {
        s.leaving = true;
        s.timer = 8;
    });
    const ItemSave plain = rec(7, "STATUE", 0);
    struct Case {
        const char* what;
        std::vector<ItemSave> mine, theirs, merged;
    };
    // The merge works from the list it is called on. A partner is found by number and name
    // together, the kind recorded here picks the rule, and the other record replaces this one only
    // when it brings progress: leaving or gone, opened, or no longer held. Items that are gone
    // here are never brought back.
    const Case cases[] = {
        {"a treasure leaving there replaces one untaken here", {gold}, {leaving}, {leaving}},
        {"one gone here stays",
         {with(gold, [](ItemSave& s) { s.gone = true; })},
         {leaving},
         {with(gold, [](ItemSave& s) { s.gone = true; })}},
        {"a door opened there replaces one closed here", {door}, {opened}, {opened}},
        {"unless it is gone here",
         {with(door, [](ItemSave& s) { s.gone = true; })},
         {opened},
         {with(door, [](ItemSave& s) { s.gone = true; })}},
        {"a closed door there changes nothing", {opened}, {door}, {opened}},
        {"a run-time item only there is appended",
         {gold},
         {gold, rec(0x100001, "KEY", 1)},
         {gold, rec(0x100001, "KEY", 1)}},
        {"a built item only there is ignored", {gold}, {gold, rec(9, "KEY", 1)}, {gold}},
        {"held here, not there: replaced",
         {with(plain, [](ItemSave& s) { s.held = true; })},
         {with(plain, [](ItemSave& s) { s.state = 3; })},
         {with(plain, [](ItemSave& s) { s.state = 3; })}},
        {"held in both: stays",
         {with(plain, [](ItemSave& s) { s.held = true; })},
         {with(plain,
               [](ItemSave& s) {
                   // The other record's state 3 must not come over: as long as both sides hold the
                   // item, there is nothing to gain from it.
                   s.held = true;
                   s.state = 3;
               })},
         {with(plain, [](ItemSave& s) { s.held = true; })}},
        {"partners found by number and name, in my order", {gold, door}, {opened, gold}, {gold, opened}},
        {"the same number under another name is no partner", {door}, {rec(2, "GATE", 2, kOpened)}, {door}},
        {"the kind here decides",
         {with(door, [](ItemSave& s) { s.kind = 0; })},
         {opened},
         {with(door, [](ItemSave& s) { s.kind = 0; })}},
        {"and stays when replaced",
         {door},
         {with(opened,
               [](ItemSave& s) {
                   // The other side claims kind 4 and flags 3. The merged record takes the flags
                   // but keeps this side's kind 2, so a record cannot change by which rule an item
                   // is handled later.
                   s.kind = 4;
                   s.flags = 3;
               })},
         {with(opened, [](ItemSave& s) { s.flags = 3; })}},
    };
    for (const Case& c : cases) {
        ItemsSave s{c.mine};
        // True means the record was accepted, not that something changed: the cases where this
        // side stays as it was return true too.
        EXPECT_TRUE(s.keep_progress(ItemsSave{c.theirs})) << c.what;
        EXPECT_EQ(s.items, c.merged) << c.what;
    }
}

// ---------------------------------------------------------------- hostile records

TEST(ItemsSync, HostileRecordsAreRefusedWhole) {
    struct Case {
        const char* what;
        std::function<void(ItemsSave&)> edit;
        std::string line;
    };
    const Case cases[] = {
        {"too many items",
         [](ItemsSave& s) {
             while (s.items.size() <= kMostSyncedItems) s.items.push_back(rec(s.items.size(), "GOLD", 1));
         },
         "the items' record lists 65537 items, more than 65536"},
        {"too many run-time items",
         [](ItemsSave& s) {
             // The loop runs up to and including the limit, so 4097 records are added, one more
             // than allowed. Their numbers from 0x200000 up count as run-time items, and the total
             // stays far below the limit for the whole list.
             for (std::uint64_t k = 0; k <= kMostRunTimeItems; ++k) s.items.push_back(rec(0x200000 + k, "GOLD", 1));
         },
         "the items' record lists 4097 run-time items, more than 4096"},
        {"a kind past the last", [](ItemsSave& s) { s.items[kDoor].kind = 6; },
         "the items' record gives item 2 the kind 6"},
        {"a position that is not a number", [](ItemsSave& s) { s.items[kDoor].position[1] = NAN; },
         "the items' record holds a number that is not finite (items.2.position.1)"},
        {"an infinite frame", [](ItemsSave& s) { s.items[kChest].frame = INFINITY; },
         "the items' record holds a number that is not finite (items.3.frame)"},
        {"a falling speed that is not a number",
         [](ItemsSave& s) {
             // Only the middle component is bad, which is why the warning's path ends in
             // falling.1: the item's number, the field and the index within it.
             s.items[kRock].falling = Vec3{0.0f, -NAN, 0.0f};
         },
         "the items' record holds a number that is not finite (items.5.falling.1)"},
    };
    for (const Case& c : cases) {
        Machine here;
        // Makes this machine differ from a freshly built one, so a refusal that reset the items
        // would show up in the comparisons below.
        here.item(kGold1).state = 1;
        const ItemsSave before = here.save();
        const std::uint64_t hash = here.hash();
        ItemsSave s = before;
        // Progress the record would otherwise bring.
        s.items[kGold0].gone = true;
        // These edits are valid by themselves. If a record were applied item by item until the bad
        // entry, gold 0 would already be gone by the time the door or chest is refused.
        s.items[kDoor].flags |= kOpened;
        c.edit(s);
        testkit::LogCapture capture;
        EXPECT_FALSE(load_synced(here.world, s)) << c.what;
        ItemsSave merged = before;
        EXPECT_FALSE(merged.keep_progress(s)) << c.what;
        capture.restore();
        // The same check guards both entry points, so the message appears twice: first from
        // load_synced, then from keep_progress, with only the ending different.
        EXPECT_EQ(capture.text(), "warning items: sync point: " + c.line + "; left as they are\n" +
                                      "warning items: sync point: " + c.line + "; not merged\n")
            << c.what;
        // The record must be refused as a whole, so the save, the checksum and the merge target
        // are each compared with their state before the call.
        EXPECT_EQ(here.save(), before) << c.what;
        EXPECT_EQ(here.hash(), hash) << c.what;
        EXPECT_EQ(merged, before) << c.what;
    }
    // A merge that would hold too many run-time items keeps this record.
    ItemsSave mine, theirs;
    // Both lists are valid alone: this one holds exactly 4096 run-time items, the other a single
    // one with a new number. Only the merged list of 4097 breaks the limit, so the result has to
    // be checked again before it replaces this record.
    for (std::uint64_t k = 0; k < kMostRunTimeItems; ++k) mine.items.push_back(rec(0x100000 + k, "GOLD", 1));
    theirs.items.push_back(rec(0x300000, "KEY", 1));
    const ItemsSave before = mine;
    testkit::LogCapture capture;
    EXPECT_FALSE(mine.keep_progress(theirs));
    capture.restore();
    EXPECT_EQ(mine, before);
    EXPECT_EQ(capture.text(),
              "warning items: sync point: merged, the items' record lists 4097 run-time items, more than 4096; not "
              "merged\n");
}

// ---------------------------------------------------------------- applying

TEST(ItemsSync, ApplyingTheHostsProgress) {
    Machine host, here;
    for (Machine* m : {&host, &here}) {
        // Both machines need the clips. Action and frame enter the checksum, so an opening played
        // on one side alone would keep the two apart.
        m->item(kDoor).anim = clips();
        m->item(kChest).anim = clips();
    }
    engine::Commands& commands = host.world.commands();
    // The call is handed the world's command queue, which apply_commands below works off before
    // the host's record is taken.
    host.items().free(kGold0, commands);
    host.item(kGold1).leaving = true;
    host.item(kGold1).timer = 8;
    host.item(kDoor).flags |= kOpened;
    host.item(kDoor).play(1);
    host.item(kChest).flags |= kOpened;
    open_quietly(host.items(), kChest);
    // The host's trigger, rock and statue stand for three rules of applying: flags and state taken
    // whole, the opened flag together with `falling`, and nothing at all.
    host.item(kTrigger).flags = 0x0005;
    host.item(kTrigger).state = 2;
    host.item(kRock).flags |= kOpened;
    host.item(kRock).falling = Vec3{0, -0.25f, 0};
    host.item(kStatue).state = 1;  // plain: not taken over
    host.item(kStatue).timer = 4;
    host.world.apply_commands();

    testkit::LogCapture capture;
    ASSERT_TRUE(load_synced(here.world, host.save()));
    capture.restore();
    // The one item let out is the chest's gold, and the one that stays is the statue, the only
    // item whose state differs but is not taken over.
    EXPECT_EQ(capture.text(),
              "info items: sync point: 1 items let out on another machine are out here\n"
              "info items: sync point: 1 items stay as this machine has them\n");
    EXPECT_TRUE(here.item(kGold0).gone);
    EXPECT_TRUE(here.item(kGold1).leaving);
    EXPECT_EQ(here.item(kGold1).timer, 8);
    EXPECT_EQ(here.item(kDoor).flags, kOpened);
    EXPECT_EQ(here.item(kDoor).action, 1u);
    EXPECT_FALSE(here.item(kDoor).repeat) << "the clip restarted";
    // The opened flag joins the lock this chest already had; the lock is not cleared.
    EXPECT_EQ(here.item(kChest).flags, kLocked | kOpened);
    EXPECT_EQ(here.item(kChest).action, 1u) << "opened quietly";
    ASSERT_TRUE(here.items().find(kChestGold));
    // The record asks for the gold in two ways, through the opened chest and through its own
    // entry. Both lead to the number kChestGold, so the list grows from 7 to 8 and not to 9.
    EXPECT_EQ(here.items().items.size(), 8u) << "the chest's gold is let out once";
    EXPECT_EQ(here.item(kChestGold).delay, 30);
    EXPECT_EQ(here.item(kTrigger).flags, 0x0005);
    EXPECT_EQ(here.item(kTrigger).state, 2u);
    EXPECT_EQ(here.item(kRock).flags, kOpened);
    EXPECT_EQ(here.item(kRock).falling, (Vec3{0, -0.25f, 0}));
    EXPECT_EQ(here.item(kStatue).state, 0u) << "a plain item's state stays";
    EXPECT_EQ(here.item(kStatue).timer, 0);
    // Everything but the statue agrees.
    here.item(kStatue).state = 1;
    here.item(kStatue).timer = 4;
    EXPECT_EQ(here.hash(), host.hash());

    // Applied again, nothing is left to change and nothing is logged.
    testkit::LogCapture again;
    ASSERT_TRUE(load_synced(here.world, host.save()));
    again.restore();
    EXPECT_EQ(again.text(), "");
    // The statue was set equal by hand above, so now the full records agree, including the fields
    // outside the checksum.
    EXPECT_EQ(here.save(), host.save());
}

TEST(ItemsSync, ApplyingKeepsWhatDoesNotLineUp) {
    Machine here;
    here.item(kGold0).gone = true;  // taken here, not on the host
    ItemsSave host = Machine{}.save();
    // The host's chest record stands where the door's does, and the other
    // way round: neither lines up.
    std::swap(host.items[kDoor], host.items[kChest]);
    // This now marks the chest's record, which sits at the door's index. Neither the chest nor the
    // door may open from it, as the flags checked below show.
    host.items[kDoor].flags |= kOpened;
    host.items[kTrigger] = rec(kTrigger, "SWITCH", sync_kind::kWhole, 0x0003);
    // The numbers 20 and 21 lie past the seven built items but below the run-time range, so they
    // match nothing here and are not let out either.
    host.items.push_back(rec(20, "GOLD", 1));
    host.items.push_back(rec(21, "GOLD", 1));
    testkit::LogCapture capture;
    ASSERT_TRUE(load_synced(here.world, host));
    capture.restore();
    // Gold 0 (gone here), the door and the chest, and two records past the end.
    EXPECT_EQ(capture.text(), "info items: sync point: 5 items stay as this machine has them\n");
    EXPECT_TRUE(here.item(kGold0).gone);
    EXPECT_EQ(here.item(kChest).flags, kLocked);
    EXPECT_EQ(here.item(kDoor).flags, 0);
    EXPECT_EQ(here.item(kTrigger).flags, 0x0003) << "a trigger takes its flags whole";

    // A door record that claims its flags are taken whole: the door here
    // only takes the opened flag, and the rest stays as it is.
    ItemsSave lie = Machine{}.save();
    // Gold 0 and the trigger are given what this machine already has, so they don't add to the
    // count of items that stay.
    lie.items[kGold0].gone = true;
    lie.items[kTrigger].flags = 0x0003;
    // The rule follows the class of the item here, not the kind in the record. Otherwise the door
    // would end up with the flags 0x0003 instead of just kOpened.
    lie.items[kDoor].kind = sync_kind::kWhole;
    lie.items[kDoor].flags = 0x0003;
    testkit::LogCapture again;
    ASSERT_TRUE(load_synced(here.world, lie));
    again.restore();
    EXPECT_EQ(again.text(), "info items: sync point: 1 items stay as this machine has them\n");
    EXPECT_EQ(here.item(kDoor).flags, kOpened);
}

TEST(ItemsSync, RunTimeItemsFollowTheRecord) {
    Machine here;
    // A let-out item only this machine has, with a model.
    here.items().release_as(0x100005, here.item(kGold0).item_type, {0, 0, 0}, kIdentity, false, 0, 0);
    const engine::Entity old_model = here.world.spawn(engine::Transform{});
    here.item(0x100005).model = old_model;
    // The level's content models: gold with a contents point.
    population::ContentModels models;
    population::BuiltModel gold;
    gold.parts.emplace_back();
    auto skeleton = std::make_shared<formats::Atree>();
    skeleton->nodes.resize(1);
    // The skeleton has a single root node, and this named node is the contents point that gives a
    // let-out item its mount, checked further down.
    skeleton->nodes[0].name = "NULL1";
    skeleton->nodes[0].parent = -1;
    gold.skeleton = skeleton;
    models.models.emplace("GOLD", gold);
    // The models have to be in the world before the record is applied, because items let out on
    // the way get their model, clips and mount from there, looked up by name.
    here.world.insert_resource(std::move(models));
    // A treasure the host moved, with its model here.
    const engine::Entity gold1_model = here.world.spawn(engine::Transform{});
    here.item(kGold1).model = gold1_model;
    // The host's record has the treasure not held, so applying it has to clear this mark as well
    // as move the item.
    here.item(kGold1).held = true;

    ItemsSave host = Machine{}.save();
    host.items[kGold1].position = {7, 0, 7};
    // This number is unknown here, so the item has to be made from the record alone: the name
    // leads to the item type, and the amount and place come from the record's fields.
    ItemSave loot = rec(0x200001, "GOLD", 1);
    loot.position = {2, 3, 4};
    loot.rotation = kIdentity;
    loot.amount = 25;
    loot.centre = {2, 3, 4};
    host.items.push_back(loot);
    ItemSave inside = rec(0x200002, "GOLD", 1);
    inside.inside = kChest;
    host.items.push_back(inside);
    // The name holds control characters: 0x01, an escape that would start a terminal colour code,
    // and U+0085 in UTF-8. The log line must show it without them, as NOPE[31m!, and as no such
    // type exists, nothing is let out for it.
    host.items.push_back(rec(0x300002, "NO\x01PE\x1b[31m\xc2\x85!", 1));

    // The capture is set to debug level because the line about the item that goes is logged below
    // info.
    testkit::LogCapture capture("%l %v", spdlog::level::debug);
    ASSERT_TRUE(load_synced(here.world, host));
    capture.restore();
    EXPECT_EQ(capture.text(),
              "warning items: sync point: no item type NOPE[31m! for item 3145730\n"
              "debug items: sync point: item 1048581 (GOLD) isn't out on the other machines: it goes\n"
              "info items: sync point: 2 items let out on another machine are out here\n"
              "info items: sync point: 1 items stay as this machine has them\n");
    // A run-time item missing from the record is removed from the list itself, while a built item
    // is only marked gone and keeps its place, so that records go on lining up.
    EXPECT_FALSE(here.items().find(0x100005));
    EXPECT_FALSE(here.world.is_alive(old_model));
    // Let out here in the record's order, after the built items.
    ASSERT_EQ(here.items().items.size(), 9u);
    const Item& out = here.items().items[7];
    EXPECT_EQ(out.placement, 0x200001u);
    EXPECT_EQ(out.amount, 25);
    EXPECT_EQ(out.position, (Vec3{2, 3, 4}));
    ASSERT_TRUE(out.model) << "its model is spawned and tied to it";
    // The model is placed from the record's position at once, without waiting for a tick.
    EXPECT_EQ(here.world.get<engine::Transform>(*out.model)->translation, glm::vec3(2, 3, 4));
    EXPECT_TRUE(out.anim);
    EXPECT_TRUE(out.mount);
    const Item& held_in = here.items().items[8];
    EXPECT_EQ(held_in.placement, 0x200002u);
    EXPECT_FALSE(held_in.model) << "an item inside another gets no model of its own";
    // The moved treasure's model follows; its held mark is cleared.
    EXPECT_FALSE(here.item(kGold1).held);
    EXPECT_EQ(here.world.get<engine::Transform>(gold1_model)->translation, glm::vec3(7, 0, 7));
}

// ---------------------------------------------------------------- divergence

TEST(ItemsSync, TestDiverge) {
    struct Case {
        const char* part;
        std::uint64_t changed;
        const char* line;
    };
    // The part names a kind of change, and a word that is not known opens a chest and is repeated
    // in the log line as given.
    const Case cases[] = {
        {"item", kGold1, "info items: WUX_DESYNC_AT: item 1 (GOLD)\n"},
        {"door", kDoor, "info items: WUX_DESYNC_AT: door 2 (DOOR)\n"},
        {"chest", kChest, "info items: WUX_DESYNC_AT: chest 3 (CHEST)\n"},
        {"anything", kChest, "info items: WUX_DESYNC_AT: anything 3 (CHEST)\n"},
    };
    for (const Case& c : cases) {
        Machine m;
        // With gold 0 on its way out, the next treasure in the list is picked, which is why the
        // item case expects kGold1.
        m.item(kGold0).leaving = true;  // not untouched: passed over
        const std::uint64_t before = m.hash();
        testkit::LogCapture capture;
        test_diverge(m.world, c.part);
        capture.restore();
        m.world.apply_commands();
        EXPECT_EQ(capture.text(), c.line);
        const Item& i = m.item(c.changed);
        EXPECT_TRUE(c.changed == kGold1 ? i.gone : (i.flags & kOpened) != 0) << c.part;
        // Opening the chest must also let its gold out, just as in play, while the other parts
        // must leave the list alone.
        EXPECT_EQ(m.items().find(kChestGold) != nullptr, c.changed == kChest) << c.part;
        // A door's opened flag is not hashed: its checksum differs from the next tick on.
        EXPECT_EQ(m.hash() != before, c.changed != kDoor) << c.part;
    }
    // Every door already open: a warning and nothing changes.
    Machine m;
    m.item(kDoor).flags |= kOpened;
    const ItemsSave before = m.save();
    testkit::LogCapture capture;
    test_diverge(m.world, "door");
    capture.restore();
    EXPECT_EQ(capture.text(), "warning items: WUX_DESYNC_AT: no door left to change\n");
    EXPECT_EQ(m.save(), before);
    // Without items nothing happens.
    engine::World empty;
    test_diverge(empty, "item");
    // Having no items to apply the record to counts as success, not as a refusal, and no item list
    // is created on the way.
    EXPECT_TRUE(load_synced(empty, before));
    EXPECT_FALSE(empty.get_resource<LevelItems>());
}

// ---------------------------------------------------------------- two worlds

namespace {

// A machine that runs: the items' plug-in with its fixed tick.
struct Running {
    engine::App app;
    Running() {
        auto& w = app.world();
        // The tick length is fixed and the clock is held, so ticks come from run_ticks in tick()
        // rather than from elapsed time. Without that the two machines could run different numbers
        // of ticks and fall out of step by themselves.
        w.resource_mut<engine::FixedTime>().set_timestep_seconds(1.0f / 30.0f);
        w.resource_mut<engine::FixedTime>().set_held(true);
        app.add_plugin(ItemsPlugin{});
        wux::test::bare_world_messages(app.world());
        // The level must be in place before the first update, because it is during that update
        // that the plug-in builds the items.
        w.insert_resource(level());
        app.update();
        // The clips can only be given now, since the items did not exist before the update above.
        // Both machines do the same, so they still start with equal checksums.
        for (std::uint64_t p : {std::uint64_t(kDoor), std::uint64_t(kChest)}) items().find(p)->anim = clips();
    }
    engine::World& world() { return app.world(); }
    LevelItems& items() { return world().resource_mut<LevelItems>(); }
    std::uint64_t hash() { return sync_hash(world()); }
    void tick() {
        // Requests exactly one fixed tick, which the update that follows carries out.
        world().resource_mut<engine::FixedTime>().run_ticks(1);
        app.update();
    }
};

// Sends a record through its text form as it would travel between machines, so anything the text
// loses shows up as differing checksums.
ItemsSave through_text(const ItemsSave& s) {
    const auto text = ron::to_text(s);
    EXPECT_TRUE(text);
    const auto read = ron::from_text<ItemsSave>(*text);
    EXPECT_TRUE(read);
    return *read;
}

}  // namespace

TEST(ItemsSync, TwoWorldsDivergeAndComeBackInStep) {
    Running a, b;
    ASSERT_EQ(a.items().items.size(), 7u);
    ASSERT_EQ(a.hash(), b.hash());
    // Kept to show that the ticks change the checksum at all; two machines on which nothing moves
    // would agree trivially.
    const std::uint64_t start = a.hash();
    for (int t = 0; t < 5; ++t) {
        a.tick();
        b.tick();
    }
    ASSERT_EQ(a.hash(), b.hash());
    ASSERT_NE(a.hash(), start) << "the door's clip runs in the fixed tick";

    // The chest opens on one machine only.
    test_diverge(a.world(), "chest");
    // test_diverge leaves part of its change in the command queue, so the queue is worked off
    // before the checksums are compared.
    a.world().apply_commands();
    EXPECT_NE(a.hash(), b.hash());
    // A sync point with `b` as host: its record takes in `a`'s progress and
    // both apply the merge.
    ItemsSave merged = *save_synced(b.world());
    // The host opened nothing, so without this merge its record would win and the chest's gold on
    // the other machine would be removed again.
    ASSERT_TRUE(merged.keep_progress(through_text(*save_synced(a.world()))));
    const ItemsSave sent = through_text(merged);
    ASSERT_TRUE(load_synced(a.world(), sent));
    // The host applies the merged record as well. It is no longer the host's own state, since it
    // now has the opened chest and the gold.
    ASSERT_TRUE(load_synced(b.world(), sent));
    EXPECT_EQ(a.hash(), b.hash());
    EXPECT_TRUE(b.items().find(kChestGold)) << "the chest's gold is out on both";
    // One matching checksum could hide state that is not hashed, such as flags or a falling speed.
    // Running on lets such a difference surface in the fields that are.
    for (int t = 0; t < 60; ++t) {
        a.tick();
        b.tick();
        ASSERT_EQ(a.hash(), b.hash()) << "tick " << t << ": " << a.items().sync_detail() << " | "
                                      << b.items().sync_detail();
    }
    EXPECT_TRUE(b.items().find(kChest)->state != 0) << "the chest went on opening on both";

    // A treasure and a door change on the other machine; its record applied
    // here as it stands.
    test_diverge(b.world(), "item");
    test_diverge(b.world(), "door");
    b.world().apply_commands();
    EXPECT_NE(a.hash(), b.hash());
    // No merge is needed this time: only `b` has made progress since the two were last in step, so
    // its record can be applied as it stands.
    ASSERT_TRUE(load_synced(a.world(), through_text(*save_synced(b.world()))));
    EXPECT_EQ(a.hash(), b.hash());
    EXPECT_TRUE(a.items().find(kGold0)->gone);
    for (int t = 0; t < 60; ++t) {
        a.tick();
        b.tick();
        ASSERT_EQ(a.hash(), b.hash()) << "tick " << t;
    }
    EXPECT_EQ(a.items().find(kDoor)->state, 2u) << "the door opened on both";
}
