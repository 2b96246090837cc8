#pragma once
// The lockstep core: the whole protocol logic of a session, free of threads,
// sockets and clocks. The event loop feeds it link events, received messages
// and the current time, and sends what it queues; the game takes its events
// and the complete inputs of each tick. One core plays host or client.
//
// A peer's identity is the link its message came on, never a field inside the
// message. Everything a peer sends is range-checked before it changes state.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "net/net.hpp"
#include "formats/result.hpp"
#include "net/wire.hpp"

namespace wux::net {

namespace lockstep {

// An item for the event loop.
struct Out {
    struct Send {
        std::uint64_t link = 0;
        Msg msg;
        // Host: the link of the machine whose payload this passes on.
        std::optional<std::uint64_t> relayed_from{};
        bool operator==(const Send&) const = default;
    };
    // Close a link; the reason stays local and never goes on the wire.
    struct Close {
        std::uint64_t link = 0;
        std::string reason;
        bool refusal = false;  // the link's last message says why it is refused
        bool operator==(const Close&) const = default;
    };
    using Variant = std::variant<Send, Close>;

    Variant v;
    template <class T>
    requires std::is_constructible_v<Variant, T&&> Out(T&& x) : v(std::forward<T>(x)) {}
    template <class T>
    const T* get() const {
        return std::get_if<T>(&v);
    }
    bool operator==(const Out&) const = default;
};

// The destination byte of a client's Control message, and back.
std::uint8_t target_code(Target t);
Target target_of(std::uint8_t code);

// Ticks ahead of the completed ones that a peer's inputs, checksums or
// confirmed ticks may name; anything later is dropped.
inline constexpr std::uint32_t kHorizon = 10000;

// How long the host waits for a connection's Hello, whatever the time-out.
inline constexpr Duration kHelloWait = std::chrono::seconds(20);

}  // namespace lockstep

class Core {
public:
    static Core new_host(CoreConfig config, Time now);
    static Core new_client(CoreConfig config, Time now);

    // Entry points of the event loop.
    void on_link_up(std::uint64_t link, Time now);
    // Decodes one received message; bytes that don't decode are dropped and counted.
    void on_bytes(std::uint64_t link, Bytes bytes, Time now);
    void on_message(std::uint64_t link, const Msg& msg, Time now);
    // A control payload's origin, and on the host where its sender sends it:
    // what NetConfig::check_control is asked about; none when the core would
    // drop the message unread.
    struct ControlFrom {
        std::uint8_t origin = 0;
        std::optional<Target> target;
    };
    std::optional<ControlFrom> control_from(std::uint64_t link, const Msg::Control& m) const;
    // A control message after its check: taken with what the check read,
    // dropped and counted, or (on the host) its machine closed with the reason.
    void on_checked_control(std::uint64_t link, const Msg& msg, ControlCheck check, Time now);
    // Bytes from a link that don't decode: counted.
    void on_undecodable() { ++drops_.undecodable; }
    void on_link_down(std::uint64_t link, std::string_view reason);
    void on_connect_failed(std::string_view reason);
    // The network side broke down: goodbye on every link, the core ends, and
    // the game hears why (a failure to join, or a lost session).
    void on_network_failed(std::string_view reason);
    // Runs the timers and hands over (and empties) the queued output.
    std::vector<lockstep::Out> poll(Time now);
    void leave();

    // Calls of the game.
    Result<Ok, NetError> start();
    Result<Ok, NetError> restart();
    std::vector<NetEvent> take_events();
    void set_local_input(std::uint8_t slot, PlayerInput input);
    std::optional<TickInputs> ready_inputs(std::uint32_t tick);
    void report_checksum(std::uint32_t tick, std::uint64_t hash);
    // Refuses a payload over kMaxControlPayload: no frame could carry it.
    Result<Ok, NetError> send_control(Target target, std::vector<std::uint8_t> bytes);

    // State.
    bool is_host() const { return is_host_; }
    bool welcomed() const { return welcomed_; }
    bool running() const { return running_; }
    bool ended() const { return ended_; }
    std::uint8_t me() const { return me_; }
    std::uint8_t epoch() const { return epoch_; }
    std::uint8_t delay() const { return delay_; }
    std::uint32_t complete() const { return complete_; }
    std::uint32_t next_take() const { return next_take_; }
    std::uint8_t waiting() const { return waiting_; }
    // The machines whose inputs the next tick to complete waits for, one bit
    // per machine id (the host's own reckoning, or what it last told a client).
    std::uint8_t waiting_on() const { return is_host_ ? waiting_mask() : waiting_; }
    // Host: a machine has been admitted on the link.
    bool admitted(std::uint64_t link) const;
    std::vector<PeerInfo> roster() const;
    std::optional<Duration> rtt() const;
    const std::array<std::optional<std::uint8_t>, kSlots>& owners() const { return owners_; }
    const std::array<std::optional<std::uint8_t>, kSlots>& pending_owners() const { return pending_owners_; }

    // Messages from peers that were dropped: bytes that didn't decode, and
    // decoded messages whose fields failed a range check.
    struct Drops {
        std::uint64_t undecodable = 0;
        std::uint64_t invalid = 0;
        bool operator==(const Drops&) const = default;
    };
    const Drops& drops() const { return drops_; }

    // How many entries each kept table holds, to show that peers can't grow them.
    struct Sizes {
        std::size_t confirmed = 0, pending = 0, my_hashes = 0, hashes = 0, unacked = 0, sent_pings = 0, links = 0;
    };
    Sizes sizes() const;

private:
    struct Link {
        Time last_heard, last_sent, last_ping;
        std::optional<Duration> rtt;
        std::uint32_t ack = 0;          // host: first confirmed tick this peer still needs
        std::uint32_t sent_upto = 0;    // host: `complete` when its last input message went
        std::uint8_t told_waiting = 0;  // host: the waiting mask in its last input message
        std::optional<std::uint8_t> machine;
        // Host: since when this machine alone holds tick `holding_tick` back.
        // A tick completed since starts the wait again: a machine that is
        // slow but keeps taking ticks is behind, not gone.
        std::optional<Time> holding;
        std::uint32_t holding_tick = 0;
        bool due = false;  // send an input message at the next poll
        explicit Link(Time now) : last_heard(now), last_sent(now), last_ping(now) {}
    };
    struct SentPing {
        Time at;
        std::uint64_t link;
    };
    using Inputs = std::array<std::optional<PlayerInput>, kSlots>;

    Core(CoreConfig config, bool host, Time now);

    void send(std::uint64_t link, Msg msg);
    void send_to_machines(const Msg& msg);
    void close(std::uint64_t link, std::string reason);
    template <class E>
    void event(E&& e) {
        events_.emplace_back(std::forward<E>(e));
    }
    void invalid() { ++drops_.invalid; }

    // Admission.
    void host_message(std::uint64_t link_id, Link& link, const Msg& msg);
    void client_message(const Msg& msg);
    void hello(std::uint64_t link_id, Link& link, const Msg::Hello& m);
    void refuse(std::uint64_t link_id, std::string text);
    void welcome(const Msg::Welcome& m);

    // Tick inputs and runs.
    std::vector<std::uint8_t> my_slots() const;
    void commit(std::uint64_t upto);
    void finalize();
    void inputs(std::uint8_t machine, Link& link, const Msg::ClientInputs& m);
    void confirmed_inputs(const Msg::ConfirmedInputs& m);
    void lockstep_packets(Time now);
    std::uint32_t input_ack_of(std::uint8_t machine) const;
    std::uint8_t waiting_mask() const;
    void prune();
    void auto_delay(Time now);
    void raise_delay(std::uint32_t d);
    void reset_run();
    void client_start(const Msg::Start& m);
    void client_restart(const Msg::Restart& m);
    std::uint32_t budget() const;

    // Checksums, pings, departures, control payloads.
    void checksum(std::uint8_t machine, const Msg::Checksum& m);
    void compare(std::uint32_t tick);
    void pong(std::uint64_t link, std::uint32_t id, Time now);
    void timeouts(Time now);
    void pings(Time now);
    void drop_peer(std::optional<std::uint8_t> machine);
    void lost_host(std::string_view reason);
    void route_control(std::uint8_t origin, Target target, const std::vector<std::uint8_t>& bytes);
    std::optional<std::uint64_t> link_of(std::uint8_t machine) const;

    CoreConfig config_;
    std::vector<NetEvent> events_;
    std::vector<lockstep::Out> outs_;
    Time delay_checked_;
    std::array<std::optional<std::uint8_t>, kSlots> owners_{};
    std::array<std::optional<std::uint8_t>, kSlots> pending_owners_{};
    std::map<std::uint32_t, SentPing> sent_pings_;
    std::map<std::uint8_t, PeerInfo> roster_;
    std::map<std::uint64_t, Link> links_;
    std::array<PlayerInput, kSlots> local_{};
    std::map<std::uint32_t, Inputs> confirmed_;
    std::map<std::uint32_t, std::uint64_t> my_hashes_;
    std::map<std::uint32_t, Inputs> pending_;
    std::map<std::uint32_t, std::map<std::uint8_t, std::uint64_t>> hashes_;
    std::set<std::uint32_t> desynced_;
    std::map<std::uint32_t, std::vector<PlayerInput>> unacked_;
    std::uint32_t next_commit_ = 0;
    std::uint32_t next_take_ = 0;
    std::uint32_t complete_ = 0;
    std::uint32_t next_ping_ = 0;
    std::uint32_t host_ack_ = 0;
    bool welcomed_ = false;
    std::uint8_t me_ = 0;
    bool is_host_ = false;
    bool running_ = false;
    bool ended_ = false;
    std::uint8_t epoch_ = 0;
    std::uint8_t delay_ = 1;
    std::uint8_t waiting_ = 0;
    Drops drops_;
    // What the check read of the control message being handled, handed over with it.
    std::any read_;
};

}  // namespace wux::net
