#pragma once
// Bounds-aware little- and big-endian reads over byte slices. Callers check
// ranges with `fits` (64-bit arithmetic) before reading; the readers below
// assume the range is present.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

namespace wux {

using Bytes = std::span<const std::uint8_t>;

// True when [offset, offset + size) lies inside a buffer of `len` bytes.
// Computed in 64 bits so that a 32-bit sum that wraps never passes.
constexpr bool fits(std::uint64_t offset, std::uint64_t size, std::uint64_t len) {
    return offset <= len && size <= len - offset;
}

inline std::uint16_t le16(const std::uint8_t* p) { return std::uint16_t(p[0] | (p[1] << 8)); }
inline std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}
inline std::uint64_t le64(const std::uint8_t* p) { return std::uint64_t(le32(p)) | (std::uint64_t(le32(p + 4)) << 32); }
inline std::uint16_t be16(const std::uint8_t* p) { return std::uint16_t((p[0] << 8) | p[1]); }
inline std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | std::uint32_t(p[3]);
}
inline std::uint64_t be64(const std::uint8_t* p) { return (std::uint64_t(be32(p)) << 32) | std::uint64_t(be32(p + 4)); }
inline float lef32(const std::uint8_t* p) {
    std::uint32_t u = le32(p);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}
inline float bef32(const std::uint8_t* p) {
    std::uint32_t u = be32(p);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}
inline std::int16_t le16s(const std::uint8_t* p) { return std::int16_t(le16(p)); }
inline std::int32_t le32s(const std::uint8_t* p) { return std::int32_t(le32(p)); }
inline std::int16_t be16s(const std::uint8_t* p) { return std::int16_t(be16(p)); }

inline std::uint32_t le32(Bytes b, std::size_t off) { return le32(b.data() + off); }
inline std::uint16_t le16(Bytes b, std::size_t off) { return le16(b.data() + off); }
inline float lef32(Bytes b, std::size_t off) { return lef32(b.data() + off); }
inline std::uint32_t be32(Bytes b, std::size_t off) { return be32(b.data() + off); }
inline std::uint16_t be16(Bytes b, std::size_t off) { return be16(b.data() + off); }

// ASCII case folding for disc paths and names; other bytes are unchanged.
std::string ascii_lower(std::string_view s);
std::string ascii_upper(std::string_view s);
bool ascii_iequal(std::string_view a, std::string_view b);

// True when the text is well-formed UTF-8 (no overlongs, surrogates or code
// points past U+10FFFF).
bool valid_utf8(std::string_view s);
// Decodes bytes as UTF-8, replacing every invalid sequence with U+FFFD.
std::string utf8_lossy(Bytes bytes);
// A zero-terminated name: the bytes up to the first NUL (or all of them), lossy UTF-8.
std::string cstr_lossy(Bytes bytes);

}  // namespace wux
