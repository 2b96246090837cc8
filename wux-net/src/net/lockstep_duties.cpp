// Checksums, pings, time-outs, departures and control payloads.
#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "net/lockstep.hpp"

namespace wux::net {

namespace {

using namespace std::chrono_literals;

constexpr Duration kPingEvery = 250ms;
constexpr Duration kPingLifetime = 10s;

}  // namespace

namespace lockstep {

std::uint8_t target_code(Target t) {
    switch (t.kind) {
        case Target::Kind::All: return 255;
        case Target::Kind::Host: return 0;
        case Target::Kind::Machine: break;
    }
    return t.machine;
}

Target target_of(std::uint8_t code) {
    if (code == 255) return Target::all();
    if (code == 0) return Target::host();
    return Target::to(code);
}

}  // namespace lockstep

void Core::report_checksum(std::uint32_t tick, std::uint64_t hash) {
    if (config_.checksum_every == 0 || ended_ || tick % config_.checksum_every != 0) return;
    my_hashes_.insert_or_assign(tick, hash);
    if (is_host_)
        compare(tick);
    else
        send(0, Msg::Checksum{epoch_, tick, hash});
}

void Core::checksum(std::uint8_t machine, const Msg::Checksum& m) {
    // Only ticks this host takes checksums of, and not beyond the horizon: the
    // table holds nothing a peer made up.
    if (config_.checksum_every == 0 || m.tick % config_.checksum_every != 0 ||
        std::uint64_t(m.tick) > std::uint64_t(complete_) + lockstep::kHorizon)
        return invalid();
    hashes_[m.tick].insert_or_assign(machine, m.hash);
    compare(m.tick);
}

void Core::compare(std::uint32_t tick) {
    auto mine = my_hashes_.find(tick);
    auto theirs = hashes_.find(tick);
    if (mine == my_hashes_.end() || theirs == hashes_.end() || theirs->second.empty()) return;
    bool differ = std::any_of(theirs->second.begin(), theirs->second.end(),
                              [&](const auto& kv) { return kv.second != mine->second; });
    if (!differ || !desynced_.insert(tick).second) return;
    send_to_machines(Msg::Desync{tick});
    event(NetEvent::Desync{tick});
}

std::optional<Duration> Core::rtt() const {
    std::optional<Duration> worst;
    for (const auto& [id, link] : links_)
        if (link.rtt && (!worst || *link.rtt > *worst)) worst = link.rtt;
    return worst;
}

void Core::pong(std::uint64_t link_id, std::uint32_t id, Time now) {
    auto it = sent_pings_.find(id);
    // A pong answers only the ping sent on its own link: no peer can spoil
    // another's round-trip time.
    if (it == sent_pings_.end() || it->second.link != link_id) return;
    Time at = it->second.at;
    sent_pings_.erase(it);
    auto link = links_.find(link_id);
    if (link == links_.end()) return;
    link->second.rtt = std::max(now - at, Duration::zero());
}

void Core::timeouts(Time now) {
    std::vector<std::pair<std::uint64_t, const char*>> silent;
    for (const auto& [id, link] : links_) {
        // Only a Hello counts as life before admission, so a stranger's
        // last_heard is the moment its link came up.
        if (now - link.last_heard >= config_.timeout)
            silent.emplace_back(id, "timed out");
        else if (is_host_ && !link.machine && now - link.last_heard >= lockstep::kHelloWait)
            silent.emplace_back(id, "no hello");
    }
    // A machine whose link is alive but whose inputs stop holds everyone
    // back: it is dropped as a silent one is. Only while the host itself has
    // given its own inputs for the tick (everyone waits alike at a sync point
    // or in a level change, and nobody is to blame for that).
    if (is_host_ && running_) {
        const std::uint8_t mask = waiting_mask();
        const bool host_waits = mask & 1u;
        for (auto& [id, link] : links_) {
            if (!link.machine) continue;
            const bool holds = !host_waits && (mask >> *link.machine & 1u);
            if (!holds) {
                link.holding.reset();
                continue;
            }
            if (!link.holding || link.holding_tick != complete_) {
                link.holding = now;
                link.holding_tick = complete_;
            }
            if (now - *link.holding >= config_.input_timeout) silent.emplace_back(id, "sent no inputs");
        }
    }
    for (auto [id, reason] : silent) {
        auto it = links_.find(id);
        if (it == links_.end()) continue;
        auto machine = it->second.machine;
        links_.erase(it);
        close(id, reason);
        if (is_host_)
            drop_peer(machine);
        else
            lost_host("the host stopped answering");
    }
}

void Core::pings(Time now) {
    for (auto& [id, link] : links_) {
        if (is_host_ && !link.machine) continue;
        if (now - link.last_ping < kPingEvery) continue;
        std::uint32_t ping = next_ping_++;
        sent_pings_.insert_or_assign(ping, SentPing{now, id});
        link.last_ping = now;
        send(id, Msg::Ping{ping});
    }
    std::erase_if(sent_pings_, [&](const auto& kv) { return now - kv.second.at >= kPingLifetime; });
}

void Core::drop_peer(std::optional<std::uint8_t> machine) {
    if (!machine || !roster_.erase(*machine)) return;
    for (auto* table : {&owners_, &pending_owners_})
        for (auto& o : *table)
            if (o == machine) o.reset();
    std::optional<std::uint32_t> tick;
    if (running_) tick = complete_;
    send_to_machines(Msg::Left{*machine, tick});
    event(NetEvent::Left{*machine, tick});
    finalize();
}

void Core::lost_host(std::string_view reason) {
    if (ended_) return;
    ended_ = true;
    if (welcomed_) {
        roster_.erase(0);
        event(NetEvent::Left{0, std::nullopt});
        event(NetEvent::Disconnected{std::string(reason)});
    } else {
        event(NetEvent::Failed{fmt::format("couldn't join: {}", reason)});
    }
    close(0, std::string(reason));
}

void Core::leave() {
    if (ended_) return;
    for (const auto& [id, link] : links_) {
        send(id, Msg::Leave{});
        close(id, "left");
    }
    ended_ = true;
}

Result<Ok, NetError> Core::send_control(Target target, std::vector<std::uint8_t> bytes) {
    if (bytes.size() > kMaxControlPayload) return Err(NetError::too_large(bytes.size()));
    if (!welcomed_ || ended_) return Ok{};
    if (is_host_) {
        route_control(me_, target, bytes);
    } else if (target.kind == Target::Kind::Machine && target.machine == me_) {
        event(NetEvent::Control{me_, std::move(bytes)});
    } else {
        send(0, Msg::Control{lockstep::target_code(target), std::move(bytes)});
    }
    return Ok{};
}

std::optional<std::uint64_t> Core::link_of(std::uint8_t machine) const {
    for (const auto& [id, link] : links_)
        if (link.machine == machine) return id;
    return std::nullopt;
}

void Core::route_control(std::uint8_t origin, Target target, const std::vector<std::uint8_t>& bytes) {
    // Another machine's payload: the event loop keeps what it has in flight bounded.
    const std::optional<std::uint64_t> from = origin == me_ ? std::nullopt : link_of(origin);
    switch (target.kind) {
        case Target::Kind::Host: event(NetEvent::Control{origin, bytes, std::exchange(read_, {})}); return;
        case Target::Kind::Machine:
            if (target.machine == me_) {
                event(NetEvent::Control{origin, bytes, std::exchange(read_, {})});
            } else if (auto link = link_of(target.machine)) {
                // Sent back to its own machine it counts as any other message
                // for that link: if that machine stops reading, it is the one
                // that falls behind.
                outs_.push_back(
                    lockstep::Out::Send{*link, Msg::Control{origin, bytes}, link == from ? std::nullopt : from});
            }
            return;
        case Target::Kind::All:
            if (origin != me_) event(NetEvent::Control{origin, bytes, std::exchange(read_, {})});
            for (const auto& [id, link] : links_)
                if (link.machine && link.machine != origin)
                    outs_.push_back(lockstep::Out::Send{id, Msg::Control{origin, bytes}, from});
            return;
    }
}

}  // namespace wux::net
