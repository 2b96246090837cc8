// STUN messages and the client of the public preset's servers, without a
// network: the sample messages of RFC 5769, hostile bytes, and a relay's
// whole conversation played against scripted answers on a made-up clock.
#include <gtest/gtest.h>

#include <algorithm>

#include "net/transport/stun.hpp"
#include "net/transport/turn_client.hpp"

namespace wux::net {
namespace {

using namespace std::chrono_literals;
using transport::ServerClient;

// RFC 5769, 2.1: a request with a short-term credential.
const std::vector<std::uint8_t> kSampleRequest = {
    0x00, 0x01, 0x00, 0x58, 0x21, 0x12, 0xa4, 0x42, 0xb7, 0xe7, 0xa7, 0x01, 0xbc, 0x34, 0xd6, 0x86, 0xfa, 0x87,
    0xdf, 0xae, 0x80, 0x22, 0x00, 0x10, 0x53, 0x54, 0x55, 0x4e, 0x20, 0x74, 0x65, 0x73, 0x74, 0x20, 0x63, 0x6c,
    0x69, 0x65, 0x6e, 0x74, 0x00, 0x24, 0x00, 0x04, 0x6e, 0x00, 0x01, 0xff, 0x80, 0x29, 0x00, 0x08, 0x93, 0x2f,
    0xf9, 0xb1, 0x51, 0x26, 0x3b, 0x36, 0x00, 0x06, 0x00, 0x09, 0x65, 0x76, 0x74, 0x6a, 0x3a, 0x68, 0x36, 0x76,
    0x59, 0x20, 0x20, 0x20, 0x00, 0x08, 0x00, 0x14, 0x9a, 0xea, 0xa7, 0x0c, 0xbf, 0xd8, 0xcb, 0x56, 0x78, 0x1e,
    0xf2, 0xb5, 0xb2, 0xd3, 0xf2, 0x49, 0xc1, 0xb5, 0x71, 0xa2, 0x80, 0x28, 0x00, 0x04, 0xe5, 0x7a, 0x3b, 0xcf};
// RFC 5769, 2.2: its answer, mapped address 192.0.2.1 port 32853.
const std::vector<std::uint8_t> kSampleResponse = {
    0x01, 0x01, 0x00, 0x3c, 0x21, 0x12, 0xa4, 0x42, 0xb7, 0xe7, 0xa7, 0x01, 0xbc, 0x34, 0xd6, 0x86,
    0xfa, 0x87, 0xdf, 0xae, 0x80, 0x22, 0x00, 0x0b, 0x74, 0x65, 0x73, 0x74, 0x20, 0x76, 0x65, 0x63,
    0x74, 0x6f, 0x72, 0x20, 0x00, 0x20, 0x00, 0x08, 0x00, 0x01, 0xa1, 0x47, 0xe1, 0x12, 0xa6, 0x43,
    0x00, 0x08, 0x00, 0x14, 0x2b, 0x91, 0xf5, 0x99, 0xfd, 0x9e, 0x90, 0xc3, 0x8c, 0x74, 0x89, 0xf9,
    0x2a, 0xf9, 0xba, 0x53, 0xf0, 0x6b, 0xe7, 0xd7, 0x80, 0x28, 0x00, 0x04, 0xc0, 0x7d, 0x4c, 0x96};
// The short-term credential keys the HMAC with the password itself, so these 22 characters are the
// whole key for both sample messages.
const std::string kSamplePassword = "VOgYmcXo6WrTqBz/QlBxDz";

Bytes bytes_of(std::string_view s) { return Bytes(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()); }

TEST(Stun, ReadsTheSampleMessagesWithTheirIntegrityAndFingerprint) {
    auto req = stun::parse(kSampleRequest);
    ASSERT_TRUE(req);
    // The type field holds method and class together: 0x0001 is a Binding request.
    EXPECT_EQ(req->method, stun::kBinding);
    EXPECT_EQ(req->cls, stun::Class::Request);
    // The attribute says 9 bytes and is padded with three spaces to a multiple of four, so the
    // text must stop at the stated length and leave the padding out.
    EXPECT_EQ(req->text(stun::kUsername), "evtj:h6vY");
    EXPECT_TRUE(req->integrity_ok(bytes_of(kSamplePassword)));
    // Just the last character differs, so a check that merely looked for the presence of the
    // attribute would pass the line above and fail here.
    EXPECT_FALSE(req->integrity_ok(bytes_of("VOkJxbRl1RmTxUk/WvJxBu")));

    auto resp = stun::parse(kSampleResponse);
    ASSERT_TRUE(resp);
    // The type is 0x0101: the same Binding method with the class bit 0x0100 set, which marks a
    // success.
    EXPECT_EQ(resp->cls, stun::Class::Success);
    // Both parts are stored XORed with the cookie 0x2112a442. The port is 0xa147 ^ 0x2112 = 0x8055
    // = 32853, and the address is 0xe112a643 ^ 0x2112a442 = 0xc0000201 = 192.0.2.1.
    EXPECT_EQ(resp->mapped_address(), SocketAddr::v4({192, 0, 2, 1}, 32853));
    EXPECT_TRUE(resp->integrity_ok(bytes_of(kSamplePassword)));
}

TEST(Stun, RefusesDamagedMessages) {
    // Each call changes a fresh copy of the good response, so a case in the list has one defect
    // and no case inherits another's.
    auto with = [](auto change) {
        auto b = kSampleResponse;
        change(b);
        return b;
    };
    // The offsets rest on the sample's layout: a 20-byte header whose length field says 0x3c = 60,
    // so 80 bytes in all. Byte 23 is the low length byte of the first attribute, byte 45 lies in
    // the mapped address, and the last four bytes are the checksum. Changing the sample means
    // finding these offsets again.
    const std::vector<std::vector<std::uint8_t>> bad = {
        {},
        std::vector<std::uint8_t>(kSampleResponse.begin(), kSampleResponse.end() - 1),  // cut short
        with([](auto& b) { b.push_back(0); }),                                          // longer than its length says
        with([](auto& b) { b[4] ^= 1; }),                                               // not the cookie
        with([](auto& b) { b[0] |= 0x80; }),                                            // top bits set (a QUIC packet)
        with([](auto& b) { b[3] = 0x3d; }),                                             // length not a multiple of four
        with([](auto& b) { b[23] = 0xff; }),                                            // an attribute past the end
        with([](auto& b) { b[45] ^= 1; }),            // a changed address: the fingerprint
        with([](auto& b) { b[b.size() - 1] ^= 1; }),  // a wrong fingerprint
    };
    for (std::size_t i = 0; i < bad.size(); ++i) EXPECT_FALSE(stun::parse(bad[i])) << "case " << i;
    // A changed hash still reads, but its integrity fails.
    auto b = with([](auto& b) { b[60] ^= 1; });
    auto crc_fixed = stun::parse(b);
    EXPECT_FALSE(crc_fixed && crc_fixed->integrity_ok(bytes_of(kSamplePassword)));
}

TEST(Stun, WritesWhatItReads) {
    // An IPv6 address is XORed with the cookie followed by the transaction id, so the id written
    // here also decides whether the address below reads back right.
    const auto tx = stun::new_tx();
    std::array<std::uint8_t, 16> v6{0x20, 0x01, 0x0d, 0xb8, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const std::array<std::uint8_t, 4> key = {1, 2, 3, 4};
    // The order of the last two calls matters: the integrity hash covers the attributes before it,
    // and the fingerprint must close the message because its checksum covers all that precedes it.
    // The one-byte realm also makes the writer pad an attribute to four bytes.
    auto out = stun::Writer(stun::kAllocate, stun::Class::Success, tx)
                   .add_xor_address(stun::kXorRelayedAddress, SocketAddr::v4({203, 0, 113, 9}, 50000))
                   .add_xor_address(stun::kXorMappedAddress, SocketAddr::v6(v6, 443))
                   .add(stun::kRealm, "r")
                   .integrity(key)
                   .fingerprint()
                   .bytes();
    auto m = stun::parse(out);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->method, stun::kAllocate);
    EXPECT_EQ(m->cls, stun::Class::Success);
    EXPECT_EQ(m->tx, tx);
    EXPECT_EQ(m->xor_address(stun::kXorRelayedAddress), SocketAddr::v4({203, 0, 113, 9}, 50000));
    // The relayed address comes earlier in the message, so this also shows that the lookup goes by
    // attribute type and not by position.
    EXPECT_EQ(m->mapped_address(), SocketAddr::v6(v6, 443));
    EXPECT_EQ(m->text(stun::kRealm), "r");
    EXPECT_TRUE(m->integrity_ok(key));
}

// A scripted relay: answers the client's requests as a TURN server with the
// long-term credential would.
struct FakeRelay {
    // The client is not given these two; it has to take them from the relay's first refusal.
    std::string realm = "wux.test", nonce = "n1";
    std::string user = "friend", password = "pw";
    SocketAddr relayed = SocketAddr::v4({198, 51, 100, 7}, 49200);
    SocketAddr mapped = SocketAddr::v4({203, 0, 113, 5}, 40000);
    // Each datagram handed to the relay, in order, including those that it refuses or cannot read.
    // The tests count these and parse them again.
    std::vector<std::vector<std::uint8_t>> seen;

    // A request without a hash gets the challenge, one with a wrong hash or user name gets a bare
    // refusal, and one that checks out gets a signed success. Anything that is not a readable
    // request, such as an indication, gets no answer.
    std::optional<std::vector<std::uint8_t>> answer(const std::vector<std::uint8_t>& req) {
        seen.push_back(req);
        auto m = stun::parse(req);
        if (!m || m->cls != stun::Class::Request) return std::nullopt;
        // The long-term key is a hash of user name, realm and password, so client and relay agree
        // on it only if all three are the same.
        auto key = stun::long_term_key(user, realm, password);
        if (!m->find(stun::kMessageIntegrity)) {
            // The code is split into its hundreds and the rest: 4 * 100 + 1 = 401, unauthorized.
            std::uint8_t err[4] = {0, 0, 4, 1};
            // The answer reuses the request's method and transaction id, by which the client
            // matches it. It carries no hash, since the client cannot have built the key before it
            // knows the realm.
            return stun::Writer(m->method, stun::Class::Error, m->tx)
                .add(stun::kErrorCode, Bytes(err, 4))
                .add(stun::kRealm, realm)
                .add(stun::kNonce, nonce)
                .bytes();
        }
        // Unlike the challenge above, this 401 brings no realm or nonce, so the client learns
        // nothing that would make another attempt succeed.
        if (!m->integrity_ok(key) || m->text(stun::kUsername) != user) {
            std::uint8_t err[4] = {0, 0, 4, 1};
            return stun::Writer(m->method, stun::Class::Error, m->tx).add(stun::kErrorCode, Bytes(err, 4)).bytes();
        }
        stun::Writer w(m->method, stun::Class::Success, m->tx);
        // Other methods, such as Refresh and CreatePermission, get a signed success with no
        // attributes of their own.
        if (m->method == stun::kAllocate) {
            w.add_xor_address(stun::kXorRelayedAddress, relayed);
            w.add_xor_address(stun::kXorMappedAddress, mapped);
            // In seconds. The renewal counts in the allocation test depend on this value.
            w.add_u32(stun::kLifetime, 600);
        }
        return w.integrity(key).bytes();
    }
};

// Runs the client against the relay until `until` on the made-up clock;
// the relay answers at once.
void converse(ServerClient& c, FakeRelay& r, Time& now, Time until) {
    // A failed client has nothing more to say, so the loop ends early and leaves the clock at
    // about the time of the failure.
    while (now < until && c.state() != ServerClient::State::Failed) {
        for (auto& d : c.poll(now))
            if (auto a = r.answer(d)) c.on_datagram(*a, now);
        // Jumps straight to the client's next deadline, but not past the end. The step of at least
        // 1 ms keeps the loop moving when the deadline is already due. With the clock at 0, a
        // deadline at 500 ms and an end at 1 s, the next round runs at 500 ms.
        now = std::max(now + 1ms, std::min(c.next_due(), until));
    }
}

TEST(ServerClient, AllocatesWithTheLongTermCredentialAndPermitsItsRelay) {
    FakeRelay relay;
    ServerClient c(ServerClient::Kind::Relay, SocketAddr::v4({192, 0, 2, 10}, 3478), relay.user, relay.password);
    Time now{};
    converse(c, relay, now, Time{} + 1s);
    ASSERT_EQ(c.state(), ServerClient::State::Ready) << c.failure();
    EXPECT_EQ(c.relayed(), relay.relayed);
    EXPECT_EQ(c.mapped(), relay.mapped);
    // Allocate, Allocate with the credential, CreatePermission for the
    // relay's own address (peers on the same relay send from it).
    ASSERT_EQ(relay.seen.size(), 3u);
    // Requests 0 and 1 are the two Allocates, so the permission is at index 2; the size check
    // above makes the index valid.
    auto permit = stun::parse(relay.seen[2]);
    ASSERT_TRUE(permit);
    EXPECT_EQ(permit->method, stun::kCreatePermission);
    // The port is 0 because a TURN permission is for an IP address, whatever port the peer sends
    // from.
    EXPECT_EQ(permit->xor_address(stun::kXorPeerAddress), SocketAddr::v4({198, 51, 100, 7}, 0));
    // The password never leaves the machine; only its hash keys the messages.
    for (const auto& d : relay.seen) {
        std::string text(d.begin(), d.end());
        EXPECT_EQ(text.find(relay.password), std::string::npos);
    }
    // Later: the allocation and the permission are renewed before they lapse.
    relay.seen.clear();
    // The clock goes on from where the first conversation left it, so this covers the time from
    // about 1 s to 10 min.
    converse(c, relay, now, Time{} + 10min);
    EXPECT_EQ(c.state(), ServerClient::State::Ready);
    std::size_t refreshes = 0, permits = 0;
    for (const auto& d : relay.seen) {
        auto m = stun::parse(d);
        ASSERT_TRUE(m);
        // The comparison adds 1 or 0.
        refreshes += m->method == stun::kRefresh;
        permits += m->method == stun::kCreatePermission;
    }
    // The allocation was granted for 600 s, so one renewal must fall within the ten minutes, and a
    // second would mean that the client renews more often than it needs.
    EXPECT_EQ(refreshes, 1u);
    // A TURN permission lasts five minutes, so one made at the start needs renewing before 5 min
    // and again before 10 min.
    EXPECT_EQ(permits, 2u);

    // Data that a peer sends arrives as a Data indication; what goes out is
    // a Send indication to that peer.
    const std::uint8_t payload[3] = {0xC0, 1, 2};
    // An indication is never answered, so its transaction id matches no request of the client's
    // and must not be required to. The peer has the relay's address but another port, 49300
    // instead of 49200, as another client of the same relay would.
    auto data = stun::Writer(stun::kData, stun::Class::Indication, stun::new_tx())
                    .add_xor_address(stun::kXorPeerAddress, SocketAddr::v4({198, 51, 100, 7}, 49300))
                    .add(stun::kDataAttr, Bytes(payload, 3))
                    .bytes();
    auto got = c.on_datagram(data, now);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->peer, SocketAddr::v4({198, 51, 100, 7}, 49300));
    // With both ends of both ranges given, the comparison also fails when the lengths differ.
    EXPECT_TRUE(std::equal(got->data.begin(), got->data.end(), payload, payload + 3));
    const auto wrapped = c.wrap(got->peer, Bytes(payload, 3));
    auto send = stun::parse(wrapped);
    ASSERT_TRUE(send);
    EXPECT_EQ(send->method, stun::kSend);
    EXPECT_EQ(send->xor_address(stun::kXorPeerAddress), got->peer);
}

TEST(ServerClient, GivesUpOnAWrongPasswordOrASilentServerWithinTheOnlineWait) {
    {
        // The relay keeps the right password, so the client gets through the challenge and is
        // refused on its second, signed request.
        FakeRelay relay;
        ServerClient c(ServerClient::Kind::Relay, SocketAddr::v4({192, 0, 2, 10}, 3478), relay.user, "wrong");
        Time now{};
        converse(c, relay, now, Time{} + 8s);
        EXPECT_EQ(c.state(), ServerClient::State::Failed);
        EXPECT_NE(c.failure().find("refused the user name or password"), std::string::npos) << c.failure();
        // The message is meant to be shown, so it must not repeat the password that was tried.
        // This works as long as the fixed text does not itself contain the word "wrong".
        EXPECT_EQ(c.failure().find("wrong"), std::string::npos);
        EXPECT_FALSE(c.relayed());
    }
    // Nothing is ever fed back to these clients, so they can end only by their own timing. The
    // credentials are never put to use.
    for (auto kind : {ServerClient::Kind::Lookup, ServerClient::Kind::Relay}) {
        ServerClient c(kind, SocketAddr::v4({192, 0, 2, 10}, 3478), "u", "p");
        Time now{};
        int sent = 0;
        while (now < Time{} + 8s) {
            sent += int(c.poll(now).size());
            // Leaves before the clock moves, so that `now` is still the moment of giving up when
            // it is compared below.
            if (c.state() == ServerClient::State::Failed) break;
            now = std::max(now + 1ms, c.next_due());
        }
        EXPECT_EQ(c.state(), ServerClient::State::Failed);
        EXPECT_LT(now, Time{} + 8s);
        // Both kinds send five datagrams in all before they give up; a change to the resend
        // schedule has to keep to this count and to the 8 s above.
        EXPECT_EQ(sent, 5);
    }
}

TEST(ServerClient, LooksUpTheMappedAddressAndAnswersOnlyItsOwnTransaction) {
    // A lookup needs no credential, so none is passed.
    ServerClient c(ServerClient::Kind::Lookup, SocketAddr::v4({192, 0, 2, 10}, 3478));
    Time now{};
    auto out = c.poll(now);
    ASSERT_EQ(out.size(), 1u);
    auto req = stun::parse(out[0]);
    ASSERT_TRUE(req);
    auto other = req->tx;
    // One flipped bit makes the id foreign while the message stays well formed, so the id is the
    // only ground for ignoring it.
    other[0] ^= 1;
    auto stranger = stun::Writer(stun::kBinding, stun::Class::Success, other)
                        .add_xor_address(stun::kXorMappedAddress, SocketAddr::v4({6, 6, 6, 6}, 6))
                        .bytes();
    c.on_datagram(stranger, now);
    // The foreign answer must neither finish the lookup nor make it fail, because the real answer
    // may still come.
    EXPECT_EQ(c.state(), ServerClient::State::Working);
    // The same kind of message with the right id, which shows that the id made the difference.
    auto mine = stun::Writer(stun::kBinding, stun::Class::Success, req->tx)
                    .add_xor_address(stun::kXorMappedAddress, SocketAddr::v4({203, 0, 113, 5}, 40000))
                    .bytes();
    c.on_datagram(mine, now);
    EXPECT_EQ(c.state(), ServerClient::State::Ready);
    EXPECT_EQ(c.mapped(), SocketAddr::v4({203, 0, 113, 5}, 40000));
}

}  // namespace
}  // namespace wux::net
