#pragma once
// RVZ compressed disc images (GameCube discs, stored or Zstandard only),
// presented as the plain disc: a readable, seekable stream of `iso_size` bytes.
//
// Groups are decoded on demand and the last four are kept, so reading a file
// that lies inside one group decodes it once. Bytes below 0x80 come from the
// header's copy of the disc head without touching the file.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/bytes.hpp"
#include "formats/result.hpp"
#include "formats/stream.hpp"

struct ZSTD_DCtx_s;

namespace wux::formats {

enum class Compression : std::uint8_t { None, Purge, Bzip2, Lzma, Lzma2, Zstd };
std::optional<Compression> compression_from_u32(std::uint32_t v);
std::string_view compression_name(Compression c);

struct RvzError {
    enum class Kind { Io, NotRvz, Unsupported, Malformed };
    Kind kind = Kind::NotRvz;
    IoError io;          // Kind::Io
    std::string detail;  // Kind::Unsupported: the whole text; Kind::Malformed: the reason
    // "io error: {}", "not an RVZ file", the unsupported text, "RVZ is malformed: {}".
    std::string text() const;

    static RvzError from_io(IoError e) { return {Kind::Io, std::move(e), {}}; }
    static RvzError not_rvz() { return {Kind::NotRvz, {}, {}}; }
    static RvzError unsupported(std::string s) { return {Kind::Unsupported, {}, std::move(s)}; }
    static RvzError malformed(std::string s) { return {Kind::Malformed, {}, std::move(s)}; }
};

// The fields of the file header and disc struct that the reader uses
// (big-endian; offsets in the comments).
struct RvzHeader {
    static constexpr std::size_t kMinSize = 0x11D;   // up to the disc struct's byte 0xD4
    static constexpr std::size_t kReadSize = 0x124;  // what the reader reads at most
    static constexpr std::size_t kDiscHeadSize = 0x80;

    std::uint32_t version = 0;             // 0x04
    std::uint32_t compatible_version = 0;  // 0x08
    std::uint32_t disc_struct_size = 0;    // 0x0C
    std::uint64_t iso_size = 0;            // 0x24: the stored disc's size
    std::uint64_t file_size = 0;           // 0x2C: this file's size
    std::uint32_t disc_type = 0;           // 0x48: 1 = GameCube
    Compression compression = Compression::None;  // 0x4C
    std::uint32_t compression_level = 0;   // 0x50
    std::uint32_t chunk_size = 0;          // 0x54: disc bytes per group (0x8000 to 64 MiB)
    std::array<std::uint8_t, kDiscHeadSize> disc_head{};  // 0x58
    std::uint32_t partition_count = 0;     // 0xD8
    std::uint32_t raw_data_count = 0;      // 0xFC
    std::uint64_t raw_data_offset = 0;     // 0x100
    std::uint32_t raw_data_size = 0;       // 0x108 (stored size of the table)
    std::uint32_t group_count = 0;         // 0x10C
    std::uint64_t group_offset = 0;        // 0x110
    std::uint32_t group_size = 0;          // 0x118 (stored size of the table)

    // `first` is the start of the file (at most kReadSize bytes are looked at).
    static Result<RvzHeader, RvzError> parse(Bytes first);
};

// A stretch of the disc stored as groups of `chunk_size` bytes from `start`.
struct RawData {
    std::uint64_t start = 0;  // data offset rounded down to 0x8000
    std::uint64_t end = 0;
    std::uint32_t first_group = 0;
};

struct Group {
    std::uint64_t file_offset = 0;
    std::uint32_t stored_size = 0;
    bool compressed = false;
    std::uint32_t packed_size = 0;  // 0: not packed
};

// The junk-data generator of GameCube discs (lagged Fibonacci, 521 words, lag 32),
// seeded with 17 big-endian words. Packed groups regenerate junk runs with it.
class JunkGenerator {
public:
    static constexpr std::size_t kSeedBytes = 68;
    explicit JunkGenerator(Bytes seed);  // seed.size() == kSeedBytes
    void skip(std::uint64_t n);
    void fill(std::uint8_t* out, std::size_t n);

private:
    static constexpr std::size_t kWords = 521;
    void advance();
    void refresh();
    std::array<std::uint32_t, kWords> state_{};
    std::array<std::uint8_t, kWords * 4> out_{};
    std::size_t pos_ = 0;
};

namespace rvz {
// Expands packed group data into `out` (resized to `expected`) for a group that
// starts at `disc_offset`. The runs are checked before anything is written, so
// `out` is only resized for packed data that covers the group exactly. Errors are
// invalid-data I/O errors "RVZ is malformed: {}".
Result<Ok, IoError> unpack(Bytes packed, std::vector<std::uint8_t>& out, std::size_t expected,
                           std::uint64_t disc_offset);
}  // namespace rvz

class RvzReader final : public DiscSource {
public:
    // Checks the header and reads the raw-data and group tables of `file`.
    static Result<std::unique_ptr<RvzReader>, RvzError> open(std::unique_ptr<DiscSource> file);
    ~RvzReader() override;

    // One call copies from one place only (the disc head or one group); errors
    // are I/O errors whose text says what is malformed. A failed read leaves the
    // position unchanged and caches nothing.
    Result<std::size_t, IoError> read(std::span<std::uint8_t> out) override;
    Result<std::size_t, IoError> append(std::vector<std::uint8_t>& out, std::size_t max) override;
    Result<std::uint64_t, IoError> seek(SeekFrom from) override;
    std::uint64_t length() const override { return header_.iso_size; }

    const RvzHeader& header() const { return header_; }
    // How many groups have been decoded so far (cache misses).
    std::uint64_t groups_decoded() const { return groups_decoded_; }

private:
    struct CachedGroup {
        std::uint32_t index = 0;
        std::uint64_t disc_offset = 0;
        std::uint64_t length = 0;
        bool zero = false;  // a group of stored size 0: `data` is unused
        std::vector<std::uint8_t> data;
    };
    static constexpr std::size_t kCacheSize = 4;

    // Where the next bytes at the position come from (data null: zeros), without moving.
    struct Piece {
        const std::uint8_t* data = nullptr;
        std::size_t size = 0;
    };

    RvzReader() = default;
    Result<Piece, IoError> next_piece(std::size_t max);
    Result<std::vector<std::uint8_t>, RvzError> read_table(std::uint64_t offset, std::uint32_t stored,
                                                           std::uint32_t count, std::size_t entry_size);
    Result<const CachedGroup*, IoError> load_group(std::uint32_t index, std::uint64_t disc_offset,
                                                   std::uint64_t expected);
    Result<Ok, IoError> decode_group(std::uint32_t index, std::uint64_t disc_offset, std::uint64_t expected,
                                     CachedGroup& into);
    Result<Ok, IoError> decode_zstd(std::uint32_t index, Bytes in, std::vector<std::uint8_t>& out,
                                    std::size_t target);

    std::unique_ptr<DiscSource> file_;
    RvzHeader header_;
    std::vector<RawData> raw_;
    std::vector<Group> groups_;
    std::vector<CachedGroup> cache_;  // most recently used first
    CachedGroup spare_;               // the buffer of the last evicted group
    ZSTD_DCtx_s* zstd_ = nullptr;
    std::vector<std::uint8_t> stored_;  // scratch: a group's stored bytes
    std::vector<std::uint8_t> packed_;  // scratch: a group's packed data
    std::uint64_t position_ = 0;
    std::uint64_t groups_decoded_ = 0;
};

}  // namespace wux::formats
