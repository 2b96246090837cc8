/*
 * Appends integers, floats, text and raw blocks to one growing byte vector, in a byte order fixed
 * by the method and not by the host. The wider writers are built from the narrower ones down to
 * u8, and the appending methods return the writer so that calls chain. The put_ methods overwrite
 * bytes already written, which lets a caller reserve a field and fill it in once an offset or size
 * is known.
 */
#pragma once
// Builds byte buffers for synthetic test files.
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace wux::testkit {

class ByteWriter {
public:
    std::vector<std::uint8_t> bytes;

    std::size_t size() const { return bytes.size(); }
    ByteWriter& u8(std::uint8_t v) {
        bytes.push_back(v);
        return *this;
    }
    ByteWriter& le16(std::uint16_t v) {
        u8(v & 0xFF);
        return u8(v >> 8);
    }
    ByteWriter& le32(std::uint32_t v) {
        le16(v & 0xFFFF);
        return le16(v >> 16);
    }
    ByteWriter& le64(std::uint64_t v) {
        le32(std::uint32_t(v));
        return le32(std::uint32_t(v >> 32));
    }
    ByteWriter& be16(std::uint16_t v) {
        u8(v >> 8);
        return u8(v & 0xFF);
    }
    ByteWriter& be32(std::uint32_t v) {
        be16(v >> 16);
        return be16(v & 0xFFFF);
    }
    ByteWriter& be64(std::uint64_t v) {
        be32(std::uint32_t(v >> 32));
        return be32(std::uint32_t(v));
    }
    ByteWriter& lef32(float f) {
        // Copying the bits, not converting the value, keeps the float exact: 1.0f is stored as 00
        // 00 80 3F.
        std::uint32_t u;
        std::memcpy(&u, &f, 4);
        return le32(u);
    }
    ByteWriter& bef32(float f) {
        std::uint32_t u;
        std::memcpy(&u, &f, 4);
        return be32(u);
    }
    ByteWriter& raw(const void* p, std::size_t n) {
        auto b = static_cast<const std::uint8_t*>(p);
        bytes.insert(bytes.end(), b, b + n);
        return *this;
    }
    ByteWriter& raw(const std::vector<std::uint8_t>& v) { return raw(v.data(), v.size()); }
    ByteWriter& str(std::string_view s) { return raw(s.data(), s.size()); }
    // A fixed-width text field, zero-padded (or cut) to `width` bytes.
    ByteWriter& fixed(std::string_view s, std::size_t width) {
        // A text of `width` bytes or more fills the field and leaves no zero at its end.
        for (std::size_t i = 0; i < width; ++i) u8(i < s.size() ? std::uint8_t(s[i]) : 0);
        return *this;
    }
    ByteWriter& zeros(std::size_t n) {
        bytes.insert(bytes.end(), n, 0);
        return *this;
    }
    // `a` must not be zero. With 5 bytes written, align(4) adds three; a size that is already a
    // multiple adds none.
    ByteWriter& align(std::size_t a, std::uint8_t fill = 0) {
        while (bytes.size() % a) bytes.push_back(fill);
        return *this;
    }
    // Never grows the buffer: the four bytes from `at` must exist already.
    void put_le32(std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = std::uint8_t(v >> (8 * i));
    }
    void put_be32(std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = std::uint8_t(v >> (24 - 8 * i));
    }
    void put_be64(std::size_t at, std::uint64_t v) {
        put_be32(at, std::uint32_t(v >> 32));
        put_be32(at + 4, std::uint32_t(v));
    }
};

// A copy of `bytes` with one big-endian field overwritten (lying headers).
inline std::vector<std::uint8_t> patched_be32(std::vector<std::uint8_t> bytes, std::size_t at, std::uint32_t v) {
    ByteWriter w{std::move(bytes)};
    w.put_be32(at, v);
    // The bytes are a member of w, so without the move this return would copy them.
    return std::move(w.bytes);
}
inline std::vector<std::uint8_t> patched_be64(std::vector<std::uint8_t> bytes, std::size_t at, std::uint64_t v) {
    ByteWriter w{std::move(bytes)};
    w.put_be64(at, v);
    return std::move(w.bytes);
}

}  // namespace wux::testkit
