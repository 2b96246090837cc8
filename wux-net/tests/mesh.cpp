/*
 * Carries messages between a host core and its clients in memory, and turns events into text for
 * test failures. A pump polls the host, then each client, and hands every message over as encoded
 * bytes, so the encoder and decoder take part in each test. The deliver functions share the link
 * flags and keep a log of what got through. Time stands still during a pump; only advance moves
 * it.
 */
#include "mesh.hpp"

namespace wux::net {

// The visitor has one overload per event type, so a new type without one fails to compile.
std::string describe(const NetEvent& e) {
    struct V {
        std::string operator()(const NetEvent::Welcomed& x) const {
            return fmt::format("Welcomed({}, {} slots, {})", x.machine, x.slots.size(), x.running);
        }
        std::string operator()(const NetEvent::Failed& x) const { return fmt::format("Failed({:?})", x.text); }
        std::string operator()(const NetEvent::Joined& x) const {
            return fmt::format("Joined({}, {:?})", x.peer.machine, x.peer.name);
        }
        std::string operator()(const NetEvent::Left& x) const {
            return fmt::format("Left({}, {})", x.machine, x.tick ? std::to_string(*x.tick) : "-");
        }
        std::string operator()(const NetEvent::Started& x) const { return fmt::format("Started({})", x.delay); }
        std::string operator()(const NetEvent::Restarted& x) const { return fmt::format("Restarted({})", x.delay); }
        std::string operator()(const NetEvent::DelayChanged& x) const {
            return fmt::format("DelayChanged({})", x.delay);
        }
        std::string operator()(const NetEvent::Control& x) const {
            return fmt::format("Control({}, {} bytes)", x.origin, x.bytes.size());
        }
        std::string operator()(const NetEvent::Desync& x) const { return fmt::format("Desync({})", x.tick); }
        std::string operator()(const NetEvent::Disconnected& x) const {
            return fmt::format("Disconnected({:?})", x.text);
        }
    };
    return std::visit(V{}, e.v);
}

}  // namespace wux::net

namespace wux::net::test {

CoreConfig config(std::string name, std::uint8_t slots, std::string build) {
    NetConfig n;
    n.name = std::move(name);
    n.build = std::move(build);
    n.local_slots = slots;
    return n.core();
}

// The vectors grow together, so index i is valid in all of them before the link opens. Growing
// clients can move the cores: don't keep a reference from client() across a join.
std::size_t Mesh::join(CoreConfig cfg) {
    clients.push_back(Core::new_client(std::move(cfg), now));
    up.push_back(true);
    silent.push_back(false);
    to_client.emplace_back();
    std::size_t i = clients.size() - 1;
    host.on_link_up(link(i), now);
    clients[i].on_link_up(0, now);
    return i;
}

bool Mesh::deliver_from_host(std::vector<Out> outs) {
    bool any = false;
    for (auto& o : outs) {
        if (auto s = o.get<Out::Send>()) {
            std::size_t i = s->link - 1;
            // Link 0 would wrap to a huge index, which the size check catches before up and silent
            // are read. Messages dropped here are not logged.
            if (i >= clients.size() || !up[i] || silent[i]) continue;
            to_client[i].push_back(s->msg);
            auto bytes = s->msg.encode();
            clients[i].on_bytes(0, bytes, now);
            any = true;
        } else if (auto c = o.get<Out::Close>()) {
            host_closed[c->link] = c->reason;
            std::size_t i = c->link - 1;
            // Silence is not checked: a silent client still learns that its link was closed.
            if (i < clients.size() && up[i]) {
                up[i] = false;
                clients[i].on_link_down(0, "closed by the host");
                any = true;
            }
        }
    }
    return any;
}

bool Mesh::deliver_from_client(std::size_t i, std::vector<Out> outs) {
    bool any = false;
    for (auto& o : outs) {
        // Once the client has closed its link, the rest of its output is dropped.
        if (!up[i]) break;
        if (silent[i]) continue;
        if (auto s = o.get<Out::Send>()) {
            to_host.push_back(s->msg);
            auto bytes = s->msg.encode();
            host.on_bytes(link(i), bytes, now);
            any = true;
        } else if (o.get<Out::Close>()) {
            up[i] = false;
            host.on_link_down(link(i), "closed by the peer");
            any = true;
        }
    }
    return any;
}

void Mesh::pump(int rounds) {
    for (int r = 0; r < rounds; ++r) {
        bool any = deliver_from_host(host.poll(now));
        // The delivery stands to the left of || so that it always runs. The other way round,
        // clients would go unpolled once anything had moved.
        for (std::size_t i = 0; i < clients.size(); ++i) any = deliver_from_client(i, clients[i].poll(now)) || any;
        if (!any) return;
    }
}

void Mesh::advance(Duration d, Duration step) {
    Time end = now + d;
    while (now < end) {
        // The last step is cut to fit: 12 ms in steps of 5 stops at 5, 10 and 12. The step must be
        // above zero for the loop to end.
        now = std::min(now + step, end);
        pump();
    }
}

}  // namespace wux::net::test
