// The between-levels screens: the shop's data read through an install, the
// tally bars, buying and selling at the caps, the panels' stages and the
// delivery of the screen's sounds.
#include <gtest/gtest.h>

#include <climits>

#include "engine/app.hpp"
#include "engine/messages.hpp"
#include "game/audio/audio.hpp"
#include "game/audio/sound.hpp"
#include "game/shop/shop.hpp"
#include "install/install.hpp"
#include "testkit/chunk_writer.hpp"
#include "testkit/game_copy.hpp"
#include "testkit/hero_pdata.hpp"
#include "testkit/log_capture.hpp"
#include "testkit/sample_shop.hpp"
#include "testkit/temp_dir.hpp"
#include "testkit/world_data_writer.hpp"

using namespace wux;
using namespace wux::shop;
using player_state::PlayerState;

namespace {

// Takes the copy by value, so adding levelL1 here leaves the caller's copy as it was, then writes
// it under dir/game and locates the install there. The check is an EXPECT because gtest's ASSERT
// macros only work in functions that return void.
install::GameInstall install_of(const testkit::TempDir& dir, testkit::GameCopy copy) {
    copy.level("levelL1");
    testkit::write_extracted(dir.path() / "game", copy);
    auto install = install::GameInstall::locate(dir.path() / "game");
    EXPECT_TRUE(install.ok());
    return std::move(*install);
}

party::Member hero(std::uint32_t gold, std::string variant = "BLUWAR") {
    party::Member m;
    m.class_ = "WAR";
    m.variant = std::move(variant);
    m.name = "BOB";
    m.record.gold = gold;
    m.controls.keyboard = true;
    return m;
}

ShopData data_with(std::vector<ShopItem> items) {
    ShopData d;
    d.items = std::move(items);
    return d;
}

// A shop screen for one hero, with the cursor on item `at`, stepped once.
struct OneHero {
    ShopData data;
    party::Party party;
    ShopScreen screen;
    // The hero joins before the screen opens, because open builds slot 0 and its list from the
    // party it is given. Kind Shop puts the panel straight on the list, with no tally to sit
    // through.
    explicit OneHero(std::vector<ShopItem> items, party::Member m) : data(data_with(std::move(items))) {
        party.join(0, std::move(m));
        ShopOpen r;
        r.kind = ShopKind::Shop;
        screen.open(data, party, r);
    }
    PlayerState& h() { return party.get(0)->record; }
    Slot& slot() { return *screen.slots[0]; }
    // Moves the cursor straight to the row and sets the scroll to zero, so a press does not depend
    // on where the one before left the list. Old sounds are dropped first, so played() reports
    // this press alone. Only slot 0 gets the presses, for one tick of length 1.
    void press(std::size_t at, Presses p) {
        slot().list.cursor = at;
        slot().list.scroll = 0.0f;
        screen.sounds.clear();
        tick(screen, {p, {}, {}, {}}, party, 1.0f);
    }
    // Keeps the order of the requests and passes over the other alternatives of the variant, such
    // as LevelUp, so a test can compare whole lists of names.
    std::vector<std::string> played() const {
        std::vector<std::string> out;
        for (const auto& s : screen.sounds)
            if (auto* p = std::get_if<ShopSound::Play>(&s.v)) out.push_back(p->name);
        return out;
    }
};

ShopItem item(std::uint32_t type, std::int32_t price, std::int32_t amount = 0) {
    return ShopItem{"", "Item", 1.0f, type, price, amount};
}

}  // namespace

TEST(ShopData, ReadsGoodsMarksAndClassesThroughTheInstall) {
    testkit::GameCopy copy;
    auto items = testkit::sample_shop_items();
    items.push_back({"", std::string(32, 'N') + "tail", 1.0f, 3, 5, 0});  // no NUL within the field
    // A single byte above 0x7F, which is not valid UTF-8 by itself; the loader has to turn it into
    // the two-byte form expected below.
    items.push_back({"", std::string("Caf\xE9"), 1.0f, 3, 5, 0});
    copy.add("SHPDATA/SHOP.WAD", testkit::shop_file(items));
    testkit::WorldDataFile world;
    testkit::LevelRecord a1;
    a1.name = "A1";
    a1.marks = {100, 10, 1000};
    testkit::LevelRecord upper;
    upper.name = "B1UP";
    upper.marks = {7, 8, 9};
    world.levels = {a1, upper};
    copy.add("wdata/levels.wad", testkit::world_data_file(world));  // a lower-case path counts
    // The decoy files carry marks of 1, 1, 1, so reading either of them in place of
    // wdata/levels.wad would show in the comparison of levela1 below.
    testkit::LevelRecord other = a1;
    other.marks = {1, 1, 1};
    world.levels = {other};
    copy.add("WDATA/LEVELS.BIN", testkit::world_data_file(world));       // another extension does not
    copy.add("MORE/WDATA/LEVELS.WAD", testkit::world_data_file(world));  // nor a folder in front
    testkit::add_hero_pdata(copy);
    testkit::TempDir dir;
    const ShopData d = ShopData::load(install_of(dir, copy));

    ASSERT_EQ(d.items.size(), items.size());
    EXPECT_EQ(d.items[1].name, "Potion");
    EXPECT_EQ(d.items[1].item_type, 3u);
    EXPECT_EQ(d.items[1].price, 50);
    EXPECT_EQ(d.items[3].amount, 100);
    EXPECT_EQ(d.items[8].name, "Fire\nBreath");
    EXPECT_FLOAT_EQ(d.items[8].text_scale, 0.8f);
    EXPECT_EQ(d.items[0].icon, "");
    EXPECT_EQ(d.items[items.size() - 2].name, std::string(32, 'N'));
    EXPECT_EQ(d.items.back().name, "Caf\u00e9");
    ASSERT_TRUE(d.marks.contains("levela1"));
    EXPECT_EQ(d.marks.at("levela1"), (Marks{100, 10, 1000}));
    // A name stored in capitals is found by the lower-cased look-up.
    EXPECT_TRUE(d.marks.contains("levelb1up"));
    EXPECT_EQ(d.class_stats.size(), 17u);
    EXPECT_FALSE(d.text);
}

TEST(ShopData, AShopFileWhoseRecordsRunPastItsEndSellsNothing) {
    auto file = testkit::shop_file(testkit::sample_shop_items());
    // The chunk claims 99 records while the file holds only the sample ones. The loader must drop
    // the whole list, not keep the records that do fit, which is why items is expected to be
    // empty.
    testkit::set_chunk_count(file, "ITEM", 99);
    testkit::GameCopy copy;
    copy.add("SHPDATA/SHOP.WAD", file);
    testkit::TempDir dir;
    const ShopData d = ShopData::load(install_of(dir, copy));
    EXPECT_TRUE(d.items.empty());
    EXPECT_TRUE(d.class_stats.empty());
    // The screen still opens and the list passes straight on.
    party::Party party;
    party.join(0, hero(100));
    ShopScreen s;
    s.open(d, party, ShopOpen{});
    // With nothing to sell there is no row 0 to accept, so the panel has to leave the list by
    // itself; one tick with no presses is enough, and the hero is not stuck.
    tick(s, {}, party, 1.0f);
    EXPECT_EQ(s.slots[0]->stage, stage::kAfterShopping);
}

// INT32_MIN is the hardest negative value, since its negation does not fit in 32 bits. The loader
// clamps price and amount separately: the food keeps its price of 40 while its amount becomes 0.
TEST(ShopData, NegativePricesAndAmountsCountAsNothing) {
    testkit::GameCopy copy;
    copy.add("SHPDATA/SHOP.WAD", testkit::shop_file({{"", "Done", 1.0f, 0, 0, 0},
                                                     {"KEY_ICON", "Key", 1.0f, 1, INT32_MIN, 0},
                                                     {"HEART", "Food", 1.0f, 17, 40, INT32_MIN},
                                                     {"POTION_ICON_RED", "Potion", 1.0f, 3, 50, 0}}));
    testkit::TempDir dir;
    testkit::LogCapture capture("%l %v", spdlog::level::warn);
    const ShopData d = ShopData::load(install_of(dir, copy));
    capture.restore();
    EXPECT_EQ(capture.text(),
              "warning shop: SHPDATA/SHOP.WAD: item 1 (\"Key\") has price -2147483648 and amount 0; the negative ones "
              "count as 0\n"
              "warning shop: SHPDATA/SHOP.WAD: item 2 (\"Food\") has price 40 and amount -2147483648; the negative "
              "ones count as 0\n");
    ASSERT_EQ(d.items.size(), 4u);
    EXPECT_EQ(d.items[1].price, 0);
    EXPECT_EQ(d.items[2].amount, 0);
    EXPECT_EQ(d.items[2].price, 40);
    EXPECT_EQ(d.items[3].price, 50);
    // Three keys bought leave the gold as it was; the draught leaves the health.
    party::Member m = hero(100);
    m.record.health = 300.0f;
    OneHero g(d.items, std::move(m));
    for (int i = 0; i < 3; ++i) g.press(1, {.accept = true});
    EXPECT_EQ(g.h().keys, 3u);
    EXPECT_EQ(g.h().gold, 100u);
    g.press(2, {.accept = true});
    EXPECT_EQ(g.h().gold, 60u);
    EXPECT_FLOAT_EQ(g.h().health, 300.0f);
}

TEST(ShopTally, BarHeightsAndTheOrderTheyRiseIn) {
    struct Case {
        // Counts, divisors and heights are in the order gold, kills, experience. A divisor is the
        // mark plus one, so a mark of 0 divides by 1. The height is count x 208 / divisor, cut to
        // a whole number and held between 64 and 208: 3 x 208 / 11 is 56, raised to 64.
        std::array<std::int64_t, 3> counts, divisors;
        std::array<float, 3> heights;
        // Bars rise tallest first; equal ones go gold, experience, kills. In the last case
        // experience and kills both reach 208, so experience leads and gold, at 64, comes last.
        std::array<std::size_t, 3> order;
    };
    const Case cases[] = {
        // Marks (100, 10, 1000): gold 200*208/101 = 411 (capped 208), kills 3*208/11 = 56 (64), exp 500*208/1001 = 103.
        {{200, 3, 500}, {101, 11, 1001}, {208, 64, 103}, {kGold, kExperience, kKills}},
        // No marks: a count of 1 fills the bar, 0 gives the least, a loss too.
        {{1, 0, -40}, {1, 1, 1}, {208, 64, 64}, {kGold, kExperience, kKills}},
        {{-5, 0, 0}, {1, 1, 1}, {64, 64, 64}, {kGold, kExperience, kKills}},
        // Kills first when they stand tallest; then gold before experience.
        {{1, 50, 0}, {10, 1, 10}, {64, 208, 64}, {kKills, kGold, kExperience}},
        {{0, 1, 5}, {1, 1, 1}, {64, 208, 208}, {kExperience, kKills, kGold}},
    };
    for (const Case& c : cases) {
        const Tally t = Tally::make(c.counts, c.divisors);
        EXPECT_EQ(t.heights, c.heights) << c.counts[0] << "," << c.counts[1] << "," << c.counts[2];
        EXPECT_EQ(t.order, c.order) << c.counts[0] << "," << c.counts[1] << "," << c.counts[2];
    }
}

TEST(ShopList, BuyingAndSellingAtTheCaps) {
    struct Case {
        const char* what;
        ShopItem item;
        // setup changes the record before the screen opens; holds looks at the record and the slot
        // after one accept. A refusal must leave both the goods and the gold alone, so those cases
        // check both.
        std::function<void(PlayerState&)> setup;
        std::function<bool(const PlayerState&, const Slot&)> holds;
        std::string sound;
    };
    const Case cases[] = {
        {"a key with nine keys is refused", item(1, 30), [](PlayerState& h) { h.keys = 9; },
         [](const PlayerState& h, const Slot&) { return h.keys == 9 && h.gold == 500; }, "S_NO"},
        {"a potion with nine potions is refused", item(3, 50), [](PlayerState& h) { h.potions.assign(9, 1); },
         [](const PlayerState& h, const Slot&) { return h.potions.size() == 9 && h.gold == 500; }, "S_NO"},
        {"nine keys do not stop a strength purchase", item(5, 100), [](PlayerState& h) { h.keys = 9; },
         [](const PlayerState& h, const Slot& s) { return s.bought.strength == 10.0f && h.gold == 400; },
         "S_PICKUPMAGIC"},
        {"nine potions do not stop a power purchase", item(25, 200), [](PlayerState& h) { h.potions.assign(9, 1); },
         [](const PlayerState& h, const Slot&) { return owned_slot(h.powers, 9, 16).has_value() && h.gold == 300; },
         "S_PICKUPMAGIC"},
        {"too little gold", item(5, 600), [](PlayerState&) {},
         [](const PlayerState& h, const Slot& s) { return h.gold == 500 && s.bought.strength == 0.0f; }, "S_NO"},
        {"healing at 30 health", item(17, 40, 100), [](PlayerState& h) { h.health = 30.0f; },
         [](const PlayerState& h, const Slot&) { return h.health == 130.0f && h.gold == 460; }, "S_PICKUPMAGIC"},
        {"healing at 450 health stops at 500", item(17, 40, 100), [](PlayerState& h) { h.health = 450.0f; },
         [](const PlayerState& h, const Slot&) { return h.health == 500.0f; }, "S_PICKUPMAGIC"},
    };
    for (const Case& c : cases) {
        party::Member m = hero(500);
        c.setup(m.record);
        // The free item of type 0 takes row 0, the row that leaves the list, so the item under
        // test is on row 1. The record must be ready by now, since open works out the list from
        // it.
        OneHero g({item(0, 0), c.item}, std::move(m));
        g.press(1, {.accept = true});
        EXPECT_TRUE(c.holds(g.h(), g.slot())) << c.what;
        EXPECT_EQ(g.played(), std::vector<std::string>{c.sound}) << c.what;
    }
}

TEST(ShopList, SaleTakesThreeQuartersAndKeepsGoldInRange) {
    // Three quarters of the price, rounded down: 101 x 3 / 4 is 75.75 and gives 75, 3 x 3 / 4 is
    // 2.25 and gives 2.
    for (auto [price, back] : {std::pair{100, 75}, {101, 75}, {3, 2}}) EXPECT_EQ(sale_price(price), back);
    // Six short of 2^32. A key of price 30 sells for 22, and a plain 32-bit sum would wrap round
    // to 16; the gold stops at 4294967295 instead.
    party::Member m = hero(4294967290u);
    m.record.keys = 2;
    OneHero g({item(0, 0), item(1, 30)}, std::move(m));
    g.press(1, {.x = true});
    EXPECT_EQ(g.h().keys, 1u);
    EXPECT_EQ(g.h().gold, 4294967295u);
    // A power sold: its slot is emptied and it pays back.
    party::Member p = hero(0);
    p.record.grant_power(5, 268435456, 3.0f, -1.0f);
    OneHero h({item(0, 0), item(13, 100)}, std::move(p));
    // The mark shows that item type 13 was matched with the power granted above. Without it the
    // sale below would prove nothing, so the test stops here.
    ASSERT_TRUE(h.slot().list.marks[1] & kOwned);
    h.press(1, {.x = true});
    EXPECT_FALSE(owned_slot(h.h().powers, 5, 268435456));
    EXPECT_EQ(h.h().gold, 75u);
    EXPECT_EQ(h.played(), std::vector<std::string>{"S_PICKUPMAGIC"});
}

TEST(ShopList, StrengthStopsAt999AndTheCursorClimbsToWhatIsAffordable) {
    ShopData d;
    d.items = {item(0, 0), item(3, 10), item(5, 100)};
    formats::PlayerStats stats;
    stats.stats_a = {985.0f, 995.0f, 0.0f, 0.0f};  // Strength from 985, at most 995
    d.class_stats.emplace("WAR", stats);
    party::Party party;
    party.join(0, hero(150));
    ShopScreen s;
    ShopOpen r;
    r.kind = ShopKind::Shop;
    party.get(0)->record.level = 3;  // 985 + 10, capped at 995
    s.open(d, party, r);
    s.slots[0]->list.cursor = 2;
    tick(s, {Presses{.accept = true}, {}, {}, {}}, party, 1.0f);
    // Ten points bought on top of 995 make 1005, and the total is held at 999. The class maximum
    // of 995 limits growth by level only; a purchase may go past it.
    EXPECT_EQ(raw_stats(*s.slots[0], 3, s.slots[0]->bought)[0], 999.0f);
    EXPECT_FALSE(s.slots[0]->list.marks[2] & kBuyable);
    // 50 gold left: the cursor stays on the potion above, which it can afford.
    EXPECT_EQ(s.slots[0]->list.cursor, 1u);
}

TEST(ShopList, PotionKindsFollowTheScreensSeedAndAgreeOnTwoMachines) {
    // From the opening seed 0x2545F491, xorshift 13, 17, 5 gives 0xE124B63A,
    // 0x8B9A74AB, 0x64E1B3AC: kinds 3, 4 and 1.
    std::vector<std::int32_t> kinds[2];
    for (auto& k : kinds) {
        // A new screen each time round, so both runs start from the opening seed and each purchase
        // draws once. The three values end in A, B and C, whose low two bits are 2, 3 and 0, one
        // less than the kinds 3, 4 and 1.
        OneHero g({item(0, 0), item(3, 10)}, hero(100));
        for (int i = 0; i < 3; ++i) g.press(1, {.accept = true});
        k = g.h().potions;
    }
    EXPECT_EQ(kinds[0], (std::vector<std::int32_t>{3, 4, 1}));
    EXPECT_EQ(kinds[0], kinds[1]);
}

TEST(ShopList, TheGoldHeapIsWorkedOutIn64Bits) {
    EXPECT_EQ(gold_heap(4294967295u, 4294967295u), 207);
    EXPECT_EQ(gold_heap(0, 100), 20);
    EXPECT_EQ(gold_heap(100, 100), 206);
}

TEST(ShopList, CursorWrapsAndPassesOverWhatCannotBeBought) {
    // Gold 40: the potion (10) and the food (40) are affordable, strength (100) is not.
    OneHero g({item(0, 0), item(3, 10), item(5, 100), item(17, 40, 10)}, hero(40));
    g.h().health = 10.0f;
    // The list was worked out when the screen opened, with the health the hero had then, so it is
    // made again after the health is lowered to 10.
    g.slot().list = ShopScreen::new_list(g.screen.items, g.slot(), g.h());
    EXPECT_EQ(g.slot().list.count, 3u);  // items of price 40 or less
    g.press(0, {.up = true});            // up on the first row: the last reachable item
    EXPECT_EQ(g.slot().list.cursor, 3u);
    EXPECT_EQ(g.slot().list.count, 4u);
    g.press(1, {.down = true});  // strength is passed over
    EXPECT_EQ(g.slot().list.cursor, 3u);
    g.press(3, {.down = true});  // past the last row: the first
    EXPECT_EQ(g.slot().list.cursor, 0u);
    g.press(3, {.back = true});
    EXPECT_EQ(g.slot().list.cursor, 0u);
}

TEST(ShopScreen, PanelsRunThroughTheirStagesAndTheScreenWaitsForTheSlowest) {
    ShopData d = data_with({item(0, 0), item(3, 10)});
    party::Party party;
    party.join(0, hero(300));
    party.join(2, hero(50, "REDWAR"));
    ShopOpen r;
    r.kind = ShopKind::AfterLevel;
    r.level = "levelA1";
    // The tally counts the difference between the record now and the record at the level's start:
    // 300 gold less 100 gives the 200 checked below.
    r.start[0] = party.get(0)->record;
    r.start[0]->gold = 100;
    // The copy is taken before the experience and level go up, so it keeps the old level and the
    // screen can see the rise.
    r.start[2] = party.get(2)->record;
    r.start[2]->experience = 0;
    party.get(2)->record.experience = 5000;  // level 4 now: a level-up page
    party.get(2)->record.level = level_for(5000);
    ShopScreen s;
    s.open(d, party, r);
    ASSERT_TRUE(s.slots[0] && s.slots[2]);
    EXPECT_EQ(s.slots[0]->tally.counts[kGold], 200);
    EXPECT_EQ(s.tally_sound, "S_TALLYSFXA");
    std::array<Presses, 4> accept{Presses{.accept = true}, {}, Presses{.accept = true}, {}};
    // While a bar rises accept is ignored, and the tally's loop is kept sounding.
    tick(s, accept, party, 1.0f);
    EXPECT_EQ(s.slots[0]->stage, stage::kTally);
    EXPECT_TRUE(s.tally_playing);
    for (int i = 0; i < 400; ++i) tick(s, {}, party, 1.0f);
    EXPECT_FALSE(s.tally_playing);
    tick(s, accept, party, 1.0f);
    EXPECT_EQ(s.slots[0]->stage, stage::kList);
    EXPECT_EQ(s.slots[2]->stage, stage::kLevelUp);
    tick(s, {}, party, 1.0f);
    bool announced = false;
    for (const auto& snd : s.sounds)
        if (auto* l = std::get_if<ShopSound::LevelUp>(&snd.v)) announced = l->voice == "S_REDWAR2";
    EXPECT_TRUE(announced);
    // Slot 0 leaves the list through item 0, its page and its inventory.
    s.slots[0]->list.cursor = 0;
    tick(s, {Presses{.accept = true}, {}, {}, {}}, party, 1.0f);
    EXPECT_EQ(s.slots[0]->stage, stage::kAfterShopping);
    EXPECT_EQ(s.slots[0]->page.limit, 30.0f);
    for (int i = 0; i < 40; ++i) tick(s, {}, party, 1.0f);
    tick(s, {Presses{.accept = true}, {}, {}, {}}, party, 1.0f);
    EXPECT_EQ(s.slots[0]->stage, stage::kInventory);
    tick(s, {Presses{.accept = true}, {}, {}, {}}, party, 1.0f);
    // Slot 0 reaches its end in these ticks, yet tick keeps returning 0, because slot 2 still
    // waits on its level-up page.
    for (int i = 0; i < 20; ++i) EXPECT_EQ(tick(s, {}, party, 1.0f), 0);
    EXPECT_EQ(s.slots[0]->stage, stage::kDone);
    // Slot 2 leaves the party: its panel is done and the screen closes.
    party.slots[2].reset();
    // In this test tick gives 0 while a panel is still busy, 2 on the tick that closes the screen
    // and 1 once it is closed.
    EXPECT_EQ(tick(s, {}, party, 1.0f), 2);
    EXPECT_FALSE(s.is_open());
    EXPECT_EQ(tick(s, {}, party, 1.0f), 1);
}

TEST(ShopScreen, AnAfterLevelScreenWithNobodyStandingClosesAtOnce) {
    ShopData d = data_with({item(0, 0)});
    party::Party party;
    party.join(0, hero(10));
    party.get(0)->record.alive = false;
    party.join(1, hero(10));
    ShopOpen r;
    r.kind = ShopKind::AfterLevel;
    // Two ways of having no panel: hero 0 is dead and hero 1 is skipped by the request. With no
    // slot to wait for, the first tick already returns 1, as it does for a closed screen.
    r.skip[1] = true;
    ShopScreen s;
    s.open(d, party, r);
    EXPECT_EQ(tick(s, {}, party, 1.0f), 1);
}

TEST(ShopScreen, PagesCompareTheStatsBeforeAndAfter) {
    Slot slot;
    slot.has_class_stats = true;
    slot.class_stats.stats = {std::pair{50.0f, 200.0f}, {20.0f, 200.0f}, {30.0f, 200.0f}, {40.0f, 200.0f}};
    slot.bought.strength = 10.0f;
    // The first argument picks the page: 1 compares before and after shopping, 0 before and after
    // a level-up. The single changed row appears at 30 and the page ends 60 later, at 90; with
    // nothing bought it ends at 30.
    StatsPage p = page_for(1, slot, 1);
    EXPECT_EQ(p.before[0], 50.0f);
    EXPECT_EQ(p.after[0], 60.0f);
    EXPECT_TRUE(p.changed[0]);
    EXPECT_FALSE(p.changed[1] || p.changed[2] || p.changed[3]);
    EXPECT_EQ(p.time[0], 30.0f);
    EXPECT_EQ(p.limit, 90.0f);
    slot.bought = {};
    EXPECT_EQ(page_for(1, slot, 1).limit, 30.0f);
    // A level-up from 1 to 3: every stat grows by 10, rows at 90, 150, 210, 270, health at 330.
    slot.start_level = 1;
    p = page_for(0, slot, 3);
    EXPECT_EQ(p.time[3], 270.0f);
    EXPECT_EQ(p.health_time, 330.0f);
    EXPECT_EQ(p.health_after, 700.0f);
    EXPECT_EQ(p.health_before, 500.0f);
    EXPECT_EQ(p.limit, 390.0f);
}

TEST(ShopScreen, RankTitlesChangeAtTheirLevels) {
    formats::TextRom t;
    t.groups.push_back({"LEGEND", {"Legend"}, 0, {}});
    t.groups.push_back({"WARRANKS", {"r0", "r1", "r2", "r3", "r4"}, 0, {}});
    t.groups.push_back({"PLAYER_CLASS_LC", {"warrior"}, 0, {}});
    // The list holds 1, which is the index of WARRANKS in the groups pushed above; keep the two in
    // step when adding or moving a group.
    t.lists.push_back({"CLASS_RANK", {1}});
    ShopData d = data_with({item(0, 0)});
    d.text = t;
    for (auto [level, title] : {std::pair<std::uint32_t, const char*>{9, "warrior"},
                                {10, "r0"},
                                {19, "r0"},
                                {20, "r1"},
                                {40, "r2"},
                                {60, "r3"},
                                {80, "r4"},
                                {98, "r4"},
                                {99, "Legend"}}) {
        party::Party party;
        party.join(0, hero(0));
        party.get(0)->record.level = level;
        ShopScreen s;
        s.open(d, party, ShopOpen{});
        EXPECT_EQ(s.slots[0]->rank_title, std::optional<std::string>(title)) << level;
    }
}

TEST(ShopSounds, RequestsArriveInOrderAndTheLoopStopsAfterClosing) {
    engine::App app;
    app.add_message<audio::PlaySound>();
    app.add_message<audio::LoopSoundAt>();
    app.add_plugin(ShopPlugin{});
    engine::MessageReader<audio::PlaySound> plays;
    engine::MessageReader<audio::LoopSoundAt> loops;
    auto& s = app.world().resource_mut<ShopScreen>();
    s.kind = ShopKind::AfterLevel;
    s.tally_playing = true;
    s.sounds.push_back({ShopSound::Play{"S_SECRETCLOCK2"}});
    s.sounds.push_back({ShopSound::Play{"S_NO"}});
    // Closing while the loop still sounds and two sounds wait: the update after it must deliver
    // both, in order, and still stop the loop.
    s.close();
    app.update();
    std::vector<std::string> names;
    for (const auto& p : plays.read(app.world())) names.push_back(p.name);
    EXPECT_EQ(names, (std::vector<std::string>{"S_SECRETCLOCK2", "S_NO"}));
    std::vector<audio::LoopSoundAt> got;
    for (const auto& l : loops.read(app.world())) got.push_back(l);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_FALSE(got[0].sound);
    EXPECT_EQ(got[0].channel, "shop_tally");
    // The queue is emptied on delivery, or the next update would play the same sounds again.
    EXPECT_TRUE(app.world().resource<ShopScreen>().sounds.empty());
}
