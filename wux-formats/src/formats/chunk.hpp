#pragma once
// The tagged-chunk container shared by the world data, creature, text,
// player-data and shop files: chunk data followed by a directory of 16-byte
// entries (reversed four-character tag, offset, record count).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "formats/bytes.hpp"
#include "formats/result.hpp"
#include "formats/truncated.hpp"

namespace wux::formats {

using ChunkError = Truncated;

struct Chunk {
    std::string tag;  // four characters in reading order
    std::uint32_t offset = 0;
    std::uint32_t count = 0;
};

// `count` fixed-size records laid end to end, borrowed from the file.
class Records {
public:
    Records() = default;
    Records(Bytes data, std::size_t record_size) : data_(data), size_(record_size) {}
    std::size_t size() const { return size_ ? data_.size() / size_ : 0; }
    bool empty() const { return size() == 0; }
    Bytes operator[](std::size_t i) const { return data_.subspan(i * size_, size_); }
    Bytes bytes() const { return data_; }

    class iterator {
    public:
        using value_type = Bytes;
        using difference_type = std::ptrdiff_t;
        iterator() = default;
        iterator(const Records* r, std::size_t i) : r_(r), i_(i) {}
        Bytes operator*() const { return (*r_)[i_]; }
        iterator& operator++() {
            ++i_;
            return *this;
        }
        iterator operator++(int) {
            auto t = *this;
            ++i_;
            return t;
        }
        bool operator==(const iterator& o) const { return i_ == o.i_; }

    private:
        const Records* r_ = nullptr;
        std::size_t i_ = 0;
    };
    iterator begin() const { return {this, 0}; }
    iterator end() const { return {this, size()}; }

private:
    Bytes data_;
    std::size_t size_ = 0;
};

class ChunkFile {
public:
    static Result<ChunkFile, ChunkError> parse(Bytes data);

    // The first directory entry whose tag equals `tag` exactly.
    std::optional<Chunk> get(std::string_view tag) const;
    // From the chunk's offset to the next larger chunk offset in the file, or to
    // the directory; nothing when the tag is absent or the end lies past the file.
    std::optional<Bytes> bytes(std::string_view tag) const;
    // Exactly `count` records of `record_size` bytes, or nothing when the tag is
    // absent or the records would run past the file.
    std::optional<Records> records(std::string_view tag, std::size_t record_size) const;
    // For readers that require a chunk: nothing when the tag is absent (the caller
    // names it in its own error), a ChunkError when its records run past the file.
    std::optional<Result<Records, ChunkError>> required_records(std::string_view tag, std::size_t record_size) const;

    const std::vector<Chunk>& chunks() const { return chunks_; }
    Bytes data() const { return data_; }
    std::uint32_t dir_offset() const { return dir_offset_; }

private:
    std::vector<Chunk> chunks_;
    Bytes data_;
    std::uint32_t dir_offset_ = 0;
};

}  // namespace wux::formats
