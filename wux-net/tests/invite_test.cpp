/*
 * Checks the text form of an invite from both directions. Expected codes are put together here
 * byte by byte, then run through invite::crc16 and invite::base32, so a change in the block layout
 * shows up as a mismatch. Those two helpers are compared with fixed outputs first, because the
 * later tests lean on them. The rest round-trips addresses through encode() and decode(), and
 * feeds decode() altered codes to see which error text comes back.
 */
#include <gtest/gtest.h>

#include "testkit/byte_writer.hpp"
#include "net/invite.hpp"

namespace wux::net {
namespace {

using testkit::ByteWriter;

// A real Ed25519 public key (the first test key of RFC 8032).
const EndpointId kKey = {0xd7, 0x5a, 0x98, 0x01, 0x82, 0xb1, 0x0a, 0xb7, 0xd5, 0x4b, 0xfe,
                         0xd3, 0xc9, 0x64, 0x07, 0x3a, 0x0e, 0xe1, 0x72, 0xf3, 0xda, 0xa6,
                         0x23, 0x25, 0xaf, 0x02, 0x1a, 0x68, 0xf7, 0x07, 0x51, 0x1a};

// A code from a block written by the layout: key, count, entries, CRC.
std::string code(const std::vector<std::uint8_t>& after_key, const EndpointId& key = kKey) {
    // The CRC covers the key and all that follows it, so it is computed before its own two bytes
    // are appended. Malformed entries passed in here still get a matching CRC, which takes
    // decode() past the checksum to the check a row is about.
    ByteWriter w;
    w.raw(key.data(), key.size()).raw(after_key);
    w.le16(invite::crc16(w.bytes));
    return "WUX2-" + invite::base32(w.bytes);
}

// Folds success and failure into one string, so that a table row needs a single expected value.
std::string text_of(const Result<EndpointAddr, InviteError>& r) { return r ? "ok" : r.error().text(); }

TEST(Invite, CodecBuildingBlocks) {
    const std::string check = "123456789";
    EXPECT_EQ(invite::crc16(Bytes(reinterpret_cast<const std::uint8_t*>(check.data()), check.size())), 0x29B1);
    // Base32 without padding: "f" is 01100110, split into 01100 (12, M) and 110, filled up with
    // zeros to 11000 (24, Y).
    const std::pair<std::string, std::string> vectors[] = {
        {"", ""}, {"f", "MY"}, {"fo", "MZXQ"}, {"foo", "MZXW6"}, {"foob", "MZXW6YQ"}, {"foobar", "MZXW6YTBOI"}};
    for (const auto& [in, out] : vectors)
        EXPECT_EQ(invite::base32(Bytes(reinterpret_cast<const std::uint8_t*>(in.data()), in.size())), out);
}

TEST(Invite, EncodesAndDecodesEveryKindOfAddress) {
    EndpointAddr addr{kKey, {}};
    EXPECT_EQ(invite::encode(addr), code({0}));
    // 32 key bytes, a zero count and two CRC bytes make 35; at five bits a character that is 56
    // characters, after the five of "WUX2-".
    EXPECT_EQ(invite::encode(addr).size(), 5u + 56u);  // a 35-byte block

    addr.addrs.insert(RelayUrl{"https://relay.example.net:8443/"});
    addr.addrs.insert(SocketAddr::v4({192, 168, 1, 20}, 4433));
    std::array<std::uint8_t, 16> v6{0x20, 0x01, 0x0d, 0xb8};
    v6[15] = 1;
    addr.addrs.insert(SocketAddr::v6(v6, 0x1234));
    auto text = invite::encode(addr);
    auto back = invite::decode(text);
    ASSERT_TRUE(back) << text_of(back);
    EXPECT_EQ(*back, addr);

    // The entries as the layout gives them, in the order the address set keeps.
    ByteWriter entries;
    // The count 3 comes first, then a type byte before each entry's data. Type 0 has a one-byte
    // length and the URL, type 4 four address bytes, type 6 sixteen. Ports are little-endian: 4433
    // is 0x1151, written 51 11.
    entries.u8(3).u8(0).u8(31).str("https://relay.example.net:8443/");
    entries.u8(4).u8(192).u8(168).u8(1).u8(20).le16(4433);
    entries.u8(6).raw(v6.data(), 16).le16(0x1234);
    EXPECT_EQ(text, code(entries.bytes));

    // IPv6 flow information and scope are not carried.
    SocketAddr scoped = SocketAddr::v6(v6, 1);
    scoped.flowinfo = 5;
    scoped.scope_id = 3;
    auto plain = invite::decode(invite::encode({kKey, {scoped}}));
    ASSERT_TRUE(plain);
    EXPECT_EQ(*plain, (EndpointAddr{kKey, {SocketAddr::v6(v6, 1)}}));
}

TEST(Invite, EncodeSkipsRelayUrlsOf256BytesOrMore) {
    // 8 + 248 = 256 bytes, one more than a one-byte length can hold. The entry is left out and the
    // count stays 0; encoding itself still succeeds.
    EndpointAddr addr{kKey, {RelayUrl{"https://" + std::string(248, 'a')}}};
    EXPECT_EQ(invite::encode(addr), code({0}));
}

TEST(Invite, DecodeCases) {
    const std::string good = invite::encode({kKey, {SocketAddr::v4({10, 0, 0, 2}, 9000)}});
    const std::string body = good.substr(5);
    std::string lower_body = body;
    for (char& c : lower_body) c = char(std::tolower(c));
    std::string first_changed = body;
    first_changed[0] = first_changed[0] == 'A' ? 'B' : 'A';
    const std::string not_invite = "not a game invite (it should start with \"WUX\")";
    const std::string damaged = "the invite code is damaged (copy it again, whole)";
    std::string zero_key_code = code({0}, EndpointId{});
    struct Case {
        const char* what;
        std::string text;
        std::string result;
    };
    // Rows made with code() have a matching CRC, so they must fail on their content. In {1, 4, 1,
    // 2, 3, 4, 5} one IPv4 entry is announced, but the block has just one port byte before the
    // CRC, and the CRC must not be read as the other. 34 bytes is one short of the smallest block,
    // and 65536 is one more than 16 bits hold.
    const Case cases[] = {
        {"as encoded", good, "ok"},
        {"broken over lines with spaces",
         "  WUX2-" + body.substr(0, 10) + "\r\n " + body.substr(10, 20) + "\t\xC2\xA0" + body.substr(30) +
             "\xE3\x80\x80\n",
         "ok"},
        {"lower-case prefix", "wux2-" + body, "ok"},
        {"mixed-case prefix", "Wux2-" + body, not_invite},
        {"lower-case body", "WUX2-" + lower_body, "ok"},
        {"no minus after the version", "WUX2" + body, "ok"},
        {"version with a plus sign", "WUX+2-" + body, "ok"},
        {"version 3", "WUX3-" + body,
         "this invite is for network protocol 3; this build speaks protocol 2: both players need the same game "
         "version"},
        {"empty version", "WUX-" + body, not_invite},
        {"version too large", "WUX65536-" + body, not_invite},
        {"version not a number", "WUXv2-" + body, not_invite},
        {"too short", "WU", not_invite},
        {"another text", "hello", not_invite},
        {"first body character changed", "WUX2-" + first_changed, damaged},
        {"a 1 in the body", "WUX2-1" + body.substr(1), damaged},
        {"padding", "WUX2-" + body + "=", damaged},
        {"block of 34 bytes", "WUX2-" + invite::base32(std::vector<std::uint8_t>(34, 0)), damaged},
        {"not a public key", zero_key_code, damaged},
        {"unknown entry type", code({1, 5, 0, 0}), damaged},
        {"IPv4 entry past the CRC", code({1, 4, 1, 2, 3, 4, 5}), damaged},
        {"relay URL past the CRC", code({1, 0, 40, 'h'}), damaged},
        {"fewer entries than counted", code({2, 4, 1, 2, 3, 4, 5, 6}), damaged},
        {"bytes after the entries", code({0, 0}), damaged},
        {"relay URL that isn't one", code(ByteWriter().u8(1).u8(0).u8(9).str("ftp://x/y").bytes), damaged},
        {"relay URL of invalid UTF-8", code({1, 0, 10, 'h', 't', 't', 'p', ':', '/', '/', 'a', 0xC3, 0x28}), damaged},
        {"relay URL accepted", code(ByteWriter().u8(1).u8(0).u8(14).str("http://r.io:80").bytes), "ok"},
        {"TURN relay entry accepted",
         code(ByteWriter().u8(1).u8(0).u8(42).str("turn:192.0.2.1:3478?relayed=192.0.2.1:5000").bytes), "ok"},
        {"TURN relay entry without its relayed address",
         code(ByteWriter().u8(1).u8(0).u8(19).str("turn:192.0.2.1:3478").bytes), damaged},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(text_of(invite::decode(c.text)), c.result);
    }
    // The version is judged before the body: "AAAA" is far too short for a block, yet the error is
    // the protocol one, with the number 3 kept in it.
    EXPECT_EQ(invite::decode("WUX3-AAAA").error(), InviteError::protocol(3));
}

}  // namespace
}  // namespace wux::net
