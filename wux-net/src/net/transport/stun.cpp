/*
 * Converts between datagrams and STUN messages, and computes the checksums and keys both
 * directions need. Reading starts with a cheap header test, then parse walks the attributes and
 * leaves views that the Message accessors search and decode on demand. Writing appends attributes
 * to a growing buffer whose header length is corrected after each one. Integrity and fingerprint
 * depend on all bytes before them, so they go in last, in that order.
 */
#include "net/transport/stun.hpp"

#include <algorithm>
#include <cstring>

#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>

namespace wux::net::stun {

namespace {

constexpr std::uint32_t kFingerprintXor = 0x5354554E;
constexpr std::uint8_t kFamilyV4 = 0x01;
constexpr std::uint8_t kFamilyV6 = 0x02;
constexpr std::size_t kSha1 = 20;

// The two class bits sit inside the method bits, at positions 4 and 8, so the method is split into
// three pieces around them. Allocate (0x003) with class Error (3) gives 0x003 | 0x010 | 0x100 =
// 0x113.
std::uint16_t encode_type(std::uint16_t m, Class c) {
    auto cls = std::uint16_t(c);
    return std::uint16_t((m & 0x000F) | ((m & 0x0070) << 1) | ((m & 0x0F80) << 2) | ((cls & 1) << 4) |
                         ((cls & 2) << 7));
}

void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(std::uint8_t(v >> 8));
    out.push_back(std::uint8_t(v));
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    put16(out, std::uint16_t(v >> 16));
    put16(out, std::uint16_t(v));
}

// The XOR mask of an address attribute: the cookie, then the transaction id.
std::array<std::uint8_t, 16> mask(const TxId& tx) {
    std::array<std::uint8_t, 16> m{};
    m[0] = std::uint8_t(kMagicCookie >> 24);
    m[1] = std::uint8_t(kMagicCookie >> 16);
    m[2] = std::uint8_t(kMagicCookie >> 8);
    m[3] = std::uint8_t(kMagicCookie);
    std::copy(tx.begin(), tx.end(), m.begin() + 4);
    return m;
}

std::array<std::uint8_t, kSha1> hmac_sha1(Bytes key, Bytes data) {
    std::array<std::uint8_t, kSha1> out{};
    gnutls_hmac_fast(GNUTLS_MAC_SHA1, key.data(), key.size(), data.data(), data.size(), out.data());
    return out;
}

}  // namespace

const Attribute* Message::find(std::uint16_t type) const {
    // With duplicate attributes the first one wins; the accessors below all inherit that rule.
    for (const auto& a : attrs)
        if (a.type == type) return &a;
    return nullptr;
}

std::optional<SocketAddr> read_address(Bytes v, const TxId& tx, bool xored) {
    if (v.size() < 4) return std::nullopt;
    const auto m = mask(tx);
    std::uint16_t port = be16(v.data() + 2);
    // The port is masked with the cookie's upper half, 0x2112: port 3478 (0x0D96) travels as
    // 0x2C84. The address bytes use the mask from its start, not from where the port left off.
    if (xored) port ^= std::uint16_t(kMagicCookie >> 16);
    // The size must fit the family exactly: 4 leading bytes plus 4 address bytes for IPv4, or plus
    // 16 for IPv6. Any other pairing gives no address.
    if (v[1] == kFamilyV4 && v.size() == 8) {
        std::array<std::uint8_t, 4> ip;
        for (std::size_t i = 0; i < 4; ++i) ip[i] = std::uint8_t(v[4 + i] ^ (xored ? m[i] : 0));
        return SocketAddr::v4(ip, port);
    }
    if (v[1] == kFamilyV6 && v.size() == 20) {
        std::array<std::uint8_t, 16> ip;
        for (std::size_t i = 0; i < 16; ++i) ip[i] = std::uint8_t(v[4 + i] ^ (xored ? m[i] : 0));
        return SocketAddr::v6(ip, port);
    }
    return std::nullopt;
}

std::optional<SocketAddr> Message::xor_address(std::uint16_t type) const {
    auto a = find(type);
    return a ? read_address(a->value, tx, true) : std::nullopt;
}

std::optional<SocketAddr> Message::mapped_address() const {
    // A malformed XOR-MAPPED-ADDRESS counts as absent here, so the plain attribute still gets its
    // chance.
    if (auto a = xor_address(kXorMappedAddress)) return a;
    auto a = find(kMappedAddress);
    return a ? read_address(a->value, tx, false) : std::nullopt;
}

std::optional<std::uint32_t> Message::u32(std::uint16_t type) const {
    auto a = find(type);
    if (!a || a->value.size() != 4) return std::nullopt;
    return be32(a->value.data());
}

std::optional<std::string> Message::text(std::uint16_t type) const {
    auto a = find(type);
    if (!a) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(a->value.data()), a->value.size());
}

std::optional<int> Message::error_code() const {
    auto a = find(kErrorCode);
    if (!a || a->value.size() < 4) return std::nullopt;
    // The hundreds digit is in the low three bits of byte 2 and the rest in byte 3, so 4 and 38
    // make 438.
    int cls = a->value[2] & 0x07, number = a->value[3];
    if (cls < 3 || cls > 6 || number > 99) return std::nullopt;
    return cls * 100 + number;
}

bool Message::integrity_ok(Bytes key) const {
    auto a = find(kMessageIntegrity);
    if (!a || a->value.size() != kSha1) return false;
    // The hash covers the message up to the attribute, with the header's
    // length counting up to the attribute's end.
    std::vector<std::uint8_t> head(raw.begin(), raw.begin() + std::ptrdiff_t(a->offset));
    // The sender hashed with a length that ended at this attribute, whereas the received header
    // may also count a fingerprint. The copy's length is therefore rewritten: an attribute at
    // offset 60 gives 60 + 4 + 20 - 20 = 64. For a parsed message the offset is at least 20, so
    // the header bytes exist in the copy.
    const std::size_t length = a->offset + 4 + kSha1 - kHeader;
    head[2] = std::uint8_t(length >> 8);
    head[3] = std::uint8_t(length);
    auto mac = hmac_sha1(key, head);
    // The comparison takes the same time wherever the first difference lies, so timing does not
    // tell how much of the hash matched.
    return gnutls_memcmp(mac.data(), a->value.data(), kSha1) == 0;
}

bool looks_like_stun(Bytes d) {
    if (d.size() < kHeader || (d[0] & 0xC0) != 0) return false;
    const std::size_t length = be16(d.data() + 2);
    // The size must match exactly, so a datagram with bytes after the message is refused as well
    // as a truncated one.
    return length % 4 == 0 && d.size() == kHeader + length && be32(d.data() + 4) == kMagicCookie;
}

std::optional<Message> parse(Bytes d) {
    if (!looks_like_stun(d)) return std::nullopt;
    Message m;
    const std::uint16_t t = be16(d.data());
    // Undoes encode_type: 0x113 yields class bits 1 and 2, hence Error, and method 0x003.
    m.cls = Class(((t >> 4) & 1) | ((t >> 7) & 2));
    m.method = std::uint16_t((t & 0x000F) | ((t >> 1) & 0x0070) | ((t >> 2) & 0x0F80));
    std::copy_n(d.data() + 8, 12, m.tx.begin());
    m.raw = d;
    std::size_t pos = kHeader;
    while (pos < d.size()) {
        if (!fits(pos, 4, d.size())) return std::nullopt;
        const std::uint16_t type = be16(d.data() + pos), len = be16(d.data() + pos + 2);
        if (!fits(pos + 4, len, d.size())) return std::nullopt;
        // Values are padded to four bytes but `len` does not count the padding: a length of 5
        // occupies 8. The padding has to fit too, while the stored view covers just the 5 bytes.
        const std::size_t padded = (std::size_t(len) + 3) & ~std::size_t(3);
        if (!fits(pos + 4, padded, d.size())) return std::nullopt;
        m.attrs.push_back({type, pos, d.subspan(pos + 4, len)});
        // Bounds the work and memory one datagram can cause; a 65th attribute rejects the whole
        // message.
        if (m.attrs.size() > 64) return std::nullopt;
        if (type == kFingerprint) {
            // The attribute takes 8 bytes, so requiring pos + 8 to be the end makes it the last
            // one. Its CRC covers everything before it, including the header with its final
            // length.
            if (len != 4 || pos + 8 != d.size()) return std::nullopt;
            if ((crc32(d.first(pos)) ^ kFingerprintXor) != be32(d.data() + pos + 4)) return std::nullopt;
        }
        pos += 4 + padded;
    }
    return m;
}

std::array<std::uint8_t, 16> long_term_key(std::string_view user, std::string_view realm, std::string_view password) {
    std::string text;
    // Reserving the full size up front avoids a reallocation that would leave a copy of the
    // password in freed memory, out of reach of the wipe below.
    text.reserve(user.size() + realm.size() + password.size() + 2);
    text.append(user).append(":").append(realm).append(":").append(password);
    std::array<std::uint8_t, 16> key{};
    gnutls_hash_fast(GNUTLS_DIG_MD5, text.data(), text.size(), key.data());
    gnutls_memset(text.data(), 0, text.size());
    return key;
}

std::uint32_t crc32(Bytes bytes) {
    // Built on first use, with the thread-safe initialisation of a local static. Each entry is the
    // effect of shifting one byte value through the reflected polynomial, so the loop below
    // handles a byte per step. Empty input gives 0.
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::uint8_t b : bytes) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

Writer::Writer(std::uint16_t method, Class cls, const TxId& tx) {
    put16(out_, encode_type(method, cls));
    // A placeholder: the length excludes the 20-byte header, and each add() updates it.
    put16(out_, 0);
    put32(out_, kMagicCookie);
    out_.insert(out_.end(), tx.begin(), tx.end());
}

void Writer::set_length(std::size_t body) {
    out_[2] = std::uint8_t(body >> 8);
    out_[3] = std::uint8_t(body);
}

Writer& Writer::add(std::uint16_t type, Bytes value) {
    put16(out_, type);
    // States the size before padding: a 5-byte value records 5, is followed by three zeros and
    // lengthens the message by 12 bytes.
    put16(out_, std::uint16_t(value.size()));
    out_.insert(out_.end(), value.begin(), value.end());
    while (out_.size() % 4) out_.push_back(0);
    set_length(out_.size() - kHeader);
    return *this;
}

Writer& Writer::add(std::uint16_t type, std::string_view text) {
    return add(type, Bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

Writer& Writer::add_u32(std::uint16_t type, std::uint32_t v) {
    std::vector<std::uint8_t> b;
    put32(b, v);
    return add(type, b);
}

Writer& Writer::add_xor_address(std::uint16_t type, const SocketAddr& a) {
    TxId tx;
    // The mask needs the transaction id, which is read back from bytes 8 to 19 of the header
    // already written.
    std::copy_n(out_.begin() + 8, 12, tx.begin());
    const auto m = mask(tx);
    const bool v4 = a.family == SocketAddr::Family::V4;
    std::vector<std::uint8_t> b = {0, v4 ? kFamilyV4 : kFamilyV6};
    put16(b, std::uint16_t(a.port ^ (kMagicCookie >> 16)));
    for (std::size_t i = 0; i < (v4 ? 4u : 16u); ++i) b.push_back(std::uint8_t(a.ip[i] ^ m[i]));
    return add(type, b);
}

Writer& Writer::integrity(Bytes key) {
    // The length must already count this attribute when the hash is taken, since integrity_ok
    // recomputes it that way. add() then arrives at the same length.
    set_length(out_.size() + 4 + kSha1 - kHeader);
    auto mac = hmac_sha1(key, out_);
    return add(kMessageIntegrity, mac);
}

Writer& Writer::fingerprint() {
    // As with integrity, the length first grows by the attribute's 8 bytes so that the CRC covers
    // the final header. Nothing may be added afterwards, because parse rejects a fingerprint that
    // is not last.
    set_length(out_.size() + 8 - kHeader);
    std::vector<std::uint8_t> b;
    put32(b, crc32(out_) ^ kFingerprintXor);
    return add(kFingerprint, b);
}

TxId new_tx() {
    TxId tx;
    gnutls_rnd(GNUTLS_RND_NONCE, tx.data(), tx.size());
    return tx;
}

}  // namespace wux::net::stun
