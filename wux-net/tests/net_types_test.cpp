/*
 * Checks the plain values of the network types: how NetConfig::core() turns settings into a
 * CoreConfig within its limits, and the exact text of several NetErrors. No test here opens a
 * session.
 */
#include <gtest/gtest.h>

#include "net/net.hpp"

namespace wux::net {
namespace {

TEST(NetTypes, CoreConfigCorrectsTheSettings) {
    struct Case {
        std::uint8_t local_slots, min_delay, max_delay;
        std::uint8_t slots, min, max;
    };
    // Each row holds three settings, then the three values expected from them. Slots above 4 come
    // down to 4, but 0 stays 0. The minimum delay is at least 1, and a maximum below it is raised
    // to match: 6 and 4 give 6 and 6.
    const Case cases[] = {
        {1, 3, 8, 1, 3, 8}, {9, 3, 8, 4, 3, 8}, {0, 0, 0, 0, 1, 1}, {2, 6, 4, 2, 6, 6}, {4, 255, 0, 4, 255, 255},
    };
    for (const auto& c : cases) {
        NetConfig n;
        n.local_slots = c.local_slots;
        n.min_delay = c.min_delay;
        n.max_delay = c.max_delay;
        CoreConfig core = n.core();
        EXPECT_EQ(core.local_slots, c.slots);
        EXPECT_EQ(core.min_delay, c.min);
        EXPECT_EQ(core.max_delay, c.max);
        EXPECT_EQ(core.max_packet, 1000u);
    }
}

TEST(NetTypes, NameIsCutToThirtyTwoCharactersOfText) {
    NetConfig n;
    EXPECT_EQ(n.core().name, "Player");
    n.name = std::string(40, 'x');
    EXPECT_EQ(n.core().name, std::string(32, 'x'));
    n.name = "\xE2\x82\xAC" + std::string(40, 'y');  // a three-byte character counts as one
    // One three-byte character and 31 single-byte ones make 32 characters in 34 bytes, so a cut
    // counted in bytes would fail here.
    EXPECT_EQ(n.core().name, "\xE2\x82\xAC" + std::string(31, 'y'));
    // Bytes that aren't UTF-8 would make every Hello unreadable: they are replaced.
    n.name = "a\xFF";
    n.build = "v\xC0";
    // Each bad byte becomes U+FFFD, which is EF BF BD in UTF-8.
    EXPECT_EQ(n.core().name, "a\xEF\xBF\xBD");
    EXPECT_EQ(n.core().build, "v\xEF\xBF\xBD");
}

TEST(NetTypes, ErrorTexts) {
    // Whole texts are compared, so a new protocol number or wording must be changed here too.
    const std::pair<NetError, std::string> cases[] = {
        {NetError::from(InviteError::not_invite()), "not a game invite (it should start with \"WUX\")"},
        {NetError::from(InviteError::protocol(7)),
         "this invite is for network protocol 7; this build speaks protocol 2: both players need the same game "
         "version"},
        {NetError::from(InviteError::damaged()), "the invite code is damaged (copy it again, whole)"},
        {NetError::start_failed("the host must play at least one slot"),
         "couldn't start networking: the host must play at least one slot"},
        {NetError::not_host(), "only the host can do that"},
        {NetError::already_started(), "the game has already started"},
    };
    for (const auto& [e, text] : cases) EXPECT_EQ(e.text(), text);
}

}  // namespace
}  // namespace wux::net
