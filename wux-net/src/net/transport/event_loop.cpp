#include "net/transport/event_loop.hpp"

#include <algorithm>
#include <deque>
#include <future>
#include <system_error>

#include <fmt/format.h>

#include "net/invite.hpp"

namespace wux::net::transport {

using lockstep::Out;

namespace {

constexpr Duration kInterval = 5ms;
constexpr Duration kInviteRefresh = 1s;
constexpr Duration kLeaveGrace = 100ms;
constexpr Duration kEndpointClose = 2s;
// The longest wait for the public preset's servers before an invite is made
// (or, on a client whose invite names a relay, before it dials).
constexpr Duration kOnlineWait = 8s;

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

struct Announced {
    std::string invite;
    std::vector<std::string> relay_failures;
};
using HostResult = Result<Announced, NetError>;

// Connections the host holds before their machine is admitted: each costs
// buffers and a handshake, and strangers must not be able to pile them up.
// One address (a household behind one router) may hold a few of them, so
// that strangers dialling over and over from one place cannot keep everyone
// else out; a newcomer from an address that holds its share takes the place
// of that address's oldest idle stranger (as below), so that strangers behind
// the same router or relay cannot keep it out either. The transport has
// checked the address (Retry) before this.
constexpr std::size_t kMaxStrangers = 16;
constexpr std::size_t kStrangersPerAddress = 4;
// A full table makes room for a newcomer by closing its oldest stranger that
// has finished its handshake and opened no stream, else one that opened its
// stream this long ago and has still not been admitted. Connections still in
// their handshake are never closed for room: a newcomer is one of them, so
// strangers that dial again and again cannot push an honest machine out
// before it has said hello.
constexpr Duration kHelloGrace = 1s;

struct Stranger {
    std::shared_ptr<Connection> connection;
    ArrivalStage stage = std::make_shared<std::atomic<Arrival>>(Arrival::Handshake);
    Time arrived = Clock::now();
};
using Strangers = std::map<std::uint64_t, Stranger>;  // by link id: oldest first

// Where a connection comes from, without its port.
SocketAddr place_of(const Connection& c) {
    SocketAddr a = c.remote();
    a.port = 0;
    return a;
}

// The stranger to close for room, if any may be; with `place`, only one from there.
Strangers::iterator room_for_one(Strangers& strangers, Time now, const std::optional<SocketAddr>& place = {}) {
    auto pick = [&](auto fits) {
        return std::find_if(strangers.begin(), strangers.end(), [&](const auto& kv) {
            return (!place || place_of(*kv.second.connection) == *place) && fits(kv.second);
        });
    };
    auto it = pick([](const Stranger& s) { return s.stage->load() == Arrival::NoStream; });
    if (it != strangers.end()) return it;
    return pick(
        [&](const Stranger& s) { return s.stage->load() == Arrival::Stream && now - s.arrived >= kHelloGrace; });
}

std::string failed_text(std::string_view what) { return fmt::format("the network thread failed: {}", what); }

// The session can go on no longer: the peers are told goodbye where that is
// still possible, and the game hears why.
void network_failed(Shared& shared, std::string_view text) {
    {
        std::lock_guard lock(shared.core_mutex);
        shared.core.on_network_failed(text);
    }
    shared.wake->notify();
}

template <class Answer>
void host_body(const NetConfig& config, Shared& shared, const StopSignal& stop, Answer& answer) {
    fault_point("start");
    auto rt = Runtime::create([wake = shared.wake] { wake->notify(); });
    if (!rt) return answer(Err(NetError::start_failed(fmt::format("async runtime: {}", rt.error()))));
    std::unique_ptr<Runtime> runtime = std::move(rt.value());
    auto bound = bind(runtime->io(), config, true);
    if (!bound) {
        // The runtime goes first, so that nothing of it outlives the answer.
        runtime.reset();
        return answer(Err(bound.error()));
    }
    std::shared_ptr<Endpoint> endpoint = std::move(bound.value());
    // With the public preset the invite waits (at most 8 s) for the servers'
    // answers: the address they see and the relayed ones. Whatever has come
    // by then goes into it; a bound endpoint without servers is online at once.
    if (config.relays == Relays::Public) endpoint->wait_online(kOnlineWait, [&] { return stop.stopped(); });
    std::string text = invite::encode(endpoint->addr());
    {
        std::lock_guard lock(shared.invite_mutex);
        shared.invite = text;
        shared.server_problems = endpoint->server_problems();
    }
    answer(Announced{std::move(text), endpoint->relay_failures()});
    run(*runtime, endpoint, shared, stop, std::nullopt);
    endpoint.reset();
    runtime.reset();
}

void client_body(const NetConfig& config, Shared& shared, const StopSignal& stop, EndpointAddr host) {
    auto failed = [&](const NetError& e) {
        {
            std::lock_guard lock(shared.core_mutex);
            shared.core.on_connect_failed(e.text());
        }
        shared.wake->notify();
    };
    fault_point("start");
    auto rt = Runtime::create([wake = shared.wake] { wake->notify(); });
    if (!rt) return failed(NetError::start_failed(fmt::format("async runtime: {}", rt.error())));
    std::unique_ptr<Runtime> runtime = std::move(rt.value());
    auto bound = bind(runtime->io(), config, false);
    if (!bound) return failed(bound.error());
    std::shared_ptr<Endpoint> endpoint = std::move(bound.value());
    // A host reached through a relay is dialled once this endpoint's own
    // allocation there is ready (or has failed).
    const bool relayed = std::any_of(host.addrs.begin(), host.addrs.end(), [](const TransportAddr& a) {
        return std::holds_alternative<RelayUrl>(a) && parse_turn_relay(std::get<RelayUrl>(a).url);
    });
    if (config.relays == Relays::Public && relayed) {
        endpoint->wait_online(kOnlineWait, [&] { return stop.stopped(); });
        // A dial that fails says why this machine's own relay could not help.
        for (const auto& f : endpoint->relay_failures()) shared.dial_note += (shared.dial_note.empty() ? "" : "; ") + f;
    }
    run(*runtime, endpoint, shared, stop, std::move(host));
    endpoint.reset();
    runtime.reset();
}

template <class Body>
Result<std::thread, NetError> start_thread(Body body) {
    try {
        std::thread t(std::move(body));
        name_thread(t, "wux-net");
        return t;
    } catch (const std::system_error& e) {
        return Err(NetError::start_failed(fmt::format("network thread: {}", e.what())));
    }
}

// The input messages of one run: each carries everything of the one before
// it that its receiver still needs (acknowledgements only grow, and the
// ticks start where the receiver's acknowledgement stands), so one still
// waiting to go when the next is sent can be left out, as if lost.
std::uint32_t newest_only(const Msg& msg) {
    if (auto m = msg.get<Msg::ClientInputs>()) return 0x10000u | std::uint32_t(msg.tag()) << 8 | m->epoch;
    if (auto m = msg.get<Msg::ConfirmedInputs>()) return 0x10000u | std::uint32_t(msg.tag()) << 8 | m->epoch;
    return 0;
}

}  // namespace

void Driver::stop() {
    if (stop_signal) stop_signal->fire();
    stop_signal.reset();
    if (thread && thread->joinable()) thread->join();
    thread.reset();
}

Result<HostStart, NetError> spawn_host(const NetConfig& config, std::shared_ptr<Shared> shared) {
    auto stop = std::make_shared<StopSignal>(shared->wake);
    auto result = std::make_shared<std::promise<HostResult>>();
    auto answer = result->get_future();
    auto thread = start_thread([config, shared, stop, result]() mutable {
        bool answered = false;
        auto answer = [&](HostResult r) {
            if (answered) return;
            answered = true;
            result->set_value(std::move(r));
        };
        // Whatever ends the thread, the caller of host() hears of it, and
        // nothing escapes to end the process.
        try {
            host_body(config, *shared, *stop, answer);
        } catch (...) {
            auto text = failed_text(current_exception_text());
            if (answered) network_failed(*shared, text);
            answer(Err(NetError::start_failed(text)));
        }
        answer(Err(NetError::start_failed("the network thread stopped")));
        result.reset();
    });
    if (!thread) return Err(thread.error());
    HostResult r = Err(NetError::start_failed("the network thread stopped"));
    try {
        r = answer.get();
    } catch (const std::future_error&) {}
    if (!r) {
        thread->detach();
        return Err(std::move(r.error()));
    }
    HostStart out;
    out.driver.stop_signal.emplace(std::move(stop));
    out.driver.thread.emplace(std::move(thread.value()));
    out.invite = std::move(r.value().invite);
    out.relay_failures = std::move(r.value().relay_failures);
    return out;
}

Result<Driver, NetError> spawn_client(const NetConfig& config, std::shared_ptr<Shared> shared, EndpointAddr host) {
    auto stop = std::make_shared<StopSignal>(shared->wake);
    auto thread = start_thread([config, shared, stop, host = std::move(host)]() mutable {
        try {
            client_body(config, *shared, *stop, std::move(host));
        } catch (...) {
            network_failed(*shared, failed_text(current_exception_text()));
        }
    });
    if (!thread) return Err(thread.error());
    Driver d;
    d.stop_signal.emplace(std::move(stop));
    d.thread.emplace(std::move(thread.value()));
    return d;
}

void handle(LinkEvent event, Shared& shared, LinkTable& links) {
    auto now = Clock::now();
    std::visit(Overloaded{
                   [&](LinkEvent::Up& e) {
                       links.insert_or_assign(e.link, LinkHandle{std::move(e.connection), std::move(e.outgoing)});
                       std::lock_guard lock(shared.core_mutex);
                       shared.core.on_link_up(e.link, now);
                   },
                   [&](LinkEvent::Data& e) {
                       auto msg = Msg::decode(Bytes(e.bytes.data(), e.bytes.size()));
                       if (!msg) {
                           std::lock_guard lock(shared.core_mutex);
                           return shared.core.on_undecodable();
                       }
                       // A control payload is read here, outside the lock, so that
                       // neither the game's thread nor the lock waits on it.
                       if (const auto* c = msg->get<Msg::Control>(); c && shared.check_control) {
                           std::optional<Core::ControlFrom> from;
                           {
                               std::lock_guard lock(shared.core_mutex);
                               from = shared.core.control_from(e.link, *c);
                           }
                           if (from) {
                               auto check = shared.check_control(from->origin, from->target, c->payload);
                               std::lock_guard lock(shared.core_mutex);
                               return shared.core.on_checked_control(e.link, *msg, std::move(check), Clock::now());
                           }
                       }
                       std::lock_guard lock(shared.core_mutex);
                       shared.core.on_message(e.link, *msg, now);
                   },
                   [&](LinkEvent::Down& e) {
                       links.erase(e.link);
                       std::lock_guard lock(shared.core_mutex);
                       shared.core.on_link_down(e.link, e.reason);
                   },
                   [&](LinkEvent::ConnectFailed& e) {
                       const std::string why =
                           shared.dial_note.empty() ? e.reason : fmt::format("{}; {}", e.reason, shared.dial_note);
                       std::lock_guard lock(shared.core_mutex);
                       shared.core.on_connect_failed(why);
                   },
               },
               event.v);
}

void dispatch(std::vector<Out> items, LinkTable& links) {
    for (auto& item : items) {
        if (auto s = item.get<Out::Send>()) {
            auto it = links.find(s->link);
            if (it == links.end()) continue;
            auto bytes = s->msg.encode();
            if (!s->msg.reliable()) {
                auto max = it->second.connection->max_datagram_size();
                if (max && bytes.size() <= *max && it->second.connection->send_datagram(bytes, newest_only(s->msg)))
                    continue;
            }
            std::shared_ptr<RelayCharge> charge;
            if (s->relayed_from)
                if (auto from = links.find(*s->relayed_from); from != links.end())
                    charge = std::make_shared<RelayCharge>(from->second.relayed, it->second.relayed_to, bytes.size());
            it->second.outgoing.send(Outgoing{std::move(bytes), std::move(charge)});
        } else if (auto c = item.get<Out::Close>()) {
            if (auto it = links.find(c->link); it != links.end() && c->refusal)
                it->second.outgoing.send(Outgoing::last_words());
            links.erase(c->link);
        }
    }
}

void run(Runtime& runtime, std::shared_ptr<Endpoint> endpoint, Shared& shared, const StopSignal& stop,
         std::optional<EndpointAddr> host) {
    auto wake = shared.wake;
    auto [events, received] = channel<LinkEvent>([wake] { wake->notify(); });
    LinkTable links;
    const bool hosting = !host;
    Receiver<std::shared_ptr<Connection>> incoming;
    if (hosting) {
        auto [tx, rx] = channel<std::shared_ptr<Connection>>([wake] { wake->notify(); });
        endpoint->on_incoming([tx = std::move(tx)](std::shared_ptr<Connection> c) { tx.send(std::move(c)); });
        incoming = std::move(rx);
    } else {
        dial_host(endpoint, std::move(*host), events);
    }
    std::uint64_t next_link = 1;
    // Accepted connections whose machine is not admitted yet, by link id.
    Strangers strangers;
    auto next_tick = Clock::now() + kInterval;
    auto last_refresh = Clock::now();
    // Host: stream messages of links whose relayed payloads are over the
    // budget, waiting (in order) while the host stops reading those streams.
    std::map<std::uint64_t, std::deque<LinkEvent>> held;
    auto poll_core = [&] {
        std::vector<Out> outs;
        {
            std::lock_guard lock(shared.core_mutex);
            outs = shared.core.poll(Clock::now());
        }
        dispatch(std::move(outs), links);
    };
    auto over_budget = [&](std::uint64_t link) {
        auto it = links.find(link);
        return it != links.end() && it->second.relayed->bytes >= kRelayBudget;
    };
    // A stream message is passed on at once, so that what it relays counts
    // before the next one is looked at.
    auto apply = [&](LinkEvent e) {
        auto data = std::get_if<LinkEvent::Data>(&e.v);
        if (!hosting || !data || data->datagram) {
            if (auto down = std::get_if<LinkEvent::Down>(&e.v)) held.erase(down->link);
            return handle(std::move(e), shared, links);
        }
        const std::uint64_t link = data->link;
        if (auto h = held.find(link); h != held.end()) return h->second.push_back(std::move(e));
        if (over_budget(link)) {
            links.at(link).connection->hold_reading(true);
            held[link].push_back(std::move(e));
            return;
        }
        handle(std::move(e), shared, links);
        poll_core();
    };
    auto release_held = [&] {
        for (auto h = held.begin(); h != held.end();) {
            // A link closed meanwhile: what it sent is of no more use.
            if (!links.contains(h->first)) {
                h = held.erase(h);
                continue;
            }
            auto& events = h->second;
            while (!events.empty() && !over_budget(h->first)) {
                handle(std::move(events.front()), shared, links);
                events.pop_front();
                poll_core();
            }
            auto link = links.find(h->first);
            if (link == links.end()) {
                h = held.erase(h);
                continue;
            }
            if (events.empty()) {
                link->second.connection->hold_reading(false);
                h = held.erase(h);
                continue;
            }
            for (const auto& [id, other] : links)
                if (other.relayed_to->bytes > 0 && other.relayed_to->since_taken() >= kRelayStall) {
                    other.connection->close(kCodeFault, std::string(kBehind), std::string(kBehindHere));
                    other.relayed_to->stamp();  // once
                }
            ++h;
        }
    };

    while (!stop.stopped()) {
        wake->wait_until(next_tick);
        if (stop.stopped()) break;
        fault_point("loop");
        if (auto failure = runtime.failure()) {
            network_failed(shared, failed_text(*failure));
            break;
        }
        if (hosting) {
            bool pruned = false;
            while (auto c = incoming.try_recv()) {
                if (!pruned) {
                    pruned = true;
                    std::lock_guard lock(shared.core_mutex);
                    std::erase_if(strangers, [&](const auto& kv) {
                        return kv.second.connection->closed() || shared.core.admitted(kv.first);
                    });
                }
                const SocketAddr place = place_of(**c);
                const auto same_place = std::count_if(strangers.begin(), strangers.end(), [&](const auto& kv) {
                    return place_of(*kv.second.connection) == place;
                });
                if (std::size_t(same_place) >= kStrangersPerAddress) {
                    const auto own = room_for_one(strangers, Clock::now(), place);
                    if (own == strangers.end()) {
                        (*c)->refuse(std::string(kBusy));
                        continue;
                    }
                    own->second.connection->close(kCodeNoHello, std::string(kBusy));
                    strangers.erase(own);
                } else if (strangers.size() >= kMaxStrangers) {
                    const auto oldest = room_for_one(strangers, Clock::now());
                    if (oldest == strangers.end()) {
                        (*c)->refuse(std::string(kBusy));
                        continue;
                    }
                    oldest->second.connection->close(kCodeNoHello, std::string(kBusy));
                    strangers.erase(oldest);
                }
                Stranger s{*c};
                accept_link(std::move(*c), next_link, events, s.stage);
                strangers.emplace(next_link++, std::move(s));
            }
        }
        auto now = Clock::now();
        if (now >= next_tick) {
            // Late ticks are skipped, not made up in a burst.
            next_tick += kInterval;
            if (next_tick <= now) next_tick = now + kInterval;
        }
        release_held();
        while (auto e = received.try_recv()) apply(std::move(*e));
        poll_core();
        if (hosting && now - last_refresh >= kInviteRefresh) {
            last_refresh = now;
            auto text = invite::encode(endpoint->addr());
            std::lock_guard lock(shared.invite_mutex);
            if (shared.invite != text) shared.invite = std::move(text);
        }
    }

    // Stop path: say goodbye on every link, give the writers a moment, close.
    if (hosting) endpoint->on_incoming(nullptr);
    std::vector<Out> outs;
    {
        std::lock_guard lock(shared.core_mutex);
        shared.core.leave();
        outs = shared.core.poll(Clock::now());
    }
    dispatch(std::move(outs), links);
    std::this_thread::sleep_for(kLeaveGrace);
    endpoint->close(kEndpointClose);
}

}  // namespace wux::net::transport
