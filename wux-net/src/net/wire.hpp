#pragma once
// The bytes the machines of a session exchange: one Msg per stream frame or
// datagram, little-endian throughout. The codec is pure and keeps no state.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "formats/bytes.hpp"
#include "net/net.hpp"

namespace wux::net {

struct Msg {
    struct Hello {
        std::uint16_t protocol = kProtocol;
        std::string build;
        std::string name;
        std::uint8_t slots = 0;  // how many player slots the machine brings
        bool operator==(const Hello&) const = default;
    };
    struct Welcome {
        std::uint8_t machine = 0;
        std::uint8_t delay = 0;
        bool running = false;
        std::vector<PeerInfo> peers;
        bool operator==(const Welcome&) const = default;
    };
    struct Refuse {
        std::string reason;
        bool operator==(const Refuse&) const = default;
    };
    struct Joined {
        PeerInfo peer;
        bool operator==(const Joined&) const = default;
    };
    struct Left {
        std::uint8_t machine = 0;
        std::optional<std::uint32_t> tick;
        bool operator==(const Left&) const = default;
    };
    struct Start {
        std::uint8_t delay = 0;
        bool operator==(const Start&) const = default;
    };
    struct Restart {
        std::uint8_t delay = 0;
        std::uint8_t epoch = 0;
        bool operator==(const Restart&) const = default;
    };
    struct SetDelay {
        std::uint8_t delay = 0;
        bool operator==(const SetDelay&) const = default;
    };
    struct Control {
        // Client to host: the destination code; host to client: the origin machine.
        std::uint8_t machine = 0;
        std::vector<std::uint8_t> payload;
        bool operator==(const Control&) const = default;
    };
    struct Checksum {
        std::uint8_t epoch = 0;
        std::uint32_t tick = 0;
        std::uint64_t hash = 0;
        bool operator==(const Checksum&) const = default;
    };
    struct Desync {
        std::uint32_t tick = 0;
        bool operator==(const Desync&) const = default;
    };
    struct Leave {
        bool operator==(const Leave&) const = default;
    };
    struct ClientInputs {
        std::uint8_t epoch = 0;
        std::uint32_t ack = 0;
        std::uint32_t first = 0;
        std::uint8_t slots = 0;
        // Tick by tick, each tick's inputs in slot order.
        std::vector<PlayerInput> inputs;
        bool operator==(const ClientInputs&) const = default;
    };
    struct ConfirmedInputs {
        std::uint8_t epoch = 0;
        std::uint32_t ack = 0;
        std::uint32_t first = 0;
        std::uint8_t waiting = 0;
        std::vector<TickInputs> ticks;
        bool operator==(const ConfirmedInputs&) const = default;
    };
    struct Ping {
        std::uint32_t id = 0;
        bool operator==(const Ping&) const = default;
    };
    struct Pong {
        std::uint32_t id = 0;
        bool operator==(const Pong&) const = default;
    };
    using Variant = std::variant<Hello, Welcome, Refuse, Joined, Left, Start, Restart, SetDelay, Control, Checksum,
                                 Desync, Leave, ClientInputs, ConfirmedInputs, Ping, Pong>;

    Variant v;
    template <class T>
    requires std::is_constructible_v<Variant, T&&> Msg(T&& x) : v(std::forward<T>(x)) {}
    template <class T>
    const T* get() const {
        return std::get_if<T>(&v);
    }
    bool operator==(const Msg&) const = default;

    std::vector<std::uint8_t> encode() const;
    static std::optional<Msg> decode(Bytes bytes);
    // False for the input and ping messages, which may go as datagrams.
    bool reliable() const;
    std::uint8_t tag() const;
};

// Appends the building blocks of the format to a buffer.
struct Writer {
    std::vector<std::uint8_t>& out;
    void u8(std::uint8_t v) { out.push_back(v); }
    void u16(std::uint16_t v);
    void u32(std::uint32_t v);
    void u64(std::uint64_t v);
    void str(std::string_view s);
    void peer(const PeerInfo& p);
    void input(const PlayerInput& in);
};

// Reads the building blocks; every read checks the bytes left and a failed
// read leaves the reader failed for good.
struct Reader {
    Bytes in;
    std::size_t pos = 0;
    bool failed = false;

    bool has(std::size_t n);
    std::uint8_t u8();
    std::uint16_t u16();
    std::uint32_t u32();
    std::uint64_t u64();
    std::optional<std::string> str();
    std::optional<PeerInfo> peer();
    PlayerInput input();
    bool done() const { return !failed && pos == in.size(); }
};

}  // namespace wux::net
