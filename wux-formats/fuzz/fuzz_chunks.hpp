#pragma once
// Lets a fuzzer reach past the container: builds a well-formed chunk file with
// the given tags from the input, each tag taking a record count (u16) and a data
// length (u16) from the input's head and its data from what follows.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace wux::fuzz {

inline std::vector<std::uint8_t> chunk_file_from(const std::uint8_t* data, std::size_t size,
                                                 std::initializer_list<std::string_view> tags) {
    std::size_t pos = 0;
    auto take16 = [&]() -> std::uint32_t {
        std::uint32_t v = 0;
        for (int i = 0; i < 2; ++i) v |= std::uint32_t(pos < size ? data[pos++] : 0) << (8 * i);
        return v;
    };
    struct Entry {
        std::string_view tag;
        std::uint32_t offset, count;
    };
    std::vector<Entry> entries;
    std::vector<std::uint8_t> body(8, 0);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> heads;
    for (std::size_t i = 0; i < tags.size(); ++i) heads.push_back({take16(), take16()});
    std::size_t i = 0;
    for (std::string_view tag : tags) {
        auto [count, length] = heads[i++];
        entries.push_back({tag, std::uint32_t(body.size()), count});
        for (std::uint32_t k = 0; k < length && pos < size; ++k) body.push_back(data[pos++]);
    }
    const std::uint32_t dir = std::uint32_t(body.size());
    auto put32 = [&](std::uint32_t v) {
        for (int b = 0; b < 4; ++b) body.push_back(std::uint8_t(v >> (8 * b)));
    };
    for (const Entry& e : entries) {
        for (int c = 3; c >= 0; --c) body.push_back(std::uint8_t(e.tag[std::size_t(c)]));
        put32(e.offset);
        put32(e.count);
        put32(0);
    }
    for (int b = 0; b < 4; ++b) body[std::size_t(b)] = std::uint8_t(dir >> (8 * b));
    for (int b = 0; b < 4; ++b) body[std::size_t(4 + b)] = std::uint8_t(entries.size() >> (8 * b));
    return body;
}

}  // namespace wux::fuzz
