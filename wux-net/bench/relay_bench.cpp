// What a relayed packet costs an endpoint: wrapping a full-size QUIC packet
// in a Send indication, and reading one back out of a Data indication.
#include <benchmark/benchmark.h>

#include <vector>

#include "net/transport/stun.hpp"
#include "net/transport/turn_client.hpp"

namespace {

using namespace wux::net;

// The client is built once outside the loop, so the time is that of wrap alone, always for the
// same peer and packet.
void BM_WrapForTheRelay(benchmark::State& state) {
    transport::ServerClient c(transport::ServerClient::Kind::Relay, SocketAddr::v4({192, 0, 2, 1}, 3478), "u", "p");
    const std::vector<std::uint8_t> packet(1200, 0x5A);
    const auto peer = SocketAddr::v4({192, 0, 2, 1}, 50000);
    for (auto _ : state) benchmark::DoNotOptimize(c.wrap(peer, packet));
    // Counts the 1200 payload bytes, not the framing that wrap adds, so the rate is that of
    // relayed data.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * 1200);
}
BENCHMARK(BM_WrapForTheRelay);

// The indication is encoded once up front; each iteration parses it anew and looks up the two
// attributes a receiver needs, the sender's address and the payload.
void BM_ReadARelayedPacket(benchmark::State& state) {
    const std::vector<std::uint8_t> packet(1200, 0x5A);
    const auto data = stun::Writer(stun::kData, stun::Class::Indication, stun::new_tx())
                          .add_xor_address(stun::kXorPeerAddress, SocketAddr::v4({192, 0, 2, 1}, 50000))
                          .add(stun::kDataAttr, packet)
                          .bytes();
    for (auto _ : state) {
        auto m = stun::parse(data);
        // DoNotOptimize keeps the compiler from dropping lookups whose results go unused.
        benchmark::DoNotOptimize(m->xor_address(stun::kXorPeerAddress));
        benchmark::DoNotOptimize(m->find(stun::kDataAttr));
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * 1200);
}
BENCHMARK(BM_ReadARelayedPacket);

}  // namespace
