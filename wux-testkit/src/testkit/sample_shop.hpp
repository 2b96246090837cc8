#pragma once
// The sample copy's shop: SHPDATA/SHOP.WAD with goods of several kinds, and
// the UI folder INVENTORY with the shop's heaps, scrolls, tops and arrows and
// the inventory page's pictures. Also the writer of the shop file's item
// records, for tests.
#include <cstdint>
#include <string>
#include <vector>

#include "testkit/game_copy.hpp"

namespace wux::testkit {

struct ShopItemSpec {
    std::string icon;
    std::string name;
    float text_scale = 1.0f;
    std::uint32_t item_type = 0;
    std::int32_t price = 0;
    std::int32_t amount = 0;
};

std::vector<std::uint8_t> shop_item_record(const ShopItemSpec& item);
// A chunk file with one ITEM chunk of those records.
std::vector<std::uint8_t> shop_file(const std::vector<ShopItemSpec>& items);
// The goods of the sample's shop, in order.
std::vector<ShopItemSpec> sample_shop_items();

void add_sample_shop(GameCopy& copy);

}  // namespace wux::testkit
