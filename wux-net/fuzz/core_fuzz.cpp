// Feeds a running host and a welcomed client with messages from a hostile
// peer: each chunk is [link byte][length byte][bytes], with time moving on.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "net/lockstep.hpp"

using namespace wux::net;
using namespace std::chrono_literals;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    NetConfig n;
    n.local_slots = 1;
    Time now{};
    Core host = Core::new_host(n.core(), now);
    // Links 1 and 2 come up but only link 1 says hello, so input also arrives on a link that
    // hasn't introduced itself.
    for (std::uint64_t l = 1; l <= 2; ++l) host.on_link_up(l, now);
    host.on_message(1, Msg::Hello{kProtocol, "", "a", 1}, now);
    if (!host.start().ok()) std::abort();
    Core client = Core::new_client(n.core(), now);
    client.on_link_up(0, now);
    client.on_message(0, Msg::Welcome{1, 3, false, {{0, "H", {0}}, {1, "c", {1}}}}, now);
    client.on_message(0, Msg::Start{3}, now);

    std::size_t pos = 0;
    std::uint32_t tick = 0;
    while (pos + 2 <= size) {
        // Gives 0 to 3, so links 0 and 3, never brought up, are tried too.
        std::uint8_t link = data[pos] & 3;
        std::size_t len = data[pos + 1];
        pos += 2;
        // Cuts the last chunk to what is left: a length byte of 10 with 3 bytes remaining gives 3.
        if (len > size - pos) len = size - pos;
        wux::Bytes bytes(data + pos, len);
        pos += len;
        // The link also sets the time step: 0, 7, 14 or 21 ms.
        now += std::chrono::milliseconds(link * 7);
        host.on_bytes(link, bytes, now);
        client.on_bytes(0, bytes, now);
        // The output is dropped, so the two cores never hear each other.
        host.poll(now);
        client.poll(now);
        if (host.ready_inputs(tick)) ++tick;
        client.ready_inputs(tick);
        auto s = host.sizes();
        // Aborting makes the fuzzer report input that grows these queues past their bounds.
        if (s.pending > lockstep::kHorizon + 1 || client.sizes().confirmed > lockstep::kHorizon + 65) std::abort();
    }
    host.take_events();
    client.take_events();
    return 0;
}
