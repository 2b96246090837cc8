#pragma once
// Writes tagged-chunk container files: an 8-byte head (directory offset, chunk
// count), the chunk data in the order added, then the 16-byte directory entries.
#include <cstdint>
#include <string>
#include <vector>

namespace wux::testkit {

struct ChunkSpec {
    std::string tag;                 // four characters, reading order
    std::uint32_t count = 0;         // record count written to the directory
    std::vector<std::uint8_t> data;  // the chunk's bytes
};

// Records written by `write` for each item, laid end to end.
template <class List, class F>
std::vector<std::uint8_t> join_records(const List& items, F write) {
    std::vector<std::uint8_t> out;
    for (const auto& item : items) {
        auto r = write(item);
        out.insert(out.end(), r.begin(), r.end());
    }
    return out;
}

// Rewrites the record count of every directory entry tagged `tag` in a
// finished chunk file (for files that lie about their contents).
void set_chunk_count(std::vector<std::uint8_t>& file, const std::string& tag, std::uint32_t count);

class ChunkWriter {
public:
    // Adds a chunk; its data lands after the previous chunk's.
    ChunkWriter& add(std::string tag, std::uint32_t count, std::vector<std::uint8_t> data);
    // Directory order differs from file order when `dir_order` is given (indices
    // into the added chunks).
    std::vector<std::uint8_t> finish(const std::vector<std::size_t>& dir_order = {}) const;

private:
    std::vector<ChunkSpec> chunks_;
};

}  // namespace wux::testkit
