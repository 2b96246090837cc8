#include <gtest/gtest.h>

#include "bytes.hpp"

using namespace wux;

TEST(Bytes, FitsUses64Bits) {
    EXPECT_TRUE(fits(0, 8, 8));
    EXPECT_FALSE(fits(1, 8, 8));
    EXPECT_FALSE(fits(9, 0, 8));
    EXPECT_FALSE(fits(0xFFFFFFF0u, 0x20, 0x100));
    EXPECT_FALSE(fits(4, UINT64_MAX, 8));
}

TEST(Bytes, LossyUtf8) {
    auto dec = [](std::initializer_list<std::uint8_t> b) {
        std::vector<std::uint8_t> v(b);
        return utf8_lossy(v);
    };
    EXPECT_EQ(dec({'a', 'b'}), "ab");
    EXPECT_EQ(dec({0xC3, 0xA9}), "\xC3\xA9");
    EXPECT_EQ(dec({'a', 0xFF, 'b'}), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(dec({0xE2, 0x82}), "\xEF\xBF\xBD");                 // cut short
    EXPECT_EQ(dec({0xC0, 0x80}), "\xEF\xBF\xBD\xEF\xBF\xBD");     // overlong
    EXPECT_EQ(dec({0xED, 0xA0, 0x80}), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate
    std::vector<std::uint8_t> name = {'L', 'V', 0, 'x'};
    EXPECT_EQ(cstr_lossy(name), "LV");
}
