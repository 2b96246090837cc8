/*
 * Builds a chunked file image in memory: an 8-byte header, the chunks' data in the order added,
 * then a directory of 16 bytes per entry.
 */
#include "chunk_writer.hpp"

#include "byte_writer.hpp"

namespace wux::testkit {

ChunkWriter& ChunkWriter::add(std::string tag, std::uint32_t count, std::vector<std::uint8_t> data) {
    // Pads or cuts to four characters, which the directory code indexes.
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
    // Fills in the directory's offset, unknown until the data is written.
    w.put_le32(0, std::uint32_t(w.size()));
    std::vector<std::size_t> order = dir_order;
    // Indexes refer to the order of adding and must be below the chunk count.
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

}  // namespace wux::testkit
