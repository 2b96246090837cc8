/*
 * Reads the directory of a tagged-chunk file and hands out views of its chunks. parse() checks the
 * directory and chunk starts, while record counts are checked only when records are requested.
 * Nothing is copied from the chunk data, so the input bytes must outlive the ChunkFile and the
 * views taken from it.
 */
#include "formats/chunk.hpp"

namespace wux::formats {

Result<ChunkFile, ChunkError> ChunkFile::parse(Bytes data) {
    if (data.size() < 8) return Err(ChunkError{0, 8});
    // Widened to 64 bits so that d + 16 * c can't wrap for any 32-bit values.
    const std::uint64_t d = le32(data, 0);
    const std::uint64_t c = le32(data, 4);
    const std::uint64_t dir_end = d + 16 * c;
    if (dir_end > data.size()) return Err(ChunkError{d, dir_end});

    ChunkFile f;
    f.data_ = data;
    f.dir_offset_ = std::uint32_t(d);
    f.chunks_.reserve(std::size_t(c));
    for (std::uint64_t i = 0; i < c; ++i) {
        const std::uint8_t* e = data.data() + d + 16 * i;
        Chunk chunk;
        // The tag is stored backwards: bytes "DCBA" become "ABCD".
        chunk.tag = {char(e[3]), char(e[2]), char(e[1]), char(e[0])};
        chunk.offset = le32(e + 4);
        chunk.count = le32(e + 8);
        if (chunk.offset > d) return Err(ChunkError{chunk.offset, d});
        f.chunks_.push_back(std::move(chunk));
    }
    return f;
}

std::optional<Chunk> ChunkFile::get(std::string_view tag) const {
    for (const Chunk& c : chunks_)
        if (c.tag == tag) return c;
    return std::nullopt;
}

std::optional<Bytes> ChunkFile::bytes(std::string_view tag) const {
    auto c = get(tag);
    if (!c) return std::nullopt;
    // With chunks at 8, 40 and 40 and the directory at 100, the first spans 8 to 40 and both
    // others 40 to 100, as equal offsets don't end a chunk.
    std::uint64_t end = dir_offset_;
    for (const Chunk& o : chunks_)
        if (o.offset > c->offset && o.offset < end) end = o.offset;
    if (end > data_.size()) return std::nullopt;
    return data_.subspan(c->offset, std::size_t(end - c->offset));
}

std::optional<Records> ChunkFile::records(std::string_view tag, std::size_t record_size) const {
    auto r = required_records(tag, record_size);
    if (!r || !r->ok()) return std::nullopt;
    return r->value();
}

std::optional<Result<Records, ChunkError>> ChunkFile::required_records(std::string_view tag,
                                                                       std::size_t record_size) const {
    auto c = get(tag);
    if (!c) return std::nullopt;
    const std::uint64_t n = std::uint64_t(record_size) * c->count;
    if (!fits(c->offset, n, data_.size()))
        return Result<Records, ChunkError>(Err(ChunkError{c->offset, c->offset + n}));
    return Result<Records, ChunkError>(Records(data_.subspan(c->offset, std::size_t(n)), record_size));
}

}  // namespace wux::formats
