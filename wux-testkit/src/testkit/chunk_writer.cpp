/*
 * Assembles a tagged-chunk file in memory and can alter the counts of one already built. Chunks
 * collect in the order added; finish writes the head, the data and then the directory, noting each
 * chunk's offset on the way so that the entries can point back.
 */
#include "testkit/chunk_writer.hpp"

#include "testkit/byte_writer.hpp"

namespace wux::testkit {

ChunkWriter& ChunkWriter::add(std::string tag, std::uint32_t count, std::vector<std::uint8_t> data) {
    // Pads or cuts the tag to exactly four characters, since finish reads all four by index.
    tag.resize(4, ' ');
    chunks_.push_back({std::move(tag), count, std::move(data)});
    return *this;
}

std::vector<std::uint8_t> ChunkWriter::finish(const std::vector<std::size_t>& dir_order) const {
    ByteWriter w;
    w.le32(0).le32(std::uint32_t(chunks_.size()));
    std::vector<std::uint32_t> offsets;
    for (const ChunkSpec& c : chunks_) {
        offsets.push_back(std::uint32_t(w.size()));
        w.raw(c.data);
    }
    // The directory offset is known only now that the data is in, so it replaces the zero written
    // at first.
    w.put_le32(0, std::uint32_t(w.size()));
    std::vector<std::size_t> order = dir_order;
    if (order.empty())
        for (std::size_t i = 0; i < chunks_.size(); ++i) order.push_back(i);
    for (std::size_t i : order) {
        const ChunkSpec& c = chunks_[i];
        // Tags are stored with their characters reversed.
        w.u8(std::uint8_t(c.tag[3])).u8(std::uint8_t(c.tag[2])).u8(std::uint8_t(c.tag[1])).u8(std::uint8_t(c.tag[0]));
        w.le32(offsets[i]).le32(c.count).le32(0);
    }
    return std::move(w.bytes);
}

void set_chunk_count(std::vector<std::uint8_t>& file, const std::string& tag, std::uint32_t count) {
    auto u32 = [&](std::size_t at) {
        return std::uint32_t(file[at]) | std::uint32_t(file[at + 1]) << 8 | std::uint32_t(file[at + 2]) << 16 |
               std::uint32_t(file[at + 3]) << 24;
    };
    const std::uint32_t dir = u32(0), n = u32(4);
    // Goes on after a match, so that repeated tags are all changed.
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::size_t e = dir + 16 * std::size_t(i);
        const std::string t = {char(file[e + 3]), char(file[e + 2]), char(file[e + 1]), char(file[e])};
        if (t != tag) continue;
        for (int b = 0; b < 4; ++b) file[e + 8 + b] = std::uint8_t(count >> (8 * b));
    }
}

}  // namespace wux::testkit
