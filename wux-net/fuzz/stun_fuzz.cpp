// Hostile datagrams from a relay or lookup server: the STUN reader and the
// server client take any bytes without crashing or hanging.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "net/transport/stun.hpp"
#include "net/transport/turn_client.hpp"

using namespace wux::net;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    wux::Bytes bytes(data, size);
    if (auto m = stun::parse(bytes)) {
        (void)m->mapped_address();
        (void)m->xor_address(stun::kXorRelayedAddress);
        (void)m->xor_address(stun::kXorPeerAddress);
        (void)m->error_code();
        (void)m->u32(stun::kLifetime);
        (void)m->text(stun::kNonce);
        const std::uint8_t key[4] = {1, 2, 3, 4};
        (void)m->integrity_ok(wux::Bytes(key, 4));
    }
    // As an answer to the client's own request: its transaction id is put
    // into the bytes, so that the answer is taken for real.
    for (auto kind : {transport::ServerClient::Kind::Lookup, transport::ServerClient::Kind::Relay}) {
        transport::ServerClient c(kind, SocketAddr::v4({127, 0, 0, 1}, 3478), "u", "p");
        Time now{};
        auto out = c.poll(now);
        std::vector<std::uint8_t> answer(data, data + size);
        if (!out.empty() && answer.size() >= 20) std::copy(out[0].begin() + 8, out[0].begin() + 20, answer.begin() + 8);
        (void)c.on_datagram(answer, now);
        for (int i = 0; i < 3; ++i) {
            now += std::chrono::seconds(1);
            for (auto& d : c.poll(now)) (void)c.on_datagram(answer, now), (void)d;
        }
        if (c.relayed()) (void)c.wrap(*c.relayed(), wux::Bytes(data, size > 64 ? 64 : size));
    }
    return 0;
}
