// The core's state, its entry points and the admission of machines.
#include "net/lockstep.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "net/text.hpp"

namespace wux::net {

using lockstep::Out;

Core::Core(CoreConfig config, bool host, Time now) : config_(std::move(config)), delay_checked_(now), is_host_(host) {
    // Reads config_, as config has been moved from by now. A min_delay of 0 still gives a delay of
    // 1.
    delay_ = std::max<std::uint8_t>(config_.min_delay, 1);
}

// The host is machine 0 and counts as welcomed from the start, with no message exchanged. It takes
// the lowest slots, as many as local_slots asks for but no more than kSlots.
Core Core::new_host(CoreConfig config, Time now) {
    Core c(std::move(config), true, now);
    c.welcomed_ = true;
    c.me_ = 0;
    PeerInfo self{0, c.config_.name, {}};
    for (std::uint8_t s = 0; s < std::min<std::size_t>(c.config_.local_slots, kSlots); ++s) {
        self.slots.push_back(s);
        c.owners_[s] = 0;
    }
    // Comes before the roster line, which moves self and its slots away.
    c.event(NetEvent::Welcomed{0, self.slots, false});
    c.roster_.emplace(0, std::move(self));
    return c;
}

// Queues nothing yet; the Hello goes out when the link comes up.
Core Core::new_client(CoreConfig config, Time now) { return Core(std::move(config), false, now); }

// Nothing leaves here. Items wait in outs_ in the order of the calls until poll hands them over.
void Core::send(std::uint64_t link, Msg msg) { outs_.push_back(Out::Send{link, std::move(msg)}); }

// Skips links without a machine, which have not been admitted.
void Core::send_to_machines(const Msg& msg) {
    for (const auto& [id, link] : links_)
        if (link.machine) send(id, msg);
}

// Only queues the close and leaves links_ alone, so a caller that is done with the link erases its
// entry itself.
void Core::close(std::uint64_t link, std::string reason) { outs_.push_back(Out::Close{link, std::move(reason)}); }

std::vector<NetEvent> Core::take_events() { return std::exchange(events_, {}); }

std::vector<PeerInfo> Core::roster() const {
    std::vector<PeerInfo> out;
    for (const auto& [id, p] : roster_) out.push_back(p);
    return out;
}

bool Core::admitted(std::uint64_t link) const {
    auto it = links_.find(link);
    return it != links_.end() && it->second.machine.has_value();
}

Core::Sizes Core::sizes() const {
    std::size_t hashes = 0;
    for (const auto& [tick, by_machine] : hashes_) hashes += by_machine.size();
    return {confirmed_.size(), pending_.size(),    my_hashes_.size(), hashes,
            unacked_.size(),   sent_pings_.size(), links_.size()};
}

void Core::on_link_up(std::uint64_t link, Time now) {
    // A link id seen before starts afresh, with no machine and its timers at now.
    links_.insert_or_assign(link, Link(now));
    if (!is_host_) send(link, Msg::Hello{kProtocol, config_.build, config_.name, config_.local_slots});
}

void Core::on_bytes(std::uint64_t link, Bytes bytes, Time now) {
    auto msg = Msg::decode(bytes);
    if (!msg) {
        // Returns before last_heard is touched, so bytes that don't decode don't keep a link
        // alive.
        ++drops_.undecodable;
        return;
    }
    on_message(link, *msg, now);
}

void Core::on_message(std::uint64_t link_id, const Msg& msg, Time now) {
    auto it = links_.find(link_id);
    if (it == links_.end()) return;
    // Until its Hello a connection is a stranger: nothing else it says keeps
    // it alive or gets an answer.
    if (is_host_ && !it->second.machine && !msg.get<Msg::Hello>()) return;
    it->second.last_heard = now;
    if (auto ping = msg.get<Msg::Ping>()) {
        send(link_id, Msg::Pong{ping->id});
    } else if (auto p = msg.get<Msg::Pong>()) {
        pong(link_id, p->id, now);
    } else if (is_host_) {
        // This may erase the link, so neither the iterator nor the reference may be used after it.
        host_message(link_id, it->second, msg);
    } else {
        client_message(msg);
    }
}

// The machine byte of a Control means different things by direction. From the host it names the
// origin; from a client it is the destination code, and the origin is taken from the link.
std::optional<Core::ControlFrom> Core::control_from(std::uint64_t link_id, const Msg::Control& m) const {
    auto it = links_.find(link_id);
    if (it == links_.end() || ended_) return std::nullopt;
    if (!is_host_) return ControlFrom{m.machine, std::nullopt};
    if (!it->second.machine) return std::nullopt;
    return ControlFrom{*it->second.machine, lockstep::target_of(m.machine)};
}

void Core::on_checked_control(std::uint64_t link_id, const Msg& msg, ControlCheck check, Time now) {
    auto it = links_.find(link_id);
    if (it == links_.end() || ended_) return;
    switch (check.verdict) {
        case ControlCheck::Verdict::Take:
            // Parked in read_ because on_message has no parameter for it. The reset afterwards
            // keeps a value nobody took from going out with a later control message.
            read_ = std::move(check.read);
            on_message(link_id, msg, now);
            read_.reset();
            return;
        case ControlCheck::Verdict::Drop: break;
        case ControlCheck::Verdict::Close:
            if (is_host_ && it->second.machine) {
                // Copied because the erase destroys the link's own field. With the entry gone, a
                // later on_link_down for this link returns at once and the departure is not
                // handled twice.
                const auto machine = it->second.machine;
                links_.erase(it);
                close(link_id, std::move(check.reason));
                drop_peer(machine);
                invalid();
                return;
            }
            // A Close verdict on a client, or for a link with no machine, counts as a drop.
            break;
    }
    // Dropped: it still shows that the machine is there.
    if (!is_host_ || it->second.machine) it->second.last_heard = now;
    invalid();
}

void Core::on_link_down(std::uint64_t link, std::string_view reason) {
    auto it = links_.find(link);
    if (it == links_.end()) return;
    auto machine = it->second.machine;
    links_.erase(it);
    if (is_host_)
        drop_peer(machine);
    else
        lost_host(reason);
}

void Core::on_connect_failed(std::string_view reason) {
    if (ended_) return;
    // Set before the event, so that further failure calls return early and the game hears of it
    // once.
    ended_ = true;
    event(NetEvent::Failed{std::string(reason)});
}

void Core::on_network_failed(std::string_view reason) {
    if (ended_) return;
    leave();
    // welcomed_ tells a failed join from a lost session. In a lost session a client first reports
    // the host as Left, then Disconnected; a host reports just the latter.
    if (!welcomed_) return event(NetEvent::Failed{std::string(reason)});
    if (!is_host_ && roster_.erase(0)) event(NetEvent::Left{0, std::nullopt});
    event(NetEvent::Disconnected{std::string(reason)});
}

// ended_ is tested again before each step because an earlier one may end the session. The queue is
// handed over even then, so last messages still go out.
std::vector<Out> Core::poll(Time now) {
    if (!ended_) timeouts(now);
    if (!ended_) pings(now);
    if (!ended_ && is_host_) auto_delay(now);
    if (!ended_ && running_) lockstep_packets(now);
    return std::exchange(outs_, {});
}

void Core::host_message(std::uint64_t link_id, Link& link, const Msg& msg) {
    if (auto m = msg.get<Msg::Hello>()) {
        // A second Hello from an admitted machine is ignored, so it can't claim more slots.
        if (!link.machine) hello(link_id, link, *m);
        return;
    }
    // Everything else speaks for the machine admitted on this link, and only for it.
    if (!link.machine) return;
    // A copy, since the Leave branch erases the link before it needs the id.
    std::uint8_t machine = *link.machine;
    if (auto m = msg.get<Msg::Control>()) {
        route_control(machine, lockstep::target_of(m->machine), m->payload);
    } else if (auto m = msg.get<Msg::Checksum>()) {
        // Checksums and inputs of another epoch are passed over without counting as invalid.
        if (m->epoch == epoch_) checksum(machine, *m);
    } else if (msg.get<Msg::Leave>()) {
        links_.erase(link_id);
        close(link_id, "left");
        drop_peer(machine);
    } else if (auto m = msg.get<Msg::ClientInputs>()) {
        if (m->epoch == epoch_) inputs(machine, link, *m);
    }
}

void Core::client_message(const Msg& msg) {
    std::visit(
        [&](const auto& m) {
            using M = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<M, Msg::Welcome>) {
                if (!welcomed_) welcome(m);
            } else if constexpr (std::is_same_v<M, Msg::Refuse>) {
                ended_ = true;
                event(NetEvent::Failed{m.reason});
            } else if constexpr (std::is_same_v<M, Msg::Joined>) {
                // The host is in the roster from the Welcome; others have ids 1 to 7.
                if (m.peer.machine == 0 || m.peer.machine > kMaxMachine) return invalid();
                event(NetEvent::Joined{m.peer});
                roster_.insert_or_assign(m.peer.machine, m.peer);
            } else if constexpr (std::is_same_v<M, Msg::Left>) {
                // The host's own departure comes as Leave or the link's end, so that it
                // is told once; this machine's own removal never reaches it.
                if (m.machine == 0 || (welcomed_ && m.machine == me_)) return invalid();
                // A Left for a machine not in the roster gives no event.
                if (roster_.erase(m.machine)) event(NetEvent::Left{m.machine, m.tick});
            } else if constexpr (std::is_same_v<M, Msg::Start>) {
                client_start(m);
            } else if constexpr (std::is_same_v<M, Msg::Restart>) {
                client_restart(m);
            } else if constexpr (std::is_same_v<M, Msg::SetDelay>) {
                // On a client the delay only goes up here; an equal or lower value is ignored.
                if (m.delay > delay_) {
                    delay_ = m.delay;
                    event(NetEvent::DelayChanged{delay_});
                }
            } else if constexpr (std::is_same_v<M, Msg::ConfirmedInputs>) {
                if (m.epoch == epoch_) confirmed_inputs(m);
            } else if constexpr (std::is_same_v<M, Msg::Control>) {
                event(NetEvent::Control{m.machine, m.payload, std::exchange(read_, {})});
            } else if constexpr (std::is_same_v<M, Msg::Desync>) {
                event(NetEvent::Desync{m.tick});
            } else if constexpr (std::is_same_v<M, Msg::Leave>) {
                // Erased first, so that the link's end finds no entry and the loss is not told
                // again.
                links_.erase(0);
                lost_host("the host left the game");
            }
        },
        msg.v);
}

void Core::refuse(std::uint64_t link_id, std::string text) {
    send(link_id, Msg::Refuse{text});
    // Queued directly because close() does not set the refusal flag. It follows the Refuse, which
    // carries the same text to the peer.
    outs_.push_back(Out::Close{link_id, std::move(text), true});
}

// Every test comes before the first change, so a refused machine leaves slots and roster as they
// were.
void Core::hello(std::uint64_t link_id, Link& link, const Msg::Hello& m) {
    if (m.protocol != kProtocol)
        return refuse(link_id, fmt::format("the host speaks network protocol {}, you speak {}", kProtocol, m.protocol));
    if (m.build != config_.build)
        return refuse(link_id, fmt::format("the host runs game build {}, you run {}: both need the same version",
                                           quoted(config_.build), quoted(m.build)));
    std::vector<std::uint8_t> free;
    for (std::uint8_t s = 0; s < kSlots; ++s)
        if (!owners_[s] && !pending_owners_[s]) free.push_back(s);
    if (free.size() < m.slots)
        return refuse(link_id,
                      fmt::format("the game is full ({} free player slots, you bring {})", free.size(), m.slots));
    // The lowest id not in the roster, starting at 1 as 0 is the host. An id is free again once
    // its machine leaves the roster.
    std::uint8_t id = 1;
    while (id <= kMaxMachine && roster_.contains(id)) ++id;
    if (id > kMaxMachine) return refuse(link_id, "too many machines in the game");

    // Keeps the lowest free slots: from 1, 3 and 4, a machine that brings two gets 1 and 3.
    free.resize(m.slots);
    // During a run new slots are only reserved, and owners_ stays as it is.
    for (std::uint8_t s : free) (running_ ? pending_owners_ : owners_)[s] = id;
    PeerInfo peer{id, std::string(first_chars(m.name, 32)), free};
    // The order matters. The newcomer's link has no machine yet, so it gets no Joined about
    // itself; it must be in the roster before the Welcome is built, because the client finds its
    // own slots there.
    send_to_machines(Msg::Joined{peer});
    roster_.emplace(id, peer);
    link.machine = id;
    send(link_id, Msg::Welcome{id, delay_, running_, roster()});
    event(NetEvent::Joined{std::move(peer)});
}

void Core::welcome(const Msg::Welcome& m) {
    // Checked whole before anything is taken from it.
    if (m.machine == 0 || m.machine > kMaxMachine || m.peers.size() > kMaxMachine + 1u ||
        std::any_of(m.peers.begin(), m.peers.end(), [](const PeerInfo& p) { return p.machine > kMaxMachine; }))
        return invalid();
    // Must be set before my_slots() is called below, which returns nothing until then.
    welcomed_ = true;
    me_ = m.machine;
    delay_ = m.delay ? m.delay : 1;
    for (const auto& p : m.peers) {
        // This machine's own entry is stored without a Joined event; the Welcomed below stands for
        // it.
        if (p.machine != me_) event(NetEvent::Joined{p});
        roster_.insert_or_assign(p.machine, p);
    }
    event(NetEvent::Welcomed{me_, my_slots(), m.running});
}

// Empty before the Welcome, and also if the host's list lacked this machine.
std::vector<std::uint8_t> Core::my_slots() const {
    if (!welcomed_) return {};
    auto it = roster_.find(me_);
    return it == roster_.end() ? std::vector<std::uint8_t>{} : it->second.slots;
}

}  // namespace wux::net
