/*
 * Packs an endpoint's id and addresses into a checksummed block written as base32 text, and reads
 * such text back. The block is the 32 id bytes, a count byte, the entries, and a CRC of all that
 * with its low byte first. decode works from the outside in: whitespace, prefix, version, base32,
 * CRC, key, then the entries, which must end exactly where the CRC begins. encode checks neither
 * the id nor the URLs, so an address with an unusable key yields a code that decode refuses.
 */
#include "net/invite.hpp"

#include <fmt/format.h>

#include "net/text.hpp"

namespace wux::net::invite {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
// Id, count and CRC with no entries. decode relies on this minimum when it subtracts the CRC's two
// bytes and reads the count.
constexpr std::size_t kMinBlock = 32 + 1 + 2;
enum Entry : std::uint8_t { kRelay = 0, kIpv4 = 4, kIpv6 = 6 };

// Bytes of a White_Space character starting at s[i], or 0.
std::size_t whitespace_at(std::string_view s, std::size_t i) {
    // Past the end this gives 0, which matches no later byte below, so a sequence cut short is not
    // taken for whitespace.
    auto b = [&](std::size_t k) { return i + k < s.size() ? std::uint8_t(s[i + k]) : 0; };
    std::uint8_t c = b(0);
    if ((c >= 0x09 && c <= 0x0D) || c == 0x20) return 1;
    if (c == 0xC2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;  // U+0085, U+00A0
    if (c == 0xE1 && b(1) == 0x9A && b(2) == 0x80) return 3;    // U+1680
    if (c == 0xE2 && b(1) == 0x80 && ((b(2) >= 0x80 && b(2) <= 0x8A) || b(2) == 0xA8 || b(2) == 0xA9 || b(2) == 0xAF))
        return 3;                                             // U+2000..200A, 2028, 2029, 202F
    if (c == 0xE2 && b(1) == 0x81 && b(2) == 0x9F) return 3;  // U+205F
    if (c == 0xE3 && b(1) == 0x80 && b(2) == 0x80) return 3;  // U+3000
    return 0;
}

std::string without_whitespace(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        if (std::size_t n = whitespace_at(s, i)) {
            i += n;
        } else {
            out.push_back(s[i++]);
        }
    }
    return out;
}

// A decimal u16 with an optional leading plus sign.
std::optional<std::uint16_t> parse_u16(std::string_view s) {
    if (s.starts_with('+')) s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    std::uint32_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + std::uint32_t(c - '0');
        // Tested after each digit, so v stays far below overflow however long the text is.
        if (v > 0xFFFF) return std::nullopt;
    }
    return std::uint16_t(v);
}

// Takes either letter case and refuses any other character, padding included. Each letter adds
// five bits, high bits first: ME is 12 and 4, together 388 in ten bits, and its top eight are 97.
// The two bits left over are fill and are not put out.
std::optional<std::vector<std::uint8_t>> unbase32(std::string_view s) {
    std::vector<std::uint8_t> out;
    out.reserve(s.size() * 5 / 8);
    std::uint32_t acc = 0;
    int bits = 0;
    for (char c : s) {
        std::uint32_t v;
        if (c >= 'A' && c <= 'Z')
            v = std::uint32_t(c - 'A');
        else if (c >= 'a' && c <= 'z')
            v = std::uint32_t(c - 'a');
        else if (c >= '2' && c <= '7')
            v = std::uint32_t(c - '2' + 26);
        else
            return std::nullopt;
        acc = (acc << 5) | v;
        bits += 5;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(std::uint8_t(acc >> bits));
            // Drops the bits already written, so acc holds at most 7 bits here and 12 after the
            // next letter.
            acc &= (1u << bits) - 1;
        }
    }
    return out;
}

}  // namespace

// Each byte enters at the top, and every bit shifted out there as 1 folds in the polynomial. Empty
// input gives the start value, 0xFFFF.
std::uint16_t crc16(Bytes bytes) {
    std::uint16_t crc = 0xFFFF;
    for (std::uint8_t b : bytes) {
        crc ^= std::uint16_t(b << 8);
        for (int i = 0; i < 8; ++i) crc = (crc & 0x8000) ? std::uint16_t((crc << 1) ^ 0x1021) : std::uint16_t(crc << 1);
    }
    return crc;
}

std::string base32(Bytes bytes) {
    std::string out;
    out.reserve((bytes.size() * 8 + 4) / 5);
    std::uint32_t acc = 0;
    int bits = 0;
    for (std::uint8_t b : bytes) {
        acc = (acc << 8) | b;
        bits += 8;
        while (bits >= 5) {
            bits -= 5;
            out.push_back(kAlphabet[(acc >> bits) & 31]);
        }
        acc &= (1u << bits) - 1;
    }
    // The last bits are filled up with zeros on the right: byte 97 gives M for its top five bits,
    // then 001 becomes 00100, which is E.
    if (bits > 0) out.push_back(kAlphabet[(acc << (5 - bits)) & 31]);
    return out;
}

std::string encode(const EndpointAddr& addr) {
    std::vector<std::uint8_t> block(addr.id.begin(), addr.id.end());
    std::vector<std::uint8_t> entries;
    std::size_t count = 0;
    // The set's order makes equal addresses give equal text, with relay URLs ahead of socket
    // addresses.
    for (const auto& a : addr.addrs) {
        // The count has to fit its one byte; later addresses are left out.
        if (count == 255) break;
        if (auto relay = std::get_if<RelayUrl>(&a)) {
            // The length is one byte too. A longer URL is skipped and not counted, or the count
            // would promise an entry that isn't there.
            if (relay->url.size() >= 256) continue;
            entries.push_back(kRelay);
            entries.push_back(std::uint8_t(relay->url.size()));
            entries.insert(entries.end(), relay->url.begin(), relay->url.end());
        } else {
            const auto& s = std::get<SocketAddr>(a);
            bool v4 = s.family == SocketAddr::Family::V4;
            entries.push_back(v4 ? kIpv4 : kIpv6);
            entries.insert(entries.end(), s.ip.begin(), s.ip.begin() + (v4 ? 4 : 16));
            // The port goes low byte first, unlike the address bytes: 3478 is 0x0D96 and is
            // written 96 0D.
            entries.push_back(std::uint8_t(s.port));
            entries.push_back(std::uint8_t(s.port >> 8));
        }
        ++count;
    }
    block.push_back(std::uint8_t(count));
    block.insert(block.end(), entries.begin(), entries.end());
    std::uint16_t crc = crc16(block);
    block.push_back(std::uint8_t(crc));
    block.push_back(std::uint8_t(crc >> 8));
    return fmt::format("WUX{}-{}", kProtocol, base32(block));
}

Result<EndpointAddr, InviteError> decode(std::string_view raw) {
    std::string text = without_whitespace(raw);
    std::string_view t = text;
    if (t.size() < 3 || !(t.starts_with("WUX") || t.starts_with("wux"))) return Err(InviteError::not_invite());
    std::string_view rest = t.substr(3), version, body;
    if (auto minus = rest.find('-'); minus != std::string_view::npos) {
        version = rest.substr(0, minus);
        body = rest.substr(minus + 1);
    } else if (rest.starts_with('2')) {
        version = rest.substr(0, 1);
        body = rest.substr(1);
    } else {
        return Err(InviteError::not_invite());
    }
    auto v = parse_u16(version);
    if (!v) return Err(InviteError::not_invite());
    // Checked before the body, so a code of another protocol is reported as that and not as
    // damaged.
    if (*v != kProtocol) return Err(InviteError::protocol(*v));

    auto block = unbase32(body);
    if (!block || block->size() < kMinBlock) return Err(InviteError::damaged());
    Bytes b(*block);
    // Where the CRC begins. The bounds checks below use it as their limit, so that no entry
    // reaches into the CRC.
    std::size_t end = b.size() - 2;
    if (crc16(b.first(end)) != le16(b.data() + end)) return Err(InviteError::damaged());
    EndpointAddr addr;
    std::copy(b.begin(), b.begin() + 32, addr.id.begin());
    if (!valid_endpoint_id(addr.id)) return Err(InviteError::damaged());

    std::size_t pos = 32;
    std::uint8_t count = b[pos++];
    for (std::uint8_t i = 0; i < count; ++i) {
        if (!fits(pos, 1, end)) return Err(InviteError::damaged());
        std::uint8_t type = b[pos++];
        if (type == kRelay) {
            // The first test must pass before b[pos], the URL's length, may be read for the
            // second.
            if (!fits(pos, 1, end) || !fits(pos + 1, b[pos], end)) return Err(InviteError::damaged());
            std::string_view url(reinterpret_cast<const char*>(b.data() + pos + 1), b[pos]);
            pos += 1 + url.size();
            auto relay = valid_utf8(url) ? parse_relay_url(url) : std::nullopt;
            if (!relay) return Err(InviteError::damaged());
            addr.addrs.insert(*relay);
        } else if (type == kIpv4 || type == kIpv6) {
            std::size_t n = type == kIpv4 ? 4 : 16;
            if (!fits(pos, n + 2, end)) return Err(InviteError::damaged());
            SocketAddr s;
            s.family = type == kIpv4 ? SocketAddr::Family::V4 : SocketAddr::Family::V6;
            std::copy(b.begin() + pos, b.begin() + pos + n, s.ip.begin());
            s.port = le16(b.data() + pos + n);
            pos += n + 2;
            addr.addrs.insert(s);
        } else {
            return Err(InviteError::damaged());
        }
    }
    // Bytes left between the last entry and the CRC mean that the count and the entries disagree.
    if (pos != end) return Err(InviteError::damaged());
    return addr;
}

}  // namespace wux::net::invite
