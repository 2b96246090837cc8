// Real QUIC endpoints on 127.0.0.1: framing, datagrams, the handshake's key
// check, the ALPN check and the writer's orderly finish.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "raw_peer.hpp"

namespace wux::net::transport::test {
namespace {

struct Links : ::testing::Test {
    std::unique_ptr<Runtime> rt = std::move(Runtime::create().value());
    Side host{rt->io(), true};
};

Buffer pattern(std::size_t n) {
    Buffer b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = std::uint8_t(i * 7 + 3);
    return b;
}

Buffer concat(std::initializer_list<Buffer> parts) {
    Buffer out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST_F(Links, FramesUpToOneMebibyteALongerOneClosesTheLink) {
    RawPeer client(rt->io(), host.ep->addr(), std::string(kAlpn));
    ASSERT_EQ(client.handshake(), std::nullopt);
    const Buffer big = pattern(kMaxFrame);
    const Buffer ping = Msg(Msg::Ping{7}).encode();
    // An empty frame, a frame of exactly 1 MiB, a ping.
    client.write(concat({frame({}), frame(Bytes(big.data(), big.size())), frame(Bytes(ping.data(), ping.size()))}));

    auto up = host.expect<LinkEvent::Up>();
    EXPECT_EQ(up.link, 1u);
    auto empty = host.expect<LinkEvent::Data>();
    EXPECT_EQ(empty.link, 1u);
    EXPECT_TRUE(empty.bytes.empty());
    EXPECT_EQ(host.expect<LinkEvent::Data>().bytes, big);
    auto framed = host.expect<LinkEvent::Data>();

    // The same message as a datagram gives the same event; the link is still up.
    ASSERT_TRUE(client.conn->max_datagram_size().has_value());
    EXPECT_TRUE(client.conn->send_datagram(ping));
    auto datagram = host.expect<LinkEvent::Data>();
    EXPECT_EQ(datagram.link, framed.link);
    EXPECT_EQ(datagram.bytes, framed.bytes);
    EXPECT_EQ(framed.bytes, ping);

    // A length one byte over the limit, and a frame the host must never see:
    // the host closes the link and says why, on both sides.
    client.write(concat({Buffer{0x01, 0x00, 0x10, 0x00}, pattern(64), frame(Bytes(ping.data(), ping.size()))}));
    EXPECT_EQ(host.expect<LinkEvent::Down>().reason, kTooLargeHere);
    EXPECT_EQ(client.closed(), "closed by peer: message too large (code 1)");
    EXPECT_FALSE(host.next(300ms).has_value());
}

TEST_F(Links, APeerThatStopsReadingIsClosedOnceTooFarBehind) {
    RawPeer client(rt->io(), host.ep->addr(), std::string(kAlpn));
    ASSERT_EQ(client.handshake(), std::nullopt);
    client.write(frame({}));
    auto up = host.expect<LinkEvent::Up>();
    host.expect<LinkEvent::Data>();
    // The peer's transport takes what its window allows and reads none of
    // it: the host holds no more than its cap, then gives up on the link.
    const Buffer chunk = pattern(256 << 10);
    for (int i = 0; i < 40; ++i) up.outgoing.send(chunk);
    EXPECT_EQ(host.expect<LinkEvent::Down>().reason, kBehindHere);
    EXPECT_EQ(client.closed(), "closed by peer: too far behind (code 1)");
}

TEST_F(Links, MessagesOfOnePeriodShareAPacketAndOnlyTheNewestOfAKindGoes) {
    Side client(rt->io(), false);
    dial_host(client.ep, host.ep->addr(), client.ch.first);
    auto mine = client.expect<LinkEvent::Up>();
    mine.outgoing.send(Buffer{1});  // opens the stream: the host sees the link
    auto theirs = host.expect<LinkEvent::Up>();
    host.expect<LinkEvent::Data>();
    // The first message after a quiet spell goes at once, and opens a pacing
    // period: what is sent meanwhile waits, then leaves in one packet. The
    // sends must all fall inside the 50 ms period; a machine busy with other
    // tests may stall this thread past it, and then the round is tried again
    // after a quiet spell.
    constexpr auto kPeriod = std::chrono::milliseconds(50);
    bool judged = false;
    for (int round = 0; round < 5 && !judged; ++round) {
        const auto opened = std::chrono::steady_clock::now();
        ASSERT_TRUE(theirs.connection->send_datagram(Buffer{9}));
        EXPECT_EQ(client.expect<LinkEvent::Data>().bytes, Buffer{9});
        const auto before = client.ep->traffic().packets_received;
        for (std::uint8_t i = 1; i <= 5; ++i) {
            ASSERT_TRUE(theirs.connection->send_datagram(Buffer{7, i}, 77));  // only the newest matters
            ASSERT_TRUE(theirs.connection->send_datagram(Buffer{i}));         // every one matters
        }
        judged = std::chrono::steady_clock::now() - opened < kPeriod * 3 / 4;
        if (!judged) {
            while (client.next(300ms)) {}
            continue;
        }
        std::vector<Buffer> got;
        for (int i = 0; i < 6; ++i) got.push_back(client.expect<LinkEvent::Data>().bytes);
        // Ten sends arrived in one packet; the host's transport may have sent
        // one acknowledgement of its own in the same span.
        EXPECT_LE(client.ep->traffic().packets_received - before, 2u);
        EXPECT_THAT(got, testing::UnorderedElementsAreArray(std::vector<Buffer>{{1}, {2}, {3}, {4}, {5}, {7, 5}}));
        EXPECT_FALSE(client.next(100ms).has_value());
    }
    EXPECT_TRUE(judged) << "every round was stalled past the pacing period";
}

TEST_F(Links, WrongHostKeyIsRefusedAtTheHandshake) {
    Side other(rt->io(), true);
    Side client(rt->io(), false);
    EndpointAddr wrong = host.ep->addr();
    wrong.id = other.ep->id();
    dial_host(client.ep, wrong, client.ch.first);
    auto failed = client.expect<LinkEvent::ConnectFailed>();
    EXPECT_EQ(failed.reason, "couldn't reach the host: the host's key is not the one in the invite");
    EXPECT_FALSE(client.next(200ms).has_value());  // no retry

    // The refused connection left no trace on the host, yet used up link id 1.
    Side good(rt->io(), false);
    dial_host(good.ep, host.ep->addr(), good.ch.first);
    EXPECT_EQ(good.expect<LinkEvent::Up>().link, 0u);
    auto up = host.expect<LinkEvent::Up>();
    EXPECT_EQ(up.link, 2u);
    // The host learnt the client's key from its handshake.
    EXPECT_EQ(up.connection->peer_id(), good.ep->id());
}

TEST_F(Links, WrongProtocolIsClosedWithItsReason) {
    RawPeer client(rt->io(), host.ep->addr(), "wux-coop/1");
    EXPECT_EQ(client.closed(), "closed by peer: wrong protocol (code 1)");
    EXPECT_FALSE(host.next(200ms).has_value());
}

TEST_F(Links, DroppedHandleSendsWhatIsQueuedThenSaysBye) {
    Side client(rt->io(), false);
    dial_host(client.ep, host.ep->addr(), client.ch.first);
    auto mine = client.expect<LinkEvent::Up>();
    mine.outgoing.send(Buffer{1, 2, 3});  // opens the stream: the host sees it now
    auto theirs = host.expect<LinkEvent::Up>();
    EXPECT_EQ(host.expect<LinkEvent::Data>().bytes, (Buffer{1, 2, 3}));
    EXPECT_EQ(theirs.connection->peer_id(), client.ep->id());

    for (std::uint8_t i = 0; i < 20; ++i) theirs.outgoing.send(Buffer(100, i));
    theirs = {};  // the event loop drops its handle
    for (std::uint8_t i = 0; i < 20; ++i) EXPECT_EQ(client.expect<LinkEvent::Data>().bytes, Buffer(100, i));
    EXPECT_EQ(client.expect<LinkEvent::Down>().reason, "closed by peer: bye (code 0)");
    EXPECT_EQ(host.expect<LinkEvent::Down>().reason, "closed");
}

}  // namespace
}  // namespace wux::net::transport::test
