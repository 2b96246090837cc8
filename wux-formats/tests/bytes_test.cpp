/*
 * Checks the byte helpers at their edges: range tests that must not wrap, and UTF-8 decoding of
 * broken input. The lossy decoder and the validity check are held to one definition of well-formed
 * text, since text may come back unchanged from the decoder exactly when the check accepts it.
 */
#include <gtest/gtest.h>

#include "formats/bytes.hpp"

using namespace wux;

TEST(Bytes, FitsUses64Bits) {
    EXPECT_TRUE(fits(0, 8, 8));
    EXPECT_FALSE(fits(1, 8, 8));
    // Even an empty range fails when it starts past the end.
    EXPECT_FALSE(fits(9, 0, 8));
    EXPECT_FALSE(fits(0xFFFFFFF0u, 0x20, 0x100));
    // In 64 bits 4 + UINT64_MAX wraps to 3, which would pass a plain sum test against 8.
    EXPECT_FALSE(fits(4, UINT64_MAX, 8));
}

TEST(Bytes, LossyUtf8) {
    auto dec = [](std::initializer_list<std::uint8_t> b) {
        std::vector<std::uint8_t> v(b);
        return utf8_lossy(v);
    };
    EXPECT_EQ(dec({'a', 'b'}), "ab");
    EXPECT_EQ(dec({0xC3, 0xA9}), "\xC3\xA9");
    // The expected literal is split because a hex escape would otherwise swallow the following b
    // as another digit.
    EXPECT_EQ(dec({'a', 0xFF, 'b'}),
              "a\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(dec({0xE2, 0x82}), "\xEF\xBF\xBD");                                // cut short
    EXPECT_EQ(dec({0xC0, 0x80}), "\xEF\xBF\xBD\xEF\xBF\xBD");                    // overlong
    EXPECT_EQ(dec({0xED, 0xA0, 0x80}), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate
    // Text ends at the first zero byte, so the x is dropped.
    std::vector<std::uint8_t> name = {'L', 'V', 0, 'x'};
    EXPECT_EQ(cstr_lossy(name), "LV");
}

TEST(Bytes, ValidUtf8) {
    struct Case {
        std::string text;
        bool valid;
    };
    const Case cases[] = {
        {"", true},
        {"plain ascii text, longer than eight bytes", true},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", true},
        {"\xC0\x80", false},          // overlong NUL
        {"\xE0\x80\xAF", false},      // overlong
        {"\xED\xA0\x80", false},      // surrogate
        {"\xF4\x90\x80\x80", false},  // past U+10FFFF
        {"abcdefgh\xE2\x82", false},  // cut short after an ASCII run
        {"\xFF", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(valid_utf8(c.text), c.valid) << c.text;
        // The lossy decoder changes exactly the text that is not well-formed.
        Bytes b(reinterpret_cast<const std::uint8_t*>(c.text.data()), c.text.size());
        EXPECT_EQ(utf8_lossy(b) == c.text, c.valid) << c.text;
    }
}
