#pragma once
// STUN messages (RFC 8489) with the attributes that address lookup and TURN
// relaying (RFC 8656) use: a reader that takes any bytes and never trusts a
// length, and a writer that adds the long-term credential's integrity and the
// fingerprint. Pure: bytes in, a message or nothing out.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/bytes.hpp"
#include "net/endpoint.hpp"

namespace wux::net::stun {

inline constexpr std::uint32_t kMagicCookie = 0x2112A442;
inline constexpr std::size_t kHeader = 20;
inline constexpr std::uint16_t kDefaultPort = 3478;

enum Method : std::uint16_t {
    kBinding = 0x001,
    kAllocate = 0x003,
    kRefresh = 0x004,
    kSend = 0x006,
    kData = 0x007,
    kCreatePermission = 0x008,
};

enum class Class : std::uint8_t { Request = 0, Indication = 1, Success = 2, Error = 3 };

enum Attr : std::uint16_t {
    kMappedAddress = 0x0001,
    kUsername = 0x0006,
    kMessageIntegrity = 0x0008,
    kErrorCode = 0x0009,
    kLifetime = 0x000D,
    kXorPeerAddress = 0x0012,
    kDataAttr = 0x0013,
    kRealm = 0x0014,
    kNonce = 0x0015,
    kXorRelayedAddress = 0x0016,
    kRequestedTransport = 0x0019,
    kXorMappedAddress = 0x0020,
    kFingerprint = 0x8028,
};

// The protocol number of UDP in REQUESTED-TRANSPORT.
inline constexpr std::uint8_t kTransportUdp = 17;
// Error codes the client acts on.
inline constexpr int kUnauthorized = 401;
inline constexpr int kStaleNonce = 438;
inline constexpr int kAllocationMismatch = 437;

using TxId = std::array<std::uint8_t, 12>;

struct Attribute {
    std::uint16_t type = 0;
    std::size_t offset = 0;  // of the attribute's header within the message
    Bytes value;
};

// A message read from a datagram. Its values point into the datagram.
struct Message {
    std::uint16_t method = 0;
    Class cls = Class::Request;
    TxId tx{};
    Bytes raw;  // the whole message
    std::vector<Attribute> attrs;

    const Attribute* find(std::uint16_t type) const;
    std::optional<SocketAddr> xor_address(std::uint16_t type) const;
    std::optional<SocketAddr> mapped_address() const;  // XOR-MAPPED-ADDRESS, else MAPPED-ADDRESS
    std::optional<std::uint32_t> u32(std::uint16_t type) const;
    std::optional<std::string> text(std::uint16_t type) const;
    // The ERROR-CODE's number (300 to 699), if it has a well-formed one.
    std::optional<int> error_code() const;
    // True when MESSAGE-INTEGRITY is present and matches `key`; the
    // attributes after it (other than FINGERPRINT) are not covered.
    bool integrity_ok(Bytes key) const;
};

// True when the datagram can only be a STUN message: the two top bits zero,
// the magic cookie, a length that is a multiple of four and fits.
bool looks_like_stun(Bytes datagram);
// Reads a STUN message: every attribute must lie within the stated length, the
// length within the datagram; a FINGERPRINT, when there, must match and be last.
std::optional<Message> parse(Bytes datagram);

// An address attribute's value as sent: XOR-ed with the cookie and the
// transaction id (`xored`) or plain.
std::optional<SocketAddr> read_address(Bytes value, const TxId& tx, bool xored);

// The long-term credential's key: MD5 of "user:realm:password".
std::array<std::uint8_t, 16> long_term_key(std::string_view user, std::string_view realm, std::string_view password);
// CRC-32 (ISO-HDLC) as FINGERPRINT uses it before its XOR.
std::uint32_t crc32(Bytes bytes);

class Writer {
public:
    Writer(std::uint16_t method, Class cls, const TxId& tx);
    Writer& add(std::uint16_t type, Bytes value);
    Writer& add(std::uint16_t type, std::string_view text);
    Writer& add_u32(std::uint16_t type, std::uint32_t v);
    Writer& add_xor_address(std::uint16_t type, const SocketAddr& a);
    // MESSAGE-INTEGRITY over everything so far, keyed with `key`.
    Writer& integrity(Bytes key);
    Writer& fingerprint();
    std::vector<std::uint8_t> bytes() const { return out_; }

private:
    void set_length(std::size_t body);
    std::vector<std::uint8_t> out_;
};

// A fresh random transaction id.
TxId new_tx();

}  // namespace wux::net::stun
