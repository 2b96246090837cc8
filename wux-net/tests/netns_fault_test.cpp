// Four machines in network namespaces of their own, joined by veth pairs
// whose traffic netem delays, loses (5%) and reorders. The test makes the
// namespaces itself, binds nothing outside them and removes them at the end.
// It needs root; without it, or without namespaces or netem, it is skipped.
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "net/invite.hpp"
#include "session_play.hpp"

namespace wux::net::test {
namespace {

bool sh(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0; }

// Host namespace "<p>h" with one veth to each client namespace "<p>c<k>":
// 10.211.k.1 on the host's side, 10.211.k.2 on client k's.
struct Namespaces {
    std::string p = fmt::format("wuxt{}", getpid() % 100000);
    std::vector<std::string> made;
    std::string error;
    bool netem = true;

    std::string host() const { return p + "h"; }
    std::string client(int k) const { return fmt::format("{}c{}", p, k); }

    bool add(const std::string& ns) {
        if (!sh("ip netns add " + ns)) return false;
        made.push_back(ns);
        return sh("ip -n " + ns + " link set lo up");
    }
    bool build() {
        if (!add(host())) return fail("ip netns add failed");
        for (int k = 1; k <= 3; ++k) {
            auto c = client(k);
            if (!add(c)) return fail("ip netns add failed");
            auto hv = fmt::format("wh{}", k), cv = fmt::format("wc{}", k);
            if (!sh(fmt::format("ip -n {} link add name {} type veth peer name {} netns {}", host(), hv, cv, c)) ||
                !sh(fmt::format("ip -n {} addr add 10.211.{}.1/24 dev {}", host(), k, hv)) ||
                !sh(fmt::format("ip -n {} addr add 10.211.{}.2/24 dev {}", c, k, cv)) ||
                !sh(fmt::format("ip -n {} link set {} up", host(), hv)) ||
                !sh(fmt::format("ip -n {} link set {} up", c, cv)))
                return fail("veth pair setup failed");
            for (auto [ns, dev] : {std::pair{host(), hv}, std::pair{c, cv}})
                netem = netem && sh(fmt::format("ip netns exec {} tc qdisc add dev {} root netem delay 20ms 5ms "
                                                "loss 5% reorder 25% 50%",
                                                ns, dev));
        }
        return true;
    }
    bool fail(std::string e) {
        error = std::move(e);
        return false;
    }
    ~Namespaces() {
        for (const auto& ns : made) sh("ip netns del " + ns);
    }
};

// Moves the calling thread into a namespace for its lifetime; threads it
// starts meanwhile (a session's network thread) stay there.
class InNamespace {
public:
    explicit InNamespace(const std::string& ns) {
        old_ = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        int fd = open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
        ok_ = old_ >= 0 && fd >= 0 && setns(fd, CLONE_NEWNET) == 0;
        if (fd >= 0) close(fd);
    }
    ~InNamespace() {
        if (ok_) {
            EXPECT_EQ(setns(old_, CLONE_NEWNET), 0);
        }
        if (old_ >= 0) close(old_);
    }
    bool ok() const { return ok_; }

private:
    int old_ = -1;
    bool ok_ = false;
};

NetConfig config(std::string name, std::optional<SocketAddr> bind) {
    NetConfig c;
    c.name = std::move(name);
    c.build = "fault-test";
    c.relays = Relays::None;
    c.bind = bind;
    return c;
}

TEST(NetworkFaults, FourMachinesKeepTickingThroughDelayLossAndReordering) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make network namespaces";
    Namespaces ns;
    if (!ns.build()) GTEST_SKIP() << "network namespaces unavailable: " << ns.error;

    std::optional<NetSession::Hosted> hosted;
    {
        InNamespace in(ns.host());
        ASSERT_TRUE(in.ok());
        auto h = NetSession::host(config("Host", std::nullopt));
        ASSERT_TRUE(h.ok()) << h.error().text();
        hosted.emplace(std::move(h.value()));
    }
    // The invite names only the host namespace's own addresses.
    auto addr = invite::decode(hosted->invite);
    ASSERT_TRUE(addr.ok());
    for (const auto& a : addr.value().addrs) {
        auto s = std::get_if<SocketAddr>(&a);
        ASSERT_NE(s, nullptr);
        bool ours = (s->ip[0] == 10 && s->ip[1] == 211 && s->ip[3] == 1) || (s->ip[0] == 127 && s->ip[3] == 1);
        EXPECT_TRUE(ours) << to_string(*s);
    }
    Player host(std::move(hosted->session));
    std::vector<std::unique_ptr<Player>> clients;
    for (std::uint8_t k = 1; k <= 3; ++k) {
        InNamespace in(ns.client(k));
        ASSERT_TRUE(in.ok());
        auto j = NetSession::join(hosted->invite, config(fmt::format("C{}", k), SocketAddr::v4({10, 211, k, 2}, 0)));
        ASSERT_TRUE(j.ok());
        clients.push_back(std::make_unique<Player>(std::move(j.value())));
    }
    std::vector<Player*> all = {&host};
    for (auto& c : clients) all.push_back(c.get());

    const auto limit = std::chrono::seconds(120);
    ASSERT_TRUE(play(
        all,
        [&] {
            return host.all<NetEvent::Joined>().size() == 3 &&
                   std::all_of(clients.begin(), clients.end(), [](auto& c) { return c->machine != 0; });
        },
        limit));
    ASSERT_TRUE(host.session.start().ok());

    // No machine goes long without a tick: a stall would be far beyond the
    // link's delay (and the generous bound keeps a busy machine from failing).
    std::vector<Clock::time_point> last(all.size(), Clock::now());
    std::vector<std::uint32_t> seen(all.size(), 0);
    Duration longest{};
    ASSERT_TRUE(play(
        all,
        [&] {
            for (std::size_t i = 0; i < all.size(); ++i)
                if (all[i]->next != seen[i]) {
                    longest = std::max(longest, Clock::now() - last[i]);
                    last[i] = Clock::now();
                    seen[i] = all[i]->next;
                }
            return std::all_of(all.begin(), all.end(), [](Player* p) { return p->next >= 300; });
        },
        limit));
    expect_same_ticks(all, 300);
    for (auto* p : all) {
        EXPECT_TRUE(p->all<NetEvent::Desync>().empty());
        EXPECT_TRUE(p->all<NetEvent::Left>().empty());
    }
    EXPECT_LT(longest, std::chrono::seconds(3));
    for (auto& c : clients) c->session.shut_down();
    host.session.shut_down();
    if (!ns.netem) GTEST_SKIP() << "tc netem is not available in this kernel: the run above had no faults";
}

}  // namespace
}  // namespace wux::net::test
