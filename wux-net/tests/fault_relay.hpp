#pragma once
// A UDP relay on 127.0.0.1 that stands between one client and the host and
// treats the datagrams of each direction like a bad network would: it loses,
// delays (with jitter), reorders and duplicates them, each decision drawn from
// a seeded generator of that direction, and it can cut the link altogether.
// The client dials the relay's address in place of the host's; the host sees
// the relay's second socket as the client. Nothing here needs root.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "net/endpoint.hpp"
#include "net/net.hpp"

namespace wux::net::test {

// What one direction of a link does to its datagrams.
struct Faults {
    double loss = 0;    // share of datagrams dropped
    Duration delay{};   // one-way delay
    Duration jitter{};  // the delay varies evenly within +-jitter
    // Share of datagrams that fall behind: each one waits for the next
    // datagram of its direction and leaves just after it, overtaken (or after
    // `reorder_wait` if none comes). Every other datagram keeps its order, as
    // on a link whose queue only varies in length.
    double reorder = 0;
    Duration reorder_wait = std::chrono::milliseconds(200);
    double duplicate = 0;  // share of datagrams sent twice
};

// What happened to the datagrams of one direction so far.
struct FaultCounts {
    std::uint64_t received = 0;
    std::uint64_t delivered = 0;  // copies included
    std::uint64_t lost = 0;       // dropped by `loss`
    std::uint64_t cut = 0;        // dropped because the link was cut
    std::uint64_t reordered = 0;  // datagrams chosen to fall behind
    std::uint64_t overtaken = 0;  // ... that a later datagram did overtake
    std::uint64_t duplicated = 0;
};

class FaultRelay {
public:
    // Listens on 127.0.0.1 (any free port) and forwards to `host`, which must be
    // on this machine too. `up` applies to the client's datagrams to the host,
    // `down` to the host's datagrams to the client.
    FaultRelay(SocketAddr host, Faults up, Faults down, std::uint32_t seed);
    ~FaultRelay();
    FaultRelay(const FaultRelay&) = delete;
    FaultRelay& operator=(const FaultRelay&) = delete;

    // The address the client dials.
    SocketAddr address() const { return address_; }
    // While cut, every datagram of either direction is dropped, the ones
    // already under way included.
    void cut(bool on) { cut_ = on; }
    FaultCounts up() const;
    FaultCounts down() const;

private:
    struct Direction;
    void run();

    int front_ = -1;  // the client's side
    int back_ = -1;   // connected to the host
    SocketAddr address_;
    std::atomic<bool> cut_{false};
    std::atomic<bool> stop_{false};
    std::unique_ptr<Direction> up_, down_;
    mutable std::mutex counts_mutex_;
    std::thread thread_;
};

}  // namespace wux::net::test
