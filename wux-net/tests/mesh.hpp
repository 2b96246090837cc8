#pragma once
// A session without a network: one host core and its clients, whose queued
// output is encoded, carried and decoded in memory. The host numbers its links
// 1, 2, 3 ... in the order of the clients; each client's link to it is 0.
#include <chrono>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "net/lockstep.hpp"

namespace wux::net {

std::string describe(const NetEvent& e);
inline void PrintTo(const NetEvent& e, std::ostream* os) { *os << describe(e); }
inline void PrintTo(const PeerInfo& p, std::ostream* os) {
    *os << fmt::format("PeerInfo({}, {:?}, {})", p.machine, p.name, p.slots.size());
}

}  // namespace wux::net

namespace wux::net::test {

using namespace std::chrono_literals;
using lockstep::Out;

CoreConfig config(std::string name, std::uint8_t slots, std::string build = "b1");
inline Time at(Duration d) { return Time(d); }

struct Mesh {
    Time now = at(0ms);
    Core host;
    std::vector<Core> clients;
    std::vector<bool> up;                              // link between host and client i is open
    std::vector<bool> silent;                          // client i neither sends nor receives
    std::vector<std::vector<Msg>> to_client;           // every message client i received
    std::vector<Msg> to_host;                          // every message the host received
    std::map<std::uint64_t, std::string> host_closed;  // link id -> local reason

    explicit Mesh(CoreConfig host_config) : host(Core::new_host(std::move(host_config), now)) {}

    // Adds a client and opens its link; returns its index.
    std::size_t join(CoreConfig cfg);
    void pump(int rounds = 64);
    void advance(Duration d, Duration step = 5ms);  // time passes, polling as it goes
    std::uint64_t link(std::size_t i) const { return i + 1; }
    Core& client(std::size_t i) { return clients[i]; }

private:
    bool deliver_from_host(std::vector<Out> outs);
    bool deliver_from_client(std::size_t i, std::vector<Out> outs);
};

// Every message of type M among those given.
template <class M>
std::vector<M> all_of(const std::vector<Msg>& msgs) {
    std::vector<M> out;
    for (const auto& m : msgs)
        if (auto p = m.get<M>()) out.push_back(*p);
    return out;
}
template <class E>
std::vector<E> all_of(const std::vector<NetEvent>& events) {
    std::vector<E> out;
    for (const auto& e : events)
        if (auto p = e.get<E>()) out.push_back(*p);
    return out;
}

}  // namespace wux::net::test
