// What stands in a walking hero's way, and where a transporter pad sends a hero.
#include <gtest/gtest.h>

#include "game/items/items.hpp"

using namespace wux;
using formats::ItemClass;

namespace {

items::Item item(ItemClass::Kind kind, std::int32_t subtype, std::uint64_t placement) {
    items::Item i;
    i.item_type.item_class.kind = kind;
    i.item_type.subtype = subtype;
    i.placement = placement;
    return i;
}

}  // namespace

// Each row is checked twice: alone through stops_step, then with all the others through in_way, so
// the two answers must agree.
TEST(ItemsInWay, TheHerosBlockingTestsByClass) {
    struct Case {
        const char* what;
        items::Item item;
        bool in_way;
    };
    // Takes the item by value, lets `f` change that copy and hands it back, so a row can alter an
    // item within the table's initializer.
    auto with = [](items::Item i, auto f) {
        f(i);
        return i;
    };
    const std::vector<Case> cases = {
        {"a shut chest", item(ItemClass::Container, 46, 0), true},
        {"an open chest that holds its prize",
         with(item(ItemClass::Container, 46, 0),
              [](auto& i) {
                  i.state = 2;
                  // Holding something must not make an open chest block again.
                  i.holds = 9;
              }),
         false},
        {"an open chest of subtype 43", with(item(ItemClass::Container, 43, 0), [](auto& i) { i.state = 2; }), false},
        {"a generator", item(ItemClass::Generator, 0, 0), true},
        {"enemy info", item(ItemClass::EnemyInfo, 0, 0), false},
        {"a statue", with(item(ItemClass::EnemyInfo, 0, 0), [](auto& i) { i.statue = true; }), true},
        {"a shut door", item(ItemClass::Door, 0, 0), true},
        {"a door opening",
         with(item(ItemClass::Door, 0, 0),
              [](auto& i) {
                  i.state = 1;
                  // The last timer value at which an opening door still blocks; the next row, at
                  // 31, is the first that lets the hero by.
                  i.timer = 30;
              }),
         true},
        {"a door nearly open",
         with(item(ItemClass::Door, 0, 0),
              [](auto& i) {
                  i.state = 1;
                  i.timer = 31;
              }),
         false},
        {"a barrel", item(ItemClass::Obstacle, 0, 0), true},
        {"a broken barrel", with(item(ItemClass::Obstacle, 44, 0), [](auto& i) { i.state = 1; }), false},
        {"a falling rock", item(ItemClass::Obstacle, items::kFallingRock, 0), false},
        {"a worn safe rock", with(item(ItemClass::Obstacle, items::kSafeRock, 0), [](auto& i) { i.stage = 0; }), false},
        {"a safe rock", item(ItemClass::Obstacle, items::kSafeRock, 0), true},
        {"a key", item(ItemClass::Powerup, items::kKey, 0), false},
        {"a gone generator", with(item(ItemClass::Generator, 0, 0), [](auto& i) { i.gone = true; }), false},
        {"a generator in a chest", with(item(ItemClass::Generator, 0, 0), [](auto& i) { i.inside = 3; }), false},
    };
    items::LevelItems all;
    std::vector<std::uint64_t> expected;
    for (std::size_t k = 0; k < cases.size(); ++k) {
        // A fresh list for each row, because the rows all use placement 0 and stops_step looks the
        // item up by that number.
        items::LevelItems one;
        one.items.push_back(cases[k].item);
        EXPECT_EQ(one.stops_step(0), cases[k].in_way) << cases[k].what;
        items::Item i = cases[k].item;
        // The shared list needs distinct numbers, so row k becomes 100 + k: the shut chest is 100
        // and the generator, row 3, is 103.
        i.placement = 100 + k;
        all.items.push_back(i);
        if (cases[k].in_way) expected.push_back(i.placement);
    }
    // The order counts too: in_way must give the placements in list order, here starting 100, 103,
    // 105.
    EXPECT_EQ(all.in_way(), expected);
    EXPECT_FALSE(all.stops_step(7));  // no such item
}

TEST(ItemsInWay, APadSendsTheHeroToItsPartner) {
    items::LevelItems items;
    const auto pad = [](std::uint64_t placement, std::int32_t id, std::int32_t partner, items::Vec3 at) {
        items::Item i = item(ItemClass::Transporter, 0, placement);
        i.params.value = formats::PlacementParams::Transporter{id, partner};
        // Only the shape's centre is set, not the position, so the destinations expected below
        // show that a hero is sent to the partner's centre.
        i.shape.centre = at;
        return i;
    };
    // Pads 1 and 2 name each other by id, 5 and 6, not by placement. Pad 3 names id 8, which no
    // pad has.
    items.items = {pad(1, 5, 6, {0, 0, 0}), pad(2, 6, 5, {10, 1, 0}), pad(3, 7, 8, {20, 0, 0})};
    EXPECT_EQ(items.transporter_to(1), (items::Vec3{10, 1, 0}));
    EXPECT_EQ(items.transporter_to(2), (items::Vec3{0, 0, 0}));
    EXPECT_EQ(items.transporter_to(3), std::nullopt);  // no partner
    // Index 1 is the pad with placement 2. Once gone it no longer counts as a partner, so pad 1
    // leads nowhere.
    items.items[1].gone = true;
    EXPECT_EQ(items.transporter_to(1), std::nullopt);
    EXPECT_EQ(items.transporter_to(9), std::nullopt);
}
