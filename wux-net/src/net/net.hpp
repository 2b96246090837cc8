#pragma once
// The plain types through which the game and the network library talk:
// session settings, one player's tick input, the roster, control targets,
// the events the library reports and its errors.
#include <any>
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "net/endpoint.hpp"
#include "net/servers.hpp"

namespace wux::net {

using Clock = std::chrono::steady_clock;
using Time = Clock::time_point;
using Duration = Clock::duration;

// The network protocol this build speaks (sent in Hello, written into invites).
inline constexpr std::uint16_t kProtocol = 2;
// Player slots of the game, and the most machines of one session (host + 7).
inline constexpr std::size_t kSlots = 4;
inline constexpr std::uint8_t kMaxMachine = 7;
// The largest message one stream frame carries. A Control message spends 6
// bytes of it on its own fields, which leaves the largest control payload.
inline constexpr std::size_t kMaxMessage = std::size_t(1) << 20;
inline constexpr std::size_t kMaxControlPayload = kMaxMessage - 6;

enum class Relays : std::uint8_t { Public, None };

// Destination of a control payload.
struct Target {
    enum class Kind : std::uint8_t { All = 0, Host = 1, Machine = 2 };
    Kind kind = Kind::All;
    std::uint8_t machine = 0;  // Machine only

    static Target all() { return {Kind::All, 0}; }
    static Target host() { return {Kind::Host, 0}; }
    static Target to(std::uint8_t machine) { return {Kind::Machine, machine}; }
    bool operator==(const Target&) const = default;
};

// What the game's check of a received control payload found. The check runs
// on the network thread, before the payload is handed over or passed on, so
// that reading what a peer sent never holds up the game's own thread.
struct ControlCheck {
    enum class Verdict : std::uint8_t { Take, Drop, Close };
    Verdict verdict = Verdict::Take;
    std::any read;       // Take: what the game made of the payload, handed over with it
    std::string reason;  // Close: why the sender is closed (it stays local)

    static ControlCheck take(std::any read) { return {Verdict::Take, std::move(read), {}}; }
    static ControlCheck drop() { return {Verdict::Drop, {}, {}}; }
    static ControlCheck close(std::string reason) { return {Verdict::Close, {}, std::move(reason)}; }
};
// origin: the machine the payload speaks for; target: on the host, where its
// sender wants it to go (a client is handed only what is its own to take).
using ControlChecker =
    std::function<ControlCheck(std::uint8_t origin, std::optional<Target> target, std::span<const std::uint8_t> bytes)>;

// The settings of one session.
struct CoreConfig;
struct NetConfig {
    std::string name = "Player";  // only the first 32 characters are used
    std::string build;            // host and clients must have exactly the same text
    Duration timeout = std::chrono::seconds(10);
    // A running game's machine whose missing inputs hold everyone else back
    // for this long is dropped as a silent one is (its link may be alive).
    Duration input_timeout = std::chrono::seconds(15);
    std::optional<SocketAddr> bind;
    std::uint32_t checksum_every = 30;  // 0: no checksums
    bool adaptive_delay = true;
    Relays relays = Relays::Public;
    std::uint8_t local_slots = 1;
    std::uint8_t min_delay = 3;
    std::uint8_t max_delay = 8;
    // The public preset's servers; none: the process's (public_servers()).
    // Relays::None uses no servers at all.
    std::optional<NetServers> servers;
    // Run on the network thread on every control payload a peer sends; none:
    // every payload is taken as it is. A host closes a machine whose payload
    // it finds Close; a client drops it.
    ControlChecker check_control;

    CoreConfig core() const;
};

// The settings the lockstep core runs with, corrected from a NetConfig.
struct CoreConfig {
    std::string name;
    std::string build;
    Duration timeout = std::chrono::seconds(10);
    Duration input_timeout = std::chrono::seconds(15);
    std::uint32_t max_packet = 1000;  // byte budget of one input message
    std::uint32_t checksum_every = 30;
    bool adaptive_delay = true;
    std::uint8_t local_slots = 1;  // 0 to 4
    std::uint8_t min_delay = 3;    // at least 1
    std::uint8_t max_delay = 8;    // at least min_delay
};

// One player's input for one tick. The library never looks inside.
struct PlayerInput {
    std::uint32_t buttons = 0;
    std::uint32_t sticks = 0;  // four signed bytes
    bool operator==(const PlayerInput&) const = default;
};

// A tick's inputs, index = player slot; empty for slots nobody plays.
using TickInputs = std::array<std::optional<PlayerInput>, kSlots>;

// One machine of the roster.
struct PeerInfo {
    std::uint8_t machine = 0;
    std::string name;                 // at most 32 characters
    std::vector<std::uint8_t> slots;  // each 0 to 3, ascending
    bool operator==(const PeerInfo&) const = default;
};

// What the library reports to the game.
struct NetEvent {
    struct Welcomed {
        std::uint8_t machine = 0;
        std::vector<std::uint8_t> slots;
        bool running = false;
        bool operator==(const Welcomed&) const = default;
    };
    struct Failed {
        std::string text;
        bool operator==(const Failed&) const = default;
    };
    struct Joined {
        PeerInfo peer;
        bool operator==(const Joined&) const = default;
    };
    struct Left {
        std::uint8_t machine = 0;
        std::optional<std::uint32_t> tick;  // first tick without that machine's inputs
        bool operator==(const Left&) const = default;
    };
    struct Started {
        std::uint8_t delay = 0;
        bool operator==(const Started&) const = default;
    };
    struct Restarted {
        std::uint8_t delay = 0;
        bool operator==(const Restarted&) const = default;
    };
    struct DelayChanged {
        std::uint8_t delay = 0;
        bool operator==(const DelayChanged&) const = default;
    };
    struct Control {
        Control(std::uint8_t origin_ = 0, std::vector<std::uint8_t> bytes_ = {}, std::any read_ = {})
            : origin(origin_), bytes(std::move(bytes_)), read(std::move(read_)) {}
        std::uint8_t origin = 0;
        std::vector<std::uint8_t> bytes;
        std::any read;  // what NetConfig::check_control made of it, if it ran
        bool operator==(const Control& o) const { return origin == o.origin && bytes == o.bytes; }
    };
    struct Desync {
        std::uint32_t tick = 0;
        bool operator==(const Desync&) const = default;
    };
    struct Disconnected {
        std::string text;
        bool operator==(const Disconnected&) const = default;
    };
    using Variant =
        std::variant<Welcomed, Failed, Joined, Left, Started, Restarted, DelayChanged, Control, Desync, Disconnected>;

    Variant v;
    template <class T>
    requires std::is_constructible_v<Variant, T&&> NetEvent(T&& x) : v(std::forward<T>(x)) {}
    template <class T>
    const T* get() const {
        return std::get_if<T>(&v);
    }
    bool operator==(const NetEvent&) const = default;
};

struct InviteError {
    enum class Kind : std::uint8_t { NotInvite, Protocol, Damaged };
    Kind kind = Kind::NotInvite;
    std::uint16_t theirs = 0;  // Protocol: the invite's version
    std::uint16_t ours = 0;    // Protocol: this build's version

    static InviteError not_invite() { return {Kind::NotInvite, 0, 0}; }
    static InviteError protocol(std::uint16_t theirs) { return {Kind::Protocol, theirs, kProtocol}; }
    static InviteError damaged() { return {Kind::Damaged, 0, 0}; }
    std::string text() const;
    bool operator==(const InviteError&) const = default;
};

struct NetError {
    enum class Kind : std::uint8_t { Invite, Start, NotHost, AlreadyStarted, TooLarge };
    Kind kind = Kind::NotHost;
    InviteError invite;     // Invite
    std::string start;      // Start: why networking couldn't start
    std::size_t bytes = 0;  // TooLarge: the size of the refused payload

    static NetError from(InviteError e) { return {Kind::Invite, e, {}, 0}; }
    static NetError start_failed(std::string text) { return {Kind::Start, {}, std::move(text), 0}; }
    static NetError not_host() { return {Kind::NotHost, {}, {}, 0}; }
    static NetError already_started() { return {Kind::AlreadyStarted, {}, {}, 0}; }
    static NetError too_large(std::size_t bytes) { return {Kind::TooLarge, {}, {}, bytes}; }
    std::string text() const;
    bool operator==(const NetError&) const = default;
};

}  // namespace wux::net
